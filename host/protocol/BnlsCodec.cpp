#include "BnlsCodec.h"

#include <zlib.h>

namespace modBNLS {

quint32 CRC32(const QByteArray& bytes) {
    return quint32(
        ::crc32(0L, reinterpret_cast<const Bytef*>(bytes.constData()), uInt(bytes.size())));
}

quint32 BNLSChecksum(const QByteArray& password, quint32 serverCode) {
    return CRC32(password + QByteArray::number(serverCode, 16).toUpper().rightJustified(8, '0'));
}

} // namespace modBNLS

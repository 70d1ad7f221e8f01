#include "modBNLS.h"

#include "registry/Core.h"

#include <zlib.h>

namespace modBNLS {

quint32 CRC32(const QByteArray& bytes) {
    return quint32(::crc32(0L, reinterpret_cast<const Bytef*>(bytes.constData()),
                           uInt(bytes.size())));
}

quint32 BNLSChecksum(const QByteArray& password, quint32 serverCode) {
    return CRC32(password + QByteArray::number(serverCode, 16).toUpper().rightJustified(8, '0'));
}

int BNLSProductId(Core& core, int botId) {
    const QByteArray& p = core.bot(botId).Product;
    if (p == "RATS") return 1;
    if (p == "PXES") return 2;
    if (p == "NB2W") return 3;
    if (p == "VD2D") return 4;
    if (p == "PX2D") return 5;
    if (p == "3RAW") return 7;
    return 0;
}

void ParseBNLSPacket(Core&, const QByteArray&, int) {}

} // namespace modBNLS

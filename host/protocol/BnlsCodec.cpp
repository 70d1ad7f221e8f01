#include "BnlsCodec.h"

#include "PacketReader.h"
#include "PacketWriter.h"

#include <zlib.h>

namespace BnlsCodec {

quint32 CRC32(const QByteArray& bytes) {
    return quint32(
        ::crc32(0L, reinterpret_cast<const Bytef*>(bytes.constData()), uInt(bytes.size())));
}

quint32 BNLSChecksum(const QByteArray& password, quint32 serverCode) {
    return CRC32(password + QByteArray::number(serverCode, 16).toUpper().rightJustified(8, '0'));
}

using namespace PacketReader;

quint8 messageId(const QByteArray& message) {
    return byteAt(message, 2);
}

quint32 decodeServerCode(const QByteArray& message) {
    return quint32(dwordAt(message, 3));
}

qint32 decodeVersionByte(const QByteArray& message) {
    return dwordAt(message, 7); // the product id at 3 is not read
}

VersionCheckReply decodeVersionCheck(const QByteArray& message) {
    return {dwordAt(message, 7), dwordAt(message, 11), untilLastByte(message, 15)};
}

KeyReply decodeCdKey(const QByteArray& message) {
    return {dwordAt(message, 7), fromOffset(message, 11), {}, false};
}

KeyReply decodeCdKeyEx(const QByteArray& message) {
    // The first key's client token; the second key's at 53 is not read.
    return {dwordAt(message, 13), bytesAt(message, 17, 36), bytesAt(message, 57, 36), true};
}

QByteArray decodePayload(const QByteArray& message) {
    return fromOffset(message, 3);
}

QByteArray encodeVersionCheck(int productId, int versionFileNumber, const QByteArray& formula) {
    return PacketWriter::MakeDWORD(productId) + PacketWriter::MakeDWORD(versionFileNumber) +
           formula + '\0';
}

QByteArray encodeCdKey(qint32 serverToken, const QByteArray& key) {
    return PacketWriter::MakeDWORD(serverToken) + key + '\0';
}

QByteArray encodeCdKeyEx(qint32 serverToken, const QByteArray& key, const QByteArray& key2) {
    // Cookie 0, two keys, flags 1, then the one server token.
    return PacketWriter::MakeDWORD(0) + char(2) + PacketWriter::MakeDWORD(1) +
           PacketWriter::MakeDWORD(serverToken) + key + '\0' + key2 + '\0';
}

QByteArray encodeHashData(const QByteArray& data, qint32 flags, qint32 clientToken,
                          qint32 serverToken) {
    QByteArray b =
        PacketWriter::MakeDWORD(qint32(data.size())) + PacketWriter::MakeDWORD(flags) + data;
    if (flags & 2)
        b += PacketWriter::MakeDWORD(clientToken) + PacketWriter::MakeDWORD(serverToken);
    return b;
}

QByteArray encodeUserAndPassword(const QByteArray& user, const QByteArray& password) {
    return user + '\0' + password + '\0';
}

} // namespace BnlsCodec

#pragma once

#include <QByteArray>
#include <QtGlobal>

// BNLS messages as values: each decode reads one whole message (length, id,
// body) and never fails, a short message giving short or empty fields; each
// encode returns a body for PacketBuffer to frame.
namespace BnlsCodec {

quint32 CRC32(const QByteArray& bytes);
// CRC-32 of the password followed by the server code as 8 uppercase hex digits.
quint32 BNLSChecksum(const QByteArray& password, quint32 serverCode);

quint8 messageId(const QByteArray& message);
quint32 decodeServerCode(const QByteArray& message);
qint32 decodeVersionByte(const QByteArray& message);

struct VersionCheckReply {
    qint32 exeVersion = 0;
    qint32 exeHash = 0;
    QByteArray exeInfo;
};
VersionCheckReply decodeVersionCheck(const QByteArray& message);

struct KeyReply {
    qint32 clientToken = 0;
    QByteArray keyHash;
    QByteArray keyHash2;
    bool twoKeys = false; // BNLS_CDKEY_EX
};
KeyReply decodeCdKey(const QByteArray& message);
KeyReply decodeCdKeyEx(const QByteArray& message);
// The hash, challenge, proof or account values: everything after the id.
QByteArray decodePayload(const QByteArray& message);

QByteArray encodeVersionCheck(int productId, int versionFileNumber, const QByteArray& formula);
QByteArray encodeCdKey(qint32 serverToken, const QByteArray& key);
// Two keys under one server token.
QByteArray encodeCdKeyEx(qint32 serverToken, const QByteArray& key, const QByteArray& key2);
// Flags 0: a plain hash of the data; flags 2: the double hash with both tokens.
QByteArray encodeHashData(const QByteArray& data, qint32 flags, qint32 clientToken = 0,
                          qint32 serverToken = 0);
QByteArray encodeUserAndPassword(const QByteArray& user, const QByteArray& password);

} // namespace BnlsCodec

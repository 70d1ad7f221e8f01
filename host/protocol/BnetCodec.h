#pragma once

#include <QByteArray>
#include <QList>
#include <QtGlobal>

#include <array>

// Battle.net packets as values: each decode reads one whole packet (header
// included) and never fails, a short packet giving short or empty fields;
// each encode returns a body for PacketBuffer to frame.
namespace BnetCodec {

struct AuthInfoReply {
    // The logon the server asks for: 0 the older password proof, 2 the NLS
    // exchange; -1 when the reply is too short to name one.
    int logonType = -1;
    qint32 serverToken = 0;
    int versionFileNumber = 0;
    QByteArray formula; // to the end, its final zero byte included
};
AuthInfoReply decodeAuthInfo(const QByteArray& packet);

struct AuthCheckReply {
    quint16 result = 0;
    QByteArray keyOwner; // for a key in use
};
AuthCheckReply decodeAuthCheck(const QByteArray& packet);

struct EnterChatReply {
    QByteArray uniqueName;
    QByteArray statstring;
    QByteArray account;
};
EnterChatReply decodeEnterChat(const QByteArray& packet);

// Age, sex, location and description: the last four strings of the reply.
std::array<QByteArray, 4> decodeProfile(const QByteArray& packet);
// The text and caption run together.
QByteArray decodeMessageBox(const QByteArray& packet);
struct CheckAdReply {
    QByteArray file;
    QByteArray address;
};
CheckAdReply decodeCheckAd(const QByteArray& packet);
// The pieces of news that end in a line feed.
QList<QByteArray> decodeNews(const QByteArray& packet);

struct LogonRealmExReply {
    bool accepted = false; // a refusal is the short form, with no address
    QByteArray startup;
    QByteArray cookie;
    QByteArray address; // dotted
};
LogonRealmExReply decodeLogonRealmEx(const QByteArray& packet);

QByteArray encodeAuthInfo(const QByteArray& product, qint32 versionByte);

struct AuthCheckRequest {
    qint32 clientToken = 0;
    qint32 exeVersion = 0;
    qint32 exeHash = 0;
    QList<QByteArray> keyBlocks; // each carried as it is
    QByteArray exeInfo;
    QByteArray keyOwner;
};
QByteArray encodeAuthCheck(const AuthCheckRequest& r);
// The key block of the local road: key length, product and public values, 0, 20-byte hash.
QByteArray encodeLocalKeyBlock(qsizetype keyLength, qint32 productValue, qint32 publicValue,
                               const QByteArray& keyHash);

// Two lines: "Unhandled Packet: 0x" and the id, then the packet in hex (its
// first bytes and its length, for a long one).
std::array<QByteArray, 2> describeUnhandled(const QByteArray& packet);

} // namespace BnetCodec

#include "BnetCodec.h"

#include "PacketReader.h"
#include "PacketWriter.h"

#include <algorithm>

namespace BnetCodec {

using namespace PacketReader;

AuthInfoReply decodeAuthInfo(const QByteArray& packet) {
    AuthInfoReply r;
    if (packet.size() >= 8)
        r.logonType = dwordAt(packet, 4);
    r.serverToken = dwordAt(packet, 8);
    // The name is read at its usual length whatever the server sent; only
    // its tenth character, the version file's number, matters here.
    const char digit = char(byteAt(packet, 33));
    r.versionFileNumber = digit >= '0' && digit <= '9' ? digit - '0' : 0;
    r.formula = fromOffset(packet, 39);
    return r;
}

AuthCheckReply decodeAuthCheck(const QByteArray& packet) {
    AuthCheckReply r;
    r.result = wordAt(packet, 4);
    r.keyOwner = untilLastByte(packet, 8);
    return r;
}

EnterChatReply decodeEnterChat(const QByteArray& packet) {
    Cursor c(packet, 4);
    EnterChatReply r;
    r.uniqueName = c.string();
    r.statstring = c.string();
    r.account = c.string();
    return r;
}

std::array<QByteArray, 4> decodeProfile(const QByteArray& packet) {
    // After the account count, key count and request id come the values.
    // Every request asks for the same four keys; a short reply still answers
    // it, the values it lacks empty.
    QList<QByteArray> values;
    Cursor c(packet, 16);
    while (!c.atEnd())
        values << c.string();
    std::array<QByteArray, 4> v;
    const qsizetype first = std::max<qsizetype>(0, values.size() - 4);
    for (qsizetype i = first; i < values.size(); ++i)
        v[size_t(i - first)] = values[i];
    return v;
}

QByteArray decodeMessageBox(const QByteArray& packet) {
    QByteArray text = fromOffset(packet, 8);
    text.replace('\0', QByteArray());
    return text;
}

CheckAdReply decodeCheckAd(const QByteArray& packet) {
    // A file name without its zero byte runs to the end; the address is then empty.
    Cursor c(packet, 20);
    CheckAdReply r;
    r.file = c.string();
    r.address = c.string();
    return r;
}

QList<QByteArray> decodeNews(const QByteArray& packet) {
    const QByteArray text = fromOffset(packet, 21);
    QList<QByteArray> lines;
    qsizetype at = 0;
    for (qsizetype lf; (lf = text.indexOf('\n', at)) >= 0; at = lf + 1)
        lines << text.mid(at, lf - at);
    return lines;
}

LogonRealmExReply decodeLogonRealmEx(const QByteArray& packet) {
    LogonRealmExReply r;
    r.accepted = packet.size() >= 24;
    if (!r.accepted)
        return r;
    r.startup = bytesAt(packet, 4, 16);
    r.cookie = bytesAt(packet, 28, 48);
    for (int i = 20; i < 24; ++i) {
        if (i > 20)
            r.address += '.';
        r.address += QByteArray::number(byteAt(packet, i));
    }
    return r;
}

QByteArray encodeAuthInfo(const QByteArray& product, qint32 versionByte) {
    QByteArray b;
    b += PacketWriter::MakeDWORD(0);
    b += "68XI";
    b += product.leftJustified(4, '\0', true);
    b += PacketWriter::MakeDWORD(versionByte);
    b += PacketWriter::MakeDWORD(0);
    b += PacketWriter::MakeDWORD(0);
    b += PacketWriter::MakeDWORD(1152);
    b += PacketWriter::MakeDWORD(4147);
    b += PacketWriter::MakeDWORD(4147);
    b += QByteArray("USA", 4);
    b += QByteArray("United States", 14);
    return b;
}

QByteArray encodeAuthCheck(const AuthCheckRequest& r) {
    QByteArray b;
    b += PacketWriter::MakeDWORD(r.clientToken);
    b += PacketWriter::MakeDWORD(r.exeVersion);
    b += PacketWriter::MakeDWORD(r.exeHash);
    b += PacketWriter::MakeDWORD(qint32(r.keyBlocks.size()));
    b += PacketWriter::MakeDWORD(0); // not a spawn key
    for (const QByteArray& k : r.keyBlocks)
        b += k;
    b += r.exeInfo + '\0';
    b += r.keyOwner + '\0';
    return b;
}

QByteArray encodeLocalKeyBlock(qsizetype keyLength, qint32 productValue, qint32 publicValue,
                               const QByteArray& keyHash) {
    return PacketWriter::MakeDWORD(qint32(keyLength)) + PacketWriter::MakeDWORD(productValue) +
           PacketWriter::MakeDWORD(publicValue) + PacketWriter::MakeDWORD(0) +
           keyHash.leftJustified(20, '\0', true);
}

std::array<QByteArray, 2> describeUnhandled(const QByteArray& packet) {
    static const char hex[] = "0123456789ABCDEF";
    const quint8 id = byteAt(packet, 1);
    std::array<QByteArray, 2> lines;
    lines[0] = QByteArray("Unhandled Packet: 0x") + hex[id >> 4] + hex[id & 15];
    // One line of the console, not a page: a flood of large packets must not
    // bury the log, so long packets show their first bytes and their length.
    constexpr qsizetype kShownBytes = 64;
    const qsizetype shown = std::min(packet.size(), kShownBytes);
    QByteArray& dump = lines[1];
    dump.reserve(shown * 3 + 32);
    for (qsizetype i = 0; i < shown; ++i) {
        const auto c = quint8(packet[i]);
        dump += ' ';
        dump += hex[c >> 4];
        dump += hex[c & 15];
    }
    if (packet.size() > shown)
        dump += " ... (" + QByteArray::number(packet.size()) + " bytes)";
    return lines;
}

} // namespace BnetCodec

#include "PacketBuffer.h"

QByteArray PacketBuffer::MakeDWORD(qint32 v) {
    const auto u = quint32(v);
    const char b[4] = {char(u & 0xFF), char((u >> 8) & 0xFF), char((u >> 16) & 0xFF),
                       char((u >> 24) & 0xFF)};
    return QByteArray(b, 4);
}

QByteArray PacketBuffer::MakeWORD(qint16 v) {
    const auto u = quint16(v);
    const char b[2] = {char(u & 0xFF), char((u >> 8) & 0xFF)};
    return QByteArray(b, 2);
}

void PacketBuffer::InsertBytes(const QByteArray& hexPairs) {
    // Pairs of hex digits, each followed by one separator of any kind; a pair
    // is read as far as it holds hex digits ("3Z" is 3, "ZZ" is 0).
    QByteArray bytes;
    for (qsizetype p = 0; p < hexPairs.size(); p += 3) {
        int value = 0;
        for (qsizetype i = p; i < p + 2 && i < hexPairs.size(); ++i) {
            const int d = QByteArray(1, hexPairs.at(i)).toInt(nullptr, 16);
            const char c = hexPairs.at(i);
            const bool isHex =
                (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
            if (!isHex)
                break;
            value = value * 16 + d;
        }
        bytes += char(value);
    }
    m_buf += bytes;
}

QByteArray PacketBuffer::FrameBnet(quint8 id, const QByteArray& body) {
    QByteArray out;
    out.reserve(body.size() + 4);
    out += char(0xFF);
    out += char(id);
    out += MakeWORD(qint16(body.size() + 4));
    out += body;
    return out;
}

QByteArray PacketBuffer::FrameBnls(quint8 id, const QByteArray& body) {
    QByteArray out;
    out.reserve(body.size() + 3);
    out += MakeWORD(qint16(body.size() + 3));
    out += char(id);
    out += body;
    return out;
}

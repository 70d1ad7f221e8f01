#include "PacketWriter.h"

namespace PacketWriter {

QByteArray MakeDWORD(qint32 v) {
    const auto u = quint32(v);
    const char b[4] = {char(u & 0xFF), char((u >> 8) & 0xFF), char((u >> 16) & 0xFF),
                       char((u >> 24) & 0xFF)};
    return QByteArray(b, 4);
}

QByteArray MakeWORD(qint16 v) {
    const auto u = quint16(v);
    const char b[2] = {char(u & 0xFF), char((u >> 8) & 0xFF)};
    return QByteArray(b, 2);
}

QByteArray BytesFromHex(const QByteArray& hexPairs) {
    QByteArray bytes;
    for (qsizetype p = 0; p < hexPairs.size(); p += 3) {
        int value = 0;
        for (qsizetype i = p; i < p + 2 && i < hexPairs.size(); ++i) {
            const char c = hexPairs.at(i);
            const int d = c >= '0' && c <= '9'   ? c - '0'
                          : c >= 'a' && c <= 'f' ? c - 'a' + 10
                          : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                 : -1;
            if (d < 0)
                break;
            value = value * 16 + d;
        }
        bytes += char(value);
    }
    return bytes;
}

QByteArray FrameBnet(quint8 id, const QByteArray& body) {
    QByteArray out;
    out.reserve(body.size() + 4);
    out += char(0xFF);
    out += char(id);
    out += MakeWORD(qint16(body.size() + 4));
    out += body;
    return out;
}

QByteArray FrameBnls(quint8 id, const QByteArray& body) {
    QByteArray out;
    out.reserve(body.size() + 3);
    out += MakeWORD(qint16(body.size() + 3));
    out += char(id);
    out += body;
    return out;
}

} // namespace PacketWriter

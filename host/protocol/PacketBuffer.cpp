#include "PacketBuffer.h"

#include "connection/LogonWatch.h"
#include "registry/Core.h"

#include <QTcpSocket>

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

void PacketBuffer::tooLong(quint8 id, qsizetype total, bool bnls, int botId) {
    static const char hex[] = "0123456789ABCDEF";
    const QByteArray what = QByteArray(bnls ? "'s BNLS packet 0x" : "'s packet 0x") + hex[id >> 4] +
                            hex[id & 15] + " is " + QByteArray::number(total) +
                            " bytes, too long for its length field, and was not sent";
    // Without it the logon cannot go on: that is a stall, not a wait.
    if (LogonWatch::InLogon(m_core, botId))
        LogonWatch::Stall(m_core, botId, what);
    else
        m_core.console.ConsolePrint(m_core.nameOf(botId) + what + ".", Colors::Red);
}

void PacketBuffer::SendPacket(quint8 id, int botId) {
    // Empty the buffer before writing: the write may run other handlers that
    // build packets of their own.
    const QByteArray body = std::exchange(m_buf, {});
    QTcpSocket* s = m_core.wsBnet(botId);
    if (!s || s->state() != QAbstractSocket::ConnectedState)
        return;
    if (!Fits(body.size() + 4)) {
        tooLong(id, body.size() + 4, false, botId);
        return;
    }
    s->write(FrameBnet(id, body));
    LogonWatch::Sent(m_core, botId, false, id);
}

void PacketBuffer::SendBNLSPacket(quint8 id, int botId) {
    const QByteArray body = std::exchange(m_buf, {});
    QTcpSocket* s = m_core.wsBNLS(botId);
    if (!s || s->state() != QAbstractSocket::ConnectedState)
        return;
    if (!Fits(body.size() + 3)) {
        tooLong(id, body.size() + 3, true, botId);
        return;
    }
    s->write(FrameBnls(id, body));
    LogonWatch::Sent(m_core, botId, true, id);
}

#include "PacketSender.h"

#include "LogonWatch.h"

#include "protocol/PacketWriter.h"

#include "BotConnection.h"
#include "registry/Registry.h"

#include <QTcpSocket>

void PacketSender::tooLong(quint8 id, qsizetype total, bool bnls, int botId) {
    static const char hex[] = "0123456789ABCDEF";
    const QByteArray what = QByteArray(bnls ? "'s BNLS packet 0x" : "'s packet 0x") + hex[id >> 4] +
                            hex[id & 15] + " is " + QByteArray::number(total) +
                            " bytes, too long for its length field, and was not sent";
    // Without it the logon cannot go on: that is a stall, not a wait.
    if (LogonWatch::InLogon(m_net, botId))
        LogonWatch::Stall(m_net, botId, what);
    else
        m_net.console.ConsolePrint(m_net.nameOf(botId) + what + ".", Colors::Red);
}

void PacketSender::SendFramed(bool bnls, quint8 id, const QByteArray& body, int botId) {
    QTcpSocket* s = bnls ? m_net.wsBNLS(botId) : m_net.wsBnet(botId);
    if (!s || s->state() != QAbstractSocket::ConnectedState)
        return;
    const qsizetype total = body.size() + (bnls ? 3 : 4);
    if (!PacketWriter::Fits(total)) {
        tooLong(id, total, bnls, botId);
        return;
    }
    s->write(bnls ? PacketWriter::FrameBnls(id, body) : PacketWriter::FrameBnet(id, body));
    LogonWatch::Sent(m_net, botId, bnls, id);
}

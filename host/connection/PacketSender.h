#pragma once

#include <QByteArray>
#include <QtGlobal>

class BotConnections;

// The sending half of the packet buffer: the bot's socket, the size limit
// and the logon watch's record of what went out.
class PacketSender {
  public:
    explicit PacketSender(BotConnections& net) : m_net(net) {}
    void SendFramed(bool bnls, quint8 id, const QByteArray& body, int botId);

  private:
    void tooLong(quint8 id, qsizetype total, bool bnls, int botId);
    BotConnections& m_net;
};

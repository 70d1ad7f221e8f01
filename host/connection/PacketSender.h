#pragma once

#include "protocol/PacketBuffer.h"

class Core;

// The sending half of the packet buffer: the bot's socket, the size limit
// and the logon watch's record of what went out.
class PacketSender : public PacketSink {
  public:
    explicit PacketSender(Core& core) : m_core(core) {}
    void SendFramed(bool bnls, quint8 id, const QByteArray& body, int botId) override;

  private:
    void tooLong(quint8 id, qsizetype total, bool bnls, int botId);
    Core& m_core;
};

#include "PacketBuffer.h"

#include "PacketSender.h"

#include <utility>

void PacketBuffer::SendPacket(quint8 id, int botId) {
    m_sender.SendFramed(false, id, std::exchange(m_buf, {}), botId);
}

void PacketBuffer::SendBNLSPacket(quint8 id, int botId) {
    m_sender.SendFramed(true, id, std::exchange(m_buf, {}), botId);
}

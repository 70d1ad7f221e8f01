#include "BotInput.h"

#include "protocol/PacketReader.h"

namespace {

constexpr BotLink kBnet = BotLink::Bnet;
constexpr BotLink kBnls = BotLink::Bnls;

} // namespace

void BotInput::reset(BotLink link) {
    if (link == kBnet)
        m_bnet.reset();
    else if (link == kBnls)
        m_bnls.reset();
}

// Cuts whole packets off what arrived and hands on each keep-alive at once.
void BotInput::scanBnet() {
    // Answering may run the event loop: every step looks whether the bot is still here.
    while (m_sink.takesInput()) {
        const std::optional<QByteArray> keepAlive = m_bnet.cutKeepAlive();
        if (!keepAlive)
            return;
        m_sink.packet(kBnet, *keepAlive);
    }
}

// Hands the packets that were cut out on, in order.
void BotInput::handleBnet() {
    // A handler may run a modal box during which more bytes arrive for this
    // bot and are handled, or the bot is deleted: every step looks again.
    while (m_sink.takesInput() && m_bnet.hasCut()) {
        const std::optional<QByteArray> packet = m_bnet.take();
        if (!packet)
            break;
        m_sink.packet(kBnet, *packet);
    }
    if (!m_sink.takesInput())
        return;
    if (m_bnet.stuck()) {
        m_sink.unframeable(kBnet);
        return;
    }
    m_bnet.compact();
}

void BotInput::handleBnls() {
    while (m_sink.takesInput()) {
        const BnlsFramer::Front front = m_bnls.front();
        if (front == BnlsFramer::Front::Malformed) {
            m_sink.unframeable(kBnls);
            return;
        }
        if (front == BnlsFramer::Front::Waiting)
            break;
        // Take it off before handing it on: the handler may re-enter the event loop.
        const QByteArray message = m_bnls.take();
        m_sink.packet(kBnls, message);
    }
}

void BotInput::arrived(BotLink link, const QByteArray& bytes) {
    if (link == kBnls) {
        m_bnls.append(bytes);
        handleBnls();
        return;
    }
    if (link != kBnet)
        return;
    if (m_sink.inProxyPhase()) {
        m_sink.proxyBytes(bytes);
        return;
    }
    m_bnet.append(bytes);
    scanBnet();
    handleBnet();
}

void BotInput::packetArrived(BotLink link, const QByteArray& packet) {
    if (link == kBnls) {
        m_sink.packet(kBnls, packet);
        return;
    }
    if (link != kBnet)
        return; // the realm's: kept only as far as it gets
    if (m_sink.inProxyPhase()) {
        m_sink.proxyBytes(packet);
        return;
    }
    if (PacketReader::wordAt(packet, 2) == packet.size() && m_bnet.waiting() == 0) {
        m_sink.packet(kBnet, packet);
        return;
    }
    // What a proxy sent beyond its reply, read before the loop was told to cut.
    arrived(link, packet);
}

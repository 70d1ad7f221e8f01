#include "BotInput.h"

#include "ConnectionShared.h"

#include <QElapsedTimer>
#include <QObject>

namespace {

// One slice's allowance: a number of packets or a few milliseconds, whichever
// runs out first; an unbounded run never runs out.
class SliceBudget {
  public:
    explicit SliceBudget(bool bounded) : m_bounded(bounded) { m_clock.start(); }
    bool spent() const {
        return m_bounded && m_handled > 0 &&
               (m_handled >= BotInput::kSlicePackets ||
                m_clock.nsecsElapsed() >= BotInput::kSliceNs);
    }
    void took() { ++m_handled; }

  private:
    bool m_bounded;
    int m_handled = 0;
    QElapsedTimer m_clock;
};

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

// Schedules the link's next slice, once.
void BotInput::schedule(BotLink link) {
    bool& queued = link == kBnls ? m_bnlsSliceQueued : m_bnetSliceQueued;
    if (queued || !m_sink.takesInput())
        return;
    queued = true;
    // A posted call, like a repaint: everything already waiting runs first.
    Sink* sink = &m_sink;
    QMetaObject::invokeMethod(
        m_context, [sink, link] { sink->sliceDue(link); }, Qt::QueuedConnection);
}

// Hands the packets that were cut out on, in order. A bounded run stops after
// a slice and leaves the rest to a later turn of the event loop.
void BotInput::handleBnet(bool bounded) {
    SliceBudget budget(bounded);
    // A handler may run a modal box during which more bytes arrive for this
    // bot and are handled, or the bot is deleted: every step looks again.
    while (m_sink.takesInput() && m_bnet.hasCut()) {
        if (budget.spent()) {
            schedule(kBnet);
            break;
        }
        const std::optional<QByteArray> packet = m_bnet.take();
        if (!packet)
            break;
        // Should this packet open a modal box, the rest goes on meanwhile.
        if (bounded && m_bnet.hasCut())
            schedule(kBnet);
        budget.took();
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

void BotInput::handleBnls(bool bounded) {
    SliceBudget budget(bounded);
    while (m_sink.takesInput()) {
        const BnlsFramer::Front front = m_bnls.front();
        if (front == BnlsFramer::Front::Malformed) {
            m_sink.unframeable(kBnls);
            return;
        }
        if (front == BnlsFramer::Front::Waiting)
            break;
        if (budget.spent()) {
            schedule(kBnls);
            break;
        }
        // Take it off before handing it on: the handler may re-enter the event loop.
        const QByteArray message = m_bnls.take();
        budget.took();
        m_sink.packet(kBnls, message);
    }
}

void BotInput::arrived(BotLink link, const QByteArray& bytes) {
    if (link == kBnls) {
        m_bnls.append(bytes);
        handleBnls(false);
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
    handleBnet(false);
}

void BotInput::readable(BotLink link) {
    if (link == kBnet)
        readBnet();
    else if (link == kBnls)
        readBnls();
}

void BotInput::readBnet() {
    m_bnetSliceQueued = false;
    if (m_shared.turnSpent()) {
        schedule(kBnet);
        return;
    }
    m_shared.tookSlice();
    if (m_sink.inProxyPhase()) {
        if (m_transport.bytesAvailable(kBnet) > 0)
            m_sink.proxyBytes(m_transport.read(kBnet, SocketTransport::kReadChunk));
        if (m_sink.takesInput() && m_transport.bytesAvailable(kBnet) > 0)
            schedule(kBnet);
        return;
    }
    if (m_transport.bytesAvailable(kBnet) > 0 && m_bnet.waiting() < kBacklog) {
        m_bnet.append(m_transport.read(kBnet, SocketTransport::kReadChunk));
        scanBnet();
    }
    handleBnet(true);
    if (m_sink.takesInput() &&
        (m_bnet.hasCut() || (m_transport.bytesAvailable(kBnet) > 0 && m_bnet.waiting() < kBacklog)))
        schedule(kBnet);
}

void BotInput::readBnls() {
    m_bnlsSliceQueued = false;
    if (m_transport.bytesAvailable(kBnls) > 0 && m_bnls.buffered() < kBacklog)
        m_bnls.append(m_transport.read(kBnls, SocketTransport::kReadChunk));
    handleBnls(true);
    if (m_sink.takesInput() && m_transport.bytesAvailable(kBnls) > 0 &&
        m_bnls.buffered() < kBacklog)
        schedule(kBnls);
}

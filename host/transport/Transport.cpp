#include "Transport.h"

#include "NetworkLoop.h"

#include "protocol/PacketReader.h"

#include <QAbstractEventDispatcher>
#include <QHostAddress>
#include <QHostInfo>
#include <QScopeGuard>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <time.h>

namespace transport {

namespace {

int loopsFor(int asked) {
    if (asked > 0)
        return asked;
    if (const int set = qEnvironmentVariableIntValue("QUORVIL_NET_THREADS"); set > 0)
        return std::min(set, 16);
    // The window's thread handles what they read: beyond a few, more threads
    // only add wake-ups.
    return std::clamp(QThread::idealThreadCount() / 4, 1, 2);
}

// A socket address from a literal, or nothing.
bool toSockaddr(const QHostAddress& a, quint16 port, sockaddr_storage& out, socklen_t& size) {
    out = {};
    if (a.protocol() == QAbstractSocket::IPv4Protocol) {
        auto* in = reinterpret_cast<sockaddr_in*>(&out);
        in->sin_family = AF_INET;
        in->sin_port = htons(port);
        in->sin_addr.s_addr = htonl(a.toIPv4Address());
        size = sizeof(sockaddr_in);
        return true;
    }
    if (a.protocol() == QAbstractSocket::IPv6Protocol) {
        auto* in6 = reinterpret_cast<sockaddr_in6*>(&out);
        in6->sin6_family = AF_INET6;
        in6->sin6_port = htons(port);
        const Q_IPV6ADDR bytes = a.toIPv6Address();
        std::memcpy(&in6->sin6_addr, bytes.c, sizeof bytes.c);
        size = sizeof(sockaddr_in6);
        return true;
    }
    return false;
}

// The turn's allowance is milliseconds, read after every delivery, which
// takes a microsecond or so: the coarse clock's few milliseconds between
// ticks are close enough, and it costs a fifth of a fine one.
qint64 coarseNowNs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &t);
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

Command order(Command::Kind kind, quint32 slot, quint32 serial) {
    Command c;
    c.kind = kind;
    c.slot = slot;
    c.serial = serial;
    return c;
}

QByteArray reasonFor(int error) {
    if (error == 0)
        return "Host not found";
    if (Stream::lackOfResources(error)) {
        // The limit as it stands when the socket could not be had.
        rlimit r{};
        const QByteArray limit = getrlimit(RLIMIT_NOFILE, &r) != 0 || r.rlim_cur == RLIM_INFINITY
                                     ? QByteArray("unlimited")
                                     : QByteArray::number(qulonglong(r.rlim_cur));
        return "Out of resources; open files are limited to " + limit;
    }
    char text[256];
    return QByteArray(strerror_r(error, text, sizeof text));
}

} // namespace

Transport::Transport(int loops, QObject* parent) : QObject(parent) {
    const int count = loopsFor(loops);
    for (int i = 0; i < count; ++i)
        m_loops.push_back(std::make_unique<NetworkLoop>(i, [this, i] {
            QMetaObject::invokeMethod(
                this, [this, i] { takeFrom(i); }, Qt::QueuedConnection);
        }));
    if (QAbstractEventDispatcher* loop = QAbstractEventDispatcher::instance(thread())) {
        connect(loop, &QAbstractEventDispatcher::awake, this, [this] { m_turnHandled = 0; });
        // An event loop run from inside a handler (a modal box) is about to
        // sleep: what its handlers queued goes out first.
        connect(loop, &QAbstractEventDispatcher::aboutToBlock, this, [this] { wakeLoops(); });
    }
}

Transport::~Transport() {
    m_loops.clear(); // joins the threads: nothing is offered any more
    for (Stream* s : m_streams)
        if (s)
            s->m_transport = nullptr;
}

bool Transport::isValid() const {
    return std::all_of(m_loops.begin(), m_loops.end(),
                       [](const std::unique_ptr<NetworkLoop>& l) { return l->isValid(); });
}

bool Transport::idle() const {
    return m_inbox.empty() &&
           std::all_of(m_loops.begin(), m_loops.end(),
                       [](const std::unique_ptr<NetworkLoop>& l) { return l->idle(); });
}

quint32 Transport::attach(Stream* stream) {
    if (!m_freeSlots.empty()) {
        const quint32 slot = m_freeSlots.back();
        m_freeSlots.pop_back();
        m_streams[slot] = stream;
        return slot;
    }
    m_streams.push_back(stream);
    return quint32(m_streams.size() - 1);
}

void Transport::detach(quint32 slot) {
    m_streams[slot] = nullptr;
    m_freeSlots.push_back(slot);
}

void Transport::push(int loop, Command command) {
    m_loops[size_t(loop)]->push(std::move(command), m_draining == 0);
}

void Transport::wakeLoops() {
    for (const std::unique_ptr<NetworkLoop>& l : m_loops)
        l->wake();
}

void Transport::takeFrom(int loop) {
    m_loops[size_t(loop)]->take(m_taken);
    for (Delivery& d : m_taken)
        m_inbox.push_back(std::move(d));
    m_taken.clear();
    drain();
}

void Transport::postDrain() {
    if (std::exchange(m_drainPosted, true))
        return;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_drainPosted = false;
            drain();
        },
        Qt::QueuedConnection);
}

void Transport::drain() {
    // A handler may run a modal box: the rest goes on meanwhile, from the box's
    // own event loop. Each step takes its delivery off first, so nothing is
    // handled twice or out of order.
    if (m_inbox.size() > 1 || (!m_inbox.empty() && m_inbox.front().kind == Delivery::Kind::Packets))
        postDrain();
    // What the handlers queue (a bot's writes, a stream's word to read on)
    // wakes its loop once for a few deliveries, not once for each.
    ++m_draining;
    const auto woken = qScopeGuard([this] {
        --m_draining;
        wakeLoops();
    });
    int handled = 0;
    while (!m_inbox.empty()) {
        if (m_turnHandled == 0)
            m_turnStartNs = coarseNowNs();
        if (handled > 0 &&
            (handled >= kPerPass || coarseNowNs() - m_turnStartNs >= turnAllowanceNs)) {
            postDrain();
            return;
        }
        qsizetype counted = 0;
        bool inPacket = false;
        Delivery d = takeStep(counted, inPacket);
        ++handled;
        ++m_turnHandled;
        dispatch(d, counted, inPacket);
        if (handled % kWakeEvery == 0)
            wakeLoops();
    }
}

Delivery Transport::takeStep(qsizetype& counted, bool& inPacket) {
    Delivery& front = m_inbox.front();
    if (front.kind == Delivery::Kind::Packets) {
        const qsizetype at = front.handedOn;
        const qsizetype size = PacketReader::wordAt(front.bytes, at + 2);
        if (at + size < front.bytes.size()) {
            // One of several: the rest stay in front, so that a handler's own
            // event loop goes on with them, in order.
            front.handedOn = at + size;
            counted = 0;
            Delivery d{front.kind, front.loop, front.slot, front.serial, front.error, {}, 0};
            inPacket = packetOf(front.bytes, at, size, d.bytes);
            return d;
        }
        // The last of them: the whole run is counted as handled now, and
        // its memory goes.
        Delivery d = std::move(front);
        m_inbox.pop_front();
        counted = d.bytes.size();
        if (at > 0) {
            QByteArray own;
            inPacket = packetOf(d.bytes, at, size, own);
            d.bytes = std::move(own);
        }
        return d;
    }
    Delivery d = std::move(front);
    m_inbox.pop_front();
    counted = d.kind == Delivery::Kind::Bytes ? d.bytes.size() : 0;
    return d;
}

bool Transport::packetOf(const QByteArray& run, qsizetype at, qsizetype size, QByteArray& own) {
    const char* from = run.constData() + at;
    if (size > kReusedPacket || m_packetHeld) {
        own = QByteArray(from, size);
        return false;
    }
    if (!m_packet.isDetached() || m_packet.capacity() < size) {
        // Kept by whoever was handed the last one, or too small: one of its
        // own, no bigger than a kept text of it need hold.
        m_packet = QByteArray(std::max(size, kPacketRoom), Qt::Uninitialized);
    }
    m_packet.resize(size);
    std::memcpy(m_packet.data(), from, size_t(size));
    return true;
}

void Transport::dispatch(Delivery& d, qsizetype counted, bool inPacket) {
    // Counted against its loop's backlog whether it is still wanted or not.
    if (counted > 0 && m_loops[d.loop]->backlog().handled(counted))
        push(d.loop, order(Command::Kind::ResumeAll, 0, 0));
    Stream* s = d.slot < m_streams.size() ? m_streams[d.slot] : nullptr;
    if (!s || s->m_serial != d.serial)
        return; // its connection was closed or replaced meanwhile
    switch (d.kind) {
    case Delivery::Kind::Connected:
        s->m_state = Stream::State::Connected;
        if (s->m_handlers.connected)
            s->m_handlers.connected();
        return;
    case Delivery::Kind::Bytes:
    case Delivery::Kind::Packets: {
        if (counted > 0 && s->m_meter->handled(counted))
            push(s->m_loop, order(Command::Kind::Resume, s->m_slot, s->m_serial));
        if (!s->m_handlers.received)
            return;
        if (!inPacket) {
            s->m_handlers.received(d.bytes);
            return;
        }
        // Handed on in m_packet itself: while the handler runs, a packet
        // handled from its own event loop gets memory of its own.
        m_packetHeld = true;
        s->m_handlers.received(m_packet);
        m_packetHeld = false;
        return;
    }
    case Delivery::Kind::Closed:
        // The loop holds the descriptor until this thread has heard.
        push(s->m_loop, order(Command::Kind::Close, s->m_slot, s->m_serial));
        s->m_state = Stream::State::Unconnected;
        s->m_serial = 0;
        if (s->m_handlers.closed)
            s->m_handlers.closed();
        return;
    case Delivery::Kind::Failed:
        push(s->m_loop, order(Command::Kind::Close, s->m_slot, s->m_serial));
        s->fail(d.error, reasonFor(d.error));
        return;
    case Delivery::Kind::Malformed:
        if (s->m_handlers.malformed)
            s->m_handlers.malformed();
        return;
    }
}

Stream::Stream(Transport& transport, int affinity, Handlers handlers)
    : m_transport(&transport), m_loop(std::abs(affinity) % transport.loopCount()),
      m_slot(transport.attach(this)), m_handlers(std::move(handlers)) {}

Stream::~Stream() {
    close();
    if (m_transport)
        m_transport->detach(m_slot);
}

void Stream::connectTo(const QByteArray& host, quint16 port, Framing framing) {
    close();
    if (!m_transport)
        return;
    m_serial = m_transport->nextSerial();
    m_state = State::Connecting;
    QHostAddress literal;
    if (literal.setAddress(QString::fromLatin1(host))) {
        connectToAddress(host, port, framing);
        return;
    }
    // A lookup can take seconds: Qt's resolver runs it on a thread of its own.
    Transport* t = m_transport;
    const quint32 slot = m_slot;
    const quint32 serial = m_serial;
    QHostInfo::lookupHost(
        QString::fromLatin1(host), t, [t, slot, serial, port, framing](const QHostInfo& info) {
            Stream* s = slot < t->m_streams.size() ? t->m_streams[slot] : nullptr;
            if (!s || s->m_serial != serial)
                return;
            const QList<QHostAddress> found = info.addresses();
            const auto v4 = std::find_if(found.begin(), found.end(), [](const QHostAddress& a) {
                return a.protocol() == QAbstractSocket::IPv4Protocol;
            });
            if (v4 != found.end())
                s->connectToAddress(v4->toString().toLatin1(), port, framing);
            else if (!found.isEmpty())
                s->connectToAddress(found.first().toString().toLatin1(), port, framing);
            else
                s->fail(0, reasonFor(0));
        });
}

void Stream::connectToAddress(const QByteArray& literal, quint16 port, Framing framing) {
    Command c = order(Command::Kind::Connect, m_slot, m_serial);
    c.framing = framing;
    if (!toSockaddr(QHostAddress(QString::fromLatin1(literal)), port, c.address, c.addressSize)) {
        fail(0, reasonFor(0));
        return;
    }
    // Made here, so a lack of descriptors is the caller's to hear of, as it
    // stood when the connect was asked for; said once the caller returned.
    c.fd = ::socket(c.address.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP);
    if (c.fd < 0) {
        const int error = errno;
        const QByteArray reason = reasonFor(error);
        Transport* t = m_transport;
        const quint32 slot = m_slot;
        const quint32 serial = m_serial;
        QMetaObject::invokeMethod(
            t,
            [t, slot, serial, error, reason] {
                Stream* s = slot < t->m_streams.size() ? t->m_streams[slot] : nullptr;
                if (s && s->m_serial == serial)
                    s->fail(error, reason);
            },
            Qt::QueuedConnection);
        return;
    }
    m_meter = std::make_shared<Meter>(Meter::kStreamBacklog);
    c.meter = m_meter;
    m_transport->push(m_loop, std::move(c));
}

void Stream::fail(int error, const QByteArray& reason) {
    m_state = State::Unconnected;
    m_serial = 0;
    if (m_handlers.failed)
        m_handlers.failed(error, reason);
}

void Stream::send(const QByteArray& bytes) {
    if (m_state == State::Unconnected || !m_transport || bytes.isEmpty())
        return;
    Command c = order(Command::Kind::Send, m_slot, m_serial);
    c.bytes = bytes;
    m_transport->push(m_loop, std::move(c));
}

void Stream::close() {
    if (m_state == State::Unconnected || !m_transport)
        return;
    m_transport->push(m_loop, order(Command::Kind::Close, m_slot, m_serial));
    m_state = State::Unconnected;
    m_serial = 0;
}

void Stream::setFraming(Framing framing) {
    if (m_state == State::Unconnected || !m_transport)
        return;
    Command c = order(Command::Kind::Frame, m_slot, m_serial);
    c.framing = framing;
    m_transport->push(m_loop, std::move(c));
}

bool Stream::lackOfResources(int error) {
    return error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM;
}

} // namespace transport

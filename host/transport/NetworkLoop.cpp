#include "NetworkLoop.h"

#include "protocol/MessageIds.h"
#include "protocol/PacketReader.h"
#include "protocol/PacketWriter.h"

#include <cerrno>

#include <fcntl.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace transport {

namespace {

// The eventfd's key; a stream's is its slot and its connection's serial.
constexpr quint64 kWakeKey = ~quint64(0);
constexpr int kEventsPerWait = 256;

quint64 keyOf(quint32 slot, quint32 serial) {
    return quint64(serial) << 32 | slot;
}

bool wouldBlock(int error) {
    return error == EAGAIN || error == EWOULDBLOCK;
}

} // namespace

struct NetworkLoop::Conn {
    quint32 slot = 0;
    quint32 serial = 0;
    int fd = -1;
    Framing framing = Framing::Raw;
    bool connecting = false;
    bool dead = false;   // ended and told so: the descriptor waits for the window's Close
    bool broken = false; // the input could not be cut: nothing more is read
    bool paused = false; // the window's thread is behind on this stream: reading waits for a Resume
    bool waiting = false; // ... on this loop's streams: reading waits for a ResumeAll
    bool ending = false;  // the peer closed its side: read until the end
    BnetFramer bnet;
    BnlsFramer bnls;
    QByteArray out; // what the kernel did not take yet
    qsizetype outSent = 0;
    std::shared_ptr<Meter> meter;
};

NetworkLoop::NetworkLoop(int index, std::function<void()> offer)
    : m_index(quint8(index)), m_offer(std::move(offer)) {
    m_epoll = epoll_create1(EPOLL_CLOEXEC);
    m_wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (!isValid())
        return;
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.u64 = kWakeKey;
    epoll_ctl(m_epoll, EPOLL_CTL_ADD, m_wake, &ev);
    m_thread = std::thread([this] {
        pthread_setname_np(pthread_self(), "quorvil-net");
        run();
    });
}

NetworkLoop::~NetworkLoop() {
    if (m_thread.joinable()) {
        {
            std::lock_guard lock(m_inLock);
            m_stopAsked = true;
        }
        const quint64 one = 1;
        [[maybe_unused]] const ssize_t n = ::write(m_wake, &one, sizeof one);
        m_thread.join();
    }
    for (const std::unique_ptr<Conn>& c : m_conns)
        if (c && c->fd >= 0)
            ::close(c->fd);
    for (const Command& c : m_commands) // never run
        if (c.fd >= 0)
            ::close(c.fd);
    if (m_wake >= 0)
        ::close(m_wake);
    if (m_epoll >= 0)
        ::close(m_epoll);
}

void NetworkLoop::push(Command command, bool wake) {
    bool write = false;
    {
        std::lock_guard lock(m_inLock);
        m_commands.push_back(std::move(command));
        if (wake)
            write = !std::exchange(m_woken, true);
    }
    // A wake asked for covers what was pushed before without one, whether
    // it writes now or one is on its way already.
    m_unwoken = !wake;
    if (write) {
        const quint64 one = 1;
        [[maybe_unused]] const ssize_t n = ::write(m_wake, &one, sizeof one);
    }
}

void NetworkLoop::wake() {
    if (!std::exchange(m_unwoken, false))
        return;
    bool write = false;
    {
        std::lock_guard lock(m_inLock);
        write = !std::exchange(m_woken, true);
    }
    if (write) {
        const quint64 one = 1;
        [[maybe_unused]] const ssize_t n = ::write(m_wake, &one, sizeof one);
    }
}

bool NetworkLoop::idle() {
    std::lock_guard lock(m_outLock);
    return !m_awaitingTake && m_offered.empty();
}

void NetworkLoop::take(std::vector<Delivery>& into) {
    into.clear();
    std::lock_guard lock(m_outLock);
    // The two vectors trade places, so neither allocates again once grown.
    std::swap(into, m_offered);
    m_awaitingTake = false;
}

void NetworkLoop::run() {
    epoll_event events[kEventsPerWait];
    while (true) {
        const int n = epoll_wait(m_epoll, events, kEventsPerWait, m_again.empty() ? -1 : 0);
        if (n < 0 && errno != EINTR)
            break;
        for (int i = 0; i < n; ++i) {
            if (events[i].data.u64 == kWakeKey) {
                quint64 count = 0;
                [[maybe_unused]] const ssize_t r = ::read(m_wake, &count, sizeof count);
                continue;
            }
            onEvent(events[i].data.u64, events[i].events);
        }
        // Streams whose last read filled the buffer: one more read each, after
        // every other stream had its turn.
        std::vector<quint64> again;
        again.swap(m_again);
        for (const quint64 key : again)
            onEvent(key, EPOLLIN);
        runCommands();
        if (m_stop)
            return;
        offerBatch();
    }
}

void NetworkLoop::runCommands() {
    std::vector<Command> commands;
    {
        std::lock_guard lock(m_inLock);
        commands.swap(m_commands);
        m_woken = false;
        m_stop = m_stopAsked;
    }
    for (Command& c : commands) {
        if (c.kind == Command::Kind::Connect) {
            connectTo(c);
            continue;
        }
        if (c.kind == Command::Kind::ResumeAll) {
            resumeWaiting();
            continue;
        }
        Conn* conn = this->conn(c.slot);
        if (!conn || conn->fd < 0 || conn->serial != c.serial)
            continue; // meant for a connection that is gone
        if (conn->dead) {
            if (c.kind == Command::Kind::Close)
                closeConn(*conn);
            continue;
        }
        switch (c.kind) {
        case Command::Kind::Send:
            send(*conn, c.bytes.constData(), c.bytes.size());
            break;
        case Command::Kind::Close:
            if (!conn->connecting && !conn->out.isEmpty())
                flush(*conn);
            if (conn->fd >= 0)
                closeConn(*conn);
            break;
        case Command::Kind::Frame:
            conn->framing = c.framing;
            break;
        case Command::Kind::Resume:
            if (conn->paused) {
                conn->paused = false;
                readFrom(*conn, false);
            }
            break;
        case Command::Kind::Connect:
        case Command::Kind::ResumeAll:
            break;
        }
    }
}

void NetworkLoop::resumeWaiting() {
    std::vector<quint64> waiting;
    waiting.swap(m_waiting);
    for (const quint64 key : waiting) {
        Conn* c = conn(quint32(key));
        if (!c || c->fd < 0 || c->dead || c->serial != quint32(key >> 32) || !c->waiting)
            continue;
        c->waiting = false;
        readFrom(*c, false);
    }
}

NetworkLoop::Conn* NetworkLoop::conn(quint32 slot) const {
    return slot < m_conns.size() ? m_conns[slot].get() : nullptr;
}

void NetworkLoop::connectTo(Command& c) {
    if (c.slot >= m_conns.size())
        m_conns.resize(c.slot + 1);
    std::unique_ptr<Conn>& slot = m_conns[c.slot];
    if (!slot) {
        slot = std::make_unique<Conn>();
        slot->slot = c.slot;
    }
    Conn& conn = *slot;
    if (conn.fd >= 0)
        closeConn(conn);
    conn.serial = c.serial;
    conn.framing = c.framing;
    conn.meter = std::move(c.meter);
    const int fd = std::exchange(c.fd, -1);
    conn.fd = fd;
    epoll_event ev{};
    // Edge-triggered, out included: a readiness is told once, and a socket
    // that can take more writes says so only after one did not go whole.
    ev.events = EPOLLIN | EPOLLOUT | EPOLLRDHUP | EPOLLET;
    ev.data.u64 = keyOf(conn.slot, conn.serial);
    if (epoll_ctl(m_epoll, EPOLL_CTL_ADD, fd, &ev) != 0) {
        lost(conn, Delivery::Kind::Failed, errno);
        return;
    }
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&c.address), c.addressSize) == 0) {
        deliver(conn, Delivery::Kind::Connected);
    } else if (errno == EINPROGRESS) {
        conn.connecting = true;
    } else {
        lost(conn, Delivery::Kind::Failed, errno);
    }
}

void NetworkLoop::onEvent(quint64 key, quint32 events) {
    Conn* c = conn(quint32(key));
    if (!c || c->fd < 0 || c->dead || c->serial != quint32(key >> 32))
        return; // a connection that ended earlier in this turn
    if (c->connecting) {
        if (!(events & (EPOLLOUT | EPOLLERR | EPOLLHUP)))
            return;
        onConnectDone(*c);
        if (c->fd < 0)
            return;
    }
    if ((events & EPOLLOUT) && !c->out.isEmpty())
        flush(*c);
    if (c->fd >= 0 && (events & (EPOLLIN | EPOLLRDHUP | EPOLLHUP | EPOLLERR)))
        readFrom(*c, events & (EPOLLRDHUP | EPOLLHUP | EPOLLERR));
}

void NetworkLoop::onConnectDone(Conn& c) {
    int error = 0;
    socklen_t size = sizeof error;
    if (getsockopt(c.fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0)
        error = errno;
    if (error != 0) {
        lost(c, Delivery::Kind::Failed, error);
        return;
    }
    c.connecting = false;
    deliver(c, Delivery::Kind::Connected);
    if (!c.out.isEmpty())
        flush(c);
}

void NetworkLoop::readFrom(Conn& c, bool ending) {
    if (c.broken || c.paused || c.waiting)
        return;
    // The peer's close came with this readiness, maybe behind the data: a
    // short read does not mean that all was read, and no edge would follow.
    c.ending = c.ending || ending;
    if (!c.meter->mayRead()) {
        c.paused = true;
        return;
    }
    // Behind those that wait already: the backlog's word is theirs first.
    if (!m_waiting.empty() || !m_backlog.mayRead()) {
        c.waiting = true;
        m_waiting.push_back(keyOf(c.slot, c.serial));
        return;
    }
    ssize_t n = 0;
    if (c.framing == Framing::Raw) {
        QByteArray piece(kReadSize, Qt::Uninitialized);
        do
            n = ::read(c.fd, piece.data(), size_t(kReadSize));
        while (n < 0 && errno == EINTR);
        if (n > 0) {
            piece.resize(n);
            deliver(c, Delivery::Kind::Bytes, std::move(piece));
        }
    } else {
        const bool bnet = c.framing == Framing::Bnet;
        char* at = bnet ? c.bnet.space(kReadSize) : c.bnls.space(kReadSize);
        do
            n = ::read(c.fd, at, size_t(kReadSize));
        while (n < 0 && errno == EINTR);
        bnet ? c.bnet.wrote(n > 0 ? n : 0) : c.bnls.wrote(n > 0 ? n : 0);
        if (n > 0)
            cut(c);
        else if (bnet) // nothing came: the read's room goes again
            c.bnet.release();
        else
            c.bnls.release();
    }
    if (n == 0) {
        lost(c, Delivery::Kind::Closed, 0);
    } else if (n < 0) {
        if (!wouldBlock(errno))
            lost(c, Delivery::Kind::Closed, errno);
    } else if ((n == kReadSize || c.ending) && c.fd >= 0 && !c.dead) {
        // Edge-triggered: more may be waiting, and no edge would tell of it.
        m_again.push_back(keyOf(c.slot, c.serial));
    }
}

void NetworkLoop::cut(Conn& c) {
    if (c.framing == Framing::Bnls) {
        while (true) {
            const BnlsFramer::Front front = c.bnls.front();
            if (front == BnlsFramer::Front::Waiting)
                break;
            if (front == BnlsFramer::Front::Malformed) {
                deliver(c, Delivery::Kind::Malformed);
                c.broken = true;
                break;
            }
            deliver(c, Delivery::Kind::Bytes, c.bnls.take());
        }
        c.bnls.release();
        return;
    }
    // Keep-alives are answered as they are cut, ahead of everything that
    // waits to be handled: a server that floods the bot still hears at once.
    // What came before them is offered to the window's thread first, so an
    // answer seen means all before it is on its way there.
    std::vector<QByteArray> answers;
    while (const std::optional<QByteArray> keepAlive = c.bnet.cutKeepAlive()) {
        const quint8 id = PacketReader::byteAt(*keepAlive, 1);
        answers.push_back(PacketWriter::FrameBnet(
            id, id == SID_PING ? PacketReader::bytesAt(*keepAlive, 4, 4) : QByteArray()));
    }
    // All this read completed goes as one delivery: one allocation, and one
    // step of the window's inbox and meters, for a hundred packets in a storm.
    if (QByteArray packets = c.bnet.takeAll(); !packets.isEmpty())
        deliver(c, Delivery::Kind::Packets, std::move(packets));
    if (c.bnet.stuck()) {
        deliver(c, Delivery::Kind::Malformed);
        c.broken = true;
    }
    c.bnet.compact();
    // Thousands of bots, each read full in a storm, would each keep a whole
    // read's room: a bot keeps only what waits to be completed.
    c.bnet.release();
    if (answers.empty())
        return;
    offerBatch();
    for (const QByteArray& answer : answers)
        if (c.fd >= 0 && !c.dead)
            send(c, answer.constData(), answer.size());
}

void NetworkLoop::send(Conn& c, const char* data, qsizetype size) {
    if (c.fd < 0 || size <= 0)
        return;
    if (c.connecting || !c.out.isEmpty()) {
        c.out.append(data, size);
        return;
    }
    ssize_t n = 0;
    do
        n = ::send(c.fd, data, size_t(size), MSG_NOSIGNAL);
    while (n < 0 && errno == EINTR);
    if (n == size)
        return;
    if (n < 0) {
        if (!wouldBlock(errno)) {
            lost(c, Delivery::Kind::Closed, errno);
            return;
        }
        n = 0;
    }
    c.out = QByteArray(data + n, size - n);
    c.outSent = 0;
}

void NetworkLoop::flush(Conn& c) {
    while (c.outSent < c.out.size()) {
        const ssize_t n = ::send(c.fd, c.out.constData() + c.outSent,
                                 size_t(c.out.size() - c.outSent), MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (!wouldBlock(errno))
                lost(c, Delivery::Kind::Closed, errno);
            return; // the rest goes at the next edge of EPOLLOUT
        }
        c.outSent += n;
    }
    c.out = QByteArray();
    c.outSent = 0;
}

// The descriptor stays open until the window's thread has heard and says
// Close, as a socket of its own would: what it does meanwhile (another
// connect, say) cannot be handed the same number, and an ended connection
// frees its descriptor where it is told of.
void NetworkLoop::lost(Conn& c, Delivery::Kind kind, int error) {
    deliver(c, kind, {}, error);
    epoll_ctl(m_epoll, EPOLL_CTL_DEL, c.fd, nullptr);
    const int fd = c.fd;
    closeConn(c, false);
    c.fd = fd;
    c.dead = true;
}

void NetworkLoop::closeConn(Conn& c, bool closeFd) {
    if (c.fd >= 0 && closeFd)
        ::close(c.fd); // also leaves the epoll set
    c.fd = -1;
    c.dead = false;
    c.ending = false;
    c.connecting = false;
    c.broken = false;
    c.paused = false;
    c.waiting = false;
    c.bnet.reset();
    c.bnls.reset();
    c.out = QByteArray();
    c.outSent = 0;
}

void NetworkLoop::deliver(const Conn& c, Delivery::Kind kind, QByteArray bytes, int error) {
    if (kind == Delivery::Kind::Bytes || kind == Delivery::Kind::Packets) {
        c.meter->unhandled.fetch_add(bytes.size());
        m_backlog.unhandled.fetch_add(bytes.size());
    }
    m_batch.push_back(Delivery{kind, m_index, c.slot, c.serial, error, std::move(bytes), 0});
}

void NetworkLoop::offerBatch() {
    if (m_batch.empty())
        return;
    bool offer = false;
    {
        std::lock_guard lock(m_outLock);
        if (m_offered.empty())
            m_offered.swap(m_batch);
        else
            for (Delivery& d : m_batch)
                m_offered.push_back(std::move(d));
        m_batch.clear();
        offer = !std::exchange(m_awaitingTake, true);
    }
    if (offer)
        m_offer();
}

} // namespace transport

#include "Streams.h"

#include <QElapsedTimer>
#include <QSocketNotifier>

#include <cerrno>
#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

namespace localrealm {
namespace {

// Ready sockets taken per epoll_wait, and rounds per wake-up before the event
// loop's timers get their turn (whatever is left stays ready and wakes it again).
constexpr int kEventsPerWait = 256;
constexpr int kRoundsPerWake = 4;
// How long one wake-up may take before the event loop has its turn.
constexpr qint64 kTurnMs = 5;
// One read() at a time; a client sends little, so this is rarely filled.
constexpr size_t kReadSize = 64 * 1024;
// A client's waiting output is closed up once this much of it has gone out.
constexpr qsizetype kCompactAt = 256 * 1024;

} // namespace

Streams::Streams(Reader reader, Closer closer, QObject* parent)
    : Streams(std::move(reader), std::move(closer), nullptr, parent) {}

Streams::Streams(Reader reader, Closer closer, Writable writable, QObject* parent)
    : QObject(parent), reader_(std::move(reader)), closer_(std::move(closer)),
      writable_(std::move(writable)) {
    epoll_ = ::epoll_create1(EPOLL_CLOEXEC);
    if (epoll_ < 0)
        return;
    notifier_ = new QSocketNotifier(epoll_, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &Streams::onReady);
}

Streams::~Streams() {
    abortAll();
    delete notifier_;
    if (epoll_ >= 0)
        ::close(epoll_);
}

bool Streams::add(int fd) {
    if (fd < 0)
        return false;
    const int flags = ::fcntl(fd, F_GETFL);
    epoll_event ev{};
    ev.events = EPOLLIN | EPOLLRDHUP;
    ev.data.fd = fd;
    if (epoll_ < 0 || flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0 ||
        ::epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &ev) != 0) {
        ::close(fd);
        return false;
    }
    if (size_t(fd) >= streams_.size())
        streams_.resize(size_t(fd) + 1);
    streams_[size_t(fd)] = Stream{};
    streams_[size_t(fd)].open = true;
    ++live_;
    return true;
}

qint64 Streams::write(int fd, const char* data, qsizetype size) {
    if (fd < 0 || size_t(fd) >= streams_.size() || !streams_[size_t(fd)].open)
        return 0;
    Stream& s = streams_[size_t(fd)];
    if (size <= 0)
        return s.out.size() - s.sent;
    if (s.out.size() == s.sent) {
        const ssize_t n = ::send(fd, data, size_t(size), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n == ssize_t(size))
            return 0;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            // The connection is gone; the read side sees it (epoll reports the
            // error or hang-up as readiness) and closes it from the event loop.
            return 0;
        }
        const qsizetype taken = n > 0 ? qsizetype(n) : 0;
        s.out = QByteArray(data + taken, size - taken);
        s.sent = 0;
        watch(fd, true);
        return s.out.size();
    }
    if (s.sent >= kCompactAt) {
        s.out.remove(0, s.sent);
        s.sent = 0;
    }
    s.out.append(data, size);
    return s.out.size() - s.sent;
}

qint64 Streams::pending(int fd) const {
    if (fd < 0 || size_t(fd) >= streams_.size() || !streams_[size_t(fd)].open)
        return 0;
    const Stream& s = streams_[size_t(fd)];
    return s.out.size() - s.sent;
}

qint64 Streams::sendNow(int fd, const iovec* parts, int count) {
    if (fd < 0 || size_t(fd) >= streams_.size() || !streams_[size_t(fd)].open)
        return 0;
    if (streams_[size_t(fd)].out.size() > streams_[size_t(fd)].sent)
        return 0;
    msghdr message{};
    message.msg_iov = const_cast<iovec*>(parts);
    message.msg_iovlen = size_t(count);
    for (;;) {
        const ssize_t n = ::sendmsg(fd, &message, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n >= 0)
            return qint64(n);
        if (errno != EINTR)
            return 0;
    }
}

void Streams::watchWritable(int fd) {
    if (fd < 0 || size_t(fd) >= streams_.size() || !streams_[size_t(fd)].open || !writable_)
        return;
    streams_[size_t(fd)].ownerWaits = true;
    watch(fd, true);
}

void Streams::abort(int fd) {
    if (fd >= 0 && size_t(fd) < streams_.size() && streams_[size_t(fd)].open)
        release(fd);
}

void Streams::closeAfterWrite(int fd) {
    if (fd < 0 || size_t(fd) >= streams_.size() || !streams_[size_t(fd)].open)
        return;
    if (pending(fd) == 0)
        release(fd);
    else
        streams_[size_t(fd)].closeWhenDrained = true;
}

void Streams::abortAll() {
    for (size_t fd = 0; fd < streams_.size(); ++fd) {
        if (streams_[fd].open)
            release(int(fd));
    }
}

void Streams::onReady() {
    epoll_event events[kEventsPerWait];
    QElapsedTimer turn;
    turn.start();
    for (int round = 0; round < kRoundsPerWake; ++round) {
        const int n = ::epoll_wait(epoll_, events, kEventsPerWait, 0);
        for (int i = 0; i < n; ++i) {
            // A join in a channel of thousands takes a while to say to all:
            // the event loop gets its turn soon (the listening socket's new
            // connections among it), and what was not looked at yet stays
            // ready for the next wake-up.
            if (i > 0 && turn.elapsed() >= kTurnMs)
                return;
            const int fd = events[i].data.fd;
            const quint32 what = events[i].events;
            // A stream closed by an earlier event of this round is skipped: no
            // descriptor is opened here, so its number cannot be another's yet.
            if ((what & EPOLLOUT) && streams_[size_t(fd)].open)
                writeOut(fd);
            if ((what & EPOLLOUT) && streams_[size_t(fd)].open && streams_[size_t(fd)].ownerWaits) {
                streams_[size_t(fd)].ownerWaits = false;
                watch(fd, false);
                writable_(fd);
            }
            if ((what & (EPOLLIN | EPOLLRDHUP | EPOLLHUP | EPOLLERR)) && streams_[size_t(fd)].open)
                readFrom(fd);
        }
        if (n < kEventsPerWait)
            return;
    }
}

void Streams::readFrom(int fd) {
    static char buffer[kReadSize];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            reader_(fd, buffer, qsizetype(n));
            // The reader may have closed it; a short read means the socket is empty.
            if (!streams_[size_t(fd)].open || size_t(n) < sizeof buffer)
                return;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        return lost(fd);
    }
}

void Streams::writeOut(int fd) {
    Stream& s = streams_[size_t(fd)];
    if (s.out.isEmpty())
        return; // the owner's to write (ownerWaits)
    while (s.sent < s.out.size()) {
        const ssize_t n = ::send(fd, s.out.constData() + s.sent, size_t(s.out.size() - s.sent),
                                 MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            s.sent += n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        return lost(fd);
    }
    s.out = QByteArray();
    s.sent = 0;
    watch(fd, s.ownerWaits);
    if (s.closeWhenDrained)
        release(fd);
}

void Streams::watch(int fd, bool out) {
    Stream& s = streams_[size_t(fd)];
    if (s.watchingOut == out)
        return;
    s.watchingOut = out;
    epoll_event ev{};
    ev.events = EPOLLIN | EPOLLRDHUP | (out ? EPOLLOUT : 0u);
    ev.data.fd = fd;
    ::epoll_ctl(epoll_, EPOLL_CTL_MOD, fd, &ev);
}

void Streams::lost(int fd) {
    const bool quiet = streams_[size_t(fd)].closeWhenDrained;
    release(fd);
    if (!quiet)
        closer_(fd);
}

void Streams::release(int fd) {
    ::epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr);
    ::close(fd);
    streams_[size_t(fd)] = Stream{};
    --live_;
}

} // namespace localrealm

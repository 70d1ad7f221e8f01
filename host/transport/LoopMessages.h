#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <atomic>
#include <memory>

#include <sys/socket.h>

// What the window's thread and a network loop say to each other. Nothing else
// is shared between them: the window's side of a stream lives on the window's
// thread, the socket, its framer and its outbox on the loop's.
namespace transport {

// How a stream's input is cut before it is handed on.
enum class Framing : quint8 {
    Raw,  // as it arrives (a proxy's reply)
    Bnet, // whole Battle.net packets; the loop answers keep-alives itself
    Bnls, // whole BNLS messages
};

// Input handed on and not yet handled: one per stream, and one over all the
// streams of a loop. A loop stops reading above the limit (the peer then
// waits on TCP's flow control, its bytes in the kernel's buffers rather than
// here) and says so in `paused`; the window's thread asks it to go on once it
// is down to half of that again, so a stream that waited reads a good part of
// the limit before it may have to wait again, rather than a packet at a time.
// Only one loop reads against a meter.
struct Meter {
    static constexpr qint64 kStreamBacklog = qint64{1024} * 1024;
    static constexpr qint64 kLoopBacklog = qint64{8} * 1024 * 1024;
    explicit Meter(qint64 most) : limit(most), resumeAt(most / 2) {}
    const qint64 limit;
    const qint64 resumeAt;
    std::atomic<qint64> unhandled{0};
    std::atomic<bool> paused{false};

    // On the loop: false when it must wait. It says so first, then looks
    // again: the window's thread may have caught up in between, and only one
    // of the two sides takes the flag back. The loop may take it back only
    // when none of its streams waits for this meter already: they wait for
    // the window's word, which then would not come.
    bool mayRead() {
        if (unhandled.load() <= limit)
            return true;
        paused.store(true);
        return unhandled.load() <= resumeAt && paused.exchange(false);
    }
    // On the window's thread, once `bytes` were handled: true when the loop
    // waits and may go on now.
    bool handled(qint64 bytes) {
        return unhandled.fetch_sub(bytes) - bytes <= resumeAt && paused.load() &&
               paused.exchange(false);
    }
};

// The window's thread to a loop. `serial` names one connection of a stream:
// each connect gets a new one, so what was meant for an earlier connection
// of the same stream is passed over.
struct Command {
    enum class Kind : quint8 {
        Connect,   // `fd` (made on the window's thread) to `address`, cut as `framing`
        Send,      // `bytes`, after everything sent before
        Close,     // what the kernel takes of the outbox goes, then the socket closes
        Frame,     // cut the bytes read from now on as `framing`
        Resume,    // read again: the window's thread caught up with this stream
        ResumeAll, // read again every stream that waited for all of them
    };
    Kind kind = Kind::Send;
    Framing framing = Framing::Raw;
    quint32 slot = 0;
    quint32 serial = 0;
    QByteArray bytes;
    int fd = -1;
    sockaddr_storage address{};
    socklen_t addressSize = 0;
    std::shared_ptr<Meter> meter;
};

// A loop to the window's thread, in the order things happened on each stream.
struct Delivery {
    enum class Kind : quint8 {
        Connected,
        Bytes,     // one message or raw piece
        Packets,   // whole Battle.net packets, one after another, handed on one at a time
        Closed,    // by the peer, or the connection broke
        Failed,    // the connect failed; `error` is the errno
        Malformed, // the input cannot be cut any further; nothing more is read
    };
    Kind kind = Kind::Bytes;
    quint8 loop = 0; // the loop it came from
    quint32 slot = 0;
    quint32 serial = 0;
    int error = 0;
    QByteArray bytes;
    qsizetype handedOn = 0; // of Packets: the bytes of those handed on already
};

} // namespace transport

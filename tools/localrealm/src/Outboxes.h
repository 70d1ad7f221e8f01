#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>

#include <functional>
#include <memory>
#include <vector>

namespace localrealm {

class Streams;

// What the realm has yet to write to each connection, by descriptor: bytes of
// the connection's own, then its place in the log of the channel it reads.
// An event for a whole channel (a join in a channel of thousands is one for
// each of them) is added to the channel's log once, and every reader writes
// it from there: nothing is copied per reader unless the reader's own bytes
// must follow it, and the log is given back behind the slowest reader.
//
// Each connection's bytes go out in the order they were added, its own and
// the channel's alike. Nothing is written until flush() or flushAll();
// what the kernel does not take waits for the socket to take more. With helper
// threads, a flushAll() of many connections shares them out: each connection
// is written by one thread, and nothing changes meanwhile.
class Outboxes {
  public:
    // A connection whose waiting bytes passed the most allowed; called from a
    // flush, so the owner cuts it off later, never from inside.
    using Overflow = std::function<void(int fd)>;

    // With `helpers`, flushAll() shares the writing with that many threads of its own
    // whenever it has `parallelFrom` connections or more to write to.
    Outboxes(Streams& streams, qint64 mostPending, Overflow overflow, int helpers = 0,
             size_t parallelFrom = 256);
    ~Outboxes();

    void open(int fd);
    // Forgets the connection and what waits for it.
    void close(int fd);
    // Forgets every connection and every channel.
    void clear();

    // Bytes for this connection alone, after everything added for it so far.
    void add(int fd, const char* data, qsizetype size);
    void add(int fd, const QByteArray& bytes) { add(fd, bytes.constData(), bytes.size()); }
    // The bytes for every reader of `channel` (any key; the caller's), but `except` (-1: none).
    void share(const QByteArray& channel, const QByteArray& bytes, int except = -1);
    // From now on the connection reads `channel`'s log, from its end; it leaves the one it read.
    void enter(int fd, const QByteArray& channel);
    // It reads no channel's log any more; what it had not written of it is kept as its own.
    void leave(int fd);

    // Writes what the kernel takes of this connection's bytes now.
    void flush(int fd);
    // Writes it with the next flushAll().
    void flushSoon(int fd);
    // Writes what the kernel takes for every connection named to flushSoon(), every reader of a
    // channel that got bytes, and every socket that can take more again, since the last call;
    // the CPU time it took, in ns, over all the threads that took part.
    qint64 flushAll();
    // The socket takes more again (Streams' Writable): it is written with the next flushAll().
    void writable(int fd);

    qint64 pending(int fd) const;
    // Everything that waits for the connection, taken out of here: for a close after writing.
    QByteArray take(int fd);

  private:
    struct Log {
        QByteArray key;
        QByteArray bytes; // bytes[0] is byte `base` of everything the channel was sent
        qint64 base = 0;
        std::vector<int> readers;
        bool fresh = false; // has bytes added since the last flushAll()
        qint64 end() const { return base + bytes.size(); }
    };
    struct Box {
        bool open = false;
        bool waiting = false; // for the socket to take more
        bool listed = false;  // in soon_
        QByteArray own;
        qsizetype ownSent = 0;
        Log* log = nullptr;
        qint64 at = 0; // in log
    };

    class Writers;
    enum class Wrote { All, Some, TooMuch };

    Box* box(int fd);
    // flush() but for the overflow, which is the caller's to tell: this may run on a helper.
    Wrote write(int fd);
    // The unwritten part of its log becomes the connection's own bytes.
    void keepUnread(Box& b);
    void trim(Log& log);
    void dropLog(Log* log);

    Streams& streams_;
    const qint64 mostPending_;
    Overflow overflow_;
    size_t parallelFrom_;
    std::unique_ptr<Writers> writers_;
    std::vector<Box> boxes_; // by descriptor
    QHash<QByteArray, Log*> logs_;
    QList<QByteArray> fresh_; // logs with new bytes, by key
    std::vector<int> soon_;   // connections to write with the next flushAll()
};

} // namespace localrealm

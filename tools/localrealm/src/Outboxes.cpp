/*
 * Queues outgoing bytes per connection and per channel and writes both with one gathering send. A
 * box's own bytes are always older than the part of the log it has yet to read, so whatever must
 * follow unread log bytes first has those copied into `own` by keepUnread(). flushAll() gathers
 * the readers of fresh logs and the listed connections, writes each once, on the helpers or on the
 * calling thread, then reports overflows and trims the logs. A connection whose socket is full is
 * skipped until writable() is called for it.
 */
#include "Outboxes.h"

#include "Streams.h"

#include <sys/uio.h>
#include <time.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace localrealm {
namespace {

// A buffer emptied keeps its room for the next round unless it grew past this: a
// connection's own, and a channel's log (there are few of those, and a busy one grows
// to the same size again with every round).
constexpr qsizetype kKeptRoom = 64 * 1024;
constexpr qsizetype kKeptLogRoom = 4 * 1024 * 1024;
// A log is closed up once this much of it, and more than half, is read by everyone.
constexpr qsizetype kTrimAt = 256 * 1024;

// The clock counts the calling thread alone, so both readings of a difference must be taken on the
// same thread.
qint64 threadCpuNs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

void empty(QByteArray& bytes, qsizetype keptRoom = kKeptRoom) {
    if (bytes.capacity() > keptRoom)
        bytes = QByteArray();
    else
        bytes.resize(0);
}

} // namespace

// Threads that take equal shares of one piece of work and are done with it before run()
// returns. The caller waits meanwhile rather than take a share: it is the thread that reads
// every connection and keeps the channels, the busiest already.
class Outboxes::Writers {
  public:
    using Work = std::function<void(size_t begin, size_t end)>;

    explicit Writers(int helpers) {
        for (int i = 0; i < helpers; ++i)
            threads_.emplace_back([this, i] { serve(size_t(i)); });
    }
    ~Writers() {
        {
            // Set under the lock: a helper that has just found nothing to do could otherwise miss
            // the notice and sleep on, and join() would never return.
            const std::lock_guard<std::mutex> held(lock_);
            stop_ = true;
        }
        start_.notify_all();
        for (std::thread& thread : threads_)
            thread.join();
    }

    // Work on [0, count) in equal shares, one per thread; the CPU they took.
    qint64 run(size_t count, const Work& work) {
        {
            const std::lock_guard<std::mutex> held(lock_);
            // Only the address is kept; it stays good because run() does not return before the
            // last helper is done with it.
            work_ = &work;
            count_ = count;
            busyNs_ = 0;
            unfinished_ = int(threads_.size());
            ++round_;
        }
        start_.notify_all();
        std::unique_lock<std::mutex> held(lock_);
        done_.wait(held, [this] { return unfinished_ == 0; });
        work_ = nullptr;
        // The sum over all helpers, so it can be more than the time that passed.
        return busyNs_;
    }

  private:
    void doShare(size_t share, const Work& work) {
        const size_t shares = threads_.size();
        // Neighbours compute their common border alike, so no item is left out or done twice: 10
        // items on 4 threads give 0-2, 2-5, 5-7 and 7-10, the end not included.
        work(count_ * share / shares, count_ * (share + 1) / shares);
    }

    void serve(size_t share) {
        quint64 seen = 0;
        for (;;) {
            const Work* work = nullptr;
            {
                std::unique_lock<std::mutex> held(lock_);
                // Comparing rounds makes a helper take its share once per round, and lets one that
                // starts late still find the round already announced, which counts on it.
                start_.wait(held, [&] { return stop_ || round_ != seen; });
                if (stop_)
                    return;
                seen = round_;
                work = work_;
            }
            const qint64 before = threadCpuNs();
            doShare(share, *work);
            const qint64 took = threadCpuNs() - before;
            {
                const std::lock_guard<std::mutex> held(lock_);
                busyNs_ += took;
                --unfinished_;
            }
            done_.notify_one();
        }
    }

    std::vector<std::thread> threads_;
    std::mutex lock_;
    std::condition_variable start_, done_;
    const Work* work_ = nullptr;
    size_t count_ = 0;
    quint64 round_ = 0;
    int unfinished_ = 0;
    qint64 busyNs_ = 0;
    bool stop_ = false;
};

// Without helpers there is no pool and flushAll() writes on the calling thread. A threshold of at
// least 1 keeps an empty flush from waking the pool.
Outboxes::Outboxes(Streams& streams, qint64 mostPending, Overflow overflow, int helpers,
                   size_t parallelFrom)
    : streams_(streams), mostPending_(mostPending), overflow_(std::move(overflow)),
      parallelFrom_(std::max<size_t>(1, parallelFrom)) {
    if (helpers > 0)
        writers_ = std::make_unique<Writers>(helpers);
}

Outboxes::~Outboxes() {
    qDeleteAll(logs_);
}

// Null for a descriptor that is not open. The pointer is good only until open() grows boxes_ or
// clear() empties it.
Outboxes::Box* Outboxes::box(int fd) {
    if (fd < 0 || size_t(fd) >= boxes_.size() || !boxes_[size_t(fd)].open)
        return nullptr;
    return &boxes_[size_t(fd)];
}

void Outboxes::open(int fd) {
    if (fd < 0)
        return;
    if (size_t(fd) >= boxes_.size())
        boxes_.resize(size_t(fd) + 1);
    // A descriptor closed and opened again may still be listed for the next flush.
    const bool listed = boxes_[size_t(fd)].listed;
    boxes_[size_t(fd)] = Box{};
    boxes_[size_t(fd)].open = true;
    boxes_[size_t(fd)].listed = listed;
}

void Outboxes::close(int fd) {
    Box* b = box(fd);
    if (!b)
        return;
    // The unread part is not copied, unlike in leave(), since the connection's bytes are given up
    // anyway.
    if (b->log) {
        Log* log = b->log;
        log->readers.erase(std::find(log->readers.begin(), log->readers.end(), fd));
        if (log->readers.empty())
            dropLog(log);
    }
    // soon_ may still name this descriptor; with the mark lost, the next flushSoon() would list it
    // twice and two helpers could write to it.
    const bool listed = b->listed;
    *b = Box{};
    b->listed = listed;
}

void Outboxes::add(int fd, const char* data, qsizetype size) {
    Box* b = box(fd);
    if (!b || size <= 0)
        return;
    // Unread channel bytes came earlier, so they must stand in `own` before the new ones.
    keepUnread(*b);
    // Sent bytes are cut off only in large pieces, as each cut moves the rest to the front.
    if (b->ownSent >= kTrimAt) {
        b->own.remove(0, b->ownSent);
        b->ownSent = 0;
    }
    b->own.append(data, size);
}

void Outboxes::share(const QByteArray& channel, const QByteArray& bytes, int except) {
    Log* log = logs_.value(channel);
    if (!log || bytes.isEmpty())
        return;
    Box* skipped = box(except);
    if (skipped && skipped->log != log)
        skipped = nullptr;
    // The one left out must be at the log's end before the append, so that moving its place
    // afterwards skips exactly the new bytes and nothing older.
    if (skipped)
        keepUnread(*skipped);
    log->bytes += bytes;
    if (skipped)
        skipped->at = log->end();
    if (!log->fresh) {
        log->fresh = true;
        fresh_.append(log->key);
    }
}

void Outboxes::enter(int fd, const QByteArray& channel) {
    Box* b = box(fd);
    if (!b)
        return;
    // Must come before the lookup: leaving as the last reader deletes the log, which may be this
    // very channel's, and removes its entry from logs_.
    leave(fd);
    Log*& log = logs_[channel];
    if (!log) {
        log = new Log;
        log->key = channel;
    }
    log->readers.push_back(fd);
    b->log = log;
    // Starting at the end, a new reader gets nothing that was shared before it came.
    b->at = log->end();
}

void Outboxes::leave(int fd) {
    Box* b = box(fd);
    if (!b || !b->log)
        return;
    keepUnread(*b);
    Log* log = b->log;
    b->log = nullptr;
    log->readers.erase(std::find(log->readers.begin(), log->readers.end(), fd));
    if (log->readers.empty())
        dropLog(log);
}

// Places count from the channel's first byte, not from the buffer's start. With base 1000, 300
// bytes held and `at` 1100, the copy starts at index 100, takes 200 bytes and leaves `at` at 1300.
void Outboxes::keepUnread(Box& b) {
    if (!b.log || b.at == b.log->end())
        return;
    const qsizetype from = qsizetype(b.at - b.log->base);
    b.own.append(b.log->bytes.constData() + from, b.log->bytes.size() - from);
    b.at = b.log->end();
}

void Outboxes::flush(int fd) {
    if (write(fd) == Wrote::TooMuch)
        overflow_(fd);
}

// May run on a helper, so it changes only this connection's box and merely reads the log, which
// other helpers may be reading too.
Outboxes::Wrote Outboxes::write(int fd) {
    Box* b = box(fd);
    if (!b)
        return Wrote::All;
    // Channel bytes go on piling up behind a full socket, so the limit is checked here as well.
    if (b->waiting) {
        // The socket is full; what it will take is written once it can.
        return pending(fd) > mostPending_ ? Wrote::TooMuch : Wrote::Some;
    }
    iovec parts[2];
    int count = 0;
    const qsizetype own = b->own.size() - b->ownSent;
    if (own > 0)
        parts[count++] = {const_cast<char*>(b->own.constData()) + b->ownSent, size_t(own)};
    const qsizetype fromLog = b->log ? qsizetype(b->log->end() - b->at) : 0;
    if (fromLog > 0)
        parts[count++] = {const_cast<char*>(b->log->bytes.constData()) + (b->at - b->log->base),
                          size_t(fromLog)};
    if (count == 0)
        return Wrote::All;
    qint64 taken = streams_.sendNow(fd, parts, count);
    // A send may end inside either part: with 100 own and 50 log bytes, 120 taken finish the own
    // ones and move `at` by 20.
    const qsizetype ownTaken = qsizetype(std::min<qint64>(taken, own));
    b->ownSent += ownTaken;
    taken -= ownTaken;
    if (b->ownSent == b->own.size()) {
        empty(b->own);
        b->ownSent = 0;
    }
    b->at += taken;
    if (pending(fd) == 0)
        return Wrote::All;
    // Checked after the send, so only what the kernel left counts. The socket is not watched in
    // this case; the owner is told instead.
    if (pending(fd) > mostPending_)
        return Wrote::TooMuch;
    b->waiting = true;
    streams_.watchWritable(fd);
    return Wrote::Some;
}

void Outboxes::flushSoon(int fd) {
    Box* b = box(fd);
    if (b && !b->listed) {
        b->listed = true;
        soon_.push_back(fd);
    }
}

qint64 Outboxes::flushAll() {
    const QList<QByteArray> keys = std::exchange(fresh_, {});
    std::vector<Log*> logs;
    for (const QByteArray& key : keys) {
        if (Log* log = logs_.value(key)) {
            log->fresh = false;
            logs.push_back(log);
            for (const int fd : log->readers)
                flushSoon(fd);
        }
    }
    // Each connection once: no two threads ever write to the same.
    const std::vector<int> fds = std::exchange(soon_, {});
    // Unmarked before writing, so that a flushSoon() during the overflow calls lists the
    // connection for the next round. The index holds because boxes_ shrinks only in clear(), which
    // empties soon_ too.
    for (const int fd : fds)
        boxes_[size_t(fd)].listed = false;
    std::vector<int> tooMuch;
    qint64 busyNs = 0;
    if (writers_ && fds.size() >= parallelFrom_) {
        // The logs and the boxes' places stay as they are until every share is done; each
        // share writes to connections of its own.
        std::mutex lock;
        busyNs = writers_->run(fds.size(), [&](size_t begin, size_t end) {
            std::vector<int> mine;
            for (size_t i = begin; i < end; ++i) {
                if (write(fds[i]) == Wrote::TooMuch)
                    mine.push_back(fds[i]);
            }
            // Each share takes the lock at most once, and only when it has something to report.
            if (!mine.empty()) {
                const std::lock_guard<std::mutex> held(lock);
                tooMuch.insert(tooMuch.end(), mine.begin(), mine.end());
            }
        });
    } else {
        const qint64 before = threadCpuNs();
        for (const int fd : fds) {
            if (write(fd) == Wrote::TooMuch)
                tooMuch.push_back(fd);
        }
        busyNs = threadCpuNs() - before;
    }
    // A reader cut off stays a reader until it is closed.
    for (const int fd : tooMuch)
        overflow_(fd);
    // The log pointers gathered above are read again here, so overflow_ must not close connections
    // or leave channels from inside.
    for (Log* log : logs) {
        if (logs_.value(log->key) == log)
            trim(*log);
    }
    return busyNs;
}

void Outboxes::writable(int fd) {
    Box* b = box(fd);
    if (!b)
        return;
    b->waiting = false;
    flushSoon(fd);
}

// With 600 KB held and the slowest reader 400 KB in, 400 KB are cut off and `base` grows by as
// much; the readers' places stay valid unchanged. At 200 KB in, nothing is moved.
void Outboxes::trim(Log& log) {
    qint64 slowest = log.end();
    for (const int fd : log.readers)
        slowest = std::min(slowest, boxes_[size_t(fd)].at);
    const qsizetype read = qsizetype(slowest - log.base);
    if (read == log.bytes.size()) {
        empty(log.bytes, kKeptLogRoom);
        log.base = slowest;
    } else if (read >= kTrimAt && read > log.bytes.size() / 2) {
        log.bytes.remove(0, read);
        log.base = slowest;
    }
}

// The key must leave fresh_ too, or a new log for the same channel could be listed there twice.
void Outboxes::dropLog(Log* log) {
    logs_.remove(log->key);
    fresh_.removeOne(log->key);
    delete log;
}

// Log bytes count in full for each reader behind them, though they are stored once.
qint64 Outboxes::pending(int fd) const {
    if (fd < 0 || size_t(fd) >= boxes_.size() || !boxes_[size_t(fd)].open)
        return 0;
    const Box& b = boxes_[size_t(fd)];
    return b.own.size() - b.ownSent + (b.log ? b.log->end() - b.at : 0);
}

// All are emptied together, since boxes point to logs and soon_ holds indexes into boxes_.
void Outboxes::clear() {
    qDeleteAll(logs_);
    logs_.clear();
    fresh_.clear();
    soon_.clear();
    boxes_.clear();
}

QByteArray Outboxes::take(int fd) {
    Box* b = box(fd);
    if (!b)
        return {};
    // Moves the unread channel bytes into `own` first, so the rest taken below is complete and in
    // order. The box itself stays open.
    leave(fd);
    QByteArray rest = b->own.mid(b->ownSent);
    b->own = QByteArray();
    b->ownSent = 0;
    return rest;
}

} // namespace localrealm

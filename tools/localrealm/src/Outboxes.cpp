#include "Outboxes.h"

#include "Streams.h"

#include <sys/uio.h>

#include <algorithm>

namespace localrealm {
namespace {

// A buffer emptied keeps its room for the next round unless it grew past this.
constexpr qsizetype kKeptRoom = 64 * 1024;
// A log is closed up once this much of it, and more than half, is read by everyone.
constexpr qsizetype kTrimAt = 256 * 1024;

void empty(QByteArray& bytes) {
    if (bytes.capacity() > kKeptRoom)
        bytes = QByteArray();
    else
        bytes.resize(0);
}

} // namespace

Outboxes::Outboxes(Streams& streams, qint64 mostPending, Overflow overflow)
    : streams_(streams), mostPending_(mostPending), overflow_(std::move(overflow)) {}

Outboxes::~Outboxes() {
    qDeleteAll(logs_);
}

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
    boxes_[size_t(fd)] = Box{};
    boxes_[size_t(fd)].open = true;
}

void Outboxes::close(int fd) {
    Box* b = box(fd);
    if (!b)
        return;
    if (b->log) {
        Log* log = b->log;
        log->readers.erase(std::find(log->readers.begin(), log->readers.end(), fd));
        if (log->readers.empty())
            dropLog(log);
    }
    *b = Box{};
}

void Outboxes::add(int fd, const char* data, qsizetype size) {
    Box* b = box(fd);
    if (!b || size <= 0)
        return;
    keepUnread(*b);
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
    leave(fd);
    Log*& log = logs_[channel];
    if (!log) {
        log = new Log;
        log->key = channel;
    }
    log->readers.push_back(fd);
    b->log = log;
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

void Outboxes::keepUnread(Box& b) {
    if (!b.log || b.at == b.log->end())
        return;
    const qsizetype from = qsizetype(b.at - b.log->base);
    b.own.append(b.log->bytes.constData() + from, b.log->bytes.size() - from);
    b.at = b.log->end();
}

void Outboxes::flush(int fd) {
    Box* b = box(fd);
    if (!b)
        return;
    if (b->waiting) {
        // The socket is full; what it will take is written once it can.
        if (pending(fd) > mostPending_)
            overflow_(fd);
        return;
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
        return;
    qint64 taken = streams_.sendNow(fd, parts, count);
    const qsizetype ownTaken = qsizetype(std::min<qint64>(taken, own));
    b->ownSent += ownTaken;
    taken -= ownTaken;
    if (b->ownSent == b->own.size()) {
        empty(b->own);
        b->ownSent = 0;
    }
    b->at += taken;
    if (pending(fd) == 0)
        return;
    if (pending(fd) > mostPending_) {
        overflow_(fd);
        return;
    }
    b->waiting = true;
    streams_.watchWritable(fd);
}

void Outboxes::flushChannels() {
    const QList<QByteArray> keys = std::exchange(fresh_, {});
    for (const QByteArray& key : keys) {
        Log* log = logs_.value(key);
        if (!log)
            continue;
        log->fresh = false;
        // A reader cut off meanwhile stays a reader until it is closed.
        const std::vector<int> readers = log->readers;
        for (const int fd : readers)
            flush(fd);
        if (Log* still = logs_.value(key); still == log)
            trim(*log);
    }
}

void Outboxes::writable(int fd) {
    Box* b = box(fd);
    if (!b)
        return;
    b->waiting = false;
    flush(fd);
}

void Outboxes::trim(Log& log) {
    qint64 slowest = log.end();
    for (const int fd : log.readers)
        slowest = std::min(slowest, boxes_[size_t(fd)].at);
    const qsizetype read = qsizetype(slowest - log.base);
    if (read == log.bytes.size()) {
        empty(log.bytes);
        log.base = slowest;
    } else if (read >= kTrimAt && read > log.bytes.size() / 2) {
        log.bytes.remove(0, read);
        log.base = slowest;
    }
}

void Outboxes::dropLog(Log* log) {
    logs_.remove(log->key);
    fresh_.removeOne(log->key);
    delete log;
}

qint64 Outboxes::pending(int fd) const {
    if (fd < 0 || size_t(fd) >= boxes_.size() || !boxes_[size_t(fd)].open)
        return 0;
    const Box& b = boxes_[size_t(fd)];
    return b.own.size() - b.ownSent + (b.log ? b.log->end() - b.at : 0);
}

void Outboxes::clear() {
    qDeleteAll(logs_);
    logs_.clear();
    fresh_.clear();
    boxes_.clear();
}

QByteArray Outboxes::take(int fd) {
    Box* b = box(fd);
    if (!b)
        return {};
    leave(fd);
    QByteArray rest = b->own.mid(b->ownSent);
    b->own = QByteArray();
    b->ownSent = 0;
    return rest;
}

} // namespace localrealm

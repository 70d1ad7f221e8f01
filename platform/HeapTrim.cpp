#include "HeapTrim.h"

#include <QFile>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <unistd.h>

#include <algorithm>

namespace platform {

namespace {

// What the process holds and its heap does not use, in KiB: code, libraries
// and buffers outside the heap, and the heap's freed pages not given back.
long unusedKiB() {
#if defined(__GLIBC__)
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    if (fields.size() < 2)
        return 0;
    const long resident = fields[1].toLong() * (sysconf(_SC_PAGESIZE) / 1024);
    const struct mallinfo2 heap = mallinfo2();
    return resident - long((heap.uordblks + heap.hblkhd) / 1024);
#else
    return 0;
#endif
}

} // namespace

HeapTrim::HeapTrim(QObject* parent, int intervalMs) : QObject(parent), m_floorKiB(unusedKiB()) {
    connect(&m_timer, &QTimer::timeout, this, &HeapTrim::onTimer);
    if (intervalMs > 0)
        m_timer.start(intervalMs);
}

void HeapTrim::onTimer() {
    if (m_busy && m_waits < kMostWaits && m_busy()) {
        ++m_waits;
        return;
    }
    m_waits = 0;
    check();
}

bool HeapTrim::check(size_t minUnused) {
#if defined(__GLIBC__)
    const long unused = unusedKiB();
    m_floorKiB = std::min(m_floorKiB, unused);
    if (unused - m_floorKiB < long(minUnused / 1024))
        return false;
    malloc_trim(0);
    m_floorKiB = unusedKiB();
    return true;
#else
    Q_UNUSED(minUnused);
    return false;
#endif
}

} // namespace platform

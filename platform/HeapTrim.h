#pragma once

#include <QObject>
#include <QTimer>

#include <cstddef>
#include <functional>

namespace platform {

// Gives the pages the heap has freed back to the system once many of them lie
// unused. A join storm in a channel of thousands has every bot hold input for
// a while; once it is handled the allocator keeps the freed memory scattered
// between what is still in use, where it never shrinks by itself, and the
// program would go on holding its peak for good.
class HeapTrim : public QObject {
  public:
    // Looks every `intervalMs` (0: only when asked) on the thread it lives on.
    explicit HeapTrim(QObject* parent = nullptr, int intervalMs = 1000);

    // Less than this held beyond what the heap uses is left where it is: the
    // next burst reuses it, and a trim costs a walk over the whole heap (about
    // a millisecond for a quiet heap of 250 MB, tens of them for one cut up by
    // a storm still going on).
    static constexpr size_t kMinUnused = size_t(16) << 20;

    // Trims now when the process holds at least `minUnused` bytes more beyond
    // what its heap uses than it did after the last trim (or its start, or
    // the least since); says whether it trimmed. With another allocator than
    // the C library's it never does.
    bool check(size_t minUnused = kMinUnused);

    // While `busy` says so, the timer's look waits, up to kMostWaits seconds
    // in a row: in the middle of a join storm a trim walks a heap full of
    // freed pieces and holds the thread for tens of milliseconds, where just
    // after it the same trim gives back more for less.
    void setBusy(std::function<bool()> busy) { m_busy = std::move(busy); }
    static constexpr int kMostWaits = 10;

  private:
    void onTimer();

    QTimer m_timer;
    std::function<bool()> m_busy;
    int m_waits = 0;
    long m_floorKiB = 0; // held beyond the heap's use that a trim cannot give back
};

} // namespace platform

#include "PluginClock.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QPointer>
#include <QThread>

#include <atomic>

#include <time.h>

namespace PluginClock {

namespace {

// The coarse monotonic clock: its ticks are a few milliseconds apart, where a
// member call takes a microsecond or so and reading a fine clock twice around
// it would cost more than many a call (thousands of bots in a channel make
// millions of calls). A call that spans a tick counts the whole tick and one
// that does not counts nothing, so over many calls the sum comes out right
// on average, and a long call to within a tick.
qint64 coarseNowNs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &t);
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// One clock for the window's thread, the only one plugin members run on.
struct State {
    qint64 held = 0;
    qint64 since = 0;     // when the running stretch of held time began
    bool holding = false; // plugin code has the thread now
    Call* top = nullptr;  // the innermost call in progress
    QPointer<QAbstractEventDispatcher> hooked;
};

State& state() {
    static State s;
    return s;
}

void settle(State& s) {
    const qint64 now = coarseNowNs();
    if (s.holding)
        s.held += now - s.since;
    s.since = now;
}

// An event loop run from inside a member: the thread is not held while that
// loop sleeps, from its "about to block" to its next "awake".
void hook(State& s) {
    QAbstractEventDispatcher* d = QAbstractEventDispatcher::instance();
    if (!d || d == s.hooked)
        return;
    s.hooked = d;
    QObject::connect(d, &QAbstractEventDispatcher::aboutToBlock, d, [] {
        State& st = state();
        if (st.top && st.holding) {
            settle(st);
            st.holding = false;
        }
    });
    QObject::connect(d, &QAbstractEventDispatcher::awake, d, [] {
        State& st = state();
        if (st.top && !st.holding) {
            settle(st);
            st.holding = true;
        }
    });
}

// Asked at every member call: the thread's id is read from a register, where
// QThread::currentThread() looks up the thread's data. The answer is kept for
// the application object it was given for.
bool onWindowThread() {
    // Atomic: a call on another thread reads them too.
    static std::atomic<const QCoreApplication*> knownApp{nullptr};
    static std::atomic<Qt::HANDLE> windowThread{nullptr};
    const QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return true;
    const Qt::HANDLE here = QThread::currentThreadId();
    if (app == knownApp.load(std::memory_order_relaxed) &&
        here == windowThread.load(std::memory_order_relaxed))
        return true;
    if (QThread::currentThread() != app->thread())
        return false;
    windowThread.store(here, std::memory_order_relaxed);
    knownApp.store(app, std::memory_order_relaxed);
    return true;
}

} // namespace

qint64 HeldNs() {
    State& s = state();
    settle(s);
    return s.held;
}

Call::Call() {
    if (!onWindowThread())
        return;
    State& s = state();
    if (!s.hooked)
        hook(s);
    settle(s);
    s.holding = true;
    m_parent = s.top;
    m_heldAtEnter = s.held;
    s.top = this;
    m_open = true;
}

Call::~Call() {
    leave();
}

qint64 Call::leave() {
    if (!m_open)
        return 0;
    m_open = false;
    State& s = state();
    settle(s);
    const qint64 inclusive = s.held - m_heldAtEnter;
    s.top = m_parent;
    if (m_parent)
        m_parent->m_nestedHeld += inclusive;
    else
        s.holding = false;
    // Back in the caller: a member that called the host holds the thread
    // again (and one nested in an event loop of another member's gives it
    // back to that loop, which settles at its next wait).
    return inclusive - m_nestedHeld;
}

} // namespace PluginClock

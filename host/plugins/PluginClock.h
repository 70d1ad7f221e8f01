#pragma once

#include <QtGlobal>

// Plugin members run on the window's thread, and while one runs nothing else
// does: no socket is read and no timer fires. This clock adds up the time
// plugin code held the thread, so that a deadline meant as "the peer did not
// answer in time" can leave it out, and so that a member that held the
// thread too long can be named.
//
// A member that runs an event loop of its own (a modal box, a wait with
// processEvents) does not hold the thread while that loop sleeps waiting for
// events: those waits are not counted.
namespace PluginClock {

// Nanoseconds plugin members have held the thread so far in this run; it
// only ever grows, so the difference of two readings is the time plugins
// held the thread in between.
qint64 HeldNs();

// Brackets one member call, on the window's thread. Calls nest: a member may
// call the host, which calls another member before returning.
class Call {
  public:
    Call();
    ~Call();
    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;

    // Ends the call: how long it held the thread, without the calls nested
    // in it (each of those counts for itself). Once; the destructor ends a
    // call that was not ended.
    qint64 leave();

  private:
    Call* m_parent = nullptr;
    qint64 m_heldAtEnter = 0;
    qint64 m_nestedHeld = 0;
    bool m_open = false;
};

} // namespace PluginClock

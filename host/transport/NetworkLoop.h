#pragma once

#include "LoopMessages.h"

#include "protocol/BnetFramer.h"
#include "protocol/BnlsFramer.h"

#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace transport {

// One network thread: an epoll set (edge-triggered) of the sockets it was
// handed, and their input cut into packets as it is read. A readiness costs
// one read, straight into the stream's framer, and what that read completed
// joins this turn's batch; at the end of the turn the batch is offered to the
// window's thread with one call of `offer`, and not again until it was taken.
// Writes go out from here in the order they were pushed.
class NetworkLoop {
  public:
    // `offer` runs on this loop's thread: it asks the window's thread to
    // take(). `index` is the loop's among the transport's, in what it delivers.
    NetworkLoop(int index, std::function<void()> offer);
    ~NetworkLoop(); // stops the thread; every socket is closed, quietly
    NetworkLoop(const NetworkLoop&) = delete;
    NetworkLoop& operator=(const NetworkLoop&) = delete;

    bool isValid() const { return m_epoll >= 0 && m_wake >= 0; }

    // From the window's thread: commands run on the loop in the order pushed.
    // With `wake` false the loop is not woken for it yet: wake() does that,
    // for all such at once.
    void push(Command command, bool wake = true);
    // From the window's thread: wakes the loop for what was pushed without.
    void wake();
    // From the window's thread: everything delivered since the last take, in order.
    void take(std::vector<Delivery>& into);
    // Nothing offered and not yet taken.
    bool idle();
    // What this loop's streams handed on, all together: the window's thread
    // tells it what it handled, and pushes ResumeAll when it says so.
    Meter& backlog() { return m_backlog; }

    // The most one read asks for.
    static constexpr qsizetype kReadSize = qsizetype{64} * 1024;

  private:
    struct Conn;

    void run();
    void runCommands();
    void resumeWaiting();
    void onEvent(quint64 key, quint32 events);
    void connectTo(Command& c);
    void onConnectDone(Conn& conn);
    void readFrom(Conn& conn, bool ending);
    void cut(Conn& conn);
    void send(Conn& conn, const char* data, qsizetype size);
    void flush(Conn& conn);
    void lost(Conn& conn, Delivery::Kind kind, int error);
    void closeConn(Conn& conn, bool closeFd = true);
    void deliver(const Conn& conn, Delivery::Kind kind, QByteArray bytes = {}, int error = 0);
    void offerBatch();
    Conn* conn(quint32 slot) const;

    const quint8 m_index;
    Meter m_backlog{Meter::kLoopBacklog};
    std::function<void()> m_offer;
    int m_epoll = -1;
    int m_wake = -1; // an eventfd: commands wait

    bool m_unwoken = false; // the window's thread's: pushed without a wake

    std::mutex m_inLock; // guards the three below
    std::vector<Command> m_commands;
    bool m_woken = false;
    bool m_stopAsked = false;

    std::mutex m_outLock; // guards the two below
    std::vector<Delivery> m_offered;
    bool m_awaitingTake = false;

    // The loop's own, touched on its thread only.
    std::vector<std::unique_ptr<Conn>> m_conns; // by slot
    std::vector<Delivery> m_batch;
    std::vector<quint64> m_again;   // read a full buffer: read once more this turn
    std::vector<quint64> m_waiting; // paused for the loop's backlog, in the order they stopped
    bool m_stop = false;

    std::thread m_thread; // last: it starts once everything above is there
};

} // namespace transport

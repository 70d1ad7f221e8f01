#pragma once
// What the whole-program benchmarks share: how many bots sit in their home
// channel, and how late the GUI thread answers while they get there.

#include <program/Core.h>

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace bench {

// The event loop for about `ms`, asleep while nothing is due, as the
// program's own loop runs: a loop of processEvents() calls would spin while
// the bots wait on the network, and its CPU would be counted as theirs.
inline void runEventLoopFor(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Config.ini for bots 1..n of one product on one realm, each bot's home from
// `home`, all with the same plugin.
inline QByteArray atHomeConfig(int n, const QString& address, const QByteArray& plugin,
                               QByteArray (*home)(int botId)) {
    QByteArray cfg;
    for (int i = 1; i <= n; ++i)
        cfg += "[" + QByteArray::number(i) + "]\r\nUsername=b" + QByteArray::number(i) +
               "\r\nPassword=x\r\nCDkey=1\r\nServer=" + address.toLatin1() +
               "\r\nBNLS=" + address.toLatin1() + "\r\nHome=" + home(i) +
               "\r\nProduct=RATS\r\nPlugin=" + plugin + "\r\n";
    return cfg;
}

// Bots in their home channel, not merely in the first one a logon lands in.
inline int inChannel(Core& core, QByteArray (*home)(int botId)) {
    int n = 0;
    for (int r = 1; r <= core.rowCount(); ++r)
        n += core.botList.text(r, BotListModel::Status) == "In Channel" &&
             core.botList.text(r, BotListModel::Channel) == home(core.botAt(r));
    return n;
}

// An event posted to the GUI thread every 50 ms from a thread of its own; the
// delay until the GUI thread handles it is what a person feels as a frozen
// window. The thread keeps posting while the GUI thread is busy, so a stall
// shows as a late probe rather than as a missing one.
class LatencyProbe : public QObject {
  public:
    LatencyProbe() {
        m_thread = std::thread([this] {
            while (!m_stop.load()) {
                QCoreApplication::postEvent(this, new Stamped(Clock::now()));
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        });
    }
    ~LatencyProbe() override {
        m_stop = true;
        m_thread.join();
        QCoreApplication::removePostedEvents(this);
    }
    // Worst and median delay in ms of the events handled since the last
    // call, and how many there were.
    struct Figures {
        double worstMs = 0, medianMs = 0;
        size_t count = 0;
    };
    Figures takeFigures() {
        std::vector<double> d;
        {
            std::lock_guard lock(m_mutex);
            d.swap(m_delays);
        }
        if (d.empty())
            return {};
        std::sort(d.begin(), d.end());
        return {d.back(), d[d.size() / 2], d.size()};
    }

  protected:
    bool event(QEvent* e) override {
        if (e->type() != kType)
            return QObject::event(e);
        const auto late = Clock::now() - static_cast<Stamped*>(e)->posted;
        std::lock_guard lock(m_mutex);
        m_delays.push_back(std::chrono::duration<double, std::milli>(late).count());
        if (qEnvironmentVariableIsSet("BENCH_SHOW_STALLS") && m_delays.back() > 60)
            std::printf("  stall of %.0f ms at %.1f s (monotonic %.3f)\n", m_delays.back(),
                        std::chrono::duration<double>(Clock::now() - m_start).count(),
                        std::chrono::duration<double>(Clock::now().time_since_epoch()).count());
        return true;
    }

  private:
    using Clock = std::chrono::steady_clock;
    static constexpr QEvent::Type kType = QEvent::Type(QEvent::User + 77);
    struct Stamped : QEvent {
        explicit Stamped(Clock::time_point at) : QEvent(kType), posted(at) {}
        Clock::time_point posted;
    };
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::mutex m_mutex;
    std::vector<double> m_delays;
    Clock::time_point m_start = Clock::now();
};

} // namespace bench

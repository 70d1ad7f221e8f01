#pragma once

#include <QByteArray>
#include <QTimer>
#include <QtGlobal>

#include <algorithm>
#include <deque>

// How fast a bot may talk: `burst` lines may go at once after a quiet while,
// then one line every `lineMs`; a line longer than `lineBytes` counts as one
// more line for each further `lineBytes` bytes or part of them. However the
// lines fall, a window of W ms never carries more than burst + W / lineMs
// lines' worth, which is what servers' flood quotas count.
struct ChatPace {
    int burst = 2;
    int lineMs = 2000; // 0: no pacing at all
    int lineBytes = 40;
};

// The arithmetic of that pace, on a clock the caller gives (ms). It keeps
// when the allowance would be whole again; a line of c lines' worth may go
// once that time is no more than (burst - c) lines ahead of now. A line worth
// more than the whole burst therefore waits for a quiet time of its own.
class ChatPacer {
  public:
    explicit ChatPacer(ChatPace pace = {}) : m_pace(pace) {}

    void setPace(ChatPace pace) { m_pace = pace; }
    const ChatPace& pace() const { return m_pace; }

    // How many lines' worth a line of this many bytes is.
    int cost(qsizetype bytes) const {
        const qsizetype unit = std::max(1, m_pace.lineBytes);
        return int(std::max<qsizetype>(1, (bytes + unit - 1) / unit));
    }
    // How long a line of this many bytes must wait from now; 0: it may go.
    qint64 waitMs(qint64 nowMs, qsizetype bytes) const {
        if (m_fresh || m_pace.lineMs <= 0)
            return 0;
        const qint64 readyAt =
            m_wholeAt - qint64(std::max(1, m_pace.burst) - cost(bytes)) * m_pace.lineMs;
        return std::max<qint64>(0, readyAt - nowMs);
    }
    // A line of this many bytes went out now.
    void spend(qint64 nowMs, qsizetype bytes) {
        m_wholeAt = (m_fresh ? nowMs : std::max(m_wholeAt, nowMs)) +
                    qint64(cost(bytes)) * std::max(0, m_pace.lineMs);
        m_fresh = false;
    }
    // A new connection starts with the whole allowance.
    void reset() { m_fresh = true; }

  private:
    ChatPace m_pace;
    qint64 m_wholeAt = 0;
    bool m_fresh = true;
};

// One bot's lines that wait for their turn, oldest first, and the timer that
// sends the next one when its turn comes.
struct ChatQueue {
    // A console line says so when more than this many lines wait.
    static constexpr int kShowAt = 20;

    ChatPacer pacer;
    std::deque<QByteArray> lines;
    QTimer timer;
    bool shown = false; // the queue's length was reported since it was last empty
};

#include "LogonWatch.h"

#include "plugins/PluginClock.h"
#include "registry/Registry.h"

#include <QRandomGenerator>

#include <chrono>
#include <climits>
#include <cmath>

namespace {

qint64 nowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// A bot that stayed in chat this long has earned a fresh start: its next
// drop waits the first delay again.
constexpr qint64 kSettledMs = ProgramSettings::kMaxRetryDelayMs;

} // namespace

LogonWatch::LogonWatch(QObject* parent) : QObject(parent) {
    m_deadline.setSingleShot(true);
    m_retry.setSingleShot(true);
    connect(&m_deadline, &QTimer::timeout, this, &LogonWatch::onDeadline);
    connect(&m_retry, &QTimer::timeout, this, &LogonWatch::onRetry);
}

// Time a plugin held the window's thread is time no bot could read its
// server's answer: the deadline moves on by that much before it counts.
void LogonWatch::armDeadline(int ms) {
    m_deadlinePluginNs = PluginClock::HeldNs();
    m_deadline.start(ms);
}

void LogonWatch::onDeadline() {
    const qint64 heldMs = (PluginClock::HeldNs() - m_deadlinePluginNs) / 1000000;
    if (heldMs > 0) {
        armDeadline(int(std::min<qint64>(heldMs, INT_MAX)));
        return;
    }
    emit deadlinePassed();
}

void LogonWatch::onRetry() {
    m_reconnectAtMs = 0;
    emit retryDue();
}

void LogonWatch::begin(int timeoutMs) {
    m_retry.stop();
    m_inLogon = true;
    m_inChat = false;
    m_reconnectAtMs = 0;
    m_stage.clear();
    if (timeoutMs > 0)
        armDeadline(timeoutMs);
    else
        m_deadline.stop();
}

void LogonWatch::end(bool dropRetry) {
    m_inLogon = false;
    m_deadline.stop();
    m_stalls = 0;
    if (dropRetry) {
        m_retry.stop();
        m_reconnectAtMs = 0;
    }
}

void LogonWatch::reachedChat() {
    end(true);
    m_inChat = true;
    m_inChatSinceMs = nowMs();
}

void LogonWatch::stop() {
    end(true);
    m_inChat = false;
    m_drops = 0;
}

int LogonWatch::stalled(int baseMs) {
    m_inLogon = false;
    m_reconnectAtMs = 0;
    m_deadline.stop();
    return retryDelayMs(baseMs, ++m_stalls);
}

bool LogonWatch::droppedFromChat(int baseMs) {
    if (!m_inChat)
        return false;
    m_inChat = false;
    if (nowMs() - m_inChatSinceMs >= kSettledMs)
        m_drops = 0;
    const int delay = retryDelayMs(baseMs, ++m_drops);
    const int spread = int(QRandomGenerator::global()->bounded(delay / 2 + 1));
    m_retry.start(delay + spread);
    m_reconnectAtMs = nowMs() + delay + spread;
    return true;
}

std::optional<qint64> LogonWatch::reconnectInSeconds() const {
    if (!m_reconnectAtMs || !m_retry.isActive())
        return std::nullopt;
    const qint64 left = std::max<qint64>(0, m_reconnectAtMs - nowMs());
    return qint64(std::ceil(double(left) / 1000.0));
}

void LogonWatch::sent(bool toBNLS, quint8 id) {
    if (!m_inLogon)
        return;
    if (toBNLS) {
        m_stage = "waiting for BNLS";
        return;
    }
    // What the bot waits for after each request of the logon; keep-alives and
    // the packets nobody answers leave the stage as it was.
    switch (id) {
    case 0x50:
        m_stage = "waiting for the server's version challenge";
        break;
    case 0x51:
        m_stage = "waiting for the server's version and key check";
        break;
    case 0x3A:
    case 0x53:
    case 0x54:
        m_stage = "waiting for the server's logon reply";
        break;
    case 0x2A:
    case 0x52:
        m_stage = "waiting for the server's account creation reply";
        break;
    case 0x34:
        m_stage = "waiting for the realm list";
        break;
    case 0x3E:
        m_stage = "waiting for the realm logon";
        break;
    case 0x0A:
    case 0x0C:
        m_stage = "waiting for the server to enter chat";
        break;
    default:
        break;
    }
}

int LogonWatch::retryDelayMs(int baseMs, int stalls) {
    const qint64 base = baseMs;
    const qint64 cap = std::max<qint64>(ProgramSettings::kMaxRetryDelayMs, base);
    qint64 delay = base;
    for (int i = 1; i < stalls && delay < cap; ++i)
        delay *= 2;
    return int(std::min(delay, cap));
}

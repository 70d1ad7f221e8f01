#pragma once

#include <QByteArray>
#include <QObject>
#include <QTimer>
#include <QtGlobal>

#include <optional>

// One bot's logon watch: from a connect until chat a deadline runs, and a
// logon that stalls on the way waits a growing delay before its next try; a
// bot the server dropped from chat comes back after such a delay too. This
// object keeps only the state and the timers; what a stall closes and says
// is its owner's (BotConnection).
class LogonWatch : public QObject {
    Q_OBJECT
  public:
    explicit LogonWatch(QObject* parent = nullptr);

    // A logon starts: arms the deadline (none for 0) and drops any waiting retry.
    void begin(int timeoutMs);
    // The server took the bot into chat: the watch ends, earlier stalls are forgotten.
    void reachedChat();
    // The logon ended without a retry: a verdict (dropRetry false keeps one
    // that waits) or the user's close (stop).
    void end(bool dropRetry);
    void stop();
    // The logon stalled: the watch ends and the next try waits the delay
    // this returns (the n-th stall in a row, from `baseMs`).
    int stalled(int baseMs);
    // The connection of a bot in chat was lost: a retry now waits, after the
    // growing delay plus a random spread, so that hundreds of bots dropped
    // together do not come back in the same second. False when the bot was
    // not in chat (refused, or never got that far: the user decides).
    bool droppedFromChat(int baseMs);
    // Starts the wait for the next try.
    void retryIn(int ms) { m_retry.start(ms); }

    bool inLogon() const { return m_inLogon; }
    // Where the logon stands, in words that follow "waiting for" and such.
    void setStage(const QByteArray& stage) { m_stage = stage; }
    QByteArray stage() const { return m_stage.isEmpty() ? QByteArray("connecting") : m_stage; }
    // The stage that follows from a packet the bot has just sent.
    void sent(bool toBNLS, quint8 id);

    bool retryWaiting() const { return m_retry.isActive(); }
    int retryInterval() const { return m_retry.interval(); }
    // Whole seconds until the waiting retry after a drop from chat; nothing
    // when none waits.
    std::optional<qint64> reconnectInSeconds() const;

    // How long the n-th stall in a row waits before the next try.
    static int retryDelayMs(int baseMs, int stalls);

  signals:
    void deadlinePassed();
    void retryDue();

  private:
    void armDeadline(int ms);
    void onDeadline();
    void onRetry();

    QTimer m_deadline;
    QTimer m_retry;
    qint64 m_deadlinePluginNs = 0; ///< plugin time when the deadline was armed (not counted)
    bool m_inLogon = false;
    QByteArray m_stage;
    int m_stalls = 0; ///< stalls in a row
    // Chat, and the server dropping the bot from it: how many times in a row,
    // since when it was in chat, and when the next try starts (0: none waits).
    bool m_inChat = false;
    int m_drops = 0;
    qint64 m_inChatSinceMs = 0;
    qint64 m_reconnectAtMs = 0;
};

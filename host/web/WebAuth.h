#pragma once

#include <QByteArray>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QHash>
#include <QHostAddress>
#include <QList>

// Who may use the page: sessions made by a successful login, and how often
// anyone may try to log in. A session id is 32 random bytes; only its hash
// is kept, so not even this process's memory holds the cookie's value.
class WebAuth {
  public:
    static constexpr qint64 kIdleMs = qint64(12) * 3600 * 1000; // a session unused this long ends
    static constexpr int kMaxSessions = 64;
    static constexpr int kWindowMs = 60000;
    static constexpr int kAllAddressesFactor = 4; // all addresses together: four times one's share

    explicit WebAuth(int attemptsPerMinute) : m_perMinute(attemptsPerMinute) {}

    // Counts a login attempt from `from`; false (and no check may be made)
    // when that address, or everyone together, has tried too often within a minute.
    bool mayTry(const QHostAddress& from);
    // Seconds until `from` may try again.
    int retryAfter(const QHostAddress& from) const;

    QByteArray open(); // a new session; its id, for the cookie
    bool valid(const QByteArray& id);
    void close(const QByteArray& id);
    // The key under which a session is kept (and by which sockets remember it).
    static QByteArray keyOf(const QByteArray& id);

    // The value of one cookie in a Cookie header; empty when it is not there.
    static QByteArray cookie(const QByteArray& header, const QByteArray& name);

  private:
    struct Session {
        QElapsedTimer used;
        qint64 openedAt = 0;
    };
    void forgetOld(QList<qint64>& times) const;

    int m_perMinute;
    QElapsedTimer m_clock;
    QHash<QByteArray, Session> m_sessions;       // by keyOf(id)
    QHash<QByteArray, QList<qint64>> m_attempts; // by address
    QList<qint64> m_allAttempts;
};

/*
 * Limits login attempts and keeps the sessions that logins open. A caller asks mayTry before it
 * checks a login, retryAfter once that is refused, and open after a success; valid then checks the
 * id on later requests. Attempt times and session ages come from one monotonic clock, started at
 * first use, so changes of the system time do not affect them.
 */
#include "WebAuth.h"

#include <QCryptographicHash>
#include <QRandomGenerator>

#include <algorithm>

namespace {

qint64 now(QElapsedTimer& clock) {
    if (!clock.isValid())
        clock.start();
    return clock.elapsed();
}

QByteArray addressKey(const QHostAddress& a) {
    // An IPv6 client counts by its /64, as one machine usually has a whole one.
    if (a.protocol() == QAbstractSocket::IPv6Protocol && !a.toIPv4Address()) {
        const Q_IPV6ADDR v6 = a.toIPv6Address();
        return QByteArray(reinterpret_cast<const char*>(v6.c), 8).toHex();
    }
    return a.toString().toLatin1();
}

} // namespace

void WebAuth::forgetOld(QList<qint64>& times) const {
    const qint64 t = m_clock.isValid() ? m_clock.elapsed() : 0;
    times.erase(
        std::remove_if(times.begin(), times.end(), [t](qint64 at) { return t - at >= kWindowMs; }),
        times.end());
}

bool WebAuth::mayTry(const QHostAddress& from) {
    const qint64 t = now(m_clock);
    QList<qint64>& mine = m_attempts[addressKey(from)];
    forgetOld(mine);
    forgetOld(m_allAttempts);
    // With 5 attempts a minute, an address is refused its sixth and all addresses together their
    // 21st. Refused attempts are not recorded, so they do not lengthen the wait.
    if (mine.size() >= m_perMinute ||
        m_allAttempts.size() >= qsizetype(m_perMinute) * kAllAddressesFactor)
        return false;
    mine.append(t);
    m_allAttempts.append(t);
    // Addresses that stopped trying are forgotten, so the table stays small.
    if (m_attempts.size() > 4096)
        for (auto it = m_attempts.begin(); it != m_attempts.end();) {
            forgetOld(*it);
            it = it->isEmpty() ? m_attempts.erase(it) : std::next(it);
        }
    return true;
}

int WebAuth::retryAfter(const QHostAddress& from) const {
    const qint64 t = m_clock.isValid() ? m_clock.elapsed() : 0;
    qint64 oldest = t;
    const auto it = m_attempts.constFind(addressKey(from));
    if (it != m_attempts.cend() && it->size() >= m_perMinute && !it->isEmpty())
        oldest = it->first();
    else if (!m_allAttempts.isEmpty())
        oldest = m_allAttempts.first();
    // Times are appended in order, so the first is the oldest, and its expiry frees a place. The
    // result is rounded up: an attempt 12,300 ms old leaves 47,700 ms, given as 48 seconds.
    return int(std::max<qint64>(1, (kWindowMs - (t - oldest) + 999) / 1000));
}

QByteArray WebAuth::keyOf(const QByteArray& id) {
    return QCryptographicHash::hash(id, QCryptographicHash::Sha256);
}

QByteArray WebAuth::open() {
    QByteArray raw(32, Qt::Uninitialized);
    for (char& c : raw)
        c = char(QRandomGenerator::system()->bounded(256));
    // 32 bytes make 64 hex digits, the length valid() insists on.
    QByteArray id = raw.toHex();
    if (m_sessions.size() >= kMaxSessions) {
        // The one opened longest ago makes room.
        auto oldest = m_sessions.begin();
        for (auto it = m_sessions.begin(); it != m_sessions.end(); ++it)
            if (it->openedAt < oldest->openedAt)
                oldest = it;
        m_sessions.erase(oldest);
    }
    Session s;
    s.used.start();
    s.openedAt = now(m_clock);
    m_sessions.insert(keyOf(id), s);
    return id;
}

bool WebAuth::valid(const QByteArray& id) {
    if (id.size() != 64)
        return false;
    const auto it = m_sessions.find(keyOf(id));
    if (it == m_sessions.end())
        return false;
    // An idle session is dropped only when its id is presented again; until then it still counts
    // towards kMaxSessions.
    if (it->used.elapsed() > kIdleMs) {
        m_sessions.erase(it);
        return false;
    }
    it->used.restart();
    return true;
}

void WebAuth::close(const QByteArray& id) {
    m_sessions.remove(keyOf(id));
}

QByteArray WebAuth::cookie(const QByteArray& header, const QByteArray& name) {
    for (const QByteArray& part : header.split(';')) {
        const QByteArray p = part.trimmed();
        const qsizetype eq = p.indexOf('=');
        // The first cookie of that name wins, and only the first '=' divides: "b=x=y" gives "x=y"
        // for b.
        if (eq > 0 && p.left(eq) == name)
            return p.mid(eq + 1);
    }
    return {};
}

#pragma once

#include <QDateTime>
#include <QString>
#include <QTime>

// Time stamps for log and chat lines. Turning "now" into local time asks the
// C library for the zone, which re-reads /etc/localtime on every call; a
// flood writes thousands of lines a second, so the text is made once per
// second of the wall clock and reused until the second changes. The zone is
// therefore looked up at most once a second, however many lines are written.
namespace platform {

// "HH:mm:ss" of the current local time. GUI thread only.
inline const QString& ClockStamp() {
    static qint64 second = -1;
    static QString text;
    const qint64 now = QDateTime::currentMSecsSinceEpoch() / 1000;
    if (now != second) {
        second = now;
        text = QTime::currentTime().toString(QStringLiteral("HH:mm:ss"));
    }
    return text;
}

} // namespace platform

#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <deque>

namespace localrealm {

// A server's flood quota on what one client says, as a busy public server
// counts it: every line of the last `windowMs` counts one for each
// `lineBytes` bytes or part of them (a line counts at least one), the line
// being judged included. A line that brings the count to `lines` or more is
// not passed on; one that brings it to `killAt` or more ends the connection.
struct FloodQuota {
    enum class Verdict { Pass, Exceeded, Kill };

    int lines = 0; // 0: no quota
    int windowMs = 5000;
    int lineBytes = 40;
    int killAt = 10;

    Verdict judge(qint64 nowMs, qsizetype bytes) {
        if (lines <= 0)
            return Verdict::Pass;
        while (!recent_.empty() && recent_.front().at <= nowMs - windowMs) {
            count_ -= recent_.front().count;
            recent_.pop_front();
        }
        const int unit = qMax(1, lineBytes);
        const int count = int(qMax<qsizetype>(1, (bytes + unit - 1) / unit));
        recent_.push_back({nowMs, count});
        count_ += count;
        if (killAt > 0 && count_ >= killAt)
            return Verdict::Kill;
        return count_ >= lines ? Verdict::Exceeded : Verdict::Pass;
    }

  private:
    struct Line {
        qint64 at;
        int count;
    };
    std::deque<Line> recent_;
    int count_ = 0;
};

} // namespace localrealm

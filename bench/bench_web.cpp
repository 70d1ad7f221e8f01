// What the web page costs the program: the real program without windows,
// 2,000 bots in one busy channel of the local realm (a process of its own).
// Two copies of the program run at once, their bots in the same channel of
// the same realm: one with the page switched off, one with the page on, a
// page open, one bot's channel shown and every batch read. Both hear the
// same lines at the same moments and are measured over the same seconds,
// so whatever else loads the machine loads both sides alike. Each run
// starts both anew (the page changes sides every run); the figures are
// the program's CPU time on each side and the extra, per run and as
// min / median / max over the runs, with the machine's load beside them.
//
//   bench_web [bots=2000] [seconds=20] [talk-interval-ms=50] [runs=3]
//   BENCH_WEB_CONTROL=1  the page off on both sides (what the measurement can tell apart)
//   BENCH_WEB_WAIT=N     N seconds more of calm channel before the window
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QWebSocket>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <memory>
#include <sys/prctl.h>
#include <unistd.h>
#include <vector>

namespace {

const QString kBuild = QStringLiteral(QUORVIL_BUILD_DIR);
const QByteArray kAddress = "127.0.0.81";
constexpr quint16 kWebPort = 18795;

void pump(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// User plus system time of a process (or, with `task`, of one of its
// threads), in seconds.
double cpuSeconds(qint64 pid, qint64 task = 0) {
    QFile f(task ? QStringLiteral("/proc/%1/task/%2/stat").arg(pid).arg(task)
                 : QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray stat = f.readAll();
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    return (fields.value(11).toDouble() + fields.value(12).toDouble()) /
           double(sysconf(_SC_CLK_TCK));
}

// Times the program's main thread went to sleep and was woken again: every
// wake-up is a turn of its event loop, whatever woke it.
qint64 wakeUps(qint64 pid) {
    QFile f(QStringLiteral("/proc/%1/task/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray status = f.readAll();
    const QByteArray key = "\nvoluntary_ctxt_switches:";
    const qsizetype at = status.indexOf(key);
    return at < 0 ? -1 : status.mid(at + key.size()).split('\n').value(0).trimmed().toLongLong();
}

QByteArray loadAverage() {
    QFile f(QStringLiteral("/proc/loadavg"));
    return f.open(QIODevice::ReadOnly) ? f.readAll().split(' ').value(0) : QByteArray("?");
}

QByteArray loginCookie(const QByteArray& token) {
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, kWebPort);
    if (!s.waitForConnected(5000))
        return {};
    const QByteArray body = "secret=" + token;
    s.write("POST /login HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(kWebPort) +
            "\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
            QByteArray::number(body.size()) + "\r\n\r\n" + body);
    QByteArray reply;
    while (s.waitForReadyRead(5000))
        reply += s.readAll();
    const auto m = QRegularExpression(QStringLiteral("Set-Cookie: ([^;]+);"))
                       .match(QString::fromLatin1(reply));
    return m.captured(1).toLatin1();
}

// One copy of the program in a folder of its own, against one realm.
struct Side {
    bool page = false;
    QByteArray prefix; // of its bots' names, which the channel tells apart
    QTemporaryDir dir;
    QProcess program;
    QString token;
    int loggedOn = 0;
    double cpuAtStart = 0, cpu = 0;   // seconds over the window
    double mainAtStart = 0, main = 0; // of that, the main thread's
    qint64 wakeAtStart = 0, wakes = 0;
    int batches = 0, maxPerSecond = 0;
    qint64 bytes = 0;
    QList<qint64> arrivals;
    std::unique_ptr<QWebSocket> ws;

    void start(const QByteArray& address, int bots) {
        QFile ini(dir.filePath(QStringLiteral("Quorvil.ini")));
        ini.open(QIODevice::WriteOnly | QIODevice::Truncate);
        ini.write("[Program]\r\nBNLSBotId=tovak\r\nBNLSPassword=benchpw\r\nBNLSServer=" + address +
                  "\r\n[Web]\r\nEnabled=" + (page ? "1" : "0") +
                  "\r\nPort=" + QByteArray::number(kWebPort) + "\r\n");
        ini.close();
        QFile config(dir.filePath(QStringLiteral("Config.ini")));
        config.open(QIODevice::WriteOnly | QIODevice::Truncate);
        for (int i = 1; i <= bots; ++i)
            config.write("[" + QByteArray::number(i) + "]\r\nUsername=b" + QByteArray::number(i) +
                         "\r\nPassword=p\r\nCDkey=1234567890123\r\nServer=" + address +
                         "\r\nBNLS=" + address + "\r\nHome=Op Busy\r\nProduct=RATS\r\nPlugin=\r\n");
        config.close();
        program.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
        program.setStandardErrorFile(QProcess::nullDevice());
        program.start(kBuild + QStringLiteral("/quorvil"),
                      {QStringLiteral("--headless"), QStringLiteral("--folder"), dir.path()});
        program.waitForStarted();
    }
    void read() {
        const QByteArray more = program.readAllStandardOutput();
        loggedOn += int(more.count("Logged on as "));
        const auto m = QRegularExpression(QStringLiteral("access token [^:]*: (\\S+)"))
                           .match(QString::fromLatin1(more));
        if (m.hasMatch())
            token = m.captured(1);
    }
    double cpuNow() const { return cpuSeconds(program.processId()); }
    double mainNow() const { return cpuSeconds(program.processId(), program.processId()); }
    qint64 wakesNow() const { return wakeUps(program.processId()); }
    void startWindow() {
        cpuAtStart = cpuNow();
        mainAtStart = mainNow();
        wakeAtStart = wakesNow();
    }
    void endWindow() {
        cpu = cpuNow() - cpuAtStart;
        main = mainNow() - mainAtStart;
        wakes = wakesNow() - wakeAtStart;
    }

    // A page open on one bot's channel, reading every batch.
    bool openPage(QElapsedTimer& clock) {
        const QByteArray cookie = loginCookie(token.toLatin1());
        if (cookie.isEmpty())
            return false;
        ws = std::make_unique<QWebSocket>(QStringLiteral("http://127.0.0.1:%1").arg(kWebPort));
        QNetworkRequest req(QUrl(QStringLiteral("ws://127.0.0.1:%1/ws").arg(kWebPort)));
        req.setRawHeader("Cookie", cookie);
        QObject::connect(ws.get(), &QWebSocket::textMessageReceived, ws.get(),
                         [this, &clock](const QString& m) {
                             ++batches;
                             bytes += m.size();
                             arrivals << clock.elapsed();
                         });
        ws->open(req);
        pump(1500);
        ws->sendTextMessage(QStringLiteral("{\"t\":\"open\",\"bot\":1}"));
        pump(1000);
        const bool open = batches > 0;
        batches = 0;
        bytes = 0;
        arrivals.clear();
        return open;
    }
    void countArrivals() {
        for (qint64 at : arrivals) {
            int inSecond = 0;
            for (qint64 other : arrivals)
                inSecond += other >= at && other < at + 1000;
            maxPerSecond = std::max(maxPerSecond, inSecond);
        }
    }
    void stop() {
        ws.reset();
        program.terminate();
        program.waitForFinished(10000);
    }
};

struct Run {
    double off = 0, on = 0; // per cent of one core
    double extra() const { return off > 0 ? 100 * (on - off) / off : 0; }
};

// The join storm (every bot told of every other) is over when a second
// costs what the next one does, on both sides: measured from there.
void settle(Side* sides) {
    double last[2] = {sides[0].cpuNow(), sides[1].cpuNow()};
    double previous[2] = {100, 100};
    for (int i = 0; i < 90; ++i) {
        pump(1000);
        bool calm = true;
        for (int s = 0; s < 2; ++s) {
            sides[s].read();
            const double now = sides[s].cpuNow();
            const double share = 100 * (now - last[s]);
            calm = calm && std::abs(share - previous[s]) < 4 && share < 80;
            last[s] = now;
            previous[s] = share;
        }
        if (calm)
            return;
    }
}

bool measure(int run, int bots, int seconds, Run* result) {
    Side sides[2];
    sides[0].prefix = "a";
    sides[1].prefix = "b";
    // The two copies differ in more than the page (where their bots stand in
    // the realm's lists, which logs on first): the page changes sides every
    // run, so that none of that counts for it or against it. With
    // BENCH_WEB_CONTROL=1 the page is off on both sides, to show what the
    // measurement itself can tell apart.
    const int on = run % 2, off = 1 - on;
    sides[on].page = qgetenv("BENCH_WEB_CONTROL") != "1";
    for (Side& s : sides)
        s.start(kAddress, bots);
    QElapsedTimer clock;
    clock.start();
    while ((sides[0].loggedOn < bots || sides[1].loggedOn < bots) && clock.elapsed() < 240000) {
        pump(100);
        sides[0].read();
        sides[1].read();
    }
    if (sides[0].loggedOn < bots || sides[1].loggedOn < bots) {
        std::fprintf(stderr, "bench_web: only %d and %d bots logged on\n", sides[0].loggedOn,
                     sides[1].loggedOn);
        return false;
    }
    settle(sides);
    // BENCH_WEB_WAIT=N: N seconds more before the window, for a channel long calm.
    for (int w = 0; w < qEnvironmentVariableIntValue("BENCH_WEB_WAIT") * 5; ++w) {
        pump(200);
        sides[0].read();
        sides[1].read();
    }
    if (sides[on].page && !sides[on].openPage(clock)) {
        std::fprintf(stderr, "bench_web: the page does not open\n");
        return false;
    }
    const QByteArray loadBefore = loadAverage();
    // For a profiler to attach to, over the window.
    std::fprintf(stderr, "bench_web: measuring process %lld (page off) and %lld (page on)\n",
                 sides[off].program.processId(), sides[on].program.processId());
    for (Side& s : sides)
        s.startWindow();
    QElapsedTimer window;
    window.start();
    while (window.elapsed() < seconds * 1000) {
        pump(200);
        sides[0].read();
        sides[1].read();
    }
    const double elapsed = double(window.elapsed()) / 1000.0;
    for (Side& s : sides)
        s.endWindow();
    sides[on].countArrivals();
    result->off = 100 * sides[off].cpu / elapsed;
    result->on = 100 * sides[on].cpu / elapsed;
    std::printf("  run %d (load %s, then %s): page off %.1f %% CPU, page on and open %.1f %% CPU, "
                "extra %+.1f %% (%d batches, at most %d in a second, %.1f KB/s)\n",
                run + 1, loadBefore.constData(), loadAverage().constData(), result->off, result->on,
                result->extra(), sides[on].batches, sides[on].maxPerSecond,
                double(sides[on].bytes) / 1024.0 / elapsed);
    std::printf("         main thread: page off %.1f %% CPU, %.0f wake-ups a second; page on "
                "%.1f %% CPU, %.0f wake-ups a second\n",
                100 * sides[off].main / elapsed, double(sides[off].wakes) / elapsed,
                100 * sides[on].main / elapsed, double(sides[on].wakes) / elapsed);
    std::fflush(stdout);
    for (Side& s : sides)
        s.stop();
    return true;
}

// min / median / max
QByteArray spread(std::vector<double> v, const char* format) {
    std::sort(v.begin(), v.end());
    auto f = [&](double x) {
        char text[32];
        std::snprintf(text, sizeof text, format, x);
        return QByteArray(text);
    };
    return f(v.front()) + " / " + f(v[v.size() / 2]) + " / " + f(v.back());
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int bots = argc > 1 ? atoi(argv[1]) : 2000;
    const int seconds = argc > 2 ? atoi(argv[2]) : 20;
    const int talkMs = argc > 3 ? atoi(argv[3]) : 50;
    const int runs = argc > 4 ? std::max(1, atoi(argv[4])) : 3;
    QProcess realm;
    realm.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    realm.start(kBuild + QStringLiteral("/localrealm"),
                {QStringLiteral("--address"), QString::fromLatin1(kAddress),
                 QStringLiteral("--bnls-password"), QStringLiteral("benchpw"),
                 QStringLiteral("--no-password-check"), QStringLiteral("--channel"),
                 QStringLiteral("Op Busy"), QStringLiteral("--simulated-users"),
                 QStringLiteral("200"), QStringLiteral("--talk-interval"), QString::number(talkMs),
                 QStringLiteral("--quiet")});
    if (!realm.waitForStarted()) {
        std::fprintf(stderr, "bench_web: the realm does not start\n");
        return 1;
    }
    pump(500);
    std::printf("bench_web: twice %d bots in one channel with 200 other users, one line every "
                "%d ms, %d s measured, page off and page on at once (%ld cores)\n",
                bots, talkMs, seconds, sysconf(_SC_NPROCESSORS_ONLN));
    if (qgetenv("BENCH_WEB_CONTROL") == "1")
        std::printf("  control: the page is off on both sides; \"page on\" is the side it would "
                    "be on\n");
    std::fflush(stdout);
    std::vector<double> off, on, extra;
    for (int run = 0; run < runs; ++run) {
        Run r;
        if (!measure(run, bots, seconds, &r))
            return 1;
        off.push_back(r.off);
        on.push_back(r.on);
        extra.push_back(r.extra());
    }
    std::printf("  min / median / max of %d runs: page off %s %%, page on %s %%; extra cost of "
                "the page %s %% of the program's own\n",
                runs, spread(off, "%.1f").constData(), spread(on, "%.1f").constData(),
                spread(extra, "%+.1f").constData());
    realm.terminate();
    realm.waitForFinished(5000);
    return 0;
}

// What the web page costs the program: the real program without windows,
// 2,000 bots in one busy channel of the local realm (a process of its own),
// measured twice over the same stretch of time: with the page switched off,
// and with the page on and a page open, one bot's channel shown and every
// batch read. Prints the program's CPU time in both runs and the extra.
//
//   bench_web [bots=2000] [seconds=20] [talk-interval-ms=50] [repeats=2]
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QWebSocket>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <sys/prctl.h>
#include <unistd.h>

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

// User plus system time of a process, in seconds.
double cpuSeconds(qint64 pid) {
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray stat = f.readAll();
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    return (fields.value(11).toDouble() + fields.value(12).toDouble()) /
           double(sysconf(_SC_CLK_TCK));
}

struct Run {
    double cpu = 0;     // program seconds over the window
    double seconds = 0; // the window
    int batches = 0;    // messages the page got
    qint64 bytes = 0;
    int maxPerSecond = 0;
    int inChannel = 0;
    double settled = 0; // seconds from start until the joins were done
};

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

Run measure(const QString& folder, int bots, int seconds, bool page) {
    Run run;
    QFile ini(folder + QStringLiteral("/Quorvil.ini"));
    ini.open(QIODevice::WriteOnly | QIODevice::Truncate);
    ini.write("[Program]\r\nBNLSBotId=tovak\r\nBNLSPassword=benchpw\r\nBNLSServer=" + kAddress +
              "\r\n[Web]\r\nEnabled=" + (page ? "1" : "0") +
              "\r\nPort=" + QByteArray::number(kWebPort) + "\r\n");
    ini.close();
    QProcess program;
    program.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    program.setStandardErrorFile(QProcess::nullDevice());
    program.start(kBuild + QStringLiteral("/quorvil"),
                  {QStringLiteral("--headless"), QStringLiteral("--folder"), folder});
    program.waitForStarted();
    QByteArray out;
    int loggedOn = 0;
    QElapsedTimer t;
    t.start();
    QString token;
    while (loggedOn < bots && t.elapsed() < 180000) {
        pump(100);
        const QByteArray more = program.readAllStandardOutput();
        loggedOn += int(more.count("Logged on as "));
        out += more.right(4096);
        const auto m = QRegularExpression(QStringLiteral("access token [^:]*: (\\S+)"))
                           .match(QString::fromLatin1(more));
        if (m.hasMatch())
            token = m.captured(1);
    }
    run.inChannel = loggedOn;
    // The join storm (every bot told of every other) is over when a second
    // costs what the next one does: measured from there, in the busy channel.
    double last = cpuSeconds(program.processId());
    double previousShare = 100;
    for (int i = 0; i < 90; ++i) {
        pump(1000);
        program.readAllStandardOutput();
        const double now = cpuSeconds(program.processId());
        const double share = 100 * (now - last);
        last = now;
        if (std::abs(share - previousShare) < 4 && share < 80)
            break;
        previousShare = share;
    }
    run.settled = double(t.elapsed()) / 1000.0;

    std::unique_ptr<QWebSocket> ws;
    QList<qint64> arrivals;
    if (page) {
        if (token.isEmpty()) {
            QFile stored(folder + QStringLiteral("/token.txt"));
            if (stored.open(QIODevice::ReadOnly))
                token = QString::fromLatin1(stored.readAll());
        } else {
            QFile stored(folder + QStringLiteral("/token.txt"));
            stored.open(QIODevice::WriteOnly);
            stored.write(token.toLatin1());
        }
        const QByteArray cookie = loginCookie(token.toLatin1());
        ws = std::make_unique<QWebSocket>(QStringLiteral("http://127.0.0.1:%1").arg(kWebPort));
        QNetworkRequest req(QUrl(QStringLiteral("ws://127.0.0.1:%1/ws").arg(kWebPort)));
        req.setRawHeader("Cookie", cookie);
        QObject::connect(ws.get(), &QWebSocket::textMessageReceived, ws.get(),
                         [&](const QString& m) {
                             ++run.batches;
                             run.bytes += m.size();
                             arrivals << t.elapsed();
                         });
        ws->open(req);
        pump(1500);
        ws->sendTextMessage(QStringLiteral("{\"t\":\"open\",\"bot\":1}"));
        pump(1000);
        run.batches = 0;
        run.bytes = 0;
        arrivals.clear();
    }
    const double before = cpuSeconds(program.processId());
    QElapsedTimer window;
    window.start();
    while (window.elapsed() < seconds * 1000) {
        pump(200);
        program.readAllStandardOutput();
    }
    run.seconds = double(window.elapsed()) / 1000.0;
    run.cpu = cpuSeconds(program.processId()) - before;
    for (qint64 at : arrivals) {
        int inSecond = 0;
        for (qint64 other : arrivals)
            inSecond += other >= at && other < at + 1000;
        run.maxPerSecond = std::max(run.maxPerSecond, inSecond);
    }
    ws.reset();
    program.terminate();
    program.waitForFinished(10000);
    return run;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int bots = argc > 1 ? atoi(argv[1]) : 2000;
    const int seconds = argc > 2 ? atoi(argv[2]) : 20;
    const int talkMs = argc > 3 ? atoi(argv[3]) : 50;
    const int repeats = argc > 4 ? std::max(1, atoi(argv[4])) : 2;
    QTemporaryDir dir;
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
    QFile config(dir.filePath(QStringLiteral("Config.ini")));
    config.open(QIODevice::WriteOnly);
    for (int i = 1; i <= bots; ++i)
        config.write("[" + QByteArray::number(i) + "]\r\nUsername=b" + QByteArray::number(i) +
                     "\r\nPassword=p\r\nCDkey=1234567890123\r\nServer=" + kAddress +
                     "\r\nBNLS=" + kAddress + "\r\nHome=Op Busy\r\nProduct=RATS\r\nPlugin=\r\n");
    config.close();

    std::printf("bench_web: %d bots in one channel with 200 other users, one line every %d ms, "
                "%d s measured; load %s",
                bots, talkMs, seconds, [] {
                    QFile f(QStringLiteral("/proc/loadavg"));
                    static QByteArray l;
                    l = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("?\n");
                    return l.constData();
                }());
    // Off and on in turn, the best of each: a loaded machine only ever adds time.
    Run off, on;
    for (int rep = 0; rep < repeats; ++rep) {
        const Run a = measure(dir.path(), bots, seconds, false);
        const Run b = measure(dir.path(), bots, seconds, true);
        std::printf("  run %d: page off %.1f %% CPU, page on and open %.1f %% CPU (%d bots in "
                    "channel; %d batches, at most %d in a second, %.1f KB/s)\n",
                    rep + 1, 100 * a.cpu / a.seconds, 100 * b.cpu / b.seconds, b.inChannel,
                    b.batches, b.maxPerSecond, double(b.bytes) / 1024.0 / b.seconds);
        if (rep == 0 || a.cpu / a.seconds < off.cpu / off.seconds)
            off = a;
        if (rep == 0 || b.cpu / b.seconds < on.cpu / on.seconds)
            on = b;
    }
    std::printf("  best of %d: page off %.1f %%, page on %.1f %%; extra cost of the page: %+.1f %% "
                "of the program's own\n",
                repeats, 100 * off.cpu / off.seconds, 100 * on.cpu / on.seconds,
                off.cpu > 0
                    ? 100 * (on.cpu / on.seconds - off.cpu / off.seconds) / (off.cpu / off.seconds)
                    : 0.0);
    realm.terminate();
    realm.waitForFinished(5000);
    return 0;
}

// Connect All with N = 100, 500 and 2000 bots (Lumetta each) against the
// local realm: time until every row is "In Channel" and the host's memory;
// then a flood of 100,000 chat lines spread over all bots.
#include <support/TestProgram.h>

#include <tools/localrealm/LocalRealm.h>

#include <connection/ConnectPath.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QThread>

#include <sys/resource.h>

#include <cstdio>

namespace {

long rssKiB() {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    return 0;
}

QByteArray home(int i);

// In its home channel, not merely in the first one a logon lands in.
int inChannel(Core& core) {
    int n = 0;
    for (int r = 1; r <= core.rowCount(); ++r)
        n += core.botList.text(r, BotListModel::Status) == "In Channel" &&
             core.botList.text(r, BotListModel::Channel) == home(core.botAt(r));
    return n;
}

// Bots share channels fifty at a time, as bots of one owner do: one channel
// of everyone makes every join an event for every bot, N squared in all.
int channelSize = 50;
QByteArray home(int i) {
    return channelSize > 0 ? "Bench " + QByteArray::number((i - 1) / channelSize) : "Bench";
}

} // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // As the program itself runs (see host/main.cpp).
    if (!qEnvironmentVariableIsSet("QT_NO_GLIB"))
        qputenv("QT_NO_GLIB", "1");
    QApplication app(argc, argv);
    rlimit lim{};
    getrlimit(RLIMIT_NOFILE, &lim);
    lim.rlim_cur = lim.rlim_max;
    setrlimit(RLIMIT_NOFILE, &lim);

    if (argc > 1)
        channelSize = atoi(argv[1]); // 0: everyone in one channel
    QList<int> sizes = {100, 500, 2000, 2000};
    if (argc > 2)
        sizes = {atoi(argv[2])};
    double perBot[4] = {};
    int k = 0;
    for (int n : sizes) {
        const QString address = QStringLiteral("127.0.0.%1").arg(210 + k);
        LocalRealmOptions o;
        o.address = QHostAddress(address);
        o.bnlsPassword = "bench1";
        o.quiet = true;
        o.pingIntervalMs = 0;
        // The realm in a process of its own, as the demo runs it; in ours
        // only for the flood, which it drives through its own interface.
        const bool inProcess = k == 3 || qEnvironmentVariableIsSet("BENCH_REALM_IN_PROCESS");
        LocalRealm realm(o);
        QProcess external;
        if (inProcess) {
            if (!realm.start()) {
                std::fprintf(stderr, "%s\n", qPrintable(realm.errorString()));
                return 1;
            }
        } else {
            external.start(QStringLiteral(QUORVIL_BUILD_DIR "/localrealm"),
                           {QStringLiteral("--address"), address, QStringLiteral("--bnls-password"),
                            QStringLiteral("bench1"), QStringLiteral("--quiet"),
                            QStringLiteral("--ping-interval"), QStringLiteral("0")});
            if (!external.waitForStarted()) {
                std::fprintf(stderr, "cannot start localrealm\n");
                return 1;
            }
            QThread::msleep(300);
        }
        TestProgram p;
        p.installPlugin(QStringLiteral(QUORVIL_BUILD_DIR "/Plugins/Lumetta.dll"),
                        QStringLiteral("Lumetta.dll"));
        p.writeFile("Quorvil.ini", "[Program]\r\nBNLSPassword=bench1\r\n");
        QByteArray cfg;
        for (int i = 1; i <= n; ++i)
            cfg += "[" + QByteArray::number(i) + "]\r\nUsername=b" + QByteArray::number(i) +
                   "\r\nPassword=x\r\nCDkey=1\r\nServer=" + address.toLatin1() +
                   "\r\nBNLS=" + address.toLatin1() + "\r\nHome=" + home(i) +
                   "\r\nProduct=RATS\r\nPlugin=Lumetta\r\n";
        p.writeFile("Config.ini", cfg);
        const long before = rssKiB();
        Core& core = p.start();
        const long loaded = rssKiB();

        QElapsedTimer t;
        t.start();
        ConnectPath::ConnectAll(core);
        int done = 0;
        QElapsedTimer poll;
        poll.start();
        while (t.elapsed() < 120000 && done < n) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            if (poll.elapsed() >= 50) {
                done = inChannel(core);
                poll.restart();
            }
        }
        const double ms = double(t.elapsed());
        perBot[k] = ms / n;
        std::printf("N=%4d: %4d in channel after %7.0f ms (%.2f ms per bot); host memory %ld MiB "
                    "loaded, %ld MiB in channel; realm %s\n",
                    n, done, ms, perBot[k], (loaded - before) / 1024, (rssKiB() - before) / 1024,
                    inProcess ? "in this process" : "in its own process");

        if (inProcess && n == 2000) {
            // 100,000 lines spread over every bot: 50 lines to each.
            const int linesPerBot = 100000 / n;
            QElapsedTimer f;
            f.start();
            const int sent = realm.broadcastChat(linesPerBot);
            const qint64 lines = qint64(sent);
            // Wait until the host has read everything the realm wrote.
            qint64 idle = 0;
            QElapsedTimer quiet;
            quiet.start();
            while (quiet.elapsed() < 1000 && f.elapsed() < 120000) {
                const int before2 = core.console.lineCount();
                QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
                if (core.console.lineCount() != before2)
                    quiet.restart();
                ++idle;
            }
            std::printf("flood: %lld talk events written by the realm, handled in about %.0f ms "
                        "(%.0f events/s)\n",
                        lines, double(f.elapsed() - 1000),
                        lines * 1000.0 / std::max<qint64>(1, f.elapsed() - 1000));
        }
        if (!inProcess) {
            external.terminate();
            external.waitForFinished();
        }
        ++k;
    }
    if (sizes.size() == 4)
        std::printf("time per bot, N=2000 vs N=100: %.2f (linear: 1.0; goal: total within 25x of N=100 "
                "at 20x the bots)\n",
                perBot[2] / perBot[0]);
    return 0;
}

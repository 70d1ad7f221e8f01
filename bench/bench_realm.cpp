// Connect All with N = 100, 500 and 2000 bots (Lumetta each) against the
// local realm: time until every row is "In Channel" and the host's memory;
// then 2000 bots of the counting plugin and a flood of 100,000 chat lines
// spread over them, timed until the last has reached its plugin
// ("bench_realm flood" runs only that).
//
// "bench_realm one-channel [N ...]" (also run after the above when no
// arguments are given): N bots (2000 and 5000 by default) Connect All into
// ONE channel where 20 simulated users talk a line a second each, once with
// the counting test plugin and once with Lumetta, in one process run. Every
// join is an event for every bot already there, so the storm is N squared
// events; what is reported is the time to all in channel, the memory of the
// whole program once all are in, and how late an event posted to the GUI
// thread every 50 ms is handled while the storm runs.
#include <support/TestProgram.h>

#include <tools/localrealm/LocalRealm.h>

#include "BenchSupport.h"

#include <connection/ConnectPath.h>
#include <connection/OpenFiles.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QLibrary>
#include <QProcess>
#include <QThread>

#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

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

// Descriptors open in this process: a run that leaves sockets behind makes
// every later poll of the event loop look at them too.
int openFiles() {
    return int(QDir(QStringLiteral("/proc/self/fd")).count()) - 2;
}

QByteArray home(int i);

int inChannel(Core& core) {
    return bench::inChannel(core, home);
}

// Bots share channels fifty at a time, as bots of one owner do: one channel
// of everyone makes every join an event for every bot, N squared in all.
int channelSize = 50;
QByteArray home(int i) {
    return channelSize > 0 ? "Bench " + QByteArray::number((i - 1) / channelSize) : "Bench";
}

double cpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// CPU seconds a child process has used so far, from its /proc entry.
double cpuSecondsOf(qint64 pid) {
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray stat = f.readAll();
    // The fields after the command name, which is in parentheses.
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return 0;
    return (fields[11].toLongLong() + fields[12].toLongLong()) / double(sysconf(_SC_CLK_TCK));
}

// Read and write calls a process has made so far ("self" or a pid).
struct Calls {
    qint64 reads = 0, writes = 0;
};
Calls callsOf(const QString& pid) {
    Calls c;
    QFile f(QStringLiteral("/proc/%1/io").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return c;
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (line.startsWith("syscr:"))
            c.reads = line.mid(6).trimmed().toLongLong();
        else if (line.startsWith("syscw:"))
            c.writes = line.mid(6).trimmed().toLongLong();
    }
    return c;
}

struct OneChannelRun {
    double ms = 0;
    double cpu = 0;      // seconds of this process, the realm's own apart
    double realmCpu = 0; // the realm's, over the same time
    // How the storm came in: the realm's writes and this process's reads.
    qint64 realmWrites = 0, reads = 0;
    int inChannel = 0;
    long rssMiB = 0;
    double worstMs = 0, medianMs = 0;
};

const QByteArray kOneChannel = "Bench Hall";

int inOneChannel(Core& core) {
    return bench::inChannel(core, [](int) { return QByteArray(kOneChannel); });
}

// The realm with its talking channel. The simulated users sit in its first
// channel, so the bots' home is that channel: N + 20 users in all, 20 lines a
// second among them. BENCH_REALM names another build of the realm, to compare two.
bool startTalkingRealm(QProcess& realm, const QString& address) {
    const QString realmProgram = qEnvironmentVariableIsSet("BENCH_REALM")
                                     ? qEnvironmentVariable("BENCH_REALM")
                                     : QStringLiteral(QUORVIL_BUILD_DIR "/localrealm");
    realm.start(realmProgram,
                {QStringLiteral("--address"), address, QStringLiteral("--bnls-password"),
                 QStringLiteral("bench1"), QStringLiteral("--quiet"),
                 QStringLiteral("--ping-interval"), QStringLiteral("0"),
                 QStringLiteral("--channel"), QString::fromLatin1(kOneChannel),
                 QStringLiteral("--simulated-users"), QStringLiteral("20"),
                 QStringLiteral("--talk-interval"), QStringLiteral("50")});
    if (!realm.waitForStarted()) {
        std::fprintf(stderr, "cannot start localrealm\n");
        return false;
    }
    QThread::msleep(300);
    return true;
}

// N bots of one plugin, all at home in the talking channel.
void writeOneChannelProgram(TestProgram& p, int n, const QString& address, bool lumetta) {
    if (lumetta)
        p.installPlugin(QStringLiteral(QUORVIL_BUILD_DIR "/Plugins/Lumetta.dll"),
                        QStringLiteral("Lumetta.dll"));
    else
        p.installRecorder();
    p.writeFile("Quorvil.ini", "[Program]\r\nBNLSPassword=bench1\r\n");
    QByteArray cfg;
    const QByteArray plugin = lumetta ? "Lumetta" : "Recorder";
    for (int i = 1; i <= n; ++i)
        cfg += "[" + QByteArray::number(i) + "]\r\nUsername=b" + QByteArray::number(i) +
               "\r\nPassword=x\r\nCDkey=1\r\nServer=" + address.toLatin1() +
               "\r\nBNLS=" + address.toLatin1() + "\r\nHome=" + kOneChannel +
               "\r\nProduct=RATS\r\nPlugin=" + plugin + "\r\n";
    p.writeFile("Config.ini", cfg);
}

// Connect All, then the event loop until all n are in channel (or 300 s):
// the time, the CPU of both sides, the calls and the GUI thread's delays.
void connectAllUntilIn(Core& core, const QProcess& realm, int n, OneChannelRun& run) {
    bench::LatencyProbe probe;
    QCoreApplication::processEvents();
    probe.takeFigures();
    QElapsedTimer t;
    t.start();
    const double cpuBefore = cpuSeconds();
    const double realmBefore = cpuSecondsOf(realm.processId());
    const QString realmPid = QString::number(realm.processId());
    const Calls callsBefore = callsOf(QStringLiteral("self")), realmCallsBefore = callsOf(realmPid);
    ConnectPath::ConnectAll(core.net);
    QElapsedTimer poll;
    poll.start();
    const bool trace = qEnvironmentVariableIsSet("BENCH_TRACE");
    qint64 nextTrace = 1000;
    while (t.elapsed() < 300000 && run.inChannel < n) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        if (poll.elapsed() >= 50) {
            run.inChannel = inOneChannel(core);
            // BENCH_TRACE=1 shows how the bots get there, second by second.
            if (trace && t.elapsed() >= nextTrace) {
                std::printf("  %5.1f s: %4d in channel, %.1f s of CPU here, %.1f s in the "
                            "realm\n",
                            t.elapsed() / 1000.0, run.inChannel, cpuSeconds() - cpuBefore,
                            cpuSecondsOf(realm.processId()) - realmBefore);
                nextTrace += 1000;
            }
            poll.restart();
        }
    }
    run.ms = double(t.elapsed());
    run.cpu = cpuSeconds() - cpuBefore;
    run.realmCpu = cpuSecondsOf(realm.processId()) - realmBefore;
    run.reads = callsOf(QStringLiteral("self")).reads - callsBefore.reads;
    run.realmWrites = callsOf(realmPid).writes - realmCallsBefore.writes;
    const auto figures = probe.takeFigures();
    run.worstMs = figures.worstMs;
    run.medianMs = figures.medianMs;
}

// N bots of one plugin Connect All into the realm's talking channel.
OneChannelRun connectAllIntoOneChannel(int n, const QString& address, bool lumetta) {
    QProcess realm;
    OneChannelRun run;
    if (!startTalkingRealm(realm, address))
        return run;
    {
        TestProgram p;
        writeOneChannelProgram(p, n, address, lumetta);
        Core& core = p.start();
        connectAllUntilIn(core, realm, n, run);
        // Let the last joins' echoes settle before the memory is read.
        QElapsedTimer settle;
        settle.start();
        while (settle.elapsed() < 2000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        run.rssMiB = rssKiB() / 1024;
    }
    realm.terminate();
    realm.waitForFinished();
    // What the first run freed goes back to the system, so the second run's
    // memory is its own.
    malloc_trim(0);
    return run;
}

double median(std::vector<double> v) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void oneChannel(const QList<int>& sizes) {
    // The test plugin only counts the calls it gets, so its run measures the
    // host alone.
    qputenv("QUORVIL_RECORDER_COUNT", "1");
    // BENCH_REPEAT=R runs each pair R times, taking turns, and compares the
    // medians: on a busy machine one run of each can be far off.
    const int repeat = std::max(1, qEnvironmentVariableIntValue("BENCH_REPEAT"));
    // BENCH_ONLY=counting or =lumetta runs one of the two, for profiling.
    // BENCH_TRACE=1 prints the count in channel every second; BENCH_REALM
    // names another realm program to run against.
    const QByteArray only = qgetenv("BENCH_ONLY");
    std::printf("\none channel: Connect All into one channel with 20 simulated users talking a "
                "line a second each%s\n",
                repeat > 1 ? qPrintable(QStringLiteral(", %1 runs of each").arg(repeat)) : "");
    double lumettaMs[2] = {};
    int k = 0;
    int address = 0;
    for (int n : sizes) {
        std::vector<double> ms[2];
        long rss[2] = {};
        double worst[2] = {};
        for (int round = 0; round < repeat; ++round) {
            for (int turn = 0; turn < 2; ++turn) {
                // BENCH_LUMETTA_FIRST=1 swaps the order, to see what the
                // second run of a process pays for the first.
                const int lumetta =
                    qEnvironmentVariableIsSet("BENCH_LUMETTA_FIRST") ? 1 - turn : turn;
                if ((only == "counting" && lumetta) || (only == "lumetta" && !lumetta))
                    continue;
                const long before = rssKiB() / 1024;
                const int filesBefore = openFiles();
                const OneChannelRun r = connectAllIntoOneChannel(
                    n, QStringLiteral("127.0.0.%1").arg(220 + address++ % 30), lumetta == 1);
                std::printf("N=%4d %-16s %4d of %4d in channel after %7.0f ms (%.1f s of CPU in "
                            "this process, %.1f s in the realm's); memory of the whole "
                            "program %ld MiB (%ld MiB and %d open files before); GUI thread "
                            "delay worst %.0f ms, median %.1f ms (goal: worst within 100 ms)\n",
                            n, lumetta ? "Lumetta:" : "counting plugin:", r.inChannel, n, r.ms,
                            r.cpu, r.realmCpu, r.rssMiB, before, filesBefore, r.worstMs,
                            r.medianMs);
                ms[lumetta].push_back(r.ms);
                rss[lumetta] = std::max(rss[lumetta], r.rssMiB);
                worst[lumetta] = std::max(worst[lumetta], r.worstMs);
                std::printf("       the storm came as %lld writes of the realm; %lld reads here\n",
                            r.realmWrites, r.reads);
            }
        }
        const double counting = median(ms[0]), withLumetta = median(ms[1]);
        std::printf("N=%4d%s Lumetta / counting plugin time: %.2f (goal: at most 1.5)", n,
                    repeat > 1 ? " medians:" : "", withLumetta / std::max(1.0, counting));
        if (n == 2000)
            std::printf("; Lumetta %.1f s (goal: at most 10 s); memory %ld MiB (goal: at most "
                        "300 MB)",
                        withLumetta / 1000, rss[1]);
        std::printf("; worst GUI thread delay %.0f ms with Lumetta, %.0f ms with the counting "
                    "plugin\n",
                    worst[1], worst[0]);
        if (k < 2)
            lumettaMs[k] = withLumetta;
        ++k;
    }
    if (sizes.size() >= 2 && sizes[0] == 2000 && sizes[1] == 5000)
        std::printf("Lumetta time N=5000 / N=2000: %.2f (goal: at most 7; the events grow "
                    "6.25 times)\n",
                    lumettaMs[1] / std::max(1.0, lumettaMs[0]));
}

// Calls the counting test plugin has had, over all its objects.
quint64 recorderCalls() {
    static const auto count = reinterpret_cast<quint64 (*)()>(
        QLibrary(QStringLiteral(QUORVIL_TEST_PLUGIN_DIR "/Recorder.dll"))
            .resolve("RecorderCallCount"));
    return count ? count() : 0;
}

// The flood: 100,000 lines spread over every bot, 50 lines to each, to bots of
// the counting plugin: the time is until the last line has reached its bot's
// plugin, as the plugin counts them.
void flood(LocalRealm& realm, int n) {
    const int linesPerBot = 100000 / n;
    const quint64 before = recorderCalls();
    const double cpuBefore = cpuSeconds();
    QElapsedTimer f;
    f.start();
    const qint64 lines = realm.broadcastChat(linesPerBot);
    quint64 handled = 0;
    while (f.elapsed() < 120000 && (handled = recorderCalls() - before) < quint64(lines))
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    const double ms = f.nsecsElapsed() / 1e6;
    std::printf("flood: %lld talk events written by the realm (in this process), %llu handled by "
                "the bots' plugins in %.0f ms (%.0f events/s, %.2f us of CPU per event, the "
                "realm's writing included)%s\n",
                lines, static_cast<unsigned long long>(handled), ms, handled * 1000.0 / ms,
                (cpuSeconds() - cpuBefore) * 1e6 / double(std::max<quint64>(1, handled)),
                handled < quint64(lines) ? " - NOT ALL ARRIVED within 120 s" : "");
}

// N bots at home fifty to a channel (channelSize) Connect All, with the realm
// in its own process, or in this one for the fourth size (the flood follows).
// The time per bot in ms, or -1 when the realm did not start.
double connectAllAtHome(int n, int k) {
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
            return -1;
        }
    } else {
        external.start(QStringLiteral(QUORVIL_BUILD_DIR "/localrealm"),
                       {QStringLiteral("--address"), address, QStringLiteral("--bnls-password"),
                        QStringLiteral("bench1"), QStringLiteral("--quiet"),
                        QStringLiteral("--ping-interval"), QStringLiteral("0")});
        if (!external.waitForStarted()) {
            std::fprintf(stderr, "cannot start localrealm\n");
            return -1;
        }
        QThread::msleep(300);
    }
    // The flood's run has bots of the counting plugin, which tell when every
    // line has arrived; the others Lumetta's.
    const bool counting = k == 3;
    TestProgram p;
    if (counting) {
        qputenv("QUORVIL_RECORDER_COUNT", "1");
        p.installRecorder();
    } else {
        p.installPlugin(QStringLiteral(QUORVIL_BUILD_DIR "/Plugins/Lumetta.dll"),
                        QStringLiteral("Lumetta.dll"));
    }
    p.writeFile("Quorvil.ini", "[Program]\r\nBNLSPassword=bench1\r\n");
    const QByteArray plugin = counting ? "Recorder" : "Lumetta";
    QByteArray cfg;
    for (int i = 1; i <= n; ++i)
        cfg += "[" + QByteArray::number(i) + "]\r\nUsername=b" + QByteArray::number(i) +
               "\r\nPassword=x\r\nCDkey=1\r\nServer=" + address.toLatin1() +
               "\r\nBNLS=" + address.toLatin1() + "\r\nHome=" + home(i) +
               "\r\nProduct=RATS\r\nPlugin=" + plugin + "\r\n";
    p.writeFile("Config.ini", cfg);
    const long before = rssKiB();
    Core& core = p.start();
    const long loaded = rssKiB();

    QElapsedTimer t;
    t.start();
    ConnectPath::ConnectAll(core.net);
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
    std::printf("N=%4d: %4d in channel after %7.0f ms (%.2f ms per bot); host memory %ld MiB "
                "loaded, %ld MiB in channel; realm %s; %s\n",
                n, done, ms, ms / n, (loaded - before) / 1024, (rssKiB() - before) / 1024,
                inProcess ? "in this process" : "in its own process",
                counting ? "counting plugin" : "Lumetta");

    if (counting)
        flood(realm, n);
    if (!inProcess) {
        external.terminate();
        external.waitForFinished();
    }
    return ms / n;
}

} // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // As the program itself runs (see host/main.cpp).
    if (!qEnvironmentVariableIsSet("QT_NO_GLIB"))
        qputenv("QT_NO_GLIB", "1");
    QApplication app(argc, argv);
    OpenFiles::RaiseSoftLimit();

    if (argc > 1 && std::strcmp(argv[1], "one-channel") == 0) {
        QList<int> sizes;
        for (int i = 2; i < argc; ++i)
            sizes << atoi(argv[i]);
        oneChannel(sizes.isEmpty() ? QList<int>{2000, 5000} : sizes);
        return 0;
    }
    if (argc > 1 && std::strcmp(argv[1], "flood") == 0)
        return connectAllAtHome(2000, 3) < 0 ? 1 : 0;
    const bool everything = argc == 1;
    if (argc > 1)
        channelSize = atoi(argv[1]); // 0: everyone in one channel
    QList<int> sizes = {100, 500, 2000, 2000};
    if (argc > 2)
        sizes = {atoi(argv[2])};
    double perBot[4] = {};
    int k = 0;
    for (int n : sizes) {
        perBot[k] = connectAllAtHome(n, k);
        if (perBot[k] < 0)
            return 1;
        ++k;
    }
    if (sizes.size() == 4)
        std::printf(
            "time per bot, N=2000 vs N=100: %.2f (linear: 1.0; goal: total within 25x of N=100 "
            "at 20x the bots)\n",
            perBot[2] / perBot[0]);
    if (everything)
        oneChannel({2000, 5000});
    return 0;
}

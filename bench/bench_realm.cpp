// Connect All with N = 100, 500 and 2000 bots (Lumetta each) against the
// local realm: time until every row is "In Channel" and the host's memory;
// then 2000 bots of the counting plugin and a flood of 100,000 chat lines
// spread over them, timed until the last has reached its plugin
// ("bench_realm flood" runs only that).
//
// "bench_realm one-channel [N ...]" (also run after the above when no
// arguments are given): N bots (2000, 5000 and 10000 by default) Connect All
// into ONE channel where 20 simulated users talk a line a second each: with
// the counting test plugin, with Lumetta (2000 and 5000), and as the limit
// client (bench/limit_client: the same logon bytes on one epoll set, no
// toolkit) against the same realm build. Every join is an event for every bot
// already there, so the storm is N squared events; what is reported is the
// time to all in channel, the CPU of each side and of the realm, the CPU per
// event, the memory of the whole program once all are in, and how late an
// event posted to the GUI thread every 50 ms is handled while the storm runs;
// then the goals table with the limit beside each figure, and idle bots fifty
// to a channel. The machine's load is printed beside every figure.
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
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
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
    return double(fields[11].toLongLong() + fields[12].toLongLong()) / double(sysconf(_SC_CLK_TCK));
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
    // Read calls made while the storm came in.
    qint64 reads = 0;
    int inChannel = 0;
    long rssMiB = 0;
    double worstMs = 0, medianMs = 0;
    quint64 events = 0; // plugin calls (counting plugin) or chat events (the limit client)
    long rssKiB = 0;    // the limit client's most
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

// The bots' logon hashing is served by a realm process of its own, so the
// realm that carries the channel spends its time on the channel alone: a run
// measures the program, not how fast one realm thread can serve both.
QString bnlsAddressFor(const QString& address) {
    return QStringLiteral("127.0.1.") + address.section(QLatin1Char('.'), 3, 3);
}

bool startBnlsRealm(QProcess& realm, const QString& address) {
    realm.start(QStringLiteral(QUORVIL_BUILD_DIR "/localrealm"),
                {QStringLiteral("--address"), bnlsAddressFor(address),
                 QStringLiteral("--bnls-password"), QStringLiteral("bench1"),
                 QStringLiteral("--quiet"), QStringLiteral("--ping-interval"),
                 QStringLiteral("0")});
    if (!realm.waitForStarted()) {
        std::fprintf(stderr, "cannot start the BNLS realm\n");
        return false;
    }
    return true;
}

void stopRealm(QProcess& realm) {
    realm.terminate();
    realm.waitForFinished();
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
               "\r\nBNLS=" + bnlsAddressFor(address).toLatin1() + "\r\nHome=" + kOneChannel +
               "\r\nProduct=RATS\r\nPlugin=" + plugin + "\r\n";
    p.writeFile("Config.ini", cfg);
}

quint64 recorderCalls();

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
    const Calls callsBefore = callsOf(QStringLiteral("self"));
    const quint64 eventsBefore = recorderCalls();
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
                            double(t.elapsed()) / 1000.0, run.inChannel, cpuSeconds() - cpuBefore,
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
    run.events = recorderCalls() - eventsBefore;
    const auto figures = probe.takeFigures();
    run.worstMs = figures.worstMs;
    run.medianMs = figures.medianMs;
}

// N bots of one plugin Connect All into the realm's talking channel.
OneChannelRun connectAllIntoOneChannel(int n, const QString& address, bool lumetta) {
    QProcess realm, bnls;
    OneChannelRun run;
    if (!startBnlsRealm(bnls, address) || !startTalkingRealm(realm, address))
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
        if (qEnvironmentVariableIsSet("BENCH_TRIM")) {
            // How much of that is freed memory the allocator kept.
            malloc_trim(0);
            const struct mallinfo2 heap = mallinfo2();
            std::printf("       after malloc_trim: %ld MiB; the heap holds %zu MiB in use, %zu MiB "
                        "free, %zu MiB in mapped blocks\n",
                        rssKiB() / 1024, heap.uordblks >> 20, heap.fordblks >> 20,
                        heap.hblkhd >> 20);
        }
    }
    stopRealm(realm);
    stopRealm(bnls);
    // What the first run freed goes back to the system, so the second run's
    // memory is its own.
    malloc_trim(0);
    return run;
}

// The same N bots' logon and channel done by bench/limit_client (one thread,
// one epoll set, no toolkit, nothing done with an event but counting it)
// against a realm started the same way: what the work costs at the least.
// channelSize 0 puts everyone in the talking channel, else fifty (or so) to a
// channel of their own.
OneChannelRun limitRun(int n, const QString& address, int perChannel = 0) {
    QProcess realm, bnls;
    OneChannelRun run;
    if (!startBnlsRealm(bnls, address) || !startTalkingRealm(realm, address))
        return run;
    QProcess client;
    QStringList args{address,
                     QString::number(n),
                     QStringLiteral("--bnls"),
                     bnlsAddressFor(address),
                     QStringLiteral("--home"),
                     QString::fromLatin1(kOneChannel),
                     QStringLiteral("--password"),
                     QStringLiteral("bench1")};
    if (perChannel > 0)
        args << QStringLiteral("--channel-size") << QString::number(perChannel);
    const double realmBefore = cpuSecondsOf(realm.processId());
    client.start(QStringLiteral(QUORVIL_BUILD_DIR "/limit_client"), args);
    if (!client.waitForFinished(330000))
        client.kill();
    run.realmCpu = cpuSecondsOf(realm.processId()) - realmBefore;
    const QByteArray out = client.readAllStandardOutput();
    long long events = 0, reads = 0;
    long rss = 0;
    double user = 0, system = 0;
    if (std::sscanf(out.constData(),
                    "limit: %d of %*d in channel after %lf ms, CPU %lf s (user %lf, system %lf), "
                    "%lld chat events, %lld reads, %ld KiB",
                    &run.inChannel, &run.ms, &run.cpu, &user, &system, &events, &reads, &rss) < 8)
        std::fprintf(stderr, "limit_client said: %s%s\n", out.constData(),
                     client.readAllStandardError().constData());
    run.events = quint64(events);
    run.reads = reads;
    run.rssMiB = rss / 1024;
    run.rssKiB = rss;
    stopRealm(realm);
    stopRealm(bnls);
    return run;
}

double median(std::vector<double> v) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

std::pair<double, double> minMax(std::vector<double> v) {
    if (v.empty())
        return {0, 0};
    std::sort(v.begin(), v.end());
    return {v.front(), v.back()};
}

// The machine is shared: every figure is printed with its load.
QByteArray loadAverage() {
    QFile f(QStringLiteral("/proc/loadavg"));
    return f.open(QIODevice::ReadOnly) ? f.readAll().trimmed() : QByteArray("?");
}

// What one size's runs gave, per side: 0 the counting plugin, 1 Lumetta, 2 the limit client.
struct SizeFigures {
    int n = 0;
    std::vector<double> ms[3], cpu[3], realmCpu[3], usPerEvent[3], worst[3];
    long rssMiB[3] = {};
};

void printRun(int n, int side, const OneChannelRun& r, long before, int filesBefore) {
    static const char* const names[] = {"counting plugin:", "Lumetta:", "limit client:"};
    std::printf("N=%5d %-16s %5d of %5d in channel after %7.0f ms (%.1f s of CPU, %.1f s in the "
                "realm's); memory %ld MiB",
                n, names[side], r.inChannel, n, r.ms, r.cpu, r.realmCpu, r.rssMiB);
    if (side != 1)
        std::printf("; %llu events, %.2f us of CPU each", static_cast<unsigned long long>(r.events),
                    r.events ? r.cpu * 1e6 / double(r.events) : 0.0);
    if (side < 2)
        std::printf(" (%ld MiB and %d open files before); GUI thread delay worst %.0f ms, median "
                    "%.1f ms; %lld reads",
                    before, filesBefore, r.worstMs, r.medianMs, r.reads);
    else
        std::printf("; %lld reads", r.reads);
    std::printf("; load %s\n", loadAverage().constData());
}

double connectAllAtHome(int n, int k, bool kibPerBot = false);

// Idle bots fifty to a channel: memory per bot once all are in, the program
// (Lumetta, windows hidden) beside the limit client.
void idleBots(int n, int repeat) {
    std::vector<double> program, limit;
    for (int round = 0; round < repeat; ++round) {
        channelSize = 50;
        const double perBotKiB = connectAllAtHome(n, 2, true);
        if (perBotKiB > 0)
            program.push_back(perBotKiB);
        const OneChannelRun l = limitRun(n, QStringLiteral("127.0.0.219"), 50);
        if (l.inChannel == n)
            limit.push_back(double(l.rssKiB) / n);
        std::printf(
            "idle bots fifty to a channel, N=%d: %.1f kB of heap in use per bot in the "
            "program (Lumetta, windows hidden; sockets' kernel buffers not counted), %.1f kB "
            "of memory per bot in the limit client; load %s\n",
            n, perBotKiB, l.inChannel == n ? double(l.rssKiB) / n : 0.0, loadAverage().constData());
    }
    const auto [pLo, pHi] = minMax(program);
    const auto [lLo, lHi] = minMax(limit);
    std::printf("| Idle bot, fifty to a channel | %.1f kB (%.1f-%.1f) | limit %.1f kB (%.1f-%.1f) "
                "| goal <= 30 kB |\n",
                median(program), pLo, pHi, median(limit), lLo, lHi);
}

void oneChannel(const QList<int>& sizes) {
    // The test plugin only counts the calls it gets, so its run measures the
    // host alone.
    qputenv("QUORVIL_RECORDER_COUNT", "1");
    // BENCH_REPEAT=R runs each size R times, taking turns, and prints the
    // median with the least and most: on a busy machine one run can be far off.
    const int repeat = std::max(1, qEnvironmentVariableIntValue("BENCH_REPEAT"));
    // BENCH_ONLY=counting, =lumetta or =limit (or several, "counting,limit")
    // runs only those sides. BENCH_TRIM=1 also prints the memory once freed
    // memory went back to the system, and what the heap holds.
    // BENCH_TRACE=1 prints the count in channel every second; BENCH_REALM
    // names another realm program to run against. Lumetta runs at 2000 and
    // 5000 bots only, unless BENCH_LUMETTA_ALL is set.
    const QByteArray only = qgetenv("BENCH_ONLY");
    std::printf("\none channel: Connect All into one channel with 20 simulated users talking a "
                "line a second each, the program beside the limit client%s; load %s\n",
                repeat > 1 ? qPrintable(QStringLiteral(", %1 runs of each").arg(repeat)) : "",
                loadAverage().constData());
    std::vector<SizeFigures> all;
    int address = 0;
    for (int n : sizes) {
        SizeFigures f;
        f.n = n;
        for (int round = 0; round < repeat; ++round) {
            for (int turn = 0; turn < 3; ++turn) {
                // BENCH_LUMETTA_FIRST=1 runs Lumetta before the counting plugin,
                // to see what the second run of a process pays for the first.
                int side = turn;
                if (turn < 2 && qEnvironmentVariableIsSet("BENCH_LUMETTA_FIRST"))
                    side = 1 - turn;
                static const char* const sideNames[] = {"counting", "lumetta", "limit"};
                if (!only.isEmpty() && !only.split(',').contains(sideNames[side]))
                    continue;
                if (side == 1 && n != 2000 && n != 5000 &&
                    !qEnvironmentVariableIsSet("BENCH_LUMETTA_ALL"))
                    continue;
                const QString where = QStringLiteral("127.0.0.%1").arg(220 + address++ % 30);
                const long before = rssKiB() / 1024;
                const int filesBefore = openFiles();
                const OneChannelRun r =
                    side == 2 ? limitRun(n, where) : connectAllIntoOneChannel(n, where, side == 1);
                printRun(n, side, r, before, filesBefore);
                if (r.inChannel != n)
                    continue;
                f.ms[side].push_back(r.ms);
                f.cpu[side].push_back(r.cpu);
                f.realmCpu[side].push_back(r.realmCpu);
                f.worst[side].push_back(r.worstMs);
                if (r.events)
                    f.usPerEvent[side].push_back(r.cpu * 1e6 / double(r.events));
                f.rssMiB[side] = std::max(f.rssMiB[side], r.rssMiB);
            }
        }
        all.push_back(f);
    }

    // The table, each figure the median of the runs with the least and
    // most in parentheses, the limit beside it.
    const auto cell = [](const std::vector<double>& v, const char* format) {
        const auto [lo, hi] = minMax(v);
        char text[128];
        std::snprintf(text, sizeof text, format, median(v), lo, hi);
        return QByteArray(text);
    };
    const auto seconds = [](std::vector<double> ms) {
        for (double& v : ms)
            v /= 1000;
        return ms;
    };
    const auto ratios = [](const std::vector<double>& a, const std::vector<double>& b) {
        std::vector<double> r;
        for (size_t i = 0; i < std::min(a.size(), b.size()); ++i)
            r.push_back(a[i] / std::max(1e-9, b[i]));
        return r;
    };
    std::printf("\nGoals (median, least-most of %d run%s; load now %s)\n", repeat,
                repeat > 1 ? "s" : "", loadAverage().constData());
    std::printf("| measure | N | program | limit | ratio | goal |\n|---|---|---|---|---|---|\n");
    for (const SizeFigures& f : all) {
        std::printf("| CPU until all in one channel, counting plugin | %d | %s | %s | %s | <= 1.5x "
                    "|\n",
                    f.n, cell(f.cpu[0], "%.2f s (%.2f-%.2f)").constData(),
                    cell(f.cpu[2], "%.2f s (%.2f-%.2f)").constData(),
                    cell(ratios(f.cpu[0], f.cpu[2]), "%.2fx (%.2f-%.2f)").constData());
        std::printf("| Time until all in channel | %d | %s | %s | %s | <= 1.3x |\n", f.n,
                    cell(f.ms[0], "%.0f ms (%.0f-%.0f)").constData(),
                    cell(f.ms[2], "%.0f ms (%.0f-%.0f)").constData(),
                    cell(ratios(f.ms[0], f.ms[2]), "%.2fx (%.2f-%.2f)").constData());
        std::printf("| The channel realm's CPU per second of the run | %d | %s | %s | | < 0.5 |\n",
                    f.n,
                    cell(ratios(f.realmCpu[0], seconds(f.ms[0])), "%.2f (%.2f-%.2f)").constData(),
                    cell(ratios(f.realmCpu[2], seconds(f.ms[2])), "%.2f (%.2f-%.2f)").constData());
        if (!f.ms[1].empty())
            std::printf("| Lumetta (windows hidden, offscreen) vs counting, time | %d | %s | "
                        "counting %s | %s | <= 1.2x at 5000 |\n",
                        f.n, cell(f.ms[1], "%.0f ms (%.0f-%.0f)").constData(),
                        cell(f.ms[0], "%.0f ms (%.0f-%.0f)").constData(),
                        cell(ratios(f.ms[1], f.ms[0]), "%.2fx (%.2f-%.2f)").constData());
        std::printf(
            "| CPU per event | %d | %s | %s | %s | flat within 20%% |\n", f.n,
            cell(f.usPerEvent[0], "%.2f us (%.2f-%.2f)").constData(),
            cell(f.usPerEvent[2], "%.2f us (%.2f-%.2f)").constData(),
            cell(ratios(f.usPerEvent[0], f.usPerEvent[2]), "%.2fx (%.2f-%.2f)").constData());
        std::printf("| Worst delay of the window's thread during the storm | %d | %s | (no "
                    "window) | | <= 50 ms at 10000 |\n",
                    f.n, cell(f.worst[0], "%.0f ms (%.0f-%.0f)").constData());
        std::printf("| Whole program, memory once all are in | %d | counting %ld MiB, Lumetta "
                    "%ld MiB | %ld MiB | | <= 250 MB at 5000 |\n",
                    f.n, f.rssMiB[0], f.rssMiB[1], f.rssMiB[2]);
    }
    if (all.size() >= 2 && !all.front().usPerEvent[0].empty() && !all.back().usPerEvent[0].empty())
        std::printf(
            "| CPU per event, N=%d / N=%d | | %.2f | %.2f | | within 1.2 |\n", all.back().n,
            all.front().n, median(all.back().usPerEvent[0]) / median(all.front().usPerEvent[0]),
            median(all.back().usPerEvent[2]) / std::max(1e-9, median(all.front().usPerEvent[2])));
    if (!qEnvironmentVariableIsSet("BENCH_NO_IDLE"))
        idleBots(2000, repeat);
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
    const double ms = double(f.nsecsElapsed()) / 1e6;
    std::printf("flood: %lld talk events written by the realm (in this process), %llu handled by "
                "the bots' plugins in %.0f ms (%.0f events/s, %.2f us of CPU per event, the "
                "realm's writing included)%s\n",
                lines, static_cast<unsigned long long>(handled), ms, double(handled) * 1000.0 / ms,
                (cpuSeconds() - cpuBefore) * 1e6 / double(std::max<quint64>(1, handled)),
                handled < quint64(lines) ? " - NOT ALL ARRIVED within 120 s" : "");
}

// N bots at home fifty to a channel (channelSize) Connect All, with the realm
// in its own process, or in this one for the fourth size (the flood follows).
// The time per bot in ms, or -1 when the realm did not start.
double connectAllAtHome(int n, int k, bool kibPerBot) {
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
    malloc_trim(0);
    const long before = rssKiB();
    // The heap in use, not the memory the process holds: a run after bigger
    // ones reuses what they freed, and its memory would hardly grow.
    const size_t heapBefore = mallinfo2().uordblks;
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
    const size_t heapInChannel = mallinfo2().uordblks;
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
    if (kibPerBot)
        return done == n ? double(heapInChannel - heapBefore) / 1024 / n : -1;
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
        oneChannel(sizes.isEmpty() ? QList<int>{2000, 5000, 10000} : sizes);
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
        oneChannel({2000, 5000, 10000});
    return 0;
}

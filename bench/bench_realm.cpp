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
// event, the memory of the whole program once all are in (resident, and the
// heap in use within it), and how late an event posted to the GUI thread
// every 50 ms is handled while the storm runs; then the goals table with the
// limit beside each figure, and idle bots fifty to a channel
// ("bench_realm idle [N]" runs only those). The machine's load is printed
// beside every figure.
#include "RealmRuns.h"

#include <support/TestProgram.h>

#include <tools/localrealm/LocalRealm.h>

#include "BenchSupport.h"

#include <connection/ConnectPath.h>
#include <connection/OpenFiles.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>

#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

using namespace realmbench;

namespace {

// Bots share channels fifty at a time, as bots of one owner do: one channel
// of everyone makes every join an event for every bot, N squared in all.
int channelSize = 50;
QByteArray home(int i) {
    return channelSize > 0 ? "Bench " + QByteArray::number((i - 1) / channelSize) : "Bench";
}

// What one size's runs gave, per side: 0 the counting plugin, 1 Lumetta, 2 the limit client.
struct SizeFigures {
    int n = 0;
    std::vector<double> ms[3], cpu[3], realmCpu[3], realmBusiest[3], usPerEvent[3], worst[3];
    int realmThreads = 0;
    long rssMiB[3] = {}, heapMiB[3] = {};
};

void printRun(int n, int side, const OneChannelRun& r, long before, int filesBefore) {
    static const char* const names[] = {"counting plugin:", "Lumetta:", "limit client:"};
    std::printf("N=%5d %-16s %5d of %5d in channel after %7.0f ms (%.1f s of CPU", n, names[side],
                r.inChannel, n, r.ms, r.cpu);
    if (side != 2)
        std::printf(", %.1f s of it the window thread's", r.windowCpu);
    std::printf(", %.1f s in the realm's, %.1f s of it its busiest thread's of %d); memory %ld MiB",
                r.realmCpu, r.realmBusiestCpu, r.realmThreads, r.rssMiB);
    if (side != 2)
        std::printf(" (heap in use %ld MiB)", r.heapMiB);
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

// What one Connect All at home gave: the time, and what the bots hold once in.
struct AtHome {
    int done = 0;
    double ms = 0;
    double heapKiBPerBot = 0, rssKiBPerBot = 0;
};
AtHome connectAllAtHome(int n, int k);

// Idle bots fifty to a channel: memory per bot once all are in, the program
// (Lumetta, windows hidden) beside the limit client. The program's figure is
// the heap in use (a run after bigger ones reuses what they freed, so what it
// holds would hardly grow); what it holds more is printed beside it.
void idleBots(int n, int repeat) {
    std::vector<double> program, resident, limit;
    for (int round = 0; round < repeat; ++round) {
        channelSize = 50;
        const AtHome a = connectAllAtHome(n, 2);
        if (a.done == n) {
            program.push_back(a.heapKiBPerBot);
            resident.push_back(a.rssKiBPerBot);
        }
        const OneChannelRun l = limitRun(n, QStringLiteral("127.0.0.219"), 50);
        if (l.inChannel == n)
            limit.push_back(double(l.rssKiB) / n);
        std::printf("idle bots fifty to a channel, N=%d: %.1f kB of heap in use per bot in the "
                    "program (Lumetta, windows hidden; sockets' kernel buffers not counted), "
                    "%.1f kB more held per bot, %.1f kB of memory per bot in the limit client; "
                    "load %s\n",
                    n, a.heapKiBPerBot, a.rssKiBPerBot,
                    l.inChannel == n ? double(l.rssKiB) / n : 0.0, loadAverage().constData());
    }
    const auto [pLo, pHi] = minMax(program);
    const auto [rLo, rHi] = minMax(resident);
    const auto [lLo, lHi] = minMax(limit);
    std::printf("| Idle bot, fifty to a channel | %.1f kB (%.1f-%.1f) of heap, %.1f kB (%.1f-%.1f) "
                "held | limit %.1f kB (%.1f-%.1f) | goal <= 30 kB |\n",
                median(program), pLo, pHi, median(resident), rLo, rHi, median(limit), lLo, lHi);
}

// One size, `repeat` times, the sides taking turns.
SizeFigures runSize(int n, int repeat, int& address) {
    // BENCH_ONLY=counting, =lumetta or =limit (or several, "counting,limit")
    // runs only those sides. Lumetta runs at 2000 and 5000 bots only, unless
    // BENCH_LUMETTA_ALL is set.
    const QByteArray only = qgetenv("BENCH_ONLY");
    static const char* const sideNames[] = {"counting", "lumetta", "limit"};
    SizeFigures f;
    f.n = n;
    for (int round = 0; round < repeat; ++round) {
        for (int turn = 0; turn < 3; ++turn) {
            // BENCH_LUMETTA_FIRST=1 runs Lumetta before the counting plugin,
            // to see what the second run of a process pays for the first.
            int side = turn;
            if (turn < 2 && qEnvironmentVariableIsSet("BENCH_LUMETTA_FIRST"))
                side = 1 - turn;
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
            f.realmBusiest[side].push_back(r.realmBusiestCpu);
            f.realmThreads = std::max(f.realmThreads, r.realmThreads);
            f.worst[side].push_back(r.worstMs);
            if (r.events)
                f.usPerEvent[side].push_back(r.cpu * 1e6 / double(r.events));
            f.rssMiB[side] = std::max(f.rssMiB[side], r.rssMiB);
            f.heapMiB[side] = std::max(f.heapMiB[side], r.heapMiB);
        }
    }
    return f;
}

// A table cell: the median of the runs with the least and most in parentheses.
QByteArray cell(const std::vector<double>& v, const char* format) {
    const auto [lo, hi] = minMax(v);
    char text[128];
    std::snprintf(text, sizeof text, format, median(v), lo, hi);
    return QByteArray(text);
}

std::vector<double> seconds(std::vector<double> ms) {
    for (double& v : ms)
        v /= 1000;
    return ms;
}

std::vector<double> ratios(const std::vector<double>& a, const std::vector<double>& b) {
    std::vector<double> r;
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        r.push_back(a[i] / std::max(1e-9, b[i]));
    return r;
}

// The time and CPU rows of the goals table for one size.
void printSpeedRows(const SizeFigures& f) {
    std::printf("| CPU until all in one channel, counting plugin | %d | %s | %s | %s | <= 1.5x |\n",
                f.n, cell(f.cpu[0], "%.2f s (%.2f-%.2f)").constData(),
                cell(f.cpu[2], "%.2f s (%.2f-%.2f)").constData(),
                cell(ratios(f.cpu[0], f.cpu[2]), "%.2fx (%.2f-%.2f)").constData());
    std::printf("| Time until all in channel | %d | %s | %s | %s | <= 1.3x |\n", f.n,
                cell(f.ms[0], "%.0f ms (%.0f-%.0f)").constData(),
                cell(f.ms[2], "%.0f ms (%.0f-%.0f)").constData(),
                cell(ratios(f.ms[0], f.ms[2]), "%.2fx (%.2f-%.2f)").constData());
    // The realm writes a busy channel out from a few threads: what bounds a run is its
    // busiest thread, and the whole realm's CPU is what it takes from the machine.
    std::printf("| The channel realm's CPU per second of the run, busiest of its %d threads | %d "
                "| %s | %s | | < 0.5 |\n",
                f.realmThreads, f.n,
                cell(ratios(f.realmBusiest[0], seconds(f.ms[0])), "%.2f (%.2f-%.2f)").constData(),
                cell(ratios(f.realmBusiest[2], seconds(f.ms[2])), "%.2f (%.2f-%.2f)").constData());
    std::printf("| The channel realm's CPU per second of the run, all its threads | %d | %s | %s "
                "| | |\n",
                f.n, cell(ratios(f.realmCpu[0], seconds(f.ms[0])), "%.2f (%.2f-%.2f)").constData(),
                cell(ratios(f.realmCpu[2], seconds(f.ms[2])), "%.2f (%.2f-%.2f)").constData());
    if (!f.ms[1].empty())
        std::printf("| Lumetta (windows %s, %s) vs counting, time | %d | %s | "
                    "counting %s | %s | <= 1.2x at 5000 |\n",
                    qEnvironmentVariableIsSet("BENCH_SHOW_WINDOWS") ? "shown" : "hidden",
                    qEnvironmentVariableIsSet("BENCH_ON_SCREEN") ? "on screen" : "offscreen", f.n,
                    cell(f.ms[1], "%.0f ms (%.0f-%.0f)").constData(),
                    cell(f.ms[0], "%.0f ms (%.0f-%.0f)").constData(),
                    cell(ratios(f.ms[1], f.ms[0]), "%.2fx (%.2f-%.2f)").constData());
    std::printf("| CPU per event | %d | %s | %s | %s | flat within 20%% |\n", f.n,
                cell(f.usPerEvent[0], "%.2f us (%.2f-%.2f)").constData(),
                cell(f.usPerEvent[2], "%.2f us (%.2f-%.2f)").constData(),
                cell(ratios(f.usPerEvent[0], f.usPerEvent[2]), "%.2fx (%.2f-%.2f)").constData());
}

// The goals table, the limit beside each figure.
void printGoals(const std::vector<SizeFigures>& all, int repeat) {
    std::printf("\nGoals (median, least-most of %d run%s; load now %s)\n", repeat,
                repeat > 1 ? "s" : "", loadAverage().constData());
    std::printf("| measure | N | program | limit | ratio | goal |\n|---|---|---|---|---|---|\n");
    for (const SizeFigures& f : all) {
        printSpeedRows(f);
        std::printf("| Worst delay of the window's thread during the storm | %d | %s | (no "
                    "window) | | <= 50 ms at 10000 |\n",
                    f.n, cell(f.worst[0], "%.0f ms (%.0f-%.0f)").constData());
        std::printf("| Whole program, memory once all are in (most of the runs) | %d | counting "
                    "%ld MiB (heap in use %ld), Lumetta %ld MiB (heap in use %ld) | %ld MiB | | "
                    "<= 250 MB at 5000 |\n",
                    f.n, f.rssMiB[0], f.heapMiB[0], f.rssMiB[1], f.heapMiB[1], f.rssMiB[2]);
    }
    if (all.size() >= 2 && !all.front().usPerEvent[0].empty() && !all.back().usPerEvent[0].empty())
        std::printf(
            "| CPU per event, N=%d / N=%d | | %.2f | %.2f | | within 1.2 |\n", all.back().n,
            all.front().n, median(all.back().usPerEvent[0]) / median(all.front().usPerEvent[0]),
            median(all.back().usPerEvent[2]) / std::max(1e-9, median(all.front().usPerEvent[2])));
}

void oneChannel(const QList<int>& sizes) {
    // The test plugin only counts the calls it gets, so its run measures the
    // host alone.
    qputenv("QUORVIL_RECORDER_COUNT", "1");
    // BENCH_REPEAT=R runs each size R times, taking turns, and prints the
    // median with the least and most: on a busy machine one run can be far off.
    // BENCH_TRIM=1 also prints the memory once freed memory went back to the
    // system, and what the heap holds. BENCH_TRACE=1 prints the count in
    // channel every second; BENCH_REALM names another realm program to run
    // against; BENCH_NO_IDLE leaves out the idle bots. BENCH_SHOW_WINDOWS=1
    // shows every Lumetta window before its run; BENCH_ON_SCREEN=1 runs on
    // the display given (under Xvfb: DISPLAY and QT_QPA_PLATFORM=xcb) rather
    // than offscreen.
    const int repeat = std::max(1, qEnvironmentVariableIntValue("BENCH_REPEAT"));
    std::printf("\none channel: Connect All into one channel with 20 simulated users talking a "
                "line a second each, the program beside the limit client%s; load %s\n",
                repeat > 1 ? qPrintable(QStringLiteral(", %1 runs of each").arg(repeat)) : "",
                loadAverage().constData());
    std::vector<SizeFigures> all;
    int address = 0;
    for (int n : sizes)
        all.push_back(runSize(n, repeat, address));
    printGoals(all, repeat);
    if (!qEnvironmentVariableIsSet("BENCH_NO_IDLE"))
        idleBots(2000, repeat);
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
        bench::runEventLoopFor(5);
    const double ms = double(f.nsecsElapsed()) / 1e6;
    std::printf("flood: %lld talk events written by the realm (in this process), %llu handled by "
                "the bots' plugins in %.0f ms (%.0f events/s, %.2f us of CPU per event, the "
                "realm's writing included)%s\n",
                lines, static_cast<unsigned long long>(handled), ms, double(handled) * 1000.0 / ms,
                (cpuSeconds() - cpuBefore) * 1e6 / double(std::max<quint64>(1, handled)),
                handled < quint64(lines) ? " - NOT ALL ARRIVED within 120 s" : "");
}

// N bots of the counting plugin (for the flood) or of Lumetta, at home fifty
// to a channel on the realm at `address`.
void writeAtHomeProgram(TestProgram& p, int n, const QString& address, bool counting) {
    if (counting) {
        qputenv("QUORVIL_RECORDER_COUNT", "1");
        p.installRecorder();
    } else {
        p.installPlugin(QStringLiteral(QUORVIL_BUILD_DIR "/Plugins/Lumetta.dll"),
                        QStringLiteral("Lumetta.dll"));
    }
    p.writeFile("Quorvil.ini", "[Program]\r\nBNLSPassword=bench1\r\n");
    p.writeFile("Config.ini",
                bench::atHomeConfig(n, address, counting ? "Recorder" : "Lumetta", home));
}

// Connect All, and the event loop until all n are at home (or 120 s).
int connectAllUntilHome(Core& core, int n) {
    QElapsedTimer t;
    t.start();
    ConnectPath::ConnectAll(core.net);
    int done = 0;
    while (t.elapsed() < 120000 && done < n) {
        bench::runEventLoopFor(50);
        done = bench::inChannel(core, home);
    }
    return done;
}

// N bots at home fifty to a channel (channelSize) Connect All, with the realm
// in its own process, or in this one for the fourth size (the flood follows).
// done is -1 when the realm did not start.
AtHome connectAllAtHome(int n, int k) {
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
    AtHome a;
    const bool started = inProcess ? realm.start() : startRealmProcess(external, address);
    if (!started) {
        if (inProcess)
            std::fprintf(stderr, "%s\n", qPrintable(realm.errorString()));
        a.done = -1;
        return a;
    }
    if (!inProcess)
        QThread::msleep(300);
    // The flood's run has bots of the counting plugin, which tell when every
    // line has arrived; the others Lumetta's.
    const bool counting = k == 3;
    TestProgram p;
    writeAtHomeProgram(p, n, address, counting);
    malloc_trim(0);
    const long before = rssKiB();
    const size_t heapBefore = heapInUse();
    Core& core = p.start();
    const long loaded = rssKiB();
    QElapsedTimer t;
    t.start();
    a.done = connectAllUntilHome(core, n);
    a.ms = double(t.elapsed());
    a.heapKiBPerBot = double(heapInUse() - heapBefore) / 1024 / n;
    a.rssKiBPerBot = double(rssKiB() - before) / n;
    std::printf("N=%4d: %4d in channel after %7.0f ms (%.2f ms per bot); host memory %ld MiB "
                "loaded, %ld MiB in channel; realm %s; %s\n",
                n, a.done, a.ms, a.ms / n, (loaded - before) / 1024, (rssKiB() - before) / 1024,
                inProcess ? "in this process" : "in its own process",
                counting ? "counting plugin" : "Lumetta");
    if (counting)
        flood(realm, n);
    if (!inProcess)
        stopRealm(external);
    return a;
}

// The first figures of the default run: Connect All at home for each size.
int atHomeSizes(const QList<int>& sizes) {
    double perBot[4] = {};
    int k = 0;
    for (int n : sizes) {
        const AtHome a = connectAllAtHome(n, k);
        if (a.done < 0)
            return 1;
        perBot[k++] = a.ms / n;
    }
    if (sizes.size() == 4)
        std::printf(
            "time per bot, N=2000 vs N=100: %.2f (linear: 1.0; goal: total within 25x of N=100 "
            "at 20x the bots)\n",
            perBot[2] / perBot[0]);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    // Offscreen unless BENCH_ON_SCREEN asks for the display the run was given.
    if (!qEnvironmentVariableIsSet("BENCH_ON_SCREEN"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // As the program itself runs (see host/main.cpp).
    if (!qEnvironmentVariableIsSet("QT_NO_GLIB"))
        qputenv("QT_NO_GLIB", "1");
    QApplication app(argc, argv);
    OpenFiles::RaiseSoftLimit();

    const QByteArray mode = argc > 1 ? QByteArray(argv[1]) : QByteArray();
    if (mode == "one-channel") {
        QList<int> sizes;
        for (int i = 2; i < argc; ++i)
            sizes << atoi(argv[i]);
        oneChannel(sizes.isEmpty() ? QList<int>{2000, 5000, 10000} : sizes);
        return 0;
    }
    if (mode == "idle") {
        idleBots(argc > 2 ? atoi(argv[2]) : 2000,
                 std::max(1, qEnvironmentVariableIntValue("BENCH_REPEAT")));
        return 0;
    }
    if (mode == "flood")
        return connectAllAtHome(2000, 3).done < 0 ? 1 : 0;
    if (argc > 1)
        channelSize = atoi(argv[1]); // 0: everyone in one channel
    if (atHomeSizes(argc > 2 ? QList<int>{atoi(argv[2])} : QList<int>{100, 500, 2000, 2000}))
        return 1;
    if (argc == 1)
        oneChannel({2000, 5000, 10000});
    return 0;
}

#include "RealmRuns.h"

#include "BenchSupport.h"

#include <support/TestProgram.h>

#include <connection/ConnectPath.h>
#include <plugins/PluginObject.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLibrary>
#include <QMap>
#include <QThread>
#include <QWidget>
#include <QWindow>

#include <malloc.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace realmbench {

namespace {

// One "Key: N kB" line of /proc/self/status, in KiB; 0 when it cannot be read.
long statusKiB(const QByteArray& key) {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').first().toLong();
    return 0;
}

} // namespace

long rssKiB() {
    return statusKiB("VmRSS:");
}

// The most this process has held since it started (or since the last reset).
long peakRssKiB() {
    return statusKiB("VmHWM:");
}

size_t heapInUse() {
    const struct mallinfo2 heap = mallinfo2();
    return heap.uordblks + heap.hblkhd;
}

int openFiles() {
    return int(QDir(QStringLiteral("/proc/self/fd")).count()) - 2;
}

double cpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

namespace {

// utime + stime of a /proc stat file, in seconds.
double cpuSecondsIn(const QString& statPath) {
    QFile f(statPath);
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray stat = f.readAll();
    // The fields after the command name, which is in parentheses.
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return 0;
    return double(fields[11].toLongLong() + fields[12].toLongLong()) / double(sysconf(_SC_CLK_TCK));
}

} // namespace

double cpuSecondsOf(qint64 pid) {
    return cpuSecondsIn(QStringLiteral("/proc/%1/stat").arg(pid));
}

QMap<qint64, double> threadCpuSecondsOf(qint64 pid) {
    QMap<qint64, double> threads;
    const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
    for (const QString& tid : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        threads.insert(tid.toLongLong(), cpuSecondsIn(tasks + QLatin1Char('/') + tid + "/stat"));
    return threads;
}

double busiestThread(const QMap<qint64, double>& before, const QMap<qint64, double>& after) {
    double most = 0;
    for (auto it = after.cbegin(); it != after.cend(); ++it)
        most = std::max(most, it.value() - before.value(it.key()));
    return most;
}

double threadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

QByteArray loadAverage() {
    QFile f(QStringLiteral("/proc/loadavg"));
    return f.open(QIODevice::ReadOnly) ? f.readAll().trimmed() : QByteArray("?");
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

quint64 recorderCalls() {
    static const auto count = reinterpret_cast<quint64 (*)()>(
        QLibrary(QStringLiteral(QUORVIL_TEST_PLUGIN_DIR "/Recorder.dll"))
            .resolve("RecorderCallCount"));
    return count ? count() : 0;
}

bool startRealmProcess(QProcess& realm, const QString& address, const QStringList& more) {
    // BENCH_REALM names another build of the realm for the talking channel, to compare two.
    const QString program = !more.isEmpty() && qEnvironmentVariableIsSet("BENCH_REALM")
                                ? qEnvironmentVariable("BENCH_REALM")
                                : QStringLiteral(QUORVIL_BUILD_DIR "/localrealm");
    realm.start(program,
                QStringList{QStringLiteral("--address"), address, QStringLiteral("--bnls-password"),
                            QStringLiteral("bench1"), QStringLiteral("--quiet"),
                            QStringLiteral("--ping-interval"), QStringLiteral("0")} +
                    more);
    if (!realm.waitForStarted()) {
        std::fprintf(stderr, "cannot start %s\n", qPrintable(program));
        return false;
    }
    return true;
}

void stopRealm(QProcess& realm) {
    realm.terminate();
    realm.waitForFinished();
}

namespace {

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

const QByteArray kOneChannel = "Bench Hall";

// Bots in the channel; `arrived` marks the rows counted already, which are
// not looked at again: a check every 50 ms of every row of thousands is CPU
// the run would count as the program's.
int inOneChannel(Core& core, std::vector<bool>& arrived) {
    arrived.resize(size_t(core.rowCount()) + 1);
    int n = 0;
    for (int r = 1; r <= core.rowCount(); ++r) {
        if (!arrived[size_t(r)])
            arrived[size_t(r)] = core.botList.text(r, BotListModel::Status) == "In Channel" &&
                                 core.botList.text(r, BotListModel::Channel) == kOneChannel;
        n += arrived[size_t(r)];
    }
    return n;
}

// The bots that did not get there, counted by what their row says.
void printStragglers(Core& core) {
    QMap<QByteArray, int> said;
    for (int r = 1; r <= core.rowCount(); ++r) {
        const QByteArray status = core.botList.text(r, BotListModel::Status);
        const QByteArray channel = core.botList.text(r, BotListModel::Channel);
        if (status != "In Channel" || channel != kOneChannel)
            ++said[status + " / " + channel];
    }
    for (auto i = said.cbegin(); i != said.cend(); ++i)
        std::printf("       not in: %d say \"%s\"\n", i.value(), i.key().constData());
}

// The realm with its talking channel. The simulated users sit in its first
// channel, so the bots' home is that channel: N + 20 users in all, 20 lines a
// second among them.
bool startTalkingRealm(QProcess& realm, const QString& address) {
    if (!startRealmProcess(realm, address,
                           {QStringLiteral("--channel"), QString::fromLatin1(kOneChannel),
                            QStringLiteral("--simulated-users"), QStringLiteral("20"),
                            QStringLiteral("--talk-interval"), QStringLiteral("50")}))
        return false;
    QThread::msleep(300);
    return true;
}

// The bots' logon hashing is served by a realm process of its own, so the
// realm that carries the channel spends its time on the channel alone: a run
// measures the program, not how fast one realm thread can serve both.
QString bnlsAddressFor(const QString& address) {
    return QStringLiteral("127.0.1.") + address.section(QLatin1Char('.'), 3, 3);
}

bool startRealms(QProcess& bnls, QProcess& realm, const QString& address) {
    return startRealmProcess(bnls, bnlsAddressFor(address)) && startTalkingRealm(realm, address);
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

void showEveryWindow(Core& core) {
    for (int r = 1; r <= core.rowCount(); ++r) {
        qint16 id = qint16(core.botAt(r));
        if (const auto plugin = core.plugin(id))
            plugin->ShowDialog(id);
    }
    // Mapped and painted before the run starts: a window manager takes its
    // time over thousands of new windows, and the storm is to meet windows
    // that are up, not windows still being put on screen (at most 120 s).
    QElapsedTimer t;
    t.start();
    const auto allUp = [] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && w->windowHandle() && !w->windowHandle()->isExposed())
                return false;
        return true;
    };
    while (t.elapsed() < 120000 && !allUp())
        bench::runEventLoopFor(200);
    // ...and done raising and focusing them in turn, as each asked to be.
    QWidget* active = QApplication::activeWindow();
    for (QElapsedTimer still; t.elapsed() < 120000;) {
        still.start();
        bench::runEventLoopFor(1000);
        if (QApplication::activeWindow() == active)
            break;
        active = QApplication::activeWindow();
    }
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
    const double windowBefore = threadCpuSeconds();
    const double realmBefore = cpuSecondsOf(realm.processId());
    const QMap<qint64, double> realmThreadsBefore = threadCpuSecondsOf(realm.processId());
    const Calls callsBefore = callsOf(QStringLiteral("self"));
    const quint64 eventsBefore = recorderCalls();
    ConnectPath::ConnectAll(core.net);
    const bool trace = qEnvironmentVariableIsSet("BENCH_TRACE");
    std::vector<bool> arrived;
    qint64 nextTrace = 1000;
    int lastTraced = -1;
    // BENCH_TIMEOUT_S gives up sooner (300 s unless told).
    const qint64 timeoutMs = 1000 * qint64(qEnvironmentVariableIntValue("BENCH_TIMEOUT_S") > 0
                                               ? qEnvironmentVariableIntValue("BENCH_TIMEOUT_S")
                                               : 300);
    while (t.elapsed() < timeoutMs && run.inChannel < n) {
        bench::runEventLoopFor(50);
        run.inChannel = inOneChannel(core, arrived);
        // BENCH_TRACE=1 shows how the bots get there, second by second.
        if (trace && t.elapsed() >= nextTrace) {
            std::printf("  %5.1f s: %4d in channel, %.1f s of CPU here, %.1f s in the realm\n",
                        double(t.elapsed()) / 1000.0, run.inChannel, cpuSeconds() - cpuBefore,
                        cpuSecondsOf(realm.processId()) - realmBefore);
            nextTrace += 1000;
            // Where the rest wait, once no one came in a whole second.
            if (run.inChannel == lastTraced && run.inChannel < n)
                printStragglers(core);
            lastTraced = run.inChannel;
        }
    }
    run.ms = double(t.elapsed());
    run.cpu = cpuSeconds() - cpuBefore;
    run.windowCpu = threadCpuSeconds() - windowBefore;
    run.realmCpu = cpuSecondsOf(realm.processId()) - realmBefore;
    const QMap<qint64, double> realmThreadsAfter = threadCpuSecondsOf(realm.processId());
    run.realmBusiestCpu = busiestThread(realmThreadsBefore, realmThreadsAfter);
    run.realmThreads = int(realmThreadsAfter.size());
    run.reads = callsOf(QStringLiteral("self")).reads - callsBefore.reads;
    run.events = recorderCalls() - eventsBefore;
    // Once more over every row: a bot that arrived and fell out again is not in.
    std::vector<bool> again;
    run.inChannel = inOneChannel(core, again);
    if (run.inChannel < n)
        printStragglers(core);
    const auto figures = probe.takeFigures();
    run.worstMs = figures.worstMs;
    run.medianMs = figures.medianMs;
}

// What the process holds once all are in: the event loop runs two more
// seconds first, so the last joins' echoes have settled.
void settleAndMeasure(OneChannelRun& run) {
    QElapsedTimer settle;
    settle.start();
    bench::runEventLoopFor(2000);
    run.rssMiB = rssKiB() / 1024;
    run.heapMiB = long(heapInUse() >> 20);
    if (qEnvironmentVariableIsSet("BENCH_TRIM")) {
        // How much of that is freed memory the allocator kept.
        QElapsedTimer took;
        took.start();
        malloc_trim(0);
        const double trimMs = double(took.nsecsElapsed()) / 1e6;
        const struct mallinfo2 heap = mallinfo2();
        std::printf("       after malloc_trim (%.1f ms): %ld MiB; the heap holds %zu MiB in use, "
                    "%zu MiB free, %zu MiB in mapped blocks; at most %ld MiB held\n",
                    trimMs, rssKiB() / 1024, heap.uordblks >> 20, heap.fordblks >> 20,
                    heap.hblkhd >> 20, peakRssKiB() / 1024);
    }
}

} // namespace

OneChannelRun connectAllIntoOneChannel(int n, const QString& address, bool lumetta) {
    QProcess realm, bnls;
    OneChannelRun run;
    if (!startRealms(bnls, realm, address))
        return run;
    {
        TestProgram p;
        writeOneChannelProgram(p, n, address, lumetta);
        Core& core = p.start();
        // BENCH_SHOW_WINDOWS=1 shows every bot's Lumetta window first, as a
        // user who opened them all would have them (on the display the run
        // has: BENCH_ON_SCREEN=1 keeps a real one).
        if (lumetta && qEnvironmentVariableIsSet("BENCH_SHOW_WINDOWS"))
            showEveryWindow(core);
        connectAllUntilIn(core, realm, n, run);
        settleAndMeasure(run);
    }
    // Windows let go of with their bots go once control is back in an event
    // loop: here, not in the next run's storm.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    stopRealm(realm);
    stopRealm(bnls);
    // What the first run freed goes back to the system, so the second run's
    // memory is its own.
    malloc_trim(0);
    return run;
}

OneChannelRun limitRun(int n, const QString& address, int perChannel) {
    QProcess realm, bnls;
    OneChannelRun run;
    if (!startRealms(bnls, realm, address))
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
    const QMap<qint64, double> realmThreadsBefore = threadCpuSecondsOf(realm.processId());
    client.start(QStringLiteral(QUORVIL_BUILD_DIR "/limit_client"), args);
    if (!client.waitForFinished(330000))
        client.kill();
    run.realmCpu = cpuSecondsOf(realm.processId()) - realmBefore;
    const QMap<qint64, double> realmThreadsAfter = threadCpuSecondsOf(realm.processId());
    run.realmBusiestCpu = busiestThread(realmThreadsBefore, realmThreadsAfter);
    run.realmThreads = int(realmThreadsAfter.size());
    const QByteArray out = client.readAllStandardOutput();
    long long events = 0, reads = 0;
    double user = 0, system = 0;
    if (std::sscanf(out.constData(),
                    "limit: %d of %*d in channel after %lf ms, CPU %lf s (user %lf, system %lf), "
                    "%lld chat events, %lld reads, %ld KiB",
                    &run.inChannel, &run.ms, &run.cpu, &user, &system, &events, &reads,
                    &run.rssKiB) < 8)
        std::fprintf(stderr, "limit_client said: %s%s\n", out.constData(),
                     client.readAllStandardError().constData());
    run.events = quint64(events);
    run.reads = reads;
    run.rssMiB = run.rssKiB / 1024;
    stopRealm(realm);
    stopRealm(bnls);
    return run;
}

} // namespace realmbench

// Connect All of N bots (2000 unless told) against the local realm with the
// real main window shown: once on a real X display (an Xvfb the benchmark
// starts for itself), once offscreen, and for reference the core alone with
// no window (as bench_realm runs it), for the counting test plugin and for
// Lumetta. Each run is a process of its own, and so is each realm.
// Beside the time to "all in channel" it reports how promptly the window
// answers meanwhile: another thread posts an event to the window's thread
// every 50 ms and the delay until it is handled is recorded. Last, a flood
// of console lines: how long a change of the window's width takes with the
// console full, and, under strace at two sizes, that the number of
// file-system calls does not grow with the number of lines.
//
// Each figure is the best of a few rounds (3 unless told), the three ways
// taken in turn, so that a busy machine disturbs them alike.
//
//   bench_visible [bots [rounds]]
#include <support/TestProgram.h>

#include "BenchSupport.h"

#include <connection/ConnectPath.h>
#include <connection/OpenFiles.h>
#include <program/Core.h>
#include <ui/frmMain.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

QByteArray home(int i) {
    return "Bench " + QByteArray::number((i - 1) / 50);
}

int inChannel(Core& core) {
    return bench::inChannel(core, home);
}

// One Connect All in this process: prints "result <ms> <done> <median> <worst> <probes>".
// Without a window it is the core alone, as bench_realm measures it.
int runConnectAll(int n, const QString& address, const QString& plugin, bool window) {
    OpenFiles::RaiseSoftLimit();
    TestProgram p;
    QByteArray pluginName;
    if (plugin == QLatin1String("lumetta")) {
        p.installPlugin(QStringLiteral(QUORVIL_BUILD_DIR "/Plugins/Lumetta.dll"),
                        QStringLiteral("Lumetta.dll"));
        pluginName = "Lumetta";
    } else {
        p.installRecorder();
        pluginName = "Recorder";
    }
    p.writeFile("Quorvil.ini", "[Program]\r\nBNLSPassword=bench1\r\n");
    p.writeFile("Config.ini", bench::atHomeConfig(n, address, pluginName, home));

    std::unique_ptr<frmMain> w;
    Core* core = nullptr;
    if (window) {
        w = std::make_unique<frmMain>(p.start());
        w->show();
        if (!QTest::qWaitForWindowExposed(w.get(), 10000)) {
            std::fprintf(stderr, "the main window was not shown\n");
            return 1;
        }
        core = &w->core();
    } else {
        core = &p.start();
    }
    QTest::qWait(200);
    if (core->rowCount() != n) {
        std::fprintf(stderr, "loaded %d of %d bots\n", core->rowCount(), n);
        return 1;
    }

    bench::LatencyProbe probe;

    QElapsedTimer t;
    int done = 0;
    qint64 ms = -1;
    QTimer poll;
    poll.setInterval(50);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        done = inChannel(*core);
        if (done == n || t.elapsed() > 180000) {
            ms = t.elapsed();
            QCoreApplication::quit();
        }
    });
    QTimer::singleShot(0, [&] {
        probe.takeFigures(); // only what happens from the command on counts
        t.start();
        // As a person does it: the File menu's item.
        if (w)
            w->action(QStringLiteral("Connect All"))->trigger();
        else
            ConnectPath::ConnectAll(core->net);
        poll.start();
    });
    QApplication::exec();

    const auto figures = probe.takeFigures();
    std::printf("result %lld %d %.1f %.1f %zu\n", ms, done, figures.medianMs, figures.worstMs,
                figures.count);
    return 0;
}

// Writes `lines` console lines with the window shown, a hundred per turn of
// the event loop, as a flood of server lines would arrive.
int runFlood(int lines) {
    TestProgram p;
    frmMain w(p.start());
    w.show();
    if (!QTest::qWaitForWindowExposed(&w, 10000))
        return 1;
    Core& core = w.core();
    for (int i = 0; i < lines; ++i) {
        core.console.ConsolePrint(QByteArray("flood line ") + QByteArray::number(i),
                                  i % 2 ? Colors::Green : Colors::Yellow);
        if (i % 100 == 99)
            QCoreApplication::processEvents();
    }
    QTest::qWait(200);
    // With the console full, a change of the window's width lays out every
    // line again: how long the window is busy with it.
    double resizeMs = 0;
    for (int width : {900, 500, 700}) {
        QElapsedTimer t;
        t.start();
        w.resize(width, w.height());
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        resizeMs = std::max(resizeMs, double(t.nsecsElapsed()) / 1e6);
    }
    std::printf("result %d %.1f\n", core.console.lineCount(), resizeMs);
    return 0;
}

struct Run {
    qint64 ms = -1;
    int done = 0;
    double median = 0;
    double worst = 0;
    int probes = 0;
};

bool waitForPort(const QString& address, quint16 port) {
    for (int i = 0; i < 100; ++i) {
        QTcpSocket s;
        s.connectToHost(address, port);
        if (s.waitForConnected(100))
            return true;
        QThread::msleep(50);
    }
    return false;
}

// Runs this program again as a child for one measurement and reads its result line.
QStringList runChild(const QStringList& args, const QProcessEnvironment& env,
                     const QStringList& wrapper = {}) {
    QProcess child;
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const QString self = QCoreApplication::applicationFilePath();
    if (wrapper.isEmpty())
        child.start(self, args);
    else
        child.start(wrapper.first(), wrapper.mid(1) + QStringList{self} + args);
    if (!child.waitForFinished(300000)) {
        child.kill();
        child.waitForFinished();
        return {};
    }
    const QStringList out = QString::fromLocal8Bit(child.readAllStandardOutput()).split('\n');
    for (const QString& line : out)
        if (line.startsWith(QLatin1String("result ")))
            return line.split(' ').mid(1);
    return {};
}

Run connectAll(int n, int k, const QString& plugin, const QProcessEnvironment& env,
               bool window = true) {
    const QString address = QStringLiteral("127.0.0.%1").arg(230 + k);
    QProcess realm;
    realm.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    realm.start(QStringLiteral(QUORVIL_BUILD_DIR "/localrealm"),
                {QStringLiteral("--address"), address, QStringLiteral("--bnls-password"),
                 QStringLiteral("bench1"), QStringLiteral("--quiet"),
                 QStringLiteral("--ping-interval"), QStringLiteral("0")});
    Run r;
    if (!realm.waitForStarted() || !waitForPort(address, 6112)) {
        std::fprintf(stderr, "cannot start localrealm on %s\n", qPrintable(address));
        return r;
    }
    const QStringList v =
        runChild({QStringLiteral("--connect"), QString::number(n), address, plugin,
                  window ? QStringLiteral("window") : QStringLiteral("nowindow")},
                 env);
    realm.terminate();
    realm.waitForFinished();
    if (v.size() >= 5) {
        r.ms = v[0].toLongLong();
        r.done = v[1].toInt();
        r.median = v[2].toDouble();
        r.worst = v[3].toDouble();
        r.probes = v[4].toInt();
    }
    return r;
}

// The total of `strace -c` (the last "total" line), or -1.
long straceTotal(const QString& summaryFile) {
    QFile f(summaryFile);
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QStringList lines = QString::fromLocal8Bit(f.readAll()).split('\n');
    for (const QString& line : lines) {
        const QStringList cols = line.simplified().split(' ');
        if (!cols.isEmpty() && cols.last() == QLatin1String("total") && cols.size() >= 4)
            return cols[3].toLong();
    }
    return -1;
}

// An X server of our own; -displayfd makes it pick a free display number.
// The display's name, or nothing when it did not start.
QString startXvfb(QProcess& xvfb) {
    xvfb.start(QStringLiteral("Xvfb"),
               {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                QStringLiteral("0"), QStringLiteral("1280x1024x24"), QStringLiteral("-nolisten"),
                QStringLiteral("tcp")});
    QString display;
    if (xvfb.waitForStarted(5000)) {
        QElapsedTimer t;
        t.start();
        while (display.isEmpty() && t.elapsed() < 10000 && xvfb.state() == QProcess::Running) {
            xvfb.waitForReadyRead(100);
            const QByteArray out = xvfb.readAllStandardOutput().trimmed();
            if (!out.isEmpty())
                display = QLatin1Char(':') + QString::fromLatin1(out);
        }
    }
    return display;
}

// The children's environment with the window on `display`, and without.
void childEnvironments(const QString& display, const QString& runtimeDir,
                       QProcessEnvironment* visible, QProcessEnvironment* offscreen) {
    *visible = QProcessEnvironment::systemEnvironment();
    visible->insert(QStringLiteral("BENCH_VISIBLE_CHILD"), QStringLiteral("1"));
    visible->insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("qt.qpa.*=false"));
    visible->insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDir);
    visible->insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    visible->insert(QStringLiteral("DISPLAY"), display);
    visible->insert(QStringLiteral("QUORVIL_RECORDER_COUNT"), QStringLiteral("1"));
    *offscreen = *visible;
    offscreen->insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    offscreen->remove(QStringLiteral("DISPLAY"));
}

// Connect All with each plugin: shown, offscreen and without a window, the
// fastest of `rounds` rounds of each. False when a goal was missed.
bool compareConnectAll(int n, int rounds, const QString& display,
                       const QProcessEnvironment& visible, const QProcessEnvironment& offscreen) {
    std::printf("Connect All of %d bots to all in channel; main window shown on Xvfb %s, the "
                "same offscreen, and the core without a window (as bench_realm)\n",
                n, qPrintable(display));
    std::printf("%-9s %11s %13s %11s %9s %13s   %s\n", "plugin", "visible ms", "offscreen ms",
                "no window", "vis/off", "vis/no window",
                "latency ms, median / worst: visible | offscreen | no window");
    int k = 0;
    bool ok = true;
    const QStringList plugins = {QStringLiteral("counting"), QStringLiteral("lumetta")};
    for (const QString& plugin : plugins) {
        Run bare, off, vis;
        // The fastest round of each; latency figures are those of that round.
        auto keep = [n](Run& best, const Run& r) {
            const bool complete = r.ms > 0 && r.done == n;
            const bool bestComplete = best.ms > 0 && best.done == n;
            if (best.ms < 0 || (complete && (!bestComplete || r.ms < best.ms)))
                best = r;
            return r.ms;
        };
        QByteArray roundTimes;
        for (int round = 0; round < rounds; ++round) {
            const qint64 b = keep(bare, connectAll(n, k++ % 20, plugin, offscreen, false));
            const qint64 o = keep(off, connectAll(n, k++ % 20, plugin, offscreen));
            const qint64 v = keep(vis, connectAll(n, k++ % 20, plugin, visible));
            roundTimes += " " + QByteArray::number(v) + "/" + QByteArray::number(o) + "/" +
                          QByteArray::number(b);
        }
        const double ratio = off.ms > 0 ? double(vis.ms) / double(off.ms) : 0;
        const double ratioBare = bare.ms > 0 ? double(vis.ms) / double(bare.ms) : 0;
        std::printf("%-9s %11lld %13lld %11lld %9.2f %13.2f   %.1f / %.1f | %.1f / %.1f | %.1f / "
                    "%.1f\n",
                    qPrintable(plugin), vis.ms, off.ms, bare.ms, ratio, ratioBare, vis.median,
                    vis.worst, off.median, off.worst, bare.median, bare.worst);
        std::printf("  rounds, ms visible/offscreen/no window:%s\n", roundTimes.constData());
        if (vis.done != n || off.done != n || bare.done != n)
            std::printf("  not all in channel: visible %d, offscreen %d, no window %d of %d\n",
                        vis.done, off.done, bare.done, n);
        if (plugin == QLatin1String("counting")) {
            std::printf("  goal: visible/offscreen at most 1.50 -> %.2f %s\n", ratio,
                        ratio <= 1.5 && ratio > 0 ? "met" : "MISSED");
            ok = ok && ratio <= 1.5 && ratio > 0;
        }
        std::printf("  goal: worst latency under 100 ms with the window shown -> %.1f ms %s (%d "
                    "probes)\n",
                    vis.worst, vis.worst < 100 ? "met" : "MISSED", vis.probes);
        ok = ok && vis.worst < 100;
    }

    return ok;
}

// A full console and the file-system calls over console floods.
void consoleFloods(const QProcessEnvironment& visible) {
    // A full console and a window whose width changes: every line is laid
    // out again, the one relayout the console cannot spread out.
    const QStringList full =
        runChild({QStringLiteral("--flood"), QStringLiteral("50000")}, visible);
    if (full.size() >= 2)
        std::printf("console full (%s lines held after 50000 written): a change of the window's "
                    "width keeps the window busy %s ms at the worst (goal: under 100 ms)\n",
                    qPrintable(full[0]), qPrintable(full[1]));

    // File-system calls over a console flood, at two sizes.
    const QString strace = QStandardPaths::findExecutable(QStringLiteral("strace"));
    if (strace.isEmpty()) {
        std::printf("strace not found: file-system calls over a flood not counted\n");
    } else {
        long totals[2] = {-1, -1};
        const int sizes[2] = {2000, 50000};
        for (int i = 0; i < 2; ++i) {
            const QString summary =
                QDir::temp().filePath(QStringLiteral("bench_visible_strace_%1.txt").arg(i));
            QFile::remove(summary);
            runChild({QStringLiteral("--flood"), QString::number(sizes[i])}, visible,
                     {strace, QStringLiteral("-c"), QStringLiteral("-f"), QStringLiteral("-e"),
                      QStringLiteral("trace=file"), QStringLiteral("-o"), summary});
            totals[i] = straceTotal(summary);
            QFile::remove(summary);
        }
        std::printf("file-system calls (strace -c -f -e trace=file) over a console flood: "
                    "%d lines %ld, %d lines %ld (goal: no growth with the lines) -> %s\n",
                    sizes[0], totals[0], sizes[1], totals[1],
                    totals[0] > 0 && totals[1] - totals[0] < sizes[1] / 100 ? "met" : "MISSED");
    }
}

} // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    // As the program itself runs (see host/main.cpp).
    if (!qEnvironmentVariableIsSet("QT_NO_GLIB"))
        qputenv("QT_NO_GLIB", "1");
    if (argc >= 6 && qstrcmp(argv[1], "--connect") == 0) {
        QApplication app(argc, argv);
        return runConnectAll(atoi(argv[2]), QString::fromLocal8Bit(argv[3]),
                             QString::fromLocal8Bit(argv[4]), qstrcmp(argv[5], "window") == 0);
    }
    if (argc >= 3 && qstrcmp(argv[1], "--flood") == 0) {
        QApplication app(argc, argv);
        return runFlood(atoi(argv[2]));
    }

    // A child that got here was started wrongly; it must never start children of its own.
    if (qEnvironmentVariableIsSet("BENCH_VISIBLE_CHILD")) {
        std::fprintf(stderr, "bench_visible: bad child arguments\n");
        return 1;
    }
    QCoreApplication app(argc, argv);
    const int n = argc > 1 ? atoi(argv[1]) : 2000;
    const int rounds = argc > 2 ? std::max(1, atoi(argv[2])) : 3;
    if (n < 1) {
        std::fprintf(stderr, "usage: bench_visible [bots [rounds]]\n");
        return 1;
    }

    QProcess xvfb;
    const QString display = startXvfb(xvfb);
    if (display.isEmpty()) {
        std::fprintf(stderr, "cannot start Xvfb\n");
        return 1;
    }
    QTemporaryDir runtime;
    QProcessEnvironment visible, offscreen;
    childEnvironments(display, runtime.path(), &visible, &offscreen);
    const bool ok = compareConnectAll(n, rounds, display, visible, offscreen);
    consoleFloods(visible);

    xvfb.terminate();
    xvfb.waitForFinished();
    return ok ? 0 : 2;
}

// The chat window under load. A flood of talk into one shown window: the pane
// stays near its limit, and lines per second at the start and at the end
// show that dropping the oldest line costs the same however long it runs.
// Then the memory of a thousand loaded bots whose windows are hidden, and
// after ten of them are shown.
#include <lumetta/LumettaLoader.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>

#include <cstdio>

namespace {

long RssKb() {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

using namespace lumettatest;
using namespace PluginContract;

// Into a shown window, the pane is laid out and painted as it goes; into the
// window of a bot nobody has looked at yet only the text is kept.
void Flood(QObject* plugin, qint16 id, bool shown) {
    Call(plugin, LoadForm, id);
    if (shown)
        Call(plugin, ShowDialog, id);
    QApplication::processEvents();
    const int total = 100000, window = 1000;
    QElapsedTimer clock;
    double firstRate = 0, lastRate = 0;
    qint64 started = 0;
    clock.start();
    for (int i = 0; i < total; ++i) {
        if (i == 0 || i == total - window)
            started = clock.nsecsElapsed();
        const QByteArray msg =
            "line " + QByteArray::number(i) + " of the flood, some ordinary talk";
        Call(plugin, OnTalk, id, QByteArray("flooder"), 0, msg, 40);
        // Let the window lay out and paint now and then, as a live one would.
        if (i % 100 == 99)
            QApplication::processEvents();
        if (i == window - 1)
            firstRate = window / ((clock.nsecsElapsed() - started) / 1e9);
        if (i == total - 1)
            lastRate = window / ((clock.nsecsElapsed() - started) / 1e9);
    }
    std::printf("flood: %d talk lines into one %s window in %.2f s\n", total,
                shown ? "shown" : "hidden", clock.nsecsElapsed() / 1e9);
    std::printf("  first %d lines: %.0f lines/s; last %d lines: %.0f lines/s\n", window, firstRate,
                window, lastRate);
    if (!shown)
        Call(plugin, ShowDialog, id);
    QTextEdit* pane = PaneOf(id);
    std::printf("  pane now holds %d characters in %d lines\n", int(pane->toPlainText().size()),
                pane->document()->blockCount() - 1);
    pane->window()->hide();
}

void Memory(QObject* plugin) {
    const int bots = 1000;
    const long before = RssKb();
    for (qint16 id = 1; id <= bots; ++id) {
        Call(plugin, LoadForm, id);
        Call(plugin, OnChannel, id, QByteArray("Op Bench"), 0);
        for (int u = 0; u < 10; ++u)
            Call(plugin, OnUser, id, "user" + QByteArray::number(u), u == 0 ? 2 : 0,
                 QByteArray("PXES 0 0"), 20 * u);
        for (int t = 0; t < 5; ++t)
            Call(plugin, OnTalk, id, QByteArray("user1"), 0, QByteArray("hello there"), 20);
    }
    QApplication::processEvents();
    const long hidden = RssKb();
    for (qint16 id = 1; id <= 10; ++id)
        Call(plugin, ShowDialog, id);
    QApplication::processEvents();
    const long shown = RssKb();
    std::printf("memory: RSS %ld kB before, %ld kB with %d bots loaded and hidden "
                "(%.1f kB per bot), %ld kB after showing 10 (%.0f kB per shown window)\n",
                before, hidden, bots, double(hidden - before) / bots, shown,
                double(shown - hidden) / 10);
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    if (!RegisterLumetta()) {
        std::printf("cannot register %s\n", qPrintable(BuiltPlugin()));
        return 1;
    }
    auto plugin = CreateLumetta();
    Memory(plugin.get());
    Flood(plugin.get(), 5000, true);
    Flood(plugin.get(), 5001, false);
    return 0;
}

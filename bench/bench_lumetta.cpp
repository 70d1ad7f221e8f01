// The chat window under load, called the way the host calls it (members
// resolved once, then invoked by index). A flood of talk into one shown
// window: the pane stays near its limit, and lines per second at the start
// and at the end show that dropping the oldest line costs the same however
// long it runs. The same flood into a window nobody has looked at. Then
// 100,000 users joining and leaving a shown window, and the memory of a
// thousand loaded bots whose windows are hidden, and after ten are shown.
//
// Parts can be named on the command line to run alone: memory shown hidden
// users storm. The storm is 2000 bots entering one channel, each shown all
// the users there and seen joining by all of them. Runs offscreen unless QT_QPA_PLATFORM says
// otherwise; for a real display, start an X server and run with QT_QPA_PLATFORM=xcb DISPLAY=:N.
#include <lumetta/LumettaLoader.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>

#include <algorithm>
#include <cstdio>
#include <numeric>
#include <vector>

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

// The plugin's members as the host holds them.
struct Members {
    explicit Members(QObject* o) : object(o) {
        for (int m = 0; m < MemberCount; ++m)
            resolved[m] = qvcom::Resolve(o->metaObject(), kSignatures[m]);
    }
    bool talk(qint16 id, QByteArray user, int flags, QByteArray msg, int ping) {
        void* argv[] = {nullptr, &id, &user, &flags, &msg, &ping};
        return qvcom::Invoke(object, resolved[OnTalk], argv);
    }
    bool join(qint16 id, QByteArray user, int flags, QByteArray stat, int ping) {
        void* argv[] = {nullptr, &id, &user, &flags, &stat, &ping};
        return qvcom::Invoke(object, resolved[OnJoin], argv);
    }
    bool user(qint16 id, QByteArray user, int flags, QByteArray stat, int ping) {
        void* argv[] = {nullptr, &id, &user, &flags, &stat, &ping};
        return qvcom::Invoke(object, resolved[OnUser], argv);
    }
    bool leave(qint16 id, QByteArray user, int flags) {
        void* argv[] = {nullptr, &id, &user, &flags};
        return qvcom::Invoke(object, resolved[OnLeave], argv);
    }
    QObject* object;
    qvcom::Member resolved[MemberCount];
};

// Into a shown window, the pane is laid out and painted as it goes, the
// event loop turning every 100 lines as a live one would; into the window of
// a bot nobody has looked at yet only the text is kept.
void Flood(QObject* plugin, qint16 id, bool shown) {
    Members m(plugin);
    Call(plugin, LoadForm, id);
    if (shown)
        Call(plugin, ShowDialog, id);
    QApplication::processEvents();
    const int total = shown ? 200000 : 2000000, window = 10000;
    // The messages are made beforehand: the figure is the window's cost.
    std::vector<QByteArray> messages;
    for (int i = 0; i < 1000; ++i)
        messages.push_back("line " + QByteArray::number(i) + " of the flood, some ordinary talk");
    const QByteArray flooder("flooder");
    QElapsedTimer clock;
    double firstRate = 0, lastRate = 0;
    qint64 started = 0;
    clock.start();
    for (int i = 0; i < total; ++i) {
        if (i == 0 || i == total - window)
            started = clock.nsecsElapsed();
        m.talk(id, flooder, 0, messages[size_t(i % 1000)], 40);
        if (shown && i % 100 == 99)
            QApplication::processEvents();
        if (i == window - 1)
            firstRate = window / (double(clock.nsecsElapsed() - started) / 1e9);
        if (i == total - 1)
            lastRate = window / (double(clock.nsecsElapsed() - started) / 1e9);
    }
    if (shown)
        QApplication::processEvents();
    const double seconds = double(clock.nsecsElapsed()) / 1e9;
    std::printf("flood: %d talk lines into one %s window in %.2f s: %.0f lines/s (goal: at least "
                "%s lines/s)\n",
                total, shown ? "shown" : "hidden", seconds, total / seconds,
                shown ? "30,000" : "1,000,000");
    std::printf("  first %d lines: %.0f lines/s; last %d lines: %.0f lines/s\n", window, firstRate,
                window, lastRate);
    if (!shown)
        Call(plugin, ShowDialog, id);
    QApplication::processEvents();
    QTextEdit* pane = PaneOf(id);
    std::printf("  pane now holds %d characters in %d lines\n", int(pane->toPlainText().size()),
                pane->document()->blockCount() - 1);
    pane->window()->hide();
}

// 100,000 users join a shown window and then leave it in another order, the
// event loop turning every 100 events.
void JoinAndLeave(QObject* plugin, qint16 id) {
    Members m(plugin);
    Call(plugin, LoadForm, id);
    Call(plugin, ShowDialog, id);
    QApplication::processEvents();
    const int users = 100000;
    std::vector<QByteArray> names;
    names.reserve(users);
    for (int i = 0; i < users; ++i)
        names.push_back("user" + QByteArray::number(i));
    std::vector<int> order(users);
    std::iota(order.begin(), order.end(), 0);
    std::shuffle(order.begin(), order.end(), *QRandomGenerator::global());
    const QByteArray stat("PXES 0 0");
    auto* list = WindowOf(id)->findChild<QTreeView*>(QStringLiteral("lstChannel"))->model();

    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < users; ++i) {
        m.join(id, names[size_t(i)], 0, stat, 20 + i % 900);
        if (i % 100 == 99)
            QApplication::processEvents();
    }
    QApplication::processEvents();
    const double joined = double(clock.nsecsElapsed()) / 1e9;
    const int rowsAfterJoins = list->rowCount();
    for (int i = 0; i < users; ++i) {
        m.leave(id, names[size_t(order[size_t(i)])], 0);
        if (i % 100 == 99)
            QApplication::processEvents();
    }
    QApplication::processEvents();
    const double total = double(clock.nsecsElapsed()) / 1e9;
    std::printf("users: %d join a shown window in %.2f s (%d rows), then leave in random order "
                "in %.2f s (%d rows left): %.2f s in all (goal: under 2 s)\n",
                users, joined, rowsAfterJoins, total - joined, list->rowCount(), total);
    WindowOf(id)->hide();
}

// The join storm of many bots entering one channel, without the network:
// each bot that comes in is shown everyone already there, and everyone there
// sees it join, so N bots make about N squared events, all into windows
// nobody has opened. The figure is the chat window's own cost per event.
void Storm(QObject* plugin, int bots) {
    Members m(plugin);
    // Ids of their own, clear of the other parts; a storm of more bots takes
    // every id from 1 and is best run alone.
    const qint16 first = bots <= 2665 ? 3000 : 1;
    const int others = 20; // simulated users in the channel before the bots
    std::vector<QByteArray> names;
    for (int i = 0; i < others; ++i)
        names.push_back("simulated" + QByteArray::number(i));
    for (int i = 0; i < bots; ++i)
        names.push_back("b" + QByteArray::number(i + 1));
    const QByteArray stat("RATS 0 0 0 0 0 0 0 0 RATS"), channel("Bench Hall");
    for (int b = 0; b < bots; ++b)
        Call(plugin, LoadForm, qint16(first + b));
    const long before = RssKb();
    qint64 events = 0;
    QElapsedTimer clock;
    clock.start();
    for (int b = 0; b < bots; ++b) {
        const qint16 id = qint16(first + b);
        const QByteArray& name = names[size_t(others + b)];
        Call(plugin, OnChannel, id, channel, 0);
        // Itself first, then everyone already there.
        m.user(id, name, 0, stat, 0);
        for (int u = 0; u < others + b; ++u)
            m.user(id, names[size_t(u)], u == 0 ? 2 : 0, stat, 10 + u % 400);
        for (int o = 0; o < b; ++o)
            m.join(qint16(first + o), name, 0, stat, 0);
        events += 2 + others + 2 * b;
    }
    const double seconds = double(clock.nsecsElapsed()) / 1e9;
    std::printf("storm: %d bots into one channel of %d users: %lld events in %.2f s, %.0f "
                "events/s (%.0f ns each); %.0f kB more memory (%.1f kB per bot)\n",
                bots, bots + others, events, seconds, double(events) / seconds,
                seconds * 1e9 / double(events), double(RssKb() - before),
                double(RssKb() - before) / bots);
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
    for (qint16 id = 1; id <= 10; ++id)
        WindowOf(id)->hide();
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
    std::printf("platform: %s\n", qPrintable(QGuiApplication::platformName()));
    auto plugin = CreateLumetta();
    // Parts can be run alone by name, for profiling: memory shown hidden users storm.
    QStringList parts = app.arguments().mid(1);
    if (parts.isEmpty())
        parts = {"memory", "shown", "hidden", "users", "storm"};
    if (parts.contains("memory"))
        Memory(plugin.get());
    if (parts.contains("shown"))
        Flood(plugin.get(), 5000, true);
    if (parts.contains("hidden"))
        Flood(plugin.get(), 5001, false);
    if (parts.contains("users"))
        JoinAndLeave(plugin.get(), 5002);
    // A number among the arguments is the storm's count of bots (at most 5665).
    int stormBots = 2000;
    for (const QString& part : parts) {
        bool number = false;
        const int n = part.toInt(&number);
        if (number && n > 0)
            stormBots = std::min(n, 5665);
    }
    if (parts.contains("storm"))
        Storm(plugin.get(), stormBots);
    return 0;
}

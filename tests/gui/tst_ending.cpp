// Every way a person ends the program, in every state the windows can be in,
// ends the process at once and closes the bots' connections.
#include "GuiRig.h"

using namespace gui;

namespace {

const QString kAddress = QStringLiteral("127.0.0.201");
constexpr int kBots = 3;
// The process must be gone this soon after the last key press or click.
constexpr int kEndMs = 2000;

} // namespace

// Each row starts a fresh program with its bots logged on, brings the windows into one state, ends
// the program in one way, then checks the time taken, the manner of the end and the realm's side.
class tst_ending : public QObject {
    Q_OBJECT

    Desktop d;
    std::unique_ptr<Session> s;

  private slots:
    void initTestCase() { QUORVIL_START_DESKTOP(d); }

    // Four states times three ways make twelve rows, named like "plain, close box". The test
    // compares these strings literally: a misspelt way would run as the tray one, a misspelt state
    // as plain.
    void everyWayOfEndingEndsTheProcess_data() {
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("how");
        for (const char* state : {"plain", "chats shown", "chat shown then closed", "setup dialog"})
            for (const char* how : {"File > Exit", "close box", "tray > Exit"})
                QTest::addRow("%s, %s", state, how) << state << how;
    }

    void everyWayOfEndingEndsTheProcess() {
        QFETCH(QString, state);
        QFETCH(QString, how);
        s = std::make_unique<Session>(d, kAddress, "gatekeep", "Op Ending");
        QVERIFY2(s->start("end", kBots, {"127.0.0.202", "127.0.0.203", "127.0.0.204"}),
                 s->program.output().constData());
        QVERIFY(s->connectAll());
        // Establishes that there are three connections to lose; the later wait for zero means
        // nothing without it.
        QCOMPARE(s->watch.realm->clientCount(), kBots);

        const bool tray = how == QLatin1String("tray > Exit");
        if (state == QLatin1String("setup dialog"))
            QVERIFY(s->openAddBot());
        // Covers both chat states. The windows are opened from the tray, so for the ways that need
        // the main window it has to be brought back afterwards.
        if (state.startsWith(QLatin1String("chat"))) {
            // Each bot's window from its item in the tray's pop-up.
            QVERIFY(s->toTray());
            for (int bot = 1; bot <= kBots; ++bot)
                QVERIFY(s->showChat(bot));
            QCOMPARE(s->program.chatWindows(d).size(), kBots);
            if (state == QLatin1String("chat shown then closed")) {
                // A chat window's close box only hides it. The newest is on top.
                const qulonglong newest = d.activeWindow();
                QVERIFY(s->program.chatWindows(d).contains(newest));
                d.click(Desktop::closeBox(d.window(newest)));
                QVERIFY(waitFor([&] { return s->program.chatWindows(d).size() == kBots - 1; },
                                kWindowMs));
                QVERIFY(s->program.running());
            }
            if (!tray)
                QVERIFY(s->fromTray());
        } else if (tray) {
            QVERIFY(s->toTray());
        }

        // Started just before the last input in each branch, so opening menus and looking up
        // windows does not count against the limit.
        QElapsedTimer since;
        if (how == QLatin1String("File > Exit")) {
            QVERIFY(s->menu(QStringLiteral("alt+f")));
            since.start();
            // Exit is the last item.
            d.key({QStringLiteral("Up"), QStringLiteral("Return")});
        } else if (how == QLatin1String("close box")) {
            QVERIFY(d.activate(s->main));
            const Window w = d.window(s->main);
            since.start();
            d.click(Desktop::closeBox(w));
        } else {
            QVERIFY(s->openTrayMenu());
            since.start();
            // Up in a freshly opened menu wraps round to its last item, so the number of bots
            // listed above Exit does not matter.
            d.key({QStringLiteral("Up"), QStringLiteral("Return")});
        }
        // Waits 5 seconds although 2 are allowed, so an end after 2600 ms passes here and is
        // reported below with its time, not as a process still running.
        QVERIFY2(s->program.waitForEnd(kEndMs + 3000) >= 0, "the process is still running");
        const qint64 ms = since.elapsed();
        qInfo("%s, %s: process gone %lld ms after the input", qPrintable(state), qPrintable(how),
              ms);
        QVERIFY2(ms <= kEndMs, qPrintable(QStringLiteral("gone only after %1 ms").arg(ms)));
        // A crash would end the process quickly as well, so speed alone is not enough.
        QVERIFY2(s->program.endedCleanly(), s->program.output().constData());
        // The realm may notice the closed connections a little after the process is gone, so this
        // is polled.
        QVERIFY(waitFor([&] { return s->watch.realm->clientCount() == 0; }, 3000));
        for (int bot = 1; bot <= kBots; ++bot)
            QVERIFY(s->watch.gone.contains("end" + QByteArray::number(bot)));
    }

    void cleanup() {
        afterTest(d, s ? s->program.pid() : 0);
        s.reset();
    }

    void cleanupTestCase() { d.stop(); }
};

QTEST_GUILESS_MAIN(tst_ending)
#include "tst_ending.moc"

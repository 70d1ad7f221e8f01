// Every way a person ends the program, in every state the windows can be in,
// ends the process at once and closes the bots' connections.
#include "GuiRig.h"

using namespace gui;

namespace {

const QString kAddress = QStringLiteral("127.0.0.201");
const QByteArray kPassword = "gatekeep";
const QByteArray kHome = "Op Ending";
constexpr int kBots = 3;
// The process must be gone this soon after the last key press or click.
constexpr int kEndMs = 2500;

} // namespace

class tst_ending : public QObject {
    Q_OBJECT

    Desktop d;

    // The program with its bots in their channel, and the realm that sees them.
    struct Run {
        RealmWatch watch{kAddress, kPassword, kHome};
        Program program;
        qulonglong main = 0;
    };
    std::unique_ptr<Run> m_run;

    bool connectAll(Run& r) {
        if (!d.activate(r.main))
            return false;
        d.key({QStringLiteral("alt+f")});
        if (!r.program.waitForPopup(d))
            return false;
        d.key({QStringLiteral("Down"), QStringLiteral("Return")});
        return waitFor([&] { return r.watch.inChannel.size() >= kBots; }, kLogonMs);
    }

    bool toTray(Run& r) {
        const Window w = d.window(r.main);
        d.click(Desktop::minimiseBox(w));
        return waitFor([&] { return bool(r.program.trayIcon(d)); }, kWindowMs);
    }

    // A double click on the icon brings the window back and takes the icon away.
    bool fromTray(Run& r) {
        const Window icon = r.program.trayIcon(d);
        if (!icon)
            return false;
        d.click(icon.client.center(), 1, 2);
        return waitFor([&] { return d.window(r.main).viewable && !r.program.trayIcon(d); },
                       kWindowMs);
    }

    bool openTrayMenu(Run& r) {
        const Window icon = r.program.trayIcon(d);
        if (!icon)
            return false;
        d.click(icon.client.center(), 3);
        return r.program.waitForPopup(d);
    }

    // A bot's item in the tray's pop-up, by its place from the top.
    bool trayItem(Run& r, int botId) {
        if (!openTrayMenu(r))
            return false;
        QStringList keys;
        for (int i = 0; i < botId; ++i)
            keys << QStringLiteral("Down");
        d.key(keys << QStringLiteral("Return"));
        return true;
    }

    bool openAddBot(Run& r) {
        if (!d.activate(r.main))
            return false;
        d.key({QStringLiteral("alt+f")});
        if (!r.program.waitForPopup(d))
            return false;
        d.key({QStringLiteral("Return")});
        return waitFor([&] { return !d.windowsOf(r.program.pid(), "^Add Bot$").isEmpty(); },
                       kWindowMs);
    }

  private slots:
    void initTestCase() {
        const QStringList missing = missingTools();
        if (!missing.isEmpty())
            QSKIP(qPrintable(QStringLiteral("needs %1 (scripts/setup.sh installs them)")
                                 .arg(missing.join(QStringLiteral(", ")))));
        const QString why = d.start();
        QVERIFY2(why.isEmpty(), qPrintable(why));
    }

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
        m_run = std::make_unique<Run>();
        Run& r = *m_run;
        QVERIFY(r.watch.realm.start());
        r.program.writeFile("Quorvil.ini",
                            Program::settings(kPassword, {kAddress.toLatin1(), "127.0.0.202",
                                                          "127.0.0.203", "127.0.0.204"}));
        r.program.writeFile("Config.ini",
                            Program::config("end", kBots, kAddress.toLatin1(), kHome));
        QVERIFY2(r.program.start(d), r.program.output().constData());
        r.main = r.program.mainWindow(d);
        QVERIFY(connectAll(r));
        QCOMPARE(r.watch.realm.clientCount(), kBots);

        const bool tray = how == QLatin1String("tray > Exit");
        if (state == QLatin1String("setup dialog"))
            QVERIFY(openAddBot(r));
        if (state.startsWith(QLatin1String("chat"))) {
            // Each bot's window from its item in the tray's pop-up.
            QVERIFY(toTray(r));
            for (int bot = 1; bot <= kBots; ++bot) {
                const int before = int(r.program.chatWindows(d).size());
                QVERIFY(trayItem(r, bot));
                QVERIFY(
                    waitFor([&] { return r.program.chatWindows(d).size() > before; }, kWindowMs));
            }
            QCOMPARE(r.program.chatWindows(d).size(), kBots);
            if (state == QLatin1String("chat shown then closed")) {
                // A chat window's close box only hides it. The newest is on top.
                const qulonglong newest = d.activeWindow();
                QVERIFY(r.program.chatWindows(d).contains(newest));
                d.click(Desktop::closeBox(d.window(newest)));
                QVERIFY(waitFor([&] { return r.program.chatWindows(d).size() == kBots - 1; },
                                kWindowMs));
                QVERIFY(r.program.running());
            }
            if (!tray)
                QVERIFY(fromTray(r));
        } else if (tray) {
            QVERIFY(toTray(r));
        }

        QElapsedTimer since;
        if (how == QLatin1String("File > Exit")) {
            QVERIFY(d.activate(r.main));
            d.key({QStringLiteral("alt+f")});
            QVERIFY(r.program.waitForPopup(d));
            since.start();
            d.key({QStringLiteral("Up"), QStringLiteral("Return")});
        } else if (how == QLatin1String("close box")) {
            QVERIFY(d.activate(r.main));
            const Window w = d.window(r.main);
            since.start();
            d.click(Desktop::closeBox(w));
        } else {
            QVERIFY(openTrayMenu(r));
            since.start();
            // Exit is the last item.
            d.key({QStringLiteral("Up"), QStringLiteral("Return")});
        }
        const qint64 gone = r.program.waitForEnd(kEndMs + 2000);
        QVERIFY2(gone >= 0, "the process is still running");
        QVERIFY2(since.elapsed() <= kEndMs + 500,
                 qPrintable(QStringLiteral("gone only after %1 ms").arg(since.elapsed())));
        qInfo("%s, %s: process gone %lld ms after the input", qPrintable(state), qPrintable(how),
              since.elapsed());
        QVERIFY2(r.program.endedCleanly(), r.program.output().constData());
        QVERIFY(waitFor([&] { return r.watch.realm.clientCount() == 0; }, 3000));
        for (int bot = 1; bot <= kBots; ++bot)
            QVERIFY(r.watch.gone.contains("end" + QByteArray::number(bot)));
    }

    void cleanup() {
        if (QTest::currentTestFailed()) {
            keepScreenshot(d, QTest::currentTestFunction(), QTest::currentDataTag());
            pauseForInspection(d);
        }
        m_run.reset();
    }

    void cleanupTestCase() { d.stop(); }
};

QTEST_GUILESS_MAIN(tst_ending)
#include "tst_ending.moc"

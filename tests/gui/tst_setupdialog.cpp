// The bot setup dialog as a person meets it: its Server list, its place
// among the windows, and its message boxes.
#include "GuiRig.h"

using namespace gui;

namespace {

const QString kAddress = QStringLiteral("127.0.0.210");
// The three servers after the realm's own host in the program's settings.
const QList<QByteArray> kOtherServers = {"127.0.0.211", "127.0.0.212", "127.0.0.213"};
const QString kGuard = QStringLiteral("Please close the configuration window before continuing");

bool contains(const QRect& outer, const QRect& inner) {
    return outer.contains(inner.center());
}

} // namespace

class tst_setupdialog : public QObject {
    Q_OBJECT

    Desktop d;
    std::unique_ptr<Session> s;

    void startProgram() {
        s = std::make_unique<Session>(d, kAddress, "ledger", "Op Setup");
        QVERIFY2(s->start("cfg", 2, kOtherServers), s->program.output().constData());
    }

    Window waitForMessageBox() { return s->waitForMessageBox(); }
    QString messageText(const Window& box) { return s->messageText(box); }

    qulonglong transientFor(qulonglong id) const {
        // "WM_TRANSIENT_FOR(WINDOW): window id # 0x600006"
        const QByteArray v = d.xprop(id, "WM_TRANSIENT_FOR");
        const qsizetype hash = v.indexOf('#');
        return hash < 0 ? 0 : v.mid(hash + 1).trimmed().toULongLong(nullptr, 16);
    }

  private slots:
    void initTestCase() { QUORVIL_START_DESKTOP(d); }

    // The list is opened from the keyboard and an entry taken; Done saves it.
    void theServerListHoldsTheFourHostsOfTheSettings_data() {
        QTest::addColumn<QStringList>("keys");
        QTest::addColumn<int>("saved"); // the place in the settings' list
        QTest::newRow("first") << QStringList{"Home"} << 0;
        QTest::newRow("second") << QStringList{"Home", "Down"} << 1;
        QTest::newRow("third") << QStringList{"Home", "Down", "Down"} << 2;
        // Four entries and no more.
        QTest::newRow("last") << QStringList{"End"} << 3;
    }

    void theServerListHoldsTheFourHostsOfTheSettings() {
        QFETCH(QStringList, keys);
        QFETCH(int, saved);
        startProgram();
        QVERIFY(s->openAddBot());
        const Window dialog = d.window(s->setupDialog());
        d.click(setupdialog::usernameBox(dialog));
        d.type(QStringLiteral("newcomer"));
        d.click(setupdialog::serverBox(dialog));
        d.key({QStringLiteral("alt+Down")});
        QVERIFY(s->program.waitForPopup(d));
        d.key(keys << QStringLiteral("Return"));
        d.click(setupdialog::done(dialog));
        QVERIFY(waitFor([&] { return !s->setupDialog(); }, kWindowMs));
        QVERIFY(
            waitFor([&] { return s->program.readFile("Config.ini").contains("[3]"); }, kWindowMs));
        const QByteArray config = s->program.readFile("Config.ini");
        const QByteArray added = config.mid(config.indexOf("[3]"));
        QVERIFY2(added.contains("Username=newcomer"), added.constData());
        QCOMPARE(s->servers.size(), 4);
        QVERIFY2(added.contains("Server=" + s->servers[saved] + "\r\n"), added.constData());
    }

    void aDialogOfTheMainWindowWithoutTaskbarButton() {
        startProgram();
        QVERIFY(s->openAddBot());
        const qulonglong dialog = s->setupDialog();
        QCOMPARE(transientFor(dialog), s->main);
        const QByteArray state = d.xprop(dialog, "_NET_WM_STATE");
        QVERIFY2(state.contains("_NET_WM_STATE_SKIP_TASKBAR"), state.constData());
        // Cancel and open again: the window manager forgets the state of a hidden window.
        d.click(setupdialog::cancel(d.window(dialog)));
        QVERIFY(waitFor([&] { return !s->setupDialog(); }, kWindowMs));
        QVERIFY(s->openAddBot());
        QVERIFY(d.xprop(s->setupDialog(), "_NET_WM_STATE").contains("_NET_WM_STATE_SKIP_TASKBAR"));
    }

    // A bot command while the dialog is open brings it forward, minimised or
    // not, with the guard's message over it, and does nothing else.
    void theGuardBringsTheDialogBack_data() {
        QTest::addColumn<QString>("how");
        // This window manager takes the main window down with its dialog, so
        // the tray is where the next command comes from.
        QTest::newRow("dialog minimised, a bot in the tray") << "dialog";
        QTest::newRow("main window in the tray, a bot in the tray") << "main";
        QTest::newRow("dialog open, File > Connect All") << "open";
    }

    void theGuardBringsTheDialogBack() {
        QFETCH(QString, how);
        startProgram();
        QVERIFY(s->openAddBot());
        const qulonglong dialog = s->setupDialog();
        if (how == QLatin1String("dialog")) {
            d.click(Desktop::minimiseBox(d.window(dialog)));
            QVERIFY(waitFor([&] { return bool(s->program.trayIcon(d)); }, kWindowMs));
        } else if (how == QLatin1String("main")) {
            QVERIFY(s->toTray());
        }
        if (how == QLatin1String("open")) {
            QVERIFY(s->menu(QStringLiteral("alt+f")));
        } else {
            QVERIFY(waitFor([&] { return !d.window(dialog).viewable; }, kWindowMs));
            QVERIFY(s->openTrayMenu());
        }
        d.key({QStringLiteral("Down"), QStringLiteral("Return")});

        const Window box = waitForMessageBox();
        QVERIFY(box);
        QVERIFY(d.window(dialog).viewable);
        if (how == QLatin1String("open")) // else the main window is in the tray
            QVERIFY(waitFor([&] { return d.above(dialog, s->main); }, kWindowMs));
        QCOMPARE(transientFor(box.id), dialog);
        QVERIFY(contains(d.window(dialog).frame, box.frame));
        QVERIFY2(messageText(box).contains(kGuard), qPrintable(d.selection()));
        d.key({QStringLiteral("Return")});
        QVERIFY(waitFor([&] { return !s->program.messageBox(d); }, kWindowMs));
        QVERIFY(d.window(dialog).viewable);
        // Nothing was connected, no chat window was opened.
        QTest::qWait(300);
        QCOMPARE(s->watch.realm->clientCount(), 0);
        QVERIFY(s->program.chatWindows(d).isEmpty());
    }

    void theDialogsOwnMessagesOpenOverIt() {
        startProgram();
        QVERIFY(s->openAddBot());
        const Window dialog = d.window(s->setupDialog());
        // A v4 proxy without an address: Done refuses with a message.
        d.click(setupdialog::socksV4(dialog));
        d.click(setupdialog::done(dialog));
        const Window box = waitForMessageBox();
        QVERIFY(box);
        QCOMPARE(transientFor(box.id), dialog.id);
        QVERIFY(contains(d.window(dialog.id).frame, box.frame));
        QVERIFY2(messageText(box).contains(QLatin1String("Your SOCKS address is empty.")),
                 qPrintable(d.selection()));
        d.key({QStringLiteral("Return")});
        QVERIFY(waitFor([&] { return !s->program.messageBox(d); }, kWindowMs));
        QVERIFY(d.window(dialog.id).viewable);
    }

    void cleanup() {
        afterTest(d, s ? s->program.pid() : 0);
        s.reset();
    }

    void cleanupTestCase() { d.stop(); }
};

QTEST_GUILESS_MAIN(tst_setupdialog)
#include "tst_setupdialog.moc"

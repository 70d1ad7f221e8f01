// What the program says about itself and about whom it means, as a person
// meets it: the About box, two copies told apart by their captions, message
// boxes and console lines that name the bot, and a tray item whose plugin
// has no window.
#include "GuiRig.h"

using namespace gui;

namespace {

const QString kAddress = QStringLiteral("127.0.0.225");

// Reads a window's title from its _NET_WM_NAME property. The value is expected in double quotes,
// so "Quorvil v1" with quotes gives Quorvil v1 without them; the text is decoded as UTF-8 because
// titles can hold folder names.
QString captionOf(const Desktop& d, qulonglong id) {
    QByteArray v = Desktop::value(d.xprop(id, "_NET_WM_NAME"));
    // The quotes go only when both ends have one. A value without them passes through unchanged,
    // and an empty one stays empty.
    if (v.startsWith('"') && v.endsWith('"'))
        v = v.mid(1, v.size() - 2);
    return QString::fromUtf8(v);
}

} // namespace

// One desktop serves the whole run, while each test builds a session of its own and cleanup() ends
// it, so nothing a test writes to a program folder or types into a window carries over to the
// next.
class tst_details : public QObject {
    Q_OBJECT

    Desktop d;
    // Null until a test makes it and again after cleanup(). Declared after the desktop it is built
    // on, so it is also destroyed before it.
    std::unique_ptr<Session> s;

    // For the tests that need no files of their own. The others build the session step by step,
    // because their settings, plugins or libraries must lie in the program folder before the
    // process starts.
    bool start(const QByteArray& prefix, int bots) {
        s = std::make_unique<Session>(d, kAddress, "sealwax", "Op Details");
        return s->start(prefix, bots, {"127.0.0.226"});
    }

  private slots:
    void initTestCase() { QUORVIL_START_DESKTOP(d); }

    void theAboutBoxSaysWhereEverythingIs() {
        QVERIFY(start("about", 1));
        QVERIFY(s->menu(QStringLiteral("alt+h")));
        d.key({QStringLiteral("a")});
        qulonglong about = 0;
        // The window's id is kept outside the lambda and set back to 0 on a poll that finds
        // nothing, so a stale id cannot end the wait.
        QVERIFY(waitFor(
            [&] {
                const auto list = d.windowsOf(s->program.pid(), QStringLiteral("^About Quorvil$"));
                about = list.isEmpty() ? 0 : list.first();
                return about != 0;
            },
            kWindowMs));
        // A window can be listed before it has painted itself; the pause is for the picture, not
        // for the checks.
        QTest::qWait(300);
        QVERIFY(d.screenshot(shotPath("about-box"), s->program.pid()));
        d.key({QStringLiteral("alt+c")});
        const QString folder = s->program.folder();
        QString text;
        // The clipboard is filled by another process some time after the key press, so it is
        // polled until this run's own folder shows up; older clipboard text would not contain it.
        QVERIFY2(waitFor(
                     [&] {
                         text = d.clipboard();
                         return text.contains(QLatin1String("Program folder: ") + folder);
                     },
                     kWindowMs),
                 qPrintable(text));
        QVERIFY(text.startsWith(QLatin1String("Quorvil v")));
        // Full paths are looked for, the folder joined to the name: /tmp/x and /Config.ini must
        // appear as /tmp/x/Config.ini.
        for (const char* file : {"/Config.ini", "/Users.ini", "/Quorvil.ini"})
            QVERIFY2(text.contains(folder + QLatin1String(file)), qPrintable(text));
        // No hashing library in this program folder nor on the machine's path.
        QVERIFY2(text.contains(QLatin1String("bncsutil: not found")) ||
                     text.contains(QLatin1String("bncsutil: found")),
                 qPrintable(text));
        d.key({QStringLiteral("Return")});
        QVERIFY(waitFor(
            [&] {
                return d.windowsOf(s->program.pid(), QStringLiteral("^About Quorvil$")).isEmpty();
            },
            kWindowMs));
    }

    void twoCopiesShowTheirFolders() {
        QVERIFY(start("first", 1));
        const QString own = s->program.folder();
        // The starting point: a copy running alone does not show its folder. Without this check
        // the later wait for the plain caption would prove nothing.
        QVERIFY(!captionOf(d, s->main).contains(own));

        // The second copy has its own folder but uses the first session's realm, password and
        // servers. Being a local unique_ptr, it also goes away when a failed check leaves the test
        // early.
        auto second = std::make_unique<Program>();
        second->writeFile(QStringLiteral("Quorvil.ini"),
                          Program::settings(s->watch.password, s->servers));
        second->writeFile(QStringLiteral("Config.ini"),
                          Program::config("second", 1, s->watch.address(), s->home()));
        QVERIFY(second->start(d));
        const qulonglong other = second->mainWindow(d);
        // Both captions are polled together, since the first copy is already running and has to
        // change its title while the second one starts.
        QVERIFY2(waitFor(
                     [&] {
                         return captionOf(d, s->main).endsWith(QLatin1String(" - ") + own) &&
                                captionOf(d, other).endsWith(QLatin1String(" - ") +
                                                             second->folder());
                     },
                     kWindowMs),
                 qPrintable(captionOf(d, s->main) + QLatin1Char('|') + captionOf(d, other)));
        QVERIFY(captionOf(d, s->main).startsWith(QLatin1String("Quorvil v")));
        QVERIFY(d.screenshot(shotPath("two-copies"), s->program.pid()));

        // The other copy killed outright: the caption is plain again soon after.
        second.reset();
        // A killed process gets no chance to tell the other copy that it is leaving, so the first
        // has to notice by itself; that gets a limit of its own, 15 seconds.
        QVERIFY2(waitFor([&] { return !captionOf(d, s->main).contains(own); }, 15000),
                 qPrintable(captionOf(d, s->main)));
    }

    void aLocalBotsMessageBoxAndConsoleLinesNameIt() {
        s = std::make_unique<Session>(d, kAddress, "sealwax", "Op Details");
        // The realm comes first because its address goes into both ini files below, and the
        // program comes last because it must find the files when it starts.
        QVERIFY(s->startRealm());
        Program& p = s->program;
        // A bot that hashes locally, with a library whose key decoding fails.
        QVERIFY(QFile::copy(QStringLiteral(QUORVIL_BUILD_DIR "/fakebncsutil/libbncsutil.so"),
                            p.folder() + QStringLiteral("/libbncsutil.so")));
        // A process gets its environment when it starts, so setting this after startProgram()
        // would have no effect on it.
        p.setEnv(QStringLiteral("FAKE_BNCSUTIL_KDQUICK"), QStringLiteral("0"));
        QDir(p.folder()).mkpath(QStringLiteral("STAR"));
        for (const char* file : {"STAR/starcraft.exe", "STAR/storm.dll", "STAR/battle.snp"})
            p.writeFile(QString::fromLatin1(file), "game file");
        s->servers = {s->watch.address()};
        p.writeFile(QStringLiteral("Quorvil.ini"),
                    Program::settings(s->watch.password, s->servers));
        // Puts the line at the end of section 1, right before the header of section 2, so local1
        // hashes locally and local2 does not. If the generated text had no "[2]", replace() would
        // change nothing.
        p.writeFile(QStringLiteral("Config.ini"),
                    Program::config("local", 2, s->watch.address(), s->home())
                        .replace("[2]", "Hashing=1\r\n[2]"));
        QVERIFY2(s->startProgram(2), p.output().constData());

        // Nobody connected yet: the send box names each bot it cannot talk through.
        QVERIFY(d.activate(s->main));
        d.click(mainwindow::sendBox(d.window(s->main)));
        d.type(QStringLiteral("anyone"));
        d.key({QStringLiteral("Return")});
        QString console;
        // The wait is for the second bot's line. The check for local1 then reads the same captured
        // text without waiting, so it relies on local1's line being written no later than
        // local2's.
        QVERIFY2(waitFor(
                     [&] {
                         console = s->consoleText();
                         return console.contains(QLatin1String("] local2 is disconnected."));
                     },
                     kWindowMs),
                 qPrintable(console));
        QVERIFY(console.contains(QLatin1String("] local1 is disconnected.")));
        QVERIFY(!console.contains(QLatin1String("Bot 1 is disconnected.")));

        QVERIFY(s->menu(QStringLiteral("alt+f")));
        d.key({QStringLiteral("Down"), QStringLiteral("Return")});
        Window box;
        // The box appears in the course of a connection attempt, so it gets the longer logon limit
        // instead of the one for windows.
        QVERIFY2(waitFor(
                     [&] {
                         box = p.messageBox(d);
                         return bool(box);
                     },
                     kLogonMs),
                 p.output().constData());
        QTest::qWait(300);
        QVERIFY(d.screenshot(shotPath("local-road-box"), p.pid()));
        QVERIFY(d.activate(box.id));
        d.key({QStringLiteral("ctrl+c")});
        QString text;
        // Waits for the message without the bot's name and checks the name afterwards, so a box
        // that was never copied and a box that fails to name its bot give different failures.
        QVERIFY2(waitFor(
                     [&] {
                         text = d.clipboard();
                         return text.contains(QLatin1String("failed to decode cdkey"));
                     },
                     kWindowMs),
                 qPrintable(text));
        QVERIFY2(text.contains(QLatin1String("local1: failed to decode cdkey")), qPrintable(text));
        d.key({QStringLiteral("Return")});
        QVERIFY(waitFor([&] { return !p.messageBox(d); }, kWindowMs));
    }

    void aTrayItemWithoutAWindowSaysSo() {
        s = std::make_unique<Session>(d, kAddress, "sealwax", "Op Details");
        QVERIFY(s->startRealm());
        Program& p = s->program;
        // QFile::copy() creates no folders and overwrites nothing, so Plugins must already exist
        // in the program folder and hold no Recorder.dll.
        QVERIFY(QFile::copy(QStringLiteral(QUORVIL_BUILD_DIR "/testplugins/Recorder.dll"),
                            p.folder() + QStringLiteral("/Plugins/Recorder.dll")));
        s->servers = {s->watch.address()};
        p.writeFile(QStringLiteral("Quorvil.ini"),
                    Program::settings(s->watch.password, s->servers));
        // The match includes the "[2]" header, so it hits just the Plugin line that closes section
        // 1: quiet1 gets Recorder and quiet2 keeps Lumetta.
        p.writeFile(QStringLiteral("Config.ini"),
                    Program::config("quiet", 2, s->watch.address(), s->home())
                        .replace("Plugin=Lumetta\r\n[2]", "Plugin=Recorder\r\n[2]"));
        QVERIFY2(s->startProgram(2), p.output().constData());
        QVERIFY(s->toTray());

        // The first bot's plugin has no window; the second's (Lumetta) has.
        QVERIFY(s->openTrayMenu());
        d.key({QStringLiteral("Down"), QStringLiteral("Return")});
        // That no window opens cannot be waited for, so a fixed time is given in which a wrong one
        // could still appear.
        QTest::qWait(700);
        QVERIFY(d.screenshot(shotPath("tray-no-window"), p.pid()));
        QVERIFY(p.chatWindows(d).isEmpty());
        // The counterpart: the same pop-up does open a window for the second bot, so the empty
        // result above is not due to a tray menu that fails to respond.
        QVERIFY(s->showChat(2));

        QVERIFY(s->fromTray());
        const QString console = s->consoleText();
        // Exactly one line, so a message repeated for a single click fails too.
        QCOMPARE(console.count(QLatin1String("] quiet1's plugin Recorder has no window to show.")),
                 1);
        QVERIFY(!console.contains(QLatin1String("quiet2's plugin")));
    }

    void programSettingsSetTheBnlsPasswordWithoutEditingTheFile() {
        s = std::make_unique<Session>(d, kAddress, "sealwax", "Op Details");
        QVERIFY(s->startRealm());
        s->servers = {s->watch.address()};
        // The program starts with a BNLS password the realm refuses.
        s->program.writeFile(QStringLiteral("Quorvil.ini"),
                             Program::settings("not-the-one", s->servers));
        s->program.writeFile(QStringLiteral("Config.ini"),
                             Program::config("keyed", 1, s->watch.address(), s->home()));
        QVERIFY2(s->startProgram(1), s->program.output().constData());

        // Settings, then Program Settings, by their access keys.
        QVERIFY(s->menu(QStringLiteral("alt+s")));
        d.key({QStringLiteral("p")});
        qulonglong dialog = 0;
        QVERIFY(waitFor(
            [&] {
                const auto list =
                    d.windowsOf(s->program.pid(), QStringLiteral("^Program Settings$"));
                dialog = list.isEmpty() ? 0 : list.first();
                return dialog != 0;
            },
            kWindowMs));
        QTest::qWait(300);
        // The identity has the caret; the password is the next field.
        d.key({QStringLiteral("Tab"), QStringLiteral("ctrl+a")});
        // Ctrl+A has selected the old password, so typing replaces it; otherwise the field would
        // end up with both passwords joined.
        d.type(QString::fromLatin1(s->watch.password));
        QVERIFY(d.screenshot(shotPath("program-settings"), s->program.pid()));
        d.key({QStringLiteral("Return")});
        QVERIFY(waitFor(
            [&] {
                return d.windowsOf(s->program.pid(), QStringLiteral("^Program Settings$"))
                    .isEmpty();
            },
            kWindowMs));
        // Read without polling, so the file must be written by the time the dialog is gone. The
        // line break in the match rules out leftovers of the old password after the new one.
        QVERIFY2(s->program.readFile(QStringLiteral("Quorvil.ini"))
                     .contains("BNLSPassword=" + s->watch.password + "\r\n"),
                 s->program.readFile(QStringLiteral("Quorvil.ini")).constData());
        // In effect at once: the bot logs on through BNLS with it.
        QVERIFY(s->connectAll());
    }

    // Qt Test calls this after a failed test too, possibly before a session was made, hence the
    // null check. The process id is needed before reset() destroys the program.
    void cleanup() {
        afterTest(d, s ? s->program.pid() : 0);
        s.reset();
    }

    void cleanupTestCase() { d.stop(); }
};

// The test runs without a GUI application object: the windows it drives belong to other processes,
// and it reaches them through the desktop.
QTEST_GUILESS_MAIN(tst_details)
#include "tst_details.moc"

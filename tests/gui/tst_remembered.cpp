// What a person set up stays set up: the main window's place and size, the
// list's columns and the Settings toggles come back on the next start, and a
// window back from the tray is where it was; so do each chat window's place
// and toggles.
#include "GuiRig.h"

using namespace gui;

namespace {

const QString kAddress = QStringLiteral("127.0.0.235");

bool near(const QRect& a, const QRect& b) {
    return (a.topLeft() - b.topLeft()).manhattanLength() <= 3 && qAbs(a.width() - b.width()) <= 3 &&
           qAbs(a.height() - b.height()) <= 3;
}

} // namespace

class tst_remembered : public QObject {
    Q_OBJECT

    Desktop d;
    std::unique_ptr<Session> s;

    // Where the Settings menu's check marks are: true for a mark on the
    // item's row, from the top (Auto Connect, Minimize to Tray).
    QList<bool> settingsMarks() {
        QList<bool> marks;
        if (!s->menu(QStringLiteral("alt+s")))
            return marks;
        const Window popup = s->program.popup(d);
        const QImage menu = d.grab(popup.id);
        // The marks are white in a grey box at the left of each row. The
        // toggles are the first two of three rows (Program Settings follows a
        // separator and has no mark), so the first row ends about a third of
        // the way down.
        const int firstRowEnd = menu.height() / 3;
        int upper = 0, lower = 0;
        for (int y = 0; y < menu.height(); ++y)
            for (int x = 0; x < std::min(30, menu.width()); ++x)
                if (qGray(menu.pixel(x, y)) > 240)
                    (y < firstRowEnd ? upper : lower)++;
        menu.save(shotPath(QStringLiteral("settings-menu")));
        d.key({key("Escape")});
        return {upper > 4, lower > 4};
    }

  private slots:
    void initTestCase() { QUORVIL_START_DESKTOP(d); }

    void theNextStartLooksAsTheLastOneEnded() {
        s = std::make_unique<Session>(d, kAddress, "keep", "Op Keep");
        QVERIFY2(s->start("rem", 2, {}), s->program.output().constData());
        QCOMPARE(settingsMarks(), QList<bool>({false, true}));
        // Moved by its title bar, made larger by the window manager.
        s->dragMainBy(QPoint(140, 90));
        d.run(QStringLiteral("xdotool"), {QStringLiteral("windowsize"), QString::number(s->main),
                                          QStringLiteral("760"), QStringLiteral("520")});
        QTest::qWait(300);
        // Both toggles by their access keys.
        QVERIFY(s->menu(QStringLiteral("alt+s")));
        d.key({key("a")});
        QVERIFY(s->menu(QStringLiteral("alt+s")));
        d.key({key("m")});
        const QRect place = d.window(s->main).frame;
        QVERIFY2(place.width() > 700, qPrintable(rectText(place)));
        d.key({key("ctrl+q")});
        QVERIFY(s->program.waitForEnd(kWindowMs) >= 0);
        const QByteArray kept = s->program.readFile(QStringLiteral("Quorvil.ini"));
        QVERIFY2(kept.contains("AutoConnect=1") && kept.contains("MinimizeToTray=0"),
                 kept.constData());

        // A column width set in the file, as an earlier run would have left it.
        QByteArray edited = kept;
        const qsizetype at = edited.indexOf("Columns=");
        QVERIFY(at >= 0);
        edited.replace(at, edited.indexOf('\n', at) - at, "Columns=40,150,96,93,113,95\r");
        s->program.writeFile(QStringLiteral("Quorvil.ini"), edited);

        QVERIFY(s->startProgram(2));
        QVERIFY(waitFor([&] { return near(d.window(s->main).frame, place); }, kWindowMs));
        QCOMPARE(settingsMarks(), QList<bool>({true, false}));
        // Minimize to Tray is off: minimising leaves no icon in the tray.
        d.click(Desktop::minimiseBox(d.window(s->main)));
        QVERIFY(waitFor([&] { return !d.window(s->main).viewable; }, kWindowMs));
        QTest::qWait(500);
        QVERIFY(!s->program.trayIcon(d));
        d.run(QStringLiteral("xdotool"),
              {QStringLiteral("windowactivate"), QString::number(s->main)});
        QVERIFY(waitFor([&] { return d.window(s->main).viewable; }, kWindowMs));
        QVERIFY(d.activate(s->main));
        d.key({key("ctrl+q")});
        QVERIFY(s->program.waitForEnd(kWindowMs) >= 0);
        QVERIFY2(s->program.readFile(QStringLiteral("Quorvil.ini"))
                     .contains("Columns=40,150,96,93,113,"), // the last one fills the rest
                 s->program.readFile(QStringLiteral("Quorvil.ini")).constData());
    }

    void backFromTheTrayWhereItWas() {
        s = std::make_unique<Session>(d, kAddress, "keep", "Op Keep");
        QVERIFY2(s->start("tray", 1, {}), s->program.output().constData());
        s->dragMainBy(QPoint(260, 170));
        const QRect place = d.window(s->main).frame;
        QVERIFY(s->toTray());
        QVERIFY(s->fromTray());
        QVERIFY2(waitFor([&] { return near(d.window(s->main).frame, place); }, kWindowMs),
                 qPrintable(rectText(d.window(s->main).frame) + QStringLiteral(" was ") +
                            rectText(place)));
    }

    // A chat window moved and sized, one of its toggles turned off: the next
    // start opens it there with the toggle off; a place kept for a screen
    // that is gone opens wholly on this one.
    void aChatWindowComesBackWhereItWasWithItsToggles() {
        s = std::make_unique<Session>(d, kAddress, "keep", "Op Keep");
        QVERIFY2(s->start("chat", 2, {}), s->program.output().constData());
        qulonglong chat = s->openChat(2);
        QVERIFY(chat);
        QCOMPARE(s->menuMarks(chat, key("alt+s"), 2, 2), QList<bool>({true, true}));
        s->dragBy(chat, QPoint(-150, 110));
        d.run(QStringLiteral("xdotool"), {QStringLiteral("windowsize"), QString::number(chat),
                                          QStringLiteral("820"), QStringLiteral("430")});
        QTest::qWait(300);
        // Show Join/Leave, the second item, off from the keyboard.
        QVERIFY(d.activate(chat));
        d.key({key("alt+s")});
        QVERIFY(s->program.waitForPopup(d));
        d.key({key("Down"), key("Return")});
        const QRect place = d.window(chat).frame;
        QVERIFY2(place.width() > 800, qPrintable(rectText(place)));
        auto quit = [&] {
            QVERIFY(d.activate(s->main));
            d.key({key("ctrl+q")});
            QVERIFY(s->program.waitForEnd(kWindowMs) >= 0);
        };
        quit();
        QByteArray config = s->program.readFile(QStringLiteral("Config.ini"));
        QVERIFY2(config.contains("LumettaShowJoinLeave=0") && config.contains("LumettaWindow="),
                 config.constData());

        QVERIFY(s->startProgram(2));
        chat = s->openChat(2);
        QVERIFY(chat);
        QVERIFY2(
            waitFor([&] { return near(d.window(chat).frame, place); }, kWindowMs),
            qPrintable(rectText(d.window(chat).frame) + QStringLiteral(" was ") + rectText(place)));
        QCOMPARE(s->menuMarks(chat, key("alt+s"), 2, 2), QList<bool>({true, false}));
        d.screenshot(shotPath(QStringLiteral("chat-window-kept-place")), s->program.pid());
        // The other bot's window keeps its own toggles.
        const qulonglong other = s->openChat(1);
        QVERIFY(other && other != chat);
        QCOMPARE(s->menuMarks(other, key("alt+s"), 2, 2), QList<bool>({true, true}));
        quit();

        // Kept on a larger screen, far to the right and below this one's edge.
        config = s->program.readFile(QStringLiteral("Config.ini"));
        const qsizetype at = config.indexOf("LumettaWindow=");
        QVERIFY(at >= 0);
        config.replace(at, config.indexOf('\n', at) - at, "LumettaWindow=2900,1700,820,430\r");
        s->program.writeFile(QStringLiteral("Config.ini"), config);
        QVERIFY(s->startProgram(2));
        chat = s->openChat(2);
        QVERIFY(chat);
        const QRect screen(0, 0, 1600, 1000);
        QVERIFY2(waitFor([&] { return screen.contains(d.window(chat).frame); }, kWindowMs),
                 qPrintable(rectText(d.window(chat).frame)));
        d.screenshot(shotPath(QStringLiteral("chat-window-onto-the-screen")), s->program.pid());
        // Moved onto the screen, not shrunk: it fits.
        const QRect onScreen = d.window(chat).frame;
        QVERIFY2(qAbs(onScreen.width() - place.width()) <= 3 &&
                     qAbs(onScreen.height() - place.height()) <= 3,
                 qPrintable(rectText(onScreen)));
    }

    void cleanup() {
        afterTest(d, s ? s->program.pid() : 0);
        s.reset();
    }

    void cleanupTestCase() { d.stop(); }
};

QTEST_GUILESS_MAIN(tst_remembered)
#include "tst_remembered.moc"

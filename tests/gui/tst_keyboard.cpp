// The program from the keyboard alone: the bot list's keys, the menus' access
// keys and shortcuts, the setup dialog's Enter and Escape, a chat window's menu.
#include "GuiRig.h"

using namespace gui;

namespace {

const QString kAddress = QStringLiteral("127.0.0.220");
constexpr int kBots = 3;

} // namespace

class tst_keyboard : public QObject {
    Q_OBJECT

    Desktop d;
    std::unique_ptr<Session> s;

    void startProgram() {
        s = std::make_unique<Session>(d, kAddress, "keys", "Op Keys");
        QVERIFY2(s->start("kbd", kBots, {}), s->program.output().constData());
    }
    QByteArray config() const { return s->program.readFile(QStringLiteral("Config.ini")); }
    QByteArray section(int n) const {
        const QByteArray c = config();
        const qsizetype at = c.indexOf("[" + QByteArray::number(n) + "]");
        if (at < 0)
            return {};
        const qsizetype next = c.indexOf("\n[", at);
        return c.mid(at, next < 0 ? -1 : next - at);
    }

  private slots:
    void initTestCase() { QUORVIL_START_DESKTOP(d); }

    // Row 2 under the list's cursor, then a key.
    void theBotListAnswersTheKeyboard_data() {
        QTest::addColumn<QStringList>("keys");
        QTest::addColumn<QString>("expect");
        QTest::newRow("Enter") << QStringList{key("Return")} << "chat";
        QTest::newRow("keypad Enter") << QStringList{key("KP_Enter")} << "chat";
        QTest::newRow("Menu key") << QStringList{key("Menu")} << "pop-up";
        QTest::newRow("Shift+F10") << QStringList{key("shift+F10")} << "pop-up";
        QTest::newRow("Delete") << QStringList{key("Delete")} << "question";
    }

    void theBotListAnswersTheKeyboard() {
        QFETCH(QStringList, keys);
        QFETCH(QString, expect);
        startProgram();
        QVERIFY(s->toRow(2));
        const QByteArray before = config();
        d.key(keys);
        if (expect == QLatin1String("chat")) {
            QVERIFY(waitFor([&] { return s->program.chatWindows(d).size() == 1; }, kWindowMs));
        } else if (expect == QLatin1String("pop-up")) {
            QVERIFY(s->program.waitForPopup(d));
            // At the row, inside the list, not wherever the pointer happens to be.
            const Window popup = s->program.popup(d);
            const QRect list = d.window(s->main).client.adjusted(0, 40, 0, 0);
            QVERIFY2(list.contains(popup.client.topLeft()),
                     qPrintable(
                         QStringLiteral("%1,%2").arg(popup.client.left()).arg(popup.client.top())));
            // Its first item, View Chat, for the bot of that row.
            d.key({key("Return")});
            QVERIFY(waitFor([&] { return s->program.chatWindows(d).size() == 1; }, kWindowMs));
        } else {
            const Window box = s->waitForMessageBox();
            QVERIFY(box);
            QVERIFY2(s->messageText(box).contains(QLatin1String("kbd2")),
                     qPrintable(d.selection()));
            d.key({key("n")}); // No: nothing goes
            QVERIFY(waitFor([&] { return !s->program.messageBox(d); }, kWindowMs));
            QTest::qWait(200);
            QCOMPARE(config(), before);
        }
    }

    void menusAndShortcuts_data() {
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QString>("expect");
        QTest::newRow("Alt+S opens Settings") << "alt+s"
                                              << "pop-up";
        QTest::newRow("Alt+E opens Edit") << "alt+e"
                                          << "pop-up";
        QTest::newRow("F10 opens the menu bar") << "F10"
                                                << "pop-up";
        QTest::newRow("Ctrl+N is Add Bot") << "ctrl+n"
                                           << "dialog";
        QTest::newRow("Ctrl+Shift+C is Connect All") << "ctrl+shift+c"
                                                     << "connected";
        QTest::newRow("Ctrl+Q is Exit") << "ctrl+q"
                                        << "ended";
    }

    void menusAndShortcuts() {
        QFETCH(QString, keys);
        QFETCH(QString, expect);
        startProgram();
        QVERIFY(d.activate(s->main));
        d.key({keys});
        if (expect == QLatin1String("pop-up"))
            QVERIFY(s->program.waitForPopup(d));
        else if (expect == QLatin1String("dialog"))
            QVERIFY(waitFor([&] { return s->setupDialog() != 0; }, kWindowMs));
        else if (expect == QLatin1String("connected"))
            QVERIFY(waitFor([&] { return s->watch.inChannel.size() == kBots; }, kLogonMs));
        else
            QVERIFY(s->program.waitForEnd(kWindowMs) >= 0);
    }

    // From the start, typing goes to the send box and Enter sends it.
    void typingAtStartGoesToTheSendBox() {
        startProgram();
        QVERIFY(d.activate(s->main));
        d.type(QStringLiteral("first words"));
        d.key({key("Return")});
        QVERIFY(waitFor([&] { return s->consoleText().contains("<All Bots> first words"); },
                        kWindowMs));
    }

    // Typing lands in the first box each time the dialog opens; Enter is
    // Done, Escape is Cancel.
    void theSetupDialogFromTheKeyboard_data() {
        QTest::addColumn<QStringList>("before"); // keys before the dialog opens for good
        QTest::addColumn<QString>("end");
        QTest::addColumn<int>("saved"); // section the typed name is saved in; 0: none
        QTest::newRow("Enter is Done") << QStringList{} << "Return" << 4;
        QTest::newRow("Escape is Cancel") << QStringList{} << "Escape" << 0;
        QTest::newRow("opened a second time")
            << QStringList{key("ctrl+n"), key("Escape")} << "Return" << 4;
        // The pop-up's Configure by its access key, for the bot of row 1.
        QTest::newRow("Configure")
            << QStringList{key("alt+t"), key("Home"), key("Menu"), key("f")} << "Return" << 1;
    }

    void theSetupDialogFromTheKeyboard() {
        QFETCH(QStringList, before);
        QFETCH(QString, end);
        QFETCH(int, saved);
        startProgram();
        QVERIFY(d.activate(s->main));
        for (const QString& k : before) {
            d.key({k});
            QTest::qWait(200);
        }
        if (saved != 1) {
            QVERIFY(waitFor([&] { return !s->setupDialog(); }, kWindowMs));
            d.key({key("ctrl+n")});
        }
        QVERIFY(waitFor([&] { return s->setupDialog() != 0; }, kWindowMs));
        QVERIFY(waitFor([&] { return d.activeWindow() == s->setupDialog(); }, kWindowMs));
        d.key({key("ctrl+a")});
        d.type(QStringLiteral("typed"));
        d.key({end});
        QVERIFY(waitFor([&] { return !s->setupDialog(); }, kWindowMs));
        QTest::qWait(200);
        if (saved) {
            QVERIFY2(section(saved).contains("Username=typed\r\n"), config().constData());
        } else {
            QVERIFY(!config().contains("typed"));
            QVERIFY(section(kBots + 1).isEmpty());
        }
    }

    // Alt+S in a chat window opens its Settings menu and types nothing.
    void aChatWindowsMenuByItsAccessKey() {
        startProgram();
        QVERIFY(s->toRow(1));
        d.key({key("Return")});
        QVERIFY(waitFor([&] { return s->program.chatWindows(d).size() == 1; }, kWindowMs));
        const qulonglong chat = s->program.chatWindows(d).first();
        QVERIFY(waitFor([&] { return d.activeWindow() == chat; }, kWindowMs));
        // The caret is in the send box from the start.
        d.type(QStringLiteral("abc"));
        d.key({key("alt+s")});
        QVERIFY(s->program.waitForPopup(d));
        d.key({key("Escape")});
        QVERIFY(waitFor([&] { return !s->program.popup(d); }, kWindowMs));
        d.key({key("Escape")}); // out of the menu bar, back to the send box
        d.key({key("ctrl+a"), key("ctrl+c")});
        QCOMPARE(d.clipboard(), QStringLiteral("abc"));
    }

    void cleanup() {
        afterTest(d, s ? s->program.pid() : 0);
        s.reset();
    }

    void cleanupTestCase() { d.stop(); }
};

QTEST_GUILESS_MAIN(tst_keyboard)
#include "tst_keyboard.moc"

// The main window: menus, toolbar, tabs, layout, the bot list pop-up, the
// send box, and the guard from every place that has it.
#include "WindowRig.h"

#include <support/FakePeer.h>
#include <support/TestProgram.h>

#include <connection/SocketEvents.h>
#include <program/Core.h>
#include <ui/frmConfig.h>
#include <ui/frmMain.h>
#include <ui/modTray.h>
#include <uisupport/Twips.h>

#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTabBar>
#include <QTcpSocket>
#include <QTest>
#include <QTextEdit>
#include <QToolBar>
#include <QTreeView>

namespace {

// As the menus show them: the access keys' marks left out.
QStringList captions(const QList<QAction*>& actions) {
    // Separators are kept as "-", so the expected lists also fix where the groups of a menu
    // divide.
    QStringList out;
    for (QAction* a : actions)
        out << (a->isSeparator() ? QStringLiteral("-") : frmMain::shownText(a->text()));
    return out;
}

// The letters that are access keys, one per item; empty for an item without one.
QStringList accessKeys(const QList<QAction*>& actions) {
    QStringList out;
    for (QAction* a : actions) {
        if (a->isSeparator())
            continue;
        // A doubled ampersand is a literal one, not a mark, so it has to go before the search. "A
        // && &B" then yields "b".
        const QString t = QString(a->text()).remove(QStringLiteral("&&"));
        const qsizetype at = t.indexOf(QLatin1Char('&'));
        // Lower case makes "C" and "c" the same key, as they are for the user. A mark at the very
        // end has no letter after it and gives an empty entry.
        out << (at >= 0 && at + 1 < t.size() ? t.mid(at + 1, 1).toLower() : QString());
    }
    return out;
}

// Compared word for word with the texts the door collects, so a change of wording in the program
// has to be made here too.
const QString kGuard = QStringLiteral("Please close the configuration window before continuing");

} // namespace

class tst_mainwindow : public QObject {
    Q_OBJECT

    using Rig = WindowRig;

    // The tests count on these bots getting BotIds 1, 2 and 3 in this order: "two" is connection 2
    // and shows up as "ShowDialog|2".
    static QList<Bot> three() {
        return {{{"Username", "one"}, {"Plugin", "Recorder"}},
                {{"Username", "two"}, {"Plugin", "Recorder"}},
                {{"Username", "three"}, {"Plugin", "Recorder"}}};
    }

  private slots:
    // The recorded calls are shared by the whole process. Without clearing them before each test
    // and data row, a call from an earlier one could satisfy a check.
    void init() { TestProgram::recorderCalls().clear(); }

    void menusToolbarAndTabs() {
        Rig r(QList<Bot>{});
        frmMain& w = *r.w;
        const QList<QAction*> top = w.menuBar()->actions();
        QCOMPARE(captions(top), QStringList({"File", "Edit", "Settings", "Help"}));
        QCOMPARE(captions(top[0]->menu()->actions()),
                 QStringList({"Add Bot", "-", "Connect All", "Disconnect All", "-", "Exit"}));
        const QList<QAction*> settings = top[2]->menu()->actions();
        QCOMPARE(captions(settings),
                 QStringList({"Auto Connect", "Minimize to Tray", "-", "Program Settings..."}));
        QVERIFY(settings[0]->isCheckable() && !settings[0]->isChecked());
        QVERIFY(settings[1]->isCheckable() && settings[1]->isChecked());
        QCOMPARE(captions(w.popupMenu()->actions()),
                 QStringList({"View Chat", "Filter Console by This Bot", "-", "Connect",
                              "Disconnect", "Reconnect", "-", "Configure", "Delete"}));
        // Every menu and item has an access key, none used twice in one menu.
        QList<QList<QAction*>> menus{top, w.popupMenu()->actions()};
        for (QAction* a : top)
            menus << a->menu()->actions();
        for (const QList<QAction*>& m : menus) {
            const QStringList keys = accessKeys(m);
            // accessKeys gives an empty string for an item without a key, so finding one means the
            // menu is incomplete.
            QVERIFY2(!keys.contains(QString()), qPrintable(captions(m).join(", ")));
            // The set drops repeats, so it is smaller than the list as soon as two items share a
            // letter.
            QCOMPARE(QSet<QString>(keys.begin(), keys.end()).size(), keys.size());
        }
        QCOMPARE(captions(w.Toolbar1()->actions()),
                 QStringList({"-", "Connect All", "Disconnect All", "-", "Add Bot"}));
        QCOMPARE(w.tabBar()->tabText(0), QString("C&onsole"));
        QCOMPARE(w.tabBar()->tabText(1), QString("Bo&t List"));
        QCOMPARE(w.txtSend()->maxLength(), 150);

        w.show();
        // isVisible() is true only once the window itself is shown, so the checks of what each tab
        // displays have to wait for it.
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QVERIFY(w.rtbCon()->isVisible() && !w.botlist()->isVisible());
        w.tabBar()->setCurrentIndex(1);
        QVERIFY(!w.rtbCon()->isVisible() && !w.txtSend()->isVisible() && w.botlist()->isVisible());
    }

    void layoutFollowsTheInnerArea() {
        Rig r(QList<Bot>{});
        frmMain& w = *r.w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.resize(700, 500);
        // The window system may apply a resize later, so the test waits for the new width before
        // deriving any position from it.
        QTRY_COMPARE(w.centralWidget()->width(), 700);
        auto px = [&](int twips) { return Twips::toPixels(&w, twips); };
        // The expected places are worked out in twips from the actual inner area. At 96 dots per
        // inch a pixel is 15 twips, so 700 pixels make W 10500 and the send box 9050 wide.
        const int W = Twips::fromPixels(&w, w.centralWidget()->width());
        const int H = Twips::fromPixels(&w, w.centralWidget()->height());
        QCOMPARE(w.SSTab1()->geometry(), QRect(0, px(420), px(W), px(H - 420)));
        // The send box ends at W - 1330 and the button starts at W - 1220, a gap of 110 twips. The
        // button then ends 150 short of the right edge.
        QCOMPARE(w.txtSend()->geometry(), QRect(px(120), px(H - 920), px(W - 1450), px(315)));
        QCOMPARE(w.btnSend()->geometry(), QRect(px(W - 1220), px(H - 920), px(1070), px(300)));
        // The console ends at H - 1020, just above the send row at H - 920. The bot list below may
        // reach down to H - 600, because the send box is hidden on its tab.
        QCOMPARE(w.rtbCon()->geometry(), QRect(px(120), px(480), px(W - 240), px(H - 1500)));
        QCOMPARE(w.botlist()->geometry(), QRect(px(120), px(480), px(W - 240), px(H - 1080)));

        // Too low: everything stays where it was.
        const QRect before = w.txtSend()->geometry();
        w.resize(700, w.menuBar()->height() + px(1500));
        // Without this wait the comparison would pass on the old geometry before the resize had
        // taken place.
        QTRY_VERIFY(w.centralWidget()->height() < px(2000));
        QCOMPARE(w.txtSend()->geometry(), before);
        // Too narrow: no negative widths.
        w.resize(60, 500);
        // Below 1450 twips the formula W - 1450 turns negative, which is the case under test.
        QTRY_VERIFY(w.centralWidget()->width() < px(1450));
        QVERIFY(w.txtSend()->width() >= 0);
    }

    void sendBoxEchoesAndReportsDisconnectedBots() {
        Rig r(three());
        r.w->show();
        QVERIFY(QTest::qWaitForWindowExposed(r.w.get()));
        Core& core = r.core();
        FakePeer server(FakePeer::Kind::Bnet, QStringLiteral("127.0.0.31"), 6112);
        QVERIFY(server.listening());
        // Connects only bot 2, so one Send meets both a connected bot and disconnected ones. The
        // peer has to be listening already.
        SocketEvents::ConnectBnet(core.net, 2, "127.0.0.31", 6112);
        QTRY_COMPARE(core.net.connection(2)->state(BotLink::Bnet), QAbstractSocket::ConnectedState);
        // Both ends must have seen the connection before frames are counted, or the count taken
        // next would have no firm base.
        QVERIFY(server.waitForConnection());
        const int framesBefore = server.count(0x0E);

        r.w->txtSend()->setText("hello");
        const int linesBefore = core.console.lineCount();
        QTest::keyClick(r.w->txtSend(), Qt::Key_Return);
        // Takes only the lines this Send added: the echo first, then one line for each
        // disconnected bot in list order. Bot two is connected and gets no such line.
        const QStringList lines = core.console.plainText().split("\r\n").mid(linesBefore, 3);
        QCOMPARE(lines.size(), 3);
        QVERIFY2(lines[0].endsWith("<All Bots> hello"), qPrintable(lines[0]));
        QVERIFY2(lines[1].endsWith("] one is disconnected."), qPrintable(lines[1]));
        QVERIFY2(lines[2].endsWith("] three is disconnected."), qPrintable(lines[2]));
        // The console lines are there at once, but the frame travels through a socket and needs
        // the event loop to run.
        QVERIFY(server.waitForFrame(0x0E));
        QCOMPARE(server.count(0x0E), framesBefore + 1);
        QVERIFY(server.lastFrame(0x0E).contains("hello"));
        // The next step relies on this too: its click and key press must find the box empty.
        QVERIFY(r.w->txtSend()->text().isEmpty());

        // Empty: nothing at all.
        const int lineCount = core.console.lineCount();
        r.w->btnSend()->click();
        QTest::keyClick(r.w->txtSend(), Qt::Key_Return);
        QCOMPARE(core.console.lineCount(), lineCount);
        QCOMPARE(server.count(0x0E), framesBefore + 1);

        // Enter sends from anywhere in the window, once (on the bot list it opens a chat window).
        r.w->txtSend()->setText("from the console");
        // Key_Enter is the keypad key, a different code from the Key_Return used above, so both
        // are covered.
        QTest::keyClick(r.w->rtbCon(), Qt::Key_Enter);
        QCOMPARE(core.console.plainText().count("<All Bots> from the console"), 1);
        QTRY_VERIFY(server.raw().contains("from the console"));

        // The command word restarts the logon on the open connection; other spellings are chat.
        const QByteArray restart("\x01\xFF\x50", 3);
        // The first logon must have arrived before the command is sent; otherwise it could be
        // mistaken for the restart.
        QTRY_COMPARE(server.raw().count(restart), 1); // the logon the connection began with
        r.w->txtSend()->setText("qawim");
        r.w->Send();
        QTRY_COMPARE(server.raw().count(restart), 2);
        // This has to stand before the loop, which does send "qawim " as chat and would make the
        // check fail.
        QVERIFY(!server.raw().contains("qawim"));
        for (const char* ordinary : {"Qawim", "qawim "}) {
            r.w->txtSend()->setText(ordinary);
            r.w->Send();
            // The closing zero byte proves that the text arrived whole. If the trailing space were
            // trimmed, "qawim " followed by zero would not be found.
            QTRY_VERIFY(server.raw().contains(QByteArray(ordinary) + '\0'));
        }
        QCOMPARE(server.raw().count(restart), 2);
    }

    void deletedBotsAreSkippedBySend() {
        Rig r(three());
        // selectRow counts from 1, so this is the bot called two. Deleting the middle one leaves a
        // gap that Send has to step over.
        r.w->selectRow(2);
        r.w->action("Delete")->trigger();
        QCOMPARE(r.core().rowCount(), 2);
        r.w->txtSend()->setText("x");
        r.w->Send();
        const QString log = r.core().console.plainText();
        // The lines are written during Send itself, so no waiting is needed.
        QVERIFY(log.contains("] one is disconnected.") && log.contains("] three is disconnected."));
        QVERIFY(!log.contains("two is disconnected."));
    }

    void popupOpensOnAnEmptyListAndItsItemsDoNothing() {
        Rig r(QList<Bot>{});
        frmMain& w = *r.w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.tabBar()->setCurrentIndex(1);
        // The release alone opens the menu; with no bots, the point lies on empty list area.
        QTest::mouseRelease(w.botlist()->viewport(), Qt::RightButton, {}, QPoint(20, 20));
        QTRY_VERIFY(w.popupMenu()->isVisible());
        w.popupMenu()->hide();
        w.action("View Chat")->trigger();
        w.action("Configure")->trigger();
        // With no bot to act on, the items must neither open the setup window nor raise a message.
        QVERIFY(!w.config()->isVisible());
        QVERIFY(r.p.door.texts.isEmpty());
    }

    void viewChatAndDoubleClickShowThePluginWindow() {
        Rig r(three());
        r.w->selectRow(2);
        r.w->action("View Chat")->trigger();
        QVERIFY(TestProgram::recorderCalls().contains("ShowDialog|2"));
        TestProgram::recorderCalls().clear();
        r.w->show();
        // The list must be on screen and its tab in front before visualRect can give a usable
        // place to click.
        QVERIFY(QTest::qWaitForWindowExposed(r.w.get()));
        r.w->tabBar()->setCurrentIndex(1);
        QTreeView* list = r.w->botlist();
        // Model rows count from 0, unlike selectRow, so row 2 is the bot with BotId 3.
        const QPoint at = list->visualRect(r.core().botList.index(2, 1)).center();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
        QVERIFY(TestProgram::recorderCalls().contains("ShowDialog|3"));
    }

    void guardRefusesEveryListedCommand_data() {
        QTest::addColumn<QString>("command");
        for (const char* c : {"Add Bot", "Connect All", "Disconnect All", "View Chat", "Connect",
                              "Disconnect", "Reconnect", "Configure", "Delete"})
            QTest::newRow(c) << QString::fromLatin1(c);
    }
    void guardRefusesEveryListedCommand() {
        QFETCH(QString, command);
        Rig r(three());
        // The selected bot differs from the one being edited. If Configure slipped past the guard,
        // EditBotId would no longer be 2.
        r.w->selectRow(1);
        r.w->config()->Configure(2);
        QVERIFY(r.w->config()->isVisible());
        // Taken once the setup window is open, and the recorded calls are cleared after it too, so
        // whatever differs later comes from the command alone.
        const QByteArray logBefore = r.core().console.plainText().toUtf8();
        TestProgram::recorderCalls().clear();
        r.w->action(command)->trigger();
        // Comparing the whole list checks that the refusal came exactly once and that nothing else
        // was said.
        QCOMPARE(r.p.door.texts, QStringList{kGuard});
        QCOMPARE(r.core().rowCount(), 3);
        QCOMPARE(r.core().EditBotId(), qint16(2));
        QCOMPARE(r.core().console.plainText().toUtf8(), logBefore);
        QVERIFY(TestProgram::recorderCalls().isEmpty());
    }

    void guardAppliesFromTheTrayButNotToExitOrSend() {
        Rig r(three());
        QMenu* menu = r.w->tray()->menu();
        QCOMPARE(captions(menu->actions()), QStringList({"one", "two", "three", "-", "Exit"}));
        r.w->config()->AddBot();
        // Lets events already waiting run before the tray item is used.
        QTest::qWait(0);
        QAction* two = menu->actions().at(1);
        two->trigger();
        QCOMPARE(r.p.door.texts, QStringList{kGuard});
        QVERIFY(!TestProgram::recorderCalls().contains("ShowDialog|2"));

        r.w->txtSend()->setText("still sends");
        r.w->Send();
        QVERIFY(r.core().console.plainText().contains("<All Bots> still sends"));
        // Still the one refusal from the tray item: Send added none.
        QCOMPARE(r.p.door.texts.size(), 1);

        r.w->config()->txtUsername->setText("four");
        // Saving adds the bot and ends the editing, so the guard lets the same tray item through
        // afterwards.
        r.w->config()->cmdSave_Click();
        QCOMPARE(captions(menu->actions()),
                 QStringList({"one", "two", "three", "four", "-", "Exit"}));
        // The item is looked up again, so the test does not depend on the earlier QAction
        // outliving the change of the list.
        menu->actions().at(1)->trigger();
        QVERIFY(TestProgram::recorderCalls().contains("ShowDialog|2"));

        // BotIds from the separator's own number on still list before it.
        r.core().tray.create(9999, "edge");
        r.core().tray.create(12000, "far");
        QCOMPARE(captions(menu->actions()),
                 QStringList({"one", "two", "three", "four", "edge", "far", "-", "Exit"}));
    }

    void minimisingWithoutTheTraySettingStaysOnTheTaskbar() {
        Rig r(QList<Bot>{});
        frmMain& w = *r.w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // The setting starts out checked, as the menu test shows, so it has to be turned off
        // first.
        w.action("Minimize to Tray")->setChecked(false);
        w.showMinimized();
        QTest::qWait(0);
        QVERIFY(!w.tray()->iconShown());
        // A minimised window still counts as visible to Qt, whereas one hidden in the tray would
        // not.
        QVERIFY(w.isVisible());
    }
};

QTEST_MAIN(tst_mainwindow)
#include "tst_mainwindow.moc"

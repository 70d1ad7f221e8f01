// A bot's chat window: hidden until shown, made fresh by LoadForm, closed
// only by hiding, its own toggles, the send box and the layout.
#include "LumettaFixture.h"

#include <QAction>
#include <QLineEdit>
#include <QPointer>
#include <QScreen>
#include <QTest>

using namespace lumettatest;
using PluginContract::Member;

// Follows a bot's chat window through its life: made at the first ShowDialog, hidden by closing,
// replaced by LoadForm and freed once nothing can show it again. Tests act on it as a person
// would, by menu actions, typed keys, moving and closing, then read the window through WindowOf,
// PaneOf and RowsOf and the host's side through FakeApi's calls and settings. Most use the
// fixture's shared plugin object; those about letting go make a second one, so that the shared one
// outlives them. Some outcomes come with a delay, so those checks wait or run the event loop
// first.
class tst_chatwindow : public QObject, public PluginFixture {
    Q_OBJECT

  public:
    // Numbers start at 100 and are handed out once each, so a window left over from an earlier
    // test is not found under a later test's number.
    tst_chatwindow() : PluginFixture(100) {}

    // Counts the plugin's windows of all bots, hidden ones included, since topLevelWidgets() lists
    // both. The class is known here just by its name, so that is compared, and each match adds 1.
    static int lumettaWindows() {
        int n = 0;
        for (QWidget* w : QApplication::topLevelWidgets())
            n += qstrcmp(w->metaObject()->className(), "Lumetta::LumettaWindow") == 0;
        return n;
    }

  private slots:
    void initTestCase() { start(); }
    // Clears the recorded calls before each test and data row; kept settings stay, under the
    // numbers of the bots they belong to.
    void init() { api.calls.clear(); }

    // Events that arrive before the first ShowDialog must all be there afterwards: lines, list
    // rows and channel title.
    void hiddenWindowKeepsEverythingUntilShown() {
        using namespace PluginContract;
        const qint16 id = loadedBot();
        QVERIFY(Call(plugin(), OnChannel, id, QByteArray("Lobby"), 0));
        QVERIFY(Call(plugin(), OnUser, id, QByteArray("zed"), 2, QByteArray("RATS"), 20));
        QVERIFY(Call(plugin(), OnTalk, id, QByteArray("zed"), 2, QByteArray("hello"), 20));
        QVERIFY(!WindowOf(id)); // nothing made for a window nobody looked at
        QVERIFY(Call(plugin(), ShowDialog, id));
        QMainWindow* w = WindowOf(id);
        QVERIFY(w && w->isVisible());
        // The name in the title is FakeApi's answer for "Username", which is "bot" and the bot's
        // number.
        QCOMPARE(w->windowTitle(), QStringLiteral("Lumetta Plugin - bot%1").arg(id));
        QCOMPARE(lines(PaneOf(id)),
                 (QStringList{"Joined Channel: Lobby", "zed is in the channel with a ping of 20",
                              "<zed> hello"}));
        // Name, icon and lag as RowsOf joins them. The lag value is not the ping itself: a ping of
        // 20 gives 16 here, and so does a ping of 0 in the next test.
        QCOMPARE(rowsOf(id), QStringList{"zed:6:16"});
        QCOMPARE(w->findChild<QLabel*>(QStringLiteral("txtChannelInfo"))->text(),
                 QStringLiteral("Lobby"));
        QVERIFY(PaneOf(id)->isReadOnly());
    }

    // ShowDialog alone must be enough to set a bot up, so nextBot() is used here in place of
    // loadedBot().
    void showDialogWithoutLoadFormMakesTheWindow() {
        const qint16 id = nextBot();
        QVERIFY(Call(plugin(), PluginContract::ShowDialog, id));
        QVERIFY(WindowOf(id) && WindowOf(id)->isVisible());
        QVERIFY(Call(plugin(), PluginContract::OnUser, id, QByteArray("a"), 0, QByteArray(), 0));
        QCOMPARE(rowsOf(id), QStringList{"a:0:16"});
    }

    void loadFormAgainStartsAFreshWindow() {
        const qint16 id = loadedBot();
        QVERIFY(Call(plugin(), PluginContract::OnInfo, id, QByteArray("old")));
        // The comma runs shownPane first, which makes the window, and WindowOf after it. The other
        // way round there would be no window to find yet.
        QMainWindow* old = (shownPane(id), WindowOf(id));
        QVERIFY(Call(plugin(), PluginContract::LoadForm, id));
        QVERIFY(old->isVisible()); // not closed
        QVERIFY(Call(plugin(), PluginContract::OnInfo, id, QByteArray("new")));
        // The event after the second LoadForm belongs to the new form, so the old window, though
        // still on screen, must not receive it.
        QCOMPARE(lines(old->findChild<QTextEdit*>(QStringLiteral("rtbChat"))),
                 QStringList{"Info: old"});
        // WindowOf returns the first visible window with the bot's number. With the old one still
        // open, its pane could be read in place of the new one's.
        old->hide();
        QCOMPARE(lines(shownPane(id)), QStringList{"Info: new"});
        QVERIFY(WindowOf(id) != old);
    }

    void closingOnlyHides() {
        const qint16 id = loadedBot();
        QTextEdit* pane = shownPane(id);
        QVERIFY(Call(plugin(), PluginContract::OnInfo, id, QByteArray("kept")));
        QMainWindow* w = WindowOf(id);
        // close() returns false because the window refuses the close event, yet it is hidden
        // afterwards.
        QVERIFY(!w->close());
        QVERIFY(!w->isVisible());
        QCOMPARE(WindowOf(id), w);
        QVERIFY(Call(plugin(), PluginContract::OnInfo, id, QByteArray("while hidden")));
        QVERIFY(Call(plugin(), PluginContract::ShowDialog, id));
        QVERIFY(w->isVisible());
        // The same pane object as before, not a copy filled again, and it has caught up with the
        // line sent while it was hidden.
        QCOMPARE(PaneOf(id), pane);
        QCOMPARE(lines(pane), (QStringList{"Info: kept", "Info: while hidden"}));
    }

    // Two bots share one plugin object, so this checks that lines, rows and toggles are held per
    // bot.
    void twoBotsKeepTheirOwnWindowsAndToggles() {
        using namespace PluginContract;
        const qint16 a = loadedBot(), b = loadedBot();
        QVERIFY(Call(plugin(), OnTalk, a, QByteArray("x"), 0, QByteArray("to a"), 0));
        QVERIFY(Call(plugin(), OnTalk, b, QByteArray("y"), 0, QByteArray("to b"), 0));
        QTextEdit* paneA = shownPane(a);
        QTextEdit* paneB = shownPane(b);
        QVERIFY(paneA != paneB);
        QCOMPARE(lines(paneA), QStringList{"<x> to a"});
        QCOMPARE(lines(paneB), QStringList{"<y> to b"});

        auto* jlA = WindowOf(a)->findChild<QAction*>(QStringLiteral("mnuJL"));
        auto* flagsA = WindowOf(a)->findChild<QAction*>(QStringLiteral("mnuFlags"));
        QVERIFY(jlA && flagsA);
        QVERIFY(jlA->isCheckable() && jlA->isChecked() && flagsA->isChecked());
        QCOMPARE(jlA->text(), QStringLiteral("Show &Join/Leave"));
        QCOMPARE(flagsA->text(), QStringLiteral("Show &Flag Updates"));
        // trigger() acts like a click on the menu item: it flips the check mark and sends the
        // signals that go with it.
        jlA->trigger();
        flagsA->trigger();
        QVERIFY(!jlA->isChecked());
        for (qint16 id : {a, b}) {
            QVERIFY(Call(plugin(), OnJoin, id, QByteArray("j"), 0, QByteArray(), 0));
            QVERIFY(Call(plugin(), OnFlags, id, QByteArray("j"), 0, QByteArray(), 0));
        }
        QCOMPARE(lines(paneA), QStringList{"<x> to a"});
        QCOMPARE(rowsOf(a), QStringList{"j:0:16"}); // the row still comes
        // Bot b got the same two events with its toggles untouched, so both lines appear there.
        QCOMPARE(lines(paneB),
                 (QStringList{"<y> to b", "j has joined the channel.", "Flag Update: j => 0"}));
        // With join and leave lines off, leaving still takes the row out of the list; the pane
        // stays at its one line.
        QVERIFY(Call(plugin(), OnLeave, a, QByteArray("j"), 0));
        QVERIFY(rowsOf(a).isEmpty());
        QCOMPARE(lines(paneA).size(), 1);
        jlA->trigger();
        QVERIFY(Call(plugin(), OnJoin, a, QByteArray("k"), 0, QByteArray(), 0));
        QCOMPARE(lines(paneA).last(), QStringLiteral("k has joined the channel."));
    }

    // "%1" in the expected calls stands for the bot's number, which sendBox fills in because it is
    // not known yet here.
    void sendBox_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("hostCalls");
        // The word "test" has two effects in a fixed order: the console message first, then the
        // text sent like any other.
        QTest::newRow("test") << "test"
                              << QStringList{"WriteConsole|Hello, this is a test.|%1",
                                             "SendText|test|%1"};
        // Return on an empty box still makes a SendText call, with empty text.
        QTest::newRow("empty") << "" << QStringList{"SendText||%1"};
        // The comparison with "test" is exact: another case, or a longer word that begins with it,
        // is just sent.
        QTest::newRow("not quite test") << "Test" << QStringList{"SendText|Test|%1"};
        QTest::newRow("longer") << "testing" << QStringList{"SendText|testing|%1"};
        QTest::newRow("command") << "/who x" << QStringList{"SendText|/who x|%1"};
    }

    void sendBox() {
        QFETCH(QString, typed);
        QFETCH(QStringList, hostCalls);
        const qint16 id = loadedBot();
        shownPane(id);
        auto* box = WindowOf(id)->findChild<QComboBox*>(QStringLiteral("txtSendBNET"));
        QVERIFY(box && box->isEditable());
        // The keys go to the line edit inside the editable combo box, since that is the widget
        // that takes typing and Return.
        QTest::keyClicks(box->lineEdit(), typed);
        QTest::keyClick(box->lineEdit(), Qt::Key_Return);
        for (QString& c : hostCalls)
            c = c.arg(id);
        // Compares the whole list, so an extra call or a wrong order fails as well. GetSetting and
        // WriteSetting record nothing in calls and cannot disturb it.
        QCOMPARE(api.calls, hostCalls);
        QCOMPARE(box->currentText(), QString());
        // By default an editable combo box adds the typed text to its items on Return. A count of
        // 0 shows that this does not happen here.
        QCOMPARE(box->count(), 0);
        QVERIFY(lines(PaneOf(id)).isEmpty()); // the line comes back through OnMeTalk only
    }

    // What was kept for the bot is read when its form is made, and what the
    // person changes is kept: each toggle at once, the place once it settles.
    void keptTogglesAndPlaceComeBackAndAreKept() {
        using namespace PluginContract;
        // The settings must be in place before LoadForm reads them, so the bot is loaded by hand
        // further down and not by loadedBot().
        const qint16 id = nextBot();
        api.settings.insert({id, "LumettaShowFlags"}, "0");
        api.settings.insert({id, "LumettaWindow"}, "40,30,700,420");
        QVERIFY(Call(plugin(), LoadForm, id));
        // Sent before there is a window: the kept "0" must already hold back the flag line, while
        // the join line comes through.
        QVERIFY(Call(plugin(), OnFlags, id, QByteArray("f"), 2, QByteArray(), 0));
        QVERIFY(Call(plugin(), OnJoin, id, QByteArray("j"), 0, QByteArray(), 0));
        QTextEdit* pane = shownPane(id);
        QCOMPARE(lines(pane), QStringList{"j has joined the channel."});
        QMainWindow* w = WindowOf(id);
        // The kept text is x, y, width, height. pos() includes the window frame and size() does
        // not, so the two are put together here in the same way.
        QCOMPARE(QRect(w->pos(), w->size()), QRect(40, 30, 700, 420));
        auto* flags = w->findChild<QAction*>(QStringLiteral("mnuFlags"));
        auto* jl = w->findChild<QAction*>(QStringLiteral("mnuJL"));
        QVERIFY(!flags->isChecked() && jl->isChecked());
        // Reading a setting that is absent uses "on" and does not write that default back.
        QVERIFY(!api.settings.contains({id, "LumettaShowJoinLeave"}));

        jl->trigger();
        QCOMPARE(api.settings.value({id, "LumettaShowJoinLeave"}), QByteArray("0"));
        QCOMPARE(api.settings.value({id, "LumettaShowFlags"}), QByteArray("0"));
        // Opening it where it was kept keeps nothing; the person moving it does.
        QTest::qWait(600);
        QCOMPARE(api.settings.value({id, "LumettaWindow"}), QByteArray("40,30,700,420"));
        w->move(90, 60);
        // The place is written some time after the move, so this polls until it arrives. The size
        // part stays as it was.
        QTRY_COMPARE(api.settings.value({id, "LumettaWindow"}), QByteArray("90,60,700,420"));
        // Hidden before it settled, the place is kept at once.
        w->resize(720, 430);
        w->hide();
        // No waiting here: hide() itself must have written the new size, without the delay a move
        // has.
        QCOMPARE(api.settings.value({id, "LumettaWindow"}), QByteArray("90,60,720,430"));
    }

    // A plugin object let go of (its bot deleted) keeps nothing more for
    // its bots: the bot's section may be gone or another bot's by now.
    void aBotLetGoOfKeepsNothingMore() {
        // A second plugin object, so that it can be destroyed without taking the shared one from
        // the tests that follow.
        std::unique_ptr<QObject> other = CreateLumetta();
        QVERIFY(qvcom::PutRef(other.get(), PluginContract::kHostProperty, &api));
        // The number still comes from the shared counter, because the module's state spans both
        // plugin objects.
        const qint16 id = nextBot();
        QVERIFY(Call(other.get(), PluginContract::LoadForm, id));
        QVERIFY(Call(other.get(), PluginContract::ShowDialog, id));
        QMainWindow* w = WindowOf(id);
        QVERIFY(w && w->isVisible());
        QTest::qWait(600); // settled where the program put it: nothing kept
        QVERIFY(!api.settings.contains({id, "LumettaWindow"}));
        // Starts a change of place that has not settled yet when the object goes away on the next
        // line.
        w->move(w->x() + 30, w->y() + 20);
        other.reset();
        // Letting go hides the window at once. Hiding normally writes an unsettled place, so the
        // check after the wait shows that this write, and the delayed one, are both left out.
        QVERIFY(!w->isVisible());
        QTest::qWait(600);
        QVERIFY(!api.settings.contains({id, "LumettaWindow"}));
    }

    // A window nothing can show again any more is freed, with its pane and
    // its list: a user who deletes bots, or loads them again, gets the memory
    // back. One still open when its bot is loaded again stays open until it
    // is closed.
    void windowsNothingCanShowAgainAreFreed_data() {
        // Each road is a way for a window to lose its bot; the test branches on this text.
        QTest::addColumn<QString>("road");
        QTest::newRow("its plugin object let go of") << "release";
        QTest::newRow("loaded again while hidden") << "reload hidden";
        QTest::newRow("loaded again while open, then closed") << "reload open";
        QTest::newRow("another object loaded the bot, then the first let go") << "taken over";
    }
    void windowsNothingCanShowAgainAreFreed() {
        QFETCH(QString, road);
        // Earlier tests leave hidden windows behind, so the final count is compared with this one
        // and not with zero.
        const int windowsBefore = lumettaWindows();
        std::unique_ptr<QObject> other = CreateLumetta();
        QVERIFY(qvcom::PutRef(other.get(), PluginContract::kHostProperty, &api));
        const qint16 id = nextBot();
        QVERIFY(Call(other.get(), PluginContract::LoadForm, id));
        QVERIFY(Call(other.get(), PluginContract::OnChannel, id, QByteArray("Lobby"), 0));
        // Fifty rows make the old window easy to recognise later: a list carried over or emptied
        // by mistake would show.
        for (int i = 0; i < 50; ++i)
            QVERIFY(Call(other.get(), PluginContract::OnJoin, id, "user" + QByteArray::number(i), 0,
                         QByteArray("RATS"), 20));
        QVERIFY(Call(other.get(), PluginContract::ShowDialog, id));
        // QPointer turns null when the window is destroyed, which is how the roads below see that
        // it was freed.
        QPointer<QMainWindow> old = WindowOf(id);
        QVERIFY(old && old->isVisible());
        // processEvents() does not by itself deliver deferred deletions posted at this level, so
        // they are sent explicitly. Several rounds are run because handling one event may post
        // another.
        const auto settle = [] {
            for (int i = 0; i < 3; ++i) {
                QCoreApplication::processEvents();
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            }
        };

        if (road == "release") {
            // Destroying the object hides the window right away, but the window itself goes later,
            // hence the polling two lines down.
            other.reset();
            QVERIFY(!old->isVisible());
            QTRY_VERIFY(old.isNull());
            // The bot's number serves a new bot afresh.
            QVERIFY(Call(plugin(), PluginContract::LoadForm, id));
            QVERIFY(Call(plugin(), PluginContract::OnInfo, id, QByteArray("new")));
            QCOMPARE(lines(shownPane(id)), QStringList{"Info: new"});
            // None of the fifty names may come over to the new bot with the same number.
            QCOMPARE(rowsOf(id), QStringList());
            WindowOf(id)->hide();
        } else if (road == "reload hidden") {
            old->hide();
            QVERIFY(Call(other.get(), PluginContract::LoadForm, id));
            // Hidden and replaced, the window can no longer be reached, so it goes without anyone
            // closing it.
            QTRY_VERIFY(old.isNull());
            other.reset();
        } else if (road == "reload open") {
            QVERIFY(Call(other.get(), PluginContract::LoadForm, id));
            settle();
            QVERIFY(old && old->isVisible());
            // The old window is the visible one, so RowsOf reads that: it keeps its fifty rows
            // although the bot was loaded afresh.
            QCOMPARE(rowsOf(id).size(), 50);
            // close() is refused as in closingOnlyHides, but this window has no bot to show it
            // again, so being hidden leads to its being freed.
            QVERIFY(!old->close());
            QTRY_VERIFY(old.isNull());
            other.reset();
        } else {
            // The shared object takes over a bot that the other object loaded, and the window
            // already open stays open beside the new one.
            QVERIFY(Call(plugin(), PluginContract::LoadForm, id));
            QVERIFY(Call(plugin(), PluginContract::ShowDialog, id));
            // Both are open now: the bot's own is the one that is not the old.
            QPointer<QMainWindow> now;
            for (QWidget* w : QApplication::topLevelWidgets())
                if (w != old && w->isVisible() && w->property("BotID").toInt() == id)
                    now = qobject_cast<QMainWindow*>(w);
            QVERIFY(now);
            other.reset(); // it no longer holds the bot: the new window stays
            settle();
            QVERIFY(now && now->isVisible());
            QVERIFY(Call(plugin(), PluginContract::OnInfo, id, QByteArray("still here")));
            // Reads the pane through now and not PaneOf, which could pick the old window while
            // both are visible.
            QCOMPARE(lines(now->findChild<QTextEdit*>(QStringLiteral("rtbChat"))),
                     QStringList{"Info: still here"});
            QVERIFY(old && old->isVisible()); // still open, as it was
            old->close();
            QTRY_VERIFY(old.isNull());
            now->hide();
            settle();
            QVERIFY(now); // the bot's own window is only hidden
        }
        // Only the bot's own window, where one was made afresh, is left.
        settle();
        // The comparison adds 1 where the shared object made a window that stays, on "release" and
        // "taken over". On both reload roads the other object is gone at the end, and the count is
        // back to where it began.
        QCOMPARE(lumettaWindows(), windowsBefore + (road == "taken over" || road == "release"));
    }

    // Checks the first layout against fixed measures, then enlarges the window and checks which
    // edges each part follows.
    void windowLayout() {
        const qint16 id = loadedBot();
        shownPane(id);
        QMainWindow* w = WindowOf(id);
        const qreal scale = w->screen()->logicalDotsPerInch() / 96.0;
        // There are 1440 twips to an inch, so 15 make a pixel at 96 dpi. At that scale 8295 gives
        // 553 and 8280 gives 552, so the pane reaches one pixel under the list. Each measure is
        // scaled and rounded by itself, and sums of rounded values could differ by a pixel.
        auto px = [scale](int twips) { return qRound(twips / 15.0 * scale); };
        QCOMPARE(w->centralWidget()->size(), QSize(px(11070), px(6675)));
        QCOMPARE(PaneOf(id)->geometry(), QRect(0, 0, px(8295), px(6375)));
        auto* title = w->findChild<QLabel*>(QStringLiteral("txtChannelInfo"));
        QCOMPARE(title->geometry(), QRect(px(8280), 0, px(2775), px(345)));
        QVERIFY(title->font().bold());
        QCOMPARE(title->alignment(), Qt::AlignCenter);
        QCOMPARE(w->findChild<QTreeView*>(QStringLiteral("lstChannel"))->geometry(),
                 QRect(px(8280), px(360), px(2775), px(6000)));
        QCOMPARE(w->findChild<QComboBox*>(QStringLiteral("txtSendBNET"))->geometry(),
                 QRect(0, px(6360), px(11055), px(315)));
        // Made bigger, the pane takes the width and the height, the list the
        // height; the list and the title keep to the right edge, the send box
        // to the bottom.
        w->resize(w->width() + 200, w->height() + 100);
        // The new layout may come with a later event, so the first check polls. The 200 and 100
        // are added unscaled, because the resize was in pixels.
        QTRY_COMPARE(PaneOf(id)->geometry(), QRect(0, 0, px(8295) + 200, px(6375) + 100));
        QCOMPARE(w->findChild<QTreeView*>(QStringLiteral("lstChannel"))->geometry(),
                 QRect(px(8280) + 200, px(360), px(2775), px(6000) + 100));
        QCOMPARE(title->geometry(), QRect(px(8280) + 200, 0, px(2775), px(345)));
        QCOMPARE(w->findChild<QComboBox*>(QStringLiteral("txtSendBNET"))->geometry(),
                 QRect(0, px(6360) + 100, px(11055) + 200, px(315)));
        QCOMPARE(PaneOf(id)->font().pointSizeF(), 8.25);
    }
};

// Supplies main() and the application object; the moc files included below it complete FakeApi and
// this class.
QTEST_MAIN(tst_chatwindow)
#include "moc_LumettaFixture.cpp"
#include "tst_chatwindow.moc"

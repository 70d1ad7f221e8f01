// The lines the plugin writes into a bot's pane: each member's words and
// colours, remote text kept as text, and the pane's size limit.
#include "LumettaFixture.h"

#include <QRegularExpression>
#include <QTest>

using namespace lumettatest;
using PluginContract::Member;

// Sends the plugin's events to fresh bots and reads back the text, colours and block count of each
// bot's pane. The table rows go through CallEvent, which picks the arguments a member takes, while
// the other tests mostly call one member at a time. LumettaFixture supplies the shared plugin
// object, and since its state lasts for the whole process, a test takes new bot numbers instead of
// cleaning up. Reading back goes through ShowDialog, because a bot has no window before it is
// shown. The later tests cover trimming at the size limit, windows that are written while unseen,
// and appending while text is selected.
class tst_chatlines : public QObject, public PluginFixture {
    Q_OBJECT

  public:
    // Bots are numbered from 100 up, one number per nextBot() call. The other test program may
    // start at 100 as well, since it has its own main and so runs as its own process.
    tst_chatlines() : PluginFixture(100) {}

  private slots:
    // Runs once, before the first test. A failed check in start() counts against this slot, and Qt
    // Test then skips the tests, so none of them runs with a null plugin.
    void initTestCase() { start(); }
    // Runs before each test and each data row. The recorded calls are cleared but api.settings is
    // not; its entries are keyed by bot number, so a fresh bot finds none of its own.
    void init() { api.calls.clear(); }

    // One row per event. The column names must match the QFETCH names in memberLines, and each
    // entry of runs is the text followed by its colour, so its last seven characters are always
    // "#rrggbb".
    void memberLines_data() {
        QTest::addColumn<int>("member");
        QTest::addColumn<QByteArray>("user");
        QTest::addColumn<int>("flags");
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<int>("ping");
        QTest::addColumn<QStringList>("runs"); // after the white stamp

        using namespace PluginContract;
        // CallEvent passes OnMeTalk just the user and the message, so the flags and ping in this
        // row go nowhere.
        QTest::newRow("me talk") << int(OnMeTalk) << QByteArray("me") << 0 << QByteArray("hello")
                                 << 0 << QStringList{"<me> " + kCyan, "hello" + kWhite};
        // The message that comes with a user, "RATS 0" here, must not show up in the line; the
        // ping does.
        QTest::newRow("user") << int(OnUser) << QByteArray("alice") << 0 << QByteArray("RATS 0")
                              << 42
                              << QStringList{"alice is in the channel with a ping of 42" + kGrey};
        // A ping of -1 is printed as it is, not left out or turned into 0.
        QTest::newRow("user no ping")
            << int(OnUser) << QByteArray("al") << 0 << QByteArray() << -1
            << QStringList{"al is in the channel with a ping of -1" + kGrey};
        QTest::newRow("join") << int(OnJoin) << QByteArray("bob") << 0 << QByteArray("PXES") << 9
                              << QStringList{"bob has joined the channel." + kGreen};
        QTest::newRow("leave") << int(OnLeave) << QByteArray("bob") << 0 << QByteArray() << 0
                               << QStringList{"bob has left the channel." + kGreen};
        QTest::newRow("whisper from")
            << int(OnWhisperFrom) << QByteArray("carol") << 0 << QByteArray("psst") << 0
            << QStringList{"<From carol> " + kYellow, "psst" + kGrey};
        QTest::newRow("talk") << int(OnTalk) << QByteArray("dave") << 0 << QByteArray("hi all") << 0
                              << QStringList{"<dave> " + kYellow, "hi all" + kWhite};
        // An operator's name is as white as the stamp and the text: one run.
        QTest::newRow("talk operator") << int(OnTalk) << QByteArray("op") << 2 << QByteArray("hi")
                                       << 0 << QStringList{"<op> hi" + kWhite};
        // 0x12 is 0x10 and 0x02 together. The name is expected in yellow although the 2 is set, so
        // this row tells "flags equal 2" apart from "flags contain 2".
        QTest::newRow("talk operator and more")
            << int(OnTalk) << QByteArray("op") << 0x12 << QByteArray("hi") << 0
            << QStringList{"<op> " + kYellow, "hi" + kWhite};
        QTest::newRow("channel") << int(OnChannel) << QByteArray("Op Test") << 0 << QByteArray()
                                 << 0 << QStringList{"Joined Channel: Op Test" + kYellow};
        QTest::newRow("flags") << int(OnFlags) << QByteArray("erin") << 18 << QByteArray() << 0
                               << QStringList{"Flag Update: erin => 18" + kBlue};
        // Flags are printed as a signed decimal number: -1 stays -1 and does not become a large
        // unsigned value.
        QTest::newRow("flags negative") << int(OnFlags) << QByteArray("erin") << -1 << QByteArray()
                                        << 0 << QStringList{"Flag Update: erin => -1" + kBlue};
        QTest::newRow("whisper to")
            << int(OnWhisperTo) << QByteArray("frank") << 0 << QByteArray("later") << 0
            << QStringList{"<To frank> " + kYellow, "later" + kGrey};
        QTest::newRow("info") << int(OnInfo) << QByteArray() << 0 << QByteArray("notice") << 0
                              << QStringList{"Info: notice" + kYellow};
        QTest::newRow("error") << int(OnError) << QByteArray() << 0 << QByteArray("oops") << 0
                               << QStringList{"Error: oops" + kRed};
        QTest::newRow("emote") << int(OnEmote) << QByteArray("gina") << 0 << QByteArray("waves")
                               << 0 << QStringList{"<gina waves>" + kYellow};
        QTest::newRow("unknown") << int(OnUnknown) << QByteArray() << 0 << QByteArray("???") << 0
                                 << QStringList{"Unknown: ???" + kBlue};
        // A pane that took its input as HTML would show a bold x, a bare & and an image. The raw
        // characters have to come back instead.
        QTest::newRow("markup stays text")
            << int(OnTalk) << QByteArray("h") << 0 << QByteArray("<b>x</b> &amp; <img src=a>") << 0
            << QStringList{"<h> " + kYellow, "<b>x</b> &amp; <img src=a>" + kWhite};
        // A lone E9 byte is not valid UTF-8, so the text has to be read as Windows-1252. The 80
        // byte tells that apart from Latin-1: it is the euro sign in the first and a control
        // character in the second.
        QTest::newRow("windows-1252 bytes")
            << int(OnTalk) << QByteArray("Ren\xe9") << 0 << QByteArray("caf\xe9 \x80") << 0
            << QStringList{QString::fromUtf8("<René> ") + kYellow,
                           QString::fromUtf8("café €") + kWhite};
        // C3 A9 is valid UTF-8 for one é. Read as Windows-1252 it would give two characters, so
        // UTF-8 has to be tried first.
        QTest::newRow("utf-8 bytes")
            << int(OnTalk) << QByteArray("x") << 0 << QByteArray("caf\xc3\xa9") << 0
            << QStringList{"<x> " + kYellow, QString::fromUtf8("café") + kWhite};
    }

    // Sends one event to a new bot, then compares the colour runs of the first block with the
    // stamp plus the row's runs.
    void memberLines() {
        QFETCH(int, member);
        QFETCH(QByteArray, user);
        QFETCH(int, flags);
        QFETCH(QByteArray, message);
        QFETCH(int, ping);
        QFETCH(QStringList, runs);

        const qint16 id = loadedBot();
        // The event goes in before the window is shown, so the line must also be kept until
        // ShowDialog makes the pane.
        QVERIFY(CallEvent(plugin(), Member(member), id, user, flags, message, ping));
        QTextEdit* pane = shownPane(id);
        QVERIFY(pane);
        QCOMPARE(pane->document()->blockCount(), 2); // one line, then the empty end
        const QTextBlock line = pane->document()->firstBlock();
        QVERIFY2(QRegularExpression(QStringLiteral("^\\[\\d\\d:\\d\\d:\\d\\d\\] "))
                     .match(line.text())
                     .hasMatch(),
                 qPrintable(line.text()));
        // The stamp is white, so a white first part joins its run.
        QStringList expected{line.text().left(11) + kWhite};
        // Merges neighbours of one colour the way ColourRuns does. For "talk operator",
        // "[12:00:00] #ffffff" followed by "<op> hi#ffffff" becomes "[12:00:00] <op> hi#ffffff":
        // the new text is put in before the seven characters of the colour. Without this step the
        // white runs would be compared as two.
        for (const QString& run : runs) {
            const QString colour = run.right(7);
            if (expected.last().endsWith(colour))
                expected.last().insert(expected.last().size() - 7, run.chopped(7));
            else
                expected << run;
        }
        QCOMPARE(ColourRuns(line), expected);
        QCOMPARE(pane->toPlainText().count(QLatin1Char('\r')), 0);
    }

    // The call itself must succeed, yet leave neither a line in the pane nor a row in the list.
    void profileDoesNothing() {
        const qint16 id = loadedBot();
        QVERIFY(CallEvent(plugin(), PluginContract::OnProfile, id, "20", 0, "x", 0));
        QVERIFY(shownPane(id)->document()->isEmpty());
        QVERIFY(rowsOf(id).isEmpty());
    }

    // The two rows sit on either side of the limit: a pane of exactly 8000 characters keeps its
    // first line, one of 8001 loses it.
    void paneDropsItsFirstLinePastTheLimit_data() {
        QTest::addColumn<int>("paneLength");
        QTest::addColumn<bool>("dropped");
        QTest::newRow("at the limit") << 8000 << false;
        QTest::newRow("one over") << 8001 << true;
    }

    // Fills the pane to an exact length with a third line, then appends a fourth. The length that
    // counts is the one before the append: from 8000, "last" brings the pane to 8022 and still
    // nothing is dropped.
    void paneDropsItsFirstLinePastTheLimit() {
        QFETCH(int, paneLength);
        QFETCH(bool, dropped);
        const qint16 id = loadedBot();
        QTextEdit* pane = shownPane(id);
        QVERIFY(Call(plugin(), PluginContract::OnInfo, id, QByteArray("first")));
        QVERIFY(Call(plugin(), PluginContract::OnInfo, id, QByteArray("second")));
        const qsizetype used = pane->toPlainText().size();
        // The two short lines take 23 and 24 characters with their line breaks, so used is 47. The
        // stamp, "Info: " and the line break of the filling line take 18 more, which leaves 8000 -
        // 47 - 18 = 7935 for the x's.
        const int fill = int(paneLength - used) - int(qstrlen("[hh:mm:ss] Info: \n"));
        QVERIFY(Call(plugin(), PluginContract::OnInfo, id, QByteArray(fill, 'x')));
        // Makes sure the filling hit the length exactly; one character off and the two rows would
        // no longer test the edge.
        QCOMPARE(pane->toPlainText().size(), paneLength);
        QVERIFY(Call(plugin(), PluginContract::OnInfo, id, QByteArray("last")));
        const QStringList expected =
            dropped ? QStringList{"Info: second", "Info: " + QString(fill, 'x'), "Info: last"}
                    : QStringList{"Info: first", "Info: second", "Info: " + QString(fill, 'x'),
                                  "Info: last"};
        QCOMPARE(lines(pane), expected);
    }

    // Here a single line is over the limit by itself, so there is no older line to drop in its
    // place.
    void paneWithoutLineBreakKeepsItsText() {
        const qint16 id = loadedBot();
        QTextEdit* pane = shownPane(id);
        // ChatAppend-like: a line with no line break over the limit.
        QVERIFY(
            Call(plugin(), PluginContract::OnMeTalk, id, QByteArray("me"), QByteArray(8100, 'y')));
        // 11 for the stamp, 5 for "<me> ", 8100 for the y's and 1 for the line break: 8117
        // characters.
        const qsizetype before = pane->toPlainText().size();
        QVERIFY(before > 8000);
        QVERIFY(Call(plugin(), PluginContract::OnInfo, id, QByteArray("next")));
        QCOMPARE(lines(pane).size(), 1); // the long line went, the new one is there
        QCOMPARE(lines(pane).first(), QStringLiteral("Info: next"));
    }

    // A window nobody sees is written later, all at once, when it is seen
    // again: what it shows then is exactly what a window that was on screen
    // all along shows, through the oldest lines going past the limit.
    void unseenWindowShowsTheSameAsOneSeenThroughout_data() {
        // Five lines stay well below the limit, 400 go past it, and 1500 push out everything the
        // pane held when it was hidden.
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("lineCount");
        QTest::newRow("hidden, a few lines") << "hidden" << 5;
        QTest::newRow("hidden, past the limit") << "hidden" << 400;
        QTest::newRow("hidden, the whole pane replaced twice") << "hidden" << 1500;
        QTest::newRow("minimised, past the limit") << "minimised" << 400;
    }
    // Feeds the same events to two bots, one window on screen and one not, and expects equal panes
    // at the end.
    void unseenWindowShowsTheSameAsOneSeenThroughout() {
        QFETCH(QString, how);
        QFETCH(int, lineCount);
        const qint16 seen = loadedBot(), unseen = loadedBot();
        QTextEdit* seenPane = shownPane(seen);
        QTextEdit* unseenPane = shownPane(unseen);
        // Cycles through four kinds of line, with i % 37 varying the length so that trimming meets
        // uneven lines. Talk by an operator comes at i = 0, 12, 24 and so on, where the white name
        // joins the stamp's run. In the default case i = 3 makes "user1" leave, who joined at i =
        // 1.
        const auto write = [&](qint16 id, int i) {
            using namespace PluginContract;
            const QByteArray n = QByteArray::number(i);
            switch (i % 4) {
            case 0:
                return Call(plugin(), OnTalk, id, "user" + n, i % 3 == 0 ? 2 : 0,
                            QByteArray("said ") + QByteArray(i % 37, 'z'), 10);
            case 1:
                return Call(plugin(), OnJoin, id, "user" + n, 0, QByteArray("RATS"), 10);
            case 2:
                return Call(plugin(), OnInfo, id, QByteArray("\xc3\xa9t\xc3\xa9 ") + n);
            default:
                return Call(plugin(), OnLeave, id, "user" + QByteArray::number(i - 2), 0);
            }
        };
        // In C++ -1 % 4 is -1, so this takes the default case and writes that "user-3" has left.
        QVERIFY(write(seen, -1) && write(unseen, -1)); // something there before
        if (how == "hidden")
            unseenPane->window()->hide();
        else
            unseenPane->window()->showMinimized();
        const QString before = unseenPane->toPlainText();
        for (int i = 0; i < lineCount; ++i)
            QVERIFY(write(seen, i) && write(unseen, i));
        // Gives posted work a chance to run, so a pane that was written behind the scenes would
        // show up in the next check.
        QCoreApplication::processEvents();
        QCOMPARE(unseenPane->toPlainText(), before); // held still meanwhile
        if (how == "hidden")
            QVERIFY(Call(plugin(), PluginContract::ShowDialog, unseen));
        else
            unseenPane->window()->showNormal();
        QCOMPARE(lines(unseenPane), lines(seenPane));
        // lines() skips empty blocks, so a stray empty one would go unnoticed without this count.
        // The loop below relies on it too, as it stops at the shorter document.
        QCOMPARE(unseenPane->document()->blockCount(), seenPane->document()->blockCount());
        for (QTextBlock a = seenPane->document()->begin(), b = unseenPane->document()->begin();
             a.isValid() && b.isValid(); a = a.next(), b = b.next()) {
            QStringList ra = ColourRuns(a), rb = ColourRuns(b);
            if (!ra.isEmpty() && !rb.isEmpty()) // the stamps' seconds may differ
                ra.first().remove(0, 11), rb.first().remove(0, 11);
            QCOMPARE(rb, ra);
        }
        // Written on afterwards, the two stay alike.
        QVERIFY(write(seen, 7) && write(unseen, 7));
        QCOMPARE(lines(unseenPane), lines(seenPane));
        seenPane->window()->hide();
        unseenPane->window()->hide();
    }

    // Inserting through the pane's own text cursor would replace the selected characters 2 to 5 of
    // the first stamp. Both lines must come out whole and in order.
    void appendsGoToTheEndWhateverIsSelected() {
        const qint16 id = loadedBot();
        QTextEdit* pane = shownPane(id);
        QVERIFY(Call(plugin(), PluginContract::OnInfo, id, QByteArray("one")));
        QTextCursor c = pane->textCursor();
        c.setPosition(2);
        c.setPosition(5, QTextCursor::KeepAnchor);
        pane->setTextCursor(c);
        QVERIFY(Call(plugin(), PluginContract::OnInfo, id, QByteArray("two")));
        QCOMPARE(lines(pane), (QStringList{"Info: one", "Info: two"}));
    }
};

// Supplies main() with the application object that widgets need. The moc files included after it
// hold the meta-object code of FakeApi and of the test class.
QTEST_MAIN(tst_chatlines)
#include "moc_LumettaFixture.cpp"
#include "tst_chatlines.moc"

// The console narrowed to one bot: which lines are a bot's, and that a bot's
// own lines outlive any flood of other bots' lines.
#include <ui/WindowRig.h>

#include <console/Console.h>
#include <console/ConsoleFilter.h>
#include <program/Core.h>
#include <ui/ConsoleView.h>

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTextBlock>

namespace {

// Walks the document block by block and leaves out empty ones, such as the one after the final
// line break. The first 11 characters of a line are dropped, so expected texts can be written
// without a time; a stamp of another width would break every comparison made through here.
QStringList textsOf(QTextDocument* doc) {
    QStringList out;
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next())
        if (!b.text().isEmpty())
            out << b.text().mid(11); // past the stamp
    return out;
}

} // namespace

// The first test checks which bot a line is filed under, the second that a bot's filed lines
// outlast the shared log, and the third how much is kept for one bot.
class tst_consolefilter : public QObject {
    Q_OBJECT
  private slots:
    // Bot 1 starts as alpha and bot 2 as alpha2. In both number columns 0 stands for no bot. The
    // renames are given to bot 1 alone.
    void linesBelongToTheBotTheyName_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("about"); // the bot being handled when the line is written
        QTest::addColumn<int>("owner");
        // The names the first row takes, one after another, once lines were written.
        QTest::addColumn<QByteArrayList>("renames");
        const QByteArrayList none;
        QTest::newRow("name first") << "alpha has connected to BNCS" << 0 << 1 << none;
        // The text also begins with alpha, so matching on a bare prefix would wrongly give bot 1
        // the line.
        QTest::newRow("a longer name that starts alike")
            << "alpha2's SOCKS request was rejected." << 0 << 2 << none;
        QTest::newRow("a plugin's line") << "alpha(plugin-1): hello" << 0 << 1 << none;
        QTest::newRow("a message about the bot")
            << "alpha2: checkrevision failed" << 0 << 2 << none;
        QTest::newRow("by BotId") << "Bot 2 is disconnected." << 0 << 2 << none;
        // No space follows the number here, so the BotId has to end where its digits end.
        QTest::newRow("BNLS closed") << "BotID 1has Closed BNLS socket." << 0 << 1 << none;
        QTest::newRow("a BotId of no bot") << "Bot 9 is disconnected." << 0 << 0 << none;
        // The text names nobody, so the bot being handled decides.
        QTest::newRow("no name, handling a bot") << "Logon passed." << 2 << 2 << none;
        QTest::newRow("a name wins over the bot handled")
            << "alpha2 has connected" << 1 << 2 << none;
        QTest::newRow("nobody's") << "Disconnected all bots." << 0 << 0 << none;
        QTest::newRow("a name only begins alike") << "alphabet soup" << 0 << 0 << none;
        QTest::newRow("the name the server gave")
            << "alpha#2 has entered chat" << 0 << 1 << QByteArrayList{"alpha#2"};
        // By the time the line is written bot 1 is alpha#2, and no bot answers to plain alpha.
        QTest::newRow("a name given up")
            << "alpha has connected" << 0 << 0 << QByteArrayList{"alpha#2"};
        QTest::newRow("the latest of many names")
            << "alpha#40 has entered chat" << 0 << 1
            << QByteArrayList{"alpha#1", "alpha#22", "alpha#3", "alpha#40"};
        QTest::newRow("a name given up and taken back")
            << "alpha has entered chat" << 0 << 1 << QByteArrayList{"alpha#2", "alpha"};
        // Both bots are called alpha2 after the rename; the line must still go to bot 2, which had
        // the name first.
        QTest::newRow("a name of a later row too, which keeps it")
            << "alpha2 has connected" << 0 << 2 << QByteArrayList{"alpha2"};
    }
    void linesBelongToTheBotTheyName() {
        QFETCH(QString, text);
        QFETCH(int, about);
        QFETCH(int, owner);
        QFETCH(QByteArrayList, renames);
        TestProgram p;
        p.writeFile("Config.ini",
                    TestProgram::configFor({{{"Username", "alpha"}}, {{"Username", "alpha2"}}}));
        Core& core = p.start();
        // Written before the renames, so names have already been looked up once and a stale lookup
        // would show. No row's text begins this line, so it can't pass for the line under test.
        core.console.ConsolePrint(QStringLiteral("alpha2 is Connecting to BNCS.."), Colors::Green);
        for (const QByteArray& name : renames)
            core.botList.setText(1, BotListModel::Name, name);
        {
            Console::About scope(core.console, about);
            core.console.ConsolePrint(text, Colors::Green);
        }
        for (int bot : {1, 2}) {
            // The emptiness check must come first, as back() needs an element. The stored text
            // ends in a line break, hence startsWith rather than equality.
            const bool has = !core.console.linesOf(bot).empty() &&
                             core.console.linesOf(bot).back().text.startsWith(text);
            // Both bots are checked, so an owner of 0 demands that neither has the line.
            QCOMPARE(has, bot == owner);
        }
    }

    // Bot 1 fails early; then a thousand bots flood the shared console far
    // past what it keeps. Filtered by bot 1, the view shows its whole story,
    // in order and in its colours, and keeps adding only its new lines.
    void aBotsStoryOutlivesAFlood() {
        // Names such as bot10 and bot1000 begin with bot1, so the flood also tries the filter with
        // lookalikes.
        QList<Bot> bots;
        for (int i = 1; i <= 1000; ++i)
            bots.append({{"Username", "bot" + QByteArray::number(i)}});
        WindowRig rig(bots);
        Core& core = rig.core();
        Console& console = core.console;
        const QStringList story{"bot1 is Connecting to BNLS..", "bot1 has connected to BNLS",
                                "Version and cdkey accepted.", "Logon failed."};
        for (const QString& line : story) {
            // The last two lines of the story name no bot and reach bot 1 only through this scope.
            Console::About scope(console, 1);
            console.ConsolePrint(line, line.startsWith(QLatin1String("Logon")) ? Colors::Red
                                                                               : Colors::Green);
        }
        // 8 rounds of 999 bots make 7992 lines, written with no scope, so each is filed by its
        // name alone.
        for (int round = 0; round < 8; ++round)
            for (int bot = 2; bot <= 1000; ++bot)
                console.ConsolePrint(QStringLiteral("bot%1 has connected to BNCS").arg(bot),
                                     Colors::Green);
        // Without this the test would prove nothing: the story must be gone from the shared log
        // before the filter is asked for it.
        QVERIFY(!console.plainText().contains(QLatin1String("Logon failed.")));

        auto* view = qobject_cast<ConsoleView*>(rig.w->rtbCon());
        rig.w->show();
        view->showOnlyBot(1, QStringLiteral("bot1"));
        QCOMPARE(textsOf(view->document()), story);
        QCOMPARE(view->filterLabel()->text(), QString("Only bot1's lines are shown."));
        QVERIFY(view->showAllButton()->isVisible());
        // Blocks count from 0, so 3 is the fourth line of the story, the one printed in red.
        const QTextBlock failed = view->document()->findBlockByNumber(3);
        QTextBlock::iterator message = failed.begin();
        ++message; // past the stamp
        QCOMPARE(message.fragment().charFormat().foreground().color(),
                 Console::toColor(Colors::Red));

        // Written ahead of bot 1's new line, so if it slipped through the filter it would upset
        // the count or the last line below.
        console.ConsolePrint(QStringLiteral("bot7 has connected to BNCS"), Colors::Green);
        console.ConsolePrint(QStringLiteral("bot1 is Connecting to BNLS.."), Colors::Yellow);
        QTRY_COMPARE(textsOf(view->document()).size(), story.size() + 1);
        QCOMPARE(textsOf(view->document()).last(), QString("bot1 is Connecting to BNLS.."));

        view->showAllButton()->click();
        QCOMPARE(view->shownBot(), 0);
        // Showing all again means going back to the console's own document, not to a copy of it.
        QCOMPARE(view->document(), console.document());
        QVERIFY(!view->showAllButton()->isVisible());
        QVERIFY(textsOf(view->document()).last().startsWith(QLatin1String("bot1 is Connecting")));
    }

    // A bot that writes on and on keeps its newest lines, no more than the bound.
    void aBotsOwnLinesAreBounded() {
        // No program stands behind this console, so the scope alone makes the lines bot 5's.
        Console console;
        ConsoleFilter filter(console);
        filter.setBot(5);
        {
            Console::About scope(console, 5);
            for (int i = 0; i < Console::kBotMaxLines + 50; ++i)
                console.ConsolePrint(QStringLiteral("line %1").arg(i), Colors::Green);
            // One line far longer than the character bound still stays, alone.
            console.ConsolePrint(QString(Console::kBotMaxChars * 2, QLatin1Char('x')),
                                 Colors::Green);
            // The long line together with this one is still over the character bound, so the older
            // goes and only this one is left.
            console.ConsolePrint(QStringLiteral("last"), Colors::Green);
        }
        console.flush();
        QCOMPARE(int(console.linesOf(5).size()), 1);
        QCOMPARE(console.linesOf(5).back().text, QString("last\r\n"));
        // One block is taken off for the empty one after the last line break.
        QVERIFY(filter.document()->blockCount() - 1 <= Console::kBotMaxLines);
        QCOMPARE(textsOf(filter.document()).last(), QString("last"));
        // Setting the bot again fills the document afresh from the stored lines, of which one is
        // left.
        filter.setBot(5);
        QCOMPARE(textsOf(filter.document()), QStringList("last"));
    }
};

QTEST_MAIN(tst_consolefilter)
#include "tst_consolefilter.moc"

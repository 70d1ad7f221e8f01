// The chat-window plugin loaded through the component service as the host
// loads it: its lines and colours, the user list, the pane's size limit, the
// send box, the per-window toggles, hidden windows, and ids it cannot serve.
#include "LumettaLoader.h"

#include <support/TestProgram.h>

#include <plugins/PluginObject.h>
#include <program/Core.h>

#include <QAction>
#include <QFile>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTest>

using namespace lumettatest;
using PluginContract::Member;

namespace {

// Module state is shared by the whole process; each test takes bots of its own.
qint16 NextBot() {
    static qint16 next = 100;
    return next++;
}

const QString kWhite = QStringLiteral("#ffffff"), kGrey = QStringLiteral("#808080"),
              kGreen = QStringLiteral("#00ff00"), kYellow = QStringLiteral("#ffff00"),
              kCyan = QStringLiteral("#00ffff"),
              // Blue as the black pane shows it: lightened to read at 4.5:1.
    kBlue = QStringLiteral("#5e5eff"), kRed = QStringLiteral("#ff0000");

} // namespace

class FakeApi : public QObject {
    Q_OBJECT
  public:
    QStringList calls;
    Q_INVOKABLE void SendText(const QByteArray& text, qint16& BotID) {
        calls << QStringLiteral("SendText|%1|%2").arg(QString::fromUtf8(text)).arg(BotID);
    }
    Q_INVOKABLE void WriteConsole(const QByteArray& message, qint16& BotID) {
        calls << QStringLiteral("WriteConsole|%1|%2").arg(QString::fromUtf8(message)).arg(BotID);
    }
    Q_INVOKABLE QByteArray GetSetting(const QByteArray& name, qint16& BotID) {
        return name == "Username" ? "bot" + QByteArray::number(BotID) : QByteArray();
    }
};

class tst_lumetta : public QObject {
    Q_OBJECT

    std::unique_ptr<QObject> m_plugin;
    FakeApi m_api;

    QObject* plugin() { return m_plugin.get(); }
    qint16 loadedBot() {
        const qint16 id = NextBot();
        [&] { QVERIFY(Call(plugin(), PluginContract::LoadForm, id)); }();
        return id;
    }
    QTextEdit* shownPane(qint16 id) {
        Call(plugin(), PluginContract::ShowDialog, id);
        return PaneOf(id);
    }
    QAbstractItemModel* usersOf(qint16 id) {
        QMainWindow* w = WindowOf(id);
        auto* view = w ? w->findChild<QTreeView*>(QStringLiteral("lstChannel")) : nullptr;
        return view ? view->model() : nullptr;
    }
    // "name:icon:lag" per row, top first.
    QStringList rowsOf(qint16 id) {
        QStringList out;
        QAbstractItemModel* m = usersOf(id);
        for (int r = 0; m && r < m->rowCount(); ++r)
            out << QStringLiteral("%1:%2:%3")
                       .arg(m->index(r, 0).data().toString())
                       .arg(m->index(r, 0).data(Qt::UserRole).toInt())
                       .arg(m->index(r, 1).data(Qt::UserRole).toInt());
        return out;
    }
    static QStringList lines(QTextEdit* pane) {
        QStringList out;
        for (QTextBlock b = pane->document()->begin(); b.isValid(); b = b.next())
            if (!b.text().isEmpty())
                out << b.text().mid(11); // past "[hh:mm:ss] "
        return out;
    }

  private slots:
    void initTestCase() {
        QVERIFY2(QFile::exists(BuiltPlugin()), qPrintable(BuiltPlugin()));
        QVERIFY(RegisterLumetta());
        m_plugin = CreateLumetta();
        QVERIFY(m_plugin);
        QCOMPARE(m_plugin->metaObject()->className(), "Lumetta::CLumetta");
        QVERIFY(qvcom::PutRef(plugin(), PluginContract::kHostProperty, &m_api));
        QCOMPARE(plugin()->property("m_Host").value<QObject*>(), &m_api);
    }
    void init() { m_api.calls.clear(); }

    void everyContractMemberResolves() {
        for (int m = 0; m < PluginContract::MemberCount; ++m)
            QVERIFY2(qvcom::Resolve(plugin()->metaObject(), PluginContract::kSignatures[m]).valid(),
                     PluginContract::kSignatures[m]);
    }

    void memberLines_data() {
        QTest::addColumn<int>("member");
        QTest::addColumn<QByteArray>("user");
        QTest::addColumn<int>("flags");
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<int>("ping");
        QTest::addColumn<QStringList>("runs"); // after the white stamp

        using namespace PluginContract;
        QTest::newRow("me talk") << int(OnMeTalk) << QByteArray("me") << 0 << QByteArray("hello")
                                 << 0 << QStringList{"<me> " + kCyan, "hello" + kWhite};
        QTest::newRow("user") << int(OnUser) << QByteArray("alice") << 0 << QByteArray("RATS 0")
                              << 42
                              << QStringList{"alice is in the channel with a ping of 42" + kGrey};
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
        QTest::newRow("talk operator and more")
            << int(OnTalk) << QByteArray("op") << 0x12 << QByteArray("hi") << 0
            << QStringList{"<op> " + kYellow, "hi" + kWhite};
        QTest::newRow("channel") << int(OnChannel) << QByteArray("Op Test") << 0 << QByteArray()
                                 << 0 << QStringList{"Joined Channel: Op Test" + kYellow};
        QTest::newRow("flags") << int(OnFlags) << QByteArray("erin") << 18 << QByteArray() << 0
                               << QStringList{"Flag Update: erin => 18" + kBlue};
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
        QTest::newRow("markup stays text")
            << int(OnTalk) << QByteArray("h") << 0 << QByteArray("<b>x</b> &amp; <img src=a>") << 0
            << QStringList{"<h> " + kYellow, "<b>x</b> &amp; <img src=a>" + kWhite};
        QTest::newRow("windows-1252 bytes")
            << int(OnTalk) << QByteArray("Ren\xe9") << 0 << QByteArray("caf\xe9 \x80") << 0
            << QStringList{QString::fromUtf8("<René> ") + kYellow,
                           QString::fromUtf8("café €") + kWhite};
        QTest::newRow("utf-8 bytes")
            << int(OnTalk) << QByteArray("x") << 0 << QByteArray("caf\xc3\xa9") << 0
            << QStringList{"<x> " + kYellow, QString::fromUtf8("café") + kWhite};
    }
    void memberLines() {
        QFETCH(int, member);
        QFETCH(QByteArray, user);
        QFETCH(int, flags);
        QFETCH(QByteArray, message);
        QFETCH(int, ping);
        QFETCH(QStringList, runs);

        const qint16 id = loadedBot();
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

    void profileDoesNothing() {
        const qint16 id = loadedBot();
        QVERIFY(CallEvent(plugin(), PluginContract::OnProfile, id, "20", 0, "x", 0));
        QVERIFY(shownPane(id)->document()->isEmpty());
        QVERIFY(rowsOf(id).isEmpty());
    }

    void icons_data() {
        QTest::addColumn<int>("flags");
        QTest::addColumn<QByteArray>("statstring");
        QTest::addColumn<int>("ping");
        QTest::addColumn<int>("icon");
        QTest::addColumn<int>("lag");
        QTest::newRow("operator over product") << 2 << QByteArray("RATS 0 0") << 0 << 6 << 16;
        QTest::newRow("operator plus a bit") << 0x12 << QByteArray("RATS") << 199 << 8 << 16;
        QTest::newRow("nothing known") << 0 << QByteArray() << 200 << 0 << 17;
        QTest::newRow("staff") << 1 << QByteArray("PX3W") << 300 << 1 << 17;
        QTest::newRow("speaker") << 4 << QByteArray("PX3W") << 301 << 9 << 18;
        QTest::newRow("squelched") << 0x20 << QByteArray("PX3W") << 400 << 10 << 18;
        QTest::newRow("tournament") << 0x200000 << QByteArray() << 401 << 22 << 19;
        QTest::newRow("w3 expansion") << 0 << QByteArray("PX3W 1R3W 0") << 600 << 23 << 19;
        QTest::newRow("w3") << 0 << QByteArray("3RAW") << 601 << 14 << 20;
        QTest::newRow("brood war") << 0x10 << QByteArray("PXES") << 1200 << 11 << 20;
        QTest::newRow("japan") << 0 << QByteArray("RTSJ") << 1201 << 7 << 21;
        QTest::newRow("shareware") << 0 << QByteArray("RHSS") << 100000 << 12 << 21;
        QTest::newRow("war2") << 0 << QByteArray("NB2W") << -1 << 13 << 15;
        QTest::newRow("d2") << 0 << QByteArray("VD2D") << -2147483647 - 1 << 4 << 15;
        QTest::newRow("d2 expansion") << 0 << QByteArray("PX2D") << 0 << 3 << 16;
        QTest::newRow("diablo") << 0 << QByteArray("LTRD") << 0 << 5 << 16;
        QTest::newRow("diablo shareware") << 0 << QByteArray("RHSD") << 0 << 5 << 16;
        QTest::newRow("chat") << 0 << QByteArray("TAHC") << 0 << 2 << 16;
        QTest::newRow("case counts") << 0 << QByteArray("rats") << 0 << 0 << 16;
        QTest::newRow("short code") << 0 << QByteArray("RAT") << 0 << 0 << 16;
    }
    void icons() {
        QFETCH(int, flags);
        QFETCH(QByteArray, statstring);
        QFETCH(int, ping);
        QFETCH(int, icon);
        QFETCH(int, lag);
        const qint16 id = loadedBot();
        QVERIFY(
            Call(plugin(), PluginContract::OnUser, id, QByteArray("u"), flags, statstring, ping));
        shownPane(id);
        QCOMPARE(rowsOf(id), QStringList{QStringLiteral("u:%1:%2").arg(icon).arg(lag)});
        // The cells show pictures exactly where a number names one.
        QAbstractItemModel* m = usersOf(id);
        QCOMPARE(m->index(0, 0).data(Qt::DecorationRole).isValid(), icon != 0);
        QVERIFY(m->index(0, 1).data(Qt::DecorationRole).isValid());
        QVERIFY(!m->index(0, 1).data(Qt::DisplayRole).isValid());
    }

    // One user joins many bots in turn, as every bot in a channel sees each
    // join: each bot's row has what that bot was told, whatever the bots
    // before it were told, and a name that only begins like another is its own.
    void oneJoinSeenByManyBots() {
        using namespace PluginContract;
        const QByteArray longName("carol_the_long_name"), nearName("carol_the_long_namf");
        const qint16 a = loadedBot(), b = loadedBot(), c = loadedBot(), d = loadedBot();
        QVERIFY(Call(plugin(), OnJoin, a, longName, 0, QByteArray("RATS"), 10));
        QVERIFY(Call(plugin(), OnJoin, b, longName, 0, QByteArray("RATS"), 10));
        QVERIFY(Call(plugin(), OnJoin, c, longName, 0, QByteArray("PX3W"), 500));
        QVERIFY(Call(plugin(), OnJoin, c, nearName, 0, QByteArray("PX3W"), 500));
        QVERIFY(Call(plugin(), OnLeave, a, longName, 0));
        QVERIFY(Call(plugin(), OnJoin, d, longName, 0, QByteArray("RATS"), 10));
        QVERIFY(Call(plugin(), OnJoin, d, nearName, 0, QByteArray("RATS"), 10));
        const QString l = QString::fromLatin1(longName), n = QString::fromLatin1(nearName);
        for (qint16 id : {a, b, c, d})
            shownPane(id);
        QCOMPARE(rowsOf(a), QStringList());
        QCOMPARE(rowsOf(b), QStringList{l + ":8:16"});
        QCOMPARE(rowsOf(c), (QStringList{l + ":23:19", n + ":23:19"}));
        QCOMPARE(rowsOf(d), (QStringList{l + ":8:16", n + ":8:16"}));
        for (qint16 id : {a, b, c, d})
            WindowOf(id)->hide();
    }

    void userListFollowsTheChannel() {
        using namespace PluginContract;
        const qint16 id = loadedBot();
        QVERIFY(Call(plugin(), OnUser, id, QByteArray("stale"), 0, QByteArray(), 5));
        QVERIFY(Call(plugin(), OnChannel, id, QByteArray("Op Test"), 0));
        const QByteArray sc("RATS 0 0");
        QVERIFY(Call(plugin(), OnUser, id, QByteArray("ann"), 0, sc, 10));
        QVERIFY(Call(plugin(), OnUser, id, QByteArray("op1"), 2, sc, 250));
        QVERIFY(Call(plugin(), OnUser, id, QByteArray("bo"), 0x10, QByteArray("3RAW"), 350));
        QVERIFY(Call(plugin(), OnUser, id, QByteArray("op2"), 2, sc, -1));
        QVERIFY(Call(plugin(), OnUser, id, QByteArray("ann"), 0, sc, 10)); // shown again
        QVERIFY(Call(plugin(), OnJoin, id, QByteArray("opj"), 2, sc, 700));
        shownPane(id);
        QCOMPARE(WindowOf(id)->findChild<QLabel*>(QStringLiteral("txtChannelInfo"))->text(),
                 QStringLiteral("Op Test"));
        QCOMPARE(rowsOf(id), (QStringList{"op2:6:15", "op1:6:17", "ann:8:16", "bo:14:18",
                                          "ann:8:16", "opj:6:20"}));

        // Leaves find the first row by whole word, case ignored.
        QVERIFY(Call(plugin(), OnUser, id, QByteArray("bob"), 0, QByteArray(), 0));
        QVERIFY(Call(plugin(), OnLeave, id, QByteArray("BO"), 0));
        QVERIFY(Call(plugin(), OnLeave, id, QByteArray("ANN"), 0));
        QVERIFY(Call(plugin(), OnLeave, id, QByteArray("nobody"), 0));
        QCOMPARE(rowsOf(id),
                 (QStringList{"op2:6:15", "op1:6:17", "ann:8:16", "opj:6:20", "bob:0:16"}));

        // Ops to the top without a lag icon; other flag changes leave the list.
        QVERIFY(Call(plugin(), OnFlags, id, QByteArray("bob"), 2, QByteArray("TAHC"), 0));
        QVERIFY(Call(plugin(), OnFlags, id, QByteArray("ann"), 18, QByteArray(), 0));
        QVERIFY(Call(plugin(), OnFlags, id, QByteArray("ann"), 0, QByteArray(), 0));
        QVERIFY(Call(plugin(), OnFlags, id, QByteArray("newop"), 2, QByteArray(), 0));
        QCOMPARE(rowsOf(id), (QStringList{"newop:6:0", "bob:6:0", "op2:6:15", "op1:6:17",
                                          "ann:8:16", "opj:6:20"}));
        const QStringList l = lines(PaneOf(id));
        QCOMPARE(l.mid(l.size() - 4),
                 (QStringList{"Flag Update: bob => 2", "Flag Update: ann => 18",
                              "Flag Update: ann => 0", "Flag Update: newop => 2"}));

        QVERIFY(Call(plugin(), OnChannel, id, QByteArray("Elsewhere"), 0));
        QVERIFY(rowsOf(id).isEmpty());
        QCOMPARE(WindowOf(id)->findChild<QLabel*>(QStringLiteral("txtChannelInfo"))->text(),
                 QStringLiteral("Elsewhere"));
    }

    void paneDropsItsFirstLinePastTheLimit_data() {
        QTest::addColumn<int>("paneLength");
        QTest::addColumn<bool>("dropped");
        QTest::newRow("at the limit") << 8000 << false;
        QTest::newRow("one over") << 8001 << true;
    }
    void paneDropsItsFirstLinePastTheLimit() {
        QFETCH(int, paneLength);
        QFETCH(bool, dropped);
        const qint16 id = loadedBot();
        QTextEdit* pane = shownPane(id);
        QVERIFY(Call(plugin(), PluginContract::OnInfo, id, QByteArray("first")));
        QVERIFY(Call(plugin(), PluginContract::OnInfo, id, QByteArray("second")));
        const qsizetype used = pane->toPlainText().size();
        const int fill = int(paneLength - used) - int(qstrlen("[hh:mm:ss] Info: \n"));
        QVERIFY(Call(plugin(), PluginContract::OnInfo, id, QByteArray(fill, 'x')));
        QCOMPARE(pane->toPlainText().size(), paneLength);
        QVERIFY(Call(plugin(), PluginContract::OnInfo, id, QByteArray("last")));
        const QStringList expected =
            dropped ? QStringList{"Info: second", "Info: " + QString(fill, 'x'), "Info: last"}
                    : QStringList{"Info: first", "Info: second", "Info: " + QString(fill, 'x'),
                                  "Info: last"};
        QCOMPARE(lines(pane), expected);
    }

    void paneWithoutLineBreakKeepsItsText() {
        const qint16 id = loadedBot();
        QTextEdit* pane = shownPane(id);
        // ChatAppend-like: a line with no line break over the limit.
        QVERIFY(
            Call(plugin(), PluginContract::OnMeTalk, id, QByteArray("me"), QByteArray(8100, 'y')));
        const qsizetype before = pane->toPlainText().size();
        QVERIFY(before > 8000);
        QVERIFY(Call(plugin(), PluginContract::OnInfo, id, QByteArray("next")));
        QCOMPARE(lines(pane).size(), 1); // the long line went, the new one is there
        QCOMPARE(lines(pane).first(), QStringLiteral("Info: next"));
    }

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
        QCOMPARE(w->windowTitle(), QStringLiteral("Lumetta Plugin - bot%1").arg(id));
        QCOMPARE(lines(PaneOf(id)),
                 (QStringList{"Joined Channel: Lobby", "zed is in the channel with a ping of 20",
                              "<zed> hello"}));
        QCOMPARE(rowsOf(id), QStringList{"zed:6:16"});
        QCOMPARE(w->findChild<QLabel*>(QStringLiteral("txtChannelInfo"))->text(),
                 QStringLiteral("Lobby"));
        QVERIFY(PaneOf(id)->isReadOnly());
    }

    void showDialogWithoutLoadFormMakesTheWindow() {
        const qint16 id = NextBot();
        QVERIFY(Call(plugin(), PluginContract::ShowDialog, id));
        QVERIFY(WindowOf(id) && WindowOf(id)->isVisible());
        QVERIFY(Call(plugin(), PluginContract::OnUser, id, QByteArray("a"), 0, QByteArray(), 0));
        QCOMPARE(rowsOf(id), QStringList{"a:0:16"});
    }

    void loadFormAgainStartsAFreshWindow() {
        const qint16 id = loadedBot();
        QVERIFY(Call(plugin(), PluginContract::OnInfo, id, QByteArray("old")));
        QMainWindow* old = (shownPane(id), WindowOf(id));
        QVERIFY(Call(plugin(), PluginContract::LoadForm, id));
        QVERIFY(old->isVisible()); // not closed
        QVERIFY(Call(plugin(), PluginContract::OnInfo, id, QByteArray("new")));
        QCOMPARE(lines(old->findChild<QTextEdit*>(QStringLiteral("rtbChat"))),
                 QStringList{"Info: old"});
        old->hide();
        QCOMPARE(lines(shownPane(id)), QStringList{"Info: new"});
        QVERIFY(WindowOf(id) != old);
    }

    void closingOnlyHides() {
        const qint16 id = loadedBot();
        QTextEdit* pane = shownPane(id);
        QVERIFY(Call(plugin(), PluginContract::OnInfo, id, QByteArray("kept")));
        QMainWindow* w = WindowOf(id);
        QVERIFY(!w->close());
        QVERIFY(!w->isVisible());
        QCOMPARE(WindowOf(id), w);
        QVERIFY(Call(plugin(), PluginContract::OnInfo, id, QByteArray("while hidden")));
        QVERIFY(Call(plugin(), PluginContract::ShowDialog, id));
        QVERIFY(w->isVisible());
        QCOMPARE(PaneOf(id), pane);
        QCOMPARE(lines(pane), (QStringList{"Info: kept", "Info: while hidden"}));
    }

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
        QCOMPARE(jlA->text(), QStringLiteral("Show Join/Leave"));
        QCOMPARE(flagsA->text(), QStringLiteral("Show Flag Updates"));
        jlA->trigger();
        flagsA->trigger();
        QVERIFY(!jlA->isChecked());
        for (qint16 id : {a, b}) {
            QVERIFY(Call(plugin(), OnJoin, id, QByteArray("j"), 0, QByteArray(), 0));
            QVERIFY(Call(plugin(), OnFlags, id, QByteArray("j"), 0, QByteArray(), 0));
        }
        QCOMPARE(lines(paneA), QStringList{"<x> to a"});
        QCOMPARE(rowsOf(a), QStringList{"j:0:16"}); // the row still comes
        QCOMPARE(lines(paneB),
                 (QStringList{"<y> to b", "j has joined the channel.", "Flag Update: j => 0"}));
        QVERIFY(Call(plugin(), OnLeave, a, QByteArray("j"), 0));
        QVERIFY(rowsOf(a).isEmpty());
        QCOMPARE(lines(paneA).size(), 1);
        jlA->trigger();
        QVERIFY(Call(plugin(), OnJoin, a, QByteArray("k"), 0, QByteArray(), 0));
        QCOMPARE(lines(paneA).last(), QStringLiteral("k has joined the channel."));
    }

    void sendBox_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("hostCalls");
        QTest::newRow("test") << "test"
                              << QStringList{"WriteConsole|Hello, this is a test.|%1",
                                             "SendText|test|%1"};
        QTest::newRow("empty") << "" << QStringList{"SendText||%1"};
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
        QTest::keyClicks(box->lineEdit(), typed);
        QTest::keyClick(box->lineEdit(), Qt::Key_Return);
        for (QString& c : hostCalls)
            c = c.arg(id);
        QCOMPARE(m_api.calls, hostCalls);
        QCOMPARE(box->currentText(), QString());
        QCOMPARE(box->count(), 0);
        QVERIFY(lines(PaneOf(id)).isEmpty()); // the line comes back through OnMeTalk only
    }

    void idsOutsideTheTablesFail_data() {
        QTest::addColumn<int>("botId");
        QTest::newRow("one past") << 5666;
        QTest::newRow("negative") << -1;
        QTest::newRow("largest") << 32767;
        QTest::newRow("smallest") << -32768;
    }
    void idsOutsideTheTablesFail() {
        QFETCH(int, botId);
        const qint16 id = qint16(botId);
        for (int m = 0; m < PluginContract::MemberCount; ++m) {
            const bool ok = CallEvent(plugin(), Member(m), id, "u", 2, "RATS", 10);
            QCOMPARE(ok, m == PluginContract::OnProfile);
        }
        QVERIFY(!WindowOf(id));
        QVERIFY(m_api.calls.isEmpty());
        // The last id there is still serves.
        QVERIFY(Call(plugin(), PluginContract::LoadForm, qint16(5665)));
        QVERIFY(Call(plugin(), PluginContract::OnTalk, qint16(5665), QByteArray("u"), 0,
                     QByteArray("m"), 0));
    }

    void windowLayout() {
        const qint16 id = loadedBot();
        shownPane(id);
        QMainWindow* w = WindowOf(id);
        const qreal scale = w->screen()->logicalDotsPerInch() / 96.0;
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
        QTRY_COMPARE(PaneOf(id)->geometry(), QRect(0, 0, px(8295) + 200, px(6375) + 100));
        QCOMPARE(w->findChild<QTreeView*>(QStringLiteral("lstChannel"))->geometry(),
                 QRect(px(8280) + 200, px(360), px(2775), px(6000) + 100));
        QCOMPARE(title->geometry(), QRect(px(8280) + 200, 0, px(2775), px(345)));
        QCOMPARE(w->findChild<QComboBox*>(QStringLiteral("txtSendBNET"))->geometry(),
                 QRect(0, px(6360) + 100, px(11055) + 200, px(315)));
        QCOMPARE(PaneOf(id)->font().pointSizeF(), 8.25);
    }

    // The host core starting a bot whose plugin is Lumetta from its Plugins folder.
    void realHostLoadsLumetta() {
        TestProgram p;
        const QString to = p.folder() + QStringLiteral("/Plugins/Lumetta.dll");
        QVERIFY(QFile::link(BuiltPlugin(), to));
        p.writeFile("Config.ini",
                    TestProgram::configFor({{{"Username", "alpha"}, {"Plugin", "Lumetta"}}}));
        Core& core = p.start();
        auto obj = core.plugin(1);
        QVERIFY(obj);
        QCOMPARE(obj->object()->metaObject()->className(), "Lumetta::CLumetta");

        qint16 bot = 1;
        QByteArray user("bob"), msg("from the host");
        int flags = 0, ping = 30;
        QVERIFY(obj->call<PluginContract::OnTalk>(bot, user, flags, msg, ping));
        QVERIFY(obj->ShowDialog(bot));
        QCOMPARE(lines(PaneOf(1)), QStringList{"<bob> from the host"});

        // Typing test reaches the host's own console as this bot's plugin line.
        auto* box = WindowOf(1)->findChild<QComboBox*>(QStringLiteral("txtSendBNET"));
        QTest::keyClicks(box->lineEdit(), QStringLiteral("test"));
        QTest::keyClick(box->lineEdit(), Qt::Key_Return);
        QVERIFY2(core.console.plainText().contains("(plugin-1): Hello, this is a test."),
                 qPrintable(core.console.plainText()));

        // An id the plugin cannot serve fails back to the host, which goes on.
        for (qint16 bad : {qint16(5666), qint16(-1)}) {
            QVERIFY(!obj->ShowDialog(bad));
            QVERIFY(!obj->call<PluginContract::OnTalk>(bad, user, flags, msg, ping));
        }
        QVERIFY(core.console.plainText().contains("failed in ShowDialog"));
        QVERIFY(obj->call<PluginContract::OnTalk>(bot, user, flags, msg, ping));
        QCOMPARE(lines(PaneOf(1)).size(), 2);
        WindowOf(1)->hide();
    }
};

QTEST_MAIN(tst_lumetta)
#include "tst_lumetta.moc"

// What the page keeps of the bots' channels, fed the chat events the bots
// hear: in a channel that stays open for months users come and go by the
// thousand, and the page's table of their names must not grow with them,
// while what it shows of the users still there and of the last lines stays
// right. And what its batches carry while a channel is busy: every change
// once, nothing that did not change, never more than ten a second.
#include <support/TestProgram.h>
#include <web/WebState.h>

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

#include <vector>

namespace {

constexpr qint32 kShowUser = 1, kJoin = 2, kLeave = 3, kTalk = 5, kChannel = 7;

// Two bots, the page's state, and a page that shows bot 1 (bot 2 only has its row).
struct TwoBots {
    TestProgram program;
    Core& core;
    WebState state;
    TwoBots() : core(startTwo(program)), state(core) { state.setWatched({1}); }

    static Core& startTwo(TestProgram& p) {
        p.writeFile(QStringLiteral("Config.ini"),
                    TestProgram::configFor({{{"Username", "one"}, {"Plugin", ""}},
                                            {{"Username", "two"}, {"Plugin", ""}}}));
        return p.start();
    }
    // A chat event as the bot's connection hands it on.
    void hear(int bot, qint32 id, const QByteArray& name, const QByteArray& text) {
        ChatEventFields e;
        e.id = id;
        e.username = name;
        e.text = text;
        QVERIFY(core.chat.watcher);
        core.chat.watcher(qint16(bot), e);
    }
};

} // namespace

class tst_webstate : public QObject {
    Q_OBJECT

  private slots:
    void namesOfUsersWhoLeftAreNotKeptForever() {
        TwoBots bots;
        WebState& state = bots.state;
        auto hear = [&](int bot, qint32 id, const QByteArray& name, const QByteArray& text) {
            bots.hear(bot, id, name, text);
        };
        for (int bot : {1, 2}) {
            hear(bot, kChannel, {}, "Op Long");
            hear(bot, kShowUser, "stays", "RATS 0 0 0");
        }
        hear(2, kShowUser, "only-two", "PXES");

        // Far more passers-by than the table holds before it looks for
        // names nobody has; each says a line and goes, heard by both bots.
        // The page's batches go out meanwhile, as they do in a long run.
        const int passers = 8 * WebState::SweepFrom;
        for (int i = 0; i < passers; ++i) {
            if (i % WebState::SweepFrom == 0)
                QTest::qWait(1000 / WebState::BatchesPerSecond + 20);
            const QByteArray name = "passer" + QByteArray::number(i);
            for (int bot : {1, 2}) {
                hear(bot, kJoin, name, "PX3W");
                hear(bot, kTalk, name, "line " + QByteArray::number(i));
                hear(bot, kLeave, name, {});
            }
        }
        QVERIFY2(state.namesKept() <= 4 * WebState::SweepFrom,
                 qPrintable(QString::number(state.namesKept())));

        // The users still there, with their products; the shown bot's last
        // lines, each with the name of whoever said it though they have left.
        const QJsonObject one = state.channelOf(1);
        QJsonArray stays; // built apart: a brace list of one array would copy that array
        stays.append(QJsonArray{QStringLiteral("stays"), QStringLiteral("STAR"), 0});
        QCOMPARE(one.value(QStringLiteral("users")).toArray(), stays);
        const QJsonArray lines = one.value(QStringLiteral("lines")).toArray();
        QCOMPARE(lines.size(), WebState::LinesKept);
        for (int k = 0; k < lines.size(); ++k) {
            const int i = passers - WebState::LinesKept + k;
            QCOMPARE(lines[k].toArray(), (QJsonArray{kTalk, QStringLiteral("passer%1").arg(i),
                                                     QStringLiteral("line %1").arg(i)}));
        }
        QCOMPARE(state.usersOf(2), 2);
        const QJsonArray two = state.channelOf(2).value(QStringLiteral("users")).toArray();
        QCOMPARE(two.size(), 2);
        QVERIFY(two.contains(QJsonArray{QStringLiteral("only-two"), QStringLiteral("SEXP"), 0}));
        QVERIFY(two.contains(QJsonArray{QStringLiteral("stays"), QStringLiteral("STAR"), 0}));

        // A name that was dropped comes back as anyone new does.
        hear(1, kJoin, "passer0", "PX2D");
        const QJsonArray back = state.channelOf(1).value(QStringLiteral("users")).toArray();
        QVERIFY2(back.contains(QJsonArray{QStringLiteral("passer0"), QStringLiteral("D2XP"), 0}),
                 QJsonDocument(back).toJson().constData());
    }

    void batchesCarryEachChangeOnceAtMostTenASecond() {
        TwoBots bots;
        Core& core = bots.core;
        WebState& state = bots.state;
        QElapsedTimer clock;
        clock.start();
        std::vector<std::pair<qint64, QJsonObject>> batches; // ns since start
        connect(&state, &WebState::batch, this,
                [&](const QJsonObject& m) { batches.emplace_back(clock.nsecsElapsed(), m); });
        auto hear = [&](int bot, qint32 id, const QByteArray& name, const QByteArray& text) {
            bots.hear(bot, id, name, text);
        };
        auto field = [](const QJsonObject& m, const char* key) {
            return m.value(QLatin1String(key)).toArray();
        };
        for (int bot : {1, 2}) {
            hear(bot, kChannel, {}, "Op Busy");
            hear(bot, kShowUser, "talker", "RATS 0 0 0");
        }
        QTRY_VERIFY(!batches.empty());
        QTest::qWait(200);
        batches.clear();

        // A busy channel for a second: lines for both bots, a few each
        // 10 ms, and now and then a console line. Rows stay as they were.
        QStringList said;
        int printed = 0;
        while (clock.elapsed() < 1000) {
            for (int k = 0; k < 3; ++k) {
                const QByteArray line = "line " + QByteArray::number(said.size());
                said << QString::fromLatin1(line);
                hear(1, kTalk, "talker", line);
                hear(2, kTalk, "talker", line);
            }
            if (said.size() % 30 == 0)
                core.console.ConsolePrint(QStringLiteral("note %1").arg(printed++), Colors::Yellow);
            QTest::qWait(10);
        }
        QTest::qWait(250);

        QStringList shown, notes;
        qint64 last = -1;
        for (const auto& [at, m] : batches) {
            if (last >= 0)
                QVERIFY2(at - last >= 99'000'000, qPrintable(QString::number(at - last)));
            last = at;
            QVERIFY2(!m.contains(QStringLiteral("bots")), QJsonDocument(m).toJson().constData());
            for (const auto& ch : field(m, "channels")) {
                QCOMPARE(ch.toObject().value(QStringLiteral("bot")).toInt(), 1);
                for (const auto& l : ch.toObject().value(QStringLiteral("lines")).toArray())
                    shown << l.toArray().at(2).toString();
            }
            for (const auto& l : field(m, "console"))
                notes << l.toArray().at(2).toString();
        }
        QVERIFY2(batches.size() >= 4 && batches.size() <= 13,
                 qPrintable(QString::number(batches.size())));
        QCOMPARE(shown, said);
        QCOMPARE(notes.size(), printed);
        for (int i = 0; i < printed; ++i)
            QCOMPARE(notes[i], QStringLiteral("note %1").arg(i));

        // A join changes bot 2's users count: its row comes, its channel not.
        batches.clear();
        hear(2, kJoin, "newcomer", "PX3W");
        QTRY_COMPARE(batches.size(), size_t(1));
        const QJsonArray rows = field(batches[0].second, "bots");
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0].toArray().at(0).toInt(), 2);
        QCOMPARE(rows[0].toArray().at(8).toInt(), 2);
        QVERIFY(!batches[0].second.contains(QStringLiteral("channels")));

        // More console lines at once than a batch holds: the newest go, the
        // rest are counted. A page opened meanwhile gets the ones before
        // them, not these, which its first batch brings.
        batches.clear();
        const int before = int(state.hello().value(QStringLiteral("console")).toArray().size());
        const int many = WebState::ConsolePerBatch + 37;
        for (int i = 0; i < many; ++i)
            core.console.ConsolePrint(QStringLiteral("burst %1").arg(i), Colors::Green);
        QCOMPARE(state.hello().value(QStringLiteral("console")).toArray().size(), before);
        QTRY_COMPARE(batches.size(), size_t(1));
        const QJsonObject burst = batches[0].second;
        QCOMPARE(burst.value(QStringLiteral("consoleSkipped")).toInt(), 37);
        const QJsonArray newest = field(burst, "console");
        QCOMPARE(newest.size(), WebState::ConsolePerBatch);
        QCOMPARE(newest.first().toArray().at(1).toString(), QStringLiteral("ok"));
        QCOMPARE(newest.first().toArray().at(2).toString(), QStringLiteral("burst 37"));
        QCOMPARE(newest.last().toArray().at(2).toString(),
                 QStringLiteral("burst %1").arg(many - 1));
        const QJsonArray all = state.hello().value(QStringLiteral("console")).toArray();
        QCOMPARE(all.size(), std::min(before + many, WebState::ConsoleKept));
        QCOMPARE(all.last().toArray().at(2).toString(), QStringLiteral("burst %1").arg(many - 1));
    }
};

QTEST_GUILESS_MAIN(tst_webstate)
#include "tst_webstate.moc"

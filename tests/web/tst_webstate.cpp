// What the page keeps of the bots' channels, fed the chat events the bots
// hear: in a channel that stays open for months users come and go by the
// thousand, and the page's table of their names must not grow with them,
// while what it shows of the users still there and of the last lines stays right.
#include <support/TestProgram.h>
#include <web/WebState.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

namespace {

constexpr qint32 kShowUser = 1, kJoin = 2, kLeave = 3, kTalk = 5, kChannel = 7;

} // namespace

class tst_webstate : public QObject {
    Q_OBJECT

  private slots:
    void namesOfUsersWhoLeftAreNotKeptForever() {
        TestProgram p;
        p.writeFile(QStringLiteral("Config.ini"),
                    TestProgram::configFor({{{"Username", "one"}, {"Plugin", ""}},
                                            {{"Username", "two"}, {"Plugin", ""}}}));
        Core& core = p.start();
        WebState state(core);
        state.setWatched({1}); // a page shows bot 1; bot 2 only has its row
        auto hear = [&](int bot, qint32 id, const QByteArray& name, const QByteArray& text) {
            ChatEventFields e;
            e.id = id;
            e.username = name;
            e.text = text;
            QVERIFY(core.chat.watcher);
            core.chat.watcher(qint16(bot), e);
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
};

QTEST_GUILESS_MAIN(tst_webstate)
#include "tst_webstate.moc"

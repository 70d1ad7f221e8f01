// A bot's user list: the icons for flags, products and lags, joins seen by
// many bots, and the list following the channel.
#include "LumettaFixture.h"

#include <QTest>

using namespace lumettatest;
using PluginContract::Member;

// Feeds channel events to bots and compares their lists as rows of the form name:icon:lag, where 0
// means no picture. Tests take new bots from loadedBot, so rows of one case cannot turn up in
// another. QObject has to stay the first base class, as moc requires.
class tst_userlist : public QObject, public PluginFixture {
    Q_OBJECT

  public:
    tst_userlist() : PluginFixture(100) {}

  private slots:
    void initTestCase() { start(); }
    // Qt Test runs this before each test function and again before each data row, so recorded
    // calls do not carry over.
    void init() { api.calls.clear(); }

    // The pings sit on the edges of the lag bands: 0 to 199 gives 16, up to 300 gives 17, up to
    // 400 gives 18, up to 600 gives 19, up to 1200 gives 20, above that 21, and a negative ping
    // 15.
    void icons_data() {
        QTest::addColumn<int>("flags");
        QTest::addColumn<QByteArray>("statstring");
        QTest::addColumn<int>("ping");
        QTest::addColumn<int>("icon");
        QTest::addColumn<int>("lag");
        QTest::newRow("operator over product") << 2 << QByteArray("RATS 0 0") << 0 << 6 << 16;
        // 0x12 contains the operator bit but is not equal to 2, so the product decides and RATS
        // gives 8. The flags are matched as a whole value here, not bit by bit.
        QTest::newRow("operator plus a bit") << 0x12 << QByteArray("RATS") << 199 << 8 << 16;
        QTest::newRow("nothing known") << 0 << QByteArray() << 200 << 0 << 17;
        QTest::newRow("staff") << 1 << QByteArray("PX3W") << 300 << 1 << 17;
        QTest::newRow("speaker") << 4 << QByteArray("PX3W") << 301 << 9 << 18;
        QTest::newRow("squelched") << 0x20 << QByteArray("PX3W") << 400 << 10 << 18;
        QTest::newRow("tournament") << 0x200000 << QByteArray() << 401 << 22 << 19;
        // The first four characters name the product; what follows them does not change the icon.
        QTest::newRow("w3 expansion") << 0 << QByteArray("PX3W 1R3W 0") << 600 << 23 << 19;
        QTest::newRow("w3") << 0 << QByteArray("3RAW") << 601 << 14 << 20;
        QTest::newRow("brood war") << 0x10 << QByteArray("PXES") << 1200 << 11 << 20;
        QTest::newRow("japan") << 0 << QByteArray("RTSJ") << 1201 << 7 << 21;
        QTest::newRow("shareware") << 0 << QByteArray("RHSS") << 100000 << 12 << 21;
        QTest::newRow("war2") << 0 << QByteArray("NB2W") << -1 << 13 << 15;
        // The smallest int, written as a subtraction because 2147483648 does not fit an int. The
        // literal would get a wider type, and the column accepts int alone.
        QTest::newRow("d2") << 0 << QByteArray("VD2D") << -2147483647 - 1 << 4 << 15;
        QTest::newRow("d2 expansion") << 0 << QByteArray("PX2D") << 0 << 3 << 16;
        QTest::newRow("diablo") << 0 << QByteArray("LTRD") << 0 << 5 << 16;
        QTest::newRow("diablo shareware") << 0 << QByteArray("RHSD") << 0 << 5 << 16;
        QTest::newRow("chat") << 0 << QByteArray("TAHC") << 0 << 2 << 16;
        // Product codes must match in case and in full length: this row and the next get no icon,
        // but still a lag picture.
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
        // Column 0 holds the name and may lack a picture, as for an unknown product. Column 1 has
        // a picture in all these rows, since the expected lags run from 15 to 21, and no text, so
        // the number itself is not drawn.
        QCOMPARE(m->index(0, 0).data(Qt::DecorationRole).isValid(), icon != 0);
        QVERIFY(m->index(0, 1).data(Qt::DecorationRole).isValid());
        QVERIFY(!m->index(0, 1).data(Qt::DisplayRole).isValid());
    }

    // One user joins many bots in turn, as every bot in a channel sees each
    // join: each bot's row has what that bot was told, whatever the bots
    // before it were told, and a name that only begins like another is its own.
    void oneJoinSeenByManyBots() {
        using namespace PluginContract;
        // Same length and same first 18 characters, differing in the last one, so a comparison
        // that stops early would take them for one user.
        const QByteArray longName("carol_the_long_name"), nearName("carol_the_long_namf");
        const qint16 a = loadedBot(), b = loadedBot(), c = loadedBot(), d = loadedBot();
        QVERIFY(Call(plugin(), OnJoin, a, longName, 0, QByteArray("RATS"), 10));
        QVERIFY(Call(plugin(), OnJoin, b, longName, 0, QByteArray("RATS"), 10));
        // The same name now comes with another product and ping, so a row reused from the first
        // two bots would show 8:16 instead of 23:19.
        QVERIFY(Call(plugin(), OnJoin, c, longName, 0, QByteArray("PX3W"), 500));
        QVERIFY(Call(plugin(), OnJoin, c, nearName, 0, QByteArray("PX3W"), 500));
        // Removes the row from the first bot's list; the second bot was told the same join and
        // must keep its own.
        QVERIFY(Call(plugin(), OnLeave, a, longName, 0));
        // Back to the first product and ping after the third bot was told others, so the latest
        // values must not stick to the name.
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
        // Added before the channel is entered, so it must be gone from the rows checked below.
        QVERIFY(Call(plugin(), OnUser, id, QByteArray("stale"), 0, QByteArray(), 5));
        QVERIFY(Call(plugin(), OnChannel, id, QByteArray("Op Test"), 0));
        const QByteArray sc("RATS 0 0");
        QVERIFY(Call(plugin(), OnUser, id, QByteArray("ann"), 0, sc, 10));
        QVERIFY(Call(plugin(), OnUser, id, QByteArray("op1"), 2, sc, 250));
        QVERIFY(Call(plugin(), OnUser, id, QByteArray("bo"), 0x10, QByteArray("3RAW"), 350));
        QVERIFY(Call(plugin(), OnUser, id, QByteArray("op2"), 2, sc, -1));
        // A repeated user is not merged with the earlier row but gets a second one at the end.
        QVERIFY(Call(plugin(), OnUser, id, QByteArray("ann"), 0, sc, 10)); // shown again
        // A join appends even an operator, unlike OnUser, which puts one at the top.
        QVERIFY(Call(plugin(), OnJoin, id, QByteArray("opj"), 2, sc, 700));
        shownPane(id);
        QCOMPARE(WindowOf(id)->findChild<QLabel*>(QStringLiteral("txtChannelInfo"))->text(),
                 QStringLiteral("Op Test"));
        // Traced: ann, then op1 above her, bo at the end, op2 above op1, ann again, opj last. The
        // 0x10 on bo does not move him, and his ping of 350 gives lag 18.
        QCOMPARE(rowsOf(id), (QStringList{"op2:6:15", "op1:6:17", "ann:8:16", "bo:14:18",
                                          "ann:8:16", "opj:6:20"}));

        // Leaves find the first row by whole word, case ignored.
        QVERIFY(Call(plugin(), OnUser, id, QByteArray("bob"), 0, QByteArray(), 0));
        QVERIFY(Call(plugin(), OnLeave, id, QByteArray("BO"), 0));
        QVERIFY(Call(plugin(), OnLeave, id, QByteArray("ANN"), 0));
        // Matches no row, so the list must stay as it is.
        QVERIFY(Call(plugin(), OnLeave, id, QByteArray("nobody"), 0));
        QCOMPARE(rowsOf(id),
                 (QStringList{"op2:6:15", "op1:6:17", "ann:8:16", "opj:6:20", "bob:0:16"}));

        // Ops to the top without a lag icon; other flag changes leave the list.
        QVERIFY(Call(plugin(), OnFlags, id, QByteArray("bob"), 2, QByteArray("TAHC"), 0));
        // 18 is not equal to 2, so ann keeps her place and her product icon; setting her flags
        // back to 0 changes nothing in the list either.
        QVERIFY(Call(plugin(), OnFlags, id, QByteArray("ann"), 18, QByteArray(), 0));
        QVERIFY(Call(plugin(), OnFlags, id, QByteArray("ann"), 0, QByteArray(), 0));
        // Not in the list yet, so there is no row to remove, and one is still put at the top.
        QVERIFY(Call(plugin(), OnFlags, id, QByteArray("newop"), 2, QByteArray(), 0));
        // bob moved up first and newop went above him. Their lag is 0, although a ping of 0 gives
        // 16 when OnUser adds a user.
        QCOMPARE(rowsOf(id), (QStringList{"newop:6:0", "bob:6:0", "op2:6:15", "op1:6:17",
                                          "ann:8:16", "opj:6:20"}));
        // Flag changes write a pane line whether or not they touch the list, with the flags in
        // decimal.
        const QStringList l = lines(PaneOf(id));
        QCOMPARE(l.mid(l.size() - 4),
                 (QStringList{"Flag Update: bob => 2", "Flag Update: ann => 18",
                              "Flag Update: ann => 0", "Flag Update: newop => 2"}));

        // The window is already showing, so this checks that entering a channel clears a visible
        // list and renames its title.
        QVERIFY(Call(plugin(), OnChannel, id, QByteArray("Elsewhere"), 0));
        QVERIFY(rowsOf(id).isEmpty());
        QCOMPARE(WindowOf(id)->findChild<QLabel*>(QStringLiteral("txtChannelInfo"))->text(),
                 QStringLiteral("Elsewhere"));
    }
};

QTEST_MAIN(tst_userlist)
#include "moc_LumettaFixture.cpp"
#include "tst_userlist.moc"

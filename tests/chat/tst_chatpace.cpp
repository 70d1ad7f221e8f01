// What a bot says goes out at the server's pace: a short burst, then a steady
// rate, longer lines costing more, in the order said; what still waits when
// the connection ends is dropped with a line that says so.
#include "ChatRig.h"

#include <connection/BotConnection.h>
#include <connection/ChatQueue.h>
#include <connection/Disconnect.h>

#include <QElapsedTimer>

#include <deque>

using Wire::bnet;
using Wire::nt;

namespace {

// A public server's flood count (as the recorded one keeps it): the lines of
// the last 5 s count once for every 40 bytes or part of them, and the line
// that brings the count to 5 is refused.
struct QuotaServer {
    std::deque<std::pair<qint64, int>> recent;
    int count = 0;
    int refused = 0;
    void hear(qint64 atMs, qsizetype bytes) {
        while (!recent.empty() && recent.front().first <= atMs - 5000) {
            count -= recent.front().second;
            recent.pop_front();
        }
        const int cost = int(std::max<qsizetype>(1, (bytes + 39) / 40));
        recent.push_back({atMs, cost});
        count += cost;
        if (count >= 5)
            ++refused;
    }
};

struct Said {
    qint64 atMs;
    qsizetype bytes;
};

// When each line goes out under `pace`, each said at its own time, in order.
QList<qint64> sendTimes(const ChatPace& pace, const QList<Said>& said) {
    ChatPacer pacer(pace);
    QList<qint64> out;
    qint64 now = 0;
    for (const Said& s : said) {
        now = std::max(now, s.atMs);
        now += pacer.waitMs(now, s.bytes);
        pacer.spend(now, s.bytes);
        out.append(now);
    }
    return out;
}

} // namespace

Q_DECLARE_METATYPE(Said)

class tst_chatpace : public QObject {
    Q_OBJECT

  private slots:
    // The defaults keep under a 5-lines-in-5-s quota however the lines come,
    // even when the network bunches every other line by most of a second.
    void defaultsPassTheCommonQuota_data() {
        QTest::addColumn<QList<Said>>("said");
        QList<Said> burst, long40to160, spread;
        for (int i = 0; i < 30; ++i) {
            burst.append({0, 18});
            long40to160.append({0, 40 + (i * 37) % 121});
            spread.append({i * 700, i % 3 == 0 ? 120 : 10});
        }
        QTest::newRow("30 short lines at once") << burst;
        QTest::newRow("30 lines of 40 to 160 bytes") << long40to160;
        QTest::newRow("lines said over time") << spread;
    }
    void defaultsPassTheCommonQuota() {
        QFETCH(QList<Said>, said);
        const QList<qint64> times = sendTimes(ChatPace{}, said);
        for (const qint64 bunch : {0, 900}) {
            QuotaServer server;
            for (int i = 0; i < times.size(); ++i)
                server.hear(times[i] + (i % 2 ? 0 : bunch), said[i].bytes);
            QCOMPARE(server.refused, 0);
        }
        // Paced, not stalled: short lines go one every 2 s after the first two.
        if (said.first().bytes == 18)
            QCOMPARE(times.last(), 28 * 2000);
    }

    void burstThenSteadyRateLongerLinesCostMore_data() {
        QTest::addColumn<QList<Said>>("said");
        QTest::addColumn<QList<qint64>>("times");
        QTest::newRow("burst of two, then one a line's time")
            << QList<Said>{{0, 5}, {0, 5}, {0, 5}, {0, 5}} << QList<qint64>{0, 0, 2000, 4000};
        QTest::newRow("a three-line line waits for room for three")
            << QList<Said>{{0, 5}, {0, 5}, {0, 81}} << QList<qint64>{0, 0, 6000};
        QTest::newRow("quiet time refills the burst")
            << QList<Said>{{0, 5}, {0, 5}, {10000, 5}, {10000, 5}, {10000, 5}}
            << QList<qint64>{0, 0, 10000, 10000, 12000};
        QTest::newRow("a line worth more than the burst goes alone")
            << QList<Said>{{0, 160}, {0, 160}} << QList<qint64>{0, 12000};
    }
    void burstThenSteadyRateLongerLinesCostMore() {
        QFETCH(QList<Said>, said);
        QFETCH(QList<qint64>, times);
        QCOMPARE(sendTimes(ChatPace{}, said), times);
    }

    // Over the wire: the lines arrive whole and in order, spaced by the pace,
    // and each is echoed to the plugin only as it goes out.
    void linesGoOutInOrderAtTheirPace() {
        ChatRig rig("127.0.21.1", {{{"Username", "alpha"}}});
        rig.core->settings.ChatLineMs = 150;
        const int conn = rig.connect(1);
        QVERIFY(conn >= 0);
        rig.core->bot(1).UniqueName = "alpha";
        const int skip = int(rig.server->frames(conn).size());
        const qsizetype before = rig.calls().size();
        QElapsedTimer clock;
        clock.start();
        QList<qint64> arrived;
        rig.server->onFrame = [&](FakePeer&, int, const QByteArray&) {
            arrived.append(clock.elapsed());
        };
        for (int i = 1; i <= 6; ++i)
            modBNET::SendChatText(rig.core->net, "line " + QByteArray::number(i), 1);
        QCOMPARE(rig.calls().size() - before, 2); // the burst, echoed at once
        QVERIFY(rig.server->waitForFrames(skip + 6, conn));
        QList<QByteArray> expected;
        QStringList echoes;
        for (int i = 1; i <= 6; ++i) {
            expected.append(bnet(0x0E, nt("line " + QByteArray::number(i))));
            echoes.append(QStringLiteral("OnMeTalk|1|alpha|line %1").arg(i));
        }
        QCOMPARE(rig.framesAfter(conn, skip), expected);
        QCOMPARE(rig.calls().mid(before), echoes);
        // Four lines after the burst, a line's time apart at the least.
        QVERIFY2(arrived.last() >= 4 * 150 - 20, qPrintable(QString::number(arrived.last())));
    }

    // A long queue is reported once; when the connection ends, by the server
    // or by the user, what waits is dropped with a red line and never sent.
    void longQueueIsShownAndDroppedWithTheConnection_data() {
        QTest::addColumn<bool>("byServer");
        QTest::newRow("server closes") << true;
        QTest::newRow("user disconnects") << false;
    }
    void longQueueIsShownAndDroppedWithTheConnection() {
        QFETCH(bool, byServer);
        ChatRig rig("127.0.21.2", {{{"Username", "alpha"}}});
        rig.core->settings.ChatLineMs = 60000; // nothing past the burst goes in this test
        const int conn = rig.connect(1);
        QVERIFY(conn >= 0);
        for (int i = 1; i <= 25; ++i)
            modBNET::SendChatText(rig.core->net, "line " + QByteArray::number(i), 1);
        const QString waiting =
            "alpha has 21 chat lines waiting; they go out at the server's pace.";
        QCOMPARE(rig.core->console.plainText().count(waiting), 1);
        QVERIFY(!rig.core->console.plainText().contains("has 22 chat lines"));
        // The burst's two lines are on the wire before the connection ends;
        // they are written apart, so the server may read them apart.
        QTRY_COMPARE(rig.server->count(0x0E, conn), 2);
        if (byServer)
            rig.server->closeConnection(conn);
        else
            Disconnect::DisconnectBot(rig.core->net, 1);
        const QString dropped =
            "alpha's connection ended with 23 chat lines not yet sent; they were dropped.";
        QTRY_VERIFY(rig.core->console.plainText().contains(dropped));
        QCOMPARE(rig.lines().last().second, Console::toColor(Colors::Red));
        QVERIFY(rig.core->net.connection(1)->chatQueue().lines.empty());
        // A new connection starts with a whole allowance and nothing left over.
        const int again = rig.connect(1);
        QVERIFY(again >= 0);
        modBNET::SendChatText(rig.core->net, "fresh", 1);
        QVERIFY(rig.server->waitForFrame(0x0E, again));
        QTest::qWait(100);
        QCOMPARE(rig.server->count(0x0E, again), 1);
        QCOMPARE(rig.server->lastFrame(0x0E, again), bnet(0x0E, nt("fresh")));
        QCOMPARE(rig.server->count(0x0E, conn), 2);
    }
};

QTEST_MAIN(tst_chatpace)
#include "tst_chatpace.moc"

// The connect queue, the watchdog, the reconnection walk and the setup
// dialog's guard, and a bot deleted while its connection ends.
#include "ConnectionRig.h"

#include <support/FakePeer.h>
#include <support/TestProgram.h>

#include <connection/BotConnections.h>
#include <connection/ConnectPath.h>
#include <connection/Disconnect.h>

#include <QEventLoop>
#include <QPointer>
#include <QTcpSocket>
#include <QTest>
#include <QThread>
#include <QTimer>

using ConnectPath::Wording;

namespace {

// Bots named prefix1, prefix2, ... with their servers at `address`.
QByteArray queueConfig(int bots, const QByteArray& prefix, const QByteArray& address) {
    QByteArray cfg;
    for (int i = 1; i <= bots; ++i)
        cfg += "[" + QByteArray::number(i) + "]\r\nUsername=" + prefix + QByteArray::number(i) +
               "\r\nBNLS=" + address + "\r\nServer=" + address + "\r\nProduct=RATS\r\n";
    return cfg;
}

} // namespace

class tst_queuewatch : public QObject {
    Q_OBJECT

  private slots:
    void queuePassesOverConnectedAndResumes() {
        TestProgram p;
        giveHashFiles(p);
        FakePeer bnls(FakePeer::Kind::Bnls, "127.0.0.19", 9367);
        FakePeer bnet(FakePeer::Kind::Bnet, "127.0.0.19", 6112);
        p.writeFile("Config.ini", queueConfig(3, "q", "127.0.0.19"));
        Core& core = p.start();
        core.bot(2).Hashing = true;
        ConnectPath::ConnectBot(core.net, 2, Wording::Command);
        QVERIFY(bnet.waitForConnection(1));
        QTRY_COMPARE(core.net.connection(2)->state(BotLink::Bnet), QAbstractSocket::ConnectedState);
        core.bot(2).Hashing = false;

        ConnectPath::ConnectAll(core.net);
        QTRY_VERIFY(!core.net.tmrConQueue.isActive());
        QCOMPARE(core.net.queuePos(), qint16(0));
        QVERIFY(bnls.waitForConnection(2));
        QTest::qWait(50);
        QCOMPARE(bnls.connectionCount(), 2);
        QCOMPARE(core.botList.text(2, BotListModel::Status), QByteArray("Connected to BNCS"));

        // Paused by Disconnect All, resumed at the next row.
        core.net.tmrConQueue.stop();
        core.net.setQueuePos(0);
        ConnectPath::ConnectAll(core.net);
        core.net.tmrConQueue.stop();
        ConnectPath::QueueTick(core.net);
        QCOMPARE(core.net.queuePos(), qint16(1));
        ConnectPath::ConnectAll(core.net);
        Disconnect::DisconnectAll(core.net);
        QVERIFY(!core.net.tmrConQueue.isActive());
        QCOMPARE(core.net.queuePos(), qint16(1));
        QVERIFY(core.console.plainText().contains("Disconnected all bots."));
        for (int r = 1; r <= 3; ++r) {
            QCOMPARE(core.botList.text(r, BotListModel::Status), QByteArray("Disconnected"));
            QCOMPARE(core.botList.text(r, BotListModel::Channel), QByteArray("None"));
        }
        ConnectPath::ConnectAll(core.net);
        core.net.tmrConQueue.stop();
        ConnectPath::QueueTick(core.net);
        QCOMPARE(core.net.queuePos(), qint16(2));
    }

    // A tick comes once a turn of the event loop at most: after a turn that
    // held the thread (thousands of bots' input), the queue takes the rows
    // it fell behind by, a few at most, and keeps its pace of a row a
    // millisecond; a tick called by hand takes one.
    void queueKeepsItsPaceAfterABusyTurn() {
        TestProgram p;
        giveHashFiles(p);
        FakePeer bnls(FakePeer::Kind::Bnls, "127.0.0.32", 9367);
        FakePeer bnet(FakePeer::Kind::Bnet, "127.0.0.32", 6112);
        p.writeFile("Config.ini", queueConfig(40, "p", "127.0.0.32"));
        Core& core = p.start();
        ConnectPath::ConnectAll(core.net);
        ConnectPath::QueueTick(core.net);
        QCOMPARE(core.net.queuePos(), qint16(1));
        QThread::msleep(40); // the window's thread busy for forty rows' time
        QCoreApplication::processEvents();
        QCOMPARE(core.net.queuePos(), qint16(17));
        QTRY_VERIFY(!core.net.tmrConQueue.isActive());
        QCOMPARE(core.net.queuePos(), qint16(0));
        QVERIFY(bnls.waitForConnection(40));
    }

    void watchdogReportsALostConnectionOnce() {
        Direct d("127.0.0.20", 2);
        d.connectAll();
        QTRY_VERIFY(d.core().bot(1).Connected && d.core().bot(2).Connected);
        Disconnect::DisconnectCommand(d.core().net, 2);
        QVERIFY(d.core().console.plainText().contains("bot2 has disconnected."));
        // Connected and idle, as after a refusal: a close in the middle of a
        // logon would stall it at once instead.
        d.core().net.connection(1)->verdict();
        d.server.closeConnection(0);
        QTRY_COMPARE_WITH_TIMEOUT(
            d.core().console.plainText().count("bot1 was disconnected unexpectedly."), 1, 3000);
        QTest::qWait(1200);
        QCOMPARE(d.core().console.plainText().count("was disconnected unexpectedly."), 1);
        QCOMPARE(d.core().botList.text(1, BotListModel::Status), QByteArray("Disconnected"));
        QCOMPARE(d.core().net.connection(1)->endReason(), BotConnection::EndReason::ByPeer);
        QCOMPARE(d.core().net.connection(2)->endReason(), BotConnection::EndReason::ByUser);
    }

    // Whoever hears that a connection ended may run an event loop of its own
    // (a plugin's box), in which the bot is deleted: the connection finishes
    // its own work first and goes afterwards, with nothing said for the
    // deleted bot.
    void aBotDeletedWhileItsConnectionEndsGoesAfterwards() {
        Direct d("127.0.3.28");
        d.connectAll();
        QVERIFY(d.server.waitForFrame(0x50));
        BotConnections& net = d.core().net;
        QPointer<BotConnection> link = net.connection(1);
        int heard = 0;
        bool keptThroughTheBox = false;
        QObject::connect(&net, &BotConnections::connectionEnded, &net, [&] {
            ++heard;
            QEventLoop box; // and while it is open, the bot is deleted
            QTimer::singleShot(0, &net, [&net] { net.destroy(1); });
            QTimer::singleShot(20, &box, &QEventLoop::quit);
            box.exec();
            keptThroughTheBox = !link.isNull();
        });
        d.server.closeConnection();
        QTRY_VERIFY(link.isNull());
        QVERIFY(keptThroughTheBox);
        QCOMPARE(heard, 1);
        QVERIFY(!net.connection(1));
        QVERIFY(!d.core().console.plainText().contains("lost its Battle.net connection"));
    }

    void neverConnectedIsNotReported() {
        TestProgram p;
        p.writeFile("Config.ini", "[1]\r\nUsername=w\r\nBNLS=127.0.0.21\r\n");
        Core& core = p.start();
        ConnectPath::ConnectBot(core.net, 1, Wording::Command); // nobody listens there
        QTest::qWait(100);
        Disconnect::WatchdogTick(core.net);
        QVERIFY(!core.console.plainText().contains("unexpectedly"));
    }

    void reconnectionWalkUsesBnlsForEveryBot() {
        Direct d("127.0.0.22", 3);
        FakePeer bnls(FakePeer::Kind::Bnls, "127.0.0.22", 9367);
        for (int i = 1; i <= 3; ++i)
            d.core().bot(i).BNLSServer = "127.0.0.22";
        ConnectPath::ConnectBot(d.core().net, 1, Wording::Command);
        ConnectPath::ConnectBot(d.core().net, 3, Wording::Command);
        QVERIFY(d.server.waitForConnection(2));
        QTRY_VERIFY(d.core().bot(1).Connected && d.core().bot(3).Connected);
        const int lines = d.core().console.lineCount();

        Disconnect::SetAutoConnect(d.core().net, true);
        QVERIFY(d.core().net.tmrAutoRC.isActive());
        Disconnect::ReconnectionTick(d.core().net); // bot 1: connected, nothing
        QCOMPARE(d.core().net.autoConnectPos(), qint16(2));
        Disconnect::ReconnectionTick(d.core().net); // bot 2: through BNLS, though it hashes locally
        QVERIFY(bnls.waitForFrame(0x0E));
        QCOMPARE(bnls.connectionCount(), 1);
        Disconnect::ReconnectionTick(d.core().net); // bot 3: connected
        QCOMPARE(d.core().net.autoConnectPos(), qint16(1));
        QCOMPARE(d.server.connectionCount(), 2);
        // The walk itself writes nothing; bot 2's BNLS connect writes its own line.
        QCOMPARE(d.core().console.lineCount(), lines + 1);

        Disconnect::SetAutoConnect(d.core().net, false);
        Disconnect::ReconnectionTick(d.core().net);
        QVERIFY(!d.core().net.tmrAutoRC.isActive());
    }

    void guardRefusesWhileTheDialogIsShown() {
        struct Shown : ConfigWindowPresence {
            bool isShown() const override { return true; }
            void bringToFront() override { ++raised; }
            int raised = 0;
        } dialog;
        TestProgram p;
        p.writeFile("Config.ini", "[1]\r\nUsername=g\r\nBNLS=127.0.0.25\r\n");
        Core& core = p.start();
        core.setConfigWindow(&dialog);
        ConnectPath::Connect(core.net, 1);
        ConnectPath::ConnectAll(core.net);
        Disconnect::DisconnectAll(core.net);
        QCOMPARE(dialog.raised, 3);
        QCOMPARE(p.door.texts.count("Please close the configuration window before continuing"), 3);
        QCOMPARE(core.botList.text(1, BotListModel::Status), QByteArray("Not Connected"));
        QVERIFY(!core.net.tmrConQueue.isActive());
        core.setConfigWindow(nullptr);
    }
};

QTEST_GUILESS_MAIN(tst_queuewatch)
#include "tst_queuewatch.moc"

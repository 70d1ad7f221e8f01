// Connecting, framing, the proxy and the limits of a bot's links, against
// loopback peers on the protocols' own ports.
#include "ConnectionRig.h"

#include <support/FakePeer.h>
#include <support/TestProgram.h>

#include <connection/BotConnection.h>
#include <connection/ConnectPath.h>
#include <connection/Disconnect.h>
#include <connection/LogonWatch.h>
#include <connection/SocketEvents.h>
#include <protocol/modSOCKS.h>

#include <QDir>
#include <QTcpSocket>
#include <QTest>

#include <fcntl.h>
#include <sys/resource.h>

using ConnectPath::Wording;

namespace {

// The cookie is the whole payload, so a ping is 8 bytes with its 4-byte header. The tests number
// their pings through it and recognise each reply by the number that comes back.
QByteArray ping(quint32 cookie) {
    return Wire::bnet(0x25, Wire::dword(cookie));
}

// Picks the ping replies out of what one connection's bot has sent, in the order the server
// received them, so comparing the list checks loss, duplicates and order in one go. The size test
// comes first and keeps the reads at byte 1 and at offset 4 inside the frame.
QList<quint32> pingReplies(FakePeer& server, int conn) {
    QList<quint32> out;
    for (const QByteArray& f : server.frames(conn))
        if (f.size() == 8 && quint8(f[1]) == 0x25)
            out.append(Wire::dwordAt(f, 4));
    return out;
}

} // namespace

// Tests that start a peer give it a loopback address of its own, because the protocols' ports are
// fixed and two listeners could not share one address and port. The peers live in the test's own
// process, so a test has to wait with QTRY, qWait or a waitFor call to let data move.
class tst_connection : public QObject {
    Q_OBJECT

  private slots:
    // Hashing is left off here, and that sends the bot to BNLS before Battle.net. The tests that
    // want the direct road switch it on after start.
    void bnlsRoadOpensBnlsFirst() {
        TestProgram p;
        FakePeer bnls(FakePeer::Kind::Bnls, "127.0.0.11", 9367);
        QVERIFY(bnls.listening());
        p.writeFile("Config.ini",
                    "[1]\r\nUsername=alpha\r\nBNLS=127.0.0.11\r\nServer=127.0.0.11\r\n");
        Core& core = p.start();
        ConnectPath::Connect(core.net, 1);
        // Checked before the test waits for anything, so the status is still the one set when the
        // attempt began.
        QCOMPARE(core.botList.text(1, BotListModel::Status), QByteArray("Connecting to BNLS"));
        QVERIFY(bnls.waitForFrame(0x0E));
        QCOMPARE(bnls.lastFrame(0x0E), Wire::bnls(0x0E, Wire::nt("tovak")));
        QCOMPARE(core.botList.text(1, BotListModel::Status), QByteArray("Connected to BNLS"));
        const QString log = core.console.plainText();
        QVERIFY(log.indexOf("alpha is Connecting to BNLS..") <
                log.indexOf("alpha has connected to BNLS"));
        // An open BNLS link alone does not count as Connected. The direct test below sees the flag
        // true once the Battle.net link is up.
        QVERIFY(!core.bot(1).Connected);
    }

    // Crosses the two failures with the two wordings. The wording changes only the status text in
    // the list; the console lines checked below are the same for both. The enum travels as an int
    // and is cast back at the ConnectBot call.
    void hashPreChecksInBothWordings_data() {
        QTest::addColumn<bool>("folder");
        QTest::addColumn<int>("wording");
        QTest::addColumn<QByteArray>("status");
        QTest::newRow("no folder, command")
            << false << int(Wording::Command) << QByteArray("No hash folder");
        QTest::newRow("no folder, queue")
            << false << int(Wording::Queue) << QByteArray("Missing Hash Folder");
        QTest::newRow("no files, command")
            << true << int(Wording::Command) << QByteArray("Missing hash files");
        QTest::newRow("no files, queue")
            << true << int(Wording::Queue) << QByteArray("Missing Hash Files");
    }
    void hashPreChecksInBothWordings() {
        QFETCH(bool, folder);
        QFETCH(int, wording);
        QFETCH(QByteArray, status);
        TestProgram p;
        // Writing the file also creates the folder, so this one line moves the test from the
        // missing folder case to the missing files case.
        if (folder)
            p.writeFile("STAR/storm.dll", "x"); // one of three
        p.writeFile("Config.ini", "[1]\r\nUsername=a\r\nProduct=PXES\r\nServer=127.0.0.12\r\n");
        Core& core = p.start();
        core.bot(1).Hashing = true;
        ConnectPath::ConnectBot(core.net, 1, Wording(wording));
        QCOMPARE(core.botList.text(1, BotListModel::Status), status);
        const QString log = core.console.plainText();
        if (!folder) {
            QVERIFY(log.contains("The folder that should contain the hashes was not found"));
            // The line break right after STAR shows that the folder itself is named, not a file
            // inside it.
            QVERIFY(log.contains(p.folder() + "/STAR\r\n"));
        } else {
            QVERIFY(log.contains("One or more hash files could not be found"));
            // All three paths are expected, storm.dll too although it exists: the message lists
            // the whole set the product needs, not just the absent files.
            for (const char* f : {"/STAR/starcraft.exe", "/STAR/storm.dll", "/STAR/battle.snp"})
                QVERIFY(log.contains(p.folder() + f));
        }
        // The check fails before any socket is opened, so the link never leaves its unconnected
        // state.
        QCOMPARE(core.net.connection(1)->state(BotLink::Bnet), QAbstractSocket::UnconnectedState);
    }

    void directConnectSendsProtocolByteAndAuthInfo() {
        Direct d("127.0.0.13");
        d.connectAll();
        QVERIFY(d.server.waitForFrame(0x50));
        // The protocol byte belongs to no packet, so it is looked for in the raw stream and not
        // among the frames.
        QCOMPARE(d.server.raw().left(1), QByteArray("\x01"));
        // The third and fourth bytes hold the length, low byte first: 3a 00 is 58. That is eleven
        // groups of four bytes (44), the 13-byte text and its closing zero. A change to any
        // field's size has to change this length as well.
        const QByteArray expected = QByteArray::fromHex("ff503a00"
                                                        "00000000"
                                                        "36385849"
                                                        "52415453"
                                                        "cf000000"
                                                        "00000000"
                                                        "00000000"
                                                        "80040000"
                                                        "33100000"
                                                        "33100000"
                                                        "55534100"
                                                        "556e6974656420537461746573"
                                                        "00");
        QCOMPARE(d.server.lastFrame(0x50), expected);
        QCOMPARE(d.core().botList.text(1, BotListModel::Status), QByteArray("Connected to BNCS"));
        QVERIFY(d.core().bot(1).Connected);
        QVERIFY(d.core().console.plainText().contains("bot1 has connected to BNCS"));
    }

    void framingAcrossSplitsAndJoins() {
        Direct d("127.0.0.14");
        d.connectAll();
        QVERIFY(d.server.waitForFrame(0x50));
        // One byte at a time, then several packets in one write, then a
        // header-only packet that waits for the next arrival.
        for (char c : ping(1))
            d.server.send(QByteArray(1, c)), QTest::qWait(1);
        // Ends three bytes into ping 4, before its length field is complete, so the reader has to
        // keep the piece without knowing how long the packet will be.
        d.server.send(ping(2) + ping(3) + ping(4).left(3));
        QTest::qWait(20);
        d.server.send(ping(4).mid(3) + Wire::bnet(0x00, {}));
        QTest::qWait(20);
        d.server.send(ping(5));
        // The list must match exactly: a piece dropped at a cut would lose a number, and a piece
        // read twice would repeat one.
        QTRY_COMPARE(pingReplies(d.server, 0), QList<quint32>({1, 2, 3, 4, 5}));
        // The bot answers the empty 0x00 packet with one of its own, four bytes of header and no
        // payload, which shows that a packet without a body is handled and not skipped.
        QCOMPARE(d.server.count(0x00), 1);
        QCOMPARE(d.server.lastFrame(0x00), QByteArray::fromHex("ff000400"));
    }

    void packetsTooLongToFrameAreReportedAndDropped() {
        Direct d("127.0.0.26");
        d.connectAll();
        QVERIFY(d.server.waitForFrame(0x50));
        // In chat a packet that cannot be framed is reported and dropped; the
        // connection carries on.
        d.server.sendBnet(0x0A, Wire::nt("bot1") + Wire::nt("") + Wire::nt("bot1"));
        // The packet fills in as the logon reply that puts the bot in chat. Waiting for its
        // console line makes sure the oversized packet below is sent in that state.
        QTRY_VERIFY(d.core().console.plainText().contains("Logged on as bot1"));
        // InsertData collects the payload in one buffer, and SendPacket adds the header and names
        // the bot. 40000 bytes plus the 4-byte header give the 40004 in the message.
        d.core().net.packet.InsertData(QByteArray(40000, 'x'));
        d.core().net.packet.SendPacket(0x0E, 1);
        // A refused packet must still empty the buffer, or its 40000 bytes would end up at the
        // front of the next packet.
        QVERIFY(d.core().net.packet.contents().isEmpty());
        QVERIFY(d.core().console.plainText().contains(
            "bot1's packet 0x0E is 40004 bytes, too long for its length field, and was not sent."));
        d.core().net.packet.InsertData(QByteArray(32763, 'y')); // 32767 with its header: still fits
        d.core().net.packet.SendPacket(0x0E, 1);
        // Serves as a marker. The stream keeps its order, so once this packet has arrived the long
        // one before it has arrived too, and the counts below are final.
        d.core().net.packet.SendPacket(0x00, 1);
        QVERIFY(d.server.waitForFrame(0x00));
        QCOMPARE(d.server.lastFrame(0x0E).size(), 32767);
        QCOMPARE(d.server.count(0x0E), 2); // the /join, then the one that fits
        QCOMPARE(d.core().net.connection(1)->state(BotLink::Bnet), QAbstractSocket::ConnectedState);
    }

    void manyPacketsInOneArrival() {
        Direct d("127.0.0.15");
        d.connectAll();
        QVERIFY(d.server.waitForFrame(0x50));
        QByteArray burst;
        for (quint32 i = 0; i < 20000; ++i)
            burst += ping(i);
        d.server.send(burst);
        QTRY_COMPARE_WITH_TIMEOUT(pingReplies(d.server, 0).size(), 20000, 20000);
        // Cookies start at 0, so the last of 20000 is 19999.
        QCOMPARE(pingReplies(d.server, 0).last(), 19999u);
        // Nothing may stay behind in the input buffer. A remainder would mean that a packet was
        // cut in the wrong place or that handling stopped early.
        QCOMPARE(d.core().net.connection(1)->bnetInput().buffered(), 0);
    }

    // Bots share one allowance per turn of the event loop; with none at all
    // each turn still handles one bot's slice, the others wait their turn,
    // and nothing is lost or answered out of order.
    void aSpentTurnDefersButLosesNothing() {
        Direct d("127.0.0.28", 3);
        // Set before the bots connect, so their logon packets also go through with no allowance.
        d.core().net.turnAllowanceNs = 0;
        d.connectAll();
        for (int conn = 0; conn < 3; ++conn)
            QVERIFY(d.server.waitForFrame(0x50, conn));
        QByteArray burst;
        for (quint32 i = 0; i < 2000; ++i)
            burst += ping(i);
        for (int conn = 0; conn < 3; ++conn)
            d.server.send(burst, conn);
        QList<quint32> expected;
        for (quint32 i = 0; i < 2000; ++i)
            expected.append(i);
        // Compares whole lists, so each bot must answer 0 to 1999 without a gap or a swap. While
        // the loop waits on one bot the others go on working through their own bursts.
        for (int conn = 0; conn < 3; ++conn)
            QTRY_COMPARE_WITH_TIMEOUT(pingReplies(d.server, conn), expected, 20000);
    }

    // The bad packet gives its length as 2, which is less than the 4 bytes of header that carry
    // it. No next packet boundary can be found from that, so the connection is closed.
    void lengthBelowHeaderClosesOnce() {
        Direct d("127.0.0.16");
        d.connectAll();
        QVERIFY(d.server.waitForFrame(0x50));
        // The packet before the bad one still has its turn.
        d.server.send(ping(7) + QByteArray::fromHex("ff250200aabbccdd"));
        QTRY_VERIFY(d.core().console.plainText().contains(
            "bot1 got a Battle.net packet shorter than its own header; the Battle.net connection "
            "was closed."));
        // Ping 7 came in the same write as the bad packet and is still answered, so framing
        // handles what is complete before it gives up.
        QCOMPARE(pingReplies(d.server, 0), QList<quint32>({7}));
        QVERIFY(!d.core().console.plainText().contains("sent a packet"));
        QCOMPARE(d.core().net.connection(1)->state(BotLink::Bnet),
                 QAbstractSocket::UnconnectedState);
        QCOMPARE(d.core().net.connection(1)->endReason(), BotConnection::EndReason::BadPacket);
        // The first tick reports the lost connection. The second finds the same closed link and
        // must not report it again.
        Disconnect::WatchdogTick(d.core().net);
        Disconnect::WatchdogTick(d.core().net);
        QCOMPARE(d.core().console.plainText().count("bot1 was disconnected unexpectedly."), 1);
    }

    void twoBotsFramedApart() {
        Direct d("127.0.0.17", 2);
        d.connectAll();
        QVERIFY(d.server.waitForFrame(0x50, 0));
        QVERIFY(d.server.waitForFrame(0x50, 1));
        // Connections arrive in connect order: bot 1 is connection 0.
        const QByteArray a = ping(0xA1), b = ping(0xB2);
        // Five bytes of one ping and three of the other add up to eight, the size of a whole ping.
        // If the two bots shared a buffer, the mixture would pass for a complete packet and be
        // answered with a wrong cookie.
        d.server.send(a.left(5), 0);
        d.server.send(b.left(3), 1);
        QTest::qWait(20);
        d.server.send(a.mid(5), 0);
        d.server.send(b.mid(3), 1);
        QTRY_COMPARE(pingReplies(d.server, 0), QList<quint32>({0xA1}));
        QTRY_COMPARE(pingReplies(d.server, 1), QList<quint32>({0xB2}));
    }

    // The second byte of the proxy's reply decides: 5a grants, 5b and 5c refuse and close the
    // link. A reply that does not have this form, as in the last row, is written to the console as
    // text, and the link stays open with its status unchanged.
    void proxyGrantAndRefusals_data() {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("line");
        QTest::addColumn<QByteArray>("status");
        QTest::addColumn<bool>("open");
        QTest::newRow("grant") << QByteArray::fromHex("005a000000000000")
                               << "p has connected to BNCS" << QByteArray("Connected to BNCS")
                               << true;
        QTest::newRow("rejected") << QByteArray::fromHex("005b000000000000")
                                  << "p's SOCKS request was rejected."
                                  << QByteArray("SOCKS Rejected") << false;
        QTest::newRow("identd") << QByteArray::fromHex("005c000000000000")
                                << "p's SOCKS request was rejected because the SOCKS server could "
                                   "not connect to identd."
                                << QByteArray("SOCKS Rejected") << false;
        QTest::newRow("other") << QByteArray("xyz") << "xyz\r\n\r\n"
                               << QByteArray("Connected to SOCKS") << true;
    }
    void proxyGrantAndRefusals() {
        QFETCH(QByteArray, reply);
        QFETCH(QString, line);
        QFETCH(QByteArray, status);
        QFETCH(bool, open);
        TestProgram p;
        giveHashFiles(p);
        FakePeer proxy(FakePeer::Kind::Raw, "127.0.0.18", 1080);
        p.writeFile("Config.ini",
                    "[1]\r\nUsername=p\r\nServer=127.0.0.1\r\nProduct=RATS\r\nUseSOCKS=1\r\n"
                    "SOCKSType=4\r\nSOCKSServer=127.0.0.18\r\nSOCKSPort=1080\r\n");
        Core& core = p.start();
        core.bot(1).Hashing = true;
        ConnectPath::ConnectBot(core.net, 1, Wording::Command);
        // A SOCKS4 request in nine bytes: version 4, command 1 for connect, port 17e0 (6112), the
        // four address bytes and a zero that ends an empty user id.
        QTRY_COMPARE(proxy.raw(), QByteArray::fromHex("040117e07f00000100"));
        QVERIFY(core.console.plainText().contains("p has connected to SOCKS"));
        // The reply's status byte may come in a later piece.
        proxy.send(reply.left(1));
        QTest::qWait(30);
        // One byte is not yet an answer, so the status must not move until the rest is in.
        QCOMPARE(core.botList.text(1, BotListModel::Status), QByteArray("Connected to SOCKS"));
        proxy.send(reply.mid(1));
        QTRY_VERIFY(core.console.plainText().contains(line));
        QCOMPARE(core.botList.text(1, BotListModel::Status), status);
        QTRY_COMPARE(
            core.net.connection(1)->state(BotLink::Bnet) == QAbstractSocket::ConnectedState, open);
        // A refusal is recorded as the reason the connection ended. A link that stays open has no
        // reason, also in the row with the unknown reply.
        QCOMPARE(core.net.connection(1)->endReason(),
                 open ? BotConnection::EndReason::None : BotConnection::EndReason::Refused);
        if (status == "Connected to BNCS") {
            // Offset 9 is the first byte after the nine-byte request. From there on the proxy sees
            // what a Battle.net server would see on a direct connection.
            QTRY_COMPARE(proxy.raw().mid(9, 1), QByteArray("\x01"));
            // The protocol byte and the first packet may arrive in two pieces.
            QTRY_COMPARE(proxy.raw().mid(10, 2), QByteArray("\xff\x50"));
        }
    }

    void socksRequestBytes() {
        bool ok = false;
        QCOMPARE(modSOCKS::BuildRequest("127.0.0.1", &ok),
                 QByteArray::fromHex("040117e07f00000100"));
        QVERIFY(ok);
        // With no address to send, the four address bytes are zero and ok turns false. The caller
        // has to look at ok, because the returned bytes still have the shape of a request.
        QCOMPARE(modSOCKS::BuildRequest("", &ok), QByteArray::fromHex("040117e00000000000"));
        QVERIFY(!ok);
    }

    // A SOCKS4 request carries a numeric address, so the bot has to resolve the server's name
    // before it can ask the proxy. The test makes that answer arrive after the connection it was
    // meant for has been replaced.
    void lateNameLookupStaysWithItsConnection() {
        // A resolver that answers only when the test says: a slow name server.
        QList<std::function<void(const QByteArray&)>> pending;
        TestProgram p;
        giveHashFiles(p);
        FakePeer proxy(FakePeer::Kind::Raw, "127.0.5.11", 1080);
        QVERIFY(proxy.listening());
        p.writeFile("Config.ini",
                    "[1]\r\nUsername=p\r\nServer=realm.example\r\nProduct=RATS\r\nUseSOCKS=1\r\n"
                    "SOCKSType=4\r\nSOCKSServer=127.0.5.11\r\nSOCKSPort=1080\r\n");
        Core& core = p.start();
        core.net.lookupHost = [&pending](const QString& host, QObject*,
                                         std::function<void(const QByteArray&)> done) {
            QCOMPARE(host, QStringLiteral("realm.example"));
            // Keeping the callback instead of calling it leaves the lookup open. The entries
            // follow the order of the connections: pending[0] belongs to the first, pending[1] to
            // the second.
            pending.append(std::move(done));
        };
        core.bot(1).Hashing = true;
        ConnectPath::ConnectBot(core.net, 1, Wording::Command);
        QVERIFY(proxy.waitForConnection(1));
        QTRY_COMPARE(pending.size(), 1);
        // The user reconnects before the first answer is in.
        Disconnect::Reconnect(core.net, 1);
        QVERIFY(proxy.waitForConnection(2));
        QTRY_COMPARE(pending.size(), 2);
        pending[0]("127.0.0.9"); // the first lookup's late answer
        pending[1]("127.0.0.8");
        // The request must carry the address ending in 8, from the second lookup. An ending of 9
        // would mean that the old answer had reached the new connection.
        QTRY_COMPARE(proxy.raw(1), QByteArray::fromHex("040117e07f00000800"));
        QTest::qWait(50);
        // Still nine bytes after a pause, so the late answer did not cause a second request. The
        // first connection, checked next, never got one at all.
        QCOMPARE(proxy.raw(1).size(), 9);
        QCOMPARE(proxy.raw(0), QByteArray());
        QVERIFY(p.door.texts.isEmpty());
    }

    void startUpRaisesTheOpenFilesLimit() {
        rlimit before{};
        QCOMPARE(getrlimit(RLIMIT_NOFILE, &before), 0);
        // A soft limit of 64 cannot be set above a smaller hard limit, and an unlimited hard limit
        // gives no number to compare with.
        if (before.rlim_max < 64 || before.rlim_max == RLIM_INFINITY)
            QSKIP("the hard limit leaves nothing to raise to");
        rlimit lowered = before;
        lowered.rlim_cur = 64;
        QCOMPARE(setrlimit(RLIMIT_NOFILE, &lowered), 0);
        TestProgram p;
        p.start();
        rlimit after{};
        getrlimit(RLIMIT_NOFILE, &after);
        // Put back before the comparison, because a failing QCOMPARE returns at once and would
        // leave the changed limit to the tests that follow.
        setrlimit(RLIMIT_NOFILE, &before);
        QCOMPARE(after.rlim_cur, before.rlim_max);
    }

    void outOfFileDescriptorsIsSaidPerBot() {
        TestProgram p;
        giveHashFiles(p);
        QList<QList<QPair<QByteArray, QByteArray>>> cfg;
        for (int i = 1; i <= 6; ++i) // nothing listens there
            cfg.append({{"Username", "fd" + QByteArray::number(i)},
                        {"Server", "127.0.5.12"},
                        {"Product", "RATS"}});
        p.writeFile("Config.ini", TestProgram::configFor(cfg));
        Core& core = p.start();
        for (int i = 1; i <= 6; ++i)
            core.bot(i).Hashing = true;
        // Room for two more open files: the first two bots get a socket, the rest do not.
        rlimit before{};
        getrlimit(RLIMIT_NOFILE, &before);
        rlimit tight = before;
        int room = 0;
        tight.rlim_cur = 0;
        // New files take the lowest free number, and the limit is one more than the highest number
        // allowed. The loop walks up from 0 and stops just past the second free one. With 0 to 11
        // and 13 in use, 12 and 14 are free and the limit becomes 15.
        while (room < 2)
            if (fcntl(int(tight.rlim_cur++), F_GETFD) == -1)
                ++room;
        QCOMPARE(setrlimit(RLIMIT_NOFILE, &tight), 0);
        for (int i = 1; i <= 6; ++i)
            ConnectPath::ConnectBot(core.net, i, Wording::Command);
        // Lifted before the waiting starts, so the checks below and later tests can open files
        // again.
        setrlimit(RLIMIT_NOFILE, &before);
        const QString limit = QString::number(qulonglong(tight.rlim_cur));
        for (int i = 3; i <= 6; ++i)
            QTRY_VERIFY(core.console.plainText().contains(
                QStringLiteral(
                    "fd%1 could not open a connection for lack of resources (Out of "
                    "resources; open files are limited to %2); closed, next try in 10 s.")
                    .arg(i)
                    .arg(limit)));
        // These two did get a socket, so they fail in the ordinary way: nobody listens at the
        // address and the connection is refused.
        for (int i = 1; i <= 2; ++i)
            QTRY_VERIFY(core.console.plainText().contains(
                QStringLiteral(
                    "fd%1 could not connect to the Battle.net server: Connection refused")
                    .arg(i)));
        // Six bots less the two with a socket. The exact count also shows that no bot repeats the
        // message.
        QCOMPARE(core.console.plainText().count("for lack of resources"), 4);
        QCOMPARE(core.botList.text(6, BotListModel::Status), QByteArray("Disconnected"));
    }

    // Every socket of a bot comes from the connections' factory, and the
    // logon runs over whatever socket it hands out.
    void socketsComeFromTheFactory() {
        // Keeps a copy of each write and then hands it to the real socket, so the logon runs as
        // usual while the test can see what was written.
        struct Recording : BotSocket {
            using BotSocket::BotSocket;
            QByteArray written;
            void write(const QByteArray& bytes) override {
                written += bytes;
                BotSocket::write(bytes);
            }
        };
        Direct d("127.0.0.27");
        QList<Recording*> made;
        d.core().net.socketFactory = [&made](transport::Transport& t, int botId,
                                             BotSocket::Handlers handlers) {
            // The list only observes. The pointers are good as long as the connection that
            // received the sockets exists.
            made.append(new Recording(t, botId, std::move(handlers)));
            return made.last();
        };
        // The connection made at start already has its sockets, so it is destroyed and created
        // again for the new factory to be used.
        d.core().net.destroy(1);
        BotConnection* c = d.core().net.create(1);
        // Both links get their socket when the connection is created, Battle.net first and BNLS
        // second, even though this bot uses only the first.
        QCOMPARE(made.size(), 2);
        QCOMPARE(c->transport().socket(BotLink::Bnet), static_cast<BotSocket*>(made[0]));
        QCOMPARE(c->transport().socket(BotLink::Bnls), static_cast<BotSocket*>(made[1]));
        d.connectAll();
        QVERIFY(d.server.waitForFrame(0x50));
        QCOMPARE(made[0]->written.left(2), QByteArray("\x01\xff"));
        // What went through write is exactly what the server received, so no bytes take another
        // way out, the protocol byte included.
        QCOMPARE(made[0]->written, d.server.raw());
        // The factory refers to the local list, which is destroyed before d because it was
        // declared later. Clearing it keeps the program from calling into a list that is gone.
        d.core().net.socketFactory = nullptr;
    }

    void bnlsCloseReportedOnlyWhenThePeerCloses() {
        TestProgram p;
        FakePeer bnls(FakePeer::Kind::Bnls, "127.0.0.23", 9367);
        p.writeFile("Config.ini", "[1]\r\nUsername=c\r\nBNLS=127.0.0.23\r\n");
        Core& core = p.start();
        ConnectPath::ConnectBot(core.net, 1, Wording::Command);
        QVERIFY(bnls.waitForFrame(0x0E));
        SocketEvents::CloseBNLS(core.net, 1);
        // Gives a close notice that comes in late the time to show up before the console is
        // checked.
        QTest::qWait(50);
        QVERIFY(!core.console.plainText().contains("has Closed BNLS socket."));
        ConnectPath::ConnectBot(core.net, 1, Wording::Command);
        QVERIFY(bnls.waitForConnection(2));
        // waitForConnection takes a count and waitForFrame an index, so 2 there and 1 here mean
        // the same second connection.
        QVERIFY(bnls.waitForFrame(0x0E, 1));
        bnls.closeConnection(1);
        QTRY_VERIFY(core.console.plainText().contains("BotID 1has Closed BNLS socket."));
        QCOMPARE(core.console.plainText().count("has Closed BNLS socket."), 1);
    }

    void bnlsMessageShorterThanItsHeader() {
        TestProgram p;
        FakePeer bnls(FakePeer::Kind::Bnls, "127.0.0.24", 9367);
        p.writeFile("Config.ini", "[1]\r\nUsername=s\r\nBNLS=127.0.0.24\r\n");
        Core& core = p.start();
        ConnectPath::ConnectBot(core.net, 1, Wording::Command);
        QVERIFY(bnls.waitForFrame(0x0E));
        // The first two bytes give a length of 2, which does not even cover the length field and
        // the id byte after it. As with Battle.net packets, the bot reports this and closes the
        // link.
        bnls.send(QByteArray::fromHex("0200ff"));
        QTRY_VERIFY(
            core.console.plainText().contains("s got a BNLS message shorter than its own header"));
        QTRY_COMPARE(core.net.connection(1)->state(BotLink::Bnls),
                     QAbstractSocket::UnconnectedState);
    }
};

// Runs on a QCoreApplication, without a GUI. The sockets and the waiting macros need its event
// loop but no window.
QTEST_GUILESS_MAIN(tst_connection)
#include "tst_connection.moc"

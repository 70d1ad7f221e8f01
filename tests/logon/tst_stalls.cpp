// Logons that stall on the way to chat: the deadline closes them with a line
// that says where they stood, and they are tried again after a growing delay.
#include "LogonServers.h"

#include <connection/BotConnection.h>
#include <connection/Disconnect.h>
#include <connection/LogonWatch.h>

#include <QTcpSocket>
#include <QTest>

using namespace LogonWire;

namespace {

// Deadlines, in seconds: short where nothing can answer, long enough for a
// loopback logon (in a sanitizer build too) where one must get through.
constexpr double kShort = 0.4;
constexpr double kLong = 1.5;
// The expected console lines spell this out as "0.2 s", and the later waits of 0.4 and 0.8 are its
// doubles, so those strings have to change along with it.
constexpr double kRetry = 0.2;

// The times and the configuration must be in place before the program starts. The Core returned
// comes from p, so p has to stay alive for as long as the reference is used.
Core& startWith(TestProgram& p, const QList<QList<QPair<QByteArray, QByteArray>>>& bots,
                double timeout) {
    p.setLogonTimes(timeout, kRetry);
    p.writeFile("Config.ini", TestProgram::configFor(bots));
    return p.start();
}

// Counts over everything the console holds since the start, so a result covers earlier tries as
// well as the latest one.
int countOf(Core& core, const QString& text) {
    return int(core.console.plainText().count(text));
}

} // namespace

// Each test plays the peers itself, with LogonServers giving scripted answers or a FakePeer that
// stays silent, and then judges the logon by console lines, status, socket state and the number of
// connections the peers took. Where something must not happen, the test first waits longer than
// the deadline and the retry delay together, since a count taken earlier would prove nothing.
class tst_stalls : public QObject {
    Q_OBJECT

  private slots:
    void bnlsDropsOneOfTwoBots() {
        const QString addr = QStringLiteral("127.0.5.1");
        LogonServers s(addr);
        QVERIFY(s.listening());
        s.script.enterChat = true;
        s.script.bnlsDropAtAuthorize = 1; // the second of two simultaneous authorisations
        TestProgram p;
        Core& core = startWith(p, {botAt(addr, "RATS", "one"), botAt(addr, "RATS", "two")}, kLong);
        ConnectPath::ConnectBot(core.net, 1, ConnectPath::Wording::Command);
        // Each bot's connects may run on a network thread of its own: the
        // second connection the server takes is two's once one's was taken.
        QTRY_VERIFY(core.console.plainText().contains("one has connected to BNLS"));
        ConnectPath::ConnectBot(core.net, 2, ConnectPath::Wording::Command);
        const QString stalled = "two lost its BNLS connection before reaching chat (waiting for "
                                "BNLS); closed, next try in 0.2 s.";
        QTRY_VERIFY(core.console.plainText().contains(stalled));
        QVERIFY(core.console.plainText().contains("BotID 2has Closed BNLS socket."));
        QCOMPARE(statusOf(core, 2), QStringLiteral("Disconnected"));
        // The next try gets a fresh BNLS connection and goes all the way.
        QTRY_VERIFY(core.console.plainText().contains("Logged on as two"));
        QVERIFY(core.console.plainText().contains("Logged on as one"));
        // One connection for the first bot and two for the second: the one that was dropped and
        // its retry.
        QCOMPARE(s.bnls.connectionCount(), 3);
        // A lost connection has a line of its own. It must not be reported a second time as a
        // missed deadline or as an unexpected disconnect.
        QCOMPARE(countOf(core, "did not reach chat"), 0);
        QCOMPARE(countOf(core, "was disconnected unexpectedly"), 0);
        // In chat the deadline no longer runs.
        QTest::qWait(int(kLong * 1000) + 200);
        // The single line is the second bot's earlier stall. A deadline still running after 1.7 s
        // in chat would have added another.
        QCOMPARE(countOf(core, "closed, next try"), 1);
        QVERIFY(!core.net.connection(1)->inLogon() && !core.net.connection(2)->inLogon());
    }

    void silentPeersStallWhereTheyStand_data() {
        QTest::addColumn<bool>("proxy");
        QTest::addColumn<QString>("stage");
        QTest::newRow("BNLS never answers") << false << "waiting for BNLS";
        QTest::newRow("proxy never replies") << true << "waiting for the proxy";
    }
    void silentPeersStallWhereTheyStand() {
        QFETCH(bool, proxy);
        QFETCH(QString, stage);
        const QString addr = QStringLiteral("127.0.5.2");
        // The BNLS server answers only when the proxy is what stays silent.
        std::unique_ptr<LogonServers> servers;
        // Stays null on the proxy row, where servers is filled instead. On the other row it is the
        // reverse.
        std::unique_ptr<FakePeer> silentBnls;
        if (proxy)
            servers = std::make_unique<LogonServers>(addr);
        else
            silentBnls = std::make_unique<FakePeer>(FakePeer::Kind::Bnls, addr, 9367);
        // Listens on both rows, but a bot is only pointed at it on the proxy row.
        FakePeer silentProxy(FakePeer::Kind::Raw, addr, 1080);
        TestProgram p;
        auto bot = botAt(addr, "RATS", "quiet");
        if (proxy)
            bot += {{"UseSOCKS", "1"},
                    {"SOCKSType", "4"},
                    {"SOCKSServer", addr.toLatin1()},
                    {"SOCKSPort", "1080"}};
        Core& core = startWith(p, {bot}, kShort);
        ConnectPath::ConnectBot(core.net, 1, ConnectPath::Wording::Command);
        // The order of this choice matters: silentBnls is dereferenced only on the row where it
        // was created.
        FakePeer& silent = proxy ? silentProxy : *silentBnls;
        QVERIFY(silent.listening());

        // Each stall waits twice as long as the one before for its next try.
        for (const char* delay : {"0.2", "0.4", "0.8"}) {
            // The 0.4 s after "within" is the deadline kShort and stays the same. Only the delay
            // at the end grows, and its second value merely happens to be equal.
            const QString line = "quiet did not reach chat within 0.4 s (" + stage +
                                 "); closed, next try in " + delay + " s.";
            // The longest gap between two of these lines is the 0.4 s wait before the third try
            // plus its 0.4 s deadline, so 5 s leaves plenty of room for a slow machine.
            QTRY_VERIFY2_WITH_TIMEOUT(core.console.plainText().contains(line),
                                      qPrintable(core.console.plainText()), 5000);
            // These checks have to run within the delay just announced. Once the next try begins,
            // the status and the sockets change again.
            QCOMPARE(statusOf(core, 1), QStringLiteral("Disconnected"));
            QCOMPARE(core.net.connection(1)->state(BotLink::Bnet),
                     QAbstractSocket::UnconnectedState);
            QCOMPARE(core.net.connection(1)->state(BotLink::Bnls),
                     QAbstractSocket::UnconnectedState);
            QCOMPARE(core.net.connection(1)->endReason(), BotConnection::EndReason::Stalled);
        }
        // Each of the three stalls needed a connection of its own. A fourth may already have
        // arrived, hence no exact count.
        QTRY_VERIFY(silent.connectionCount() >= 3);
        QCOMPARE(countOf(core, "was disconnected unexpectedly"), 0);

        // A user's disconnect ends the watch and the waiting retry.
        Disconnect::DisconnectBot(core.net, 1);
        QTest::qWait(100); // connections already on their way
        // Both counts are taken only after the disconnect has settled, and must then stand still.
        const int connections = silent.connectionCount();
        const int stalls = countOf(core, "closed, next try");
        // This waits 2.3 s. The pending retry was due within 0.8 s, and even a fourth try already
        // under way would have met its 0.4 s deadline and its doubled wait of 1.6 s by then.
        QTest::qWait(int((kShort + 1.6) * 1000) + 300);
        QCOMPARE(silent.connectionCount(), connections);
        QCOMPARE(countOf(core, "closed, next try"), stalls);
        QVERIFY(!core.net.connection(1)->inLogon());
    }

    // A created account is logged on at once, on the same connection; a
    // refused creation is said in red and ends the logon.
    void olderProofCreationLogsOnAtOnce_data() {
        QTest::addColumn<int>("created");
        QTest::newRow("created") << 1;
        QTest::newRow("refused") << 0;
    }
    // The server first answers that there is no such account, which makes the bot send 0x2A to
    // create one. What the server says to that decides whether a second logon request, 0x3A, may
    // follow.
    void olderProofCreationLogsOnAtOnce() {
        QFETCH(int, created);
        const QString addr = QStringLiteral("127.0.5.3");
        LogonServers s(addr);
        QVERIFY(s.listening());
        s.script.enterChat = true;
        s.script.logon2 = 1; // no such account
        s.script.createAccount = created;
        // Once asked for, the account exists.
        s.bnet.onFrame = [&s, inner = s.bnet.onFrame](FakePeer& peer, int conn,
                                                      const QByteArray& f) {
            // The switch is made before the original handler answers, so a logon sent right after
            // that answer already finds the account. It is made on the refused row too: a second
            // 0x3A there would succeed, and so would be noticed.
            if (quint8(f[1]) == 0x2A)
                s.script.logon2 = 0;
            inner(peer, conn, f);
        };
        TestProgram p;
        Core& core = startWith(p, {botAt(addr, "RATS", "newbie")}, kLong);
        ConnectPath::ConnectBot(core.net, 1, ConnectPath::Wording::Command);
        QVERIFY(s.bnet.waitForFrame(0x2A));
        if (created) {
            // At 1.3 s this gives up before the 1.5 s deadline, so a logon that got through only
            // by stalling and trying again cannot pass.
            QTRY_VERIFY2_WITH_TIMEOUT(core.console.plainText().contains("Logged on as newbie"),
                                      qPrintable(core.console.plainText()),
                                      int(kLong * 1000) - 200);
            QVERIFY(core.console.plainText().contains(
                "newbie created the account newbie; logging on."));
            // The first request was told that there is no account, the second one got in.
            QCOMPARE(s.bnet.count(0x3A, 0), 2);
        } else {
            const QString line = "newbie: the server refused to create the account newbie.";
            QTRY_VERIFY(core.console.plainText().contains(line));
            QCOMPARE(colorOfLine(core, line), Console::toColor(Colors::Red));
            QCOMPARE(statusOf(core, 1), QStringLiteral("Account Not Created"));
            // 2 s, which is longer than the deadline and one retry delay together, so a wrong
            // retry would have shown itself.
            QTest::qWait(int((kLong + kRetry) * 1000) + 300);
            QCOMPARE(s.bnet.count(0x3A, 0), 1);
        }
        QCOMPARE(s.bnet.connectionCount(), 1);
        QCOMPARE(s.bnet.count(0x2A, 0), 1);
        QCOMPARE(countOf(core, "did not reach chat"), 0);
    }

    // A definite no ends the logon: the deadline never closes the bot and
    // nothing tries it again (real servers ban addresses that keep coming).
    void refusalsAreVerdictsNotStalls_data() {
        // Each row makes a single step refuse and leaves the others at 0, which accepts. The
        // product decides which step is reached after the key check: RATS goes on to logon2, 3RAW
        // to the proof.
        QTest::addColumn<QByteArray>("product");
        QTest::addColumn<quint32>("authCheck");
        QTest::addColumn<int>("logon2");
        QTest::addColumn<int>("proof");
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("status");
        QTest::newRow("banned key")
            << QByteArray("RATS") << 0x202u << 0 << 0 << "Current cdkey is banned from Battle.net."
            << "Key Banned";
        QTest::newRow("check 0x102") << QByteArray("RATS") << 0x102u << 0 << 0
                                     << "refused's version and key check was refused (result "
                                        "0x102)."
                                     << "Check Refused";
        QTest::newRow("logon status 5")
            << QByteArray("RATS") << 0u << 5 << 0 << "refused's logon was refused (status 5)."
            << "Logon Refused";
        QTest::newRow("proof status 7")
            << QByteArray("3RAW") << 0u << 0 << 7 << "refused's logon was refused (status 7)."
            << "Logon Refused";
    }
    void refusalsAreVerdictsNotStalls() {
        QFETCH(QByteArray, product);
        QFETCH(quint32, authCheck);
        QFETCH(int, logon2);
        QFETCH(int, proof);
        QFETCH(QString, line);
        QFETCH(QString, status);
        const QString addr = QStringLiteral("127.0.5.4");
        LogonServers s(addr);
        QVERIFY(s.listening());
        s.script.authCheck = authCheck;
        s.script.logon2 = logon2;
        s.script.proof = proof;
        TestProgram p;
        Core& core = startWith(p, {botAt(addr, product, "refused")}, kShort);
        ConnectPath::ConnectBot(core.net, 1, ConnectPath::Wording::Command);
        QTRY_VERIFY(core.console.plainText().contains(line));
        QCOMPARE(colorOfLine(core, line), Console::toColor(Colors::Red));
        // 0.9 s, against a deadline of 0.4 s and a retry delay of 0.2 s. Everything below is
        // checked only afterwards, so the status must also have lasted.
        QTest::qWait(int((kShort + kRetry) * 1000) + 300);
        QCOMPARE(countOf(core, "closed, next try"), 0);
        QCOMPARE(countOf(core, "did not reach chat"), 0);
        QCOMPARE(statusOf(core, 1), status);
        // Unlike a stall, a refusal leaves the connection open. Together with the counts of one
        // below, this shows that the bot neither closed nor came back.
        QCOMPARE(core.net.connection(1)->state(BotLink::Bnet), QAbstractSocket::ConnectedState);
        QCOMPARE(s.bnet.connectionCount(), 1);
        QCOMPARE(s.bnls.connectionCount(), 1);
    }

    void aPacketTooLongToSendIsAStall() {
        const QString addr = QStringLiteral("127.0.5.5");
        LogonServers s(addr);
        QVERIFY(s.listening());
        s.script.exeInfo = QByteArray(65000, 'i'); // the version check's answer outgrows 0x51
        TestProgram p;
        Core& core = startWith(p, {botAt(addr, "RATS", "big")}, kLong);
        ConnectPath::ConnectBot(core.net, 1, ConnectPath::Wording::Command);
        // The number is exact: 65000 bytes of exeInfo plus 65 for the rest of the packet. It
        // changes if the bot's other fields in 0x51 do.
        QTRY_VERIFY(core.console.plainText().contains(
            "big's packet 0x51 is 65065 bytes, too long for its length field, and was not sent; "
            "closed, next try in 0.2 s."));
        // Not even a part of the packet may reach the server, as it would take the rest of the
        // stream for something else.
        QCOMPARE(s.bnet.count(0x51), 0);
        QCOMPARE(core.net.connection(1)->state(BotLink::Bnet), QAbstractSocket::UnconnectedState);
        QTRY_VERIFY(s.bnls.connectionCount() >= 2); // tried again
    }

    // A server that closes or resets the connection mid-logon leaves nothing
    // to wait for: the bot says where it stopped and tries again at once,
    // long before the deadline would have.
    void closedOrResetDuringLogonStallsAtOnce_data() {
        QTest::addColumn<bool>("reset");
        QTest::newRow("closed") << false;
        QTest::newRow("reset") << true;
    }
    // The bot's first Battle.net connection is ended on receipt of its 0x51, and the second is
    // served normally. So one run shows both the report of the loss and that the retry reaches
    // chat.
    void closedOrResetDuringLogonStallsAtOnce() {
        QFETCH(bool, reset);
        const QString addr = QStringLiteral("127.0.21.3");
        LogonServers s(addr);
        QVERIFY(s.listening());
        s.script.enterChat = true;
        // The first connection ends where the server should judge the keys.
        s.bnet.onFrame = [reset, inner = s.bnet.onFrame](FakePeer& peer, int conn,
                                                         const QByteArray& f) {
            // Only connection 0 is cut. The retry arrives as connection 1 and falls through to the
            // original handler.
            if (quint8(f[1]) == 0x51 && conn == 0) {
                if (reset)
                    peer.connection(conn)->abort();
                else
                    peer.closeConnection(conn);
                // Returning here keeps the original handler from answering on a connection that
                // has just been ended.
                return;
            }
            inner(peer, conn, f);
        };
        TestProgram p;
        // With a deadline of 20 s, a line that appears within the 5 s allowed below can only come
        // from the lost connection itself.
        Core& core = startWith(p, {botAt(addr, "RATS", "cut")}, 20);
        ConnectPath::ConnectBot(core.net, 1, ConnectPath::Wording::Command);
        const QString line = "cut lost its Battle.net connection before reaching chat (waiting "
                             "for the server's version and key check); closed, next try in 0.2 s.";
        QTRY_VERIFY_WITH_TIMEOUT(core.console.plainText().contains(line), 5000);
        QCOMPARE(colorOfLine(core, line), Console::toColor(Colors::Red));
        QTRY_VERIFY_WITH_TIMEOUT(core.console.plainText().contains("Logged on as cut"), 5000);
        QCOMPARE(s.bnet.connectionCount(), 2);
        QCOMPARE(countOf(core, "did not reach chat"), 0);
        QCOMPARE(countOf(core, "was disconnected unexpectedly"), 0);
    }

    void connectRefusedStallsAtOnce() {
        TestProgram p;
        // Nothing listens at this address.
        Core& core = startWith(p, {botAt(QStringLiteral("127.0.5.6"), "RATS", "nobody")}, kLong);
        ConnectPath::ConnectBot(core.net, 1, ConnectPath::Wording::Command);
        // The limit is 1 s, below the 1.5 s deadline, so the refused connect must be reported by
        // itself and not through a timeout.
        QTRY_VERIFY_WITH_TIMEOUT(
            core.console.plainText().contains(
                "nobody could not connect to BNLS: Connection refused; closed, next try in 0.2 s."),
            int(kLong * 1000) - 500);
        // The second try is refused as well, and this counts as another stall: the delay doubles
        // from 0.2 s to 0.4 s.
        QTRY_VERIFY(core.console.plainText().contains("next try in 0.4 s."));
    }

    void theReconnectionWalkLeavesAWaitingBotAlone() {
        const QString addr = QStringLiteral("127.0.5.16");
        FakePeer silentBnls(FakePeer::Kind::Bnls, addr, 9367);
        QVERIFY(silentBnls.listening());
        TestProgram p;
        // With 60 s to wait, the bot's own retry cannot fall within this test, so a second
        // connection can only come from the walk or from the user's connect.
        p.setLogonTimes(kShort, 60); // a long wait before the next try
        p.writeFile("Config.ini", TestProgram::configFor({botAt(addr, "RATS", "waits")}));
        Core& core = p.start();
        ConnectPath::ConnectBot(core.net, 1, ConnectPath::Wording::Command);
        QTRY_VERIFY(core.console.plainText().contains("next try in 60 s."));
        Disconnect::SetAutoConnect(core.net, true);
        // The walk is run by hand with automatic connection switched on. The bot is disconnected
        // at this point, and only its waiting retry tells the walk to pass it by.
        Disconnect::ReconnectionTick(core.net);
        QTest::qWait(200);
        QCOMPARE(silentBnls.connectionCount(), 1);
        // A connect of the user's own starts at once, whatever the wait.
        ConnectPath::Connect(core.net, 1);
        QVERIFY(silentBnls.waitForConnection(2));
        // The user's connect takes the place of the waiting retry. If that stayed armed, it would
        // fire later into a logon already running.
        QVERIFY(!core.net.connection(1)->retryWaiting());
    }

    // The delay is the base doubled once for each stall after the first, with a bound of 300000
    // ms: the fifth gives 10000 x 16 = 160000, and the sixth would give 320000 and is held at
    // 300000. 400 stalls must not overflow on the way there. A base above the bound is neither
    // doubled nor lowered.
    void retryDelaysDoubleUpToTheirBound_data() {
        QTest::addColumn<int>("base");
        QTest::addColumn<int>("stalls");
        QTest::addColumn<int>("delay");
        QTest::newRow("first") << 10000 << 1 << 10000;
        QTest::newRow("second") << 10000 << 2 << 20000;
        QTest::newRow("fifth") << 10000 << 5 << 160000;
        QTest::newRow("bounded") << 10000 << 6 << 300000;
        QTest::newRow("long after") << 10000 << 400 << 300000;
        QTest::newRow("base above the bound") << 400000 << 3 << 400000;
    }
    void retryDelaysDoubleUpToTheirBound() {
        QFETCH(int, base);
        QFETCH(int, stalls);
        QFETCH(int, delay);
        TestProgram p;
        Core& core = p.start();
        core.settings.RetryDelayMs = base;
        QCOMPARE(LogonWatch::retryDelayMs(core.settings.RetryDelayMs, stalls), delay);
    }

    // The file holds seconds and the settings hold milliseconds, so 2.5 becomes 2500. A zero
    // timeout is kept as a value of its own, while a missing, unreadable or negative entry falls
    // back to the default of 30 s or 10 s.
    void settingsAreReadAndDefaulted_data() {
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<int>("timeout");
        QTest::addColumn<int>("retry");
        QTest::newRow("created") << QByteArray() << 30000 << 10000;
        QTest::newRow("fractions")
            << QByteArray("LogonTimeout=2.5\r\nRetryDelay=0.5\r\n") << 2500 << 500;
        QTest::newRow("off") << QByteArray("LogonTimeout=0\r\n") << 0 << 10000;
        QTest::newRow("not numbers")
            << QByteArray("LogonTimeout=soon\r\nRetryDelay=-3\r\n") << 30000 << 10000;
    }
    void settingsAreReadAndDefaulted() {
        QFETCH(QByteArray, ini);
        QFETCH(int, timeout);
        QFETCH(int, retry);
        TestProgram p;
        // On the "created" row no file is written, so the program starts without one and has to
        // make its own.
        if (!ini.isEmpty())
            p.writeFile("Quorvil.ini", "[Program]\r\n" + ini);
        Core& core = p.start();
        QCOMPARE(core.settings.LogonTimeoutMs, timeout);
        QCOMPARE(core.settings.RetryDelayMs, retry);
        // The new file must name both settings with their defaults, in seconds, so that a user
        // finds them there to edit.
        if (ini.isEmpty()) {
            const QByteArray written = p.readFile("Quorvil.ini");
            QVERIFY(written.contains("LogonTimeout=30"));
            QVERIFY(written.contains("RetryDelay=10"));
        }
    }
};

QTEST_GUILESS_MAIN(tst_stalls)
#include "tst_stalls.moc"

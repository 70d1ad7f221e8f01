// Whole logons on the BNLS road against loopback BNLS and Battle.net peers.
#include "LogonServers.h"

#include <connection/BotConnection.h>
#include <connection/LogonWatch.h>
#include <connection/SocketEvents.h>
#include <connection/modBNLS.h>

#include <QTcpSocket>
#include <QTest>

using namespace LogonWire;

// Each test starts loopback peers, writes a config whose bots point at them, starts the program
// through startWith() and connects a bot. It then waits for a console line or a frame, and
// compares the frames the peers recorded byte for byte with what the logon should have sent. The
// script fields of LogonServers choose the peers' replies, so they are set before ConnectBot.
// Tests that expect nothing more to be sent use a ping as a fence: once its answer is back and the
// network is idle, a count can be taken as final.
class tst_bnlsroad : public QObject {
    Q_OBJECT

    static Core& startWith(TestProgram& p,
                           const QList<QList<QPair<QByteArray, QByteArray>>>& bots) {
        // The bots' sections are written before start(), so they are already in the program folder
        // when the program comes up.
        p.writeFile("Config.ini", TestProgram::configFor(bots));
        Core& core = p.start();
        // Set before any bot connects, because the authorize step mixes this password into its
        // proof; the StarCraft test computes the same proof over "qwerty".
        core.settings.BNLSPassword = "qwerty";
        return core;
    }

  private slots:
    // The reference run for the older proof with one key: nearly every frame on both links is
    // compared whole, so a changed field order or length shows up here first.
    void starcraftLogsOnThroughBnls() {
        const QString addr = QStringLiteral("127.0.0.60");
        LogonServers s(addr);
        QVERIFY(s.listening());
        TestProgram p;
        Core& core = startWith(p, {botAt(addr, "RATS")});
        ConnectPath::ConnectBot(core.net, 1, ConnectPath::Wording::Command);
        // This line comes after the password proof, so the frames checked below have been recorded
        // by now and need no waits of their own.
        QTRY_VERIFY(core.console.plainText().contains("Logon passed."));

        // Authorize proof over the shared password and the server code 0x1F.
        QCOMPARE(Wire::dwordAt(s.bnls.lastFrame(0x0F), 3), BnlsCodec::CRC32("qwerty0000001F"));
        // Offset 3 skips the BNLS header, a two-byte length and the id. BNLS has its own product
        // numbers; RATS is 1.
        QCOMPARE(Wire::dwordAt(s.bnls.lastFrame(0x10), 3), 1u);
        // No NLS revision is chosen, as this product proves its password with the older hash.
        QCOMPARE(s.bnls.count(0x0D), 0);
        // Two zeros follow the formula: the decoded formula keeps its own terminator and the
        // encoder adds another.
        QCOMPARE(s.bnls.lastFrame(0x09), Wire::bnls(0x09, Wire::dword(1) + Wire::dword(1) +
                                                              kFormula + QByteArray(2, '\0')));
        // The key request carries the server token from the SID_AUTH_INFO reply, so it can only go
        // out once that reply is in.
        QCOMPARE(s.bnls.lastFrame(0x01),
                 Wire::bnls(0x01, Wire::dword(kServerToken) + Wire::nt("1111222233334")));
        // The two-key request stays unused, although the config holds a CDkey2 as well: the
        // product decides how many keys are sent.
        QCOMPARE(s.bnls.count(0x0C), 0);

        // SID_AUTH_INFO went out with the version byte BNLS gave.
        const QByteArray info = s.bnet.lastFrame(0x50);
        // 4 header bytes and a 54-byte body: 16 up to the version byte, 20 of fixed fields, then
        // "USA" (4) and "United States" (14) with their zeros. 58 is the 3a in the header below.
        QCOMPARE(info.size(), 58);
        QCOMPARE(info.left(4), QByteArray::fromHex("ff503a00"));
        // The local table gives 0xCF for RATS, so 0xD3 can only have come from the BNLS reply.
        QCOMPARE(info.mid(4, 16), Wire::dword(0) + "68XIRATS" + Wire::dword(0xD3));
        QCOMPARE(info.mid(20), QByteArray(8, '\0') + Wire::dword(1152) + Wire::dword(4147) +
                                   Wire::dword(4147) + Wire::nt("USA") + Wire::nt("United States"));
        // The answer to a ping must return the server's value unchanged.
        QCOMPARE(s.bnet.lastFrame(0x25), Wire::bnet(0x25, Wire::dword(0xBEEF)));

        // The first three values and the 36-byte key block come from BNLS replies. The dword 1 is
        // the key count, and the account name closes the packet as the key owner.
        QCOMPARE(body(s.bnet.lastFrame(0x51)), Wire::dword(kClientToken) + Wire::dword(0x01020304) +
                                                   Wire::dword(0x55667788) + Wire::dword(1) +
                                                   Wire::dword(0) + repeat('K', 36) +
                                                   Wire::nt("exe info text") + Wire::nt("tester"));
        QCOMPARE(s.bnet.lastFrame(0x14), Wire::bnet(0x14, "tenb"));
        QCOMPARE(s.bnet.lastFrame(0x2D), Wire::bnet(0x2D, {}));
        // 6 is the length of "secret". Flag 2 asks for the hash bound to both tokens, which is why
        // they follow the password; with flag 0, as used for account creation, they are left out.
        QCOMPARE(s.bnls.lastFrame(0x0B),
                 Wire::bnls(0x0B, Wire::dword(6) + Wire::dword(2) + "secret" +
                                      Wire::dword(kClientToken) + Wire::dword(kServerToken)));
        // The fake BNLS answers the token-bound hash with 'H' bytes and the plain one with 'P'
        // bytes, so the letter shows which hash reached the server.
        QCOMPARE(s.bnet.lastFrame(0x3A),
                 Wire::bnet(0x3A, Wire::dword(kClientToken) + Wire::dword(kServerToken) +
                                      repeat('H', 20) + Wire::nt("tester")));
        // The pending mark must be gone once the hash reply is used, or a later hash reply could
        // be taken for the logon's.
        QVERIFY(!core.net.connection(1)->logonHashPending());
        QCOMPARE(core.bot(1).HashStep, 0);
        QVERIFY(core.console.plainText().contains("Version and cdkey accepted."));
        // The realm list is asked for by Diablo II bots, not by this one.
        QCOMPARE(s.bnet.count(0x34), 0);
    }

    // A TFT bot follows the logon the server names: an account made on
    // Warcraft III's NLS road has no older hash to prove.
    void warcraft3TftFollowsTheServersLogonType_data() {
        QTest::addColumn<int>("logonType");
        QTest::addColumn<bool>("nls");
        QTest::newRow("older proof named") << 0 << false;
        QTest::newRow("NLS named") << 2 << true;
        QTest::newRow("none known: older proof") << 1 << false;
    }
    // The same bot and config run on either road; only the logon type in the server's
    // SID_AUTH_INFO reply differs. The counts below check that one road's frames are sent and the
    // other's are not.
    void warcraft3TftFollowsTheServersLogonType() {
        QFETCH(int, logonType);
        QFETCH(bool, nls);
        const QString addr = QStringLiteral("127.0.0.61");
        LogonServers s(addr);
        s.script.logonType = logonType;
        // Status 0 passes the account proof, so the NLS row also ends in "Logon passed."; the
        // other rows never send a proof for it to answer.
        s.script.proof = 0;
        TestProgram p;
        Core& core = startWith(p, {botAt(addr, "PX3W")});
        ConnectPath::ConnectBot(core.net, 1, ConnectPath::Wording::Command);
        QTRY_VERIFY(core.console.plainText().contains("Logon passed."));
        // BNLS servers number this product 8; 0 is no product to them.
        QCOMPARE(Wire::dwordAt(s.bnls.lastFrame(0x10), 3), 8u);
        QCOMPARE(Wire::dwordAt(s.bnls.lastFrame(0x09), 3), 8u);
        QCOMPARE(s.bnet.count(0x14), nls ? 0 : 1);
        QCOMPARE(s.bnet.count(0x2D), nls ? 0 : 1);
        QCOMPARE(s.bnet.count(0x3A), nls ? 0 : 1);
        QCOMPARE(s.bnet.count(0x53), nls ? 1 : 0);
        QCOMPARE(s.bnet.count(0x54), nls ? 1 : 0);
        // The NLS exchange opens with one request to BNLS for the client's public value.
        QCOMPARE(s.bnls.count(0x02), nls ? 1 : 0);
        if (nls) {
            // BNLS's NLS revision is chosen before the version check.
            const QList<int> ids = s.bnls.ids();
            // indexOf gives -1 for an absent id, which would count as "before" 0x09, so presence
            // is checked first.
            QVERIFY(ids.indexOf(0x0D) >= 0 && ids.indexOf(0x0D) < ids.indexOf(0x09));
            QCOMPARE(s.bnls.lastFrame(0x0D), Wire::bnls(0x0D, Wire::dword(2)));
        } else {
            QCOMPARE(s.bnet.lastFrame(0x14), Wire::bnet(0x14, "tenb"));
            QCOMPARE(s.bnls.count(0x0D), 0);
        }
    }

    // Unlike the TFT bot, a 3RAW bot takes the NLS road without waiting for the server to name it.
    // The test follows each value as it is handed from one server to the other.
    void warcraft3UsesTheNlsExchange() {
        const QString addr = QStringLiteral("127.0.0.62");
        LogonServers s(addr);
        s.script.accountLogon = 5; // any status but 1 goes on to the proof
        // 0x0E is a pass with a remark: the account has no e-mail address, and the logon goes on.
        s.script.proof = 0x0E;
        TestProgram p;
        Core& core = startWith(p, {botAt(addr, "3RAW")});
        ConnectPath::ConnectBot(core.net, 1, ConnectPath::Wording::Command);
        QTRY_VERIFY(core.console.plainText().contains("Logon passed."));

        const QList<int> bnlsIds = s.bnls.ids();
        const int at10 = int(bnlsIds.indexOf(0x10));
        // Guards the index below: 0x10 must have been sent and must not be the last frame.
        QVERIFY(at10 >= 0 && at10 + 1 < bnlsIds.size());
        // The revision request comes directly after the version byte request, before the
        // Battle.net server has had a say.
        QCOMPARE(bnlsIds[at10 + 1], 0x0D);
        QCOMPARE(s.bnls.lastFrame(0x0D), Wire::bnls(0x0D, Wire::dword(2)));
        QCOMPARE(Wire::dwordAt(s.bnls.lastFrame(0x10), 3), 7u);
        QCOMPARE(s.bnet.count(0x14), 0);
        QCOMPARE(s.bnet.count(0x2D), 0);
        QCOMPARE(s.bnls.count(0x0B), 0);
        QCOMPARE(s.bnls.lastFrame(0x02), Wire::bnls(0x02, Wire::nt("tester") + Wire::nt("secret")));
        // The 32 'a' bytes are the public value BNLS returned for 0x02, passed on with the account
        // name.
        QCOMPARE(s.bnet.lastFrame(0x53), Wire::bnet(0x53, repeat('a', 32) + Wire::nt("tester")));
        // The 32-byte salt ('s') and the server's 32-byte public value ('B') go back to BNLS in
        // the order the server sent them.
        QCOMPARE(s.bnls.lastFrame(0x03), Wire::bnls(0x03, repeat('s', 32) + repeat('B', 32)));
        // BNLS answers with the 20-byte proof, which is the whole body of this frame.
        QCOMPARE(s.bnet.lastFrame(0x54), Wire::bnet(0x54, repeat('m', 20)));

        const QString log = core.console.plainText();
        const qsizetype mail = log.indexOf("There is no e-mail address registered to this account, "
                                           "proceeding logon anyway.");
        // Without this check a missing line, at -1, would still satisfy the order test that
        // follows.
        QVERIFY(mail >= 0);
        QVERIFY(log.indexOf("Logon passed.") > mail);
    }

    // Covers what sets this product apart: two keys in one request, and a second password exchange
    // that opens a realm connection beside the Battle.net one.
    void diablo2ExpansionSendsBothKeysAndGoesToTheRealm() {
        const QString addr = QStringLiteral("127.0.0.63");
        LogonServers s(addr);
        // The realm listens on an address of its own, so a connection seen here cannot be one
        // meant for the logon server.
        FakePeer realm(FakePeer::Kind::Raw, QStringLiteral("127.0.0.64"), 6112);
        QVERIFY(realm.listening());
        // The length is given because the bytes hold zeros, which would end a plain C string after
        // 0x7F. 0x40 is 64, so this reads as 127.0.0.64.
        s.script.realmAddress = QByteArray("\x7F\x00\x00\x40", 4);
        TestProgram p;
        Core& core = startWith(p, {botAt(addr, "PX2D")});
        // Written after the program has started, so the password has to be picked up later than
        // startup for the hash request below to carry it.
        p.writeFile("Quorvil.ini", "[Program]\r\nRealmPassword=realmpwd\r\n");
        ConnectPath::ConnectBot(core.net, 1, ConnectPath::Wording::Command);
        QTRY_VERIFY(core.console.plainText().contains("Current realm server: 127.0.0.64"));

        QCOMPARE(s.bnls.count(0x01), 0);
        // Both keys travel in one request and share one server token; the byte 2 is the number of
        // keys.
        QCOMPARE(s.bnls.lastFrame(0x0C),
                 Wire::bnls(0x0C, Wire::dword(0) + char(2) + Wire::dword(1) +
                                      Wire::dword(kServerToken) + Wire::nt("1111222233334") +
                                      Wire::nt("5555666677778")));
        const QByteArray check = body(s.bnet.lastFrame(0x51));
        // Client token, exe version and exe hash take 12 bytes, so the key count is at 12. One
        // more dword follows and the key blocks begin at 20.
        QCOMPARE(Wire::dwordAt(check, 12), 2u);
        QCOMPARE(check.mid(20, 72), repeat('K', 36) + repeat('L', 36));
        // 20 + 2 * 36 = 92, the first byte after both key blocks.
        QCOMPARE(check.mid(92), Wire::nt("exe info text") + Wire::nt("tester"));

        QCOMPARE(s.bnet.lastFrame(0x34),
                 Wire::bnet(0x34, Wire::dword(0) + Wire::dword(0) + Wire::nt("")));
        // Realm password: plain hash of the configured word; LogonHashPending stays clear.
        QCOMPARE(s.bnls.lastFrame(0x0B),
                 Wire::bnls(0x0B, Wire::dword(8) + Wire::dword(0) + "realmpwd"));
        // The realm password goes out as the plain hash, hence the 'P' bytes, next to the client
        // token.
        QCOMPARE(s.bnet.lastFrame(0x3E),
                 Wire::bnet(0x3E, Wire::dword(kClientToken) + repeat('P', 20) + Wire::nt("")));
        // The startup block and the cookie are kept on the bot apart from each other, 16 and 48
        // bytes as they arrived.
        QCOMPARE(core.bot(1).RealmStartup, repeat('S', 16));
        QCOMPARE(core.bot(1).RealmCookie, repeat('C', 48));
        QVERIFY(realm.waitForConnection());
        // The peer may see the connection before the bot's own socket reports it, so the state is
        // waited for.
        QTRY_COMPARE(core.net.connection(1)->state(BotLink::Realm),
                     QAbstractSocket::ConnectedState);
        // The realm link is an additional one; the chat connection must survive its opening.
        QCOMPARE(core.net.connection(1)->state(BotLink::Bnet), QAbstractSocket::ConnectedState);
        QVERIFY(core.console.plainText().contains("entering chat"));
    }

    // Each row is a version and key check result, the text sent after it, and the console line and
    // bot status it must lead to.
    void authCheckRefusals_data() {
        QTest::addColumn<quint32>("result");
        QTest::addColumn<QByteArray>("extra");
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("status");
        QTest::newRow("invalid version") << 0x100u << Wire::nt("") << "Invalid game version."
                                         << "Invalid Game Version";
        QTest::newRow("old version") << 0x101u << Wire::nt("") << "Old game version."
                                     << "Old Game Version";
        QTest::newRow("bad key") << 0x200u << Wire::nt("") << "Incorrect cdkey(s)."
                                 << "Incorrect Key";
        QTest::newRow("in use") << 0x201u << Wire::nt("Someone")
                                << "Current cdkey is in use by Someone"
                                << "Key in use by: Someone";
        // An empty owner name leaves the text ending in a space; the line and the status are still
        // shown.
        QTest::newRow("in use, no name") << 0x201u << Wire::nt("") << "Current cdkey is in use by "
                                         << "Key in use by: ";
        QTest::newRow("banned") << 0x202u << Wire::nt("")
                                << "Current cdkey is banned from Battle.net."
                                << "Key Banned";
        QTest::newRow("wrong product")
            << 0x203u << Wire::nt("") << "Incorrect cdkey for this product."
            << "Bad Key for Product";
        // Results without words of their own are refusals all the same.
        QTest::newRow("downgrade") << 0x102u << Wire::nt("")
                                   << "tester's version and key check was refused (result 0x102)."
                                   << "Check Refused";
        QTest::newRow("unknown") << 0x3FFu << Wire::nt("")
                                 << "tester's version and key check was refused (result 0x3FF)."
                                 << "Check Refused";
        // The low 16 bits carry the result: 0xFFFF0203 is handled as 0x203.
        QTest::newRow("high half ignored")
            << 0xFFFF0203u << Wire::nt("") << "Incorrect cdkey for this product."
            << "Bad Key for Product";
    }
    // A refused check must stop the logon without closing the connection. The absence of further
    // frames is proved with a ping that the bot answers after it has handled the refusal.
    void authCheckRefusals() {
        QFETCH(quint32, result);
        QFETCH(QByteArray, extra);
        QFETCH(QString, line);
        QFETCH(QString, status);
        const QString addr = QStringLiteral("127.0.0.65");
        LogonServers s(addr);
        s.script.authCheck = result;
        s.script.authCheckExtra = extra;
        TestProgram p;
        Core& core = startWith(p, {botAt(addr, "RATS")});
        ConnectPath::ConnectBot(core.net, 1, ConnectPath::Wording::Command);
        QVERIFY(s.bnet.waitForFrame(0x51));
        // A ping after the reply marks the point where the reply was handled.
        QVERIFY(s.bnet.waitForConnection());
        s.bnet.sendBnet(0x25, Wire::dword(77));
        // The first answer belongs to the ping of the normal logon, so the second one is the reply
        // to 77.
        QTRY_COMPARE(s.bnet.count(0x25), 2);
        // The answer goes out from the network thread at once: wait until
        // what came before the ping has been handled too.
        QTRY_VERIFY(core.net.network.idle());
        if (!line.isEmpty())
            QVERIFY2(core.console.plainText().contains(line), qPrintable(core.console.plainText()));
        QCOMPARE(statusOf(core, 1), status);
        QVERIFY(!core.console.plainText().contains("Version and cdkey accepted."));
        // Neither the older road's next frame nor a password hash request may follow a refusal.
        QCOMPARE(s.bnet.count(0x14), 0);
        QCOMPARE(s.bnls.count(0x0B), 0);
        QCOMPARE(core.net.connection(1)->state(BotLink::Bnet), QAbstractSocket::ConnectedState);
    }

    // logon2 is the server's answer to the older proof, proof its answer to the NLS one.
    // creationBnlsId is the BNLS request that an account creation needs: 0x0B for the older hash,
    // 0x04 for NLS, 0 when none may be tried.
    void logonRefusals_data() {
        QTest::addColumn<QByteArray>("product");
        QTest::addColumn<int>("logon2");
        QTest::addColumn<int>("proof");
        QTest::addColumn<bool>("alreadyTried");
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("status");
        QTest::addColumn<int>("creationBnlsId");
        QTest::newRow("wrong password")
            << QByteArray("RATS") << 2 << 0 << false << "Logon failed, due to incorrect password."
            << "Incorrect Password" << 0;
        QTest::newRow("no account, creation refused")
            << QByteArray("RATS") << 1 << 0 << false
            << "tester: the server refused to create the account tester."
            << "Account Not Created" << 0x0B;
        // The same server answer as in the row above, but with the creation already used up, so
        // the bot reports the missing account and stops.
        QTest::newRow("no account, tried")
            << QByteArray("RATS") << 1 << 0 << true << "Logon failed."
            << "No Such Account" << 0;
        QTest::newRow("account closed")
            << QByteArray("RATS") << 6 << 0 << false << "tester's logon was refused (status 6)."
            << "Logon Refused" << 0;
        QTest::newRow("status 5") << QByteArray("RATS") << 5 << 0 << false
                                  << "tester's logon was refused (status 5)."
                                  << "Logon Refused" << 0;
        // Created, the account still takes the wrong password: a verdict.
        QTest::newRow("nls proof refused")
            << QByteArray("3RAW") << 0 << 2 << false << "Logon failed."
            << "Incorrect Password" << 0x04;
        QTest::newRow("nls proof refused, tried")
            << QByteArray("3RAW") << 0 << 2 << true << "Logon failed."
            << "Incorrect Password" << 0;
        QTest::newRow("nls proof status 7")
            << QByteArray("3RAW") << 0 << 7 << false << "tester's logon was refused (status 7)."
            << "Logon Refused" << 0;
    }
    // Checks the verdict shown for each refusal and whether it leads to an attempt to create the
    // account. The three branches cover creation by older hash, creation by NLS and no creation.
    void logonRefusals() {
        QFETCH(QByteArray, product);
        QFETCH(int, logon2);
        QFETCH(int, proof);
        QFETCH(bool, alreadyTried);
        QFETCH(QString, line);
        QFETCH(QString, status);
        QFETCH(int, creationBnlsId);
        const QString addr = QStringLiteral("127.0.0.66");
        LogonServers s(addr);
        s.script.logon2 = logon2;
        s.script.proof = proof;
        TestProgram p;
        Core& core = startWith(p, {botAt(addr, product)});
        // Set before connecting, so the rows with true also require that starting a connection
        // leaves the mark alone.
        core.net.setCreateAccountTried(1, alreadyTried);
        ConnectPath::ConnectBot(core.net, 1, ConnectPath::Wording::Command);
        QTRY_VERIFY(core.console.plainText().contains(line));
        if (creationBnlsId == 0x0B) {
            QTRY_VERIFY(s.bnet.count(0x2A) == 1);
            // Flag 0 and no tokens: the server is to store this hash, so it must not depend on one
            // connection's tokens.
            QCOMPARE(s.bnls.lastFrame(0x0B),
                     Wire::bnls(0x0B, Wire::dword(6) + Wire::dword(0) + "secret"));
            QCOMPARE(s.bnet.lastFrame(0x2A),
                     Wire::bnet(0x2A, repeat('P', 20) + Wire::nt("tester")));
            // Tells the handler of the hash reply that the hash is for a new account and not for a
            // logon.
            QCOMPARE(core.bot(1).HashPurpose, 2);
        } else if (creationBnlsId == 0x04) {
            QTRY_VERIFY(s.bnet.count(0x52) == 1);
            QCOMPARE(s.bnls.lastFrame(0x04),
                     Wire::bnls(0x04, Wire::nt("tester") + Wire::nt("secret")));
            // 64 bytes from BNLS, the salt and the verifier, are passed on with the name; the
            // password itself is not sent to Battle.net.
            QCOMPARE(s.bnet.lastFrame(0x52),
                     Wire::bnet(0x52, repeat('c', 64) + Wire::nt("tester")));
            // Created: the NLS logon starts over through BNLS.
            QTRY_COMPARE(s.bnls.count(0x02), 2);
        } else {
            // Nothing is expected to follow here, so the ping marks the point from which the
            // counts are final.
            s.bnet.sendBnet(0x25, Wire::dword(5));
            QTRY_COMPARE(s.bnet.count(0x25), 2);
            // The answer goes out from the network thread at once: wait until
            // what came before the ping has been handled too.
            QTRY_VERIFY(core.net.network.idle());
            QCOMPARE(s.bnls.count(0x04), 0);
            // An older-proof bot has made the one hash request of its logon; a second would mean a
            // creation attempt. An NLS bot makes none.
            QCOMPARE(s.bnls.count(0x0B), product == "RATS" ? 1 : 0);
        }
        // The mark is set by the row or by the attempt itself: false with 0x0B ends true, false
        // with 0 stays false.
        QCOMPARE(core.net.createAccountTried(1), alreadyTried || creationBnlsId != 0);
        // Waited for, because after a successful creation the final status appears only when the
        // second logon has been refused too.
        QTRY_COMPARE(statusOf(core, 1), status);
        QVERIFY(!core.console.plainText().contains("Logon passed."));
        // A verdict: the bot stays connected and idle, and nothing waits to retry it.
        QCOMPARE(core.net.connection(1)->state(BotLink::Bnet), QAbstractSocket::ConnectedState);
        QVERIFY(!core.net.connection(1)->inLogon());
        QVERIFY(!core.net.connection(1)->retryWaiting());
    }

    void accountProofEndsInChatForEveryProduct_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("noMail");
        QTest::newRow("passed") << 0 << false;
        QTest::newRow("no e-mail") << 0x0E << true;
    }
    // The proof reply is sent straight to a bot that has only sent its SID_AUTH_INFO. This tests
    // the handling of the reply alone, without BNLS or the exchange before it.
    void accountProofEndsInChatForEveryProduct() {
        QFETCH(int, status);
        QFETCH(bool, noMail);
        // A Diablo II expansion bot goes to its realm after the older proof
        // only; a passed account proof takes it into chat.
        const QString addr = QStringLiteral("127.0.5.9");
        FakePeer server(FakePeer::Kind::Bnet, addr, 6112);
        QVERIFY(server.listening());
        TestProgram p;
        Core& core = startWith(p, {botAt(addr, "PX2D")});
        // Opens the Battle.net link directly and skips the BNLS connection, since no BNLS peer is
        // listening.
        SocketEvents::ConnectBnet(core.net, 1, addr.toLatin1(), 6112);
        QVERIFY(server.waitForFrame(0x50));
        server.sendBnet(0x54, Wire::dword(quint32(status)) + repeat('p', 20) + Wire::nt(""));
        QVERIFY(server.waitForFrame(0x0C));
        // Entering chat takes three frames in a fixed order; 0x0C is the last, which is why it is
        // the one waited for above.
        QCOMPARE(server.ids().mid(server.ids().indexOf(0x0A)), QList<int>({0x0A, 0x0B, 0x0C}));
        QCOMPARE(server.count(0x34), 0);
        QVERIFY(core.console.plainText().contains("Logon passed."));
        QCOMPARE(core.console.plainText().contains("There is no e-mail address registered"),
                 noMail);
    }

    // An NLS server that does not know the account answers the first step with 1. The bot then
    // asks to create it, and a refusal must end the logon there.
    void missingNlsAccountIsCreatedOnce() {
        const QString addr = QStringLiteral("127.0.0.67");
        LogonServers s(addr);
        s.script.accountLogon = 1;
        s.script.accountCreate = 1; // refused creation ends the road
        TestProgram p;
        Core& core = startWith(p, {botAt(addr, "3RAW")});
        ConnectPath::ConnectBot(core.net, 1, ConnectPath::Wording::Command);
        QTRY_COMPARE(s.bnet.count(0x52), 1);
        QVERIFY(core.net.createAccountTried(1));
        s.bnet.sendBnet(0x25, Wire::dword(5));
        QTRY_COMPARE(s.bnet.count(0x25), 2);
        // The answer goes out from the network thread at once: wait until
        // what came before the ping has been handled too.
        QTRY_VERIFY(core.net.network.idle());
        QCOMPARE(s.bnls.count(0x03), 0);
        // One opening request only: the exchange starts over after a successful creation, not
        // after a refused one.
        QCOMPARE(s.bnls.count(0x02), 1);
        QCOMPARE(s.bnet.count(0x54), 0);
    }

    // Each new bot asks for its own account; the second one's creation is not
    // used up by the first, and a bot whose creation did not help asks no more.
    void eachBotCreatesItsOwnAccountOnce() {
        const QString addr = QStringLiteral("127.0.0.68");
        LogonServers s(addr);
        // Logon status 1 means no such account, while creation status 1 means success. The server
        // thus claims to create accounts it still does not know afterwards, which would loop
        // without the once-only mark.
        s.script.logon2 = 1;
        s.script.createAccount = 1;
        TestProgram p;
        Core& core = startWith(p, {botAt(addr, "RATS", "first"), botAt(addr, "RATS", "second")});
        ConnectPath::ConnectBot(core.net, 1, ConnectPath::Wording::Command);
        // Waiting for the first bot before starting the second fixes the connection order: index 0
        // is bot 1, index 1 is bot 2.
        QTRY_COMPARE(s.bnet.count(0x2A, 0), 1);
        ConnectPath::ConnectBot(core.net, 2, ConnectPath::Wording::Command);
        QTRY_COMPARE(s.bnet.count(0x2A, 1), 1);
        QCOMPARE(s.bnet.lastFrame(0x2A, 0), Wire::bnet(0x2A, repeat('P', 20) + Wire::nt("first")));
        QCOMPARE(s.bnet.lastFrame(0x2A, 1), Wire::bnet(0x2A, repeat('P', 20) + Wire::nt("second")));
        QVERIFY(core.net.createAccountTried(1) && core.net.createAccountTried(2));
        // The server still knows neither account after the creation: each bot logs on
        // once more, is refused, and stops there.
        for (int conn : {0, 1}) {
            // One proof before the creation and one after it.
            QTRY_COMPARE(s.bnet.count(0x3A, conn), 2);
            s.bnet.sendBnet(0x25, Wire::dword(9), conn);
            QTRY_COMPARE(s.bnet.count(0x25, conn), 2);
            // The answer goes out from the network thread at once: wait until
            // what came before the ping has been handled too.
            QTRY_VERIFY(core.net.network.idle());
            // The second refusal must not lead to another creation.
            QCOMPARE(s.bnet.count(0x2A, conn), 1);
        }
        // One connection per bot and server: the repeated logon reuses the open sockets.
        QVERIFY(s.bnls.connectionCount() == 2 && s.bnet.connectionCount() == 2);
    }

    // Both bots log on at the same time, so their hash requests can overlap. A mark shared between
    // them would let one bot's reply clear or claim the other's.
    void logonHashPendingIsPerBot() {
        const QString addr = QStringLiteral("127.0.0.69");
        LogonServers s(addr);
        TestProgram p;
        Core& core = startWith(p, {botAt(addr, "RATS", "first"), botAt(addr, "RATS", "second")});
        ConnectPath::ConnectBot(core.net, 1, ConnectPath::Wording::Command);
        ConnectPath::ConnectBot(core.net, 2, ConnectPath::Wording::Command);
        QTRY_COMPARE(core.console.plainText().count("Logon passed."), 2);
        // The bots connect without waiting for each other, so either may be connection 0; the sums
        // do not depend on the order.
        QCOMPARE(s.bnet.count(0x3A, 0) + s.bnet.count(0x3A, 1), 2);
        // A hash reply that missed its bot's pending mark could be taken for a realm password,
        // which would show up as a 0x3E.
        QCOMPARE(s.bnet.count(0x3E, 0) + s.bnet.count(0x3E, 1), 0);
        QVERIFY(!core.net.connection(1)->logonHashPending() &&
                !core.net.connection(2)->logonHashPending());
    }
};

// Builds a full application object, as the program under test has a console document and a bot
// list.
QTEST_MAIN(tst_bnlsroad)
#include "tst_bnlsroad.moc"

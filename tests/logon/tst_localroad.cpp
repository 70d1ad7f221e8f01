// Logons that hash locally through the (fake) hashing library, and the
// library loader's own rules.
#include "LogonServers.h"

#include <protocol/BNCSutil.h>

#include <QElapsedTimer>
#include <QTcpSocket>
#include <QTest>

using namespace LogonWire;

// Drives whole Battle.net logons through a Core, with scripted servers on a loopback address and a
// fake hashing library giving predictable values, so the frames the bot sends can be compared byte
// for byte. A logon test brings up its server first, then a Local, and sets the server script and
// the fake's results before ConnectBot, because the logon reads them as it runs. Control then
// passes to the event loop inside the QTRY and waitForFrame calls, and the checks read captured
// frames, the console text, the message boxes and the fake's call log. The last two tests call the
// library wrapper directly, for its version rule and its buffer growth.
class tst_localroad : public QObject {
    Q_OBJECT

    struct Local {
        // Declared before the fake, which is built on a reference to it and so must be constructed
        // after it and destroyed before it.
        TestProgram program;
        FakeHashing fake{program};
    };

    static void writeHashFiles(TestProgram& p, const QString& folder, const QStringList& files) {
        for (const QString& f : files)
            p.writeFile(folder + QLatin1Char('/') + f, "x");
    }

    // Overwrites whichever setting botAt puts last, so it depends on that order;
    // starcraftLogsOnLocally confirms that Hashing ends up on. The game files of all four folders
    // are written whatever the product, so one helper serves every logon. The Core is obtained
    // from l.program, so the Local has to outlive the returned reference.
    static Core& startLocal(Local& l, const QString& addr, const QByteArray& product) {
        auto bot = botAt(addr, product);
        bot.last().second = "1";
        l.program.writeFile("Config.ini", TestProgram::configFor({bot}));
        writeHashFiles(l.program, "STAR", {"starcraft.exe", "storm.dll", "battle.snp"});
        writeHashFiles(l.program, "D2XP", {"Game.exe", "Bnclient.dll", "D2Client.dll"});
        writeHashFiles(l.program, "WAR3", {"war3.exe", "Storm.dll", "Game.dll"});
        writeHashFiles(l.program, "W3XP", {"war3.exe", "Storm.dll", "Game.dll"});
        return l.program.start();
    }

  private slots:
    void starcraftLogsOnLocally() {
        const QString addr = QStringLiteral("127.0.0.70");
        LogonServers s(addr);
        Local l;
        QVERIFY(l.fake.ready());
        Core& core = startLocal(l, addr, "RATS");
        QVERIFY(core.HashingAvailable());
        QVERIFY(core.bot(1).Hashing);
        ConnectPath::ConnectBot(core.net, 1, ConnectPath::Wording::Command);
        QTRY_VERIFY(core.console.plainText().contains("Logon passed."));
        // The game server alone took part: a local logon must never open a BNLS connection.
        QCOMPARE(s.bnls.connectionCount(), 0);
        // lastFrame returns the frame with its 4-byte header, so offset 16 is the fourth dword of
        // the body. The 0x51 checks below go through body() and count without the header.
        QCOMPARE(Wire::dwordAt(s.bnet.lastFrame(0x50), 16), 0xCFu);

        const QByteArray check = body(s.bnet.lastFrame(0x51));
        // Five dwords come first: client token, exe version, checksum, number of keys and spawn
        // flag. The sixth, 13, is the key length and already belongs to the key's block, which
        // runs from 20 to 56.
        QCOMPARE(check.left(24), Wire::dword(0) + Wire::dword(0x01100101) +
                                     Wire::dword(0x12345678) + Wire::dword(1) + Wire::dword(0) +
                                     Wire::dword(13));
        QCOMPARE(check.mid(24, 12), Wire::dword(0x11) + Wire::dword(0x00ABCDEF) + Wire::dword(0));
        // The fake puts both tokens into the key hash, so this shows which ones the bot passed in:
        // 4 + 4 + 12 bytes make the 20 of a real hash.
        QCOMPARE(check.mid(36, 20), Wire::dword(0) + Wire::dword(kServerToken) + repeat('K', 12));
        QCOMPARE(check.mid(56), Wire::nt("game.exe 01/02/03 04:05:06 32") + Wire::nt("tester"));
        const QByteArray log = l.fake.log();
        QVERIFY2(log.contains("checkRevisionFlat:" + kFormula +
                              ":1:" + l.program.folder().toLatin1() + "/STAR/starcraft.exe"),
                 log);
        // A first buffer of 256 bytes was enough here; exeInfoGrowth covers the longer texts.
        QVERIFY(log.contains("getExeInfo:256:1;"));

        QCOMPARE(s.bnet.lastFrame(0x14), Wire::bnet(0x14, "tenb"));
        QCOMPARE(s.bnet.count(0x2D), 1);
        // The fake's password hash is the two tokens and the plain password, zero-filled to 20
        // bytes: 4 + 4 + 6 = 14, then six zeros. The tokens therefore appear twice in the 0x3A
        // frame, once as its own fields and once inside the hash.
        QByteArray hash = Wire::dword(0) + Wire::dword(kServerToken) + "secret";
        hash.resize(20, '\0');
        QCOMPARE(s.bnet.lastFrame(0x3A),
                 Wire::bnet(0x3A, Wire::dword(0) + Wire::dword(kServerToken) + hash +
                                      Wire::nt("tester")));
        QVERIFY(l.program.door.texts.isEmpty());
    }

    void diablo2ExpansionSendsOneLocalKey() {
        const QString addr = QStringLiteral("127.0.0.71");
        LogonServers s(addr);
        s.script.logon2 = -1;
        Local l;
        Core& core = startLocal(l, addr, "PX2D");
        ConnectPath::ConnectBot(core.net, 1, ConnectPath::Wording::Command);
        QVERIFY(s.bnet.waitForFrame(0x3A));
        const QByteArray check = body(s.bnet.lastFrame(0x51));
        // Offset 12 of the body is the number of keys.
        QCOMPARE(Wire::dwordAt(check, 12), 1u);
        // The exe text starts at 56 only if a single key block was sent: 20 bytes of fixed fields
        // and 36 for the key. A second block would push it to 92.
        QCOMPARE(check.mid(56), Wire::nt("game.exe 01/02/03 04:05:06 32") + Wire::nt("tester"));
        // The log holds the arguments of library calls, so this key was not even handed over for
        // decoding.
        QVERIFY(!l.fake.log().contains("5555666677778"));
        QCOMPARE(Wire::dwordAt(s.bnet.lastFrame(0x50), 16), 0x0Bu);
    }

    void diablo2ExpansionOnTheLocalRoadSkipsTheRealm() {
        const QString addr = QStringLiteral("127.0.0.72");
        LogonServers s(addr);
        Local l;
        Core& core = startLocal(l, addr, "PX2D");
        ConnectPath::ConnectBot(core.net, 1, ConnectPath::Wording::Command);
        QTRY_VERIFY(core.console.plainText().contains("The realm logon needs BNLS"));
        // The realm list is still asked for, but the realm logon itself (0x3E) is not sent, and
        // the bot stays connected to the game server.
        QCOMPARE(s.bnet.count(0x34), 1);
        QCOMPARE(s.bnet.count(0x3E), 0);
        QCOMPARE(core.net.connection(1)->state(BotLink::Bnet), QAbstractSocket::ConnectedState);
    }

    // Each row names the fake's result that is forced to 0, the message box expected and what the
    // 0x51 must still carry. A failed checkrevision or key decode leaves the exe version and text
    // intact; a failed exe info read empties both and shows no box.
    void failedLibraryCallsStillSendTheCheck_data() {
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<QString>("box");
        QTest::addColumn<int>("exeVersion");
        QTest::addColumn<QByteArray>("exeInfo");
        QTest::newRow("checkrevision")
            << QByteArray("checkRevision") << "tester: checkrevision failed" << 0x01100101
            << QByteArray("game.exe 01/02/03 04:05:06 32");
        QTest::newRow("cdkey") << QByteArray("kdQuick") << "tester: failed to decode cdkey"
                               << 0x01100101 << QByteArray("game.exe 01/02/03 04:05:06 32");
        QTest::newRow("exe info") << QByteArray("exeInfoLength") << QString() << 0 << QByteArray();
    }
    void failedLibraryCallsStillSendTheCheck() {
        QFETCH(QByteArray, key);
        QFETCH(QString, box);
        QFETCH(int, exeVersion);
        QFETCH(QByteArray, exeInfo);
        const QString addr = QStringLiteral("127.0.0.73");
        LogonServers s(addr);
        // The server turns the check down, and the console text that follows proves that the 0x51
        // went out and was answered in spite of the failed call.
        s.script.authCheck = 0x100;
        Local l;
        Core& core = startLocal(l, addr, "RATS");
        // Set after the program has started, so loading the library succeeds and only the logon's
        // own call fails.
        l.fake.set(key.constData(), 0);
        ConnectPath::ConnectBot(core.net, 1, ConnectPath::Wording::Command);
        QTRY_VERIFY(core.console.plainText().contains("Invalid game version."));
        QCOMPARE(l.program.door.texts, box.isEmpty() ? QStringList() : QStringList{box});
        const QByteArray check = body(s.bnet.lastFrame(0x51));
        QCOMPARE(Wire::dwordAt(check, 4), quint32(exeVersion));
        // An empty exe text still sends its terminator, so the owner's name follows one zero byte
        // at 56.
        QCOMPARE(check.mid(56), Wire::nt(exeInfo) + Wire::nt("tester"));
        QCOMPARE(core.bot(1).ExeInfo, exeInfo);
        // An undecoded key keeps its place in the frame with a zeroed hash; leaving it out would
        // shift the texts that follow.
        if (key == "kdQuick")
            QCOMPARE(check.mid(36, 20), QByteArray(20, '\0'));
    }

    // liveAfter is the number of NLS states the fake still holds once the proof has been answered.
    // Proofs 0 and 0x0E both pass and free the state, 2 is refused and frees it too, while 7 fails
    // and leaves it live with the bot's handle set.
    void warcraft3LocalNlsLogon_data() {
        QTest::addColumn<QByteArray>("product");
        QTest::addColumn<int>("proof");
        QTest::addColumn<bool>("passed");
        QTest::addColumn<long>("liveAfter");
        QTest::newRow("passed") << QByteArray("3RAW") << 0 << true << 0L;
        QTest::newRow("no e-mail") << QByteArray("3RAW") << 0x0E << true << 0L;
        QTest::newRow("refused") << QByteArray("3RAW") << 2 << false << 0L;
        QTest::newRow("other keeps state") << QByteArray("3RAW") << 7 << false << 1L;
        // The server names the NLS exchange: a TFT bot follows it.
        QTest::newRow("TFT told NLS") << QByteArray("PX3W") << 0 << true << 0L;
    }
    void warcraft3LocalNlsLogon() {
        QFETCH(QByteArray, product);
        QFETCH(int, proof);
        QFETCH(bool, passed);
        QFETCH(long, liveAfter);
        const QString addr = QStringLiteral("127.0.0.74");
        LogonServers s(addr);
        s.script.proof = proof;
        s.script.logonType = 2;
        Local l;
        Core& core = startLocal(l, addr, product);
        ConnectPath::ConnectBot(core.net, 1, ConnectPath::Wording::Command);
        QVERIFY(s.bnet.waitForFrame(0x54));
        // The ping serves as a fence: the bot answers it after the frames sent earlier have
        // reached it. One ping was answered during the logon, hence a count of 2.
        s.bnet.sendBnet(0x25, Wire::dword(3));
        QTRY_COMPARE(s.bnet.count(0x25), 2);
        // The answer goes out from the network thread at once: wait until
        // what came before the ping has been handled too.
        QTRY_VERIFY(core.net.network.idle());
        // The fake's public key, bytes 0xA0 for i = 0 up to 0xBF for i = 31.
        QByteArray a;
        for (int i = 0; i < 32; ++i)
            a += char(0xA0 ^ i);
        QCOMPARE(s.bnet.lastFrame(0x53), Wire::bnet(0x53, a + Wire::nt("tester")));
        // Proof from the server key at 40 and the salt at 8.
        QCOMPARE(s.bnet.lastFrame(0x54), Wire::bnet(0x54, QByteArray(20, char('B' ^ 's'))));
        // Warcraft III does not send the 0x14 frame that starcraftLogsOnLocally expects.
        QCOMPARE(s.bnet.count(0x14), 0);
        QCOMPARE(core.console.plainText().contains("Logon passed."), passed);
        // A refusal may start the account's creation, which goes on meanwhile.
        QTRY_COMPARE(l.fake.liveNls(), liveAfter);
        QTRY_COMPARE(core.bot(1).NLSHandle != 0, liveAfter != 0);
        // Creation always asks BNLS; a local bot has none, yet the one try is used up.
        QCOMPARE(core.net.createAccountTried(1), proof == 2);
        QCOMPARE(core.net.connection(1)->state(BotLink::Bnet), QAbstractSocket::ConnectedState);
    }

    void nlsInitFailureLeavesTheBotIdle() {
        const QString addr = QStringLiteral("127.0.0.75");
        LogonServers s(addr);
        Local l;
        Core& core = startLocal(l, addr, "3RAW");
        // Set once the program runs, so only the state's creation at logon fails, not the loading
        // of the library.
        l.fake.set("nlsInit", 0);
        ConnectPath::ConnectBot(core.net, 1, ConnectPath::Wording::Command);
        QTRY_COMPARE(l.program.door.texts, QStringList{"tester: failed to init NLS"});
        QVERIFY(core.console.plainText().contains("the bot stays idle"));
        // Without this fence the missing 0x53 below could simply mean that the bot had not got
        // that far yet.
        s.bnet.sendBnet(0x25, Wire::dword(3));
        QTRY_COMPARE(s.bnet.count(0x25), 2);
        // The answer goes out from the network thread at once: wait until
        // what came before the ping has been handled too.
        QTRY_VERIFY(core.net.network.idle());
        QCOMPARE(s.bnet.count(0x53), 0);
        QCOMPARE(core.bot(1).NLSHandle, quintptr(0));
        // A stray account logon reply finds no state and sends no proof.
        s.bnet.sendBnet(0x53, Wire::dword(0) + repeat('s', 64));
        // A second ping behind the stray reply: when its answer, the third in all, has arrived and
        // the network is idle, a proof would have been sent already.
        s.bnet.sendBnet(0x25, Wire::dword(4));
        QTRY_COMPARE(s.bnet.count(0x25), 3);
        // The answer goes out from the network thread at once: wait until
        // what came before the ping has been handled too.
        QTRY_VERIFY(core.net.network.idle());
        QCOMPARE(s.bnet.count(0x54), 0);
        QCOMPARE(core.net.connection(1)->state(BotLink::Bnet), QAbstractSocket::ConnectedState);
    }

    void olderProofCreatesTheAccountLocally() {
        const QString addr = QStringLiteral("127.0.5.7");
        LogonServers s(addr);
        QVERIFY(s.listening());
        s.script.logon2 = 1; // no such account
        Local l;
        Core& core = startLocal(l, addr, "RATS");
        ConnectPath::ConnectBot(core.net, 1, ConnectPath::Wording::Command);
        QVERIFY(s.bnet.waitForFrame(0x2A));
        // The single hash from the library, then the name: what BNLS's hash would have made.
        QByteArray hash = QByteArray(1, '\x31') + "secret";
        // One marker byte and six letters make 7, so 13 zeros fill the hash up to 20. Unlike the
        // 0x3A hash it holds no tokens, since the server has to store it.
        hash.resize(20, '\0');
        QCOMPARE(s.bnet.lastFrame(0x2A), Wire::bnet(0x2A, hash + Wire::nt("tester")));
        QVERIFY(core.net.createAccountTried(1));
        QVERIFY(l.fake.log().contains("hashPassword;"));
        QCOMPARE(s.bnls.connectionCount(), 0);
        QCOMPARE(core.net.connection(1)->state(BotLink::Bnet), QAbstractSocket::ConnectedState);
    }

    // The creation can be set off at two points: by the answer to 0x53 (accountLogon 1) or by the
    // answer to the proof (proof 2). In the last row the library returns nothing to create with.
    void warcraft3CreatesTheAccountLocally_data() {
        QTest::addColumn<int>("accountLogon");
        QTest::addColumn<int>("proof");
        QTest::addColumn<long>("libraryCreates");
        QTest::addColumn<bool>("passed");
        QTest::newRow("no such account") << 1 << 0 << 1L << true;
        QTest::newRow("proof refused") << 0 << 2 << 1L << false;
        QTest::newRow("library cannot") << 1 << 0 << 0L << false;
    }
    void warcraft3CreatesTheAccountLocally() {
        QFETCH(int, accountLogon);
        QFETCH(int, proof);
        QFETCH(long, libraryCreates);
        QFETCH(bool, passed);
        const QString addr = QStringLiteral("127.0.5.8");
        LogonServers s(addr);
        QVERIFY(s.listening());
        s.script.accountLogon = accountLogon;
        s.script.proof = proof;
        s.script.enterChat = true;
        // After the creation the account exists: the second logon gets on.
        s.bnet.onFrame = [&s, inner = s.bnet.onFrame](FakePeer& peer, int conn,
                                                      const QByteArray& f) {
            if (quint8(f[1]) == 0x52)
                s.script.accountLogon = 0;
            // The script is changed before the original handler runs, so the answers that follow
            // the 0x52 already treat the account as existing.
            inner(peer, conn, f);
        };
        Local l;
        l.fake.set("accountCreate", libraryCreates);
        Core& core = startLocal(l, addr, "3RAW");
        ConnectPath::ConnectBot(core.net, 1, ConnectPath::Wording::Command);
        // No 0x52 goes out when the library fails, yet the bot's one try counts as used.
        if (!libraryCreates) {
            QTRY_VERIFY(core.console.plainText().contains(
                "The hashing library could not make the values to create the account."));
            QCOMPARE(s.bnet.count(0x52), 0);
            QVERIFY(core.net.createAccountTried(1));
            return;
        }
        QVERIFY(s.bnet.waitForFrame(0x52));
        // 32 bytes of salt, 0x5A down to 0x45 at i = 31 by way of the xor, then 32 of verifier
        // made from the repeated user name: 't' (0x74) ^ 0x76 gives 0x02 at i = 0 and again at i =
        // 6.
        QByteArray saltAndVerifier;
        for (int i = 0; i < 32; ++i)
            saltAndVerifier += char(0x5A ^ i);
        for (int i = 0; i < 32; ++i)
            saltAndVerifier += char(QByteArray("tester")[i % 6] ^ 0x76);
        QCOMPARE(s.bnet.lastFrame(0x52), Wire::bnet(0x52, saltAndVerifier + Wire::nt("tester")));
        // The creation's answer starts the logon again from a fresh state.
        QTRY_COMPARE(s.bnet.count(0x53), 2);
        if (passed) {
            QTRY_VERIFY(core.console.plainText().contains("Logged on as tester"));
        } else {
            // Here the proof is refused both times. The second refusal must not start another
            // creation, which the single 0x52 below confirms.
            QTRY_COMPARE(s.bnet.count(0x54), 2);
            QTRY_COMPARE(core.console.plainText().count("Logon failed."), 2);
        }
        QCOMPARE(s.bnet.count(0x52), 1);
        // Two logons and a creation went through the library; none of them may leave a state
        // behind.
        QTRY_COMPARE(l.fake.liveNls(), 0L);
        QCOMPARE(s.bnls.connectionCount(), 0);
    }

    void oneMessageBoxPerBotAtATime() {
        // A box that stays open, as a person leaves it, while the event loop
        // goes on delivering the bot's packets.
        struct ModalDoor : MessageDoor {
            std::function<bool()> closeWhen;
            int open = 0, mostOpen = 0;
            QStringList texts;
            // Blocks its caller but keeps delivering events, so a second box would be opened from
            // inside this loop and raise mostOpen to 2. The 5 second limit ends the wait if the
            // condition is never met.
            void show(Icon, const QString& text) override {
                texts << text;
                mostOpen = std::max(mostOpen, ++open);
                QElapsedTimer t;
                t.start();
                while (!closeWhen() && t.elapsed() < 5000)
                    QTest::qWait(5);
                --open;
            }
        } door;
        const QString addr = QStringLiteral("127.0.5.10");
        // A bare peer without the logon script, so that the test alone decides which answers the
        // bot gets.
        FakePeer server(FakePeer::Kind::Bnet, addr, 6112);
        QVERIFY(server.listening());
        Local l;
        auto bot = botAt(addr, "RATS");
        bot.last().second = "1";
        l.program.writeFile("Config.ini", TestProgram::configFor({bot}));
        writeHashFiles(l.program, "STAR", {"starcraft.exe", "storm.dll", "battle.snp"});
        Core& core = l.program.start(&door);
        l.fake.set("checkRevision", 0);
        const QString line = QStringLiteral("tester: checkrevision failed");
        // Of forty failures the first opens the box and the other 39 go to the console, so the box
        // closes once all have been handled. It has to be set before connecting, because show()
        // calls it and an empty std::function throws.
        door.closeWhen = [&] { return core.console.plainText().count(line) == 39; };
        ConnectPath::ConnectBot(core.net, 1, ConnectPath::Wording::Command);
        QVERIFY(server.waitForFrame(0x50));
        // A hostile server: forty version challenges, each a failed check.
        QByteArray burst;
        for (int i = 0; i < 40; ++i)
            burst += Wire::bnet(0x50, authInfoBody());
        server.send(burst);
        // Every challenge gets its 0x51, including those handled while the box is open.
        QTRY_COMPARE(server.count(0x51), 40);
        QCOMPARE(door.mostOpen, 1);
        QCOMPARE(door.texts, QStringList{line});
        QCOMPARE(core.console.plainText().count(line), 39);
        // Once it is closed, the next message gets its box again.
        server.sendBnet(0x50, authInfoBody());
        // The console count is still 39, so closeWhen holds at once and this second box closes
        // without waiting.
        QTRY_COMPARE(door.texts.size(), 2);
    }

    // The numeric version packs its parts as major * 10000 + minor * 100 + revision, so "1.2.0" is
    // 10200: 10199 falls one short and 10200 itself is enough.
    void libraryVersionRule_data() {
        QTest::addColumn<long>("version");
        QTest::addColumn<bool>("enough");
        QTest::newRow("10199") << 10199L << false;
        QTest::newRow("10200") << 10200L << true;
        QTest::newRow("20000") << 20000L << true;
    }
    void libraryVersionRule() {
        QFETCH(long, version);
        QFETCH(bool, enough);
        Local l;
        // Must come before the wrapper is built and the program started, as both are to find this
        // version.
        l.fake.set("version", version);
        BNCSutil lib(l.program.folder());
        QCOMPARE(lib.CheckHashingVersion("1.2.0"), enough);
        l.program.writeFile("Config.ini", TestProgram::configFor({{{"Hashing", "1"}}}));
        Core& core = l.program.start();
        QCOMPARE(core.HashingAvailable(), enough);
        // The configuration asks for hashing, but with too old a library the bot's own setting is
        // switched off as well.
        QCOMPARE(core.bot(1).Hashing, enough);
    }

    // The buffer grows by 256 up to 1280, and sizes lists each attempt. A text of 300 fails at 256
    // and fits at 512; 2000 is given up after the fifth attempt; a result of 0 is a plain failure
    // and is not retried.
    void exeInfoGrowth_data() {
        QTest::addColumn<long>("needed");
        QTest::addColumn<QList<int>>("sizes");
        QTest::addColumn<bool>("read");
        QTest::newRow("fits") << 255L << QList<int>{256} << true;
        QTest::newRow("300") << 300L << QList<int>{256, 512} << true;
        QTest::newRow("1280") << 1280L << QList<int>{256, 512, 768, 1024, 1280} << true;
        QTest::newRow("2000") << 2000L << QList<int>{256, 512, 768, 1024, 1280} << false;
        QTest::newRow("fails") << 0L << QList<int>{256} << false;
    }
    void exeInfoGrowth() {
        QFETCH(long, needed);
        QFETCH(QList<int>, sizes);
        QFETCH(bool, read);
        Local l;
        l.fake.set("exeInfoLength", needed);
        BNCSutil lib(l.program.folder());
        // Old content shows that a failed read clears the caller's text instead of leaving it in
        // place.
        QByteArray info = "stale";
        const qint32 version = lib.ReadExeInfo(l.program.folder() + "/STAR/starcraft.exe", &info);
        QCOMPARE(lib.lastExeInfoSizes(), sizes);
        QCOMPARE(version, read ? 0x01100101 : 0);
        QCOMPARE(info.isEmpty(), !read);
        if (read)
            QCOMPARE(info, "game.exe 01/02/03 04:05:06 " + QByteArray::number(qlonglong(needed)));
    }
};

QTEST_MAIN(tst_localroad)
#include "tst_localroad.moc"

// Every reply the logon reads, cut short at every length, for bots of each
// product on both roads and in each logon state: nothing may read past the
// end, and what is cut off reads as a short or empty field.
#include "LogonServers.h"

#include <connection/modBNET.h>
#include <connection/modBNLS.h>

#include <QTest>

using namespace LogonWire;

// The packets are handed straight to the two parsers, so no server runs and every byte is under
// the test's control. One test checks that no cut does harm in any mix of product and logon state,
// one pins the exact values that cut fields take, and one checks that ids without a handler are
// reported.
class tst_shortreplies : public QObject {
    Q_OBJECT

    static QList<QByteArray> products() {
        // Adding a product here adds two bots to everyCutIsSafe, one for each road, and so two
        // more passes over every cut of every row.
        return {"RATS", "PXES", "NB2W", "VD2D", "PX2D", "3RAW", "PX3W", "TAHC"};
    }

  private slots:
    void everyCutIsSafe_data() {
        // This column picks the parser, as the two protocols frame their packets differently.
        // "full" is a whole frame with its header, so the cuts also fall inside the header.
        QTest::addColumn<bool>("bnls");
        QTest::addColumn<QByteArray>("full");
        QTest::newRow("auth info") << false << Wire::bnet(0x50, authInfoBody());
        QTest::newRow("auth info, short name") << false << Wire::bnet(0x50, authInfoBody("v.mpq"));
        QTest::newRow("auth check ok") << false << Wire::bnet(0x51, Wire::dword(0) + Wire::nt(""));
        QTest::newRow("auth check in use")
            << false << Wire::bnet(0x51, Wire::dword(0x201) + Wire::nt("owner"));
        QTest::newRow("ping") << false << Wire::bnet(0x25, Wire::dword(1));
        QTest::newRow("logon2 ok") << false << Wire::bnet(0x3A, Wire::dword(0) + Wire::nt(""));
        QTest::newRow("logon2 none") << false << Wire::bnet(0x3A, Wire::dword(1) + Wire::nt(""));
        QTest::newRow("logon2 password")
            << false << Wire::bnet(0x3A, Wire::dword(2) + Wire::nt(""));
        QTest::newRow("account logon")
            << false << Wire::bnet(0x53, Wire::dword(0) + repeat('s', 64));
        QTest::newRow("account logon none")
            << false << Wire::bnet(0x53, Wire::dword(1) + repeat('s', 64));
        QTest::newRow("proof ok") << false << Wire::bnet(0x54, Wire::dword(0) + repeat('p', 20));
        QTest::newRow("proof mail")
            << false << Wire::bnet(0x54, Wire::dword(0x0E) + repeat('p', 20));
        QTest::newRow("proof refused")
            << false << Wire::bnet(0x54, Wire::dword(2) + repeat('p', 20));
        QTest::newRow("account create") << false << Wire::bnet(0x52, Wire::dword(0));
        QTest::newRow("realms") << false << Wire::bnet(0x34, Wire::dword(0) + Wire::dword(1));
        QTest::newRow("realm logon")
            << false
            << Wire::bnet(0x3E, repeat('S', 16) + QByteArray("\x7F\x00\x00\x5F", 4) +
                                    Wire::dword(0) + repeat('C', 48) + Wire::nt("a"));
        QTest::newRow("bnls authorize") << true << Wire::bnls(0x0E, Wire::dword(0x1F));
        QTest::newRow("bnls proof") << true << Wire::bnls(0x0F, Wire::dword(0));
        QTest::newRow("bnls version byte")
            << true << Wire::bnls(0x10, Wire::dword(1) + Wire::dword(0xCF));
        QTest::newRow("bnls version check")
            << true
            << Wire::bnls(0x09,
                          Wire::dword(1) + Wire::dword(2) + Wire::dword(3) + Wire::nt("info"));
        QTest::newRow("bnls cdkey")
            << true << Wire::bnls(0x01, Wire::dword(1) + Wire::dword(2) + repeat('K', 36));
        QTest::newRow("bnls cdkey ex")
            << true
            << Wire::bnls(0x0C, repeat('x', 10) + Wire::dword(2) + repeat('K', 36) +
                                    Wire::dword(3) + repeat('L', 36));
        QTest::newRow("bnls hash") << true << Wire::bnls(0x0B, repeat('H', 20));
        QTest::newRow("bnls challenge") << true << Wire::bnls(0x02, repeat('a', 32));
        QTest::newRow("bnls logon proof") << true << Wire::bnls(0x03, repeat('m', 20));
        QTest::newRow("bnls create") << true << Wire::bnls(0x04, repeat('c', 64));
    }
    // Eight products on two roads give 16 bots, and each is fed every prefix of the row's packet,
    // from no bytes at all up to the whole frame. The bots are never reset in between, so each cut
    // also meets whatever state the shorter ones left behind.
    void everyCutIsSafe() {
        QFETCH(bool, bnls);
        QFETCH(QByteArray, full);
        TestProgram p;
        FakeHashing fake(p);
        QList<QList<QPair<QByteArray, QByteArray>>> bots;
        for (const QByteArray& product : products()) {
            bots.append(botAt(QStringLiteral("127.0.0.99"), product));
            auto local = botAt(QStringLiteral("127.0.0.99"), product);
            // This overwrites the value of whichever setting botAt puts last, which is what makes
            // the second bot take the other road. It depends on the order of the settings in
            // botAt.
            local.last().second = "1";
            bots.append(local);
        }
        p.writeFile("Config.ini", TestProgram::configFor(bots));
        Core& core = p.start();
        // Without the fake library in place the bots that hash locally could not take their own
        // road, and the test would cover less than it seems to.
        QVERIFY(core.HashingAvailable());
        for (int botId = 1; botId <= int(bots.size()); ++botId) {
            // The bound is inclusive, so the last round parses the uncut packet.
            for (qsizetype n = 0; n <= full.size(); ++n) {
                BotRecord& b = core.bot(botId);
                // The purpose runs through 0, 1, 2 and the pending flag through 0, 1, so the six
                // combinations repeat every six lengths: n = 4 gives purpose 1 and not pending, n
                // = 5 gives purpose 2 and pending. Both are set again before each parse because
                // the parse before may have changed them.
                b.HashPurpose = int(n % 3);
                core.net.connection(botId)->setLogonHashPending(n % 2);
                const QByteArray cut = full.left(n);
                if (bnls)
                    modBNLS::ParseBNLSPacket(core.net, cut, botId);
                else
                    modBNET::ParseBnetPacket(core.net, cut, botId);
            }
            // Whatever state is left, a new start is safe.
            AccountLogon::StartAccountLogon(*core.net.connection(botId));
        }
        // All bots share this one packet buffer. Bytes left here would mean that some cut made a
        // handler begin an answer without finishing it, and they would end up in the next packet
        // built.
        QVERIFY(core.net.packet.contents().isEmpty());
    }

    void shortFieldsReadAsTheirPrefix() {
        TestProgram p;
        p.writeFile("Config.ini",
                    TestProgram::configFor({botAt(QStringLiteral("127.0.0.98"), "RATS")}));
        Core& core = p.start();
        BotRecord& b = core.bot(1);

        // The numbers have four different bytes each, so the results below show exactly which
        // bytes were read. After the 3 header bytes come the result at 3, the version at 7, the
        // hash at 11 and the text at 15.
        const QByteArray check = Wire::bnls(0x09, Wire::dword(1) + Wire::dword(0x44332211) +
                                                      Wire::dword(0x0A0B0C0D) + Wire::nt("info"));
        // 13 bytes end two bytes into the hash. It is stored low byte first, so 0D 0C is what
        // remains and reads as 0x0C0D, while the text is missing altogether.
        modBNLS::ParseBNLSPacket(core.net, check.left(13), 1);
        QCOMPARE(b.ExeVersion, 0x44332211);
        QCOMPARE(b.ExeHash, 0x0C0D); // the missing high bytes read as zero
        QCOMPARE(b.ExeInfo, QByteArray());
        // 18 bytes leave "inf" without its terminator. The last byte present is taken in the
        // terminator's place, so the field reads "in".
        modBNLS::ParseBNLSPacket(core.net, check.left(18), 1);
        QCOMPARE(b.ExeInfo, QByteArray("in"));

        // A hash is a field of fixed size without a terminator, so unlike a cut string it keeps
        // every byte that arrived: "KEY" stays "KEY".
        modBNLS::ParseBNLSPacket(core.net,
                                 Wire::bnls(0x01, Wire::dword(1) + Wire::dword(7) + "KEY"), 1);
        QCOMPARE(b.ClientToken, 7);
        QCOMPARE(b.KeyHash, QByteArray("KEY"));
        // The token follows ten bytes that are skipped here. The packet ends inside the first
        // hash, so nothing is left for the second, which must read as empty and not as a repeat of
        // the first.
        modBNLS::ParseBNLSPacket(core.net,
                                 Wire::bnls(0x0C, repeat('x', 10) + Wire::dword(9) + "AB"), 1);
        QCOMPARE(b.ClientToken, 9);
        QCOMPARE(b.KeyHash, QByteArray("AB"));
        QCOMPARE(b.KeyHash2, QByteArray());

        // The same rule for a string cut before its terminator: "Own" is shown as "Ow", both on
        // the console and in the status column.
        modBNET::ParseBnetPacket(core.net, Wire::bnet(0x51, Wire::dword(0x201) + "Own"), 1);
        QVERIFY(core.console.plainText().contains("Current cdkey is in use by Ow\r\n"));
        QCOMPARE(statusOf(core, 1), QStringLiteral("Key in use by: Ow"));

        // Only EF CD AB of the token arrive. The byte cut off is the high one, which was zero
        // anyway, so the token still comes out whole.
        modBNET::ParseBnetPacket(
            core.net, Wire::bnet(0x50, Wire::dword(0) + Wire::dword(0x00ABCDEF).left(3)), 1);
        QCOMPARE(b.ServerToken, 0x00ABCDEF);
    }

    void unknownIdsAreReported_data() {
        QTest::addColumn<QByteArray>("packet");
        QTest::addColumn<QString>("line");
        QTest::newRow("0x99") << Wire::bnet(0x99, "x") << "Unhandled Packet: 0x99";
        // The empty body shows that the report needs nothing beyond the header.
        QTest::newRow("0x3B") << Wire::bnet(0x3B, {}) << "Unhandled Packet: 0x3B";
    }
    void unknownIdsAreReported() {
        QFETCH(QByteArray, packet);
        QFETCH(QString, line);
        TestProgram p;
        p.writeFile("Config.ini",
                    TestProgram::configFor({botAt(QStringLiteral("127.0.0.97"), "RATS")}));
        Core& core = p.start();
        modBNET::ParseBnetPacket(core.net, packet, 1);
        QVERIFY(core.console.plainText().contains(line));
        // 0x2A does have a handler, so even with an empty body it must not be reported. The count
        // stays at the one line that the packet before it caused.
        modBNET::ParseBnetPacket(core.net, Wire::bnet(0x2A, {}), 1);
        QCOMPARE(core.console.plainText().count("Unhandled Packet"), 1);
    }
};

QTEST_MAIN(tst_shortreplies)
#include "tst_shortreplies.moc"

// The wire codecs as pure functions: bytes in, values out, and back.
#include <protocol/BnetCodec.h>
#include <protocol/BnlsCodec.h>
#include <protocol/HashFiles.h>
#include <protocol/MessageIds.h>
#include <protocol/PacketReader.h>
#include <protocol/PacketWriter.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Four bytes, low byte first. The argument is signed, so values such as -5 can be written as they
// are.
QByteArray dw(qint32 v) {
    return PacketWriter::MakeDWORD(v);
}

// Frames start with 0xFF, the id and a two-byte length that counts the 4 header bytes too.
QByteArray bnet(quint8 id, const QByteArray& body) {
    return PacketWriter::FrameBnet(id, body);
}

// BNLS frames have a 3-byte header instead: the length first, then the id.
QByteArray bnls(quint8 id, const QByteArray& body) {
    return PacketWriter::FrameBnls(id, body);
}

// Strings on both wires end in a zero byte, which the literals in the rows would otherwise have to
// spell out.
QByteArray nt(const QByteArray& s) {
    return s + '\0';
}

// A server's SID_AUTH_INFO reply with the given version file name.
QByteArray authInfo(qint32 token, const QByteArray& fileName, const QByteArray& formula,
                    qint32 logonType = 0) {
    // With the header, the token is at 8, the file name at 24 and, after the usual 14-character
    // name and its zero, the formula at 39. The decoder tests below rely on these offsets.
    return bnet(SID_AUTH_INFO, dw(logonType) + dw(token) + dw(0) + QByteArray(8, '\0') +
                                   nt(fileName) + nt(formula));
}

} // namespace

// Feeds hand-built packets to the decoders and compares the encoders' output with bytes put
// together from dw() and nt(). No sockets or running program are involved; just the hash file
// check touches the disk, in a temporary folder. Besides well-formed packets, the rows pin down
// what comes out of short, unterminated or oversized input, since the logon code works with those
// results.
class tst_codecs : public QObject {
    Q_OBJECT

  private slots:
    void authInfoReply_data() {
        QTest::addColumn<QByteArray>("packet");
        QTest::addColumn<qint32>("token");
        QTest::addColumn<int>("fileNumber");
        QTest::addColumn<QByteArray>("formula");
        QTest::addColumn<int>("logonType");
        // The digit after "ver-IX86-" becomes the file number, and the formula keeps its closing
        // zero.
        QTest::newRow("usual name") << authInfo(0x11223344, "ver-IX86-5.mpq", "A=1 B=2")
                                    << 0x11223344 << 5 << nt("A=1 B=2") << 0;
        QTest::newRow("NLS logon")
            << authInfo(9, "ver-IX86-5.mpq", "A=1", 2) << 9 << 5 << nt("A=1") << 2;
        // Offsets are fixed whatever the name's length: a short name shifts
        // its own bytes into the formula, as on the real wire.
        QTest::newRow("short name")
            << authInfo(7, "ver-IX86-1", "A=1 B=2") << 7 << 1 << nt("B=2") << 0;
        // A character that is not a digit gives file number 0; the other fields are still read.
        QTest::newRow("letter for number")
            << authInfo(1, "ver-IX86-x.mpq", "F") << 1 << 0 << nt("F") << 0;
        // The header announces 58 bytes but 6 are there. The logon type becomes -1, so a cut
        // packet can be told from one that names type 0.
        QTest::newRow("cut before token")
            << QByteArray::fromHex("ff503a000000") << 0 << 0 << QByteArray() << -1;
    }
    void authInfoReply() {
        QFETCH(QByteArray, packet);
        const BnetCodec::AuthInfoReply r = BnetCodec::decodeAuthInfo(packet);
        QTEST(r.serverToken, "token");
        QTEST(r.versionFileNumber, "fileNumber");
        QTEST(r.formula, "formula");
        QTEST(r.logonType, "logonType");
    }

    void authCheckReply_data() {
        QTest::addColumn<QByteArray>("packet");
        QTest::addColumn<int>("result");
        QTest::addColumn<QByteArray>("owner");
        QTest::newRow("accepted") << bnet(SID_AUTH_CHECK, dw(0) + nt("")) << 0 << QByteArray();
        QTest::newRow("in use") << bnet(SID_AUTH_CHECK, dw(0x201) + nt("someone")) << 0x201
                                << QByteArray("someone");
        QTest::newRow("in use, no name")
            << bnet(SID_AUTH_CHECK, dw(0x201) + nt("")) << 0x201 << QByteArray();
        // Just the low 16 bits are kept: 0x70102 becomes 0x102.
        QTest::newRow("high half ignored")
            << bnet(SID_AUTH_CHECK, dw(0x70102) + nt("")) << 0x102 << QByteArray();
        QTest::newRow("header only") << bnet(SID_AUTH_CHECK, {}) << 0 << QByteArray();
    }
    void authCheckReply() {
        QFETCH(QByteArray, packet);
        const BnetCodec::AuthCheckReply r = BnetCodec::decodeAuthCheck(packet);
        // QTEST fetches the column with the type of the value it is given, so the result is cast
        // to the int that the column was declared with.
        QTEST(int(r.result), "result");
        QTEST(r.keyOwner, "owner");
    }

    void authInfoRequest() {
        const QByteArray body = BnetCodec::encodeAuthInfo("RATS", 0xCF);
        // 9 fixed fields take 36 bytes and the two country strings 4 and 14, which makes 54. With
        // the header that is 58, the 3a in the frame below.
        QCOMPARE(body.size(), 54);
        // Numbers go out low byte first, so 1152 (0x480) appears as 80040000. The product code is
        // sent in the order it is written, 52415453 for "RATS".
        QCOMPARE(bnet(SID_AUTH_INFO, body), QByteArray::fromHex("ff503a00"
                                                                "00000000"
                                                                "36385849"
                                                                "52415453"
                                                                "cf000000"
                                                                "0000000000000000"
                                                                "80040000"
                                                                "33100000"
                                                                "33100000") +
                                                nt("USA") + nt("United States"));
        // A product code shorter than four bytes still fills its field.
        QCOMPARE(BnetCodec::encodeAuthInfo("AB", 1).mid(8, 4), QByteArray("AB\0\0", 4));
    }

    void authCheckRequest() {
        const QByteArray k1(36, 'a'), k2(36, 'b');
        // The caller gives no key count; the encoder writes it from the length of the key list,
        // here 2.
        const QByteArray two = BnetCodec::encodeAuthCheck({1, 2, 3, {k1, k2}, "exe info", "me"});
        QCOMPARE(two, dw(1) + dw(2) + dw(3) + dw(2) + dw(0) + k1 + k2 + nt("exe info") + nt("me"));

        // Four dwords and a 20-byte hash make 16 + 20 = 36 bytes, the same size as the key blocks
        // that BNLS returns, so both kinds fit the same place in the check request.
        const QByteArray block =
            BnetCodec::encodeLocalKeyBlock(13, 0x11, 0x22, QByteArray(20, 'h'));
        QCOMPARE(block, dw(13) + dw(0x11) + dw(0x22) + dw(0) + QByteArray(20, 'h'));
        // A short key hash is padded, a long one cut: the block is always 36 bytes.
        QCOMPARE(BnetCodec::encodeLocalKeyBlock(0, 0, 0, "xy").size(), 36);
        // 30 hash bytes are cut to 20. A block of another size would shift everything after it in
        // the check request.
        QCOMPARE(BnetCodec::encodeLocalKeyBlock(0, 0, 0, QByteArray(30, 'z')).size(), 36);
    }

    void enterChatReply_data() {
        QTest::addColumn<QByteArray>("packet");
        QTest::addColumn<QByteArray>("unique");
        QTest::addColumn<QByteArray>("statstring");
        QTest::addColumn<QByteArray>("account");
        QTest::newRow("three strings")
            << bnet(SID_ENTERCHAT, nt("me#2") + nt("RATS 1") + nt("me")) << QByteArray("me#2")
            << QByteArray("RATS 1") << QByteArray("me");
        // Makes the packet 292 bytes long, so the length no longer fits in one byte and the
        // strings run past 255.
        const QByteArray longStat(280, 's');
        QTest::newRow("300 bytes") << bnet(SID_ENTERCHAT, nt("u") + nt(longStat) + nt("acct"))
                                   << QByteArray("u") << longStat << QByteArray("acct");
        // A string without its zero runs to the end of the packet, and the strings after it come
        // out empty.
        QTest::newRow("last unterminated") << bnet(SID_ENTERCHAT, nt("u") + "sta")
                                           << QByteArray("u") << QByteArray("sta") << QByteArray();
        QTest::newRow("header only")
            << bnet(SID_ENTERCHAT, {}) << QByteArray() << QByteArray() << QByteArray();
    }
    void enterChatReply() {
        QFETCH(QByteArray, packet);
        const BnetCodec::EnterChatReply r = BnetCodec::decodeEnterChat(packet);
        QTEST(r.uniqueName, "unique");
        QTEST(r.statstring, "statstring");
        QTEST(r.account, "account");
    }

    void chatPhaseTexts() {
        // News: only pieces that end in a line feed are lines.
        const QByteArray news = bnet(SID_NEWS_INFO, QByteArray(17, '\0') + "a\nb\n" + '\0');
        // The text begins after 17 bytes of other fields. The piece behind the last line feed
        // holds just the closing zero and is not a line.
        QCOMPARE(BnetCodec::decodeNews(news), QList<QByteArray>({"a", "b"}));
        // Without a line feed the text yields no line at all, not even a partial one.
        QCOMPARE(BnetCodec::decodeNews(bnet(SID_NEWS_INFO, QByteArray(17, '\0') + "no end")),
                 QList<QByteArray>());
        // Message box: text and caption run together.
        QCOMPARE(BnetCodec::decodeMessageBox(bnet(SID_MESSAGEBOX, dw(0) + nt("Hi") + nt("Cap"))),
                 QByteArray("HiCap"));
        // Advertisement without a zero after its file name: the address is empty.
        const BnetCodec::CheckAdReply ad =
            BnetCodec::decodeCheckAd(bnet(SID_CHECKAD, QByteArray(16, '\0') + "ad.png"));
        // The file name also follows fixed fields, 16 bytes here, and ends with the packet when no
        // zero comes first.
        QCOMPARE(ad.file, QByteArray("ad.png"));
        QCOMPARE(ad.address, QByteArray());
    }

    void profileReply_data() {
        using Four = QList<QByteArray>;
        QTest::addColumn<QByteArray>("values");
        QTest::addColumn<Four>("expected");
        QTest::newRow("four") << nt("20") + nt("m") + nt("here") + nt("hi")
                              << Four{"20", "m", "here", "hi"};
        // The values wanted are counted from the end: of six strings the first two are dropped.
        QTest::newRow("more: the last four")
            << nt("x") + nt("y") + nt("20") + nt("m") + nt("here") + nt("hi")
            << Four{"20", "m", "here", "hi"};
        // Missing values are filled with empty ones at the end, so the result has four entries
        // even when no string arrives.
        QTest::newRow("two") << nt("20") + nt("m") << Four{"20", "m", "", ""};
        QTest::newRow("none") << QByteArray() << Four{"", "", "", ""};
    }
    void profileReply() {
        QFETCH(QByteArray, values);
        QFETCH(QList<QByteArray>, expected);
        // The three dwords before the values are the same for each row while the number of strings
        // changes, so the decoder has to go by the strings it finds.
        const auto v =
            BnetCodec::decodeProfile(bnet(SID_READUSERDATA, dw(1) + dw(4) + dw(9) + values));
        QCOMPARE(QList<QByteArray>(v.begin(), v.end()), expected);
    }

    void logonRealmExReply() {
        // A refusal has a body of two dwords, too short for the startup block, address, port and
        // cookie of an accepted one.
        QVERIFY(!BnetCodec::decodeLogonRealmEx(bnet(SID_LOGONREALMEX, dw(1) + dw(0x80000001)))
                     .accepted);
        const QByteArray startup(16, 's'), cookie(48, 'c');
        // The accepted body is 16 + 4 + 4 + 48 = 72 bytes. The cookie is the part after the port,
        // so a wrong offset would mix port bytes into it.
        const BnetCodec::LogonRealmExReply r = BnetCodec::decodeLogonRealmEx(
            bnet(SID_LOGONREALMEX, startup + QByteArray::fromHex("7f000002") + dw(6112) + cookie));
        QVERIFY(r.accepted);
        QCOMPARE(r.startup, startup);
        QCOMPARE(r.cookie, cookie);
        // The address bytes are read in network order, first byte first: 7f 00 00 02 is 127.0.0.2.
        QCOMPARE(r.address, QByteArray("127.0.0.2"));
    }

    void unhandled_data() {
        QTest::addColumn<QByteArray>("packet");
        QTest::addColumn<QByteArray>("first");
        QTest::addColumn<QByteArray>("second");
        // An id below 0x10 keeps its leading zero, in the heading as well as in the dump.
        QTest::newRow("below 0x10")
            << QByteArray::fromHex("ff090400") << QByteArray("Unhandled Packet: 0x09")
            << QByteArray(" FF 09 04 00");
        QTest::newRow("0x44") << QByteArray::fromHex("ff440500ab")
                              << QByteArray("Unhandled Packet: 0x44")
                              << QByteArray(" FF 44 05 00 AB");
        // 100 bytes and the header make 104, or 0x68. The dump stops after 64 bytes, the 4 of the
        // header and 60 of the body, and then gives the full size.
        QTest::newRow("long packet cut")
            << bnet(0x99, QByteArray(100, '\x01')) << QByteArray("Unhandled Packet: 0x99")
            << QByteArray(" FF 99 68 00") + QByteArray(" 01").repeated(60) + " ... (104 bytes)";
    }
    void unhandled() {
        QFETCH(QByteArray, packet);
        const auto lines = BnetCodec::describeUnhandled(packet);
        QTEST(lines[0], "first");
        QTEST(lines[1], "second");
    }

    void bnlsReplies() {
        // The first dword says that the check succeeded; version, hash and info text follow. The
        // hash is negative here to show that it stays signed.
        const QByteArray vc =
            bnls(BNLS_VERSIONCHECK, dw(1) + dw(0x01100101) + dw(-5) + nt("exe 1 2"));
        const BnlsCodec::VersionCheckReply v = BnlsCodec::decodeVersionCheck(vc);
        QCOMPARE(v.exeVersion, 0x01100101);
        QCOMPARE(v.exeHash, -5);
        QCOMPARE(v.exeInfo, QByteArray("exe 1 2"));

        const QByteArray block(36, 'k');
        // The reply is a success dword, the client token BNLS chose and the key block. The token
        // must be kept, as the later packets have to use the same one.
        const BnlsCodec::KeyReply one =
            BnlsCodec::decodeCdKey(bnls(BNLS_CDKEY, dw(1) + dw(77) + block));
        QCOMPARE(one.clientToken, 77);
        QCOMPARE(one.keyHash, block);
        QVERIFY(!one.twoKeys);

        const QByteArray block2(36, 'l');
        // Each key comes with a token of its own, 88 and 99. The reply keeps the first, which is
        // the one the test expects as the client token.
        const BnlsCodec::KeyReply two = BnlsCodec::decodeCdKeyEx(bnls(
            BNLS_CDKEY_EX, dw(0) + char(2) + char(2) + dw(3) + dw(88) + block + dw(99) + block2));
        QCOMPARE(two.clientToken, 88);
        QCOMPARE(two.keyHash, block);
        QCOMPARE(two.keyHash2, block2);
        QVERIFY(two.twoKeys);
        // Cut short: the second block is simply not there.
        const BnlsCodec::KeyReply cut = BnlsCodec::decodeCdKeyEx(bnls(BNLS_CDKEY_EX, dw(0)));
        // Missing fields read as 0 or empty, so a cut reply needs no check of its own before
        // decoding.
        QCOMPARE(cut.clientToken, 0);
        QVERIFY(cut.keyHash2.isEmpty());

        QCOMPARE(BnlsCodec::decodeServerCode(bnls(BNLS_AUTHORIZE, dw(0x1F))), 0x1Fu);
        // The version byte is in the second dword; the first one repeats the product number.
        QCOMPARE(BnlsCodec::decodeVersionByte(bnls(BNLS_REQUESTVERSIONBYTE, dw(1) + dw(0xCF))),
                 0xCF);
        QCOMPARE(BnlsCodec::decodePayload(bnls(BNLS_HASHDATA, QByteArray(20, 'h'))),
                 QByteArray(20, 'h'));
        // Two bytes hold a length but no id. The answer is 0 and nothing is read past the end.
        QCOMPARE(BnlsCodec::messageId(QByteArray::fromHex("0300")), quint8(0));
    }

    void bnlsRequests() {
        // The formula is passed with its own zero, as decodeAuthInfo returns it, and the encoder
        // adds one more.
        QCOMPARE(BnlsCodec::encodeVersionCheck(7, 3, nt("F")), dw(7) + dw(3) + nt("F") + '\0');
        QCOMPARE(BnlsCodec::encodeCdKey(5, "KEY"), dw(5) + nt("KEY"));
        // The byte 2 is the number of keys; the server token 5 is written once for both.
        QCOMPARE(BnlsCodec::encodeCdKeyEx(5, "K1", "K2"),
                 dw(0) + char(2) + dw(1) + dw(5) + nt("K1") + nt("K2"));
        // The password follows its length without a closing zero, so the length is the only mark
        // of where it ends.
        QCOMPARE(BnlsCodec::encodeHashData("pw", 0), dw(2) + dw(0) + "pw");
        // Flag 2 adds the client token and then the server token. Swapping them would give a
        // different hash.
        QCOMPARE(BnlsCodec::encodeHashData("pw", 2, 10, 20),
                 dw(2) + dw(2) + "pw" + dw(10) + dw(20));
        QCOMPARE(BnlsCodec::encodeUserAndPassword("me", "pw"), nt("me") + nt("pw"));
    }

    // The checksum covers the password followed by the server code as eight upper-case hex digits,
    // padded with zeros. The rows try a short code, one with the high bit set, which must not turn
    // negative, and zero.
    void checksum_data() {
        QTest::addColumn<quint32>("code");
        QTest::addColumn<QByteArray>("covered");
        QTest::newRow("small code") << 0x1Fu << QByteArray("qwerty0000001F");
        QTest::newRow("high bit") << 0xFFFFFFFEu << QByteArray("qwertyFFFFFFFE");
        QTest::newRow("zero") << 0u << QByteArray("qwerty00000000");
    }
    void checksum() {
        QFETCH(quint32, code);
        QFETCH(QByteArray, covered);
        QCOMPARE(BnlsCodec::BNLSChecksum("qwerty", code), BnlsCodec::CRC32(covered));
    }

    // 0xCBF43926 is the published check value for "123456789". The checksum test above compares
    // the codec with its own CRC32, so this one ties that function to the standard.
    void crc32IsTheStandardOne() {
        QCOMPARE(BnlsCodec::CRC32("123456789"), 0xCBF43926u);
        QCOMPARE(BnlsCodec::CRC32(""), 0u);
    }

    void localProductFacts_data() {
        QTest::addColumn<QByteArray>("product");
        QTest::addColumn<bool>("known");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("exe");
        QTest::addColumn<int>("versionByte");
        QTest::newRow("RATS") << QByteArray("RATS") << true << "STAR"
                              << "starcraft.exe" << 0xCF;
        // The product code is matched without regard to case, and PXES shares its folder and exe
        // with RATS.
        QTest::newRow("pxes, any case") << QByteArray("pxes") << true << "STAR"
                                        << "starcraft.exe" << 0xCF;
        QTest::newRow("NB2W") << QByteArray("NB2W") << true << "W2BN"
                              << "WarCraft II BNE.exe" << 0x4F;
        QTest::newRow("PX2D") << QByteArray("PX2D") << true << "D2XP"
                              << "Game.exe" << 0x0B;
        QTest::newRow("3raw") << QByteArray("3raw") << true << "WAR3"
                              << "war3.exe" << 0x14;
        QTest::newRow("PX3W") << QByteArray("PX3W") << true << "W3XP"
                              << "war3.exe" << 0x14;
        // For an unknown product the file set stays as it was and the version byte is the fallback
        // passed in, -1.
        QTest::newRow("unknown") << QByteArray("TAHC") << false << "old"
                                 << "old" << -1;
    }
    void localProductFacts() {
        QFETCH(QByteArray, product);
        QFETCH(QString, folder);
        QFETCH(QString, exe);
        // Filled with a marker, so that the unknown row can show that nothing was written.
        HashFileSet set{"old", "old", "old", "old"};
        QTEST(LocalHashing::HashFilesFor("/prog", product, &set), "known");
        QCOMPARE(set.HashFolder, folder);
        // Known products get a full path, for RATS "/prog/STAR/starcraft.exe"; for the unknown one
        // the marker itself is expected.
        QCOMPARE(set.HashFile1, folder == "old" ? exe : "/prog/" + folder + "/" + exe);
        // The second argument is the value to return when the product has no version byte of its
        // own.
        QTEST(LocalHashing::LocalVersionByte(product, -1), "versionByte");
    }

    void hashFileCheck_data() {
        QTest::addColumn<QStringList>("present");
        QTest::addColumn<int>("expected");
        QTest::newRow("no folder") << QStringList() << int(LocalHashing::HashCheck::NoFolder);
        QTest::newRow("folder only")
            << QStringList{"STAR"} << int(LocalHashing::HashCheck::MissingFiles);
        // One absent file is enough to fail the check; the two that are present do not help.
        QTest::newRow("third file missing")
            << QStringList{"STAR", "STAR/starcraft.exe", "STAR/storm.dll"}
            << int(LocalHashing::HashCheck::MissingFiles);
        // A folder where a file should be is not a file.
        QTest::newRow("folder for a file")
            << QStringList{"STAR", "STAR/starcraft.exe", "STAR/storm.dll", "STAR/battle.snp/"}
            << int(LocalHashing::HashCheck::MissingFiles);
        QTest::newRow("all there")
            << QStringList{"STAR", "STAR/starcraft.exe", "STAR/storm.dll", "STAR/battle.snp"}
            << int(LocalHashing::HashCheck::Ok);
    }
    void hashFileCheck() {
        QFETCH(QStringList, present);
        QTemporaryDir dir;
        for (const QString& p : present) {
            // "STAR" and names ending in a slash become folders, the rest empty files. The folder
            // has to come first in each row, because a file cannot be created in one that does not
            // exist.
            if (p == "STAR" || p.endsWith('/'))
                QVERIFY(QDir(dir.path()).mkpath(p));
            else
                QVERIFY(QFile(dir.filePath(p)).open(QIODevice::WriteOnly));
        }
        HashFileSet set;
        QVERIFY(LocalHashing::HashFilesFor(dir.path(), "RATS", &set));
        // Empty files pass as "Ok", so the check is about their presence and not their contents.
        QTEST(int(LocalHashing::CheckHashFiles(dir.path(), set)), "expected");
    }

    // The buffer is a dword, "ab" with its zero, and a lone "c". The cursor marks an overrun
    // instead of failing, so a decoder can read all its fields in a row and look at the flag
    // afterwards.
    void cursorStopsAtTheEnd() {
        const QByteArray b = QByteArray::fromHex("0100000061620063");
        PacketReader::Cursor c(b);
        QCOMPARE(c.dword(), 1u);
        QCOMPARE(c.string(), QByteArray("ab"));
        // Reading a string that has its zero is not an overrun, even with few bytes left.
        QVERIFY(!c.overrun());
        QCOMPARE(c.string(), QByteArray("c")); // no zero: runs to the end
        QVERIFY(c.overrun());
        // From here on each read gives zero or nothing and the position stays at the end.
        QCOMPARE(c.dword(), 0u);
        QCOMPARE(c.bytes(3), QByteArray());
        QVERIFY(c.atEnd());
    }
};

// No window or console is needed for pure byte functions, so the test runs without a GUI
// application object.
QTEST_GUILESS_MAIN(tst_codecs)
#include "tst_codecs.moc"

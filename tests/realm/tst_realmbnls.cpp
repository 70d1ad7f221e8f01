// The realm's BNLS side, spoken to over raw loopback sockets.

#include "RealmPeer.h"

#include <QSignalSpy>

using namespace realmtest;

// Each test starts its own LocalRealm on a separate loopback address, so no state carries over,
// and drives it through a Peer with frames built by Body. A BNLS frame here is a two-byte length,
// a one-byte id and the body, which is why the first field of a reply is read at offset 3. Except
// where authorization itself or a broken frame is being tested, authorize() runs first, because
// the realm leaves other requests unanswered until the proof is accepted. Replies are then checked
// by total size and by fields at fixed offsets.
class TestRealmBnls : public QObject {
    Q_OBJECT

  private:
    // An authorized BNLS connection to `realm`.
    static bool authorize(Peer& peer, const LocalRealm& realm) {
        if (!peer.connectTo(realm.address(), realm.bnlsPort()))
            return false;
        peer.send(Body().str("tovak").bnls(0x0E));
        // With no reply, dwordAt() reads an empty array as 0 and the exchange carries on; the
        // check of the last reply is what reports the failure.
        const quint32 code = dwordAt(peer.nextOf(0x0E), 3);
        peer.send(Body().dword(bnlsProof(realm.options().bnlsPassword, code)).bnls(0x0F));
        const QByteArray reply = peer.nextOf(0x0F);
        // The size (3 header bytes plus a 4-byte status) must be checked as well, since an empty
        // reply after a timeout would also read as status 0, which means accepted.
        return reply.size() == 7 && dwordAt(reply, 3) == 0;
    }

  private slots:
    void wrongProofIsRefusedAndClosed() {
        LocalRealm realm(realmOptions("127.0.0.41"));
        QVERIFY2(realm.start(), qPrintable(realm.errorString()));
        // The spy has to be in place before the proof goes out, or the verdict signal could be
        // missed.
        QSignalSpy verdicts(&realm, &LocalRealm::bnlsAuthorized);
        Peer peer(Peer::Kind::Bnls);
        QVERIFY(peer.connectTo(realm.address(), realm.bnlsPort()));

        peer.send(Body().str("tovak").bnls(0x0E));
        const quint32 code = dwordAt(peer.nextOf(0x0E), 3);
        peer.send(Body().dword(bnlsProof("not the password", code)).bnls(0x0F));

        const QByteArray reply = peer.nextOf(0x0F);
        QCOMPARE(reply.size(), 7);
        // Status 1 is the refusal, where authorize() expects 0. The refusal must still reach the
        // client before the connection closes.
        QCOMPARE(dwordAt(reply, 3), 1u);
        QVERIFY(peer.waitClosed());
        QCOMPARE(verdicts.size(), 1);
        QCOMPARE(verdicts[0][0].toByteArray(), QByteArray("tovak"));
        QCOMPARE(verdicts[0][1].toBool(), false);
    }

    void rightProofGivesVersionByte_data() {
        QTest::addColumn<quint32>("productId");
        QTest::addColumn<quint32>("versionByte");
        // The ids are the ones productCase() uses, so a row here matches what HostBot sends for
        // that product.
        QTest::newRow("Starcraft") << 1u << 0xCFu;
        QTest::newRow("Broodwar") << 2u << 0xCFu;
        QTest::newRow("Warcraft II") << 3u << 0x4Fu;
        QTest::newRow("Diablo II") << 4u << 0x0Bu;
        QTest::newRow("Diablo II LOD") << 5u << 0x0Bu;
        QTest::newRow("Warcraft III") << 7u << 0x14u;
        QTest::newRow("Warcraft III TFT") << 8u << 0x14u;
        // Real BNLS servers know no product 0: they answer a failure, version byte 0.
        QTest::newRow("unknown id 0") << 0u << 0u;
    }
    void rightProofGivesVersionByte() {
        QFETCH(quint32, productId);
        QFETCH(quint32, versionByte);
        LocalRealm realm(realmOptions("127.0.0.42"));
        QVERIFY2(realm.start(), qPrintable(realm.errorString()));
        Peer peer(Peer::Kind::Bnls);
        QVERIFY(authorize(peer, realm));

        peer.send(Body().dword(productId).bnls(0x10));
        const QByteArray reply = peer.nextOf(0x10);
        // A known product gets 3 + 4 + 4 = 11 bytes: header, result and version byte. A failure
        // ends after the result, at 7.
        QCOMPARE(reply.size(), versionByte ? 11 : 7);
        // For the 7-byte failure nothing lies at offset 7, so dwordAt() gives 0, which is what the
        // row for product 0 expects.
        QCOMPARE(dwordAt(reply, 7), versionByte);
        // A Warcraft III bot asks for the NLS revision right after; that is answered too.
        peer.send(Body().dword(2).bnls(0x0D));
        QCOMPARE(dwordAt(peer.nextOf(0x0D), 3), 1u);
    }

    void requestsWaitForAuthorization() {
        LocalRealm realm(realmOptions("127.0.0.43"));
        QVERIFY2(realm.start(), qPrintable(realm.errorString()));
        Peer peer(Peer::Kind::Bnls);
        QVERIFY(peer.connectTo(realm.address(), realm.bnlsPort()));

        // Unanswered before authorization: the first reply to arrive is the server code.
        peer.send(Body().dword(1).bnls(0x10));
        peer.send(Body().str("tovak").bnls(0x0E));
        // This must be next() and not nextOf(0x0E), which would silently pass over an early answer
        // to the version request.
        const QByteArray first = peer.next();
        QCOMPARE(peer.idOf(first), quint8(0x0E));

        peer.send(Body().dword(bnlsProof("qwerty", dwordAt(first, 3))).bnls(0x0F));
        QCOMPARE(dwordAt(peer.nextOf(0x0F), 3), 0u);
        // The same request as before, now answered, shows that it was the missing authorization
        // and not the request that kept the realm silent.
        peer.send(Body().dword(1).bnls(0x10));
        QCOMPARE(dwordAt(peer.nextOf(0x10), 7), 0xCFu);
    }

    void versionCheckReplyLayout() {
        LocalRealm realm(realmOptions("127.0.0.44"));
        QVERIFY2(realm.start(), qPrintable(realm.errorString()));
        Peer peer(Peer::Kind::Bnls);
        QVERIFY(authorize(peer, realm));
        const QByteArray formula = "A=1 B=2 C=3 4 A=A^S B=B-C C=C^A A=A+B";

        peer.send(Body().dword(1).dword(3).str(formula).byte(0).bnls(0x09));
        const QByteArray reply = peer.nextOf(0x09);
        // On an empty reply this comparison fails and leaves the test, so back() below is not
        // called on an empty array.
        QCOMPARE(dwordAt(reply, 3), 1u);
        QVERIFY(dwordAt(reply, 7) != 0);
        QCOMPARE(reply.back(), '\0');
        // Before the text come the header (3), result (4), version (4) and hash (4), 15 bytes in
        // all; taking off 16 also drops the closing zero.
        const QByteArray exeInfo = reply.mid(15, reply.size() - 16);
        QVERIFY(exeInfo.startsWith("StarCraft.exe "));
        // With no zero inside, the text runs right up to the terminator and nothing else hides
        // behind it.
        QVERIFY(!exeInfo.contains('\0'));

        // The hash follows the formula and the version file.
        peer.send(Body().dword(1).dword(4).str(formula).byte(0).bnls(0x09));
        QVERIFY(dwordAt(peer.nextOf(0x09), 11) != dwordAt(reply, 11));
    }

    void cdKeyReplyLayouts() {
        LocalRealm realm(realmOptions("127.0.0.45"));
        QVERIFY2(realm.start(), qPrintable(realm.errorString()));
        Peer peer(Peer::Kind::Bnls);
        QVERIFY(authorize(peer, realm));

        peer.send(Body().dword(0x1234).str("ABCDEFGHJKLMNPRTVWXYZ23456").bnls(0x01));
        const QByteArray single = peer.nextOf(0x01);
        // The 11 bytes in front are the header, the result and the client token; the key block
        // fills the other 36.
        QCOMPARE(single.size(), 11 + 36);
        QCOMPARE(dwordAt(single, 3), 1u);
        QCOMPARE(dwordAt(single, 11), 26u); // the key block starts with the key's length

        // Two keys, one server token: tokens at 13 and 53, key blocks at 17 and 57.
        peer.send(Body()
                      .dword(7)
                      .byte(2)
                      .dword(1)
                      .dword(0x1234)
                      .str("AAAABBBBCCCCDDDD")
                      .str("EEEEFFFFGGGGHHHHIIIIJJJJKK")
                      .bnls(0x0C));
        const QByteArray pair = peer.nextOf(0x0C);
        // Each key takes 40 bytes, a 4-byte token and a 36-byte block: token 13 to 16, block 17 to
        // 52, token 53 to 56, block 57 to 92, so 93 in all.
        QCOMPARE(pair.size(), 13 + 2 * 40);
        QCOMPARE(dwordAt(pair, 3), 7u); // the cookie comes back
        QCOMPARE(quint8(pair[7]), quint8(2));
        QCOMPARE(quint8(pair[8]), quint8(2));
        QCOMPARE(dwordAt(pair, 9), 3u);
        QCOMPARE(dwordAt(pair, 17), 16u);
        QCOMPARE(dwordAt(pair, 57), 26u);
        QVERIFY(pair.mid(17, 36) != pair.mid(57, 36));
    }

    void hashReplySizes_data() {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<int>("size");
        const QByteArray password = "hunter2";
        // The password goes without a terminator; the leading length tells the realm where it
        // ends.
        QTest::newRow("single hash")
            << Body().dword(quint32(password.size())).dword(0).raw(password).bnls(0x0B) << 20;
        // With flags 2 the client and server tokens follow the password, yet the hash stays 20
        // bytes long.
        QTest::newRow("double hash") << Body()
                                            .dword(quint32(password.size()))
                                            .dword(2)
                                            .raw(password)
                                            .dword(5)
                                            .dword(6)
                                            .bnls(0x0B)
                                     << 20;
        QTest::newRow("logon challenge") << Body().str("bob").str(password).bnls(0x02) << 32;
        QTest::newRow("logon proof") << Body().raw(QByteArray(64, 'x')).bnls(0x03) << 20;
        QTest::newRow("create account") << Body().str("bob").str(password).bnls(0x04) << 64;
    }
    void hashReplySizes() {
        QFETCH(QByteArray, request);
        QFETCH(int, size);
        LocalRealm realm(realmOptions("127.0.0.46"));
        QVERIFY2(realm.start(), qPrintable(realm.errorString()));
        Peer peer(Peer::Kind::Bnls);
        QVERIFY(authorize(peer, realm));

        peer.send(request);
        // In a BNLS frame the id is the third byte, so the row's own request says which reply to
        // wait for.
        const QByteArray reply = peer.nextOf(quint8(request[2]));
        QCOMPARE(reply.size() - 3, size);
    }

    void doubleHashDependsOnTheTokens() {
        LocalRealm realm(realmOptions("127.0.0.47"));
        QVERIFY2(realm.start(), qPrintable(realm.errorString()));
        Peer peer(Peer::Kind::Bnls);
        QVERIFY(authorize(peer, realm));
        const auto hash = [&peer](quint32 flags, quint32 clientToken) {
            Body body;
            body.dword(4).dword(flags).raw("pass");
            // The tokens are part of the request only for the double hash, so the clientToken
            // argument has no effect with flags 0.
            if (flags == 2)
                body.dword(clientToken).dword(99);
            peer.send(body.bnls(0x0B));
            return peer.nextOf(0x0B).mid(3);
        };
        const QByteArray single = hash(0, 0);
        const QByteArray first = hash(2, 1);
        // Equal input must give an equal hash; otherwise the inequalities below would prove
        // nothing about the tokens.
        QCOMPARE(hash(2, 1), first);
        QVERIFY(hash(2, 2) != first);
        QVERIFY(single != first);
    }

    void brokenFramesDropTheConnection_data() {
        QTest::addColumn<QByteArray>("frame");
        // The explicit size of 3 is needed because the zero byte would otherwise end the literal
        // early. Here the length field reads 2, less than its own header.
        QTest::newRow("length below the header") << QByteArray("\x02\x00\x0E", 3);
        QTest::newRow("length of zero") << QByteArray("\x00\x00\x0E", 3);
        QTest::newRow("length above the limit") << QByteArray("\x28\x23\x0E", 3); // 9000
    }
    void brokenFramesDropTheConnection() {
        QFETCH(QByteArray, frame);
        LocalRealm realm(realmOptions("127.0.0.48"));
        QVERIFY2(realm.start(), qPrintable(realm.errorString()));
        Peer hostile(Peer::Kind::Bnls);
        QVERIFY(hostile.connectTo(realm.address(), realm.bnlsPort()));
        hostile.send(frame);
        QVERIFY(hostile.waitClosed());

        // A second client must still get through, so a broken frame costs only the connection that
        // sent it.
        Peer next(Peer::Kind::Bnls);
        QVERIFY(authorize(next, realm));
    }
};

// A core application without a GUI is enough here: the tests need only an event loop and sockets.
QTEST_GUILESS_MAIN(TestRealmBnls)
#include "tst_realmbnls.moc"

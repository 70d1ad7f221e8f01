// The realm's Battle.net logon: version challenge, version and key check, account logon and
// creation, entering chat, and what it does with broken or hostile input.

#include "RealmPeer.h"

#include <QSignalSpy>

using namespace realmtest;

class TestRealmLogon : public QObject {
    Q_OBJECT

  private slots:
    // QTest calls the _data function first, then runs the test once for each row, so every product
    // gets its own realm and connection.
    void logonReachesChat_data() {
        QTest::addColumn<QByteArray>("product");
        QTest::addColumn<quint32>("logonType");
        // Product codes are written in the byte order they have on the wire, last letter first:
        // STAR becomes RATS.
        QTest::newRow("Starcraft") << QByteArray("RATS") << 0u;
        QTest::newRow("Broodwar") << QByteArray("PXES") << 0u;
        QTest::newRow("Warcraft II") << QByteArray("NB2W") << 0u;
        QTest::newRow("Diablo II") << QByteArray("VD2D") << 0u;
        QTest::newRow("Diablo II LOD, two keys") << QByteArray("PX2D") << 0u;
        QTest::newRow("Warcraft III, NLS") << QByteArray("3RAW") << 2u;
        QTest::newRow("TFT, older proof") << QByteArray("PX3W") << 2u;
    }
    void logonReachesChat() {
        QFETCH(QByteArray, product);
        QFETCH(quint32, logonType);
        LocalRealm realm(realmOptions("127.0.0.51"));
        QVERIFY2(realm.start(), qPrintable(realm.errorString()));
        // The spy must exist before the bot connects, since it records nothing emitted earlier.
        QSignalSpy entered(&realm, &LocalRealm::clientEnteredChat);
        HostBot bot(realm, product, "alpha");

        QVERIFY(bot.connectAndChallenge());
        const QByteArray& info = bot.authInfoReply;
        QCOMPARE(dwordAt(info, 4), logonType);
        // The archive name has no length field, so its place is fixed: 14 characters from offset
        // 24 to 37, then its NUL at 38. mid() cuts short at the end of the data, so the size check
        // also proves that the reply is long enough for the indexing below.
        QCOMPARE(info.mid(24, 14).size(), 14);
        QCOMPARE(info[38], '\0');
        QVERIFY(info.mid(24, 14).startsWith("ver-IX86-"));
        // The prefix "ver-IX86-" takes nine characters, 24 to 32, which puts the archive's digit
        // at 33.
        QVERIFY(info[33] >= '0' && info[33] <= '7');
        QVERIFY(info.mid(39).startsWith("A="));
        QCOMPARE(info.back(), '\0');
        // A single NUL from offset 39 on, together with the NUL at the very end, means the formula
        // string closes the packet and nothing follows it, for the Warcraft III products too.
        QCOMPARE(info.mid(39).count('\0'), 1);
        // The ping answer travels apart from the challenge, so the count may still be 0 here. The
        // TRY form keeps events running until it reaches 1 or time runs out.
        QTRY_COMPARE(bot.bnet.pingsAnswered(), 1);

        QCOMPARE(bot.versionAndKeyCheck(), quint16(0));
        QCOMPARE(bot.accountLogon(), 0);
        const QList<QByteArray> chat = bot.enterChat();
        // The three strings are the unique name, the statstring, which opens with the product
        // code, and the account name. The first and last agree here because nobody else is logged
        // on as alpha.
        QCOMPARE(chat.size(), 3);
        QCOMPARE(chat[0], QByteArray("alpha"));
        QVERIFY(chat[1].startsWith(product));
        QCOMPARE(chat[2], QByteArray("alpha"));
        QCOMPARE(entered.size(), 1);
        QCOMPARE(entered[0][2].toByteArray(), product);

        const QByteArray channel = bot.bnet.nextEvent(7);
        // The strings of a chat event start at offset 28, the user name first and the text second.
        // For the channel event the text is the channel's name, hence index 1.
        QCOMPARE(stringsFrom(channel, 28).value(1), QByteArray("Lobby"));
        const QByteArray self = bot.bnet.nextEvent(1);
        QCOMPARE(stringAt(self, 28), QByteArray("alpha"));
        QCOMPARE(dwordAt(self, 8), 2u); // first in the channel: operator
        // The event spelled the channel "Lobby", yet it is looked up as "lobby", so finding it
        // must not depend on case.
        QCOMPARE(realm.channelMembers("lobby"), QList<QByteArray>{"alpha"});
    }

    void refusedCheckKeepsTheConnection_data() {
        QTest::addColumn<quint32>("code");
        QTest::newRow("invalid version") << 0x100u;
        QTest::newRow("old version") << 0x101u;
        QTest::newRow("key in use") << 0x201u;
        QTest::newRow("key banned") << 0x202u;
    }
    void refusedCheckKeepsTheConnection() {
        QFETCH(quint32, code);
        LocalRealmOptions options = realmOptions("127.0.0.52");
        // The realm answers the check with this code whatever the bot sends, so the otherwise good
        // values of the HostBot still get refused.
        options.refuseCheckCode = code;
        LocalRealm realm(options);
        QVERIFY2(realm.start(), qPrintable(realm.errorString()));
        HostBot bot(realm, "RATS", "alpha");
        QVERIFY(bot.connectAndChallenge());

        QCOMPARE(bot.versionAndKeyCheck(), quint16(code));
        // A refused bot may not log on, but stays connected: its logon goes unanswered, while
        // the icon request after it is answered.
        bot.bnet.send(Body().dword(0).dword(0).raw(QByteArray(20, 'h')).str("alpha").bnet(0x3A));
        bot.bnet.send(Body().bnet(0x2D));
        // This takes the next packet whatever its id. An answer to the logon sent just before
        // would arrive first and fail the comparison.
        QCOMPARE(bot.bnet.idOf(bot.bnet.next()), quint8(0x2D));
        QVERIFY(!bot.bnet.closed());
        QCOMPARE(realm.clientCount(), 1);
    }

    void keyInUseNamesTheHolder() {
        LocalRealmOptions options = realmOptions("127.0.0.53");
        options.refuseCheckCode = 0x201;
        LocalRealm realm(options);
        QVERIFY2(realm.start(), qPrintable(realm.errorString()));
        HostBot bot(realm, "RATS", "alpha");
        QVERIFY(bot.connectAndChallenge());
        // Built by hand because the text after the result code is needed as well. The fourth dword
        // is the key count, 1, so one 36-byte key block must follow the fifth before the two
        // strings.
        bot.bnet.send(Body()
                          .dword(0)
                          .dword(0)
                          .dword(0)
                          .dword(1)
                          .dword(0)
                          .raw(QByteArray(36, 'k'))
                          .str("x")
                          .str("alpha")
                          .bnet(0x51));
        const QByteArray reply = bot.bnet.nextOf(0x51);
        QCOMPARE(wordAt(reply, 4), quint16(0x201));
        // The text begins after four header bytes and the result dword. Taking size - 9 bytes
        // drops those eight and the final NUL: a nine-byte reply would hold an empty text and fail
        // here.
        QVERIFY(!reply.mid(8, reply.size() - 9).isEmpty());
        QCOMPARE(reply.back(), '\0');
    }

    void strictCheckLooksAtVersionAndKeys_data() {
        QTest::addColumn<bool>("strict");
        QTest::addColumn<QByteArray>("product");
        QTest::addColumn<quint32>("versionByte");
        QTest::addColumn<quint32>("keyLength");
        QTest::addColumn<int>("result");
        // Every field is wrong in this row, yet the result is 0, while each refused strict row
        // changes a single value of the good one.
        QTest::newRow("lenient takes anything") << false << QByteArray("XXXX") << 0u << 0u << 0;
        QTest::newRow("strict, all right") << true << QByteArray("RATS") << 0xCFu << 13u << 0;
        QTest::newRow("strict, unknown product")
            << true << QByteArray("XXXX") << 0xCFu << 13u << 0x100;
        QTest::newRow("strict, wrong version byte")
            << true << QByteArray("RATS") << 0xD3u << 13u << 0x101;
        QTest::newRow("strict, block of no key")
            << true << QByteArray("RATS") << 0xCFu << 0u << 0x200;
    }
    void strictCheckLooksAtVersionAndKeys() {
        QFETCH(bool, strict);
        QFETCH(QByteArray, product);
        QFETCH(quint32, versionByte);
        QFETCH(quint32, keyLength);
        QFETCH(int, result);
        LocalRealmOptions options = realmOptions("127.0.0.54");
        options.strictCheck = strict;
        LocalRealm realm(options);
        QVERIFY2(realm.start(), qPrintable(realm.errorString()));
        Peer bnet(Peer::Kind::Bnet);
        QVERIFY(bnet.connectTo(realm.address(), realm.bnetPort()));
        // The leading 0x01 picks the Battle.net protocol for the connection. It is sent once,
        // ahead of the first packet, and is no part of any packet.
        bnet.send(QByteArray(1, '\x01') + HostBot::authInfo(product, versionByte));
        QVERIFY(!bnet.nextOf(0x50).isEmpty());

        // Body is used here just to lay out bytes: bnet(0) puts a four-byte header in front and
        // mid(4) removes it again. What stays is four dwords and a 20-byte hash, 36 bytes, the
        // size of one key block.
        const QByteArray keyBlock = Body()
                                        .dword(keyLength)
                                        .dword(1)
                                        .dword(2)
                                        .dword(0)
                                        .raw(QByteArray(20, 'h'))
                                        .bnet(0)
                                        .mid(4);
        bnet.send(Body()
                      .dword(1)
                      .dword(2)
                      .dword(3)
                      .dword(1)
                      .dword(0)
                      .raw(keyBlock)
                      .str("exe")
                      .str("alpha")
                      .bnet(0x51));
        QCOMPARE(int(wordAt(bnet.nextOf(0x51), 4)), result);
    }

    void accountsAreCreatedFirst_data() {
        QTest::addColumn<QByteArray>("product");
        QTest::addColumn<quint32>("created");
        // The two ways of creating an account report success with different numbers: 1 for the
        // older one, 0 for NLS.
        QTest::newRow("older proof") << QByteArray("RATS") << 1u;
        QTest::newRow("NLS") << QByteArray("3RAW") << 0u;
    }
    void accountsAreCreatedFirst() {
        QFETCH(QByteArray, product);
        QFETCH(quint32, created);
        LocalRealmOptions options = realmOptions("127.0.0.55");
        options.requireAccounts = true;
        LocalRealm realm(options);
        QVERIFY2(realm.start(), qPrintable(realm.errorString()));
        QSignalSpy creations(&realm, &LocalRealm::accountCreated);
        HostBot bot(realm, product, "newcomer", "secret1");
        QVERIFY(bot.connectAndChallenge());
        QCOMPARE(bot.versionAndKeyCheck(), quint16(0));

        // The account does not exist yet, so neither logon may succeed. How that shows depends on
        // the path: -1 for NLS, 1 for the older proof.
        QCOMPARE(bot.accountLogon(), product == "3RAW" ? -1 : 1);
        QCOMPARE(bot.createAccount(), created);
        QCOMPARE(creations.size(), 1);
        QVERIFY(realm.hasAccount("NEWCOMER"));
        // A 0 means opposite things on the two paths. With RATS the first creation gives 1 and the
        // repeat 0; with 3RAW the first gives 0 and the repeat 4.
        QCOMPARE(bot.createAccount(), created == 1 ? 0u : 4u); // taken now
        // The failed logon and the refused second creation must leave the connection usable and
        // the first password in place.
        QCOMPARE(bot.accountLogon(), 0);
    }

    void passwordsAreChecked_data() {
        QTest::addColumn<QByteArray>("product");
        QTest::addColumn<QByteArray>("password");
        QTest::addColumn<int>("status");
        QTest::newRow("older proof, right") << QByteArray("PXES") << QByteArray("right") << 0;
        QTest::newRow("older proof, wrong") << QByteArray("PXES") << QByteArray("wrong") << 2;
        QTest::newRow("NLS, right") << QByteArray("3RAW") << QByteArray("right") << 0;
        QTest::newRow("NLS, wrong") << QByteArray("3RAW") << QByteArray("wrong") << 2;
    }
    void passwordsAreChecked() {
        QFETCH(QByteArray, product);
        QFETCH(QByteArray, password);
        QFETCH(int, status);
        LocalRealmOptions options = realmOptions("127.0.0.56");
        // Stored as "keeper" but logged on as "Keeper", so the rows with the right password also
        // prove that account lookup ignores case, for both kinds of proof.
        options.accounts.insert("keeper", "right");
        LocalRealm realm(options);
        QVERIFY2(realm.start(), qPrintable(realm.errorString()));
        HostBot bot(realm, product, "Keeper", password);
        QVERIFY(bot.connectAndChallenge());
        QCOMPARE(bot.versionAndKeyCheck(), quint16(0));
        QCOMPARE(bot.accountLogon(), status);
    }

    void noEmailStatusStillLogsOn() {
        LocalRealmOptions options = realmOptions("127.0.0.57");
        options.reportNoEmail = true;
        LocalRealm realm(options);
        QVERIFY2(realm.start(), qPrintable(realm.errorString()));
        HostBot bot(realm, "3RAW", "mailless");
        QVERIFY(bot.connectAndChallenge());
        QCOMPARE(bot.versionAndKeyCheck(), quint16(0));
        // A status other than 0 that still counts as success: the bot must be able to enter chat
        // right after it.
        QCOMPARE(bot.accountLogon(), 0x0E);
        QCOMPARE(bot.enterChat().value(0), QByteArray("mailless"));
    }

    void sameAccountGetsNumberedNames() {
        LocalRealm realm(realmOptions("127.0.0.58"));
        QVERIFY2(realm.start(), qPrintable(realm.errorString()));
        HostBot first(realm, "RATS", "Twin");
        HostBot second(realm, "RATS", "twin");
        HostBot third(realm, "PX3W", "Twin");
        // The order of these logons decides the numbers. Case and product do not separate the
        // accounts, so "twin" and the PX3W bot count on from the first "Twin", each keeping its
        // own spelling in front of the number.
        QVERIFY(first.logOnToChat());
        QVERIFY(second.logOnToChat());
        QVERIFY(third.logOnToChat());
        QCOMPARE(first.uniqueName(), QByteArray("Twin"));
        QCOMPARE(second.uniqueName(), QByteArray("twin#2"));
        QCOMPARE(third.uniqueName(), QByteArray("Twin#3"));
        // The account name in the reply stays the one that logged on.
        QCOMPARE(stringsFrom(second.enterChatReply, 4).value(2), QByteArray("twin"));
    }

    void brokenStreamsAreDropped_data() {
        QTest::addColumn<QByteArray>("bytes");
        // The sizes are given explicitly because some of these streams contain a NUL, where a
        // plain C string would end.
        QTest::newRow("unknown protocol byte") << QByteArray("\x02", 1);
        // The length is the last two bytes, low byte first, and includes the header: 03 00 is 3,
        // less than the four header bytes themselves.
        QTest::newRow("length below the header") << QByteArray("\x01\xFF\x50\x03\x00", 5);
        // 01 21 reads as 0x2101, or 8449. No body follows, so the realm has to drop the connection
        // on the header alone instead of waiting for the rest.
        QTest::newRow("length above the limit") << QByteArray("\x01\xFF\x50\x01\x21", 5);
        // The length of 4 is valid here, which leaves the first header byte as the sole reason for
        // the drop.
        QTest::newRow("no 0xFF at the start") << QByteArray("\x01\xFE\x50\x04\x00", 5);
    }
    void brokenStreamsAreDropped() {
        QFETCH(QByteArray, bytes);
        LocalRealm realm(realmOptions("127.0.0.59"));
        QVERIFY2(realm.start(), qPrintable(realm.errorString()));
        Peer hostile(Peer::Kind::Bnet);
        QVERIFY(hostile.connectTo(realm.address(), realm.bnetPort()));
        hostile.send(bytes);
        QVERIFY(hostile.waitClosed());
        // The peer may see the close before the realm has finished forgetting the client, so the
        // count is polled.
        QTRY_COMPARE(realm.clientCount(), 0);

        HostBot bot(realm, "RATS", "after");
        QVERIFY(bot.logOnToChat());
    }

    void everyShortPacketIsSurvived() {
        LocalRealm realm(realmOptions("127.0.0.160"));
        QVERIFY2(realm.start(), qPrintable(realm.errorString()));
        HostBot chatting(realm, "RATS", "chatter");
        QVERIFY(chatting.logOnToChat());
        Peer fresh(Peer::Kind::Bnet);
        QVERIFY(fresh.connectTo(realm.address(), realm.bnetPort()));
        fresh.send(QByteArray(1, '\x01'));

        // Every id, empty and with a body too short for any of its fields, in two phases.
        for (int id = 0; id < 256; ++id) {
            // An empty body makes a packet of four bytes, the other one of seven, three bytes
            // being too few for even one dword. That is 512 well-framed packets for each
            // connection, one already in chat and one that has not sent its version information.
            for (const QByteArray& body : {QByteArray(), QByteArray("\x01\x00\xFF", 3)}) {
                const QByteArray packet = Body().raw(body).bnet(quint8(id));
                chatting.bnet.send(packet);
                fresh.send(packet);
            }
        }
        chatting.say("/news");
        QVERIFY(!chatting.bnet.nextOf(0x46).isEmpty());
        fresh.send(Body().bnet(0x2D));
        QVERIFY(!fresh.nextOf(0x2D).isEmpty());

        // A newcomer with the NLS logon shows that the realm as a whole still works, beyond the
        // two connections that sent the short packets.
        HostBot later(realm, "3RAW", "later");
        QVERIFY(later.logOnToChat());
    }
};

// The main it generates creates a QCoreApplication, which gives the sockets and signals their
// event loop without needing a display.
QTEST_GUILESS_MAIN(TestRealmLogon)
#include "tst_realmlogon.moc"

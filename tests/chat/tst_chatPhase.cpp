// The chat phase over a real loopback connection: entering chat, the
// server's answers, talk sent by a plugin and its echo, profiles.
#include "ChatRig.h"

#include <program/API.h>
#include <protocol/PacketWriter.h>

#include <QCoreApplication>

using Wire::bnet;
using Wire::chatEvent;
using Wire::dword;
using Wire::nt;

namespace {

// A Diablo II statstring: code, realm, character, then the 28 stats bytes
// with class, level and flags set.
QByteArray d2Statstring() {
    // The fill byte is nonzero because nt() ends the string at a zero, and a zero inside the stats
    // would cut it short.
    QByteArray stats(28, char(0x80));
    // With the 2 here, the 30 and the 0x0C below, loggedOnLine expects "a dead hardcore level 30
    // sorceress". Change one of these bytes and that row's text must change with it.
    stats[13] = char(2);
    stats[25] = char(30);
    stats[26] = char(0x0C);
    stats[27] = char(0x01); // no title; a zero byte would end the string on the wire
    return "VD2DRealm,Name," + stats;
}

} // namespace

// Each test function builds its own ChatRig on its own loopback address, so no state passes
// between them through the rig. Tests of sending connect bot 1 first and count frames from there.
// Tests that only read a reply hand the packet straight to ParseBnetPacket and need no socket.
class tst_chatPhase : public QObject {
    Q_OBJECT
  private slots:
    // Qt runs this after every test function and data row, also when a check has failed and left
    // the function early. The property sits on the application, which outlives each rig, so
    // without the reset the plugin would go on answering talk in later tests.
    void cleanup() { QCoreApplication::instance()->setProperty("recorder.echo", false); }

    void enterChatToInChannel() {
        ChatRig rig("127.0.0.100",
                    {{{"Username", "alpha"}, {"Product", "PXES"}, {"Home", "Op Home"}}});
        const int conn = rig.connect(1);
        QVERIFY(conn >= 0);
        // Connecting has already left logon frames in the server's record. Their count is the
        // offset from which this test's own frames are read.
        const int skip = int(rig.server->frames(conn).size());
        ChatPhase::EnterChat(*rig.core->net.connection(1));
        QVERIFY(rig.server->waitForFrames(skip + 3, conn));
        // The length 7 is given because the literal holds zeros: five letters, the name's closing
        // zero and an empty second string. Without it QByteArray would stop after "alpha". The
        // product goes out as four bare bytes with no closing zero.
        QCOMPARE(rig.framesAfter(conn, skip),
                 QList<QByteArray>({bnet(0x0A, QByteArray("alpha\0\0", 7)), bnet(0x0B, "PXES"),
                                    bnet(0x0C, dword(1) + nt("L"))}));
        // The packet buffer must be empty again after the three sends, or leftover bytes could end
        // up in the next packet built in it.
        QCOMPARE(rig.core->net.packet.contents(), QByteArray());

        // The reply's first string differs from the configured user name on purpose. The checks
        // below can then tell that the record, the bot list and the tray all took the name the
        // server gave, not the one in the settings.
        rig.server->send(bnet(0x0A, nt("alpha#2") + nt("PXES 0 0 0") + nt("alpha")));
        QVERIFY(rig.server->waitForFrames(skip + 4, conn));
        // The reply itself sets off the join, with no further call from the test: this is the
        // fourth frame after the three from EnterChat.
        QCOMPARE(rig.server->frames(conn).last(), bnet(0x0E, nt("/join Op Home")));
        QCOMPARE(rig.core->bot(1).UniqueName, QByteArray("alpha#2"));
        QCOMPARE(rig.core->botList.text(1, BotListModel::Name), QByteArray("alpha#2"));
        QCOMPARE(rig.core->tray.caption(1), QByteArray("alpha#2"));
        QCOMPARE(rig.core->net.connection(1)->state(BotLink::Bnls),
                 QAbstractSocket::UnconnectedState);

        // Event 7 carries the channel name as its text. Its flags 0x12 reach the plugin in
        // decimal, as the 18 in the OnChannel call below. The bot sends nothing in answer, so
        // there is no frame to wait for and the status is polled instead.
        rig.server->send(chatEvent(7, 0x12, 0, "", "Op Home"));
        QTRY_COMPARE(rig.core->botList.text(1, BotListModel::Status), QByteArray("In Channel"));
        QCOMPARE(rig.core->botList.text(1, BotListModel::Channel), QByteArray("Op Home"));
        QCOMPARE(rig.calls().last(), QStringLiteral("OnChannel|1|Op Home|18"));
    }

    void joinUsesHomeExactly_data() {
        QTest::addColumn<QByteArray>("home");
        QTest::newRow("empty") << QByteArray();
        // The leading blank adds to the one after the command, so the frame holds "/join  Clan  X
        // " with two blanks in front, two in the middle and one at the end.
        QTest::newRow("blanks kept") << QByteArray(" Clan  X ");
        // The byte E9 must go out as that single byte; a trip through UTF-8 would make two of it.
        QTest::newRow("high bytes") << QByteArray("Caf\xE9");
    }
    void joinUsesHomeExactly() {
        QFETCH(QByteArray, home);
        ChatRig rig("127.0.0.101", {{{"Username", "alpha"}}});
        rig.core->bot(1).Home = home; // as the record holds it, past any file trimming
        const int conn = rig.connect(1);
        QVERIFY(conn >= 0);
        const int skip = int(rig.server->frames(conn).size());
        rig.server->send(bnet(0x0A, nt("alpha") + nt("") + nt("alpha")));
        QVERIFY(rig.server->waitForFrames(skip + 1, conn));
        // For the empty row this still expects a frame, "/join " with its trailing blank and
        // closing zero.
        QCOMPARE(rig.server->frames(conn).last(), bnet(0x0E, nt("/join " + home)));
    }

    void loggedOnLine_data() {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("line");
        // The printed line takes the reply's strings out of order: the first, then in brackets the
        // third, then the description made from the second.
        QTest::newRow("diablo ii character")
            << QByteArray(nt("Name*alpha") + nt(d2Statstring()) + nt("alpha"))
            << QStringLiteral("Logged on as Name*alpha (alpha, Diablo II: (Name a dead hardcore "
                              "level 30 sorceress on realm Realm).)");
        QTest::newRow("warcraft iii user")
            << QByteArray(nt("beta") + nt("3RAW 2O3W 5") + nt("beta"))
            << QStringLiteral("Logged on as beta (beta, WarCraft III: Reign of Chaos (tauren "
                              "icon, with 5 orc wins))");
        // The length field plays no part: a long reply still gives three strings.
        QTest::newRow("300 bytes")
            << QByteArray(nt(QByteArray(100, 'u')) + nt("") + nt(QByteArray(190, 'a')))
            << QStringLiteral("Logged on as %1 (%2, )")
                   .arg(QString(100, QLatin1Char('u')), QString(190, QLatin1Char('a')));
        // With no zero at all, the bytes up to the end of the packet count as the first string,
        // and the other two come out empty.
        QTest::newRow("strings missing")
            << QByteArray("solo") << QStringLiteral("Logged on as solo (, )");
    }
    void loggedOnLine() {
        QFETCH(QByteArray, reply);
        QFETCH(QString, line);
        ChatRig rig("127.0.0.102", {{{"Username", "alpha"}}});
        // The bot has no connection here, so only the reading of the reply is tested. The
        // logged-on line must still be the last one printed.
        modBNET::ParseBnetPacket(rig.core->net, bnet(0x0A, reply), 1);
        const auto lines = rig.lines();
        QVERIFY(!lines.isEmpty());
        QCOMPARE(lines.last().first, line);
        QCOMPARE(lines.last().second, Console::toColor(Colors::Green));
    }

    void talkFromPluginIsEchoedCommandsAreNot() {
        ChatRig rig("127.0.0.103", {{{"Username", "alpha"}}});
        const int conn = rig.connect(1);
        QVERIFY(conn >= 0);
        // rig.connect stops short of the 0x0A reply that would fill in this name, so it is set by
        // hand for the echo to carry.
        rig.core->bot(1).UniqueName = "alpha#3";
        const int skip = int(rig.server->frames(conn).size());
        const int before = int(rig.calls().size());
        modBNET::SendChatText(rig.core->net, "hello", 1);
        modBNET::SendChatText(rig.core->net, "/whois x", 1);
        modBNET::SendChatText(rig.core->net, "", 1);
        QVERIFY(rig.server->waitForFrames(skip + 3, conn));
        QCOMPARE(rig.framesAfter(conn, skip),
                 QList<QByteArray>(
                     {bnet(0x0E, nt("hello")), bnet(0x0E, nt("/whois x")), bnet(0x0E, nt(""))}));
        // Three lines were sent but only two are echoed: the one starting with a slash is left
        // out, while the empty one counts as talk.
        QCOMPARE(rig.calls().mid(before),
                 QStringList({"OnMeTalk|1|alpha#3|hello", "OnMeTalk|1|alpha#3|"}));
    }

    void lineTooLongToSendIsSaidAndNotEchoed() {
        ChatRig rig("127.0.5.14", {{{"Username", "alpha"}}});
        const int conn = rig.connect(1);
        QVERIFY(conn >= 0);
        const int skip = int(rig.server->frames(conn).size());
        const int before = int(rig.calls().size());
        modBNET::SendChatText(rig.core->net, QByteArray(32763, 'a'),
                              1); // 32768 with header and zero
        QVERIFY(rig.core->console.plainText().contains(
            "alpha's chat line is 32763 bytes, too long to send; it was not sent."));
        // One byte less fits: 32762 plus the 4-byte header and the closing zero is 32767, the
        // largest value of a signed 16-bit number.
        const QByteArray fits(32762, 'b');
        modBNET::SendChatText(rig.core->net, fits, 1);
        QVERIFY(rig.server->waitForFrames(skip + 1, conn));
        // The first new frame is already the second line, which shows that nothing of the refused
        // one reached the wire.
        QCOMPARE(rig.framesAfter(conn, skip), QList<QByteArray>({bnet(0x0E, nt(fits))}));
        QCOMPARE(rig.calls().mid(before).size(), 1);
        // The name field is empty because this test never sets UniqueName.
        QVERIFY(rig.calls().mid(before).first().startsWith("OnMeTalk|1||bbbb"));
        // Refusing a line must leave the connection up.
        QCOMPARE(rig.core->net.connection(1)->state(BotLink::Bnet),
                 QAbstractSocket::ConnectedState);
    }

    void notConnectedSendsAndEchoesNothing() {
        ChatRig rig("127.0.0.104", {{{"Username", "alpha"}}});
        const int before = int(rig.calls().size());
        modBNET::SendChatText(rig.core->net, "hello", 1);
        modBNET::SendChatText(rig.core->net, "hello", 77); // no such bot
        QCOMPARE(rig.calls().size(), before);
        QCOMPARE(rig.core->net.packet.contents(), QByteArray());
        // Sending to a bot that is offline must not open a connection either.
        QCOMPARE(rig.server->connectionCount(), 0);
    }

    // A plugin answering talk from inside OnTalk: every talk of one arrival
    // gets one reply and one nested echo, in order, and both buffers end clean.
    void echoInsideOnTalkIsNestedAndInOrder() {
        ChatRig rig("127.0.0.105", {{{"Username", "alpha"}}});
        const int conn = rig.connect(1);
        QVERIFY(conn >= 0);
        rig.core->bot(1).UniqueName = "alpha";
        // From here the recording plugin answers each OnTalk with "re: " and the text, from inside
        // the call.
        QCoreApplication::instance()->setProperty("recorder.echo", true);
        const int skip = int(rig.server->frames(conn).size());
        const int before = int(rig.calls().size());
        // The events are joined into one send so that several can be waiting in the input while
        // the plugin's reply is being built and sent.
        QByteArray arrival;
        for (const char* t : {"one", "two", "three", "four"})
            arrival += chatEvent(5, 0, 10, "bob", t);
        arrival += chatEvent(6, 0, 0, "", "info"); // talk among other events
        arrival += chatEvent(5, 0, 10, "bob", "five");
        rig.server->send(arrival);
        QVERIFY(rig.server->waitForFrames(skip + 5, conn));
        // For "one" the order is OnTalk, OnMeTalk for "re: one", then OnTalk returned, so the echo
        // happens before the plugin's handler ends. An echo is made when its line goes out, so
        // this order holds only while no reply has to wait in the chat queue.
        QStringList expected;
        for (const char* t : {"one", "two", "three", "four"})
            expected << QStringLiteral("OnTalk|1|bob|0|%1|10").arg(t)
                     << QStringLiteral("OnMeTalk|1|alpha|re: %1").arg(t)
                     << QStringLiteral("OnTalk returned");
        // The info event gets no reply, which is why six events give five frames. It must also
        // keep its place between the talks.
        expected << "OnInfo|1|info"
                 << "OnTalk|1|bob|0|five|10"
                 << "OnMeTalk|1|alpha|re: five"
                 << "OnTalk returned";
        QCOMPARE(rig.calls().mid(before), expected);
        QCOMPARE(rig.framesAfter(conn, skip),
                 QList<QByteArray>({bnet(0x0E, nt("re: one")), bnet(0x0E, nt("re: two")),
                                    bnet(0x0E, nt("re: three")), bnet(0x0E, nt("re: four")),
                                    bnet(0x0E, nt("re: five"))}));
        QCOMPARE(rig.core->net.packet.contents(), QByteArray());
        QCOMPARE(rig.core->net.connection(1)->bnetInput().buffered(), 0);
    }

    // Half a packet left over after a nested reply is kept for the next arrival.
    void echoKeepsPartialPacket() {
        ChatRig rig("127.0.0.106", {{{"Username", "alpha"}}});
        const int conn = rig.connect(1);
        QVERIFY(conn >= 0);
        QCoreApplication::instance()->setProperty("recorder.echo", true);
        const int skip = int(rig.server->frames(conn).size());
        const QByteArray second = chatEvent(5, 0, 1, "bob", "b");
        // Nine bytes are the 4-byte header and five bytes of the body, so the packet's length is
        // already readable but its end has not come.
        rig.server->send(chatEvent(5, 0, 1, "bob", "a") + second.left(9));
        QVERIFY(rig.server->waitForFrames(skip + 1, conn));
        // The half is held where the stream is cut, and nothing of it was handed on.
        QTest::qWait(50);
        QCOMPARE(rig.server->frames(conn).size(), skip + 1);
        QVERIFY(!rig.calls().contains(QStringLiteral("OnTalk|1|bob|0|b|1")));
        // The remaining bytes carry no header of their own, so they make sense only if the first
        // nine were kept.
        rig.server->send(second.mid(9));
        QVERIFY(rig.server->waitForFrames(skip + 2, conn));
        QCOMPARE(rig.server->frames(conn).last(), bnet(0x0E, nt("re: b")));
        QCOMPARE(rig.core->net.connection(1)->bnetInput().buffered(), 0);
    }

    void profileRequestAndReply() {
        ChatRig rig("127.0.0.107", {{{"Username", "alpha"}}});
        const int conn = rig.connect(1);
        QVERIFY(conn >= 0);
        const int skip = int(rig.server->frames(conn).size());
        API api(*rig.core);
        qint16 id = 1;
        api.GetProfile("alpha", id);
        QVERIFY(rig.server->waitForFrames(skip + 1, conn));
        // The 1 and the 4 in front match the one account name and the four keys that follow.
        QCOMPARE(rig.server->frames(conn).last(),
                 bnet(0x26, dword(1) + dword(4) + dword(1) + nt("alpha") + nt("profile\\age") +
                                nt("profile\\sex") + nt("profile\\location") +
                                nt("profile\\description")));
        const int before = int(rig.calls().size());
        // The values come back without their keys, so they are matched by position: age, sex,
        // location, description, in the order asked for.
        rig.server->sendBnet(0x26, dword(1) + dword(4) + dword(1) + nt("20") + nt("m") +
                                       nt("here") + nt("about me"));
        QTRY_COMPARE(rig.calls().size(), before + 1);
        QCOMPARE(rig.calls().last(), QStringLiteral("OnProfile|1|20|m|here|about me"));
    }

    void profileReplyShapes_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("call");
        const QByteArray head = dword(1) + dword(4) + dword(1);
        // The four zeros are four empty strings, not a missing body.
        QTest::newRow("empty values")
            << QByteArray(head + QByteArray(4, '\0')) << QStringLiteral("OnProfile|1||||");
        // With five strings the first, "x", is dropped and the last four fill the fields.
        QTest::newRow("last four of more")
            << QByteArray(head + nt("x") + nt("a") + nt("s") + nt("l") + nt("d"))
            << QStringLiteral("OnProfile|1|a|s|l|d");
        // With only three, the fields fill from the front and the description stays empty.
        QTest::newRow("three strings") << QByteArray(head + nt("a") + nt("s") + nt("l"))
                                       << QStringLiteral("OnProfile|1|a|s|l|");
        QTest::newRow("last without zero") << QByteArray(head + nt("a") + nt("s") + nt("l") + "d")
                                           << QStringLiteral("OnProfile|1|a|s|l|d");
        QTest::newRow("header only") << QByteArray() << QStringLiteral("OnProfile|1||||");
        // Each byte must become the one character of the same value, as in Latin-1, and a tab or
        // control byte must come through unchanged.
        QTest::newRow("control and high bytes")
            << QByteArray(head + nt("\x01\x1F") + nt("\x80\xFF") + nt("") + nt("\t"))
            << QStringLiteral("OnProfile|1|\x01\x1F|") + QString::fromLatin1("\x80\xFF") +
                   QStringLiteral("||\t");
    }
    void profileReplyShapes() {
        QFETCH(QByteArray, body);
        QFETCH(QString, call);
        ChatRig rig("127.0.0.108", {{{"Username", "alpha"}}});
        const int before = int(rig.calls().size());
        modBNET::ParseBnetPacket(rig.core->net, bnet(0x26, body), 1);
        // Comparing the whole list also checks that a short or odd reply gives exactly one call,
        // not none.
        QCOMPARE(rig.calls().mid(before), QStringList({call}));
    }

    void w3ClanStatsRequestIsByteExact() {
        ChatRig rig("127.0.0.109", {{{"Username", "alpha"}}});
        const int conn = rig.connect(1);
        QVERIFY(conn >= 0);
        const int skip = int(rig.server->frames(conn).size());
        API api(*rig.core);
        qint16 id = 1;
        api.GETW3CStats("ABCD", "3RAW", id);
        QVERIFY(rig.server->waitForFrames(skip + 1, conn));
        // The literal is split after \x08 because A to D are hex digits, and joined up the
        // compiler would read them as part of the escape. The tag and the product are four bare
        // bytes each, without closing zeros.
        QCOMPARE(rig.server->frames(conn).last(), bnet(0x44, "\x08"
                                                             "ABCD" +
                                                                 dword(1) + "3RAW"));
        // Its reply has no handler.
        modBNET::ParseBnetPacket(rig.core->net, bnet(0x44, "\x08"), 1);
        const auto lines = rig.lines();
        // The message is looked for one line before the last because one more line is printed
        // after it.
        QCOMPARE(lines.at(lines.size() - 2).first, QStringLiteral("Unhandled Packet: 0x44"));
    }
};

// This main makes a QCoreApplication only, so nothing a test builds here may need a widget. The
// moc file is included below because the Q_OBJECT class is declared in a source file, not a
// header.
QTEST_GUILESS_MAIN(tst_chatPhase)
#include "tst_chatPhase.moc"

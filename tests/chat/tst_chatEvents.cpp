// What the server says in chat, fed through the receive framing: every chat
// event kind to its plugin member, the informational packets to the console,
// and hostile shapes of both.
#include "ChatRig.h"

#include <program/API.h>
#include <program/AddDelete.h>

#include <QDir>
#include <QDirIterator>

using Wire::bnet;
using Wire::chatEvent;
using Wire::dword;
using Wire::nt;

namespace {

// Maps the path of each readable file under `folder`, subfolders included, to its bytes. Two
// snapshots are equal only if no such file was added, removed or changed between them.
QMap<QString, QByteArray> snapshot(const QString& folder) {
    QMap<QString, QByteArray> files;
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile f(path);
        if (f.open(QIODevice::ReadOnly))
            files[path] = f.readAll();
    }
    return files;
}

} // namespace

// Qt Test runs a slot once for each row of the slot with the same name and "_data". Each test
// builds its own ChatRig, and mostly counts calls or lines first and then looks only at what came
// after, so whatever the start of the program recorded does not enter the comparison.
class tst_chatEvents : public QObject {
    Q_OBJECT
  private slots:
    // `call` is the Recorder's line: member, BotID, then the arguments in that member's own order
    // and number. OnLeave has no text or ping, OnInfo only the text, and OnChannel puts the text
    // before the flags. Numbers are decimal, so flags 0x12 are expected as 18.
    void eventReachesItsMember_data() {
        QTest::addColumn<quint32>("id");
        QTest::addColumn<quint32>("flags");
        QTest::addColumn<quint32>("ping");
        QTest::addColumn<QString>("call");
        QTest::newRow("user") << 1u << 0x10u << 200u << "OnUser|1|alpha|16|hi|200";
        QTest::newRow("join") << 2u << 0u << 5u << "OnJoin|1|alpha|0|hi|5";
        QTest::newRow("leave") << 3u << 2u << 5u << "OnLeave|1|alpha|2";
        QTest::newRow("whisper from") << 4u << 1u << 5u << "OnWhisperFrom|1|alpha|1|hi";
        QTest::newRow("talk") << 5u << 0x12u << 47u << "OnTalk|1|alpha|18|hi|47";
        QTest::newRow("info 6") << 6u << 0u << 0u << "OnInfo|1|hi";
        QTest::newRow("channel") << 7u << 3u << 0u << "OnChannel|1|hi|3";
        QTest::newRow("flags") << 9u << 0x20u << 9u << "OnFlags|1|alpha|32|hi|9";
        QTest::newRow("whisper to") << 10u << 0u << 9u << "OnWhisperTo|1|alpha|0|hi|9";
        QTest::newRow("info 18") << 18u << 0u << 0u << "OnInfo|1|hi";
        QTest::newRow("error") << 19u << 0u << 0u << "OnError|1|hi";
        QTest::newRow("emote") << 23u << 4u << 0u << "OnEmote|1|alpha|4|hi";
        // Ping and flags arrive as unsigned dwords but reach the plugin signed: 0xFFFFFFFF becomes
        // -1 and, in the next row, 0x80000000 becomes -2147483648.
        QTest::newRow("ping -1") << 5u << 0u << 0xFFFFFFFFu << "OnTalk|1|alpha|0|hi|-1";
        QTest::newRow("flags high bit")
            << 9u << 0x80000000u << 0u << "OnFlags|1|alpha|-2147483648|hi|0";
        // Ids in the gaps between the mapped ones, and past them, still make one call, which
        // carries the text but no user, flags or ping.
        for (quint32 id : {0u, 8u, 11u, 13u, 14u, 15u, 17u, 20u, 22u, 24u, 1000u})
            QTest::newRow(qPrintable(QStringLiteral("unmapped %1").arg(id)))
                << id << 0u << 0u << "OnUnknown|1|hi";
        // 0xFFFFFFFB is -5 as a signed number, and the id in the next row has 5 in its high word
        // and 0 in its low one. Neither may pass for event 5: the whole dword decides.
        QTest::newRow("negative id") << 0xFFFFFFFBu << 0u << 0u << "OnUnknown|1|hi";
        QTest::newRow("id 5 in the high word") << 0x00050000u << 0u << 0u << "OnUnknown|1|hi";
    }
    void eventReachesItsMember() {
        QFETCH(quint32, id);
        QFETCH(quint32, flags);
        QFETCH(quint32, ping);
        QFETCH(QString, call);
        ChatRig rig("127.0.0.120", {{{"Username", "bot"}}});
        const int before = int(rig.calls().size());
        const int lines = rig.core->console.lineCount();
        SocketEvents::OnBnetData(rig.core->net, 1, chatEvent(id, flags, ping, "alpha", "hi"));
        QCOMPARE(rig.calls().mid(before), QStringList({call}));
        // The event goes to the plugin alone, so the console must not gain a line.
        QCOMPARE(rig.core->console.lineCount(), lines);
        // Event 7 is the one kind here that must turn the row's status to "In Channel"; with the
        // others the status must stay something else.
        const bool channel = id == 7;
        QCOMPARE(rig.core->botList.text(1, BotListModel::Status) == "In Channel", channel);
    }

    // Row 2 of three deleted: the bot with BotId 3 now shows in row 2.
    void botIdSurvivesRowShift_data() {
        QTest::addColumn<bool>("byDeleteCommand");
        QTest::newRow("delete command") << true;
        QTest::newRow("maps and rows by hand") << false;
    }
    void botIdSurvivesRowShift() {
        QFETCH(bool, byDeleteCommand);
        ChatRig rig("127.0.0.121", {{{"Username", "a"}}, {{"Username", "b"}}, {{"Username", "c"}}});
        Core& core = *rig.core;
        QCOMPARE(core.rowCount(), 3);
        if (byDeleteCommand) {
            AddDelete::DeleteBot(core, 2);
        } else {
            // The same state made step by step. The two maps, row to bot and bot to row, are set
            // separately and must agree: row 2 holds bot 3, and bot 3 is in row 2.
            core.botList.removeRowAt(2);
            core.plugins.release(2);
            core.setRowToBot(2, 3);
            core.setBotToRow(3, 2);
        }
        QCOMPARE(core.rowOf(3), 2);
        const int before = int(rig.calls().size());
        SocketEvents::OnBnetData(core.net, 3, chatEvent(7, 0, 0, "", "Public Chat 1"));
        QCOMPARE(core.botList.text(2, BotListModel::Channel), QByteArray("Public Chat 1"));
        QCOMPARE(core.botList.text(2, BotListModel::Status), QByteArray("In Channel"));
        // Row 1 must keep its "None", which shows that the event changed the right row. The call
        // below names BotID 3, not row 2.
        QCOMPARE(core.botList.text(1, BotListModel::Channel), QByteArray("None"));
        QCOMPARE(rig.calls().mid(before), QStringList({"OnChannel|3|Public Chat 1|0"}));
    }

    // A BotID that names no row: nothing sent, nothing echoed, no file touched.
    void botIdWithoutRowDoesNothing() {
        ChatRig rig("127.0.0.122", {{{"Username", "a"}}});
        const int conn = rig.connect(1);
        QVERIFY(conn >= 0);
        // Counted after connect has seen the logon's first packet, so that framesAfter can skip
        // what came before the calls under test.
        const int frames = int(rig.server->frames(conn).size());
        const auto files = snapshot(rig.program.folder());
        const int before = int(rig.calls().size());
        API api(*rig.core);
        // With one bot, the only valid id is 1. These are the id below it, the one just past it, a
        // negative one and the largest a qint16 can hold.
        for (qint16 id : {qint16(0), qint16(2), qint16(-1), qint16(32767)}) {
            api.SendText("hello", id);
            api.GetProfile("x", id);
            api.GETW3CStats("ABCD", "3RAW", id);
            api.SetUserInfo("x", "y", id);
            api.WriteSetting("Home", "z", id);
            api.WriteConsole("m", id);
            QCOMPARE(api.GetSetting("Username", id), QByteArray());
            modBNET::SendChatText(rig.core->net, "hello", id);
        }
        // A marker from the real bot: anything sent before it would arrive first.
        modBNET::SendChatText(rig.core->net, "/marker", 1);
        QVERIFY(rig.server->waitForFrames(frames + 1, conn));
        QCOMPARE(rig.framesAfter(conn, frames), QList<QByteArray>({bnet(0x0E, nt("/marker"))}));
        QCOMPARE(rig.calls().mid(before), QStringList());
        // The packet buffer belongs to the net state, not to one call, so it must be empty again:
        // bytes left in it would show a packet begun for a bot that is not there.
        QCOMPARE(rig.core->net.packet.contents(), QByteArray());
        QCOMPARE(snapshot(rig.program.folder()), files);
    }

    // The colour is compared once for each line shown, so in rows that expect no lines its value
    // plays no part.
    void consoleLines_data() {
        QTest::addColumn<QByteArray>("packet");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<quint32>("colour");
        const quint32 green = Colors::Green, yellow = Colors::Yellow, red = Colors::Red;
        QTest::newRow("news two lines")
            << bnet(0x46, QByteArray(17, '\x01') + QByteArray("a\nb\n\0", 5))
            << QStringList({"News: a", "News: b"}) << yellow;
        // Only a line feed completes a news line, so text without one shows nothing.
        QTest::newRow("news without line feed")
            << bnet(0x46, QByteArray(17, '\x01') + nt("no breaks")) << QStringList() << yellow;
        // The empty piece between the two line feeds is still a line, "News: ", while "rest" has
        // no line feed after it and is dropped.
        QTest::newRow("news tail dropped") << bnet(0x46, QByteArray(17, '\0') + nt("a\n\nrest"))
                                           << QStringList({"News: a", "News: "}) << yellow;
        // The news text begins after 17 bytes. This body has two, so its line feeds lie in the
        // skipped part and make no lines.
        QTest::newRow("news short") << bnet(0x46, "\n\n") << QStringList() << yellow;
        // The two strings after the dword are shown joined, with nothing between them.
        QTest::newRow("message box") << bnet(0x19, dword(0) + nt("Hello there") + nt("Caption"))
                                     << QStringList({"Hello thereCaption"}) << green;
        QTest::newRow("ad") << bnet(0x15, QByteArray(16, '\x07') + nt("ad.png") + nt("http://x"))
                            << QStringList({"Ad banner is now ad.png [url=http://x]"}) << green;
        // Without its zero the file name runs to the end of the packet, which leaves the address
        // empty.
        QTest::newRow("ad without zero after file")
            << bnet(0x15, QByteArray(16, '\x07') + "ad.png")
            << QStringList({"Ad banner is now ad.png [url=]"}) << green;
        QTest::newRow("ad short") << bnet(0x15, "xy") << QStringList({"Ad banner is now  [url=]"})
                                  << green;
        // The dump shows the whole packet, header included. Its length, 08 00, is low byte first:
        // 4 header bytes and the 4 of the dword. The next row has a body of one byte, hence 05 00.
        QTest::newRow("unhandled 09")
            << bnet(0x09, dword(0x0C))
            << QStringList({"Unhandled Packet: 0x09", " FF 09 08 00 0C 00 00 00"}) << red;
        QTest::newRow("unhandled 44")
            << bnet(0x44, "\xAB") << QStringList({"Unhandled Packet: 0x44", " FF 44 05 00 AB"})
            << red;
        // These ids are known but show nothing, not even the "Unhandled Packet" line.
        for (quint8 id : std::initializer_list<quint8>{0x0B, 0x2D, 0x2E, 0x65})
            QTest::newRow(qPrintable(QStringLiteral("ignored %1").arg(id, 2, 16, QLatin1Char('0'))))
                << bnet(id, "whatever") << QStringList() << green;
    }
    void consoleLines() {
        QFETCH(QByteArray, packet);
        QFETCH(QStringList, lines);
        QFETCH(quint32, colour);
        ChatRig rig("127.0.0.123", {{{"Username", "a"}}});
        const int before = int(rig.lines().size());
        SocketEvents::OnBnetData(rig.core->net, 1, packet);
        const auto shown = rig.lines().mid(before);
        QStringList texts;
        for (const auto& [text, c] : shown) {
            texts << text;
            QCOMPARE(c, Console::toColor(colour));
        }
        QCOMPARE(texts, lines);
    }

    void messageBoxOfZeros() {
        ChatRig rig("127.0.0.124", {{{"Username", "a"}}});
        const int before = rig.core->console.lineCount();
        SocketEvents::OnBnetData(rig.core->net, 1, bnet(0x19, QByteArray(40, '\0')));
        QCOMPARE(rig.core->console.lineCount(), before + 1);
        // Both strings are empty, so the line is its stamp alone: the text ends with the stamp's
        // bracket, a blank and the line end.
        QVERIFY(rig.core->console.plainText().endsWith("] \r\n"));
    }

    // Every length of a chat event, cut from a full one: one member call, never more.
    void chatEventOfEveryLength() {
        ChatRig rig("127.0.0.125", {{{"Username", "a"}}});
        const QByteArray full = chatEvent(5, 0x12, 47, "alpha", "hi");
        // In the full packet the header takes 4 bytes, the id starts at 4, the flags at 8, the
        // ping at 12, the name at 28 and the text at 34. The lengths past the full size add stray
        // bytes after the text.
        for (int len = 0; len <= full.size() + 6; ++len) {
            QByteArray p = (full + QByteArray(6, 'z')).left(len);
            const int before = int(rig.calls().size());
            // Given straight to the parser, because the header still states the full length when
            // the bytes are cut.
            modBNET::ParseBnetPacket(rig.core->net, p, 1);
            const QStringList got = rig.calls().mid(before);
            // The packet id is the second byte, so with fewer than two there is nothing to
            // dispatch.
            if (len < 2) {
                QCOMPARE(got, QStringList());
                continue;
            }
            QCOMPARE(got.size(), 1);
            // Below 8 bytes the event id is cut, and even one whose low byte is present must not
            // count as talk. From 8 to 27 the name is empty, and flags and ping are left unchecked
            // as they may be cut. From 28 to 33 both are whole and the name is what is there:
            // length 30 gives "al".
            if (len < 8)
                QCOMPARE(got.first(), QStringLiteral("OnUnknown|1|"));
            else if (len < 28)
                QVERIFY2(got.first().startsWith("OnTalk|1||"), qPrintable(got.first()));
            else if (len < 34)
                QCOMPARE(got.first(), QStringLiteral("OnTalk|1|%1|18||47")
                                          .arg(QString::fromLatin1(full.mid(28, len - 28))));
        }
        // Through the framing too, one packet per length, header length honest.
        for (int body = 0; body <= 44; ++body) {
            const int before = int(rig.calls().size());
            // Two packets arrive in one piece, so the second, event 6 with nothing after its id,
            // has to be found right behind a body of any of these sizes. The check asks for at
            // least one call from the pair.
            SocketEvents::OnBnetData(rig.core->net, 1,
                                     bnet(0x0F, QByteArray(body, '\x05')) + bnet(0x0F, dword(6)));
            QVERIFY(rig.calls().size() >= before + 1);
        }
    }

    void hostileTexts_data() {
        QTest::addColumn<QByteArray>("user");
        QTest::addColumn<QByteArray>("text");
        QByteArray controls, high;
        // Zero is left out because it ends a string in these packets.
        for (int c = 0x01; c <= 0x1F; ++c)
            controls += char(c);
        for (int c = 0x80; c <= 0xFF; ++c)
            high += char(c);
        QTest::newRow("controls") << controls << controls;
        QTest::newRow("high bytes") << high << high;
        QTest::newRow("mixed") << QByteArray("a\x01\xFF") << QByteArray("\x7F\x80\n\r");
    }
    void hostileTexts() {
        QFETCH(QByteArray, user);
        QFETCH(QByteArray, text);
        ChatRig rig("127.0.0.126", {{{"Username", "a"}}});
        const int before = int(rig.calls().size());
        SocketEvents::OnBnetData(rig.core->net, 1, chatEvent(4, 0, 0, user, text));
        // Latin-1 turns each byte into the one character of the same value, so a byte lost,
        // replaced or decoded as UTF-8 on the way would show as a difference.
        QCOMPARE(rig.calls().mid(before),
                 QStringList({QStringLiteral("OnWhisperFrom|1|%1|0|%2")
                                  .arg(QString::fromLatin1(user), QString::fromLatin1(text))}));
        // Byte-exact into the row too.
        SocketEvents::OnBnetData(rig.core->net, 1, chatEvent(7, 0, 0, user, text));
        QCOMPARE(rig.core->botList.text(1, BotListModel::Channel), text);
    }

    void nameWithoutZero() {
        ChatRig rig("127.0.0.127", {{{"Username", "a"}}});
        const int before = int(rig.calls().size());
        // The body is built by hand to leave out the zero after the name. The name then runs to
        // the end of the packet, and the text is empty.
        const QByteArray p =
            bnet(0x0F, dword(5) + dword(0) + dword(0) + QByteArray(12, '\0') + "alphaonly");
        SocketEvents::OnBnetData(rig.core->net, 1, p);
        QCOMPARE(rig.calls().mid(before), QStringList({"OnTalk|1|alphaonly|0||0"}));
    }
};

// Runs the tests with a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(tst_chatEvents)
#include "tst_chatEvents.moc"

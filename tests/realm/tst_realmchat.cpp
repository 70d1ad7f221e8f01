// Chat on the realm: channels, talk, whispers, emotes, server commands, profiles, simulated
// users and the realm's own controls, seen by raw clients the way the host reads them.

#include "RealmPeer.h"

#include <QSignalSpy>

using namespace realmtest;

namespace {

// Bots log on to a local realm over raw sockets, act in chat, and the tests compare what each
// client then receives, event by event. HostBot does the logon and sending, Peer queues the
// incoming packets, and eventOf() turns a packet into an Event. The queues are shared state
// between steps: nextEvent() takes the very next chat event, while Peer's nextEvent(id) throws
// away what lies before the match. Entry events therefore have to be read with channelEntry() or
// fill() before a test can make a statement about what comes next.
struct Event {
    quint32 id = 0;
    quint32 flags = 0;
    QByteArray user;
    QByteArray text;
};

// The user name starts at 28, after a 4-byte header and six dwords, and the text starts behind the
// name's zero: for "bob" the zero is at 31 and the text at 32. An empty packet gives id 0 and
// empty strings, so a timeout shows up as a failed comparison.
Event eventOf(const QByteArray& packet) {
    int next = 0;
    const QByteArray user = stringAt(packet, 28, &next);
    return {dwordAt(packet, 4), dwordAt(packet, 8), user, stringAt(packet, next)};
}

// The next chat event, whatever its id.
Event nextEvent(HostBot& bot) {
    // Other packets are passed over but chat events are not, so an unexpected event comes back
    // here and fails the caller's check on the id.
    return eventOf(bot.bnet.nextOf(0x0F));
}

// Reads the events of entering a channel: the channel event, then one user shown per member
// that the realm has in that channel now (ids other than 1 show up as empty names).
QList<QByteArray> channelEntry(const LocalRealm& realm, HostBot& bot,
                               QByteArray* channel = nullptr) {
    // Chat events still queued from before the entry are dropped while looking for the channel
    // event.
    const Event entered = eventOf(bot.bnet.nextEvent(7));
    if (channel)
        *channel = entered.text;
    QList<QByteArray> shown;
    // The member count is the realm's at the time of reading, not at the time of the join. Call
    // this before anyone else enters or leaves, or it waits for events that never come or leaves
    // some unread.
    for (qsizetype i = 0; i < realm.channelMembers(entered.text).size(); ++i) {
        const Event event = nextEvent(bot);
        // An empty name keeps its place in the list, so a wrong event spoils the comparison
        // instead of shifting the names after it.
        shown.append(event.id == 1 ? event.user : QByteArray());
    }
    return shown;
}

} // namespace

// HostBot keeps a reference to its realm, so the tests declare the realm first and the bots after
// it; the bots are then destroyed while the realm still exists.
class TestRealmChat : public QObject {
    Q_OBJECT

  private:
    // `count` bots in the first channel, each having read its own entry, the later ones also
    // having been seen joining by the earlier.
    static bool fill(const LocalRealm& realm, std::vector<std::unique_ptr<HostBot>>& bots,
                     int count) {
        for (int i = 0; i < count; ++i) {
            // Held by pointer because a HostBot contains sockets, which can be neither copied nor
            // moved when the vector grows.
            auto bot = std::make_unique<HostBot>(realm, "RATS", "user" + QByteArray::number(i));
            if (!bot->logOnToChat())
                return false;
            // The entry list includes the joiner, so the third bot (i = 2) must see 3 names. This
            // counts on the first channel being empty when fill() starts.
            if (channelEntry(realm, *bot).size() != i + 1)
                return false;
            // Reading the join here leaves the earlier bots' queues without it; a later
            // nextEvent() would otherwise return this old join instead of the event under test.
            for (const auto& earlier : bots) {
                if (eventOf(earlier->bnet.nextEvent(2)).user != bot->uniqueName())
                    return false;
            }
            // Added only now, so that the loop above does not wait for the bot to be told of its
            // own join.
            bots.push_back(std::move(bot));
        }
        return true;
    }

  private slots:
    void joinTalkAndLeaveAreSeen() {
        LocalRealm realm(realmOptions("127.0.0.161"));
        QVERIFY2(realm.start(), qPrintable(realm.errorString()));
        QSignalSpy relayed(&realm, &LocalRealm::chatRelayed);
        HostBot alpha(realm, "RATS", "alpha");
        HostBot beta(realm, "3RAW", "beta");
        QVERIFY(alpha.logOnToChat());
        // Alpha's entry is read before beta logs on, because channelEntry() would otherwise count
        // two members and take beta's join for a listed user.
        QCOMPARE(channelEntry(realm, alpha), QList<QByteArray>{"alpha"});

        QVERIFY(beta.logOnToChat());
        QByteArray channel;
        // The joiner is listed first, followed by those who were already there.
        QCOMPARE(channelEntry(realm, beta, &channel), (QList<QByteArray>{"beta", "alpha"}));
        QCOMPARE(channel, QByteArray("Lobby"));
        const Event joined = eventOf(alpha.bnet.nextEvent(2));
        QCOMPARE(joined.user, QByteArray("beta"));
        // Alpha came first and is the operator, so beta joins with no flags.
        QCOMPARE(joined.flags, 0u);
        // The text of a join event starts with the product code in the byte order the client sent
        // it in.
        QVERIFY(joined.text.startsWith("3RAW"));

        beta.say("hello there");
        const Event talk = eventOf(alpha.bnet.nextEvent(5));
        QCOMPARE(talk.user, QByteArray("beta"));
        QCOMPARE(talk.text, QByteArray("hello there"));
        QCOMPARE(relayed.size(), 1);
        QCOMPARE(relayed[0][0].toByteArray(), QByteArray("Lobby"));

        // beta hears nothing of its own line: the next thing it gets is alpha's answer.
        alpha.say("hi beta");
        const Event answer = nextEvent(beta);
        QCOMPARE(answer.id, 5u);
        QCOMPARE(answer.user, QByteArray("alpha"));

        beta.say("/join Back Room");
        QCOMPARE(eventOf(alpha.bnet.nextEvent(3)).user, QByteArray("beta"));
        QCOMPARE(channelEntry(realm, beta, &channel), QList<QByteArray>{"beta"});
        QCOMPARE(channel, QByteArray("Back Room"));
        QCOMPARE(realm.channelMembers("Lobby"), QList<QByteArray>{"alpha"});
        // The channel was made as "Back Room", so finding it in lower case shows that the lookup
        // ignores case, while the name shown to clients keeps its spelling.
        QCOMPARE(realm.channelMembers("back room"), QList<QByteArray>{"beta"});
    }

    // A join is one event for every member already there: each of them gets the very same
    // bytes, and those are a whole chat event with nothing missing or trailing.
    void joinEventIsWholeAndAlikeForEveryone() {
        LocalRealm realm(realmOptions("127.0.0.172"));
        QVERIFY2(realm.start(), qPrintable(realm.errorString()));
        std::vector<std::unique_ptr<HostBot>> bots;
        QVERIFY(fill(realm, bots, 3));
        HostBot late(realm, "PX3W", "late");
        QVERIFY(late.logOnToChat());
        QByteArray seen[3];
        for (int i = 0; i < 3; ++i)
            seen[i] = bots[size_t(i)]->bnet.nextEvent(2);
        // Without this, three timeouts would give three empty arrays, and the two comparisons
        // below would pass.
        QVERIFY(!seen[0].isEmpty());
        QCOMPARE(seen[1], seen[0]);
        QCOMPARE(seen[2], seen[0]);

        const QByteArray& packet = seen[0];
        int next = 0;
        const QByteArray user = stringAt(packet, 28, &next);
        const QByteArray text = stringAt(packet, next);
        QCOMPARE(user, QByteArray("late"));
        QVERIFY(text.startsWith("PX3W"));
        // The explicit size keeps the two zero bytes, which hold the place of the length until the
        // whole packet has been put together.
        QByteArray expected("\xFF\x0F\0\0", 4);
        // These six dwords bring the packet to offset 28. The ones at 8 and 12 are taken from the
        // packet itself, so their values are not tested here; the other four are.
        for (const quint32 value : {2u, dwordAt(packet, 8), dwordAt(packet, 12), 0u, 0u, 0u})
            for (int b = 0; b < 4; ++b)
                expected.append(char((value >> (8 * b)) & 0xFF));
        expected += user + '\0' + text + '\0';
        // The length counts the header too and is low byte first. With a 20-byte text the packet
        // is 28 + 5 + 21 = 54 bytes, so the bytes are 0x36 and 0.
        expected[2] = char(expected.size() & 0xFF);
        expected[3] = char((expected.size() >> 8) & 0xFF);
        QCOMPARE(packet, expected);
    }

    void operatorPassesToTheNextMember() {
        LocalRealm realm(realmOptions("127.0.0.162"));
        QVERIFY2(realm.start(), qPrintable(realm.errorString()));
        std::vector<std::unique_ptr<HostBot>> bots;
        QVERIFY(fill(realm, bots, 3));

        // abort() drops the connection without any chat command, so the realm has to work out the
        // departure from the socket alone.
        bots[0]->bnet.socket().abort();
        for (int i = 1; i < 3; ++i) {
            const Event left = nextEvent(*bots[i]);
            QCOMPARE(left.id, 3u);
            QCOMPARE(left.user, QByteArray("user0"));
            // The order matters: first the leave, then the flags event naming the new operator.
            // User1 gets the event about itself as well, since the loop covers both remaining
            // bots.
            const Event flags = nextEvent(*bots[i]);
            QCOMPARE(flags.id, 9u);
            QCOMPARE(flags.user, QByteArray("user1"));
            // Flag 2 marks the operator, and it goes to user1, who has been in the channel
            // longest.
            QCOMPARE(flags.flags, 2u);
        }
        // A member who is not the operator leaves without a flags event.
        bots[2]->say("/join elsewhere");
        QCOMPARE(nextEvent(*bots[1]).id, 3u);
        bots[2]->say("/join lobby");
        // Reading the very next event shows that no flags event came between the leave and the
        // return.
        const Event back = nextEvent(*bots[1]);
        QCOMPARE(back.id, 2u);
        QCOMPARE(back.flags, 0u);
    }

    // A joiner's list is who is there when it joins, with their flags of then, however the
    // channel changed since the last joiner's list: a member who left and came back, an
    // operator who left.
    void aJoinersListIsTheChannelAsItIsNow() {
        LocalRealm realm(realmOptions("127.0.0.173"));
        QVERIFY2(realm.start(), qPrintable(realm.errorString()));
        std::vector<std::unique_ptr<HostBot>> bots;
        QVERIFY(fill(realm, bots, 3));
        // Unlike channelEntry(), this takes the member count from the caller and keeps the flags.
        // A wrong channel gives an empty list, which matches none of the expected ones.
        const auto entry = [](HostBot& bot, int members, const QByteArray& channel = "Lobby") {
            QList<QPair<QByteArray, quint32>> shown;
            if (eventOf(bot.bnet.nextEvent(7)).text != channel)
                return shown;
            for (int i = 0; i < members; ++i) {
                const Event event = nextEvent(bot);
                shown.append({event.id == 1 ? event.user : QByteArray(), event.flags});
            }
            return shown;
        };
        using Shown = QList<QPair<QByteArray, quint32>>;
        bots[1]->say("/join elsewhere");
        // The first member of a new channel becomes its operator.
        QCOMPARE(entry(*bots[1], 1, "elsewhere"), (Shown{{"user1", 2}}));
        bots[1]->say("/join Lobby");
        // Having left, user1 has lost its place: it is listed first only as the joiner and has no
        // flags, while user0 is still the operator.
        QCOMPARE(entry(*bots[1], 3), (Shown{{"user1", 0}, {"user0", 2}, {"user2", 0}}));

        bots[0]->bnet.socket().abort();
        // The realm learns of the abort only when its event loop runs, so wait for it here; if
        // late logged on too early, user0 could still be on its list. User1 now stands behind
        // user2 because it came back later.
        QTRY_COMPARE(realm.channelMembers("Lobby"), (QList<QByteArray>{"user2", "user1"}));
        HostBot late(realm, "PX3W", "late");
        QVERIFY(late.logOnToChat());
        // The operator flag follows the order of arrival and not the order of names: user2 stayed
        // while user1 was away, so user2 has it.
        QCOMPARE(entry(late, 3), (Shown{{"late", 0}, {"user2", 2}, {"user1", 0}}));
    }

    void whisperReachesOnlyTheTarget_data() {
        QTest::addColumn<QByteArray>("command");
        QTest::newRow("/w") << QByteArray("/w");
        QTest::newRow("/whisper") << QByteArray("/whisper");
        QTest::newRow("/msg") << QByteArray("/msg");
        // The command word is matched without regard to case, as the user name in the whisper is.
        QTest::newRow("upper case") << QByteArray("/W");
    }
    void whisperReachesOnlyTheTarget() {
        QFETCH(QByteArray, command);
        LocalRealm realm(realmOptions("127.0.0.163"));
        QVERIFY2(realm.start(), qPrintable(realm.errorString()));
        QSignalSpy whispers(&realm, &LocalRealm::whisperRelayed);
        std::vector<std::unique_ptr<HostBot>> bots;
        QVERIFY(fill(realm, bots, 3));

        bots[0]->say(command + " USER2 psst, over here");
        // The sender's copy has id 10 and names the target, spelled as the account logged on and
        // not as typed. The target's copy has id 4 and names the sender.
        const Event to = nextEvent(*bots[0]);
        QCOMPARE(to.id, 10u);
        QCOMPARE(to.user, QByteArray("user2"));
        QCOMPARE(to.text, QByteArray("psst, over here"));
        const Event from = nextEvent(*bots[2]);
        QCOMPARE(from.id, 4u);
        QCOMPARE(from.user, QByteArray("user0"));
        QCOMPARE(from.text, QByteArray("psst, over here"));
        QCOMPARE(whispers.size(), 1);

        // The bystander's next event is the talk after the whisper, not the whisper.
        bots[0]->say("out loud");
        // fill() has left the bystander's queue without chat events, so a leaked whisper would be
        // returned here ahead of the talk.
        const Event heard = nextEvent(*bots[1]);
        QCOMPARE(heard.id, 5u);
        QCOMPARE(heard.text, QByteArray("out loud"));
    }

    void whisperToNobodyIsAnError() {
        LocalRealm realm(realmOptions("127.0.0.164"));
        QVERIFY2(realm.start(), qPrintable(realm.errorString()));
        HostBot alpha(realm, "RATS", "alpha");
        QVERIFY(alpha.logOnToChat());
        // Only the reading counts here, not the result: it clears the entry events so that the
        // error is the next one.
        channelEntry(realm, alpha);

        alpha.say("/w ghost are you there?");
        const Event error = nextEvent(alpha);
        QCOMPARE(error.id, 19u);
        QCOMPARE(error.text, QByteArray("That user is not logged on."));
    }

    void emoteReachesEveryone_data() {
        QTest::addColumn<QByteArray>("command");
        QTest::newRow("/me") << QByteArray("/me");
        QTest::newRow("/emote") << QByteArray("/emote");
    }
    void emoteReachesEveryone() {
        QFETCH(QByteArray, command);
        LocalRealm realm(realmOptions("127.0.0.165"));
        QVERIFY2(realm.start(), qPrintable(realm.errorString()));
        std::vector<std::unique_ptr<HostBot>> bots;
        QVERIFY(fill(realm, bots, 2));

        bots[1]->say(command + " waves");
        // The sender is in this loop too: an emote comes back to whoever made it, whereas an
        // ordinary line does not.
        for (const auto& bot : bots) {
            const Event emote = nextEvent(*bot);
            QCOMPARE(emote.id, 23u);
            QCOMPARE(emote.user, QByteArray("user1"));
            QCOMPARE(emote.text, QByteArray("waves"));
        }
    }

    void serverCommands() {
        LocalRealm realm(realmOptions("127.0.0.166"));
        QVERIFY2(realm.start(), qPrintable(realm.errorString()));
        HostBot alpha(realm, "RATS", "alpha");
        QVERIFY(alpha.logOnToChat());
        channelEntry(realm, alpha);

        // News as the host reads it: from offset 21, one line per line feed.
        alpha.say("/news");
        const QByteArray news = alpha.bnet.nextOf(0x46);
        const QList<QByteArray> pieces = news.mid(21).split('\n');
        // Two lines that each end in a line feed split into three pieces, the last being what
        // follows the second feed: only the packet's closing zero.
        QCOMPARE(pieces.size(), 3);
        QVERIFY(!pieces[0].isEmpty() && !pieces[1].isEmpty());
        QCOMPARE(pieces[2], QByteArray(1, '\0'));

        alpha.say("/msgbox");
        // The text starts at 8, after the header and one dword. The zeros are then removed so that
        // the search runs over all of the strings at once.
        QByteArray box = alpha.bnet.nextOf(0x19).mid(8);
        box.replace('\0', "");
        QVERIFY(box.contains("local realm"));

        alpha.say("/frobnicate now");
        const Event info = nextEvent(alpha);
        // An unknown command is answered with an information event, id 18, rather than with the
        // error event, id 19, that a failed whisper gets.
        QCOMPARE(info.id, 18u);
        QVERIFY(!info.text.isEmpty());
    }

    void channelListNamesTheFirstChannel() {
        LocalRealmOptions options = realmOptions("127.0.0.167");
        options.firstChannel = "Town Square";
        LocalRealm realm(options);
        QVERIFY2(realm.start(), qPrintable(realm.errorString()));
        HostBot alpha(realm, "RATS", "alpha");
        QVERIFY(alpha.logOnToChat());
        QByteArray channel;
        channelEntry(realm, alpha, &channel);
        QCOMPARE(channel, QByteArray("Town Square"));

        // The logon has already asked for a list, but channelEntry() discards packets queued ahead
        // of the channel event, so the test asks again.
        alpha.bnet.send(Body().raw("RATS").bnet(0x0B));
        const QByteArray list = alpha.bnet.nextOf(0x0B);
        const QList<QByteArray> names = stringsFrom(list, 4);
        QCOMPARE(names.value(0), QByteArray("Town Square"));
        // The list is closed by an empty string: "Town Square" and two zeros are read as the name
        // and then an empty entry.
        QCOMPARE(names.back(), QByteArray());
    }

    // Chat events are held back a little and written together; a reply sent
    // later must still come after them in the client's stream.
    void repliesComeAfterTheChatHeldBack() {
        LocalRealm realm(realmOptions("127.0.0.174"));
        QVERIFY2(realm.start(), qPrintable(realm.errorString()));
        HostBot alpha(realm, "RATS", "alpha");
        HostBot beta(realm, "RATS", "beta");
        QVERIFY(alpha.logOnToChat());
        channelEntry(realm, alpha);
        QVERIFY(beta.logOnToChat());
        // beta's join is now on its way to alpha; alpha asks at once for a profile.
        alpha.bnet.send(
            Body().dword(1).dword(1).dword(7).str("beta").str("profile\\age").bnet(0x26));
        // next() takes whatever packet comes first. Looking for 0x0F would step over a profile
        // reply that had overtaken the join, and the test would pass with the wrong order.
        const QByteArray first = alpha.bnet.next();
        QCOMPARE(int(byteAt(first, 1)), 0x0F);
        QCOMPARE(eventOf(first).id, 2u);
        QCOMPARE(eventOf(first).user, QByteArray("beta"));
        const QByteArray reply = alpha.bnet.nextOf(0x26);
        // The third dword of the request comes back at offset 12, which ties the reply to this
        // question.
        QCOMPARE(dwordAt(reply, 12), 7u);
    }

    void profileGivesFourValues_data() {
        QTest::addColumn<QByteArray>("user");
        QTest::addColumn<bool>("known");
        QTest::newRow("someone in chat") << QByteArray("ALPHA") << true;
        QTest::newRow("no such account") << QByteArray("nobody") << false;
    }
    void profileGivesFourValues() {
        QFETCH(QByteArray, user);
        QFETCH(bool, known);
        LocalRealm realm(realmOptions("127.0.0.168"));
        QVERIFY2(realm.start(), qPrintable(realm.errorString()));
        HostBot alpha(realm, "RATS", "alpha");
        QVERIFY(alpha.logOnToChat());

        // The request gives the number of users, the number of keys and an id of its own, then the
        // user name and the four keys as strings.
        alpha.bnet.send(Body()
                            .dword(1)
                            .dword(4)
                            .dword(1)
                            .str(user)
                            .str("profile\\age")
                            .str("profile\\sex")
                            .str("profile\\location")
                            .str("profile\\description")
                            .bnet(0x26));
        const QByteArray reply = alpha.bnet.nextOf(0x26);
        QCOMPARE(dwordAt(reply, 4), 1u);
        QCOMPARE(dwordAt(reply, 8), 4u);
        // The values start at 16, after the 4-byte header and three dwords.
        const QList<QByteArray> values = stringsFrom(reply, 16);
        // An unknown account still gets four strings. stringsFrom() counts empty ones too, so four
        // bare zeros also make 4.
        QCOMPARE(values.size(), 4);
        bool numeric = false;
        // toInt() leaves numeric false for an empty string, so this one flag covers both rows: a
        // number for a known user, nothing for an unknown one.
        values[0].toInt(&numeric);
        QCOMPARE(numeric, known);
        QCOMPARE(!values[2].isEmpty(), known);
        QCOMPARE(!values[3].isEmpty(), known);
    }

    void simulatedUsersAreListedAndTalk() {
        LocalRealmOptions options = realmOptions("127.0.0.169");
        options.simulatedUsers = 3;
        // The short interval brings a line of talk well within the time the test waits.
        options.talkIntervalMs = 20;
        LocalRealm realm(options);
        QVERIFY2(realm.start(), qPrintable(realm.errorString()));
        HostBot alpha(realm, "RATS", "alpha");
        QVERIFY(alpha.logOnToChat());

        QVERIFY(!alpha.bnet.nextEvent(7).isEmpty());
        const Event self = nextEvent(alpha);
        QCOMPARE(self.user, QByteArray("alpha"));
        QCOMPARE(self.flags, 0u); // a simulated user was there first
        QList<QByteArray> others;
        for (int i = 0; i < 3; ++i) {
            const Event shown = nextEvent(alpha);
            // Although the simulated users talk often, the list has to arrive unbroken; a talk
            // event in between would have id 5 and fail here.
            QCOMPARE(shown.id, 1u);
            others.append(shown.user);
        }
        QCOMPARE(others, (QList<QByteArray>{"Alder", "Birch", "Cedar"}));

        const Event talk = eventOf(alpha.bnet.nextEvent(5));
        QVERIFY(others.contains(talk.user));
        QVERIFY(!talk.text.isEmpty());

        alpha.say("/w birch hello?");
        // Read the echo first and the answer second: each call discards what it passes over, so
        // the other order would lose the echo. Talk arriving in between is skipped the same way.
        QCOMPARE(eventOf(alpha.bnet.nextEvent(10)).user, QByteArray("Birch"));
        QCOMPARE(eventOf(alpha.bnet.nextEvent(4)).user, QByteArray("Birch"));
    }

    void droppedClientLeavesTheChannel() {
        LocalRealm realm(realmOptions("127.0.0.170"));
        QVERIFY2(realm.start(), qPrintable(realm.errorString()));
        QSignalSpy gone(&realm, &LocalRealm::clientDisconnected);
        std::vector<std::unique_ptr<HostBot>> bots;
        QVERIFY(fill(realm, bots, 2));

        // A name that is not logged on gives false, and the count of disconnects below shows that
        // nobody was dropped for it.
        QVERIFY(!realm.dropClient("nobody"));
        QVERIFY(realm.dropClient("USER1"));
        QVERIFY(bots[1]->bnet.waitClosed());
        QCOMPARE(eventOf(bots[0]->bnet.nextEvent(3)).user, QByteArray("user1"));
        // A dropped client is reported once, under its account name and not the spelling passed to
        // dropClient().
        QCOMPARE(gone.size(), 1);
        QCOMPARE(gone[0][0].toByteArray(), QByteArray("user1"));
        QCOMPARE(realm.usersInChat(), QList<QByteArray>{"user0"});
    }

    // The quota a public server keeps, met with what a bot without pacing
    // once sent: 30 lines in one piece. As the recorded server did, the
    // realm passes 4, answers the next six "Your message quota has been
    // exceeded!", and closes the connection at the tenth.
    void floodQuotaAnswersAsARealServer() {
        LocalRealmOptions options = realmOptions("127.0.21.10");
        options.quotaLines = 5;
        options.quotaWindowMs = 5000;
        LocalRealm realm(options);
        QVERIFY2(realm.start(), qPrintable(realm.errorString()));
        QSignalSpy relayed(&realm, &LocalRealm::chatRelayed);
        std::vector<std::unique_ptr<HostBot>> bots;
        // Logging on sends no chat lines, so the flooder still has its whole quota when the burst
        // starts.
        QVERIFY(fill(realm, bots, 2));
        HostBot& flooder = *bots[1];
        QByteArray burst;
        for (int i = 1; i <= 30; ++i)
            burst += Body().str("burst line " + QByteArray::number(i) + " of 30").bnet(0x0E);
        // All 30 messages go out in one write, yet each has its own header, so the realm has to
        // judge them one by one.
        flooder.bnet.send(burst);
        for (int i = 0; i < 6; ++i) {
            const Event refusal = eventOf(flooder.bnet.nextEvent(0x13));
            QCOMPARE(refusal.text, QByteArray("Your message quota has been exceeded!"));
        }
        QVERIFY(flooder.bnet.waitClosed());
        QCOMPARE(relayed.size(), 4);
        for (int i = 1; i <= 4; ++i) {
            const Event heard = eventOf(bots[0]->bnet.nextEvent(5));
            QCOMPARE(heard.text, "burst line " + QByteArray::number(i) + " of 30");
        }
        // Longer lines count more: a 200-byte line alone is five and never passes.
        HostBot other(realm, "RATS", "other");
        QVERIFY(other.logOnToChat());
        other.say(QByteArray(200, 'x'));
        // The events of entering the channel are still unread here; looking for the error id steps
        // over them.
        QCOMPARE(eventOf(other.bnet.nextEvent(0x13)).text,
                 QByteArray("Your message quota has been exceeded!"));
    }

    void broadcastsReachEveryClient() {
        LocalRealm realm(realmOptions("127.0.0.171"));
        QVERIFY2(realm.start(), qPrintable(realm.errorString()));
        HostBot elsewhere(realm, "PXES", "loner");
        QVERIFY(elsewhere.logOnToChat());
        channelEntry(realm, elsewhere);
        // Leaving empties the first channel again, which fill() needs for its member counts to
        // come out right.
        elsewhere.say("/join Quiet");
        channelEntry(realm, elsewhere);
        std::vector<std::unique_ptr<HostBot>> bots;
        QVERIFY(fill(realm, bots, 2));

        const int lines = 300;
        // The result counts deliveries, not lines: 300 lines to two members make 600. The client
        // in the other channel adds nothing.
        QCOMPARE(realm.broadcastChat(lines, "lobby"), 2 * lines);
        for (const auto& bot : bots) {
            for (int i = 1; i <= lines; ++i) {
                // Taking each event in turn means that a lost, repeated or swapped line shows at
                // once as a wrong number.
                const Event event = nextEvent(*bot);
                QCOMPARE(event.id, 5u);
                // The third word of a broadcast line is its number, counted from 1. value() gives
                // an empty array if the line has fewer words, so a malformed line fails the
                // comparison.
                QCOMPARE(event.text.split(' ').value(2), QByteArray::number(i));
            }
        }
        // Information goes to every client whatever its channel, so the count is 3 here.
        QCOMPARE(realm.broadcastInfo("maintenance soon"), 3);
        // This is the next event after its own entry, so none of the 300 lines for the other
        // channel reached this client.
        const Event info = nextEvent(elsewhere);
        QCOMPARE(info.id, 6u);
        QCOMPARE(info.text, QByteArray("maintenance soon"));
    }
};

QTEST_GUILESS_MAIN(TestRealmChat)
#include "tst_realmchat.moc"

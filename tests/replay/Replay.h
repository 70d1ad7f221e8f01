/*
 * Turns a file of JSON lines into an ordered list of events, then steps through that list against
 * the program, with two fake peers standing where the servers were. Client events build up the
 * frames to expect, server events and closes first wait until the program has sent that many, and
 * then act. The position in the list, the expected frames and the served frames are members, so
 * playback can stop part way, be compared and go on. A test checks ready(), calls connectBot(),
 * plays, and only then asks for the comparisons, since these cover just the connections met during
 * playback.
 */
#pragma once

// A recorded exchange between the program and real servers, played back: the
// servers' side is sent to the real program over loopback, read by read as
// it was recorded, each read once the program has sent what the recording
// shows it had sent by then; the program's side is then compared with the
// recording field by field.
#include <logon/LogonServers.h>
#include <support/PacketNames.h>

#include <connection/ConnectPath.h>
#include <program/Core.h>

#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <memory>

// One JSON object per line: the first describes the run (account, product, road and so on), and
// the others are events in the order they happened.
struct Recording {
    struct Event {
        enum Kind { Open, Close, FromClient, FromServer } kind;
        PacketNames::Wire wire;
        int slot;              // this connection's place among its wire's connections
        bool byServer = false; // a Close
        QByteArray bytes;      // one read, as it was forwarded
    };
    QJsonObject header;
    QList<Event> events;

    // A key that is absent or not a string gives an empty array.
    QByteArray field(const char* key) const {
        return header.value(QLatin1String(key)).toString().toLatin1();
    }
    // Any other value, or none, counts as the local road, where the hashing is done without BNLS.
    bool bnlsRoad() const { return field("road") == "bnls"; }

    // Writes to error only on failure, so the caller passes in an empty string and tests it
    // afterwards. What was read before the failure is still returned.
    static Recording load(const QString& path, QString* error) {
        Recording r;
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly)) {
            *error = path + QStringLiteral(": ") + f.errorString();
            return r;
        }
        // An open under a number already in use replaces the old slot, so later events with that
        // number belong to the newer connection.
        QHash<int, int> slotOf; // the recording's connection number -> slot
        // Counts the opens per wire, indexed by the Wire value. If connections 1, 2 and 3 open as
        // bnls, bnet and bnet, they get slots 0, 0 and 1.
        int opened[2] = {0, 0};
        while (!f.atEnd()) {
            const QByteArray line = f.readLine().trimmed();
            if (line.isEmpty())
                continue;
            const QJsonObject o = QJsonDocument::fromJson(line).object();
            // A line that does not parse gives an empty object, so the header stays empty and the
            // next line is tried as the header.
            if (r.header.isEmpty()) {
                r.header = o;
                continue;
            }
            Event e{};
            e.wire = o.value(QLatin1String("conn")).toString() == QLatin1String("bnls")
                         ? PacketNames::Wire::Bnls
                         : PacketNames::Wire::Bnet;
            const int n = o.value(QLatin1String("n")).toInt();
            const QString event = o.value(QLatin1String("event")).toString();
            if (event == QLatin1String("open")) {
                e.kind = Event::Open;
                slotOf[n] = opened[int(e.wire)]++;
            } else if (event == QLatin1String("close")) {
                e.kind = Event::Close;
                e.byServer = o.value(QLatin1String("by")).toString() == QLatin1String("server");
            } else {
                // Events that are neither open nor close carry data. Any direction but "c2s" is
                // taken as the server's.
                e.kind = o.value(QLatin1String("dir")).toString() == QLatin1String("c2s")
                             ? Event::FromClient
                             : Event::FromServer;
                e.bytes = QByteArray::fromHex(o.value(QLatin1String("hex")).toString().toLatin1());
            }
            // Without this check the lookup below would insert slot 0 for an unknown number, and
            // the event would be charged to the wrong connection.
            if (!slotOf.contains(n)) {
                *error = QStringLiteral("%1: connection %2 used before it opened").arg(path).arg(n);
                return r;
            }
            e.slot = slotOf[n];
            r.events << e;
        }
        // Checked after the loop, so an empty file is reported here too, and a file of another
        // format comes back with its events filled in.
        if (r.header.value(QLatin1String("format")).toString() !=
            QLatin1String("quorvil-recording/1"))
            *error = path + QStringLiteral(": not a recording");
        return r;
    }
};

// Holds the program, its peers and the playback state for one run. The recording is kept by
// reference and must outlive this object.
class Replay {
  public:
    // The limit for each single wait, not for a whole playback.
    static constexpr int kWaitMs = 15000;

    // The peers are built in the initialiser list, so they exist before the body starts the
    // program. The body writes the files first and starts the program last.
    Replay(const Recording& recording, const QString& address)
        : bnet(FakePeer::Kind::Bnet, address, 6112), bnls(FakePeer::Kind::Bnls, address, 9367),
          m_rec(recording) {
        // The list of calls is static and outlives a Replay; calls left by an earlier one would
        // otherwise be compared with this recording's chat events.
        TestProgram::recorderCalls().clear();
        program.installRecorder();
        const bool local = !m_rec.bnlsRoad();
        if (local) {
            hashing = std::make_unique<FakeHashing>(program);
            writeHashFiles();
        }
        // Server and BNLS name the same address; the two peers differ in their port. The account,
        // keys and product come from the header, so the fields the program sends can match the
        // recorded ones.
        program.writeFile("Config.ini",
                          TestProgram::configFor({{{"Username", m_rec.field("account")},
                                                   {"Password", m_rec.field("password")},
                                                   {"CDkey", m_rec.field("cdkey")},
                                                   {"CDkey2", m_rec.field("cdkey2")},
                                                   {"Product", m_rec.field("product")},
                                                   {"Server", address.toLatin1()},
                                                   {"BNLS", address.toLatin1()},
                                                   {"Home", "Acceptance"},
                                                   {"Plugin", "Recorder"},
                                                   {"Hashing", local ? "1" : "0"}}}));
        core = &program.start();
    }

    // On the BNLS road there is no hashing object, and its absence counts as ready.
    bool ready() const {
        return bnet.listening() && bnls.listening() && (!hashing || hashing->ready());
    }
    void connectBot() { ConnectPath::ConnectBot(core->net, 1, ConnectPath::Wording::Command); }

    int eventCount() const { return int(m_rec.events.size()); }
    // The index is not checked. A result of findFromClient() must be compared with eventCount()
    // before it is passed here.
    const Recording::Event& event(int i) const { return m_rec.events[i]; }
    // The first event at or after `from` the program sends that holds a frame
    // whose fields include `text`; eventCount() when there is none.
    int findFromClient(const QString& text, int from = 0) const {
        for (int i = from; i < eventCount(); ++i) {
            const Recording::Event& e = event(i);
            if (e.kind != Recording::Event::FromClient)
                continue;
            // A copy, because cut() takes the buffer by pointer and the recording must stay as it
            // was loaded.
            QByteArray bytes = e.bytes;
            // A Battle.net connection opens with one protocol byte that belongs to no frame.
            // Frames there begin with 0xFF, so a leading 0x01 can only be that byte.
            if (e.wire == PacketNames::Wire::Bnet && bytes.startsWith('\x01'))
                bytes.remove(0, 1);
            // Fields read as "NAME.field=value", so a search for "SID_LOGONRESPONSE2." with its
            // dot finds that packet and no longer name that merely starts the same way.
            for (const QByteArray& frame : PacketNames::cut(e.wire, &bytes))
                if (PacketNames::fields(e.wire, frame).join(QLatin1Char(' ')).contains(text))
                    return i;
        }
        return eventCount();
    }

    // Plays the events before `stop`; false, saying why, once the program
    // falls behind what the recording shows.
    bool playUntil(int stop, QString* why) {
        // m_next carries over between calls: playUntil(5) plays events 0 to 4, and a following
        // playUntil(8) plays 5 to 7. The event at `stop` itself is not played. After a failure
        // m_next still points at the event that failed.
        for (; m_next < stop && m_next < eventCount(); ++m_next) {
            const Recording::Event& e = event(m_next);
            FakePeer& peer = peerOf(e.wire);
            switch (e.kind) {
            case Recording::Event::Open:
                // Slots count from 0, so slot 1 is there once the peer has had two connections.
                if (!waitFor([&] { return peer.connectionCount() > e.slot; })) {
                    *why =
                        QStringLiteral("the program did not open %1").arg(slotName(e.wire, e.slot));
                    return false;
                }
                break;
            case Recording::Event::FromClient:
                // Nothing is waited for here. The frames only raise the count that caughtUp()
                // demands before the next server data or close, so the program is free to split
                // its writes differently.
                takeExpected(e);
                break;
            case Recording::Event::FromServer:
                // The server's bytes may answer what the program has just sent; played too early,
                // they would reach it before its own request was out.
                if (!caughtUp(why))
                    return false;
                peer.send(e.bytes, e.slot);
                // chatCallsServed() reads the first Battle.net connection alone. A frame can be
                // spread over several reads, so the tail is kept until the rest has come.
                if (e.wire == PacketNames::Wire::Bnet && e.slot == 0) {
                    m_servedPending += e.bytes;
                    m_served += PacketNames::cut(e.wire, &m_servedPending);
                }
                break;
            case Recording::Event::Close:
                // Also needed before a close by the server, which would otherwise cut off frames
                // the recording shows as sent.
                if (!caughtUp(why))
                    return false;
                // A close by the program is waited for only if something other than closes follows
                // it. At the end of the recording the program here may well stay connected, and
                // the wait would run out.
                if (e.byServer) {
                    peer.closeConnection(e.slot);
                } else if (!endOfRun(m_next) && !waitFor([&] { return closed(peer, e.slot); })) {
                    *why = QStringLiteral("the program did not close %1")
                               .arg(slotName(e.wire, e.slot));
                    return false;
                }
                break;
            }
        }
        // Client events just before `stop` have only been noted so far; this waits for them.
        return caughtUp(why);
    }
    // Playback itself asks for at least the recorded frames. Extra ones pass here and show up when
    // sent() is compared with recorded().
    bool playAll(QString* why) {
        if (!playUntil(eventCount(), why))
            return false;
        // Whatever the program would send beyond the recording comes now.
        QTest::qWait(200);
        return true;
    }

    // The program's frames and the recording's, field by field, on every
    // connection so far: from the hashing library only their lengths unless
    // `withHashes`. Each line is "bnet#1 3 SID_AUTH_CHECK.keyCount=0x00000001".
    // With `asRecorded`, only as many of the program's frames as the recording
    // has so far.
    QStringList sent(bool withHashes, bool asRecorded = false) const {
        QStringList out;
        // Goes by the connections the recording has sent on, in the map's order of wire and slot.
        // recorded() walks the same map, so the two lists line up.
        for (const auto& [key, expected] : m_expected.asKeyValueRange()) {
            const auto wire = PacketNames::Wire(key.first);
            const QByteArray raw = peerOf(wire).raw(key.second);
            QList<QByteArray> frames = peerOf(wire).frames(key.second);
            // The program may already have gone on past the point where playback stopped; those
            // frames are not part of this comparison.
            if (asRecorded)
                frames = frames.mid(0, expected.size());
            out << lines(wire, key.second, frames, withHashes);
            // Only Battle.net connections begin with a protocol byte. It lies outside the frames,
            // so it gets a line of its own, with -1 when nothing has arrived.
            if (wire == PacketNames::Wire::Bnet)
                out << slotName(wire, key.second) + QStringLiteral(" first byte ") +
                           QString::number(raw.isEmpty() ? -1 : quint8(raw[0]));
        }
        return out;
    }
    // Must build its lines in the same form and order as sent(), because the tests compare the two
    // lists directly.
    QStringList recorded(bool withHashes) const {
        QStringList out;
        for (const auto& [key, expected] : m_expected.asKeyValueRange()) {
            out << lines(PacketNames::Wire(key.first), key.second, expected, withHashes);
            if (key.first == int(PacketNames::Wire::Bnet))
                out << slotName(PacketNames::Wire::Bnet, key.second) +
                           QStringLiteral(" first byte ") +
                           QString::number(m_protocolByte.value(key.second));
        }
        return out;
    }
    // The plugin calls the chat events served so far must make, as the
    // Recorder writes them down: each event's fields read here, its member
    // taken from the protocol's own list of event ids.
    QStringList chatCallsServed() const {
        // Per id: the member, and its arguments after BotID (user, flags, message, ping).
        static const QHash<quint32, QPair<QString, QByteArray>> members = {
            {0x01, {QStringLiteral("OnUser"), "ufmp"}},
            {0x02, {QStringLiteral("OnJoin"), "ufmp"}},
            {0x03, {QStringLiteral("OnLeave"), "uf"}},
            {0x04, {QStringLiteral("OnWhisperFrom"), "ufm"}},
            {0x05, {QStringLiteral("OnTalk"), "ufmp"}},
            {0x06, {QStringLiteral("OnInfo"), "m"}},
            {0x07, {QStringLiteral("OnChannel"), "mf"}},
            {0x09, {QStringLiteral("OnFlags"), "ufmp"}},
            {0x0A, {QStringLiteral("OnWhisperTo"), "ufmp"}},
            {0x12, {QStringLiteral("OnInfo"), "m"}},
            {0x13, {QStringLiteral("OnError"), "m"}},
            {0x17, {QStringLiteral("OnEmote"), "ufm"}},
        };
        QStringList out;
        for (const QByteArray& f : m_served) {
            if (PacketNames::nameOf(PacketNames::Wire::Bnet, f) != QLatin1String("SID_CHATEVENT"))
                continue;
            // id, flags, ping, address, account, registration, then two strings.
            constexpr qsizetype userAt = 28;
            // The frame header takes 4 bytes and the six numbers 24, so the user name starts at
            // 28. Each string ends at a zero byte; a frame lacking either end is skipped.
            const qsizetype userEnd = f.indexOf('\0', userAt);
            const qsizetype textEnd = userEnd < 0 ? -1 : f.indexOf('\0', userEnd + 1);
            if (textEnd < 0)
                continue;
            // An id outside the table is expected as OnUnknown with the message alone.
            const auto [member, args] = members.value(
                Wire::dwordAt(f, 4), qMakePair(QStringLiteral("OnUnknown"), QByteArray("m")));
            // The 1 is the BotID, as the configuration holds a single bot.
            QStringList call{member, QStringLiteral("1")};
            // The letters give the order of the arguments. Id 0x05 from bob with flags 0, ping 30
            // and text hi has "ufmp" and becomes OnTalk|1|bob|0|hi|30.
            for (const char a : args) {
                if (a == 'u')
                    call << QString::fromLatin1(f.mid(userAt, userEnd - userAt));
                else if (a == 'f')
                    call << QString::number(Wire::dwordAt(f, 8));
                else if (a == 'm')
                    call << QString::fromLatin1(f.mid(userEnd + 1, textEnd - userEnd - 1));
                else
                    call << QString::number(Wire::dwordAt(f, 12));
            }
            out << call.join(QLatin1Char('|'));
        }
        return out;
    }

    // How many frames the recording has the program send on a connection so far.
    qsizetype recordedCount(PacketNames::Wire wire, int slot) const {
        // Covers the events played so far and gives 0 for an unknown connection. With 5 frames
        // recorded, index 5 in the peer's frames is the first one beyond them.
        return m_expected.value(Key{int(wire), slot}).size();
    }
    // Just the names of the frames, to read first.
    QStringList sentNames() const { return names(true); }
    QStringList recordedNames() const { return names(false); }

    TestProgram program;
    // Built from `program` and declared after it, so it is destroyed first. Empty on the BNLS
    // road.
    std::unique_ptr<FakeHashing> hashing;
    FakePeer bnet;
    FakePeer bnls;
    // Borrowed from `program`, and set at the end of the constructor.
    Core* core = nullptr;

  private:
    using Key = QPair<int, int>; // wire, slot

    FakePeer& peerOf(PacketNames::Wire wire) {
        return wire == PacketNames::Wire::Bnet ? bnet : bnls;
    }
    const FakePeer& peerOf(PacketNames::Wire wire) const {
        return wire == PacketNames::Wire::Bnet ? bnet : bnls;
    }
    // Names count from 1 while slots count from 0: slot 0 on Battle.net is "bnet#1".
    static QString slotName(PacketNames::Wire wire, int slot) {
        return QStringLiteral("%1#%2")
            .arg(wire == PacketNames::Wire::Bnet ? QLatin1String("bnet") : QLatin1String("bnls"))
            .arg(slot + 1);
    }

    void writeHashFiles() {
        // Keyed by the product as the configuration spells it, with the folder and the three files
        // that go with it. RATS and PXES share the STAR folder.
        static const QHash<QByteArray, QPair<QString, QStringList>> files = {
            {"RATS", {"STAR", {"starcraft.exe", "storm.dll", "battle.snp"}}},
            {"PXES", {"STAR", {"starcraft.exe", "storm.dll", "battle.snp"}}},
            {"NB2W", {"W2BN", {"WarCraft II BNE.exe", "storm.dll", "battle.snp"}}},
            {"VD2D", {"D2DV", {"Game.exe", "Bnclient.dll", "D2Client.dll"}}},
            {"PX2D", {"D2XP", {"Game.exe", "Bnclient.dll", "D2Client.dll"}}},
            {"3RAW", {"WAR3", {"war3.exe", "Storm.dll", "Game.dll"}}},
            {"PX3W", {"W3XP", {"war3.exe", "Storm.dll", "Game.dll"}}},
        };
        // A product not in the table gives an empty list, and no file is written.
        const auto [folder, names] = files.value(m_rec.field("product"));
        for (const QString& name : names)
            program.writeFile(folder + QLatin1Char('/') + name, QByteArray(64, 'x'));
    }

    // The condition is tested before the clock, so one that already holds returns at once. qWait()
    // runs the event loop, which the sockets in this process need to make progress.
    template <typename F> static bool waitFor(F done) {
        QElapsedTimer t;
        t.start();
        while (!done()) {
            if (t.elapsed() > kWaitMs)
                return false;
            QTest::qWait(2);
        }
        return true;
    }

    // A slot without a socket counts as closed.
    static bool closed(const FakePeer& peer, int slot) {
        const QTcpSocket* s = peer.connection(slot);
        return !s || s->state() == QAbstractSocket::UnconnectedState;
    }

    // A close by the program after which nothing more happened: the run ended there.
    bool endOfRun(int at) const {
        // Looks only at what follows `at`; the caller has already found that event to be a close
        // by the program.
        for (int i = at + 1; i < eventCount(); ++i)
            if (event(i).kind != Recording::Event::Close)
                return false;
        return true;
    }

    void takeExpected(const Recording::Event& e) {
        const Key key{int(e.wire), e.slot};
        // Bytes of a frame not yet complete stay here by reference, and the connection's next read
        // is added to them.
        QByteArray& pending = m_pending[key];
        // Only the first read on each Battle.net slot gives up its first byte, so that read must
        // not be empty. A read starting 01 FF stores 1 and leaves FF as the start of the first
        // frame.
        if (e.wire == PacketNames::Wire::Bnet && !m_protocolByte.contains(e.slot)) {
            m_protocolByte[e.slot] = quint8(e.bytes.at(0));
            pending += e.bytes.mid(1);
        } else {
            pending += e.bytes;
        }
        m_expected[key] += PacketNames::cut(e.wire, &pending);
    }

    // The program has sent, on every connection, at least what it had sent by
    // now in the recording.
    bool caughtUp(QString* why) {
        // Compares counts, not contents. Connections are waited for one after another, each with
        // its own time limit.
        for (const auto& [key, expected] : m_expected.asKeyValueRange()) {
            const FakePeer& peer = peerOf(PacketNames::Wire(key.first));
            const int slot = key.second;
            const qsizetype want = expected.size();
            // With nothing expected the first test already holds, so expected.last() in the
            // message below is reached only when there is a last frame.
            if (!waitFor([&] { return peer.frames(slot).size() >= want; })) {
                QStringList got;
                for (const QByteArray& f : peer.frames(slot))
                    got << PacketNames::nameOf(PacketNames::Wire(key.first), f);
                *why = QStringLiteral("%1: the recording has %2 by now, the program sent %3")
                           .arg(slotName(PacketNames::Wire(key.first), slot),
                                PacketNames::nameOf(PacketNames::Wire(key.first), expected.last()),
                                got.join(QLatin1Char(' ')));
                return false;
            }
        }
        return true;
    }

    static QStringList lines(PacketNames::Wire wire, int slot, const QList<QByteArray>& frames,
                             bool withHashes) {
        QStringList out;
        // The number in a line is the frame's place on its connection, counted from 1, so all
        // fields of one frame share it.
        for (int i = 0; i < frames.size(); ++i)
            for (const QString& f : PacketNames::fields(wire, frames[i], withHashes))
                out << QStringLiteral("%1 %2 %3").arg(slotName(wire, slot)).arg(i + 1).arg(f);
        return out;
    }

    QStringList names(bool sent) const {
        QStringList out;
        for (const auto& [key, expected] : m_expected.asKeyValueRange()) {
            const auto wire = PacketNames::Wire(key.first);
            QStringList n;
            // The program's frames are not cut to the recorded number here, so a surplus frame
            // shows by name.
            for (const QByteArray& f : sent ? peerOf(wire).frames(key.second) : expected)
                n << PacketNames::nameOf(wire, f);
            out << slotName(wire, key.second) + QStringLiteral(": ") + n.join(QLatin1Char(' '));
        }
        return out;
    }

    const Recording& m_rec;
    // The index of the first event not yet played.
    int m_next = 0;
    // Per connection, the start of a recorded client frame whose end has not been played yet.
    QMap<Key, QByteArray> m_pending;
    // An ordered map, so that every listing names the connections in the same order.
    QMap<Key, QList<QByteArray>> m_expected;
    // By Battle.net slot; having an entry also marks that the slot's first byte has been taken.
    QHash<int, quint8> m_protocolByte;
    QByteArray m_servedPending; // the server's side of the first Battle.net connection
    // Whole frames cut from m_servedPending, in the order they were sent.
    QList<QByteArray> m_served;
};

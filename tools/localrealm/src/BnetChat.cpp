/*
 * Turns chat requests into steps on a channel model and sends the resulting events to clients. A
 * packet enters through handle(), and joins, talk, emotes and whispers change model_, whose calls
 * return lists of deliveries; deliver() passes these to out_ in order. News, channel lists and
 * realm broadcasts skip the model's deliveries and are written directly. Clients have positive ids
 * and simulated users negative ones, which decides who gets broadcasts and whose joins are
 * announced. A client must go through enterChat() first, because join() and command() ignore ids
 * the model does not know.
 */
#include "BnetChat.h"

#include "ChatCommand.h"
#include "ServerProducts.h"
#include "WireFormat.h"
#include "host/protocol/MessageIds.h"

#include <QDateTime>
#include <QtEndian>

#include <cstring>

namespace localrealm {
namespace {

const QByteArray kRealmSpeaker = "LocalRealm";
const QList<QByteArray> kStandingChannels = {"Public Chat 1", "Trading", "Clan Recruitment"};
const QByteArray kNews = "Welcome to the local realm.\n"
                         "It serves loopback bots for tests, demos and benchmarks.\n";
const QByteArray kCommandHelp = "This realm knows /join, /whisper, /emote, /news and /msgbox.";

constexpr quint32 kJoinFirst = 0x01;
constexpr quint32 kJoinFirstDiablo = 0x05;

} // namespace

// Appends one packet and leaves what is already in the buffer alone, so several can be chained and
// sent as one piece. User "bob" with text "hello" takes 4 + 24 + 4 + 6 = 38 bytes, so the length
// bytes are 0x26 0x00.
void appendChatEventPacket(QByteArray& out, const ChatEvent& event) {
    // Written straight into the buffer at its final size: every join in a
    // channel of thousands is thousands of these.
    const qsizetype length = kBnetHeader + 6 * 4 + event.user.size() + 1 + event.text.size() + 1;
    const qsizetype at = out.size();
    out.resize(at + length);
    // Taken after the resize, which may move the buffer.
    char* p = out.data() + at;
    *p++ = char(0xFF);
    *p++ = char(SID_CHATEVENT);
    *p++ = char(length & 0xFF);
    *p++ = char((length >> 8) & 0xFF);
    // The cast keeps the bits of a negative ping, so -1 goes out as 0xFFFFFFFF. The last three
    // fields are sent as zero.
    for (const quint32 value : {event.id, event.flags, quint32(event.ping), 0u, 0u, 0u}) {
        qToLittleEndian(value, p);
        p += 4;
    }
    for (const QByteArray* text : {&event.user, &event.text}) {
        // An empty string copies nothing but still gets its terminator below, so the client finds
        // both strings.
        if (!text->isEmpty())
            std::memcpy(p, text->constData(), size_t(text->size()));
        p += text->size();
        *p++ = '\0';
    }
}

QByteArray chatEventPacket(const ChatEvent& event) {
    QByteArray packet;
    appendChatEventPacket(packet, event);
    return packet;
}

BnetChat::BnetChat(QByteArray firstChannel, ChatOutput output, QObject* parent)
    : QObject(parent), firstChannel_(std::move(firstChannel)), out_(std::move(output)),
      model_(kChannelPublic) {}

// Puts the client into chat but into no channel yet; that takes a join. The returned name comes
// from the model and may differ from the account name. A product that is not in the table uses its
// own code as the statstring.
BnetChat::Entry BnetChat::enterChat(int clientId, const QByteArray& account,
                                    const QByteArray& product, qint32 ping) {
    const ProductInfo* info = productByCode(product);
    ChatMember member;
    member.id = clientId;
    member.name = model_.uniqueName(account);
    member.statstring = info ? QByteArray(info->statstring) : product;
    member.ping = ping;
    model_.enter(member);
    return {member.name, member.statstring};
}

void BnetChat::leaveChat(int clientId) {
    deliver(model_.exit(clientId));
}

void BnetChat::setPing(int clientId, qint32 ping) {
    model_.setPing(clientId, ping);
}

void BnetChat::handle(int clientId, quint8 id, const QByteArray& packet) {
    const PacketReader in(packet);
    switch (id) {
    case SID_GETCHANNELLIST:
        return sendChannelList(clientId);
    case SID_JOINCHANNEL: {
        const quint32 flags = in.dwordAt(4);
        const QByteArray wanted = in.stringAt(8).trimmed();
        // A blank name leads to the first channel as well. When the flag is set, the name in the
        // packet is ignored: flags of 0x05 contain the bit 0x01 and so go to the first channel.
        const bool first = (flags & kJoinFirst) || flags == kJoinFirstDiablo || wanted.isEmpty();
        return join(clientId, first ? firstChannel_ : wanted);
    }
    case SID_CHATCOMMAND:
        return command(clientId, in.stringAt(4));
    default:
        return;
    }
}

int BnetChat::addSimulatedUser(const QByteArray& name, const QByteArray& statstring, qint32 ping) {
    ChatMember member;
    // Counts downwards, away from the positive ids of clients.
    member.id = nextSimulatedId_--;
    member.name = model_.uniqueName(name);
    member.statstring = statstring;
    member.ping = ping;
    model_.enter(member);
    join(member.id, firstChannel_);
    return member.id;
}

// Returns without any error event when the speaker is unknown, is in no channel or has nothing to
// say, whereas command() tells a client that it is in no channel.
void BnetChat::say(int memberId, const QByteArray& text) {
    const ChatMember* speaker = model_.member(memberId);
    const QByteArray channel = model_.channelOf(memberId);
    if (!speaker || channel.isEmpty() || text.isEmpty())
        return;
    // Copied, so the signal below does not depend on a pointer into the model after talk() has
    // run.
    const QByteArray name = speaker->name;
    deliver(model_.talk(memberId, text));
    emit chatRelayed(channel, name, text);
}

// Does not pass through the model, so no chatRelayed signal follows. For 50 lines and 3 clients,
// one buffer of 50 packets is sent three times and the result is 150.
int BnetChat::broadcastChat(int lines, const QByteArray& channel) {
    QList<int> recipients;
    for (const int id : channel.isEmpty() ? model_.chatIds() : model_.memberIds(channel)) {
        if (id > 0)
            recipients.append(id);
    }
    if (recipients.isEmpty() || lines <= 0)
        return 0;
    // Every recipient gets the same bytes, so they are built once and shared.
    QByteArray flood;
    for (int i = 1; i <= lines; ++i) {
        const QByteArray text =
            "flood line " + QByteArray::number(i) + " of " + QByteArray::number(lines);
        flood += chatEventPacket({chatevent::Talk, 0, 0, kRealmSpeaker, text});
    }
    for (const int id : std::as_const(recipients))
        out_.send(id, flood);
    return lines * int(recipients.size());
}

int BnetChat::broadcastInfo(const QByteArray& text) {
    const QByteArray packet = chatEventPacket({chatevent::Broadcast, 0, 0, kRealmSpeaker, text});
    int count = 0;
    for (const int id : model_.chatIds()) {
        if (id > 0) {
            out_.send(id, packet);
            ++count;
        }
    }
    return count;
}

namespace {

// Compares every field that goes into the packet, since deliver() reuses encoded bytes when this
// returns true.
bool sameEvent(const ChatEvent& a, const ChatEvent& b) {
    return a.id == b.id && a.flags == b.flags && a.ping == b.ping && a.user == b.user &&
           a.text == b.text;
}

} // namespace

void BnetChat::deliver(const Deliveries& deliveries) {
    // In the order the steps were made. What goes to one client in a row (the
    // joiner's list of everyone there) is written as one piece, straight into
    // one buffer; an event for a whole channel is made and handed on once.
    const ChatEvent* made = nullptr;
    // Holds the encoded form of the event `made` points to. When one event goes to clients 5, 7
    // and 9 in turn, it is encoded once and sent three times.
    QByteArray packet;
    QByteArray run;
    int runTo = 0;
    // Sends what has been gathered for one client and leaves the buffer empty for the next. 0
    // stands for no client.
    const auto endRun = [&] {
        if (!run.isEmpty())
            out_.send(runTo, std::exchange(run, {}));
        runTo = 0;
    };
    for (const ChatDelivery& delivery : deliveries) {
        using Kind = ChatDelivery::Kind;
        if (delivery.kind != Kind::ToClient) {
            // The gathered events came earlier in the list, so they must go out before this step
            // or the client would see them out of order.
            endRun();
            if (delivery.kind == Kind::ToChannel)
                out_.share(delivery.channel, chatEventPacket(delivery.event), delivery.except);
            else if (delivery.kind == Kind::ShowsMembers)
                out_.send(delivery.to, shownMembers(delivery.channel));
            else if (delivery.kind == Kind::Enters)
                out_.enter(delivery.to, delivery.channel);
            else
                out_.leave(delivery.to);
            continue;
        }
        // With event A and then B for client 5, B is appended to A's bytes and both leave in one
        // send.
        if (delivery.to == runTo && !run.isEmpty()) {
            appendChatEventPacket(run, delivery.event);
            continue;
        }
        endRun();
        if (!made || !sameEvent(*made, delivery.event)) {
            packet = chatEventPacket(delivery.event);
            made = &delivery.event;
        }
        // Shares the bytes until something is appended to run, which then gets its own copy, so
        // packet stays good for reuse.
        run = packet;
        runTo = delivery.to;
    }
    // The last run has no later delivery to push it out.
    endRun();
}

// Keeps the encoded member list of each channel and extends it while the model's stamp stays the
// same, so a join in a large channel need not encode everyone again. The reference points into
// rosters_ and is meant for use before the next call.
const QByteArray& BnetChat::shownMembers(const QByteArray& key) {
    // Channels that are gone are forgotten once they outnumber the living.
    if (rosters_.size() > 2 * model_.channelCount() + 16) {
        // A stamp of 0 marks a channel that is gone. With 10 living channels the sweep starts at
        // 37 entries, as 2 * 10 + 16 = 36.
        for (auto it = rosters_.begin(); it != rosters_.end();)
            it = model_.rosterStamp(it.key()) == 0 ? rosters_.erase(it) : std::next(it);
    }
    Roster& roster = rosters_[key];
    const quint64 stamp = model_.rosterStamp(key);
    const QList<int> ids = model_.membersOf(key);
    // Leaves out the last id in the list. An empty list gives -1, which resets the entry below and
    // returns no bytes.
    const int shown = int(ids.size()) - 1;
    // A changed stamp means the encoded bytes may be out of date, and a count above shown means
    // they hold too many members; both start the list afresh.
    if (roster.stamp != stamp || roster.count > shown) {
        roster = Roster{};
        roster.stamp = stamp;
    }
    // Encodes only what is missing: with 3 members done and 5 to show, it adds ids[3] and ids[4].
    for (; roster.count < shown; ++roster.count) {
        const ChatMember* m = model_.member(ids[roster.count]);
        appendChatEventPacket(roster.shown,
                              {chatevent::ShowUser, m->flags, m->ping, m->name, m->statstring});
    }
    return roster.shown;
}

void BnetChat::tell(int clientId, quint32 eventId, const QByteArray& text) {
    out_.send(clientId, chatEventPacket({eventId, 0, 0, {}, text}));
}

void BnetChat::join(int memberId, const QByteArray& channel) {
    const ChatMember* member = model_.member(memberId);
    if (!member)
        return;
    const QByteArray name = member->name;
    deliver(model_.join(memberId, channel));
    // Read back after the join, so the log and the signal name the channel the member is really
    // in, not the text that was asked for.
    const QByteArray now = model_.channelOf(memberId);
    if (memberId > 0) {
        emit logLine(QStringLiteral("bnet #%1 %2 joined %3")
                         .arg(memberId)
                         .arg(printable(name), printable(now)));
        emit joinedChannel(name, now);
    }
}

void BnetChat::command(int clientId, const QByteArray& line) {
    const ChatMember* member = model_.member(clientId);
    if (!member)
        return;
    // Name and channel are taken before the command runs, so the signals report the speaker as it
    // was when the line came in.
    const QByteArray name = member->name;
    const QByteArray channel = model_.channelOf(clientId);
    const ChatCommand cmd = ChatCommand::parse(line);

    switch (cmd.kind) {
    case ChatCommand::Kind::Empty:
        return;
    case ChatCommand::Kind::Talk:
        if (channel.isEmpty())
            return tell(clientId, chatevent::Error, "You are not in a channel.");
        deliver(model_.talk(clientId, cmd.text));
        emit chatRelayed(channel, name, cmd.text);
        return;
    case ChatCommand::Kind::Emote:
        if (channel.isEmpty())
            return tell(clientId, chatevent::Error, "You are not in a channel.");
        deliver(model_.emote(clientId, cmd.text));
        emit emoteRelayed(channel, name, cmd.text);
        return;
    case ChatCommand::Kind::Join:
        if (cmd.target.isEmpty())
            return tell(clientId, chatevent::Error, "What channel do you want to join?");
        return join(clientId, cmd.target);
    case ChatCommand::Kind::Whisper:
        return whisper(clientId, name, cmd);
    case ChatCommand::Kind::News:
        return sendNews(clientId);
    case ChatCommand::Kind::MessageBox:
        out_.send(clientId, PacketWriter()
                                .dword(0)
                                .string("This message box comes from the local realm.")
                                .string("Local realm")
                                .bnet(SID_MESSAGEBOX));
        return;
    case ChatCommand::Kind::Unknown:
        return tell(clientId, chatevent::Info, kCommandHelp);
    }
}

// The model's deliveries go out whether or not the target exists; the signal and the simulated
// answer need a target that was found.
void BnetChat::whisper(int clientId, const QByteArray& name, const ChatCommand& cmd) {
    deliver(model_.whisper(clientId, cmd.target, cmd.text));
    const ChatMember* target = model_.memberByName(cmd.target);
    if (!target)
        return;
    const QByteArray targetName = target->name;
    emit whisperRelayed(name, targetName, cmd.text);
    // Answers through the model instead of calling whisper() again, so the reply raises no signal
    // and cannot set off another reply.
    if (target->id < 0) {
        // Simulated users cannot read; they say so, so a demo whisper gets an answer.
        deliver(model_.whisper(target->id, name, "I am a simulated user and cannot reply."));
    }
}

void BnetChat::sendNews(int clientId) {
    // Seconds since the epoch, held in 32 bits. The second time field below lies 86400 seconds,
    // one day, earlier.
    const quint32 now = quint32(QDateTime::currentSecsSinceEpoch());
    // One entry whose text holds both lines: the text starts at offset 21.
    out_.send(clientId, PacketWriter()
                            .byte(1)
                            .dword(now)
                            .dword(now - 86400)
                            .dword(now)
                            .dword(now)
                            .string(kNews)
                            .bnet(SID_NEWS_INFO));
}

// Lists the first channel, then the standing ones, then those in the model. Names are compared
// without case and the first spelling stays: a live "trading" is not added beside "Trading".
void BnetChat::sendChannelList(int clientId) {
    QList<QByteArray> names{firstChannel_};
    const auto add = [&names](const QByteArray& name) {
        for (const QByteArray& known : std::as_const(names)) {
            if (known.compare(name, Qt::CaseInsensitive) == 0)
                return;
        }
        names.append(name);
    };
    for (const QByteArray& name : kStandingChannels)
        add(name);
    for (const QByteArray& name : model_.channels())
        add(name);
    // Channel names come from clients; the list stops before it outgrows one packet.
    PacketWriter out;
    for (const QByteArray& name : std::as_const(names)) {
        // The 2 covers the terminator of this name and the empty string that closes the list.
        if (out.body().size() + name.size() + 2 > kMaxBnetPacket - kBnetHeader)
            break;
        out.string(name);
    }
    // The closing empty string is written even when the loop stopped early, so a shortened list
    // still ends properly.
    out_.send(clientId, out.string({}).bnet(SID_GETCHANNELLIST));
}

} // namespace localrealm

#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>

namespace localrealm {

// Someone in chat: a client connection (id > 0) or a simulated user (id < 0).
struct ChatMember {
    int id = 0;
    QByteArray name; // unique in chat
    QByteArray statstring;
    quint32 flags = 0;
    qint32 ping = 0;
};

// One SID_CHATEVENT as it is to be sent.
struct ChatEvent {
    quint32 id = 0;
    quint32 flags = 0;
    qint32 ping = 0;
    QByteArray user;
    QByteArray text;
};

// One step of what a change means, in the order it is to be taken: an event for one client,
// an event for every client in a channel (but one, the sender of a line), a client that
// starts or stops reading a channel's events, or the ShowUser event of every member of a
// channel but the last to join (who joined with this step: its list of who was there). Channel
// steps are made once for everyone, not once per member: a join in a channel of thousands is one
// event for each of them.
struct ChatDelivery {
    enum class Kind : quint8 { ToClient, ToChannel, Enters, Leaves, ShowsMembers };
    Kind kind = Kind::ToClient;
    int to = 0;         // the client (ToClient, Enters, Leaves, ShowsMembers)
    ChatEvent event;    // ToClient, ToChannel
    QByteArray channel; // lower-case name (ToChannel, Enters, ShowsMembers)
    int except = 0;     // ToChannel: the client left out, 0 none
};
using Deliveries = QList<ChatDelivery>;

// Who is in chat and in which channel, and which events each change means for whom. It knows
// no sockets: every change returns the events to send, in order, and only for clients
// (simulated users receive nothing): a ToChannel step is for every client that entered the
// channel and has not left it (Enters and Leaves steps, which only clients get). Channel and
// user names match without regard to case.
class ChannelModel {
  public:
    explicit ChannelModel(quint32 channelFlags);

    // `wanted` when no one in chat has that name, else wanted#2, wanted#3, ...
    QByteArray uniqueName(const QByteArray& wanted) const;
    // False when the id or the name is already in chat.
    bool enter(const ChatMember& member);
    // Leaves the member's channel and chat.
    Deliveries exit(int id);

    // Moves the member into `channel` (created when needed): the old channel sees it leave;
    // a client joiner gets the channel event and every member shown, itself first; the others
    // see it join. The first member of a channel is its operator. Joining the channel one is
    // in already changes nothing.
    Deliveries join(int id, const QByteArray& channel);
    // Leaves the channel but stays in chat. When the operator leaves, the longest-standing
    // member becomes operator and everyone left is told with a flags event.
    Deliveries part(int id);

    Deliveries talk(int id, const QByteArray& text) const;  // to the others in the channel
    Deliveries emote(int id, const QByteArray& text) const; // to everyone in it, sender too
    // To the sender a whisper-to event, to the target (if a client) a whisper-from event; an
    // error event to the sender when no one in chat has that name.
    Deliveries whisper(int from, const QByteArray& target, const QByteArray& text) const;
    void setPing(int id, qint32 ping);

    const ChatMember* member(int id) const;
    const ChatMember* memberByName(const QByteArray& name) const;
    QByteArray channelOf(int id) const; // its display name; empty when in no channel
    QList<QByteArray> channels() const;
    QList<QByteArray> memberNames(const QByteArray& channel) const;
    QList<int> memberIds(const QByteArray& channel) const;
    // By lower-case name: in join order.
    QList<int> membersOf(const QByteArray& key) const;
    // Changes whenever a member of the channel leaves or what its ShowUser event says changes
    // (flags, ping), but not when one joins; 0 when there is no such channel. A list of the
    // channel's ShowUser events made for one stamp stays true for it, longer by the joiners.
    quint64 rosterStamp(const QByteArray& key) const;
    int channelCount() const { return int(channels_.size()); }
    QList<int> chatIds() const;
    QList<QByteArray> chatNames() const;

  private:
    struct Channel {
        QByteArray name;
        QList<int> members; // in join order
        quint64 stamp = 0;
    };
    void touch(const QByteArray& key);

    quint32 channelFlags_;
    QHash<int, ChatMember> members_;
    QHash<QByteArray, int> byName_;       // lower-case unique name -> id
    QHash<int, QByteArray> where_;        // id -> lower-case channel name
    QHash<QByteArray, Channel> channels_; // by lower-case name
    QList<int> order_;                    // chat entry order, for stable listings
    quint64 nextStamp_ = 1;
};

} // namespace localrealm

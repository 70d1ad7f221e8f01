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

struct ChatDelivery {
    int to = 0; // always a client id
    ChatEvent event;
};
using Deliveries = QList<ChatDelivery>;

// One event for many clients alike (a join, for everyone already in the channel): made once
// and sent to each, rather than one delivery apiece.
struct Fanout {
    ChatEvent event;
    QList<int> to;
};

// Who is in chat and in which channel, and which events each change means for whom. It knows
// no sockets: every change returns the events to send, in order, and only for clients
// (simulated users receive nothing). Channel and user names match without regard to case.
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
    // in already changes nothing. With `others`, the others' join events are left out of what
    // it returns and said there instead, to be sent after it.
    Deliveries join(int id, const QByteArray& channel, Fanout* others = nullptr);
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
    QList<int> chatIds() const;
    QList<QByteArray> chatNames() const;

  private:
    struct Channel {
        QByteArray name;
        QList<int> members; // in join order
    };

    quint32 channelFlags_;
    QHash<int, ChatMember> members_;
    QHash<QByteArray, int> byName_;       // lower-case unique name -> id
    QHash<int, QByteArray> where_;        // id -> lower-case channel name
    QHash<QByteArray, Channel> channels_; // by lower-case name
    QList<int> order_;                    // chat entry order, for stable listings
};

} // namespace localrealm

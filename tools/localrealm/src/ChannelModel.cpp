#include "ChannelModel.h"

#include "host/protocol/MessageIds.h"

#include <algorithm>

namespace localrealm {
namespace {

const QByteArray kNotLoggedOn = "That user is not logged on.";

ChatEvent userEvent(quint32 id, const ChatMember& who, const QByteArray& text) {
    return {id, who.flags, who.ping, who.name, text};
}

ChatDelivery toClient(int to, ChatEvent event) {
    return {ChatDelivery::Kind::ToClient, to, std::move(event), {}, 0};
}

ChatDelivery toChannel(const QByteArray& key, ChatEvent event, int except = 0) {
    return {ChatDelivery::Kind::ToChannel, 0, std::move(event), key, except};
}

} // namespace

ChannelModel::ChannelModel(quint32 channelFlags) : channelFlags_(channelFlags) {}

QByteArray ChannelModel::uniqueName(const QByteArray& wanted) const {
    if (!byName_.contains(wanted.toLower()))
        return wanted;
    for (int n = 2;; ++n) {
        const QByteArray candidate = wanted + '#' + QByteArray::number(n);
        if (!byName_.contains(candidate.toLower()))
            return candidate;
    }
}

bool ChannelModel::enter(const ChatMember& member) {
    if (member.id == 0 || member.name.isEmpty() || members_.contains(member.id) ||
        byName_.contains(member.name.toLower()))
        return false;
    members_.insert(member.id, member);
    byName_.insert(member.name.toLower(), member.id);
    order_.append(member.id);
    return true;
}

Deliveries ChannelModel::exit(int id) {
    Deliveries out = part(id);
    const auto it = members_.constFind(id);
    if (it != members_.constEnd()) {
        byName_.remove(it->name.toLower());
        members_.erase(it);
        order_.removeOne(id);
    }
    return out;
}

Deliveries ChannelModel::join(int id, const QByteArray& channel) {
    const QByteArray name = channel.trimmed();
    const QByteArray key = name.toLower();
    if (!members_.contains(id) || key.isEmpty() || where_.value(id) == key)
        return {};
    Deliveries out = part(id);

    Channel& room = channels_[key];
    if (room.name.isEmpty()) {
        room.name = name;
        room.stamp = nextStamp_++;
    }
    ChatMember& joiner = members_[id];
    if (room.members.isEmpty())
        joiner.flags |= kFlagOperator;
    else
        joiner.flags &= ~kFlagOperator;
    room.members.append(id);
    where_.insert(id, key);

    if (id > 0) {
        out.append(toClient(id, {chatevent::Channel, channelFlags_, 0, joiner.name, room.name}));
        out.append(toClient(id, userEvent(chatevent::ShowUser, joiner, joiner.statstring)));
        if (room.members.size() > 1)
            out.append({ChatDelivery::Kind::ShowsMembers, id, {}, key, 0});
    }
    // Everyone there before hears of it, after what the joiner gets; then it reads the channel.
    out.append(toChannel(key, userEvent(chatevent::Join, joiner, joiner.statstring)));
    if (id > 0)
        out.append({ChatDelivery::Kind::Enters, id, {}, key, 0});
    return out;
}

Deliveries ChannelModel::part(int id) {
    const QByteArray key = where_.take(id);
    if (key.isEmpty())
        return {};
    Deliveries out;
    // What the channel said before it left is still the leaver's to get; nothing after.
    if (id > 0)
        out.append({ChatDelivery::Kind::Leaves, id, {}, {}, 0});
    Channel& room = channels_[key];
    room.members.removeOne(id);
    room.stamp = nextStamp_++;
    ChatMember& leaver = members_[id];
    const bool wasOperator = leaver.flags & kFlagOperator;
    out.append(toChannel(key, userEvent(chatevent::Leave, leaver, {})));
    leaver.flags &= ~kFlagOperator;

    if (room.members.isEmpty()) {
        channels_.remove(key);
        return out;
    }
    if (wasOperator) {
        ChatMember& heir = members_[room.members.first()];
        heir.flags |= kFlagOperator;
        out.append(toChannel(key, userEvent(chatevent::UserFlags, heir, heir.statstring)));
    }
    return out;
}

Deliveries ChannelModel::talk(int id, const QByteArray& text) const {
    const ChatMember* speaker = member(id);
    const auto where = where_.constFind(id);
    if (!speaker || where == where_.constEnd())
        return {};
    return {toChannel(where.value(), userEvent(chatevent::Talk, *speaker, text), id)};
}

Deliveries ChannelModel::emote(int id, const QByteArray& text) const {
    const ChatMember* speaker = member(id);
    const auto where = where_.constFind(id);
    if (!speaker || where == where_.constEnd())
        return {};
    return {toChannel(where.value(), userEvent(chatevent::Emote, *speaker, text))};
}

Deliveries ChannelModel::whisper(int from, const QByteArray& target, const QByteArray& text) const {
    Deliveries out;
    const ChatMember* sender = member(from);
    if (!sender)
        return out;
    const ChatMember* receiver = memberByName(target);
    if (!receiver) {
        if (from > 0)
            out.append(toClient(from, {chatevent::Error, 0, 0, QByteArray(), kNotLoggedOn}));
        return out;
    }
    if (from > 0)
        out.append(toClient(from, userEvent(chatevent::WhisperTo, *receiver, text)));
    if (receiver->id > 0)
        out.append(toClient(receiver->id, userEvent(chatevent::WhisperFrom, *sender, text)));
    return out;
}

void ChannelModel::setPing(int id, qint32 ping) {
    const auto it = members_.find(id);
    if (it == members_.end() || it->ping == ping)
        return;
    it->ping = ping;
    if (const auto where = where_.constFind(id); where != where_.constEnd())
        touch(where.value());
}

const ChatMember* ChannelModel::member(int id) const {
    const auto it = members_.constFind(id);
    return it == members_.constEnd() ? nullptr : &it.value();
}

const ChatMember* ChannelModel::memberByName(const QByteArray& name) const {
    const auto it = byName_.constFind(name.toLower());
    return it == byName_.constEnd() ? nullptr : member(it.value());
}

QByteArray ChannelModel::channelOf(int id) const {
    const auto it = where_.constFind(id);
    return it == where_.constEnd() ? QByteArray() : channels_.value(it.value()).name;
}

QList<QByteArray> ChannelModel::channels() const {
    QList<QByteArray> names;
    for (const Channel& room : channels_)
        names.append(room.name);
    std::sort(names.begin(), names.end());
    return names;
}

QList<QByteArray> ChannelModel::memberNames(const QByteArray& channel) const {
    QList<QByteArray> names;
    for (const int id : memberIds(channel))
        names.append(members_.value(id).name);
    return names;
}

QList<int> ChannelModel::memberIds(const QByteArray& channel) const {
    const auto it = channels_.constFind(channel.trimmed().toLower());
    return it == channels_.constEnd() ? QList<int>() : it->members;
}

QList<int> ChannelModel::chatIds() const {
    return order_;
}

QList<int> ChannelModel::membersOf(const QByteArray& key) const {
    const auto it = channels_.constFind(key);
    return it == channels_.constEnd() ? QList<int>() : it->members;
}

quint64 ChannelModel::rosterStamp(const QByteArray& key) const {
    const auto it = channels_.constFind(key);
    return it == channels_.constEnd() ? 0 : it->stamp;
}

void ChannelModel::touch(const QByteArray& key) {
    const auto it = channels_.find(key);
    if (it != channels_.end())
        it->stamp = nextStamp_++;
}

QList<QByteArray> ChannelModel::chatNames() const {
    QList<QByteArray> names;
    for (const int id : order_)
        names.append(members_.value(id).name);
    return names;
}

} // namespace localrealm

#include "ChannelModel.h"

#include "host/protocol/MessageIds.h"

#include <algorithm>

namespace localrealm {
namespace {

const QByteArray kNotLoggedOn = "That user is not logged on.";

ChatEvent userEvent(quint32 id, const ChatMember& who, const QByteArray& text) {
    return {id, who.flags, who.ping, who.name, text};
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

Deliveries ChannelModel::join(int id, const QByteArray& channel, Fanout* others) {
    const QByteArray name = channel.trimmed();
    const QByteArray key = name.toLower();
    if (!members_.contains(id) || key.isEmpty() || where_.value(id) == key)
        return {};
    Deliveries out = part(id);

    Channel& room = channels_[key];
    if (room.name.isEmpty())
        room.name = name;
    ChatMember& joiner = members_[id];
    if (room.members.isEmpty())
        joiner.flags |= kFlagOperator;
    else
        joiner.flags &= ~kFlagOperator;
    room.members.append(id);
    where_.insert(id, key);
    out.reserve(out.size() + 2 * room.members.size() + 1);

    if (id > 0) {
        out.append({id, {chatevent::Channel, channelFlags_, 0, joiner.name, room.name}});
        out.append({id, userEvent(chatevent::ShowUser, joiner, joiner.statstring)});
        for (const int other : std::as_const(room.members)) {
            if (other == id)
                continue;
            const ChatMember& shown = *members_.constFind(other);
            out.append({id, userEvent(chatevent::ShowUser, shown, shown.statstring)});
        }
    }
    if (others) {
        others->event = userEvent(chatevent::Join, joiner, joiner.statstring);
        others->to.clear();
        others->to.reserve(room.members.size());
        for (const int other : std::as_const(room.members)) {
            if (other != id && other > 0)
                others->to.append(other);
        }
        return out;
    }
    for (const int other : std::as_const(room.members)) {
        if (other != id && other > 0)
            out.append({other, userEvent(chatevent::Join, joiner, joiner.statstring)});
    }
    return out;
}

Deliveries ChannelModel::part(int id) {
    const QByteArray key = where_.take(id);
    if (key.isEmpty())
        return {};
    Deliveries out;
    Channel& room = channels_[key];
    room.members.removeOne(id);
    ChatMember& leaver = members_[id];
    const bool wasOperator = leaver.flags & kFlagOperator;
    for (const int other : std::as_const(room.members)) {
        if (other > 0)
            out.append({other, userEvent(chatevent::Leave, leaver, {})});
    }
    leaver.flags &= ~kFlagOperator;

    if (room.members.isEmpty()) {
        channels_.remove(key);
        return out;
    }
    if (wasOperator) {
        ChatMember& heir = members_[room.members.first()];
        heir.flags |= kFlagOperator;
        for (const int other : std::as_const(room.members)) {
            if (other > 0)
                out.append({other, userEvent(chatevent::UserFlags, heir, heir.statstring)});
        }
    }
    return out;
}

Deliveries ChannelModel::talk(int id, const QByteArray& text) const {
    Deliveries out;
    const ChatMember* speaker = member(id);
    if (!speaker)
        return out;
    for (const int other : memberIds(channelOf(id))) {
        if (other != id && other > 0)
            out.append({other, userEvent(chatevent::Talk, *speaker, text)});
    }
    return out;
}

Deliveries ChannelModel::emote(int id, const QByteArray& text) const {
    Deliveries out;
    const ChatMember* speaker = member(id);
    if (!speaker)
        return out;
    for (const int other : memberIds(channelOf(id))) {
        if (other > 0)
            out.append({other, userEvent(chatevent::Emote, *speaker, text)});
    }
    return out;
}

Deliveries ChannelModel::whisper(int from, const QByteArray& target, const QByteArray& text) const {
    Deliveries out;
    const ChatMember* sender = member(from);
    if (!sender)
        return out;
    const ChatMember* receiver = memberByName(target);
    if (!receiver) {
        if (from > 0)
            out.append(
                ChatDelivery{from, ChatEvent{chatevent::Error, 0, 0, QByteArray(), kNotLoggedOn}});
        return out;
    }
    if (from > 0)
        out.append({from, userEvent(chatevent::WhisperTo, *receiver, text)});
    if (receiver->id > 0)
        out.append({receiver->id, userEvent(chatevent::WhisperFrom, *sender, text)});
    return out;
}

void ChannelModel::setPing(int id, qint32 ping) {
    const auto it = members_.find(id);
    if (it != members_.end())
        it->ping = ping;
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

QList<QByteArray> ChannelModel::chatNames() const {
    QList<QByteArray> names;
    for (const int id : order_)
        names.append(members_.value(id).name);
    return names;
}

} // namespace localrealm

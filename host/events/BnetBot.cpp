#include "BnetBot.h"

#include "protocol/PacketReader.h"

#include "plugins/PluginObject.h"
#include "plugins/PluginSet.h"
#include "registry/Registry.h"

#include <array>

namespace {

using namespace PluginContract;

// One chat event delivered to one member, the fields in the member's order.
using ChatCall = bool (*)(PluginObject&, qint16&, ChatEventFields&);

// Which fields of the message each chat layout takes, written once per layout.
template <Member M> constexpr ChatCall chatCall() {
    constexpr Layout layout = kLayouts[M];
    if constexpr (layout == BotUserFlagsMessagePing)
        return [](PluginObject& p, qint16& id, ChatEventFields& e) {
            return p.call<M>(id, e.username, e.flags, e.text, e.ping);
        };
    else if constexpr (layout == BotUserFlags)
        return [](PluginObject& p, qint16& id, ChatEventFields& e) {
            return p.call<M>(id, e.username, e.flags);
        };
    else if constexpr (layout == BotUserFlagsMessage)
        return [](PluginObject& p, qint16& id, ChatEventFields& e) {
            return p.call<M>(id, e.username, e.flags, e.text);
        };
    else if constexpr (layout == BotTextFlags)
        return [](PluginObject& p, qint16& id, ChatEventFields& e) {
            return p.call<M>(id, e.text, e.flags);
        };
    else if constexpr (layout == BotText)
        return
            [](PluginObject& p, qint16& id, ChatEventFields& e) { return p.call<M>(id, e.text); };
    else
        return nullptr; // not a member a chat event reaches
}

constexpr ChatCall kChatCalls[MemberCount] = {
#define QUORVIL_X(name, layout) chatCall<name>(),
    QUORVIL_PLUGIN_MEMBERS(QUORVIL_X)
#undef QUORVIL_X
};

struct Route {
    Member member = OnUnknown;
    ChatCall call = kChatCalls[OnUnknown];
};

constexpr int maxChatId() {
    int max = 0;
    for (const ChatRoute& r : kChatRoutes)
        max = r.id > max ? r.id : max;
    return max;
}

// Indexed by event id, so finding the member is one bounds check and one load.
constexpr auto kRoutes = [] {
    std::array<Route, maxChatId() + 1> routes{};
    for (const ChatRoute& r : kChatRoutes)
        routes[r.id] = {r.member, kChatCalls[r.member]};
    return routes;
}();

constexpr bool everyRouteCalls() {
    for (const Route& r : kRoutes)
        if (!r.call)
            return false;
    return true;
}
static_assert(everyRouteCalls(), "a chat event reaches a member that takes no chat fields");

const Route& routeOf(qint32 id) {
    static constexpr Route kUnknown{};
    return id >= 0 && id < qint32(kRoutes.size()) ? kRoutes[id] : kUnknown;
}

} // namespace

qint32 BnetBot::MakeLong(QByteArrayView x) {
    return x.size() < 4 ? 0 : PacketReader::dwordAt(x, 0);
}

namespace {

// Where the two texts of a message are: the name's zero byte ends it, and
// the text starts after it; without that zero there is no text.
struct TextSpans {
    QByteArrayView username;
    QByteArrayView text;
};

TextSpans spansOf(QByteArrayView databuf) {
    using PacketReader::stringViewAt;
    TextSpans t;
    t.username = stringViewAt(databuf, 28);
    const qsizetype textAt = 29 + t.username.size();
    if (databuf.size() > 28 && textAt <= databuf.size() && databuf.at(textAt - 1) == '\0')
        t.text = stringViewAt(databuf, textAt);
    return t;
}

void numbersOf(QByteArrayView databuf, ChatEventFields& e) {
    using PacketReader::viewAt;
    e.id = BnetBot::MakeLong(viewAt(databuf, 4, 4));
    e.flags = BnetBot::MakeLong(viewAt(databuf, 8, 4));
    e.ping = BnetBot::MakeLong(viewAt(databuf, 12, 4));
}

// `part` of `whole` as a QByteArray on whole's memory: one more count on it,
// no allocation. Only where the zero after the part is whole's own, so the
// text ends in a zero as every QByteArray's does; else (and for memory that
// is not whole's to share) a copy.
QByteArray shared(const QByteArray& whole, QByteArrayView part) {
    if (part.isEmpty())
        return part.toByteArray();
    QByteArray::DataPointer& d = const_cast<QByteArray&>(whole).data_ptr();
    const qsizetype at = part.data() - d.data();
    if (!d.d_ptr() || at + part.size() >= d.size || d.data()[at + part.size()] != '\0')
        return part.toByteArray();
    QByteArray::DataPointer piece(d.d_ptr(), d.data() + at, part.size());
    piece.ref();
    return QByteArray(std::move(piece));
}

} // namespace

ChatEventFields BnetBot::Decode(QByteArrayView databuf) {
    ChatEventFields e;
    numbersOf(databuf, e);
    const TextSpans t = spansOf(databuf);
    e.username = t.username.toByteArray();
    e.text = t.text.toByteArray();
    return e;
}

ChatEventFields BnetBot::Decode(const QByteArray& databuf) {
    ChatEventFields e;
    numbersOf(databuf, e);
    const TextSpans t = spansOf(databuf);
    e.username = shared(databuf, t.username);
    e.text = shared(databuf, t.text);
    return e;
}

void BnetBot::DispatchMessage(const QByteArray& databuf, qint16& BotID) {
    ChatEventFields e = Decode(databuf);
    const Route& route = routeOf(e.id);
    if (route.member == OnChannel) {
        m_registry.setChannel(BotID, e.text);
        m_registry.setStatus(BotID, "In Channel");
    }
    if (watcher)
        watcher(BotID, e);
    if (const PluginSet::InCall plugin{m_plugins, BotID})
        route.call(*plugin, BotID, e);
}

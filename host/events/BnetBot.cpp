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

ChatEventFields BnetBot::Decode(QByteArrayView databuf) {
    ChatEventFields e;
    using PacketReader::stringViewAt;
    using PacketReader::viewAt;
    e.id = MakeLong(viewAt(databuf, 4, 4));
    e.flags = MakeLong(viewAt(databuf, 8, 4));
    e.ping = MakeLong(viewAt(databuf, 12, 4));
    e.username = stringViewAt(databuf, 28).toByteArray();
    // The text starts after the name's zero byte; without one there is no text.
    const qsizetype textAt = 29 + e.username.size();
    if (databuf.size() > 28 && textAt <= databuf.size() && databuf.at(textAt - 1) == '\0')
        e.text = stringViewAt(databuf, textAt).toByteArray();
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
    if (const auto plugin = m_plugins.plugin(BotID))
        route.call(*plugin, BotID, e);
}

#include "Core.h"

#include "API.h"

#include "connection/SocketEvents.h"
#include "plugins/PluginObject.h"

#include <platform/HeapTrim.h>

namespace {

// The line a plugin's window may show when the bot's connection ends.
QByteArray EndedLine(BotConnection::EndReason why) {
    using R = BotConnection::EndReason;
    switch (why) {
    case R::ByUser:
        return "Disconnected.";
    case R::ByPeer:
        return "Disconnected: the server closed the connection.";
    case R::Stalled:
        return "Disconnected: the logon could not go on.";
    case R::Refused:
        return "Disconnected: the server refused the logon.";
    case R::BadPacket:
        return "Disconnected: the server sent what cannot be read.";
    case R::SocketError:
        return "Disconnected: the connection failed.";
    case R::None:
        break;
    }
    return "Disconnected.";
}

// Beyond the contract's members: a plugin that has OnConnectionEnded hears
// when its bot's connection ends; one without it is not asked, nor told off.
void TellConnectionEnded(PluginSet& plugins, int botId, BotConnection::EndReason why) {
    const auto plugin = plugins.plugin(botId);
    QObject* object = plugin ? plugin->object() : nullptr;
    if (!object)
        return;
    const qvcom::Member member =
        qvcom::Resolve(object->metaObject(), PluginContract::kOnConnectionEnded);
    if (!member.valid())
        return;
    qint16 id = qint16(botId);
    QByteArray line = EndedLine(why);
    qvcom::InvokeWith(object, member, nullptr, id, line);
}

} // namespace

Core::Core(const QString& folder, MessageDoor* messageDoor, QObject* parent)
    : Registry(folder, messageDoor, parent) {
    // After a join storm the heap holds what the bots' input took; it goes back.
    // Not while input waits to be handled, which is when a trim costs most.
    (new platform::HeapTrim(this))->setBusy([this] { return !net.network.idle(); });
    // What each bot's connection receives goes to the logon and the chat.
    SocketEvents::Wire(net);
    // What the connections change in the bot list, the list shows.
    connect(&net, &BotConnections::statusChanged, this, &Registry::setStatus);
    connect(&net, &BotConnections::connectionEnded, this,
            [this](int botId, BotConnection::EndReason why) {
                TellConnectionEnded(plugins, botId, why);
            });
    plugins.makeHostApi = [this] {
        auto* api = new API(*this);
        api->setParent(this);
        return api;
    };
}

// Members go in reverse: the connections (their sockets first) before the
// dispatcher and the plugins, and those before the registry's tables.
Core::~Core() = default;

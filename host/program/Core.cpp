#include "Core.h"

#include "API.h"

#include "plugins/PluginObject.h"

Core::Core(const QString& folder, MessageDoor* messageDoor, QObject* parent)
    : Registry(folder, messageDoor, parent) {
    // What the connections change in the bot list, the list shows.
    connect(&net, &BotConnections::statusChanged, this, &Registry::setStatus);
    plugins.makeHostApi = [this] {
        auto* api = new API(*this);
        api->setParent(this);
        return api;
    };
}

// Members go in reverse: the connections (their sockets first) before the
// dispatcher and the plugins, and those before the registry's tables.
Core::~Core() = default;

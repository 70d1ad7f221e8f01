#include "ConnectionShared.h"

#include "registry/Registry.h"

ConnectionShared::ConnectionShared(Registry& reg, PluginSet& pluginSet, BnetBot& dispatcher)
    : registry(reg), console(reg.console), plugins(pluginSet), chat(dispatcher) {}

// A bot goes direct or through its own SOCKS setting, which is our own
// protocol on its socket: never through a proxy of the environment or the
// desktop, and without asking the system for one on every connect. The
// network loop's sockets know of no other.
BotSocket* ConnectionShared::makeSocket(int botId, BotSocket::Handlers handlers) {
    return socketFactory ? socketFactory(network, botId, std::move(handlers))
                         : new BotSocket(network, botId, std::move(handlers));
}

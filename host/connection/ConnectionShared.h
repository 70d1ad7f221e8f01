#pragma once

#include "BotSocket.h"
#include "PacketBuffer.h"

#include "transport/Transport.h"

#include <QByteArray>
#include <QString>

#include <functional>

class BnetBot;
class Console;
class PluginSet;
class QObject;
class Registry;

// What every bot's connection in a run shares: the registry it reports to,
// the plugins and the chat-event dispatcher its chat reaches, the one packet
// builder, the network threads its sockets are served by, where its sockets
// come from, how it resolves names, and one allowance of input handling per
// turn of the event loop. Whoever holds the connections says which bot a
// BotId names (PacketSinks).
class ConnectionShared : public PacketSinks {
  public:
    ConnectionShared(Registry& registry, PluginSet& plugins, BnetBot& chat);
    ConnectionShared(const ConnectionShared&) = delete;
    ConnectionShared& operator=(const ConnectionShared&) = delete;

    Registry& registry;
    Console& console;
    PluginSet& plugins;
    BnetBot& chat;
    PacketBuffer packet{*this};

    // The network threads: every bot's sockets are theirs.
    transport::Transport network;
    // Every socket comes from here; a test may hand out its own.
    std::function<BotSocket*(transport::Transport&, int botId, BotSocket::Handlers)> socketFactory;
    BotSocket* makeSocket(int botId, BotSocket::Handlers handlers);

    // Resolves a host name without blocking; `done` gets the first IPv4
    // address as dotted text, or nothing. Empty: the system's resolver.
    std::function<void(const QString& host, QObject* context,
                       std::function<void(const QByteArray& dotted)> done)>
        lookupHost;

    // Every bot's input shares one allowance per turn of the event loop, so a
    // turn in which thousands of bots have input still ends soon and the
    // window's own events come next; what waited goes first in the next turn.
    // At least one packet is handled in every turn (see transport::Transport).
    qint64& turnAllowanceNs = network.turnAllowanceNs;

  protected:
    ~ConnectionShared() = default;
};

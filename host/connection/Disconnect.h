#pragma once

class BotConnections;

namespace Disconnect {

void DisconnectBot(BotConnections& net, int row);
void DisconnectCommand(BotConnections& net, int selectedRow);
void Reconnect(BotConnections& net, int selectedRow);
void DisconnectAll(BotConnections& net);
void SetAutoConnect(BotConnections& net, bool checked);

void WatchdogTick(BotConnections& net);
void ReconnectionTick(BotConnections& net);

} // namespace Disconnect

#pragma once

class BotConnections;

namespace ConnectPath {

// The context-menu commands say it one way, the queue and the setup dialog another.
enum class Wording { Command, Queue };

// False (after bringing the dialog forward with its message) while the setup dialog is shown.
bool ConfigWindowGuard(BotConnections& net);

void ConnectBot(BotConnections& net, int botId, Wording wording);
// Opens the bot's Battle.net socket, to its proxy or to its server.
void OpenBattleNet(BotConnections& net, int botId);

void Connect(BotConnections& net, int selectedRow);
void ConnectAll(BotConnections& net);
void QueueTick(BotConnections& net);

} // namespace ConnectPath

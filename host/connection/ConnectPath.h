#pragma once

class BotConnection;
class BotConnections;

namespace ConnectPath {

// The context-menu commands say it one way, the queue and the setup dialog another.
enum class Wording { Command, Queue };

// False (after bringing the dialog forward with its message) while the setup dialog is shown.
bool ConfigWindowGuard(BotConnections& net);

// How a connect began: under way, or not at all for hash files that are not
// there or a bot deleted meanwhile.
enum class Begun { Connecting, NoHashFolder, MissingHashFiles, Gone };
Begun ConnectBot(BotConnection& c, Wording wording);
// The same by BotId; nothing for no such bot.
void ConnectBot(BotConnections& net, int botId, Wording wording);
// Opens the bot's Battle.net socket, to its proxy or to its server.
void OpenBattleNet(BotConnection& c);

void Connect(BotConnections& net, int selectedRow);
void ConnectAll(BotConnections& net);
void QueueTick(BotConnections& net);

} // namespace ConnectPath

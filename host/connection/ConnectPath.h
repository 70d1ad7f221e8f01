#pragma once

class Core;

namespace ConnectPath {

// The context-menu commands say it one way, the queue and the setup dialog another.
enum class Wording { Command, Queue };

// False (after bringing the dialog forward with its message) while the setup dialog is shown.
bool ConfigWindowGuard(Core& core);

void ConnectBot(Core& core, int botId, Wording wording);
// Opens the bot's Battle.net socket, to its proxy or to its server.
void OpenBattleNet(Core& core, int botId);

void Connect(Core& core, int selectedRow);
void ConnectAll(Core& core);
void QueueTick(Core& core);

} // namespace ConnectPath

#pragma once

class Core;

namespace Disconnect {

void DisconnectBot(Core& core, int row);
void DisconnectCommand(Core& core, int selectedRow);
void Reconnect(Core& core, int selectedRow);
void DisconnectAll(Core& core);
void SetAutoConnect(Core& core, bool checked);

void WatchdogTick(Core& core);
void ReconnectionTick(Core& core);

} // namespace Disconnect

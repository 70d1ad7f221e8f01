#pragma once

#include <QByteArray>

class Core;
struct BotRecord;

namespace Startup {

// From the first window event to every configured bot loaded, none connected.
void Startup(Core& core);
void LoadBots(Core& core);
// Loads the bot of row/BotId i from its section: record, plugin, sockets, row, tray item.
void LoadBot(Core& core, int i);
// The same for bot `botId` in row `row` (a bot brought back after a deletion).
void LoadBot(Core& core, int botId, int row);
void AddBotRow(Core& core, int row, const BotRecord& record, const QByteArray& server,
               const QByteArray& product, const QByteArray& plugin);
int ProductIcon(const QByteArray& product);
// The icon a new row gets; differs from ProductIcon for "pscs" and "npss".
int RowIcon(const QByteArray& product);

QString Caption();

} // namespace Startup

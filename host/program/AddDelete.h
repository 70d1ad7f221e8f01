#pragma once

#include <platform/IniFile.h>

#include <QList>
#include <QString>

class Core;
struct BotSettings;

// Making a new bot's row and taking a bot away again. Widget-free: the setup
// dialog does the part the user sees.
namespace AddDelete {

// The first half of Add Bot: guard, plugin discovery, the new row and its
// reserved BotId in both maps. Returns that BotId, or 0 when refused.
int BeginAdd(Core& core);
// While the bot the dialog edits is the newest one and not yet made.
bool InAddMode(const Core& core);
// Cancel in add mode: the new row goes; the map entries stay, unused.
void CancelAdd(Core& core);
// Done in add mode: the row becomes a full bot (count, sockets, tray item, plugin).
void CompleteAdd(Core& core);

// Configure on `row` (1-based): guard, plugin discovery, and the bot the
// dialog now edits. `shown` receives the bot's settings as stored (a proxy
// switched on without a type is then repaired in the file and the record,
// while the dialog shows what was stored). False when refused or no such row.
bool BeginConfigure(Core& core, int row, BotSettings* shown);

// The Delete command on `row` (1-based). Config.ini and Users.ini change as
// one step; when they cannot, the bot stays and the console says so. Keeps
// nothing for Undo (DeleteBots does).
void DeleteBot(Core& core, int row);

// Ends one bot's run and lets go of all it holds: its connections, its tray
// item, its plugin object and its row in the list. The row maps, the counts
// and the settings files are the caller's.
void ReleaseBot(Core& core, int row, int botId);

// What Undo needs of a deleted bot: its two sections as they were.
struct DeletedBot {
    platform::IniEntries config;
    platform::IniEntries users;
};

// The question Delete asks before it deletes these rows (1-based, ascending).
QString DeleteQuestion(const Core& core, const QList<int>& rows);
// Delete on several rows (1-based, any order): each goes as DeleteBot takes
// it, and together they become what Undo brings back.
void DeleteBots(Core& core, QList<int> rows);
bool CanUndo(const Core& core);
// The bots of the last Delete come back, in their old order, as new rows at
// the end of the list, each with its sections and a BotId of its own.
void UndoDelete(Core& core);
// At start-up: completes a deletion that the program did not live to finish.
void FinishInterruptedDelete(Core& core);

} // namespace AddDelete

#include "AddDelete.h"

#include "Core.h"
#include "Startup.h"
#include "registry/BotRecord.h"
#include "registry/modINI.h"

#include "connection/ConnectPath.h"
#include "connection/Disconnect.h"
#include "connection/SocketEvents.h"
#include "connection/modBNET.h"
#include "console/MessageDoor.h"
#include "program/PluginHost.h"

#include <platform/Text.h>

#include <algorithm>

namespace AddDelete {

int BeginAdd(Core& core) {
    if (!ConnectPath::ConfigWindowGuard(core.net))
        return 0;
    const int newRow = core.rowCount() + 1;
    const int newId = newRow + core.DeletedCount();
    // BotIds are 16-bit and never reused; refuse before anything changes.
    if (newId > kMaxBotId) {
        core.message(int(MessageDoor::Icon::Error),
                     QStringLiteral("No more bots can be added in this run. Restart the program "
                                    "to add more."));
        return 0;
    }
    PluginHost::ListPlugins(core);
    core.setAddingBot(true);
    Startup::AddBotRow(core, newRow, BotRecord{}, {}, {}, {});
    core.setEditBotId(newId);
    core.setRowToBot(newRow, newId);
    core.setBotToRow(newId, newRow);
    return newId;
}

bool BeginConfigure(Core& core, int row, BotSettings* shown) {
    if (!ConnectPath::ConfigWindowGuard(core.net))
        return false;
    if (core.rowCount() == 0 || row < 1 || row > core.rowCount())
        return false;
    if (row == core.rowCount())
        core.setAddingBot(false);
    PluginHost::ListPlugins(core);
    const int b = core.botAt(row);
    core.setEditBotId(b);
    *shown = core.bot(b);
    if (shown->UseSOCKS && shown->SOCKSType.isEmpty())
        modINI::DisableSOCKS(core, b);
    return true;
}

QString DeleteQuestion(const Core& core, const QList<int>& rows) {
    if (rows.isEmpty())
        return {};
    // Every name, up to a box that still fits on a screen.
    constexpr int kNamesShown = 10;
    QStringList names;
    for (int i = 0; i < rows.size() && i < kNamesShown; ++i)
        names << platform::DecodeText(core.GetBotName(rows[i]));
    if (rows.size() > kNamesShown)
        names << QStringLiteral("and %1 more").arg(rows.size() - kNamesShown);
    return rows.size() == 1
               ? QStringLiteral("Delete the bot %1?").arg(names.first())
               : QStringLiteral("Delete these %1 bots: %2?").arg(rows.size()).arg(names.join(", "));
}

bool InAddMode(const Core& core) {
    return core.AddingBot() && core.EditBotId() == core.rowCount() + core.DeletedCount();
}

void CancelAdd(Core& core) {
    if (!InAddMode(core))
        return;
    if (const int row = core.rowOf(core.EditBotId()))
        core.botList.removeRowAt(row);
}

void CompleteAdd(Core& core) {
    const int id = core.EditBotId();
    core.setBotCount(core.BotCount() + 1);
    core.net.create(id);
    core.tray.create(id, core.bot(id).Username);
    // A plugin that cannot be made is reported on the console; the bot is complete without it.
    PluginHost::CreatePluginFor(core, core.plugins, id);
    core.setAddingBot(false);
}

namespace {

// The deletion itself, once the guard has let it through; false when the
// files refused it and the bot stays.
bool deleteRow(Core& core, int row) {
    const int n = core.rowCount();
    if (n == 0 || row < 1 || row > n)
        return false;
    const int b = core.botAt(row);

    // One rewrite per file, both as one step: the sections below move up and
    // the last one goes. Refused when the files cannot follow, since rows and
    // sections would no longer match for the rest of the run.
    if (!core.ini.closeUpNumberedSections(
            {core.pathOf(modINI::kConfig), core.pathOf(modINI::kUsers)}, row, n,
            core.pathOf(modINI::kJournal))) {
        core.console.ConsolePrint(core.GetBotName(row) +
                                      " was not deleted: its settings could not be changed.",
                                  Colors::Red);
        return false;
    }

    ReleaseBot(core, row, b);

    for (int j = row; j <= n - 1; ++j) {
        core.setRowToBot(j, core.mappedBot(j + 1));
        core.setBotToRow(core.mappedBot(j), j);
    }
    core.setBotCount(core.BotCount() - 1);
    core.setDeletedCount(core.DeletedCount() + 1);
    return true;
}

DeletedBot shelve(Core& core, int row) {
    const QByteArray section = QByteArray::number(row);
    return {core.ini.readSection(core.pathOf(modINI::kConfig), section),
            core.ini.readSection(core.pathOf(modINI::kUsers), section)};
}

} // namespace

void ReleaseBot(Core& core, int row, int botId) {
    Disconnect::DisconnectBot(core.net, row);
    core.net.destroy(botId);
    modBNET::ReleaseNLS(core, botId);
    core.tray.remove(botId);
    core.plugins.release(botId);
    core.botList.removeRowAt(row);
}

void DeleteBot(Core& core, int row) {
    if (!ConnectPath::ConfigWindowGuard(core.net))
        return;
    // Nothing is kept for Undo here, so a deletion costs no more than its
    // files' rewrite; an older Delete is then no longer the last one.
    if (deleteRow(core, row))
        core.deletedBots.clear();
}

void DeleteBots(Core& core, QList<int> rows) {
    if (!ConnectPath::ConfigWindowGuard(core.net))
        return;
    // From the bottom up, so the rows still to go keep their numbers.
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    QList<DeletedBot> gone;
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
        DeletedBot bot = shelve(core, *it);
        if (deleteRow(core, *it))
            gone.prepend(std::move(bot));
    }
    if (!gone.isEmpty())
        core.deletedBots = std::move(gone);
}

bool CanUndo(const Core& core) {
    return !core.deletedBots.isEmpty();
}

void UndoDelete(Core& core) {
    if (!ConnectPath::ConfigWindowGuard(core.net))
        return;
    const QString config = core.pathOf(modINI::kConfig);
    const QString users = core.pathOf(modINI::kUsers);
    while (!core.deletedBots.isEmpty()) {
        const DeletedBot& bot = core.deletedBots.first();
        // The same numbers an Add Bot would take.
        const int row = core.rowCount() + 1;
        const int id = row + core.DeletedCount();
        if (id > kMaxBotId)
            break;
        const QByteArray section = QByteArray::number(row);
        if (!core.ini.replaceSection(config, section, bot.config) ||
            (!bot.users.isEmpty() && !core.ini.replaceSection(users, section, bot.users))) {
            core.ini.deleteSection(config, section);
            core.console.ConsolePrint(
                QStringLiteral("A deleted bot could not be brought back: its settings could "
                               "not be written."),
                Colors::Red);
            return;
        }
        core.setBotCount(core.BotCount() + 1);
        Startup::LoadBot(core, id, row);
        core.deletedBots.removeFirst();
    }
}

void FinishInterruptedDelete(Core& core) {
    QStringList untouched;
    switch (core.ini.finishJournal(core.pathOf(modINI::kJournal), &untouched)) {
    case platform::IniStore::JournalResult::None:
        return;
    case platform::IniStore::JournalResult::Completed:
        core.console.ConsolePrint(
            QStringLiteral("A bot deletion was cut short last time; it has been completed."),
            Colors::Yellow);
        break;
    case platform::IniStore::JournalResult::Failed:
        core.console.ConsolePrint(
            QStringLiteral("A bot deletion was cut short last time and could not be completed; "
                           "Config.ini and Users.ini may not agree."),
            Colors::Red);
        break;
    }
    for (const QString& file : untouched)
        core.console.ConsolePrint(file + QStringLiteral(" was changed after the deletion was cut "
                                                        "short and has been left as it is."),
                                  Colors::Red);
}

} // namespace AddDelete

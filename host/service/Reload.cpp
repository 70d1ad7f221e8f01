/*
 * Brings the running bots in line with Config.ini, row by row. ApplyConfig compares the rows that
 * both sides have and applies only real differences, then drops surplus rows from the end, then
 * appends new ones. Rows are matched by position alone, so a section taken out of the middle shows
 * up as changes to the rows after it and the loss of the last one.
 */
#include "Reload.h"

#include "connection/ConnectPath.h"
#include "connection/Disconnect.h"
#include "connection/modBNET.h"
#include "program/AddDelete.h"
#include "program/Commands.h"
#include "program/Core.h"
#include "program/PluginHost.h"
#include "program/Startup.h"
#include "registry/modINI.h"

namespace Reload {

namespace {

bool active(Core& core, int botId) {
    const Commands::BotState state = Commands::StatusOf(core, botId).state;
    return state == Commands::BotState::Connecting || state == Commands::BotState::InChannel;
}

// The last row goes, its section already gone from the file.
void removeLastRow(Core& core) {
    const int row = core.rowCount();
    const int id = core.botAt(row);
    if (!id)
        return;
    core.console.ConsolePrint(core.GetBotName(row) + " is no longer in Config.ini.",
                              Colors::Yellow);
    // Comes after the message above, which still looks the name up by row.
    AddDelete::ReleaseBot(core, row, id);
    core.setBotCount(core.BotCount() - 1);
    core.setDeletedCount(core.DeletedCount() + 1);
}

// A section past the last row becomes a bot, as Add Bot would make it.
bool addRow(Core& core, int row) {
    // A removal lowers the bot count and raises the deleted count, so ids are not reused: with 5
    // bots, dropping row 5 and adding it again later gives id 5 + 1 = 6.
    const int id = row + core.DeletedCount();
    if (id > kMaxBotId)
        return false;
    BotRecord& b = core.bot(id);
    b = BotRecord{};
    b.load(core.ini, core.pathOf(modINI::kConfig), row, core.HashingAvailable());
    core.setRowToBot(row, id);
    core.setBotToRow(id, row);
    if (b.UseSOCKS)
        modINI::CheckSOCKS(core, id);
    Startup::AddBotRow(core, row, b, b.Server, b.Product, b.Plugin);
    core.setBotCount(core.BotCount() + 1);
    core.net.create(id);
    core.tray.create(id, b.Username);
    PluginHost::CreatePluginFor(core, core.plugins, id);
    core.console.ConsolePrint(core.GetBotName(row) + " is new in Config.ini.", Colors::Green);
    ConnectPath::ConnectBot(core.net, id, ConnectPath::Wording::Queue);
    return true;
}

} // namespace

Result ApplyConfig(Core& core) {
    Result result;
    qint16 count = 0;
    if (!modINI::CountBots(core, &count)) {
        core.console.ConsolePrint(QStringLiteral("Config.ini could not be read again; every "
                                                 "bot keeps its settings."),
                                  Colors::Red);
        return result;
    }
    const QString path = core.pathOf(modINI::kConfig);
    const int rows = core.rowCount();
    for (int row = 1; row <= rows && row <= count; ++row) {
        const int id = core.botAt(row);
        if (!id)
            continue;
        const BotSettings& now = core.bot(id);
        BotSettings fresh = now; // the proxy keys are read only when the proxy is on
        fresh.load(core.ini, path, row, core.HashingAvailable());
        if (fresh == now)
            continue;
        const QByteArray name = core.GetBotName(row);
        // Nothing is written back, since the values just came from the file. Whether to reconnect
        // is judged before the change is applied, so an idle bot stays idle.
        Commands::ApplySettings(core, id, fresh, {.write = false, .reconnect = active(core, id)});
        core.console.ConsolePrint(name + " takes its changed settings from Config.ini.",
                                  Colors::Yellow);
        ++result.changed;
    }
    // With 5 rows and 3 sections, rows 5 and 4 go, in that order, and the loop below then finds
    // nothing to add.
    while (core.rowCount() > count && core.rowCount() > 0) {
        removeLastRow(core);
        ++result.removed;
    }
    for (int row = core.rowCount() + 1; row <= count; ++row) {
        // Ids rise with the row, so once one is past the limit the later rows would be too.
        if (!addRow(core, row))
            break;
        ++result.added;
    }
    core.console.ConsolePrint(QStringLiteral("Config.ini read again: %1 changed, %2 added, %3 "
                                             "removed.")
                                  .arg(result.changed)
                                  .arg(result.added)
                                  .arg(result.removed),
                              Colors::Green);
    return result;
}

} // namespace Reload

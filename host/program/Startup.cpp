#include "Startup.h"

#include "AddDelete.h"
#include "Core.h"
#include "registry/modINI.h"

#include "connection/OpenFiles.h"
#include "connection/SocketEvents.h"
#include "events/BnetBot.h"
#include "program/PluginHost.h"
#include "protocol/BNCSutil.h"
#include "protocol/Products.h"

#include <QCoreApplication>
#include <QVersionNumber>

namespace Startup {

int ProductIcon(const QByteArray& product) {
    const ProductInfo* p = Products::findIgnoringCase(product);
    return p ? p->productIcon : 0;
}

int RowIcon(const QByteArray& product) {
    const ProductInfo* p = Products::findIgnoringCase(product);
    return p ? p->rowIcon : 0;
}

QString Caption() {
    const QVersionNumber v = QVersionNumber::fromString(QCoreApplication::applicationVersion());
    return QStringLiteral("Quorvil v%1.%2 build %3")
        .arg(v.majorVersion())
        .arg(v.minorVersion())
        .arg(v.microVersion());
}

void AddBotRow(Core& core, int /*row*/, const BotRecord& record, const QByteArray& server,
               const QByteArray& product, const QByteArray& plugin) {
    core.botList.appendRow(RowIcon(product), record.Username, server, plugin);
}

void LoadBot(Core& core, int i) {
    LoadBot(core, i, i);
}

void LoadBot(Core& core, int i, int row) {
    BotRecord& b = core.bot(i);
    b.load(core.ini, core.pathOf(modINI::kConfig), row, core.HashingAvailable());
    // Both maps before anything that may need the row (the SOCKS check writes the section).
    core.setRowToBot(row, i);
    core.setBotToRow(i, row);
    if (b.UseSOCKS)
        modINI::CheckSOCKS(core, i);

    // The row first, so a plugin that cannot be made is reported by the bot's name.
    AddBotRow(core, row, b, b.Server, b.Product, b.Plugin);
    PluginHost::CreatePluginFor(core, core.plugins, i);
    core.net.create(i);
    core.tray.create(i, b.Username);
}

void LoadBots(Core& core) {
    core.botList.clear();
    // Every section is loaded: a bot whose plugin cannot be made still gets
    // its record, sockets, row and tray item, so BotCount always equals the rows.
    for (int i = 1; i <= core.BotCount(); ++i)
        LoadBot(core, i);
}

void Startup(Core& core) {
    OpenFiles::RaiseSoftLimit();
    modINI::ReportFileFaults(core);
    modINI::RemoveLeftovers(core);
    core.loadProgramSettings();
    if (core.hashing().CheckHashingVersion("1.2.0")) {
        core.console.ConsolePrint("BNCSutil.dll version " + core.hashing().HashingVersionString() +
                                      " found and loaded, hashing enabled.",
                                  Colors::Green);
        core.setHashingAvailable(true);
    } else {
        core.console.ConsolePrint(
            QStringLiteral("BNCSutil.dll >= 1.2.0 was not found, all connections will use BNLS."),
            Colors::Yellow);
        core.setHashingAvailable(false);
    }
    // A deletion that a crash cut short is finished before anything counts the sections.
    AddDelete::FinishInterruptedDelete(core);
    modINI::FoldJournals(core);
    modINI::CreateIfMissing(core, modINI::kConfig);
    modINI::CreateIfMissing(core, modINI::kUsers);
    modINI::RenumberBotSections(core);
    core.net.setAutoConnectPos(1);
    qint16 count = 0;
    if (modINI::CountBots(core, &count))
        core.setBotCount(count);
    PluginHost::ListPlugins(core);
    LoadBots(core);
    SocketEvents::StartTimers(core.net);
}

} // namespace Startup

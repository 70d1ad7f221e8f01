/*
 * Brings the program from nothing to a full set of loaded bots, with Core as the shared state that
 * the steps read or fill. Startup settles fault reporting, the settings and whether hashing is
 * available, then gets the settings files ready and counts the bot sections; LoadBots turns
 * section i into the bot with BotId i in row i. The order matters: LoadBot reads the hashing
 * result, and CountBots needs Config.ini to be there. The small helpers turn a product name into
 * its icons and the application version into a caption.
 */
#include "Startup.h"

#include "AddDelete.h"
#include "Core.h"
#include "modINI.h"

#include "connection/OpenFiles.h"
#include "connection/SocketEvents.h"
#include "events/BnetBot.h"
#include "plugins/PluginHost.h"
#include "protocol/BNCSutil.h"
#include "protocol/Products.h"

#include <QCoreApplication>
#include <QVersionNumber>

namespace Startup {

// The lookup ignores case; a product that is not found gives 0, as in RowIcon.
int ProductIcon(const QByteArray& product) {
    const ProductInfo* p = Products::findIgnoringCase(product);
    return p ? p->productIcon : 0;
}

int RowIcon(const QByteArray& product) {
    const ProductInfo* p = Products::findIgnoringCase(product);
    return p ? p->rowIcon : 0;
}

QString Caption() {
    // Version 2.1.7 gives "Quorvil v2.1 build 7"; a part that the version string lacks counts as
    // 0, so 2.1 ends in build 0.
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
    using modINI::ReadINI;
    const QByteArray section = QByteArray::number(i);
    const QString& cfg = modINI::kConfig;
    BotRecord& b = core.bot(i);
    b.Username = ReadINI(core, section, "Username", cfg);
    b.Password = ReadINI(core, section, "Password", cfg);
    b.CDkey = ReadINI(core, section, "CDkey", cfg);
    b.CDkey2 = ReadINI(core, section, "CDkey2", cfg);
    b.Owner = ReadINI(core, section, "Owner", cfg);
    b.Server = ReadINI(core, section, "Server", cfg);
    b.BNLSServer = ReadINI(core, section, "BNLS", cfg);
    b.Home = ReadINI(core, section, "Home", cfg);
    b.Product = ReadINI(core, section, "Product", cfg);
    b.Plugin = ReadINI(core, section, "Plugin", cfg);
    // The setting alone is not enough: without the library the bot loads with Hashing off, while
    // the file keeps its 1. Startup must therefore settle HashingAvailable before LoadBots runs.
    b.Hashing = ReadINI(core, section, "Hashing", cfg) == "1" && core.HashingAvailable;

    // Both maps before anything that may need the row (the SOCKS check writes the section).
    core.setRowToBot(i, i);
    core.setBotToRow(i, i);

    if (ReadINI(core, section, "UseSOCKS", cfg) == "1") {
        b.UseSOCKS = true;
        b.SOCKSType = ReadINI(core, section, "SOCKSType", cfg);
        if (b.SOCKSType == "5" || b.SOCKSType == "4a") {
            b.SOCKSUser = ReadINI(core, section, "SOCKSUser", cfg);
            b.SOCKSPass = ReadINI(core, section, "SOCKSPass", cfg);
        }
        b.SOCKSServer = ReadINI(core, section, "SOCKSServer", cfg);
        b.SOCKSPort = ReadINI(core, section, "SOCKSPort", cfg);
        // Comes after the last proxy field is read, so the check sees the whole setup; it may turn
        // UseSOCKS off again.
        modINI::CheckSOCKS(core, i);
    }

    // The row first, so a plugin that cannot be made is reported by the bot's name.
    AddBotRow(core, i, b, b.Server, b.Product, b.Plugin);
    PluginHost::CreatePluginFor(core, i);
    SocketEvents::CreateBotSockets(core, i);
    core.tray.create(i, b.Username);
}

void LoadBots(Core& core) {
    core.botList.clear();
    // Every section is loaded: a bot whose plugin cannot be made still gets
    // its record, sockets, row and tray item, so BotCount always equals the rows.
    for (int i = 1; i <= core.BotCount; ++i)
        LoadBot(core, i);
}

void Startup(Core& core) {
    OpenFiles::RaiseSoftLimit();
    modINI::ReportFileFaults(core);
    core.loadProgramSettings();
    if (core.hashing->CheckHashingVersion("1.2.0")) {
        core.console.ConsolePrint("BNCSutil.dll version " + core.hashing->HashingVersionString() +
                                      " found and loaded, hashing enabled.",
                                  Colors::Green);
        core.HashingAvailable = true;
    } else {
        core.console.ConsolePrint(
            QStringLiteral("BNCSutil.dll >= 1.2.0 was not found, all connections will use BNLS."),
            Colors::Yellow);
        core.HashingAvailable = false;
    }
    emit core.hashingAvailableChanged(core.HashingAvailable);
    // A deletion that a crash cut short is finished before anything counts the sections.
    AddDelete::FinishInterruptedDelete(core);
    // Made before CountBots, which would otherwise put up a message box on a first run without
    // Config.ini.
    modINI::CreateIfMissing(core, modINI::kConfig);
    modINI::CreateIfMissing(core, modINI::kUsers);
    core.AutoConnectPos = 1;
    qint16 count = 0;
    // When the count fails, BotCount keeps the value it had.
    if (modINI::CountBots(core, &count))
        core.BotCount = count;
    PluginHost::ListPlugins(core);
    LoadBots(core);
    core.ChatBot = std::make_unique<BnetBot>(core);
    SocketEvents::StartTimers(core);
}

} // namespace Startup

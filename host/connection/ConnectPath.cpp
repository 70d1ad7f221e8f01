#include "ConnectPath.h"

#include "Status.h"

#include "BotConnections.h"
#include "LocalHashing.h"
#include "console/MessageDoor.h"
#include "registry/Registry.h"

namespace ConnectPath {

bool ConfigWindowGuard(BotConnections& net) {
    if (!net.registry.configWindow() || !net.registry.configWindow()->isShown())
        return true;
    net.registry.configWindow()->bringToFront();
    net.registry.message(int(MessageDoor::Icon::None),
                         QStringLiteral("Please close the configuration window before continuing"));
    return false;
}

namespace {

quint16 portOf(const QByteArray& text) {
    bool ok = false;
    const uint p = text.trimmed().toUInt(&ok);
    return ok && p <= 65535 ? quint16(p) : 0;
}

} // namespace

void OpenBattleNet(BotConnections& net, int botId) {
    BotRecord& b = net.bot(botId);
    const QByteArray name = net.nameOf(botId);
    BotConnection* link = net.connection(botId);
    if (!link)
        return;
    if (b.UseSOCKS) {
        b.SOCKSReady = false;
        net.console.ConsolePrint(name + " is Connecting to SOCKS..", Colors::Yellow);
        net.setStatus(botId, Status::ConnectingSOCKS);
        link->setStage("waiting for the proxy");
        link->connectTo(BotLink::Bnet, b.SOCKSServer, portOf(b.SOCKSPort));
    } else {
        net.console.ConsolePrint(name + " is Connecting to BNCS..", Colors::Yellow);
        net.setStatus(botId, Status::ConnectingBNCS);
        link->setStage("waiting for the Battle.net server");
        link->connectTo(BotLink::Bnet, b.Server, 6112);
    }
}

void ConnectBot(BotConnections& net, int botId, Wording wording) {
    BotRecord& b = net.bot(botId);
    BotConnection* link = net.connection(botId);
    if (!link)
        return;
    Console::About about(net.console, botId); // the hash files' lines name no bot
    if (b.Hashing) {
        LocalHashing::SetHashFiles(net, b.Product);
        const HashFileSet& h = net.registry.HashFiles;
        const QString folder = net.registry.programFolder + QLatin1Char('/') + h.HashFolder;
        const LocalHashing::HashCheck check =
            LocalHashing::CheckHashFiles(net.registry.programFolder, h);
        if (check == LocalHashing::HashCheck::NoFolder) {
            net.console.ConsolePrint(QStringLiteral("The folder that should contain the hashes "
                                                    "was not found, please make sure this folder "
                                                    "exists:"),
                                     Colors::Red);
            net.console.ConsolePrint(folder, Colors::Red);
            net.setStatus(botId, wording == Wording::Command ? Status::NoHashFolder
                                                             : Status::MissingHashFolder);
            return;
        }
        if (check == LocalHashing::HashCheck::MissingFiles) {
            net.console.ConsolePrint(QStringLiteral("One or more hash files could not be found, "
                                                    "please make sure the following files "
                                                    "exist:"),
                                     Colors::Red);
            for (const QString& f : {h.HashFile1, h.HashFile2, h.HashFile3})
                net.console.ConsolePrint(f, Colors::Red);
            net.setStatus(botId, wording == Wording::Command ? Status::MissingHashFilesCmd
                                                             : Status::MissingHashFiles);
            return;
        }
        link->beginLogon();
        OpenBattleNet(net, botId);
        return;
    }
    link->beginLogon();
    net.console.ConsolePrint(net.nameOf(botId) + " is Connecting to BNLS..", Colors::Yellow);
    net.setStatus(botId, Status::ConnectingBNLS);
    link->setStage("waiting for BNLS");
    link->connectTo(BotLink::Bnls, b.BNLSServer, 9367);
}

void Connect(BotConnections& net, int selectedRow) {
    if (!ConfigWindowGuard(net))
        return;
    if (const int botId = net.registry.botAt(selectedRow))
        ConnectBot(net, botId, Wording::Command);
}

void ConnectAll(BotConnections& net) {
    if (!ConfigWindowGuard(net))
        return;
    net.tmrConQueue.setInterval(1);
    net.tmrConQueue.start();
}

void QueueTick(BotConnections& net) {
    if (net.queuePos() >= net.registry.BotCount()) {
        net.tmrConQueue.stop();
        net.setQueuePos(0);
        return;
    }
    net.setQueuePos(net.queuePos() + 1);
    const int botId = net.registry.botAt(net.queuePos());
    if (!botId)
        return;
    if (const BotConnection* link = net.connection(botId); link && link->isConnected(BotLink::Bnet))
        return;
    ConnectBot(net, botId, Wording::Queue);
}

} // namespace ConnectPath

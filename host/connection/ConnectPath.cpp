#include "ConnectPath.h"

#include "LogonWatch.h"
#include "SocketEvents.h"
#include "Status.h"

#include "LocalRoad.h"
#include "registry/Core.h"
#include "core/MessageDoor.h"

#include <QTcpSocket>

namespace ConnectPath {

bool ConfigWindowGuard(Core& core) {
    if (!core.configWindow || !core.configWindow->isShown())
        return true;
    core.configWindow->bringToFront();
    core.message(int(MessageDoor::Icon::None),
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

void OpenBattleNet(Core& core, int botId) {
    BotRecord& b = core.bot(botId);
    const QByteArray name = core.nameOf(botId);
    BotLink* link = core.link(botId);
    if (!link)
        return;
    if (b.UseSOCKS) {
        b.SOCKSReady = false;
        link->proxyReply.clear();
        core.console.ConsolePrint(name + " is Connecting to SOCKS..", Colors::Yellow);
        core.setStatus(botId, Status::ConnectingSOCKS);
        LogonWatch::SetStage(core, botId, "waiting for the proxy");
        SocketEvents::ConnectBnet(core, botId, b.SOCKSServer, portOf(b.SOCKSPort));
    } else {
        core.console.ConsolePrint(name + " is Connecting to BNCS..", Colors::Yellow);
        core.setStatus(botId, Status::ConnectingBNCS);
        LogonWatch::SetStage(core, botId, "waiting for the Battle.net server");
        SocketEvents::ConnectBnet(core, botId, b.Server, 6112);
    }
}

void ConnectBot(Core& core, int botId, Wording wording) {
    BotRecord& b = core.bot(botId);
    BotLink* link = core.link(botId);
    if (!link)
        return;
    if (b.Hashing) {
        LocalHashing::SetHashFiles(core, b.Product);
        const HashFileSet& h = core.HashFiles;
        const QString folder = core.programFolder + QLatin1Char('/') + h.HashFolder;
        const LocalHashing::HashCheck check = LocalHashing::CheckHashFiles(core.programFolder, h);
        if (check == LocalHashing::HashCheck::NoFolder) {
            core.console.ConsolePrint(QStringLiteral("The folder that should contain the hashes "
                                                     "was not found, please make sure this folder "
                                                     "exists:"),
                                      Colors::Red);
            core.console.ConsolePrint(folder, Colors::Red);
            core.setStatus(botId, wording == Wording::Command ? Status::NoHashFolder
                                                              : Status::MissingHashFolder);
            return;
        }
        if (check == LocalHashing::HashCheck::MissingFiles) {
            core.console.ConsolePrint(QStringLiteral("One or more hash files could not be found, "
                                                     "please make sure the following files "
                                                     "exist:"),
                                      Colors::Red);
            for (const QString& f : {h.HashFile1, h.HashFile2, h.HashFile3})
                core.console.ConsolePrint(f, Colors::Red);
            core.setStatus(botId, wording == Wording::Command ? Status::MissingHashFilesCmd
                                                              : Status::MissingHashFiles);
            return;
        }
        LogonWatch::Begin(core, botId);
        OpenBattleNet(core, botId);
        return;
    }
    LogonWatch::Begin(core, botId);
    core.console.ConsolePrint(core.nameOf(botId) + " is Connecting to BNLS..", Colors::Yellow);
    core.setStatus(botId, Status::ConnectingBNLS);
    LogonWatch::SetStage(core, botId, "waiting for BNLS");
    SocketEvents::ConnectBNLS(core, botId, b.BNLSServer, 9367);
}

void Connect(Core& core, int selectedRow) {
    if (!ConfigWindowGuard(core))
        return;
    if (const int botId = core.botAt(selectedRow))
        ConnectBot(core, botId, Wording::Command);
}

void ConnectAll(Core& core) {
    if (!ConfigWindowGuard(core))
        return;
    core.tmrConQueue.setInterval(1);
    core.tmrConQueue.start();
}

void QueueTick(Core& core) {
    if (core.QueuePos >= core.BotCount) {
        core.tmrConQueue.stop();
        core.QueuePos = 0;
        return;
    }
    ++core.QueuePos;
    const int botId = core.botAt(core.QueuePos);
    if (!botId)
        return;
    QTcpSocket* s = core.wsBnet(botId);
    if (s && s->state() == QAbstractSocket::ConnectedState)
        return;
    ConnectBot(core, botId, Wording::Queue);
}

} // namespace ConnectPath

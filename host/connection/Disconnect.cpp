#include "Disconnect.h"

#include "ConnectPath.h"
#include "LogonWatch.h"
#include "SocketEvents.h"
#include "Status.h"

#include "registry/Core.h"

#include <QTcpSocket>

namespace Disconnect {

namespace {

bool bnetConnected(Core& core, int botId) {
    QTcpSocket* s = core.wsBnet(botId);
    return s && s->state() == QAbstractSocket::ConnectedState;
}

// A close the user asked for: Connected goes false first, so the watchdog
// never mistakes it for a lost connection.
void closeBoth(Core& core, int botId) {
    LogonWatch::Stop(core, botId);
    core.bot(botId).Connected = false;
    SocketEvents::CloseBnet(core, botId);
    SocketEvents::CloseBNLS(core, botId);
}

} // namespace

void DisconnectBot(Core& core, int row) {
    const int botId = core.botAt(row);
    if (!botId)
        return;
    closeBoth(core, botId);
    core.console.ConsolePrint(core.GetBotName(row) + " has disconnected.", Colors::Red);
    core.botList.setText(row, BotListModel::Status, Status::Disconnected);
}

void DisconnectCommand(Core& core, int selectedRow) {
    if (!ConnectPath::ConfigWindowGuard(core))
        return;
    DisconnectBot(core, selectedRow);
}

void Reconnect(Core& core, int selectedRow) {
    if (!ConnectPath::ConfigWindowGuard(core))
        return;
    const int botId = core.botAt(selectedRow);
    if (!botId)
        return;
    DisconnectBot(core, selectedRow);
    ConnectPath::ConnectBot(core, botId, ConnectPath::Wording::Command);
}

void DisconnectAll(Core& core) {
    if (!ConnectPath::ConfigWindowGuard(core))
        return;
    core.tmrConQueue.stop();
    for (int r = 1; r <= core.BotCount && r <= core.rowCount(); ++r) {
        const int botId = core.botAt(r);
        if (!botId)
            continue;
        closeBoth(core, botId);
        core.botList.setText(r, BotListModel::Channel, "None");
        core.botList.setText(r, BotListModel::Status, Status::Disconnected);
    }
    core.console.ConsolePrint(QStringLiteral("Disconnected all bots."), Colors::Red);
}

void SetAutoConnect(Core& core, bool checked) {
    core.AutoConnectChecked = checked;
    if (checked)
        core.tmrAutoRC.start();
}

void WatchdogTick(Core& core) {
    for (int i = 1; i <= core.BotCount && i <= core.rowCount(); ++i) {
        const int botId = core.botAt(i);
        if (!botId || !core.link(botId))
            continue;
        BotRecord& b = core.bot(botId);
        if (b.Connected && !bnetConnected(core, botId)) {
            core.console.ConsolePrint(core.GetBotName(i) + " was disconnected unexpectedly.",
                                      Colors::Red);
            core.botList.setText(i, BotListModel::Status, Status::Disconnected);
            b.Connected = false;
        }
    }
}

void ReconnectionTick(Core& core) {
    if (!core.AutoConnectChecked) {
        core.tmrAutoRC.stop();
        return;
    }
    const int botId = core.AutoConnectPos;
    BotLink* l = core.link(botId);
    // A bot that stalled waits out its own delay before the next try.
    if (core.botExists(botId) && l && !l->retry.isActive() && !bnetConnected(core, botId)) {
        SocketEvents::CloseBNLS(core, botId);
        SocketEvents::CloseBnet(core, botId);
        LogonWatch::Begin(core, botId);
        LogonWatch::SetStage(core, botId, "waiting for BNLS");
        SocketEvents::ConnectBNLS(core, botId, core.bot(botId).BNLSServer, 9367);
    }
    const int highest = core.highestBotId();
    core.AutoConnectPos = qint16(core.AutoConnectPos >= highest ? 1 : core.AutoConnectPos + 1);
}

} // namespace Disconnect

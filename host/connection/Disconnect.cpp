#include "Disconnect.h"

#include "ConnectPath.h"
#include "Status.h"

#include "BotConnections.h"
#include "registry/Registry.h"

namespace Disconnect {

namespace {

void closeBoth(BotConnections& net, int botId) {
    if (BotConnection* link = net.connection(botId))
        link->closeByUser();
}

} // namespace

void DisconnectBot(BotConnections& net, int row) {
    const int botId = net.registry.botAt(row);
    if (!botId)
        return;
    closeBoth(net, botId);
    net.console.ConsolePrint(net.registry.GetBotName(row) + " has disconnected.", Colors::Red);
    net.registry.botList.setText(row, BotListModel::Status, Status::Disconnected);
}

void DisconnectCommand(BotConnections& net, int selectedRow) {
    if (!ConnectPath::ConfigWindowGuard(net))
        return;
    DisconnectBot(net, selectedRow);
}

void Reconnect(BotConnections& net, int selectedRow) {
    if (!ConnectPath::ConfigWindowGuard(net))
        return;
    const int botId = net.registry.botAt(selectedRow);
    if (!botId)
        return;
    DisconnectBot(net, selectedRow);
    ConnectPath::ConnectBot(net, botId, ConnectPath::Wording::Command);
}

void DisconnectAll(BotConnections& net) {
    if (!ConnectPath::ConfigWindowGuard(net))
        return;
    net.tmrConQueue.stop();
    for (int r = 1; r <= net.registry.BotCount() && r <= net.registry.rowCount(); ++r) {
        const int botId = net.registry.botAt(r);
        if (!botId)
            continue;
        closeBoth(net, botId);
        net.registry.botList.setText(r, BotListModel::Channel, "None");
        net.registry.botList.setText(r, BotListModel::Status, Status::Disconnected);
    }
    net.console.ConsolePrint(QStringLiteral("Disconnected all bots."), Colors::Red);
}

void SetAutoConnect(BotConnections& net, bool checked) {
    net.setAutoConnectChecked(checked);
    if (checked)
        net.tmrAutoRC.start();
}

void WatchdogTick(BotConnections& net) {
    for (int i = 1; i <= net.registry.BotCount() && i <= net.registry.rowCount(); ++i) {
        const int botId = net.registry.botAt(i);
        BotConnection* link = botId ? net.connection(botId) : nullptr;
        if (!link)
            continue;
        BotRecord& b = net.registry.bot(botId);
        if (b.Connected && !link->isConnected(BotLink::Bnet)) {
            net.console.ConsolePrint(net.registry.GetBotName(i) + " was disconnected unexpectedly.",
                                     Colors::Red);
            net.registry.botList.setText(i, BotListModel::Status, Status::Disconnected);
            b.Connected = false;
            // A bot the server dropped from chat comes back by itself.
            link->lostConnection();
        } else {
            link->showReconnecting();
        }
    }
}

void ReconnectionTick(BotConnections& net) {
    if (!net.autoConnectChecked()) {
        net.tmrAutoRC.stop();
        return;
    }
    const int botId = net.autoConnectPos();
    BotConnection* l = net.connection(botId);
    // A bot that stalled waits out its own delay before the next try.
    if (net.registry.botExists(botId) && l && !l->retryWaiting() &&
        !l->isConnected(BotLink::Bnet)) {
        l->close(BotLink::Bnls);
        l->close(BotLink::Bnet);
        l->beginLogon();
        l->setStage("waiting for BNLS");
        l->connectTo(BotLink::Bnls, net.registry.bot(botId).BNLSServer, 9367);
    }
    const int highest = net.registry.highestBotId();
    net.setAutoConnectPos(net.autoConnectPos() >= highest ? 1 : net.autoConnectPos() + 1);
}

} // namespace Disconnect

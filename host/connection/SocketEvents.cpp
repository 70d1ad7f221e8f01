#include "SocketEvents.h"

#include "BotConnections.h"
#include "ChatPhase.h"
#include "ConnectPath.h"
#include "Disconnect.h"
#include "modBNET.h"
#include "modBNLS.h"

#include "protocol/MessageIds.h"
#include "registry/Registry.h"

namespace SocketEvents {

namespace {

// Each event goes to the connection it came from: the connection is the
// receiver's context too, so nothing reaches one that is gone.
void wireOne(BotConnection& c) {
    BotConnection* bot = &c;
    // Battle.net is ready: the protocol byte, then the logon's first packet.
    QObject::connect(bot, &BotConnection::bnetReady, bot, [bot] { modBNET::StartLogon(*bot); });
    c.onBnetPacket = [bot](const QByteArray& packet) { modBNET::ParseBnetPacket(*bot, packet); };
    QObject::connect(bot, &BotConnection::bnlsReady, bot, [bot] {
        PacketBuffer& p = bot->shared().packet;
        p.InsertNTString(bot->shared().registry.settings.BNLSBotId);
        p.SendBNLSPacket(BNLS_AUTHORIZE, *bot);
    });
    QObject::connect(bot, &BotConnection::bnlsMessage, bot,
                     [bot](const QByteArray& message) { modBNLS::ParseBNLSPacket(*bot, message); });
    QObject::connect(bot, &BotConnection::retryDue, bot,
                     [bot] { ConnectPath::ConnectBot(*bot, ConnectPath::Wording::Queue); });
    QObject::connect(bot, &BotConnection::chatTurn, bot,
                     [bot] { ChatPhase::SendQueuedChat(*bot); });
}

} // namespace

void Wire(BotConnections& net) {
    QObject::connect(&net, &BotConnections::created, &net, [](BotConnection* c) { wireOne(*c); });
}

void StartTimers(BotConnections& net) {
    BotConnections* c = &net;
    QObject::connect(&net.tmrConQueue, &QTimer::timeout, &net, [c] { ConnectPath::QueueTick(*c); });
    QObject::connect(&net.tmrWSCHEK, &QTimer::timeout, &net, [c] { Disconnect::WatchdogTick(*c); });
    QObject::connect(&net.tmrAutoRC, &QTimer::timeout, &net,
                     [c] { Disconnect::ReconnectionTick(*c); });
    net.tmrWSCHEK.start();
    net.tmrAutoRC.start();
}

void CloseBnet(BotConnections& net, int botId) {
    if (BotConnection* c = net.connection(botId))
        c->close(BotLink::Bnet);
}

void CloseBNLS(BotConnections& net, int botId) {
    if (BotConnection* c = net.connection(botId))
        c->close(BotLink::Bnls);
}

void ConnectBnet(BotConnections& net, int botId, const QByteArray& host, quint16 port) {
    if (BotConnection* c = net.connection(botId))
        c->connectTo(BotLink::Bnet, host, port);
}

void OnBnetData(BotConnections& net, int botId, const QByteArray& bytes) {
    if (BotConnection* c = net.connection(botId))
        c->bytesArrived(BotLink::Bnet, bytes);
}

void OnBNLSData(BotConnections& net, int botId, const QByteArray& bytes) {
    if (BotConnection* c = net.connection(botId))
        c->bytesArrived(BotLink::Bnls, bytes);
}

} // namespace SocketEvents

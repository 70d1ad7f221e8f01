#include "SocketEvents.h"

#include "BotConnections.h"
#include "ChatPhase.h"
#include "ConnectPath.h"
#include "Disconnect.h"
#include "modBNET.h"
#include "modBNLS.h"

#include "registry/Registry.h"

namespace SocketEvents {

namespace {

void wireOne(BotConnections& net, BotConnection& c) {
    BotConnections* n = &net;
    const int botId = c.botId();
    // Battle.net is ready: the protocol byte, then the logon's first packet.
    QObject::connect(&c, &BotConnection::bnetReady, &net, [n, botId] {
        if (BotConnection* l = n->connection(botId))
            l->write(BotLink::Bnet, QByteArray(1, '\x01'));
        modBNET::SendAuthInfo(*n, botId);
    });
    QObject::connect(&c, &BotConnection::bnetPacket, &net, [n, botId](const QByteArray& packet) {
        modBNET::ParseBnetPacket(*n, packet, botId);
    });
    QObject::connect(&c, &BotConnection::bnlsReady, &net, [n, botId] {
        n->packet.InsertNTString(n->registry.settings.BNLSBotId);
        n->packet.SendBNLSPacket(0x0E, botId);
    });
    QObject::connect(&c, &BotConnection::bnlsMessage, &net, [n, botId](const QByteArray& message) {
        modBNLS::ParseBNLSPacket(*n, message, botId);
    });
    QObject::connect(&c, &BotConnection::retryDue, &net, [n, botId] {
        ConnectPath::ConnectBot(*n, botId, ConnectPath::Wording::Queue);
    });
    QObject::connect(&c, &BotConnection::chatTurn, &net,
                     [n, botId] { ChatPhase::SendQueuedChat(*n, botId); });
}

} // namespace

void Wire(BotConnections& net) {
    BotConnections* n = &net;
    QObject::connect(&net, &BotConnections::created, &net,
                     [n](BotConnection* c) { wireOne(*n, *c); });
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

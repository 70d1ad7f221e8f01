#include "SocketEvents.h"

#include "ConnectPath.h"
#include "Disconnect.h"
#include "Status.h"

#include "protocol/PacketReader.h"
#include "protocol/modBNET.h"
#include "protocol/modBNLS.h"
#include "protocol/modSOCKS.h"
#include "registry/Core.h"

#include <QTcpSocket>

namespace SocketEvents {

namespace {

// Past this many handed-on bytes the buffer is compacted, so taking a packet
// off never moves the rest of a large arrival.
constexpr qsizetype kCompactAt = 64 * 1024;

void closeQuietly(QTcpSocket* s) {
    if (s)
        s->abort();
}

} // namespace

void CreateBotSockets(Core& core, int botId) {
    if (botId >= int(core.Links.size()))
        core.Links.resize(botId + 1);
    if (core.Links[botId])
        return;
    auto link = std::make_unique<BotLink>();
    link->wsBnet = new QTcpSocket(&core);
    link->wsBNLS = new QTcpSocket(&core);
    Core* c = &core;
    QObject::connect(link->wsBnet, &QTcpSocket::connected, &core,
                     [c, botId] { OnBnetConnected(*c, botId); });
    QObject::connect(link->wsBnet, &QTcpSocket::readyRead, &core, [c, botId] {
        if (QTcpSocket* s = c->wsBnet(botId))
            OnBnetData(*c, botId, s->readAll());
    });
    QObject::connect(link->wsBNLS, &QTcpSocket::connected, &core,
                     [c, botId] { OnBNLSConnected(*c, botId); });
    QObject::connect(link->wsBNLS, &QTcpSocket::readyRead, &core, [c, botId] {
        if (QTcpSocket* s = c->wsBNLS(botId))
            OnBNLSData(*c, botId, s->readAll());
    });
    QObject::connect(link->wsBNLS, &QTcpSocket::disconnected, &core, [c, botId] {
        BotLink* l = c->link(botId);
        if (l && !l->closingBnls)
            OnBNLSClosedByPeer(*c, botId);
    });
    core.Links[botId] = std::move(link);
}

void DestroyBotSockets(Core& core, int botId) {
    BotLink* l = core.link(botId);
    if (!l)
        return;
    for (QTcpSocket* s : {l->wsBnet, l->wsBNLS, l->realm}) {
        if (!s)
            continue;
        s->disconnect();
        s->abort();
        s->deleteLater();
    }
    core.Links[botId].reset();
}

void CloseBnet(Core& core, int botId) {
    if (BotLink* l = core.link(botId))
        closeQuietly(l->wsBnet);
}

void CloseBNLS(Core& core, int botId) {
    BotLink* l = core.link(botId);
    if (!l)
        return;
    l->closingBnls = true;
    closeQuietly(l->wsBNLS);
    l->closingBnls = false;
    l->bnlsBuffer.clear();
}

void ConnectBnet(Core& core, int botId, const QByteArray& host, quint16 port) {
    BotLink* l = core.link(botId);
    if (!l)
        return;
    closeQuietly(l->wsBnet);
    l->wsBnet->connectToHost(QString::fromLatin1(host), port);
}

void ConnectBNLS(Core& core, int botId, const QByteArray& host, quint16 port) {
    BotLink* l = core.link(botId);
    if (!l)
        return;
    CloseBNLS(core, botId);
    l->wsBNLS->connectToHost(QString::fromLatin1(host), port);
}

void OnBnetConnected(Core& core, int botId) {
    BotRecord& b = core.bot(botId);
    BotLink* l = core.link(botId);
    if (!l)
        return;
    b.Connected = true;
    l->bnetBuffer.clear();
    l->bnetTaken = 0;
    l->proxyReply.clear();
    const QByteArray name = core.nameOf(botId);
    if (!b.UseSOCKS) {
        core.console.ConsolePrint(name + " has connected to BNCS", Colors::Green);
        core.setStatus(botId, Status::ConnectedBNCS);
        l->wsBnet->write(QByteArray(1, '\x01'));
        modBNET::SendAuthInfo(core, botId);
    } else {
        core.console.ConsolePrint(name + " has connected to SOCKS", Colors::Green);
        core.setStatus(botId, Status::ConnectedSOCKS);
        modSOCKS::SendSOCKSRequest(core, botId);
    }
}

namespace {

void handleProxyReply(Core& core, int botId, BotLink* l, const QByteArray& bytes) {
    // A reply can arrive in pieces: wait for its status byte.
    l->proxyReply += bytes;
    if (l->proxyReply.size() < 2)
        return;
    const QByteArray reply = std::exchange(l->proxyReply, {});
    const QByteArray name = core.nameOf(botId);
    switch (quint8(reply[1])) {
    case 0x5A:
        core.console.ConsolePrint(name + " has connected to BNCS", Colors::Green);
        core.setStatus(botId, Status::ConnectedBNCS);
        core.bot(botId).SOCKSReady = true;
        l->wsBnet->write(QByteArray(1, '\x01'));
        modBNET::SendAuthInfo(core, botId);
        break;
    case 0x5B:
        core.console.ConsolePrint(name + "'s SOCKS request was rejected.", Colors::Red);
        core.setStatus(botId, Status::SOCKSRejected);
        CloseBnet(core, botId);
        break;
    case 0x5C:
        core.console.ConsolePrint(name + "'s SOCKS request was rejected because the SOCKS server "
                                         "could not connect to identd.",
                                  Colors::Red);
        core.setStatus(botId, Status::SOCKSRejected);
        CloseBnet(core, botId);
        break;
    default:
        core.console.ConsolePrint(reply + "\r\n", Colors::Blue);
        break;
    }
}

} // namespace

void OnBnetData(Core& core, int botId, const QByteArray& bytes) {
    BotLink* l = core.link(botId);
    if (!l)
        return;
    const BotRecord& b = core.bot(botId);
    if (b.UseSOCKS && !b.SOCKSReady) {
        handleProxyReply(core, botId, l, bytes);
        return;
    }
    l->bnetBuffer += bytes;
    // Packets are taken off by offset; a handler may run a modal box during
    // which more bytes arrive for this bot, so every step re-reads the link.
    while (true) {
        l = core.link(botId);
        if (!l)
            return;
        const qsizetype avail = l->bnetBuffer.size() - l->bnetTaken;
        if (avail < 5)
            break;
        const quint16 len = PacketReader::wordAt(l->bnetBuffer, l->bnetTaken + 2);
        if (len < 4) {
            l->bnetBuffer.clear();
            l->bnetTaken = 0;
            core.console.ConsolePrint(core.nameOf(botId) +
                                          " sent a packet shorter than its own header; the "
                                          "Battle.net connection was closed.",
                                      Colors::Red);
            CloseBnet(core, botId);
            return;
        }
        if (avail < len)
            break;
        const QByteArray packet = l->bnetBuffer.mid(l->bnetTaken, len);
        l->bnetTaken += len;
        modBNET::ParseBnetPacket(core, packet, botId);
    }
    if (l->bnetTaken == l->bnetBuffer.size()) {
        l->bnetBuffer.clear();
        l->bnetTaken = 0;
    } else if (l->bnetTaken >= kCompactAt) {
        l->bnetBuffer.remove(0, l->bnetTaken);
        l->bnetTaken = 0;
    }
}

void OnBNLSConnected(Core& core, int botId) {
    BotLink* l = core.link(botId);
    if (!l)
        return;
    l->bnlsBuffer.clear();
    core.console.ConsolePrint(core.nameOf(botId) + " has connected to BNLS", Colors::Green);
    core.setStatus(botId, Status::ConnectedBNLS);
    core.packet.InsertNTString(core.settings.BNLSBotId);
    core.packet.SendBNLSPacket(0x0E, botId);
}

void OnBNLSData(Core& core, int botId, const QByteArray& bytes) {
    BotLink* l = core.link(botId);
    if (!l)
        return;
    l->bnlsBuffer += bytes;
    qsizetype at = 0;
    while (true) {
        l = core.link(botId);
        if (!l)
            return;
        const qsizetype avail = l->bnlsBuffer.size() - at;
        if (avail < 3)
            break;
        const quint16 len = PacketReader::wordAt(l->bnlsBuffer, at);
        if (len < 3) {
            core.console.ConsolePrint(core.nameOf(botId) +
                                          " got a BNLS message shorter than its own header; the "
                                          "BNLS connection was closed.",
                                      Colors::Red);
            CloseBNLS(core, botId);
            return;
        }
        if (avail < len)
            break;
        const QByteArray message = l->bnlsBuffer.mid(at, len);
        at += len;
        // Take it off before handing it on: the handler may re-enter the event loop.
        l->bnlsBuffer.remove(0, at);
        at = 0;
        modBNLS::ParseBNLSPacket(core, message, botId);
    }
}

void OnBNLSClosedByPeer(Core& core, int botId) {
    core.console.ConsolePrint("BotID " + QByteArray::number(botId) + "has Closed BNLS socket.",
                              Colors::ScrollBar);
}

void StartTimers(Core& core) {
    Core* c = &core;
    QObject::connect(&core.tmrConQueue, &QTimer::timeout, &core,
                     [c] { ConnectPath::QueueTick(*c); });
    QObject::connect(&core.tmrWSCHEK, &QTimer::timeout, &core, [c] { Disconnect::WatchdogTick(*c); });
    QObject::connect(&core.tmrAutoRC, &QTimer::timeout, &core,
                     [c] { Disconnect::ReconnectionTick(*c); });
    core.tmrWSCHEK.start();
    core.tmrAutoRC.start();
}

} // namespace SocketEvents

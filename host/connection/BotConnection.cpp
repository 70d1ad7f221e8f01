#include "BotConnection.h"

#include "ChatPhase.h"
#include "DirectWriteSocket.h"
#include "LogonWatch.h"
#include "SocketEvents.h"

#include "registry/Registry.h"

#include <QAbstractEventDispatcher>
#include <QNetworkProxy>
#include <QTcpSocket>

void BotConnection::ended(EndReason reason) {
    if (m_endReason != EndReason::None)
        return;
    m_endReason = reason;
    emit connectionEnded(botId, reason);
}

BotConnections::BotConnections(Registry& reg, PluginSet& pluginSet, BnetBot& dispatcher,
                               QObject* parent)
    : QObject(parent), registry(reg), plugins(pluginSet), chat(dispatcher), console(reg.console) {
    tmrConQueue.setInterval(3000);
    tmrWSCHEK.setInterval(1000);
    tmrAutoRC.setInterval(60000);
    if (QAbstractEventDispatcher* loop = QAbstractEventDispatcher::instance())
        connect(loop, &QAbstractEventDispatcher::awake, this, [this] { m_turnSlices = 0; });
}

BotConnections::~BotConnections() {
    // Sockets first: their events must not reach a half-destroyed program.
    for (BotConnection*& c : m_connections) {
        if (!c)
            continue;
        for (QTcpSocket* s : {c->wsBnet, c->wsBNLS, c->realm}) {
            if (s) {
                s->disconnect();
                s->abort();
            }
        }
        delete std::exchange(c, nullptr);
    }
}

QTcpSocket* BotConnections::makeSocket(QObject* parent) const {
    QTcpSocket* s = socketFactory ? socketFactory(parent) : new DirectWriteSocket(parent);
    // A bot goes direct or through its own SOCKS setting, which is our own
    // protocol on this socket: never through a proxy of the environment, the
    // desktop or one a plugin set for the whole process, and without asking
    // the system for one on every connect.
    s->setProxy(QNetworkProxy::NoProxy);
    return s;
}

BotConnection* BotConnections::create(int botId) {
    if (botId >= int(m_connections.size()))
        m_connections.resize(botId + 1, nullptr);
    if (m_connections[botId])
        return m_connections[botId];
    auto* c = new BotConnection(botId, this);
    m_connections[botId] = c;
    c->wsBnet = makeSocket(c);
    c->wsBNLS = makeSocket(c);
    // Bounded, so a flood waits in the kernel (and on the sender) rather than here.
    c->wsBnet->setReadBufferSize(SocketEvents::kReadChunk);
    c->wsBNLS->setReadBufferSize(SocketEvents::kReadChunk);
    SocketEvents::Wire(*this, *c);
    connect(c, &BotConnection::connectionEnded, this, &BotConnections::connectionEnded);
    LogonWatch::Attach(*this, botId);
    c->chat.timer.setSingleShot(true);
    connect(&c->chat.timer, &QTimer::timeout, this,
            [this, botId] { ChatPhase::SendQueuedChat(*this, botId); });
    return c;
}

void BotConnections::destroy(int botId) {
    BotConnection* c = connection(botId);
    if (!c)
        return;
    m_connections[botId] = nullptr;
    c->logonDeadline.stop();
    c->retry.stop();
    c->chat.timer.stop();
    for (QTcpSocket* s : {c->wsBnet, c->wsBNLS, c->realm}) {
        if (!s)
            continue;
        s->disconnect();
        s->abort();
    }
    // One of its own sockets may be what is running now.
    c->deleteLater();
}

BotConnection* BotConnections::connection(int botId) const {
    return botId >= 0 && botId < int(m_connections.size()) ? m_connections[botId] : nullptr;
}

QTcpSocket* BotConnections::wsBnet(int botId) const {
    BotConnection* c = connection(botId);
    return c ? c->wsBnet : nullptr;
}

QTcpSocket* BotConnections::wsBNLS(int botId) const {
    BotConnection* c = connection(botId);
    return c ? c->wsBNLS : nullptr;
}

bool BotConnections::CreateAccountTried(int botId) const {
    BotConnection* c = connection(botId);
    return c && c->CreateAccountTried;
}

void BotConnections::setCreateAccountTried(int botId, bool tried) {
    if (BotConnection* c = connection(botId))
        c->CreateAccountTried = tried;
}

BotRecord& BotConnections::bot(int botId) {
    return registry.bot(botId);
}

QByteArray BotConnections::nameOf(int botId) const {
    return registry.nameOf(botId);
}

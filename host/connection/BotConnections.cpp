#include "BotConnections.h"

#include "registry/Registry.h"

BotConnections::BotConnections(Registry& reg, PluginSet& pluginSet, BnetBot& dispatcher,
                               QObject* parent)
    : QObject(parent), ConnectionShared(reg, pluginSet, dispatcher) {
    tmrConQueue.setInterval(3000);
    tmrWSCHEK.setInterval(1000);
    tmrAutoRC.setInterval(60000);
}

BotConnections::~BotConnections() {
    // Every connection's sockets before anything else: their events must not
    // reach a half-destroyed program, nor the handlers wired to them.
    for (BotConnection* c : m_connections)
        if (c)
            c->disconnect();
    for (BotConnection*& c : m_connections)
        delete std::exchange(c, nullptr);
}

BotConnection* BotConnections::create(int botId) {
    if (botId >= int(m_connections.size()))
        m_connections.resize(botId + 1, nullptr);
    if (m_connections[botId])
        return m_connections[botId];
    auto* c = new BotConnection(botId, *this, this);
    m_connections[botId] = c;
    connect(c, &BotConnection::statusChanged, this, &BotConnections::statusChanged);
    connect(c, &BotConnection::connectionEnded, this, &BotConnections::connectionEnded);
    emit created(c);
    return c;
}

void BotConnections::destroy(int botId) {
    BotConnection* c = connection(botId);
    if (!c)
        return;
    m_connections[botId] = nullptr;
    // One of its own members may be what is running now: it goes once that returns.
    c->discard();
}

BotConnection* BotConnections::connection(int botId) const {
    return botId >= 0 && botId < int(m_connections.size()) ? m_connections[botId] : nullptr;
}

bool BotConnections::createAccountTried(int botId) const {
    const BotConnection* c = connection(botId);
    return c && c->createAccountTried();
}

void BotConnections::setCreateAccountTried(int botId, bool tried) {
    if (BotConnection* c = connection(botId))
        c->setCreateAccountTried(tried);
}

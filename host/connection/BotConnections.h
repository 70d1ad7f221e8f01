#pragma once

#include "BotConnection.h"
#include "ConnectionShared.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <vector>

// Every bot's connection, keyed by BotId, and what the logon and chat code
// shares (ConnectionShared: the packet buffer, the plugins, the dispatcher),
// with the connect queue and the watchdog's timers. It sits over the
// registry (records, rows, console), the plugins and the chat-event
// dispatcher, which it is handed. What its connections change in the bot
// list's Status column it says through statusChanged; what their packets
// mean is wired to them by whoever made this (see created).
class BotConnections : public QObject, public ConnectionShared {
    Q_OBJECT
  public:
    BotConnections(Registry& registry, PluginSet& plugins, BnetBot& chat,
                   QObject* parent = nullptr);
    ~BotConnections() override;

    // Makes the bot's connection (once), or drops it.
    BotConnection* create(int botId);
    void destroy(int botId);
    BotConnection* connection(int botId) const;

    // The connect queue and the reconnection walk, by their controls' names.
    QTimer tmrConQueue;
    QTimer tmrWSCHEK;
    QTimer tmrAutoRC;
    qint16 queuePos() const { return m_queuePos; }
    void setQueuePos(int row) { m_queuePos = qint16(row); }
    // Since the connect queue last started, and the rows it has taken since.
    QElapsedTimer queueClock;
    qint64 queueTaken = 0;
    qint16 autoConnectPos() const { return m_autoConnectPos; }
    void setAutoConnectPos(int botId) { m_autoConnectPos = qint16(botId); }
    bool autoConnectChecked() const { return m_autoConnectChecked; }
    void setAutoConnectChecked(bool checked) { m_autoConnectChecked = checked; }
    // Each bot asks for its own unknown account once a run; false for no such bot.
    bool createAccountTried(int botId) const;
    void setCreateAccountTried(int botId, bool tried);

  signals:
    // A new connection, for its events to be wired to what handles them.
    void created(BotConnection* connection);
    void statusChanged(int botId, const QByteArray& status);
    // Every connection's end, with its reason (see BotConnection::ended).
    void connectionEnded(int botId, BotConnection::EndReason reason);

  private:
    PacketSink* sinkOf(int botId) override { return connection(botId); }

    std::vector<BotConnection*> m_connections; ///< children of this object
    qint16 m_queuePos = 0;
    qint16 m_autoConnectPos = 1;
    bool m_autoConnectChecked = false;
};

#pragma once

#include "ChatQueue.h"
#include "PacketSender.h"

#include "PacketBuffer.h"
#include "protocol/BnetFramer.h"
#include "protocol/BnlsFramer.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <functional>
#include <vector>

class BnetBot;
class Console;
class PluginSet;
class QTcpSocket;
class Registry;
struct BotRecord;

// One bot's network side: its sockets (Battle.net, BNLS and, for a realm
// logon, the realm), what each has received but not yet handled, and where
// its logon stands. Made when the bot is loaded or added, gone when it is
// deleted; a disconnect keeps it, ready for the next connect.
class BotConnection : public QObject {
    Q_OBJECT
  public:
    // Why the last Battle.net connection ended.
    enum class EndReason {
        None,        // still up, or never made
        ByUser,      // a disconnect, delete or reconnect of ours
        ByPeer,      // the server closed it, the watchdog noticed
        Stalled,     // the logon did not reach chat in time or could not go on
        Refused,     // the server or proxy refused the logon and said why
        BadPacket,   // the server sent what cannot be framed
        SocketError, // the connect failed
    };
    Q_ENUM(EndReason)

    BotConnection(int id, QObject* parent) : QObject(parent), botId(id) {}

    const int botId;
    QTcpSocket* wsBnet = nullptr;
    QTcpSocket* wsBNLS = nullptr;
    QTcpSocket* realm = nullptr;

    // What each connection has received and not yet handed on.
    BnetFramer bnetInput;
    BnlsFramer bnlsInput;
    QByteArray proxyReply;
    bool bnetSliceQueued = false; // a later slice of this bot's input is scheduled
    bool bnlsSliceQueued = false;
    bool LogonHashPending = false;
    // This bot has asked for its account to be made (once a run, each bot its own).
    bool CreateAccountTried = false;
    // The logon the server named in its SID_AUTH_INFO reply (0 older proof,
    // 2 NLS); -1 until it names one on this connection.
    int serverLogonType = -1;
    bool closingBnls = false; // our own close, not the peer's
    // Counts the Battle.net connects we start, so a late answer (a name
    // lookup) can tell whether the connection it was made for is still the one.
    quint32 bnetAttempt = 0;
    quint32 bnlsAttempt = 0;
    bool bnetReached = false; // this attempt's connect completed
    bool bnlsReached = false;

    // The logon watch: from a connect until chat, where the logon stands now,
    // and how many times in a row this bot stalled.
    bool inLogon = false;
    QByteArray logonStage;
    int stalls = 0;
    // Chat, and the server dropping the bot from it: how many times in a row,
    // since when it was in chat, and when the next try starts (0: none waits).
    bool inChat = false;
    int drops = 0;
    qint64 inChatSinceMs = 0;
    qint64 reconnectAtMs = 0;
    QTimer logonDeadline;
    qint64 deadlinePluginNs = 0; // plugin time when the deadline was last set (not counted)
    QTimer retry;

    // What the bot says, at the server's pace.
    ChatQueue chat;

    EndReason endReason() const { return m_endReason; }
    // Records why the connection ended (the first reason given wins until
    // the next connect) and says so.
    void ended(EndReason reason);
    void started() { m_endReason = EndReason::None; }

  signals:
    void connectionEnded(int botId, BotConnection::EndReason reason);

  private:
    EndReason m_endReason = EndReason::None;
};

// Every bot's connection, keyed by BotId, and what the logon and chat code
// shares: the packet buffer, the connect queue and the watchdog's timers.
// It sits over the registry (records, rows, console), the plugins and the
// chat-event dispatcher, which it is handed; what it changes in the bot
// list's Status column it says through statusChanged.
class BotConnections : public QObject {
    Q_OBJECT
  public:
    BotConnections(Registry& registry, PluginSet& plugins, BnetBot& chat,
                   QObject* parent = nullptr);
    ~BotConnections() override;

    Registry& registry;
    PluginSet& plugins;
    BnetBot& chat;
    Console& console;
    PacketSender sender{*this};
    PacketBuffer packet{sender};

    // Makes the bot's connection and its sockets (once), or drops it.
    BotConnection* create(int botId);
    void destroy(int botId);
    BotConnection* connection(int botId) const;
    QTcpSocket* wsBnet(int botId) const;
    QTcpSocket* wsBNLS(int botId) const;

    // Every socket comes from here, set to use no proxy; a test may hand out its own.
    std::function<QTcpSocket*(QObject* parent)> socketFactory;
    QTcpSocket* makeSocket(QObject* parent) const;

    // Resolves a host name without blocking; `done` gets the first IPv4
    // address as dotted text, or nothing. Empty: the system's resolver.
    std::function<void(const QString& host, QObject* context,
                       std::function<void(const QByteArray& dotted)> done)>
        lookupHost;

    // Every bot's input shares one allowance per turn of the event loop, so a
    // turn in which thousands of bots have input still ends soon and the
    // window's own events come next; the bots that waited go first in the
    // next turn. At least one bot's slice runs in every turn.
    qint64 turnAllowanceNs = 16 * 1000 * 1000;
    bool turnSpent() const { return m_turnSlices > 0 && m_turn.nsecsElapsed() >= turnAllowanceNs; }
    // Counted from the turn's first slice: the wait for input is no work.
    void tookSlice() {
        if (m_turnSlices++ == 0)
            m_turn.start();
    }

    // Shorthands for the registry the code of this layer uses on every line.
    BotRecord& bot(int botId);
    QByteArray nameOf(int botId) const;
    void setStatus(int botId, const QByteArray& status) { emit statusChanged(botId, status); }

    // The connect queue and the reconnection walk.
    QTimer tmrConQueue;
    QTimer tmrWSCHEK;
    QTimer tmrAutoRC;
    qint16 QueuePos() const { return m_queuePos; }
    void setQueuePos(int row) { m_queuePos = qint16(row); }
    qint16 AutoConnectPos() const { return m_autoConnectPos; }
    void setAutoConnectPos(int botId) { m_autoConnectPos = qint16(botId); }
    bool AutoConnectChecked() const { return m_autoConnectChecked; }
    void setAutoConnectChecked(bool checked) { m_autoConnectChecked = checked; }
    // Each bot asks for its own unknown account once a run; false for no such bot.
    bool CreateAccountTried(int botId) const;
    void setCreateAccountTried(int botId, bool tried);

  signals:
    void statusChanged(int botId, const QByteArray& status);
    // Every connection's end, with its reason (see BotConnection::ended).
    void connectionEnded(int botId, BotConnection::EndReason reason);

  private:
    std::vector<BotConnection*> m_connections; // children of this object
    QElapsedTimer m_turn;                      // since this turn's first slice
    int m_turnSlices = 0;                      // bots whose input was handled in this turn
    qint16 m_queuePos = 0;
    qint16 m_autoConnectPos = 1;
    bool m_autoConnectChecked = false;
};

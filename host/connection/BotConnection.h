#pragma once

#include "BotInput.h"
#include "ChatQueue.h"
#include "LogonWatch.h"
#include "PacketBuffer.h"
#include "SocketTransport.h"

#include <QByteArray>
#include <QObject>

#include <functional>

class ConnectionShared;
struct BotRecord;

// One bot's network side: its links (Battle.net, BNLS and, for a realm
// logon, the realm), its input, where its logon stands, its chat queue, and
// why its Battle.net connection ended. Made when the bot is loaded or added,
// gone when it is deleted; a disconnect keeps it, ready for the next connect.
//
// Its input comes cut into whole packets by the network loop, in the
// transport's allowance per turn of the event loop, and is handed upward one
// by one (onBnetPacket, bnlsMessage) through BotInput; what the packets mean is
// the logon's and the chat's (modBNET, modBNLS), which work on the
// connection itself: its record, what it shares with the others (shared()),
// and its links as a packet sink.
//
// The transport seam: no member here touches a socket except through
// SocketTransport, and bytes cross only at the members marked "seam". The
// transport says a link connected, a whole packet arrived, it was closed by
// the peer, failed, or sent what cannot be cut (linkConnected, packetArrived,
// linkClosedByPeer, linkFailed, linkMalformed); the connection hands it open,
// close and "write these bytes" (send, write). Bytes from anywhere else
// come in through bytesArrived and are cut by BotInput, and whole packets
// leave it only through BotInput::Sink.
class BotConnection : public QObject, public PacketSink, private BotInput::Sink {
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

    BotConnection(int botId, ConnectionShared& shared, QObject* parent);
    ~BotConnection() override;

    int botId() const { return m_botId; }
    // What every connection shares: the registry, the console, the packet
    // builder, the plugins and the chat-event dispatcher.
    ConnectionShared& shared() const { return m_shared; }
    // The bot's record, looked up afresh each call: a message box runs the
    // event loop, and the table may grow meanwhile.
    BotRecord& bot() const;
    QByteArray name() const;
    // What the bot list's Status column shows for the bot.
    void setStatus(const QByteArray& status) { emit statusChanged(m_botId, status); }
    // The bot was deleted: the object only waits for its members to return.
    bool discarded() const { return m_released; }

    // Opens a link afresh (a Battle.net connect starts a new connection: its
    // end reason is cleared). Our own closes are never reported as the peer's.
    void connectTo(BotLink link, const QByteArray& host, quint16 port);
    void close(BotLink link);
    // A close the user asked for: the watch ends, the bot is no longer
    // connected (so the watchdog never mistakes it for a loss), both links close.
    void closeByUser();
    // Forgets the logon's facts below and why the last connection ended, as
    // a connection just made has none (a closed one, reused from scratch).
    void startAfresh();
    // Gone for good (the bot was deleted): no more socket events or timers,
    // and the object is deleted once none of its members runs any more.
    void discard();
    bool isConnected(BotLink link) const { return m_transport.isOpen(link); }
    QAbstractSocket::SocketState state(BotLink link) const { return m_transport.state(link); }
    const SocketTransport& transport() const { return m_transport; }

    // Seam: a framed packet to Battle.net or BNLS; nothing while the link is
    // not up, and a packet too long for its length field is reported, not sent.
    void send(BotLink link, quint8 id, const QByteArray& body);
    // Seam: bytes as they are (the protocol byte).
    void write(BotLink link, const QByteArray& bytes) { m_transport.write(link, bytes); }
    // What the packet buffer built, to Battle.net or BNLS (PacketSink).
    void sendFramed(bool bnls, quint8 id, const QByteArray& body) override {
        send(bnls ? BotLink::Bnls : BotLink::Bnet, id, body);
    }

    // Seam: what the transport reports. packetArrived takes one whole packet
    // (through a proxy, its reply as it came); bytesArrived cuts what it is
    // handed and hands it all on before it returns.
    void linkConnected(BotLink link);
    void packetArrived(BotLink link, const QByteArray& packet);
    void bytesArrived(BotLink link, const QByteArray& bytes);
    void linkClosedByPeer(BotLink link);
    void linkFailed(BotLink link, QAbstractSocket::SocketError error);
    void linkMalformed(BotLink link);

    // The logon watch (see LogonWatch): these close, report and retry.
    void beginLogon();
    void reachedChat() { m_watch.reachedChat(); }
    // The server refused the logon and said why: the watch ends, nothing is
    // retried. Nothing for a deleted bot.
    void verdict() {
        if (alive())
            m_watch.end(true);
    }
    // A refusal the server gave no words of its own for: a red line of the
    // bot's name and `what`, the Status, then the verdict. Real servers ban
    // addresses that keep coming back with refused keys or passwords, so only
    // the user's own connect tries again.
    void refused(const QByteArray& what, const char* status);
    // Ends a logon that cannot go on: closes both links, writes a red line of
    // the bot's name, `what` and the stage, and schedules the next try.
    void stall(const QByteArray& what);
    // The Battle.net connection was lost: a logon on its way stalls at once;
    // a bot that was in chat is tried again later. True when a retry now waits.
    bool lostConnection();
    // "Reconnecting in 20 s" while such a retry waits; the watchdog refreshes it.
    void showReconnecting();
    bool inLogon() const { return m_watch.inLogon(); }
    void setStage(const QByteArray& stage) { m_watch.setStage(stage); }
    QByteArray stage() const { return m_watch.stage(); }
    bool retryWaiting() const { return m_watch.retryWaiting(); }
    int retryInterval() const { return m_watch.retryInterval(); }

    // This connection's logon: the logon the server named in its
    // SID_AUTH_INFO reply (0 older proof, 2 NLS; -1 until it names one), and
    // whether a BNLS hash under way is the account logon's.
    int serverLogonType() const { return m_serverLogonType; }
    void setServerLogonType(int type) { m_serverLogonType = type; }
    bool logonHashPending() const { return m_logonHashPending; }
    void setLogonHashPending(bool pending) { m_logonHashPending = pending; }
    // This bot has asked for its account to be made (once a run, each bot its own).
    bool createAccountTried() const { return m_createAccountTried; }
    void setCreateAccountTried(bool tried) { m_createAccountTried = tried; }

    // What the bot says, at the server's pace; the queue's timer says chatTurn.
    ChatQueue& chatQueue() { return m_chat; }
    // The connection ended: what waits is dropped, with a line that says so.
    void dropChat();

    // The realm's own connection, kept only as far as it gets.
    void connectRealm(const QByteArray& address);

    // What arrived on Battle.net and was not handed on yet.
    const BnetFramer& bnetInput() const { return m_input.bnet(); }

    EndReason endReason() const { return m_endReason; }
    // Records why the connection ended (the first reason given wins until
    // the next connect) and says so.
    void ended(EndReason reason);

    // Each whole Battle.net packet, header included, in order: a call rather
    // than a signal, as a join storm is millions of them.
    std::function<void(const QByteArray& packet)> onBnetPacket;

  signals:
    // Battle.net is ready for the logon (connected, or the proxy granted it).
    void bnetReady();
    void bnlsReady();
    void bnlsMessage(const QByteArray& message); // whole: length, id, body
    void retryDue();                             // a stalled or dropped bot's next try
    void chatTurn();                             // the next waiting chat line may go
    void statusChanged(int botId, const QByteArray& status);
    void connectionEnded(int botId, BotConnection::EndReason reason);

  private:
    // Keeps the object while one of its members runs: a deletion asked for
    // meanwhile (a handler's modal box ran the event loop) waits until the
    // outermost member has returned.
    class Hold {
      public:
        explicit Hold(BotConnection& c) : m_c(c) { ++c.m_holds; }
        ~Hold() {
            if (--m_c.m_holds == 0 && m_c.m_released)
                m_c.deleteLater();
        }
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;

      private:
        BotConnection& m_c;
    };

    bool alive() const { return !m_released; }
    void print(const QByteArray& text, quint32 color) const;
    void forgetBnetInput();
    // What the input hands on (BotInput::Sink). The proxy's answer, while
    // the bot waits for it, is not framed.
    bool takesInput() const override { return alive(); }
    bool inProxyPhase() const override;
    void proxyBytes(const QByteArray& bytes) override;
    void packet(BotLink link, const QByteArray& bytes) override;
    void unframeable(BotLink link) override;
    void sendSocksRequest();
    void reportFailure(BotLink link, QAbstractSocket::SocketError error, quint32 attempt,
                       const QByteArray& reason);
    void tooLong(BotLink link, quint8 id, qsizetype total);
    void onDeadline();
    void onRetryDue();
    void onChatTimer();

    const int m_botId;
    ConnectionShared& m_shared;
    SocketTransport m_transport;
    LogonWatch m_watch;
    ChatQueue m_chat;

    BotInput m_input;
    QByteArray m_proxyReply;
    // Counts the connects we start, so a late answer (a name lookup, an
    // error) can tell whether the connection it was made for is still the one.
    quint32 m_bnetAttempt = 0;
    quint32 m_bnlsAttempt = 0;
    bool m_bnetReached = false; ///< this attempt's connect completed
    bool m_bnlsReached = false;
    bool m_released = false; ///< the bot was deleted; the object waits for deletion
    int m_holds = 0;         ///< members of this object running now (see Hold)

    int m_serverLogonType = -1;
    bool m_logonHashPending = false;
    bool m_createAccountTried = false;
    EndReason m_endReason = EndReason::None;
};

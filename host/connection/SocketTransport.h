#pragma once

#include "BotSocket.h"

#include <QAbstractSocket>
#include <QByteArray>
#include <QObject>

#include <array>
#include <functional>

// The links a bot holds: Battle.net (direct or through its proxy), BNLS, and
// for a realm logon the realm.
enum class BotLink : quint8 { Bnet, Bnls, Realm };

// A bot's links on the network loops (transport::Transport). It only moves
// bytes and says what its links did: connected, a whole packet or message
// arrived (a proxy's reply as it came), closed by the peer, failed, or sent
// what cannot be cut. Keep-alives are answered on the loop and never told. A
// close of ours is never reported; everything is told on the window's thread,
// in the order it happened. The realm's link is made on its first open.
class SocketTransport : public QObject {
    Q_OBJECT
  public:
    using MakeSocket = std::function<BotSocket*(int botId, BotSocket::Handlers handlers)>;

    // Whole packets go straight to `receiver`, not through a signal: a join
    // storm is millions of them, and a signal's emission costs more than a
    // chat event's whole handling.
    using Receiver = std::function<void(BotLink link, const QByteArray& bytes)>;

    SocketTransport(int botId, MakeSocket makeSocket, Receiver receiver, QObject* parent);
    ~SocketTransport() override;

    void open(BotLink link, const QByteArray& host, quint16 port, transport::Framing framing);
    // What arrives from now on is cut as `framing` (the proxy said yes).
    void frame(BotLink link, transport::Framing framing);
    // Sends what was already written, then closes at once.
    void close(BotLink link);
    // No more events from any link, and every socket closed; for good.
    void shutDown();

    QAbstractSocket::SocketState state(BotLink link) const;
    bool isOpen(BotLink link) const { return state(link) == QAbstractSocket::ConnectedState; }
    void write(BotLink link, const QByteArray& bytes);
    // Why the link's last connect failed.
    QByteArray errorText(BotLink link) const { return m_errors[size_t(link)]; }
    // The link's socket, for tests.
    BotSocket* socket(BotLink link) const { return m_sockets[size_t(link)]; }

  signals:
    void connected(BotLink link);
    void closedByPeer(BotLink link);
    void failed(BotLink link, QAbstractSocket::SocketError error);
    void malformed(BotLink link);

  private:
    BotSocket* make(BotLink link);

    const int m_botId;
    MakeSocket m_makeSocket;
    Receiver m_receiver;
    std::array<BotSocket*, 3> m_sockets{};
    std::array<QByteArray, 3> m_errors;
    bool m_shutDown = false;
};

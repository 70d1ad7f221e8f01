#pragma once

#include <QAbstractSocket>
#include <QByteArray>
#include <QObject>

#include <array>
#include <functional>

class QTcpSocket;

// The links a bot holds: Battle.net (direct or through its proxy), BNLS, and
// for a realm logon the realm.
enum class BotLink : quint8 { Bnet, Bnls, Realm };

// A bot's links as TCP sockets on the window's thread. It only moves bytes
// and says what its sockets did (connected, readable, closed by the peer,
// failed); a close of ours is never reported as the peer's. The realm's
// socket is made on its first open.
class SocketTransport : public QObject {
    Q_OBJECT
  public:
    using MakeSocket = std::function<QTcpSocket*(QObject* parent)>;

    // Input is read in bounded pieces so the window's own events run between
    // them: at most this much a read, and each socket's read buffer.
    static constexpr qsizetype kReadChunk = qsizetype(256) * 1024;

    SocketTransport(MakeSocket makeSocket, QObject* parent);
    ~SocketTransport() override;

    void open(BotLink link, const QByteArray& host, quint16 port);
    // Sends what was already written, then closes at once.
    void close(BotLink link);
    // No more events from any link, and every socket closed; for good.
    void shutDown();

    QAbstractSocket::SocketState state(BotLink link) const;
    bool isOpen(BotLink link) const { return state(link) == QAbstractSocket::ConnectedState; }
    void write(BotLink link, const QByteArray& bytes);
    qint64 bytesAvailable(BotLink link) const;
    QByteArray read(BotLink link, qint64 most);
    QByteArray errorText(BotLink link) const;
    // The socket itself: a context for work that must end with it, and for tests.
    QTcpSocket* socket(BotLink link) const { return m_sockets[size_t(link)]; }

  signals:
    void connected(BotLink link);
    void readable(BotLink link);
    void closedByPeer(BotLink link);
    void failed(BotLink link, QAbstractSocket::SocketError error);

  private:
    QTcpSocket* make(BotLink link);

    MakeSocket m_makeSocket;
    std::array<QTcpSocket*, 3> m_sockets{};
    std::array<bool, 3> m_closing{}; ///< our own close runs: its disconnect is no peer's
};

#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

#include <functional>

// A scriptable peer on a loopback address and the protocol's real port: a
// Battle.net server, a BNLS server or a SOCKS 4 proxy, as the test plays it.
// Incoming bytes are cut into the peer's kind of frame; a test answers from
// onFrame or by send(), and reads what arrived from frames().
class FakePeer : public QObject {
    Q_OBJECT
  public:
    enum class Kind {
        Bnet, // protocol byte 0x01 first, then FF id len16 frames
        Bnls, // len16 id frames
        Raw   // no framing: every arrival is one "frame"
    };

    FakePeer(Kind kind, const QString& address, quint16 port, QObject* parent = nullptr);
    ~FakePeer() override { qDeleteAll(m_conns); }

    bool listening() const { return m_server.isListening(); }
    int connectionCount() const { return int(m_conns.size()); }
    QTcpSocket* connection(int i = -1) const;

    QList<QByteArray> frames(int conn = -1) const;
    QByteArray raw(int conn = -1) const;
    QList<int> ids(int conn = -1) const; // frame ids in arrival order
    QByteArray lastFrame(int id, int conn = -1) const;
    int count(int id, int conn = -1) const;

    void send(const QByteArray& bytes, int conn = -1);
    void sendBnet(quint8 id, const QByteArray& body, int conn = -1);
    void sendBnls(quint8 id, const QByteArray& body, int conn = -1);
    void closeConnection(int conn = -1);

    bool waitForConnection(int n = 1, int timeoutMs = 5000);
    bool waitForFrame(int id, int conn = -1, int timeoutMs = 5000);
    bool waitForFrames(int n, int conn = -1, int timeoutMs = 5000);

    // Called for every frame received; the peer answers by send*().
    std::function<void(FakePeer& peer, int conn, const QByteArray& frame)> onFrame;

  signals:
    void frameReceived(int conn, const QByteArray& frame);

  private:
    struct Conn {
        QPointer<QTcpSocket> socket;
        QByteArray raw;
        QByteArray pending;
        bool sawProtocolByte = false;
        QList<QByteArray> frames;
    };
    void onData(int index);
    int resolve(int conn) const { return conn < 0 ? int(m_conns.size()) - 1 : conn; }

    Kind m_kind;
    QTcpServer m_server;
    QList<Conn*> m_conns;
};

// Little helpers for building bodies in tests.
namespace Wire {
QByteArray dword(quint32 v);
QByteArray word(quint16 v);
QByteArray nt(const QByteArray& s); // text + zero byte
quint32 dwordAt(const QByteArray& b, int at);
// A Battle.net frame / BNLS frame as it travels.
QByteArray bnet(quint8 id, const QByteArray& body);
QByteArray bnls(quint8 id, const QByteArray& body);
// A whole SID_CHATEVENT as a server sends it.
QByteArray chatEvent(quint32 id, quint32 flags, quint32 ping, const QByteArray& user,
                     const QByteArray& text);
} // namespace Wire

#include "SocketTransport.h"

#include <QTcpSocket>

SocketTransport::SocketTransport(MakeSocket makeSocket, QObject* parent)
    : QObject(parent), m_makeSocket(std::move(makeSocket)) {
    make(BotLink::Bnet);
    make(BotLink::Bnls);
}

SocketTransport::~SocketTransport() {
    shutDown();
}

QTcpSocket* SocketTransport::make(BotLink link) {
    QTcpSocket* s = m_makeSocket(this);
    // Bounded, so a flood waits in the kernel (and on the sender) rather than here.
    if (link != BotLink::Realm)
        s->setReadBufferSize(kReadChunk);
    m_sockets[size_t(link)] = s;
    connect(s, &QTcpSocket::connected, this, [this, link] { emit connected(link); });
    connect(s, &QTcpSocket::readyRead, this, [this, link] { emit readable(link); });
    connect(s, &QTcpSocket::disconnected, this, [this, link] {
        if (!m_closing[size_t(link)])
            emit closedByPeer(link);
    });
    connect(s, &QAbstractSocket::errorOccurred, this,
            [this, link](QAbstractSocket::SocketError e) { emit failed(link, e); });
    return s;
}

void SocketTransport::open(BotLink link, const QByteArray& host, quint16 port) {
    QTcpSocket* s = socket(link) ? socket(link) : make(link);
    s->connectToHost(QString::fromLatin1(host), port);
}

void SocketTransport::close(BotLink link) {
    QTcpSocket* s = socket(link);
    if (!s)
        return;
    m_closing[size_t(link)] = true;
    // What was already answered goes out before the close.
    if (s->state() == QAbstractSocket::ConnectedState)
        s->flush();
    s->abort();
    m_closing[size_t(link)] = false;
}

void SocketTransport::shutDown() {
    for (QTcpSocket* s : m_sockets) {
        if (!s)
            continue;
        s->disconnect();
        s->abort();
    }
}

QAbstractSocket::SocketState SocketTransport::state(BotLink link) const {
    const QTcpSocket* s = socket(link);
    return s ? s->state() : QAbstractSocket::UnconnectedState;
}

void SocketTransport::write(BotLink link, const QByteArray& bytes) {
    if (QTcpSocket* s = socket(link))
        s->write(bytes);
}

qint64 SocketTransport::bytesAvailable(BotLink link) const {
    const QTcpSocket* s = socket(link);
    return s ? s->bytesAvailable() : 0;
}

QByteArray SocketTransport::read(BotLink link, qint64 most) {
    QTcpSocket* s = socket(link);
    // Asking for more than the socket has buffered also takes what waits in
    // the kernel: a socket whose buffer a flood filled is read on at once.
    return s ? s->read(most) : QByteArray();
}

QByteArray SocketTransport::errorText(BotLink link) const {
    const QTcpSocket* s = socket(link);
    return s ? s->errorString().toLocal8Bit() : QByteArray();
}

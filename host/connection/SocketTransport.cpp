#include "SocketTransport.h"

#include <cerrno>

namespace {

QAbstractSocket::SocketError errorFor(int error) {
    if (transport::Stream::lackOfResources(error))
        return QAbstractSocket::SocketResourceError;
    switch (error) {
    case 0:
        return QAbstractSocket::HostNotFoundError;
    case ECONNREFUSED:
        return QAbstractSocket::ConnectionRefusedError;
    case ETIMEDOUT:
        return QAbstractSocket::SocketTimeoutError;
    default:
        return QAbstractSocket::NetworkError;
    }
}

} // namespace

SocketTransport::SocketTransport(int botId, MakeSocket makeSocket, Receiver receiver,
                                 QObject* parent)
    : QObject(parent), m_botId(botId), m_makeSocket(std::move(makeSocket)),
      m_receiver(std::move(receiver)) {
    make(BotLink::Bnet);
    make(BotLink::Bnls);
}

SocketTransport::~SocketTransport() {
    shutDown();
    for (BotSocket*& s : m_sockets)
        delete std::exchange(s, nullptr);
}

BotSocket* SocketTransport::make(BotLink link) {
    BotSocket* s =
        m_makeSocket(m_botId, {[this, link] { emit connected(link); },
                               [this, link](const QByteArray& bytes) { m_receiver(link, bytes); },
                               [this, link] { emit closedByPeer(link); },
                               [this, link](int error, const QByteArray& reason) {
                                   m_errors[size_t(link)] = reason;
                                   emit failed(link, errorFor(error));
                               },
                               [this, link] { emit malformed(link); }});
    m_sockets[size_t(link)] = s;
    return s;
}

void SocketTransport::open(BotLink link, const QByteArray& host, quint16 port,
                           transport::Framing framing) {
    if (m_shutDown)
        return;
    BotSocket* s = socket(link) ? socket(link) : make(link);
    m_errors[size_t(link)].clear();
    s->connectToHost(host, port, framing);
}

void SocketTransport::frame(BotLink link, transport::Framing framing) {
    if (BotSocket* s = socket(link))
        s->setFraming(framing);
}

void SocketTransport::close(BotLink link) {
    if (BotSocket* s = socket(link))
        s->abort();
}

void SocketTransport::shutDown() {
    m_shutDown = true;
    for (BotSocket* s : m_sockets)
        if (s)
            s->abort();
}

QAbstractSocket::SocketState SocketTransport::state(BotLink link) const {
    const BotSocket* s = socket(link);
    return s ? s->state() : QAbstractSocket::UnconnectedState;
}

void SocketTransport::write(BotLink link, const QByteArray& bytes) {
    if (BotSocket* s = socket(link))
        s->write(bytes);
}

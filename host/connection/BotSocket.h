#pragma once

#include "transport/Transport.h"

#include <QAbstractSocket>
#include <QByteArray>

// One of a bot's connections (Battle.net, BNLS, a realm) on the network
// loops: the only way this layer reaches a socket. What arrives comes whole
// (a packet, a message, or a proxy's reply as it is) through the handlers, on
// the window's thread; writes are queued in order and go out from the loop.
class BotSocket {
  public:
    using Handlers = transport::Stream::Handlers;

    BotSocket(transport::Transport& transport, int botId, Handlers handlers)
        : m_stream(transport, botId, std::move(handlers)) {}
    virtual ~BotSocket() = default;
    BotSocket(const BotSocket&) = delete;
    BotSocket& operator=(const BotSocket&) = delete;

    virtual QAbstractSocket::SocketState state() const;
    // Closes what is open and connects anew, its input cut as `framing`.
    virtual void connectToHost(const QByteArray& host, quint16 port, transport::Framing framing) {
        m_stream.connectTo(host, port, framing);
    }
    // From now on the input is cut as `framing` (a proxy said yes).
    void setFraming(transport::Framing framing) { m_stream.setFraming(framing); }
    virtual void write(const QByteArray& bytes) { m_stream.send(bytes); }
    void write(const char* data, qsizetype size) { write(QByteArray(data, size)); }
    // What was written goes out as far as the kernel takes it; then it closes,
    // and nothing more of this connection is told.
    virtual void abort() { m_stream.close(); }

  protected:
    // What the socket tells, for a socket of a test's own making.
    const Handlers& handlers() const { return m_stream.handlers(); }

  private:
    transport::Stream m_stream;
};

#pragma once

#include "SocketTransport.h"

#include "protocol/BnetFramer.h"
#include "protocol/BnlsFramer.h"

#include <QByteArray>

// A bot's input from its Battle.net and BNLS links, handed on in order. The
// links' own input comes cut into whole packets from the network loop, which
// answers keep-alives itself, in the transport's allowance per turn of the
// event loop. Bytes handed in directly (tests, fuzzers) are cut here, their
// keep-alives handed on as soon as they are cut, ahead of what waits. While
// the Battle.net link talks to the proxy its bytes are handed on as they came.
class BotInput {
  public:
    // What the input hands on to, and asks of, the connection it belongs to.
    class Sink {
      public:
        virtual bool takesInput() const = 0; // false once the bot is gone
        virtual bool inProxyPhase() const = 0;
        virtual void proxyBytes(const QByteArray& bytes) = 0;
        virtual void packet(BotLink link, const QByteArray& packet) = 0;
        // The link's stream cannot be cut any further (a length below its header).
        virtual void unframeable(BotLink link) = 0;

      protected:
        ~Sink() = default;
    };

    explicit BotInput(Sink& sink) : m_sink(sink) {}

    // A whole packet or message from the network loop (the proxy's answer as
    // it came).
    void packetArrived(BotLink link, const QByteArray& packet);
    // Bytes handed in directly: cut and handed on whole before this returns.
    void arrived(BotLink link, const QByteArray& bytes);
    // The link's connection ended or starts anew: what it held is dropped.
    void reset(BotLink link);

    const BnetFramer& bnet() const { return m_bnet; }

  private:
    void scanBnet();
    void handleBnet();
    void handleBnls();

    Sink& m_sink;
    BnetFramer m_bnet;
    BnlsFramer m_bnls;
};

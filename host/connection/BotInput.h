#pragma once

#include "SocketTransport.h"

#include "protocol/BnetFramer.h"
#include "protocol/BnlsFramer.h"

#include <QByteArray>

class ConnectionShared;
class QObject;

// A bot's input from its Battle.net and BNLS links: what arrived, cut into
// whole packets and handed on in order, a bounded slice at a time so that
// the window's own events run between slices. Keep-alives are handed on as
// soon as they are cut, ahead of what waits, so a server that floods the bot
// still gets its pings answered at once. While the Battle.net link talks to
// the proxy its bytes are handed on as they came.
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
        // A slice scheduled by the input is due: read on through the owner.
        virtual void sliceDue(BotLink link) = 0;

      protected:
        ~Sink() = default;
    };

    // Unhandled input a link may hold before it stops reading (the server
    // then waits on TCP's flow control). Keep-alives in it are answered at once.
    static constexpr qsizetype kBacklog = qsizetype(8) * 1024 * 1024;
    // One slice: at most one read of SocketTransport::kReadChunk, then
    // packets until kSlicePackets or kSliceNs, whichever comes first.
    static constexpr int kSlicePackets = 256;
    static constexpr qint64 kSliceNs = qint64(4) * 1000 * 1000;

    // Slices are posted to `context`'s thread and dropped with it.
    BotInput(Sink& sink, SocketTransport& transport, ConnectionShared& shared, QObject* context)
        : m_sink(sink), m_transport(transport), m_shared(shared), m_context(context) {}

    // Bytes read elsewhere: handed on whole before this returns.
    void arrived(BotLink link, const QByteArray& bytes);
    // The link has bytes to read: one slice now, the rest in later turns.
    void readable(BotLink link);
    // The link's connection ended or starts anew: what it held is dropped.
    void reset(BotLink link);

    const BnetFramer& bnet() const { return m_bnet; }

  private:
    void scanBnet();
    void handleBnet(bool bounded);
    void handleBnls(bool bounded);
    void readBnet();
    void readBnls();
    void schedule(BotLink link);

    Sink& m_sink;
    SocketTransport& m_transport;
    ConnectionShared& m_shared;
    QObject* m_context;
    BnetFramer m_bnet;
    BnlsFramer m_bnls;
    bool m_bnetSliceQueued = false; ///< a later slice of this link's input is scheduled
    bool m_bnlsSliceQueued = false;
};

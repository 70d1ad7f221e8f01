#pragma once

#include "LoopMessages.h"

#include <QByteArray>
#include <QObject>

#include <deque>
#include <functional>
#include <memory>
#include <vector>

namespace transport {

class NetworkLoop;
class Stream;

// The bots' sockets, served by a few network threads (NetworkLoop), and what
// those threads hand the window's thread. Everything a stream's handlers are
// told runs on the thread this object lives on, in the order it happened on
// that stream; a loop's batch arrives as one posted call. All input shares one
// allowance per turn of the event loop, so a turn in which thousands of bots
// have input still ends soon and the window's own events come next; what
// waited goes first in the next turn.
class Transport : public QObject {
    Q_OBJECT
  public:
    // `loops` network threads; 0 picks for the machine (QUORVIL_NET_THREADS says otherwise).
    explicit Transport(int loops = 0, QObject* parent = nullptr);
    ~Transport() override; // stops the loops; streams left over go quiet

    int loopCount() const { return int(m_loops.size()); }
    bool isValid() const;

    qint64 turnAllowanceNs = qint64{16} * 1000 * 1000;
    // The most handled before the window's own events have a turn (posted
    // ones, like a repaint, included), however quick each was.
    static constexpr int kPerPass = 256;

    // Deliveries handed to the window's thread and not yet handled (or not
    // all of their packets), over all streams.
    qsizetype waiting() const { return qsizetype(m_inbox.size()); }
    // Everything the loops have offered was handled. A keep-alive's answer is
    // sent only once what arrived before it was offered, so after a peer saw
    // the answer, this says whether all before it has been handled too.
    bool idle() const;

  private:
    friend class Stream;

    quint32 attach(Stream* stream);
    void detach(quint32 slot);
    quint32 nextSerial() { return m_nextSerial++; }
    // While deliveries are handled, commands wait to wake their loop until
    // kWakeEvery more were handled, the pass ends or an event loop run by a
    // handler is about to sleep (wakeLoops).
    void push(int loop, Command command);
    void wakeLoops();
    static constexpr int kWakeEvery = 32;
    void takeFrom(int loop);
    void drain();
    void postDrain();
    // The inbox's next step: a delivery, or of a run of packets the next one;
    // `counted` is what it adds to what was handled.
    // `inPacket`: the delivery's bytes are in m_packet, not its own.
    Delivery takeStep(qsizetype& counted, bool& inPacket);
    // Of a run of packets, the one at `at`. A storm is millions of packets:
    // each is copied into m_packet, which the next reuses once nothing holds
    // it any more (a handler that keeps the packet, or a text shared from it,
    // keeps that buffer, and the next packet gets another), rather than each
    // costing an allocation and a free. True when it went there; false when
    // it went to `own` (too big, or m_packet is being handled).
    bool packetOf(const QByteArray& run, qsizetype at, qsizetype size, QByteArray& own);
    static constexpr qsizetype kReusedPacket = 1024; // bigger ones get their own
    static constexpr qsizetype kPacketRoom = 256;    // a new buffer's least
    void dispatch(Delivery& d, qsizetype counted, bool inPacket);

    std::vector<std::unique_ptr<NetworkLoop>> m_loops;
    std::vector<Stream*> m_streams; // by slot
    std::vector<quint32> m_freeSlots;
    std::vector<Delivery> m_taken; // a loop's batch, as it was taken
    std::deque<Delivery> m_inbox;  // taken, not yet handled
    QByteArray m_packet;           // the packet handed on last (packetOf)
    bool m_packetHeld = false;     // m_packet's handler is running
    quint32 m_nextSerial = 1;
    bool m_drainPosted = false;
    int m_draining = 0;       // drain() passes running, nested ones included
    qint64 m_turnStartNs = 0; // this turn's first delivery, on the coarse clock
    int m_turnHandled = 0;    // deliveries handled in this turn
};

// One connection's window-side handle: connect, send, close, and what the
// loop says back. Made and used on the window's thread only.
class Stream {
  public:
    enum class State : quint8 { Unconnected, Connecting, Connected };

    struct Handlers {
        std::function<void()> connected;
        std::function<void(const QByteArray& bytes)> received;
        std::function<void()> closed; // by the peer, or the connection broke
        // The connect failed: `error` is the errno (0: the name did not resolve).
        std::function<void(int error, const QByteArray& reason)> failed;
        std::function<void()> malformed; // input that cannot be cut: nothing more comes
    };

    // `affinity` picks the loop: a bot's streams share one.
    Stream(Transport& transport, int affinity, Handlers handlers);
    ~Stream();
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;

    // Closes what is open and connects anew; a host name is looked up off the
    // window's thread first.
    void connectTo(const QByteArray& host, quint16 port, Framing framing);
    // Queued behind everything sent before; nothing while unconnected.
    void send(const QByteArray& bytes);
    // What was sent goes out as far as the kernel takes it, then the socket
    // closes; nothing of this connection is told any more.
    void close();
    // The bytes read from now on are cut as `framing`.
    void setFraming(Framing framing);

    State state() const { return m_state; }
    bool isConnected() const { return m_state == State::Connected; }
    const Handlers& handlers() const { return m_handlers; }

    static bool lackOfResources(int error);

  private:
    friend class Transport;
    void connectToAddress(const QByteArray& literal, quint16 port, Framing framing);
    void fail(int error, const QByteArray& reason);

    Transport* m_transport;
    int m_loop;
    quint32 m_slot;
    quint32 m_serial = 0; // this connection's; 0 while unconnected
    State m_state = State::Unconnected;
    Handlers m_handlers;
    std::shared_ptr<Meter> m_meter;
};

} // namespace transport

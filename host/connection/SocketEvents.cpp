#include "SocketEvents.h"

#include "ConnectPath.h"
#include "Disconnect.h"
#include "LogonWatch.h"
#include "Status.h"

#include "SocksRequest.h"
#include "modBNET.h"
#include "modBNLS.h"

#include "BotConnection.h"
#include "registry/Registry.h"

#include <QElapsedTimer>
#include <QTcpSocket>
#include <QTimer>

#include <sys/resource.h>

#include <algorithm>

namespace SocketEvents {

namespace {

// A slice of input is at most one read of kReadChunk, and packets until
// either limit below.
constexpr qint64 kSliceNs = 4 * 1000 * 1000;
// Unhandled input a bot may hold before it stops reading (the server then
// waits on TCP's flow control). Keep-alives in it are answered at once.
constexpr qsizetype kBacklog = 8 * 1024 * 1024;

// At most kReadChunk of what the socket holds. Asking for exactly what it
// holds lets the socket hand over its block instead of copying it out and
// keeping the empty block for good (16 kB for every idle bot).
QByteArray readSome(QTcpSocket* s) {
    return s->read(std::min(kReadChunk, s->bytesAvailable()));
}

void closeQuietly(QTcpSocket* s) {
    if (!s)
        return;
    // What was already answered goes out before the close.
    if (s->state() == QAbstractSocket::ConnectedState)
        s->flush();
    s->abort();
}

// Everything that belonged to the Battle.net connection that just ended.
void forgetBnetInput(BotConnection* l) {
    l->bnetInput.reset();
    l->proxyReply.clear();
    l->bnetReached = false;
    ++l->bnetAttempt;
}

void onSocketError(BotConnections& net, int botId, bool bnls, QAbstractSocket::SocketError error);

} // namespace

void Wire(BotConnections& net, BotConnection& c) {
    BotConnections* n = &net;
    const int botId = c.botId;
    QObject::connect(c.wsBnet, &QTcpSocket::connected, &c,
                     [n, botId] { OnBnetConnected(*n, botId); });
    QObject::connect(c.wsBnet, &QTcpSocket::readyRead, &c, [n, botId] { PumpBnet(*n, botId); });
    // Our own closes say so before they close; what is left is the peer's.
    QObject::connect(c.wsBnet, &QTcpSocket::disconnected, &c,
                     [n, botId] { OnBnetClosedByPeer(*n, botId); });
    QObject::connect(
        c.wsBnet, &QAbstractSocket::errorOccurred, &c,
        [n, botId](QAbstractSocket::SocketError e) { onSocketError(*n, botId, false, e); });
    QObject::connect(c.wsBNLS, &QTcpSocket::connected, &c,
                     [n, botId] { OnBNLSConnected(*n, botId); });
    QObject::connect(c.wsBNLS, &QTcpSocket::readyRead, &c, [n, botId] { PumpBNLS(*n, botId); });
    QObject::connect(
        c.wsBNLS, &QAbstractSocket::errorOccurred, &c,
        [n, botId](QAbstractSocket::SocketError e) { onSocketError(*n, botId, true, e); });
    QObject::connect(c.wsBNLS, &QTcpSocket::disconnected, &c, [n, botId] {
        BotConnection* l = n->connection(botId);
        if (l && !l->closingBnls)
            OnBNLSClosedByPeer(*n, botId);
    });
}

void CloseBnet(BotConnections& net, int botId) {
    BotConnection* l = net.connection(botId);
    if (!l)
        return;
    l->ended(BotConnection::EndReason::ByUser);
    ChatPhase::DropChatQueue(net, botId);
    closeQuietly(l->wsBnet);
    // What the closed connection still had queued is not handled any more.
    forgetBnetInput(l);
}

void CloseBNLS(BotConnections& net, int botId) {
    BotConnection* l = net.connection(botId);
    if (!l)
        return;
    l->closingBnls = true;
    closeQuietly(l->wsBNLS);
    l->closingBnls = false;
    l->bnlsInput.reset();
    l->bnlsReached = false;
    ++l->bnlsAttempt;
}

void ConnectBnet(BotConnections& net, int botId, const QByteArray& host, quint16 port) {
    BotConnection* l = net.connection(botId);
    if (!l)
        return;
    CloseBnet(net, botId);
    l->started();
    l->wsBnet->connectToHost(QString::fromLatin1(host), port);
}

void ConnectBNLS(BotConnections& net, int botId, const QByteArray& host, quint16 port) {
    BotConnection* l = net.connection(botId);
    if (!l)
        return;
    CloseBNLS(net, botId);
    l->wsBNLS->connectToHost(QString::fromLatin1(host), port);
}

void OnBnetConnected(BotConnections& net, int botId) {
    BotRecord& b = net.bot(botId);
    BotConnection* l = net.connection(botId);
    if (!l)
        return;
    b.Connected = true;
    l->bnetInput.reset();
    l->proxyReply.clear();
    l->bnetReached = true;
    const QByteArray name = net.nameOf(botId);
    if (!b.UseSOCKS) {
        net.console.ConsolePrint(name + " has connected to BNCS", Colors::Green);
        net.setStatus(botId, Status::ConnectedBNCS);
        l->wsBnet->write(QByteArray(1, '\x01'));
        modBNET::SendAuthInfo(net, botId);
    } else {
        net.console.ConsolePrint(name + " has connected to SOCKS", Colors::Green);
        net.setStatus(botId, Status::ConnectedSOCKS);
        modSOCKS::SendSOCKSRequest(net, botId);
    }
}

namespace {

void handleProxyReply(BotConnections& net, int botId, BotConnection* l, const QByteArray& bytes) {
    // A reply can arrive in pieces: wait for its status byte.
    l->proxyReply += bytes;
    if (l->proxyReply.size() < 2)
        return;
    const QByteArray reply = std::exchange(l->proxyReply, {});
    const QByteArray name = net.nameOf(botId);
    Console::About about(net.console, botId); // the raw reply's line carries no name
    switch (quint8(reply[1])) {
    case 0x5A:
        net.console.ConsolePrint(name + " has connected to BNCS", Colors::Green);
        net.setStatus(botId, Status::ConnectedBNCS);
        net.bot(botId).SOCKSReady = true;
        l->wsBnet->write(QByteArray(1, '\x01'));
        modBNET::SendAuthInfo(net, botId);
        break;
    case 0x5B:
        net.console.ConsolePrint(name + "'s SOCKS request was rejected.", Colors::Red);
        net.setStatus(botId, Status::SOCKSRejected);
        LogonWatch::Verdict(net, botId);
        l->ended(BotConnection::EndReason::Refused);
        CloseBnet(net, botId);
        break;
    case 0x5C:
        net.console.ConsolePrint(name + "'s SOCKS request was rejected because the SOCKS server "
                                        "could not connect to identd.",
                                 Colors::Red);
        net.setStatus(botId, Status::SOCKSRejected);
        LogonWatch::Verdict(net, botId);
        l->ended(BotConnection::EndReason::Refused);
        CloseBnet(net, botId);
        break;
    default:
        net.console.ConsolePrint(modSOCKS::ShownReply(reply) + "\r\n", Colors::Blue);
        break;
    }
}

// Cuts whole packets off what arrived. Keep-alives are answered here, ahead
// of what waits to be handled, so a server that floods the bot still gets
// its pings answered at once.
void scanBnet(BotConnections& net, int botId) {
    // Answering may run the event loop: every step re-reads the link.
    while (BotConnection* l = net.connection(botId)) {
        const std::optional<QByteArray> keepAlive = l->bnetInput.cutKeepAlive();
        if (!keepAlive)
            return;
        modBNET::ParseBnetPacket(net, *keepAlive, botId);
    }
}

// Schedules the bot's next slice of input, once.
void schedule(BotConnections& net, int botId, bool bnls) {
    BotConnection* l = net.connection(botId);
    if (!l)
        return;
    bool& queued = bnls ? l->bnlsSliceQueued : l->bnetSliceQueued;
    if (queued)
        return;
    queued = true;
    BotConnections* c = &net;
    // A posted call, like a repaint: everything already waiting runs first.
    QMetaObject::invokeMethod(
        &net, [c, botId, bnls] { bnls ? PumpBNLS(*c, botId) : PumpBnet(*c, botId); },
        Qt::QueuedConnection);
}

// One slice's allowance: a number of packets or a few milliseconds, whichever
// runs out first; an unbounded run never runs out.
class SliceBudget {
  public:
    explicit SliceBudget(bool bounded) : m_bounded(bounded) { m_clock.start(); }
    bool spent() const {
        return m_bounded && m_handled > 0 &&
               (m_handled >= kSlicePackets || m_clock.nsecsElapsed() >= kSliceNs);
    }
    void took() { ++m_handled; }

  private:
    bool m_bounded;
    int m_handled = 0;
    QElapsedTimer m_clock;
};

// Hands the packets that were cut out to ParseBnetPacket, in order. A bounded
// run stops after a slice and leaves the rest to a later turn of the event loop.
void handleBnet(BotConnections& net, int botId, bool bounded) {
    SliceBudget budget(bounded);
    BotConnection* l = nullptr;
    while (true) {
        // A handler may run a modal box during which more bytes arrive for
        // this bot and are handled: every step re-reads the link.
        l = net.connection(botId);
        if (!l)
            return;
        if (!l->bnetInput.hasCut())
            break;
        if (budget.spent()) {
            schedule(net, botId, false);
            break;
        }
        const std::optional<QByteArray> packet = l->bnetInput.take();
        if (!packet)
            break;
        // Should this packet open a modal box, the rest goes on meanwhile.
        if (bounded && l->bnetInput.hasCut())
            schedule(net, botId, false);
        budget.took();
        modBNET::ParseBnetPacket(net, *packet, botId);
    }
    if (l->bnetInput.stuck()) {
        net.console.ConsolePrint(net.nameOf(botId) +
                                     " got a Battle.net packet shorter than its own header; "
                                     "the Battle.net connection was closed.",
                                 Colors::Red);
        l->ended(BotConnection::EndReason::BadPacket);
        CloseBnet(net, botId);
        return;
    }
    l->bnetInput.compact();
}

// The proxy's answer, while the bot waits for it; nothing of it is framed.
bool inProxyPhase(BotConnections& net, int botId) {
    const BotRecord& b = net.bot(botId);
    return b.UseSOCKS && !b.SOCKSReady;
}

void handleBNLS(BotConnections& net, int botId, bool bounded) {
    SliceBudget budget(bounded);
    while (true) {
        BotConnection* l = net.connection(botId);
        if (!l)
            return;
        const BnlsFramer::Front front = l->bnlsInput.front();
        if (front == BnlsFramer::Front::Malformed) {
            net.console.ConsolePrint(net.nameOf(botId) +
                                         " got a BNLS message shorter than its own header; the "
                                         "BNLS connection was closed.",
                                     Colors::Red);
            CloseBNLS(net, botId);
            return;
        }
        if (front == BnlsFramer::Front::Waiting)
            break;
        if (budget.spent()) {
            schedule(net, botId, true);
            break;
        }
        // Take it off before handing it on: the handler may re-enter the event loop.
        const QByteArray message = l->bnlsInput.take();
        budget.took();
        modBNLS::ParseBNLSPacket(net, message, botId);
    }
}

QByteArray openFilesLimit() {
    rlimit r{};
    if (getrlimit(RLIMIT_NOFILE, &r) != 0 || r.rlim_cur == RLIM_INFINITY)
        return "unlimited";
    return QByteArray::number(qulonglong(r.rlim_cur));
}

// Socket errors: a connect that failed ends the logon at once (there is
// nothing to wait for); an error on a working connection writes nothing here,
// the watchdog reports a lost Battle.net connection.
void reportSocketError(BotConnections& net, int botId, bool bnls,
                       QAbstractSocket::SocketError error, quint32 attempt,
                       const QByteArray& reason) {
    BotConnection* l = net.connection(botId);
    if (!l || attempt != (bnls ? l->bnlsAttempt : l->bnetAttempt))
        return;
    if (error == QAbstractSocket::SocketResourceError) {
        const QByteArray what =
            " could not open a connection for lack of resources (" + reason + ")";
        if (LogonWatch::InLogon(net, botId))
            LogonWatch::Stall(net, botId, what);
        else
            net.console.ConsolePrint(net.nameOf(botId) + what + ".", Colors::Red);
        return;
    }
    if ((bnls ? l->bnlsReached : l->bnetReached) || !LogonWatch::InLogon(net, botId))
        return;
    if (!bnls)
        l->ended(BotConnection::EndReason::SocketError);
    const QByteArray peer = bnls                      ? QByteArray("BNLS")
                            : net.bot(botId).UseSOCKS ? QByteArray("the proxy")
                                                      : QByteArray("the Battle.net server");
    LogonWatch::Stall(net, botId, " could not connect to " + peer + ": " + reason);
}

void onSocketError(BotConnections& net, int botId, bool bnls, QAbstractSocket::SocketError error) {
    BotConnection* l = net.connection(botId);
    if (!l)
        return;
    QTcpSocket* s = bnls ? l->wsBNLS : l->wsBnet;
    QByteArray reason = s->errorString().toLocal8Bit();
    // The limit as it stood when the socket could not be had.
    if (error == QAbstractSocket::SocketResourceError)
        reason += "; open files are limited to " + openFilesLimit();
    const quint32 attempt = bnls ? l->bnlsAttempt : l->bnetAttempt;
    // The error may come from inside connectToHost: act once the socket's own
    // call has returned.
    BotConnections* c = &net;
    QTimer::singleShot(0, &net, [c, botId, bnls, error, attempt, reason] {
        reportSocketError(*c, botId, bnls, error, attempt, reason);
    });
}

} // namespace

void OnBnetData(BotConnections& net, int botId, const QByteArray& bytes) {
    BotConnection* l = net.connection(botId);
    if (!l)
        return;
    if (inProxyPhase(net, botId)) {
        handleProxyReply(net, botId, l, bytes);
        return;
    }
    l->bnetInput.append(bytes);
    scanBnet(net, botId);
    handleBnet(net, botId, false);
}

void PumpBnet(BotConnections& net, int botId) {
    BotConnection* l = net.connection(botId);
    if (!l)
        return;
    l->bnetSliceQueued = false;
    if (net.turnSpent()) {
        schedule(net, botId, false);
        return;
    }
    net.tookSlice();
    QTcpSocket* s = l->wsBnet;
    if (inProxyPhase(net, botId)) {
        if (s->bytesAvailable() > 0)
            handleProxyReply(net, botId, l, readSome(s));
        if ((l = net.connection(botId)) && l->wsBnet->bytesAvailable() > 0)
            schedule(net, botId, false);
        return;
    }
    if (s->bytesAvailable() > 0 && l->bnetInput.waiting() < kBacklog) {
        l->bnetInput.append(readSome(s));
        scanBnet(net, botId);
    }
    handleBnet(net, botId, true);
    l = net.connection(botId);
    if (l && (l->bnetInput.hasCut() ||
              (l->wsBnet->bytesAvailable() > 0 && l->bnetInput.waiting() < kBacklog)))
        schedule(net, botId, false);
}

void OnBNLSConnected(BotConnections& net, int botId) {
    BotConnection* l = net.connection(botId);
    if (!l)
        return;
    l->bnlsInput.reset();
    l->bnlsReached = true;
    net.console.ConsolePrint(net.nameOf(botId) + " has connected to BNLS", Colors::Green);
    net.setStatus(botId, Status::ConnectedBNLS);
    net.packet.InsertNTString(net.registry.settings.BNLSBotId);
    net.packet.SendBNLSPacket(0x0E, botId);
}

void OnBNLSData(BotConnections& net, int botId, const QByteArray& bytes) {
    BotConnection* l = net.connection(botId);
    if (!l)
        return;
    l->bnlsInput.append(bytes);
    handleBNLS(net, botId, false);
}

void PumpBNLS(BotConnections& net, int botId) {
    BotConnection* l = net.connection(botId);
    if (!l)
        return;
    l->bnlsSliceQueued = false;
    QTcpSocket* s = l->wsBNLS;
    if (s->bytesAvailable() > 0 && l->bnlsInput.buffered() < kBacklog)
        l->bnlsInput.append(readSome(s));
    handleBNLS(net, botId, true);
    if ((l = net.connection(botId)) && l->wsBNLS->bytesAvailable() > 0 &&
        l->bnlsInput.buffered() < kBacklog)
        schedule(net, botId, true);
}

void OnBnetClosedByPeer(BotConnections& net, int botId) {
    BotConnection* l = net.connection(botId);
    if (!l)
        return;
    if (l->endReason() != BotConnection::EndReason::None)
        return; // our own close, already said
    l->ended(BotConnection::EndReason::ByPeer);
    ChatPhase::DropChatQueue(net, botId);
    // A logon has nothing left to wait for: it stalls now, not at its deadline.
    // A bot in chat is the watchdog's to report, and then tried again.
    if (LogonWatch::InLogon(net, botId))
        LogonWatch::LostConnection(net, botId);
}

void OnBNLSClosedByPeer(BotConnections& net, int botId) {
    net.console.ConsolePrint("BotID " + QByteArray::number(botId) + "has Closed BNLS socket.",
                             Colors::ScrollBar);
    // A bot still on its way to chat may yet need BNLS, and nothing would
    // tell it that no answer can come now.
    if (LogonWatch::InLogon(net, botId))
        LogonWatch::Stall(net, botId,
                          " lost its BNLS connection before reaching chat (" +
                              LogonWatch::Stage(net, botId) + ")");
}
void StartTimers(BotConnections& net) {
    BotConnections* c = &net;
    QObject::connect(&net.tmrConQueue, &QTimer::timeout, &net, [c] { ConnectPath::QueueTick(*c); });
    QObject::connect(&net.tmrWSCHEK, &QTimer::timeout, &net, [c] { Disconnect::WatchdogTick(*c); });
    QObject::connect(&net.tmrAutoRC, &QTimer::timeout, &net,
                     [c] { Disconnect::ReconnectionTick(*c); });
    net.tmrWSCHEK.start();
    net.tmrAutoRC.start();
}

} // namespace SocketEvents

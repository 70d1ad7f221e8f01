#include "SocketEvents.h"

#include "ConnectPath.h"
#include "Disconnect.h"
#include "LogonWatch.h"
#include "Status.h"

#include "SocksRequest.h"
#include "modBNET.h"
#include "modBNLS.h"

#include "protocol/PacketReader.h"
#include "registry/Core.h"

#include <QElapsedTimer>
#include <QTcpSocket>
#include <QTimer>

#include <sys/resource.h>

namespace SocketEvents {

namespace {

// Past this many handed-on bytes the buffer is compacted, so taking a packet
// off never moves the rest of a large arrival.
constexpr qsizetype kCompactAt = 64 * 1024;
// Input is taken in slices so the window's own events run between them: per
// slice at most one read of this size, and packets until either limit below.
constexpr qsizetype kReadChunk = 256 * 1024;
constexpr qint64 kSliceNs = 4 * 1000 * 1000;
// Unhandled input a bot may hold before it stops reading (the server then
// waits on TCP's flow control). Keep-alives in it are answered at once.
constexpr qsizetype kBacklog = 8 * 1024 * 1024;

void closeQuietly(QTcpSocket* s) {
    if (!s)
        return;
    // What was already answered goes out before the close.
    if (s->state() == QAbstractSocket::ConnectedState)
        s->flush();
    s->abort();
}

// Everything that belonged to the Battle.net connection that just ended.
void forgetBnetInput(BotLink* l) {
    l->bnetBuffer.clear();
    l->bnetTaken = 0;
    l->bnetScanned = 0;
    l->bnetAnswered.clear();
    l->proxyReply.clear();
    l->bnetReached = false;
    ++l->bnetAttempt;
}

void onSocketError(Core& core, int botId, bool bnls, QAbstractSocket::SocketError error);

} // namespace

void CreateBotSockets(Core& core, int botId) {
    if (botId >= int(core.Links.size()))
        core.Links.resize(botId + 1);
    if (core.Links[botId])
        return;
    auto link = std::make_unique<BotLink>();
    link->wsBnet = new QTcpSocket(&core);
    link->wsBNLS = new QTcpSocket(&core);
    // Bounded, so a flood waits in the kernel (and on the sender) rather than here.
    link->wsBnet->setReadBufferSize(kReadChunk);
    link->wsBNLS->setReadBufferSize(kReadChunk);
    Core* c = &core;
    QObject::connect(link->wsBnet, &QTcpSocket::connected, &core,
                     [c, botId] { OnBnetConnected(*c, botId); });
    QObject::connect(link->wsBnet, &QTcpSocket::readyRead, &core,
                     [c, botId] { PumpBnet(*c, botId); });
    QObject::connect(
        link->wsBnet, &QAbstractSocket::errorOccurred, &core,
        [c, botId](QAbstractSocket::SocketError e) { onSocketError(*c, botId, false, e); });
    QObject::connect(link->wsBNLS, &QTcpSocket::connected, &core,
                     [c, botId] { OnBNLSConnected(*c, botId); });
    QObject::connect(link->wsBNLS, &QTcpSocket::readyRead, &core,
                     [c, botId] { PumpBNLS(*c, botId); });
    QObject::connect(
        link->wsBNLS, &QAbstractSocket::errorOccurred, &core,
        [c, botId](QAbstractSocket::SocketError e) { onSocketError(*c, botId, true, e); });
    QObject::connect(link->wsBNLS, &QTcpSocket::disconnected, &core, [c, botId] {
        BotLink* l = c->link(botId);
        if (l && !l->closingBnls)
            OnBNLSClosedByPeer(*c, botId);
    });
    core.Links[botId] = std::move(link);
    LogonWatch::Attach(core, botId);
}

void DestroyBotSockets(Core& core, int botId) {
    BotLink* l = core.link(botId);
    if (!l)
        return;
    for (QTcpSocket* s : {l->wsBnet, l->wsBNLS, l->realm}) {
        if (!s)
            continue;
        s->disconnect();
        s->abort();
        s->deleteLater();
    }
    core.Links[botId].reset();
}

void CloseBnet(Core& core, int botId) {
    BotLink* l = core.link(botId);
    if (!l)
        return;
    closeQuietly(l->wsBnet);
    // What the closed connection still had queued is not handled any more.
    forgetBnetInput(l);
}

void CloseBNLS(Core& core, int botId) {
    BotLink* l = core.link(botId);
    if (!l)
        return;
    l->closingBnls = true;
    closeQuietly(l->wsBNLS);
    l->closingBnls = false;
    l->bnlsBuffer.clear();
    l->bnlsReached = false;
    ++l->bnlsAttempt;
}

void ConnectBnet(Core& core, int botId, const QByteArray& host, quint16 port) {
    BotLink* l = core.link(botId);
    if (!l)
        return;
    CloseBnet(core, botId);
    l->wsBnet->connectToHost(QString::fromLatin1(host), port);
}

void ConnectBNLS(Core& core, int botId, const QByteArray& host, quint16 port) {
    BotLink* l = core.link(botId);
    if (!l)
        return;
    CloseBNLS(core, botId);
    l->wsBNLS->connectToHost(QString::fromLatin1(host), port);
}

void OnBnetConnected(Core& core, int botId) {
    BotRecord& b = core.bot(botId);
    BotLink* l = core.link(botId);
    if (!l)
        return;
    b.Connected = true;
    l->bnetBuffer.clear();
    l->bnetTaken = 0;
    l->bnetScanned = 0;
    l->bnetAnswered.clear();
    l->proxyReply.clear();
    l->bnetReached = true;
    const QByteArray name = core.nameOf(botId);
    if (!b.UseSOCKS) {
        core.console.ConsolePrint(name + " has connected to BNCS", Colors::Green);
        core.setStatus(botId, Status::ConnectedBNCS);
        l->wsBnet->write(QByteArray(1, '\x01'));
        modBNET::SendAuthInfo(core, botId);
    } else {
        core.console.ConsolePrint(name + " has connected to SOCKS", Colors::Green);
        core.setStatus(botId, Status::ConnectedSOCKS);
        modSOCKS::SendSOCKSRequest(core, botId);
    }
}

namespace {

void handleProxyReply(Core& core, int botId, BotLink* l, const QByteArray& bytes) {
    // A reply can arrive in pieces: wait for its status byte.
    l->proxyReply += bytes;
    if (l->proxyReply.size() < 2)
        return;
    const QByteArray reply = std::exchange(l->proxyReply, {});
    const QByteArray name = core.nameOf(botId);
    switch (quint8(reply[1])) {
    case 0x5A:
        core.console.ConsolePrint(name + " has connected to BNCS", Colors::Green);
        core.setStatus(botId, Status::ConnectedBNCS);
        core.bot(botId).SOCKSReady = true;
        l->wsBnet->write(QByteArray(1, '\x01'));
        modBNET::SendAuthInfo(core, botId);
        break;
    case 0x5B:
        core.console.ConsolePrint(name + "'s SOCKS request was rejected.", Colors::Red);
        core.setStatus(botId, Status::SOCKSRejected);
        LogonWatch::Verdict(core, botId);
        CloseBnet(core, botId);
        break;
    case 0x5C:
        core.console.ConsolePrint(name + "'s SOCKS request was rejected because the SOCKS server "
                                         "could not connect to identd.",
                                  Colors::Red);
        core.setStatus(botId, Status::SOCKSRejected);
        LogonWatch::Verdict(core, botId);
        CloseBnet(core, botId);
        break;
    default:
        core.console.ConsolePrint(reply + "\r\n", Colors::Blue);
        break;
    }
}

bool isKeepAlive(quint8 id) {
    return id == 0x00 || id == 0x25;
}

// Cuts whole packets off the part of the buffer not yet looked at. Keep-alives
// are answered here, ahead of what waits to be handled, so a server that
// floods the bot still gets its pings answered at once.
void scanBnet(Core& core, int botId) {
    BotLink* l = core.link(botId);
    if (!l)
        return;
    if (l->bnetScanned < l->bnetTaken || l->bnetScanned > l->bnetBuffer.size()) {
        l->bnetScanned = l->bnetTaken;
        l->bnetAnswered.clear();
    }
    while (true) {
        l = core.link(botId);
        if (!l)
            return;
        const qsizetype at = l->bnetScanned;
        const qsizetype avail = l->bnetBuffer.size() - at;
        if (avail < 5)
            return;
        const quint16 len = PacketReader::wordAt(l->bnetBuffer, at + 2);
        // A length below the header stops the cut here; handling reports it
        // once the packets before it have had their turn.
        if (len < 4 || avail < len)
            return;
        l->bnetScanned = at + len;
        if (isKeepAlive(PacketReader::byteAt(l->bnetBuffer, at + 1))) {
            l->bnetAnswered.push_back(at);
            modBNET::ParseBnetPacket(core, l->bnetBuffer.mid(at, len), botId);
        }
    }
}

// Schedules the bot's next slice of input, once.
void schedule(Core& core, int botId, bool bnls) {
    BotLink* l = core.link(botId);
    if (!l)
        return;
    bool& queued = bnls ? l->bnlsSliceQueued : l->bnetSliceQueued;
    if (queued)
        return;
    queued = true;
    Core* c = &core;
    // A posted call, like a repaint: everything already waiting runs first.
    QMetaObject::invokeMethod(
        &core, [c, botId, bnls] { bnls ? PumpBNLS(*c, botId) : PumpBnet(*c, botId); },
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

void compactBnet(BotLink* l) {
    if (l->bnetTaken == l->bnetBuffer.size()) {
        l->bnetBuffer.clear();
        l->bnetTaken = 0;
        l->bnetScanned = 0;
        l->bnetAnswered.clear();
    } else if (l->bnetTaken >= kCompactAt) {
        const qsizetype n = l->bnetTaken;
        l->bnetBuffer.remove(0, n);
        l->bnetTaken = 0;
        l->bnetScanned -= n;
        for (qsizetype& at : l->bnetAnswered)
            at -= n;
    }
}

// Hands the packets that were cut out to ParseBnetPacket, in order. A bounded
// run stops after a slice and leaves the rest to a later turn of the event loop.
void handleBnet(Core& core, int botId, bool bounded) {
    SliceBudget budget(bounded);
    BotLink* l = nullptr;
    while (true) {
        // A handler may run a modal box during which more bytes arrive for
        // this bot and are handled: every step re-reads the link.
        l = core.link(botId);
        if (!l)
            return;
        if (l->bnetTaken >= l->bnetScanned)
            break;
        if (budget.spent()) {
            schedule(core, botId, false);
            break;
        }
        const qsizetype at = l->bnetTaken;
        const quint16 len = PacketReader::wordAt(l->bnetBuffer, at + 2);
        if (len < 4 || at + len > l->bnetScanned) {
            // Only the cut ever moves bnetScanned: a buffer emptied behind
            // its back starts over.
            l->bnetScanned = l->bnetTaken;
            l->bnetAnswered.clear();
            break;
        }
        l->bnetTaken = at + len;
        if (!l->bnetAnswered.empty() && l->bnetAnswered.front() == at) {
            l->bnetAnswered.pop_front();
            continue;
        }
        const QByteArray packet = l->bnetBuffer.mid(at, len);
        // Should this packet open a modal box, the rest goes on meanwhile.
        if (bounded && l->bnetTaken < l->bnetScanned)
            schedule(core, botId, false);
        budget.took();
        modBNET::ParseBnetPacket(core, packet, botId);
    }
    if (l->bnetTaken == l->bnetScanned && l->bnetBuffer.size() - l->bnetTaken >= 5 &&
        PacketReader::wordAt(l->bnetBuffer, l->bnetTaken + 2) < 4) {
        core.console.ConsolePrint(core.nameOf(botId) +
                                      " got a Battle.net packet shorter than its own header; "
                                      "the Battle.net connection was closed.",
                                  Colors::Red);
        CloseBnet(core, botId);
        return;
    }
    compactBnet(l);
}

// The proxy's answer, while the bot waits for it; nothing of it is framed.
bool inProxyPhase(Core& core, int botId) {
    const BotRecord& b = core.bot(botId);
    return b.UseSOCKS && !b.SOCKSReady;
}

void handleBNLS(Core& core, int botId, bool bounded) {
    SliceBudget budget(bounded);
    while (true) {
        BotLink* l = core.link(botId);
        if (!l)
            return;
        const qsizetype avail = l->bnlsBuffer.size();
        if (avail < 3)
            break;
        const quint16 len = PacketReader::wordAt(l->bnlsBuffer, 0);
        if (len < 3) {
            core.console.ConsolePrint(core.nameOf(botId) +
                                          " got a BNLS message shorter than its own header; the "
                                          "BNLS connection was closed.",
                                      Colors::Red);
            CloseBNLS(core, botId);
            return;
        }
        if (avail < len)
            break;
        if (budget.spent()) {
            schedule(core, botId, true);
            break;
        }
        // Take it off before handing it on: the handler may re-enter the event loop.
        const QByteArray message = l->bnlsBuffer.left(len);
        l->bnlsBuffer.remove(0, len);
        budget.took();
        modBNLS::ParseBNLSPacket(core, message, botId);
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
void reportSocketError(Core& core, int botId, bool bnls, QAbstractSocket::SocketError error,
                       quint32 attempt, const QByteArray& reason) {
    BotLink* l = core.link(botId);
    if (!l || attempt != (bnls ? l->bnlsAttempt : l->bnetAttempt))
        return;
    if (error == QAbstractSocket::SocketResourceError) {
        const QByteArray what =
            " could not open a connection for lack of resources (" + reason + ")";
        if (LogonWatch::InLogon(core, botId))
            LogonWatch::Stall(core, botId, what);
        else
            core.console.ConsolePrint(core.nameOf(botId) + what + ".", Colors::Red);
        return;
    }
    if ((bnls ? l->bnlsReached : l->bnetReached) || !LogonWatch::InLogon(core, botId))
        return;
    const QByteArray peer = bnls                       ? QByteArray("BNLS")
                            : core.bot(botId).UseSOCKS ? QByteArray("the proxy")
                                                       : QByteArray("the Battle.net server");
    LogonWatch::Stall(core, botId, " could not connect to " + peer + ": " + reason);
}

void onSocketError(Core& core, int botId, bool bnls, QAbstractSocket::SocketError error) {
    BotLink* l = core.link(botId);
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
    Core* c = &core;
    QTimer::singleShot(0, &core, [c, botId, bnls, error, attempt, reason] {
        reportSocketError(*c, botId, bnls, error, attempt, reason);
    });
}

} // namespace

void OnBnetData(Core& core, int botId, const QByteArray& bytes) {
    BotLink* l = core.link(botId);
    if (!l)
        return;
    if (inProxyPhase(core, botId)) {
        handleProxyReply(core, botId, l, bytes);
        return;
    }
    l->bnetBuffer += bytes;
    scanBnet(core, botId);
    handleBnet(core, botId, false);
}

void PumpBnet(Core& core, int botId) {
    BotLink* l = core.link(botId);
    if (!l)
        return;
    l->bnetSliceQueued = false;
    QTcpSocket* s = l->wsBnet;
    if (inProxyPhase(core, botId)) {
        if (s->bytesAvailable() > 0)
            handleProxyReply(core, botId, l, s->read(kReadChunk));
        if ((l = core.link(botId)) && l->wsBnet->bytesAvailable() > 0)
            schedule(core, botId, false);
        return;
    }
    if (s->bytesAvailable() > 0 && l->bnetBuffer.size() - l->bnetTaken < kBacklog) {
        l->bnetBuffer += s->read(kReadChunk);
        scanBnet(core, botId);
    }
    handleBnet(core, botId, true);
    l = core.link(botId);
    if (l && (l->bnetTaken < l->bnetScanned ||
              (l->wsBnet->bytesAvailable() > 0 && l->bnetBuffer.size() - l->bnetTaken < kBacklog)))
        schedule(core, botId, false);
}

void OnBNLSConnected(Core& core, int botId) {
    BotLink* l = core.link(botId);
    if (!l)
        return;
    l->bnlsBuffer.clear();
    l->bnlsReached = true;
    core.console.ConsolePrint(core.nameOf(botId) + " has connected to BNLS", Colors::Green);
    core.setStatus(botId, Status::ConnectedBNLS);
    core.packet.InsertNTString(core.settings.BNLSBotId);
    core.packet.SendBNLSPacket(0x0E, botId);
}

void OnBNLSData(Core& core, int botId, const QByteArray& bytes) {
    BotLink* l = core.link(botId);
    if (!l)
        return;
    l->bnlsBuffer += bytes;
    handleBNLS(core, botId, false);
}

void PumpBNLS(Core& core, int botId) {
    BotLink* l = core.link(botId);
    if (!l)
        return;
    l->bnlsSliceQueued = false;
    QTcpSocket* s = l->wsBNLS;
    if (s->bytesAvailable() > 0 && l->bnlsBuffer.size() < kBacklog)
        l->bnlsBuffer += s->read(kReadChunk);
    handleBNLS(core, botId, true);
    if ((l = core.link(botId)) && l->wsBNLS->bytesAvailable() > 0 &&
        l->bnlsBuffer.size() < kBacklog)
        schedule(core, botId, true);
}

void OnBNLSClosedByPeer(Core& core, int botId) {
    core.console.ConsolePrint("BotID " + QByteArray::number(botId) + "has Closed BNLS socket.",
                              Colors::ScrollBar);
    // A bot still on its way to chat may yet need BNLS, and nothing would
    // tell it that no answer can come now.
    if (LogonWatch::InLogon(core, botId))
        LogonWatch::Stall(core, botId,
                          " lost its BNLS connection before reaching chat (" +
                              LogonWatch::Stage(core, botId) + ")");
}
void StartTimers(Core& core) {
    Core* c = &core;
    QObject::connect(&core.tmrConQueue, &QTimer::timeout, &core,
                     [c] { ConnectPath::QueueTick(*c); });
    QObject::connect(&core.tmrWSCHEK, &QTimer::timeout, &core,
                     [c] { Disconnect::WatchdogTick(*c); });
    QObject::connect(&core.tmrAutoRC, &QTimer::timeout, &core,
                     [c] { Disconnect::ReconnectionTick(*c); });
    core.tmrWSCHEK.start();
    core.tmrAutoRC.start();
}

} // namespace SocketEvents

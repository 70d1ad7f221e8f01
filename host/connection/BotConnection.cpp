#include "BotConnection.h"

#include "ConnectionShared.h"
#include "Status.h"

#include "console/MessageDoor.h"
#include "protocol/PacketWriter.h"
#include "protocol/modSOCKS.h"
#include "registry/Registry.h"

#include <QHostAddress>
#include <QHostInfo>
#include <QPointer>
#include <QTimer>

namespace {

QByteArray seconds(int ms) {
    return QByteArray::number(ms / 1000.0, 'g', 6);
}

} // namespace

BotConnection::BotConnection(int botId, ConnectionShared& shared, QObject* parent)
    : QObject(parent), m_botId(botId), m_shared(shared),
      m_transport(
          botId,
          [&shared](int id, BotSocket::Handlers handlers) {
              return shared.makeSocket(id, std::move(handlers));
          },
          [this](BotLink link, const QByteArray& bytes) { packetArrived(link, bytes); }, this),
      m_input(*this) {
    connect(&m_transport, &SocketTransport::connected, this, &BotConnection::linkConnected);
    connect(&m_transport, &SocketTransport::closedByPeer, this, &BotConnection::linkClosedByPeer);
    connect(&m_transport, &SocketTransport::failed, this, &BotConnection::linkFailed);
    connect(&m_transport, &SocketTransport::malformed, this, &BotConnection::linkMalformed);
    connect(&m_watch, &LogonWatch::deadlinePassed, this, &BotConnection::onDeadline);
    connect(&m_watch, &LogonWatch::retryDue, this, &BotConnection::onRetryDue);
    m_chat.timer.setSingleShot(true);
    connect(&m_chat.timer, &QTimer::timeout, this, &BotConnection::onChatTimer);
}

BotConnection::~BotConnection() {
    // Sockets first: their events must not reach a half-destroyed connection.
    m_transport.shutDown();
}

void BotConnection::discard() {
    if (m_released)
        return;
    m_released = true;
    m_watch.stop();
    m_chat.timer.stop();
    m_chat.lines.clear(); // nothing is said for a bot that is gone
    m_transport.shutDown();
    if (m_holds == 0)
        deleteLater();
}

void BotConnection::startAfresh() {
    m_serverLogonType = -1;
    m_createAccountTried = false;
    m_logonHashPending = false;
    m_endReason = EndReason::None;
}

BotRecord& BotConnection::bot() const {
    return m_shared.registry.bot(m_botId);
}

QByteArray BotConnection::name() const {
    return m_shared.registry.nameOf(m_botId);
}

void BotConnection::print(const QByteArray& text, quint32 color) const {
    m_shared.console.ConsolePrint(text, color);
}

void BotConnection::ended(EndReason reason) {
    if (m_endReason != EndReason::None)
        return;
    const Hold hold(*this); // a plugin hears of it, and may run the event loop
    m_endReason = reason;
    emit connectionEnded(m_botId, reason);
}

// --- Opening and closing -----------------------------------------------------

// Everything that belonged to the Battle.net connection that just ended.
void BotConnection::forgetBnetInput() {
    m_input.reset(BotLink::Bnet);
    m_proxyReply.clear();
    m_bnetReached = false;
    ++m_bnetAttempt;
}

void BotConnection::close(BotLink link) {
    if (link == BotLink::Bnet) {
        ended(EndReason::ByUser);
        dropChat();
        m_transport.close(link);
        // What the closed connection still had queued is not handled any more.
        forgetBnetInput();
    } else if (link == BotLink::Bnls) {
        m_transport.close(link);
        m_input.reset(link);
        m_bnlsReached = false;
        ++m_bnlsAttempt;
    } else {
        m_transport.close(link);
    }
}

void BotConnection::connectTo(BotLink link, const QByteArray& host, quint16 port) {
    close(link);
    using transport::Framing;
    Framing framing = Framing::Raw; // the realm's: nothing of it is read
    if (link == BotLink::Bnet) {
        m_endReason = EndReason::None;
        // Through a proxy, its reply comes first, as it is.
        framing = m_shared.registry.bot(m_botId).UseSOCKS ? Framing::Raw : Framing::Bnet;
    } else if (link == BotLink::Bnls) {
        framing = Framing::Bnls;
    }
    m_transport.open(link, host, port, framing);
}

void BotConnection::closeByUser() {
    m_watch.stop();
    m_shared.registry.bot(m_botId).Connected = false;
    close(BotLink::Bnet);
    close(BotLink::Bnls);
}

void BotConnection::connectRealm(const QByteArray& address) {
    m_transport.close(BotLink::Realm);
    m_transport.open(BotLink::Realm, address, 6112, transport::Framing::Raw);
}

// --- Sending -----------------------------------------------------------------

void BotConnection::tooLong(BotLink link, quint8 id, qsizetype total) {
    static const char hex[] = "0123456789ABCDEF";
    const QByteArray what =
        QByteArray(link == BotLink::Bnls ? "'s BNLS packet 0x" : "'s packet 0x") + hex[id >> 4] +
        hex[id & 15] + " is " + QByteArray::number(total) +
        " bytes, too long for its length field, and was not sent";
    // Without it the logon cannot go on: that is a stall, not a wait.
    if (inLogon())
        stall(what);
    else
        print(m_shared.registry.nameOf(m_botId) + what + ".", Colors::Red);
}

void BotConnection::send(BotLink link, quint8 id, const QByteArray& body) {
    if (!m_transport.isOpen(link))
        return;
    const bool bnls = link == BotLink::Bnls;
    const qsizetype total = body.size() + (bnls ? 3 : 4);
    if (!PacketWriter::Fits(total)) {
        tooLong(link, id, total);
        return;
    }
    m_transport.write(link,
                      bnls ? PacketWriter::FrameBnls(id, body) : PacketWriter::FrameBnet(id, body));
    m_watch.sent(bnls, id);
}

// --- What the transport reports ----------------------------------------------

void BotConnection::linkConnected(BotLink link) {
    const Hold hold(*this);
    const QByteArray name = m_shared.registry.nameOf(m_botId);
    if (link == BotLink::Bnls) {
        m_input.reset(link);
        m_bnlsReached = true;
        print(name + " has connected to BNLS", Colors::Green);
        setStatus(Status::ConnectedBNLS);
        emit bnlsReady();
        return;
    }
    if (link != BotLink::Bnet)
        return;
    BotRecord& b = m_shared.registry.bot(m_botId);
    b.Connected = true;
    m_input.reset(link);
    m_proxyReply.clear();
    m_bnetReached = true;
    if (!b.UseSOCKS) {
        print(name + " has connected to BNCS", Colors::Green);
        setStatus(Status::ConnectedBNCS);
        emit bnetReady();
    } else {
        print(name + " has connected to SOCKS", Colors::Green);
        setStatus(Status::ConnectedSOCKS);
        sendSocksRequest();
    }
}

void BotConnection::linkClosedByPeer(BotLink link) {
    const Hold hold(*this);
    if (link == BotLink::Bnls) {
        print("BotID " + QByteArray::number(m_botId) + "has Closed BNLS socket.",
              Colors::ScrollBar);
        // A bot still on its way to chat may yet need BNLS, and nothing would
        // tell it that no answer can come now.
        if (inLogon())
            stall(" lost its BNLS connection before reaching chat (" + stage() + ")");
        return;
    }
    if (link != BotLink::Bnet || m_endReason != EndReason::None)
        return; // the realm's end changes nothing; our own close was already said
    ended(EndReason::ByPeer);
    dropChat();
    // A logon has nothing left to wait for: it stalls now, not at its deadline.
    // A bot in chat is the watchdog's to report, and then tried again.
    if (inLogon())
        lostConnection();
}

void BotConnection::linkFailed(BotLink link, QAbstractSocket::SocketError error) {
    if (link == BotLink::Realm) {
        print(m_shared.registry.nameOf(m_botId) +
                  "'s realm connection failed: " + m_transport.errorText(link),
              Colors::Red);
        return;
    }
    // A lack of resources names the limit as it stood when the socket could not be had.
    const QByteArray reason = m_transport.errorText(link);
    const quint32 attempt = link == BotLink::Bnls ? m_bnlsAttempt : m_bnetAttempt;
    // The error may come from inside the socket's connect: act once that call
    // has returned.
    QTimer::singleShot(0, this, [this, link, error, attempt, reason] {
        reportFailure(link, error, attempt, reason);
    });
}

// A connect that failed ends the logon at once (there is nothing to wait for);
// an error on a working connection writes nothing here, the watchdog reports a
// lost Battle.net connection.
void BotConnection::reportFailure(BotLink link, QAbstractSocket::SocketError error, quint32 attempt,
                                  const QByteArray& reason) {
    const Hold hold(*this);
    const bool bnls = link == BotLink::Bnls;
    if (!alive() || attempt != (bnls ? m_bnlsAttempt : m_bnetAttempt))
        return;
    if (error == QAbstractSocket::SocketResourceError) {
        const QByteArray what =
            " could not open a connection for lack of resources (" + reason + ")";
        if (inLogon())
            stall(what);
        else
            print(m_shared.registry.nameOf(m_botId) + what + ".", Colors::Red);
        return;
    }
    if ((bnls ? m_bnlsReached : m_bnetReached) || !inLogon())
        return;
    if (!bnls)
        ended(EndReason::SocketError);
    const QByteArray peer = bnls ? QByteArray("BNLS")
                            : m_shared.registry.bot(m_botId).UseSOCKS
                                ? QByteArray("the proxy")
                                : QByteArray("the Battle.net server");
    stall(" could not connect to " + peer + ": " + reason);
}

// --- The logon watch -----------------------------------------------------------

void BotConnection::beginLogon() {
    m_endReason = EndReason::None;
    m_watch.begin(m_shared.registry.settings.LogonTimeoutMs);
}

void BotConnection::refused(const QByteArray& what, const char* status) {
    if (!alive())
        return; // the bot was deleted while its logon was heard
    print(m_shared.registry.nameOf(m_botId) + what, Colors::Red);
    setStatus(status);
    verdict();
}

void BotConnection::stall(const QByteArray& what) {
    if (!inLogon())
        return;
    const int delay = m_watch.stalled(m_shared.registry.settings.RetryDelayMs);
    ended(EndReason::Stalled);
    // Our own close: the watchdog must not report it as a loss as well.
    m_shared.registry.bot(m_botId).Connected = false;
    close(BotLink::Bnet);
    close(BotLink::Bnls);
    print(m_shared.registry.nameOf(m_botId) + what + "; closed, next try in " + seconds(delay) +
              " s.",
          Colors::Red);
    setStatus(Status::Disconnected);
    if (alive())
        m_watch.retryIn(delay);
}

bool BotConnection::lostConnection() {
    if (inLogon()) {
        stall(" lost its Battle.net connection before reaching chat (" + stage() + ")");
        return true;
    }
    if (!m_watch.droppedFromChat(m_shared.registry.settings.RetryDelayMs))
        return false;
    showReconnecting();
    return true;
}

void BotConnection::showReconnecting() {
    if (const std::optional<qint64> left = m_watch.reconnectInSeconds())
        setStatus("Reconnecting in " + QByteArray::number(*left) + " s");
}

void BotConnection::onDeadline() {
    const Hold hold(*this);
    stall(" did not reach chat within " + seconds(m_shared.registry.settings.LogonTimeoutMs) +
          " s (" + stage() + ")");
}

void BotConnection::onRetryDue() {
    const Hold hold(*this);
    if (!alive() || !m_shared.registry.botExists(m_botId))
        return;
    if (isConnected(BotLink::Bnet))
        return; // connected meanwhile by other means
    emit retryDue();
}

void BotConnection::onChatTimer() {
    const Hold hold(*this);
    emit chatTurn();
}

// --- Chat ------------------------------------------------------------------------

void BotConnection::dropChat() {
    m_chat.timer.stop();
    m_chat.pacer.reset();
    m_chat.shown = false;
    if (m_chat.lines.empty())
        return;
    const size_t dropped = m_chat.lines.size();
    m_chat.lines.clear();
    print(m_shared.registry.nameOf(m_botId) + "'s connection ended with " +
              QByteArray::number(qulonglong(dropped)) +
              (dropped == 1 ? " chat line" : " chat lines") + " not yet sent; they were dropped.",
          Colors::Red);
}

// --- Input -------------------------------------------------------------------------

bool BotConnection::inProxyPhase() const {
    const BotRecord& b = m_shared.registry.bot(m_botId);
    return b.UseSOCKS && !b.SOCKSReady;
}

void BotConnection::proxyBytes(const QByteArray& bytes) {
    // A reply can arrive in pieces: wait for its status byte.
    m_proxyReply += bytes;
    if (m_proxyReply.size() < 2)
        return;
    const QByteArray reply = std::exchange(m_proxyReply, {});
    const QByteArray name = m_shared.registry.nameOf(m_botId);
    Console::About about(m_shared.console, m_botId); // the raw reply's line carries no name
    const quint8 code = quint8(reply[1]);
    if (code == 0x5A) {
        print(name + " has connected to BNCS", Colors::Green);
        setStatus(Status::ConnectedBNCS);
        m_shared.registry.bot(m_botId).SOCKSReady = true;
        m_transport.frame(BotLink::Bnet, transport::Framing::Bnet);
        emit bnetReady();
        return;
    }
    if (code != 0x5B && code != 0x5C) {
        print(modSOCKS::ShownReply(reply) + "\r\n", Colors::Blue);
        return;
    }
    print(code == 0x5B ? name + "'s SOCKS request was rejected."
                       : name + "'s SOCKS request was rejected because the SOCKS server could "
                                "not connect to identd.",
          Colors::Red);
    setStatus(Status::SOCKSRejected);
    verdict();
    ended(EndReason::Refused);
    close(BotLink::Bnet);
}

// Resolves the bot's Server without blocking the window, then writes the
// 9-byte request (0.0.0.0 when it does not resolve).
void BotConnection::sendSocksRequest() {
    const QString host = QString::fromLatin1(m_shared.registry.bot(m_botId).Server);
    // A name lookup can take seconds: never on the window's thread. The
    // request goes out when the answer is in, and only on the connection it
    // was meant for: the link outlives a close and a new connect.
    const quint32 attempt = m_bnetAttempt;
    QPointer<BotConnection> self(this);
    auto send = [self, attempt](const QByteArray& dotted) {
        if (!self || !self->alive() || self->m_bnetAttempt != attempt)
            return;
        bool ok = false;
        const QByteArray req = modSOCKS::BuildRequest(dotted, &ok);
        if (!ok)
            self->m_shared.registry.botMessage(self->m_botId, int(MessageDoor::Icon::None),
                                               QStringLiteral("CAN ONLY USE IPS FOR PROXIES LOL"));
        // The box ran the event loop: look again.
        if (self && self->alive() && self->m_bnetAttempt == attempt &&
            self->isConnected(BotLink::Bnet))
            self->write(BotLink::Bnet, req);
    };
    QHostAddress literal;
    if (literal.setAddress(host)) {
        send(literal.protocol() == QAbstractSocket::IPv4Protocol ? literal.toString().toLatin1()
                                                                 : QByteArray());
        return;
    }
    QObject* context = this;
    if (m_shared.lookupHost) {
        m_shared.lookupHost(host, context, send);
        return;
    }
    QHostInfo::lookupHost(host, context, [send](const QHostInfo& info) {
        QByteArray dotted;
        for (const QHostAddress& a : info.addresses())
            if (a.protocol() == QAbstractSocket::IPv4Protocol) {
                dotted = a.toString().toLatin1();
                break;
            }
        send(dotted);
    });
}

void BotConnection::packet(BotLink link, const QByteArray& bytes) {
    if (link == BotLink::Bnls)
        emit bnlsMessage(bytes);
    else if (onBnetPacket)
        onBnetPacket(bytes);
}

void BotConnection::unframeable(BotLink link) {
    const QByteArray name = m_shared.registry.nameOf(m_botId);
    if (link == BotLink::Bnls) {
        print(name + " got a BNLS message shorter than its own header; the BNLS connection "
                     "was closed.",
              Colors::Red);
        close(BotLink::Bnls);
        return;
    }
    print(name + " got a Battle.net packet shorter than its own header; the Battle.net "
                 "connection was closed.",
          Colors::Red);
    ended(EndReason::BadPacket);
    close(BotLink::Bnet);
}

void BotConnection::bytesArrived(BotLink link, const QByteArray& bytes) {
    const Hold hold(*this);
    if (alive())
        m_input.arrived(link, bytes);
}

void BotConnection::packetArrived(BotLink link, const QByteArray& packet) {
    const Hold hold(*this);
    if (alive())
        m_input.packetArrived(link, packet);
}

void BotConnection::linkMalformed(BotLink link) {
    const Hold hold(*this);
    if (alive())
        unframeable(link);
}

#include "BnetService.h"

#include "BnetChat.h"
#include "BnetClient.h"
#include "Outboxes.h"
#include "RealmHashes.h"
#include "Streams.h"
#include "WireFormat.h"
#include "host/protocol/MessageIds.h"

#include <QElapsedTimer>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>

// The Battle.net service's connections: taking them on, cutting what they
// send into packets, writing to them (chat held back and written in one
// piece), pings, and dropping them.
namespace localrealm {
namespace {

constexpr char kProtocolGame = 0x01;

} // namespace

bool BnetService::dropClient(const QByteArray& name) {
    for (BnetClient* client : std::as_const(clients_)) {
        if (client->closing)
            continue;
        if (client->uniqueName.compare(name, Qt::CaseInsensitive) == 0 ||
            client->account.compare(name, Qt::CaseInsensitive) == 0) {
            drop(*client, QStringLiteral("dropped on request"));
            return true;
        }
    }
    return false;
}

namespace {

QString peerOf(int fd) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return QStringLiteral("?");
    char host[INET6_ADDRSTRLEN] = {};
    quint16 port = 0;
    if (address.ss_family == AF_INET6) {
        const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&address);
        ::inet_ntop(AF_INET6, &in6->sin6_addr, host, sizeof host);
        port = ntohs(in6->sin6_port);
    } else {
        const auto* in4 = reinterpret_cast<const sockaddr_in*>(&address);
        ::inet_ntop(AF_INET, &in4->sin_addr, host, sizeof host);
        port = ntohs(in4->sin_port);
    }
    return QStringLiteral("%1:%2").arg(QString::fromLatin1(host)).arg(port);
}

} // namespace

int BnetService::dropAllClients() {
    int dropped = 0;
    // A drop takes the client out of the table at once: walk a copy.
    const QList<BnetClient*> clients = clients_.values();
    for (BnetClient* client : clients) {
        if (client->closing)
            continue;
        drop(*client, QStringLiteral("dropped with everyone"));
        ++dropped;
    }
    return dropped;
}

bool BnetService::withinQuota(BnetClient& client, const QByteArray& packet) {
    static QElapsedTimer clock;
    if (!clock.isValid())
        clock.start();
    const qsizetype bytes = PacketReader(packet).stringAt(4).size();
    const FloodQuota::Verdict verdict = client.quota.judge(clock.elapsed(), bytes);
    if (verdict == FloodQuota::Verdict::Pass)
        return true;
    write(client.id, chatEventPacket({0x13, 0, 0, {}, "Your message quota has been exceeded!"}));
    if (verdict == FloodQuota::Verdict::Kill) {
        // What was said goes out first, as a server that closes politely does.
        log(client, QStringLiteral("closed: flooding"));
        const int fd = client.fd;
        byFd_.remove(fd);
        client.fd = -1;
        const QByteArray rest = outboxes_->take(fd);
        outboxes_->close(fd);
        streams_->write(fd, rest);
        streams_->closeAfterWrite(fd);
        remove(&client);
    }
    return false;
}

void BnetService::accept(qintptr descriptor) {
    const int fd = int(descriptor);
    const QString peer = peerOf(fd);
    if (!streams_->add(fd))
        return;
    outboxes_->open(fd);
    auto* client = new BnetClient;
    client->setParent(this);
    client->id = nextId_++;
    client->fd = fd;
    client->peer = peer;
    client->quota.lines = options_.quotaLines;
    client->quota.windowMs = options_.quotaWindowMs;
    client->quota.lineBytes = options_.quotaLineBytes;
    client->quota.killAt = options_.quotaKillAt;
    clients_.insert(client->id, client);
    byFd_.insert(fd, client);
    byId_.resize(size_t(client->id) + 1, nullptr);
    byId_[size_t(client->id)] = client;
    log(*client, QStringLiteral("connected from %1").arg(client->peer));
    emit clientConnected(client->peer);
}

void BnetService::readFrom(BnetClient* client, const char* data, qsizetype size) {
    if (client->closing)
        return;
    client->inbox.append(data, size);
    if (client->phase == BnetClient::Phase::ProtocolByte) {
        if (client->inbox.isEmpty())
            return;
        const char protocol = client->inbox[0];
        client->inbox.remove(0, 1);
        if (protocol != kProtocolGame) {
            drop(*client, QStringLiteral("unsupported protocol byte 0x%1")
                              .arg(quint8(protocol), 2, 16, QLatin1Char('0')));
            return;
        }
        client->phase = BnetClient::Phase::AuthInfo;
    }
    while (!client->closing && client->inbox.size() >= kBnetHeader) {
        const PacketReader header(client->inbox);
        const int length = header.wordAt(2);
        if (header.byteAt(0) != 0xFF) {
            drop(*client, QStringLiteral("packet does not start with 0xFF"));
            return;
        }
        if (length < kBnetHeader || length > kMaxBnetPacket) {
            drop(*client, QStringLiteral("bad packet length %1").arg(length));
            return;
        }
        if (client->inbox.size() < length)
            break;
        const QByteArray packet = client->inbox.left(length);
        client->inbox.remove(0, length);
        handle(*client, packet);
    }
}

BnetClient* BnetService::find(int clientId) const {
    return clientId > 0 && size_t(clientId) < byId_.size() ? byId_[size_t(clientId)] : nullptr;
}

void BnetService::remove(BnetClient* client) {
    if (clients_.remove(client->id) == 0)
        return;
    byId_[size_t(client->id)] = nullptr;
    client->closing = true;
    if (client->fd >= 0) {
        byFd_.remove(client->fd);
        outboxes_->close(client->fd);
        streams_->abort(client->fd);
        client->fd = -1;
    }
    if (client->phase == BnetClient::Phase::InChat)
        chat_->leaveChat(client->id);
    log(*client, QStringLiteral("disconnected"));
    emit clientDisconnected(client->label());
    client->deleteLater();
}

void BnetService::drop(BnetClient& client, const QString& reason) {
    if (client.closing)
        return;
    log(client, QStringLiteral("dropped: %1").arg(reason));
    // As a socket's abort says it is disconnected at once.
    remove(&client);
}

void BnetService::send(BnetClient& client, quint8 id, const PacketWriter& body) {
    write(client.id, body.bnet(id));
}

void BnetService::write(int clientId, const QByteArray& bytes) {
    BnetClient* client = find(clientId);
    if (!client || client->closing)
        return;
    // Out now, after what chat held back for this client.
    outboxes_->add(client->fd, bytes);
    outboxes_->flush(client->fd);
}

void BnetService::writeChat(int clientId, const QByteArray& bytes) {
    BnetClient* client = find(clientId);
    if (!client || client->closing)
        return;
    outboxes_->add(client->fd, bytes);
    cork(*client);
}

void BnetService::shareChat(const QByteArray& channel, const QByteArray& bytes, int exceptId) {
    const BnetClient* except = find(exceptId);
    outboxes_->share(channel, bytes, except ? except->fd : -1);
    if (!flusher_->isActive())
        flusher_->start();
}

void BnetService::enterChannel(int clientId, const QByteArray& channel) {
    if (BnetClient* client = find(clientId); client && !client->closing)
        outboxes_->enter(client->fd, channel);
}

void BnetService::leaveChannel(int clientId) {
    BnetClient* client = find(clientId);
    if (!client || client->closing)
        return;
    // What it had not written of the channel it left is its own now.
    outboxes_->leave(client->fd);
    if (outboxes_->pending(client->fd) > 0)
        cork(*client);
}

void BnetService::cork(BnetClient& client) {
    outboxes_->flushSoon(client.fd);
    if (!flusher_->isActive())
        flusher_->start();
}

void BnetService::cutOff(int fd) {
    BnetClient* client = byFd_.value(fd);
    if (!client || client->closing)
        return;
    // It is cut off from the event loop, since this runs in the middle of a
    // delivery to many clients.
    log(*client, QStringLiteral("dropped: does not read its data"));
    client->closing = true;
    const int id = client->id;
    QMetaObject::invokeMethod(
        this,
        [this, id] {
            if (BnetClient* c = find(id))
                remove(c);
        },
        Qt::QueuedConnection);
}

void BnetService::flush() {
    // A server that cannot keep up writes less often and more at a time:
    // writing out never takes more than a fifth of its time. The CPU the
    // writing took is what counts, however many threads shared it, so the
    // clients see the same pace either way.
    const qint64 tookMs = outboxes_->flushAll() / 1000000;
    flusher_->setInterval(int(std::max<qint64>(kCorkMs, 4 * tookMs)));
}

void BnetService::log(const BnetClient& client, const QString& line) {
    emit logLine(QStringLiteral("bnet #%1 %2").arg(client.id).arg(line));
}

void BnetService::sendPing(BnetClient& client) {
    client.pingCookie = hashes::randomDword();
    client.pingPending = true;
    client.pingClock.start();
    send(client, SID_PING, PacketWriter().dword(client.pingCookie));
}

void BnetService::pingAll() {
    for (BnetClient* client : std::as_const(clients_)) {
        if (!client->closing && !client->pingPending &&
            client->phase >= BnetClient::Phase::AuthCheck)
            sendPing(*client);
    }
}

} // namespace localrealm

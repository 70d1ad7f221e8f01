#include "BnetService.h"

#include "BnetChat.h"
#include "BnetClient.h"
#include "DescriptorServer.h"
#include "RealmHashes.h"
#include "ServerProducts.h"
#include "Streams.h"
#include "WireFormat.h"
#include "host/protocol/MessageIds.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>

namespace localrealm {
namespace {

constexpr char kProtocolGame = 0x01;
constexpr qint64 kMaxPendingOutput = 16 * 1024 * 1024;
// Chat events are held this long and written as one piece per client, as a
// busy server coalesces what it sends: a join in a channel of thousands is
// one event for each of them, and a client that got each in a write of its
// own would spend its time on reads. Logon replies go out at once.
constexpr int kCorkMs = 25;
constexpr int kKeyBlockSize = 36;
constexpr quint32 kMaxProfileAccounts = 16;
constexpr quint32 kMaxProfileKeys = 32;

constexpr quint16 kCheckAccepted = 0x000;
constexpr quint16 kCheckInvalidVersion = 0x100;
constexpr quint16 kCheckOldVersion = 0x101;
constexpr quint16 kCheckBadKey = 0x200;
constexpr quint16 kCheckKeyInUse = 0x201;

QString hexId(quint8 id) {
    return QStringLiteral("0x") + QString::number(id, 16).toUpper().rightJustified(2, '0');
}

QString text(const QByteArray& bytes) {
    return printable(bytes);
}

// A Windows FILETIME (100 ns steps since 1601) for the fields that carry a file's date.
quint64 fileTimeNow() {
    return (quint64(QDateTime::currentMSecsSinceEpoch()) + 11644473600000ULL) * 10000ULL;
}

QByteArray versionFormula() {
    static const std::array<const char*, 4> kSteps = {"A=A^S", "B=B-C", "C=C^A", "A=A+B"};
    QByteArray formula = "A=" + QByteArray::number(hashes::randomDword()) +
                         " B=" + QByteArray::number(hashes::randomDword()) +
                         " C=" + QByteArray::number(hashes::randomDword()) + " 4";
    for (const char* step : kSteps)
        formula += QByteArray(" ") + step;
    return formula;
}

// Profile values that look like a person filled them in, the same for a name every time.
QByteArray profileValue(const QByteArray& user, const QByteArray& key, bool known) {
    if (!known)
        return {};
    static const std::array<const char*, 3> kSexes = {"male", "female", ""};
    static const std::array<const char*, 6> kPlaces = {"Lisbon", "Oslo",  "Tallinn",
                                                       "Quebec", "Perth", "Valparaiso"};
    const quint32 seed = hashes::crc32(user.toLower());
    const QByteArray field = key.toLower();
    if (field == "profile\\age")
        return QByteArray::number(18 + seed % 40);
    if (field == "profile\\sex")
        return kSexes[seed % kSexes.size()];
    if (field == "profile\\location")
        return kPlaces[(seed >> 8) % kPlaces.size()];
    if (field == "profile\\description")
        return "Regular of the local realm since " + QByteArray::number(2000 + (seed >> 16) % 25) +
               ".";
    if (field == "system\\username")
        return user;
    return {};
}

} // namespace

BnetService::BnetService(const LocalRealmOptions& options, QObject* parent)
    : QObject(parent), options_(options), server_(new DescriptorServer(this)),
      pinger_(new QTimer(this)), flusher_(new QTimer(this)) {
    streams_ = new Streams(
        [this](int fd, const char* data, qsizetype size) {
            if (BnetClient* client = byFd_.value(fd))
                readFrom(client, data, size);
        },
        [this](int fd) {
            if (BnetClient* client = byFd_.value(fd))
                remove(client);
        },
        this);
    flusher_->setSingleShot(true);
    flusher_->setInterval(kCorkMs);
    connect(flusher_, &QTimer::timeout, this, &BnetService::flush);
    chat_ = new BnetChat(
        options_.firstChannel, [this](int id, const QByteArray& bytes) { writeChat(id, bytes); },
        this);
    server_->setMaxPendingConnections(1024);
    server_->setListenBacklogSize(1024);
    server_->onDescriptor = [this](qintptr fd) { accept(fd); };
    connect(chat_, &BnetChat::logLine, this, &BnetService::logLine);
    connect(pinger_, &QTimer::timeout, this, &BnetService::pingAll);
    if (options_.pingIntervalMs > 0)
        pinger_->start(options_.pingIntervalMs);
}

BnetService::~BnetService() {
    close();
}

bool BnetService::listen(const QHostAddress& address, quint16 port, QString* error) {
    if (server_->listen(address, port))
        return true;
    if (error)
        *error = server_->errorString();
    return false;
}

void BnetService::close() {
    server_->close();
    pinger_->stop();
    const QList<BnetClient*> clients = clients_.values();
    clients_.clear();
    byFd_.clear();
    byId_.clear();
    streams_->abortAll();
    for (BnetClient* client : clients) {
        client->closing = true;
        client->fd = -1;
        client->deleteLater();
    }
}

quint16 BnetService::port() const {
    return server_->serverPort();
}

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
    // What chat held back for this client goes first.
    if (client->outbox.isEmpty())
        return writeOut(*client, bytes);
    client->outbox += bytes;
    writeOut(*client, client->outbox);
    emptyOutbox(*client);
}

void BnetService::emptyOutbox(BnetClient& client) {
    // The buffer is kept for the next round, so a storm's many rounds do not
    // grow it from nothing each time; one that grew large is given back.
    if (client.outbox.capacity() > 64 * 1024)
        client.outbox = QByteArray();
    else
        client.outbox.resize(0);
}

void BnetService::writeChat(int clientId, const QByteArray& bytes) {
    BnetClient* client = find(clientId);
    if (!client || client->closing)
        return;
    if (client->outbox.isEmpty())
        corked_.append(clientId);
    client->outbox += bytes;
    if (!flusher_->isActive())
        flusher_->start();
}

void BnetService::writeOut(BnetClient& client, const QByteArray& bytes) {
    // Out now: one call, and the time it takes is the service's own to see.
    if (streams_->write(client.fd, bytes) > kMaxPendingOutput) {
        // A client that does not read would make us buffer without end. It is cut off from
        // the event loop, since this may run in the middle of a delivery to many clients.
        log(client, QStringLiteral("dropped: does not read its data"));
        client.closing = true;
        const int id = client.id;
        QMetaObject::invokeMethod(
            this,
            [this, id] {
                if (BnetClient* c = find(id))
                    remove(c);
            },
            Qt::QueuedConnection);
    }
}

void BnetService::flush() {
    QElapsedTimer took;
    took.start();
    const QList<int> clients = std::exchange(corked_, {});
    for (const int id : clients) {
        BnetClient* client = find(id);
        if (client && !client->closing && !client->outbox.isEmpty()) {
            writeOut(*client, client->outbox);
            emptyOutbox(*client);
        }
    }
    // A server that cannot keep up writes less often and more at a time:
    // writing out never takes more than a fifth of its time.
    flusher_->setInterval(int(std::max<qint64>(kCorkMs, 4 * took.elapsed())));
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

void BnetService::handle(BnetClient& client, const QByteArray& packet) {
    using Phase = BnetClient::Phase;
    const quint8 id = PacketReader(packet).byteAt(1);
    const Phase phase = client.phase;
    const auto expect = [&](bool inPhase) {
        if (!inPhase)
            log(client, QStringLiteral("ignored %1 out of turn").arg(hexId(id)));
        return inPhase;
    };

    switch (id) {
    case SID_NULL:
        return;
    case SID_PING:
        return onPing(client, packet);
    case SID_AUTH_INFO:
        if (!expect(phase == Phase::AuthInfo))
            return;
        if (options_.answerDelayMs > 0) {
            // Taken now, answered later; a second request meanwhile is out of turn.
            client.phase = Phase::AuthCheck;
            QTimer::singleShot(options_.answerDelayMs, this, [this, id = client.id, packet] {
                BnetClient* late = clients_.value(id);
                if (late && !late->closing)
                    onAuthInfo(*late, packet);
            });
            return;
        }
        onAuthInfo(client, packet);
        return;
    case SID_AUTH_CHECK:
        if (expect(phase == Phase::AuthCheck))
            onAuthCheck(client, packet);
        return;
    case SID_UDPPINGRESPONSE:
        return;
    case SID_GETICONDATA:
        if (expect(phase >= Phase::AuthCheck))
            send(client, SID_GETICONDATA,
                 PacketWriter().bytes(QByteArray(8, '\0')).string("icons.bni"));
        return;
    case SID_LOGONRESPONSE2:
        if (expect(phase == Phase::Logon))
            onLogonResponse2(client, packet);
        return;
    case SID_CREATEACCOUNT:
        if (expect(phase == Phase::Logon))
            onCreateAccount(client, packet);
        return;
    case SID_AUTH_ACCOUNTLOGON:
        if (expect(phase == Phase::Logon))
            onAccountLogon(client, packet);
        return;
    case SID_AUTH_ACCOUNTLOGONPROOF:
        if (expect(phase == Phase::Logon))
            onAccountLogonProof(client, packet);
        return;
    case SID_AUTH_ACCOUNTCREATE:
        if (expect(phase == Phase::Logon))
            onAccountCreate(client, packet);
        return;
    case SID_ENTERCHAT:
        if (expect(phase == Phase::LoggedOn))
            onEnterChat(client);
        return;
    case SID_QUERYREALMS:
        if (expect(phase >= Phase::LoggedOn))
            onQueryRealms(client);
        return;
    case SID_LOGONREALMEX:
        log(client, QStringLiteral("asked for a realm logon, which this realm does not offer"));
        return;
    case SID_READUSERDATA:
        if (expect(phase >= Phase::LoggedOn))
            onReadUserData(client, packet);
        return;
    case SID_CHATCOMMAND:
        if (expect(phase == Phase::InChat) && withinQuota(client, packet))
            chat_->handle(client.id, id, packet);
        return;
    case SID_GETCHANNELLIST:
    case SID_JOINCHANNEL:
        if (expect(phase == Phase::InChat))
            chat_->handle(client.id, id, packet);
        return;
    default:
        log(client, QStringLiteral("ignored unknown packet %1 (%2 bytes)")
                        .arg(hexId(id))
                        .arg(packet.size()));
    }
}

void BnetService::onPing(BnetClient& client, const QByteArray& packet) {
    if (!client.pingPending || PacketReader(packet).dwordAt(4) != client.pingCookie)
        return;
    client.pingPending = false;
    client.ping = qint32(qMin<qint64>(client.pingClock.elapsed(), 0x7FFFFFFF));
    if (client.phase == BnetClient::Phase::InChat)
        chat_->setPing(client.id, client.ping);
}

void BnetService::onAuthInfo(BnetClient& client, const QByteArray& packet) {
    const PacketReader in(packet);
    client.product = in.bytesAt(12, 4);
    client.versionByte = in.dwordAt(16);
    client.serverToken = hashes::randomDword();
    const ProductInfo* product = productByCode(client.product);
    log(client, QStringLiteral("version challenge for %1").arg(text(client.product)));

    // The name is exactly 14 characters, so its zero sits at offset 38 and the formula starts
    // at 39; the tenth character (offset 33) is the version file number.
    const QByteArray fileName =
        "ver-IX86-" + QByteArray::number(hashes::randomDword() % 8) + ".mpq";
    const quint64 fileTime = fileTimeNow();
    send(client, SID_AUTH_INFO,
         PacketWriter()
             .dword(product ? product->logonType : 0)
             .dword(client.serverToken)
             .dword(hashes::randomDword())
             .dword(quint32(fileTime))
             .dword(quint32(fileTime >> 32))
             .string(fileName)
             .string(versionFormula()));
    sendPing(client);
    client.phase = BnetClient::Phase::AuthCheck;
}

quint16 BnetService::checkVerdict(const BnetClient& client, const QByteArray& packet) const {
    if (options_.refuseCheckCode != 0)
        return quint16(options_.refuseCheckCode);
    if (!options_.strictCheck)
        return kCheckAccepted;
    const ProductInfo* product = productByCode(client.product);
    if (!product)
        return kCheckInvalidVersion;
    if (client.versionByte != product->versionByte)
        return kCheckOldVersion;
    const PacketReader in(packet);
    const quint32 keys = in.dwordAt(16);
    if (keys < 1 || keys > 2 || packet.size() < 24 + int(keys) * kKeyBlockSize)
        return kCheckBadKey;
    for (quint32 i = 0; i < keys; ++i) {
        const quint32 keyLength = in.dwordAt(24 + int(i) * kKeyBlockSize);
        if (keyLength != 13 && keyLength != 16 && keyLength != 26)
            return kCheckBadKey;
    }
    return kCheckAccepted;
}

void BnetService::onAuthCheck(BnetClient& client, const QByteArray& packet) {
    const quint16 verdict = checkVerdict(client, packet);
    PacketWriter reply;
    reply.dword(verdict).string(verdict == kCheckKeyInUse ? "Keyholder" : "");
    send(client, SID_AUTH_CHECK, reply);
    if (verdict != kCheckAccepted) {
        log(client, QStringLiteral("version and key check refused (0x%1)")
                        .arg(verdict, 3, 16, QLatin1Char('0')));
        return;
    }
    client.clientToken = PacketReader(packet).dwordAt(4);
    client.phase = BnetClient::Phase::Logon;
    log(client, QStringLiteral("version and key check passed"));
}

void BnetService::onEnterChat(BnetClient& client) {
    const BnetChat::Entry entry =
        chat_->enterChat(client.id, client.account, client.product, client.ping);
    client.uniqueName = entry.uniqueName;
    client.phase = BnetClient::Phase::InChat;
    send(client, SID_ENTERCHAT,
         PacketWriter().string(entry.uniqueName).string(entry.statstring).string(client.account));
    log(client,
        QStringLiteral("%1 entered chat as %2").arg(text(client.account), text(entry.uniqueName)));
    emit clientEnteredChat(entry.uniqueName, client.account, client.product);
}

void BnetService::onReadUserData(BnetClient& client, const QByteArray& packet) {
    PacketReader in(packet, 4);
    const quint32 accountCount = in.dword();
    const quint32 keyCount = in.dword();
    const quint32 requestId = in.dword();
    if (accountCount > kMaxProfileAccounts || keyCount > kMaxProfileKeys) {
        log(client, QStringLiteral("profile request too large"));
        return;
    }
    QList<QByteArray> users;
    QList<QByteArray> keys;
    for (quint32 i = 0; i < accountCount; ++i)
        users.append(in.string());
    for (quint32 i = 0; i < keyCount; ++i)
        keys.append(in.string());
    if (in.overrun()) {
        log(client, QStringLiteral("malformed profile request"));
        return;
    }
    PacketWriter reply;
    reply.dword(accountCount).dword(keyCount).dword(requestId);
    for (const QByteArray& user : std::as_const(users)) {
        const bool known = accounts_.contains(user) || chat_->model().memberByName(user);
        for (const QByteArray& key : std::as_const(keys))
            reply.string(profileValue(user, key, known));
    }
    send(client, SID_READUSERDATA, reply);
}

void BnetService::onQueryRealms(BnetClient& client) {
    send(client, SID_QUERYREALMS,
         PacketWriter().dword(0).dword(1).dword(1).string("Local").string(
             "Local realm (no realm service)"));
}

} // namespace localrealm

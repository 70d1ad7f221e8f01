#include "BnetService.h"

#include "BnetChat.h"
#include "BnetClient.h"
#include "DescriptorServer.h"
#include "Outboxes.h"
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
        [this](int fd) {
            outboxes_->writable(fd);
            if (!flusher_->isActive())
                flusher_->start();
        },
        this);
    outboxes_ = std::make_unique<Outboxes>(
        *streams_, kMaxPendingOutput, [this](int fd) { cutOff(fd); }, options_.writerThreads);
    flusher_->setSingleShot(true);
    flusher_->setInterval(kCorkMs);
    connect(flusher_, &QTimer::timeout, this, &BnetService::flush);
    ChatOutput output;
    output.send = [this](int id, const QByteArray& bytes) { writeChat(id, bytes); };
    output.share = [this](const QByteArray& channel, const QByteArray& bytes, int except) {
        shareChat(channel, bytes, except);
    };
    output.enter = [this](int id, const QByteArray& channel) { enterChannel(id, channel); };
    output.leave = [this](int id) { leaveChannel(id); };
    chat_ = new BnetChat(options_.firstChannel, std::move(output), this);
    server_->setMaxPendingConnections(1024);
    server_->setListenBacklogSize(kListenBacklog);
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
    outboxes_->clear();
    for (BnetClient* client : clients) {
        client->closing = true;
        client->fd = -1;
        client->deleteLater();
    }
}

quint16 BnetService::port() const {
    return server_->serverPort();
}

bool BnetService::expect(const BnetClient& client, quint8 id, bool inPhase) {
    if (!inPhase)
        log(client, QStringLiteral("ignored %1 out of turn").arg(hexId(id)));
    return inPhase;
}

void BnetService::handle(BnetClient& client, const QByteArray& packet) {
    using Phase = BnetClient::Phase;
    const quint8 id = PacketReader(packet).byteAt(1);
    const bool inLogon = client.phase == Phase::Logon;
    switch (id) {
    case SID_NULL:
    case SID_UDPPINGRESPONSE:
        return;
    case SID_PING:
        return onPing(client, packet);
    case SID_AUTH_INFO:
        if (expect(client, id, client.phase == Phase::AuthInfo))
            takeAuthInfo(client, packet);
        return;
    case SID_AUTH_CHECK:
        if (expect(client, id, client.phase == Phase::AuthCheck))
            onAuthCheck(client, packet);
        return;
    case SID_LOGONRESPONSE2:
        if (expect(client, id, inLogon))
            onLogonResponse2(client, packet);
        return;
    case SID_CREATEACCOUNT:
        if (expect(client, id, inLogon))
            onCreateAccount(client, packet);
        return;
    case SID_AUTH_ACCOUNTLOGON:
        if (expect(client, id, inLogon))
            onAccountLogon(client, packet);
        return;
    case SID_AUTH_ACCOUNTLOGONPROOF:
        if (expect(client, id, inLogon))
            onAccountLogonProof(client, packet);
        return;
    case SID_AUTH_ACCOUNTCREATE:
        if (expect(client, id, inLogon))
            onAccountCreate(client, packet);
        return;
    default:
        handleLoggedOn(client, id, packet);
    }
}

void BnetService::takeAuthInfo(BnetClient& client, const QByteArray& packet) {
    if (options_.answerDelayMs <= 0)
        return onAuthInfo(client, packet);
    // Taken now, answered later; a second request meanwhile is out of turn.
    client.phase = BnetClient::Phase::AuthCheck;
    QTimer::singleShot(options_.answerDelayMs, this, [this, id = client.id, packet] {
        BnetClient* late = clients_.value(id);
        if (late && !late->closing)
            onAuthInfo(*late, packet);
    });
}

// What a client may ask once its version check is through.
void BnetService::handleLoggedOn(BnetClient& client, quint8 id, const QByteArray& packet) {
    using Phase = BnetClient::Phase;
    const Phase phase = client.phase;
    switch (id) {
    case SID_GETICONDATA:
        if (expect(client, id, phase >= Phase::AuthCheck))
            send(client, SID_GETICONDATA,
                 PacketWriter().bytes(QByteArray(8, '\0')).string("icons.bni"));
        return;
    case SID_ENTERCHAT:
        if (expect(client, id, phase == Phase::LoggedOn))
            onEnterChat(client);
        return;
    case SID_QUERYREALMS:
        if (expect(client, id, phase >= Phase::LoggedOn))
            onQueryRealms(client);
        return;
    case SID_LOGONREALMEX:
        log(client, QStringLiteral("asked for a realm logon, which this realm does not offer"));
        return;
    case SID_READUSERDATA:
        if (expect(client, id, phase >= Phase::LoggedOn))
            onReadUserData(client, packet);
        return;
    case SID_CHATCOMMAND:
        if (expect(client, id, phase == Phase::InChat) && withinQuota(client, packet))
            chat_->handle(client.id, id, packet);
        return;
    case SID_GETCHANNELLIST:
    case SID_JOINCHANNEL:
        if (expect(client, id, phase == Phase::InChat))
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

#include "BnlsService.h"

#include "RealmHashes.h"
#include "ServerProducts.h"
#include "WireFormat.h"
#include "host/protocol/MessageIds.h"

#include <QTcpServer>
#include <QTcpSocket>

namespace localrealm {
namespace {

constexpr int kMaxKeysPerRequest = 8;
constexpr quint32 kMaxHashData = 4096;
constexpr quint32 kHashDouble = 0x02;
constexpr quint32 kHashCookie = 0x04;
constexpr quint32 kKeysSameServerToken = 0x01;
constexpr quint32 kKeysGivenClientTokens = 0x02;

QString hexId(quint8 id) {
    return QStringLiteral("0x") + QString::number(id, 16).toUpper().rightJustified(2, '0');
}

} // namespace

// One BNLS connection, a child of the service. The socket is its child in turn, so deleting
// the session (always later, from the event loop, as a handler may still be running on it)
// also ends the socket; `closing` stops all work on it before then.
struct BnlsService::Session : QObject {
    int id = 0;
    QTcpSocket* socket = nullptr;
    QString peer;
    QByteArray inbox;
    bool closing = false;
    QByteArray botId;
    quint32 serverCode = 0;
    bool codeSent = false;
    bool authorized = false;
    // The NLS logon in progress: the proof needs the account and password of the challenge.
    QByteArray nlsAccount;
    QByteArray nlsPassword;
};

BnlsService::BnlsService(QByteArray password, QObject* parent)
    : QObject(parent), password_(std::move(password)), server_(new QTcpServer(this)) {
    server_->setMaxPendingConnections(1024);
    server_->setListenBacklogSize(kListenBacklog);
    connect(server_, &QTcpServer::newConnection, this, &BnlsService::accept);
}

BnlsService::~BnlsService() {
    close();
}

bool BnlsService::listen(const QHostAddress& address, quint16 port, QString* error) {
    if (server_->listen(address, port))
        return true;
    if (error)
        *error = server_->errorString();
    return false;
}

void BnlsService::close() {
    server_->close();
    const QList<Session*> sessions = sessions_.values();
    sessions_.clear();
    for (Session* session : sessions) {
        session->closing = true;
        session->socket->disconnect(this);
        session->socket->abort();
        session->deleteLater();
    }
}

quint16 BnlsService::port() const {
    return server_->serverPort();
}

void BnlsService::accept() {
    while (QTcpSocket* socket = server_->nextPendingConnection()) {
        auto* session = new Session;
        session->setParent(this);
        session->id = nextId_++;
        session->socket = socket;
        session->peer =
            QStringLiteral("%1:%2").arg(socket->peerAddress().toString()).arg(socket->peerPort());
        socket->setParent(session);
        socket->setReadBufferSize(64 * 1024);
        sessions_.insert(session->id, session);
        connect(socket, &QTcpSocket::readyRead, this, [this, session] { readFrom(session); });
        connect(socket, &QTcpSocket::disconnected, this, [this, session] { remove(session); });
        log(*session, QStringLiteral("connected from %1").arg(session->peer));
    }
}

void BnlsService::readFrom(Session* session) {
    while (!session->closing && session->socket->bytesAvailable() > 0) {
        session->inbox += session->socket->read(kMaxBnlsMessage);
        while (!session->closing && session->inbox.size() >= kBnlsHeader) {
            const int length = PacketReader(session->inbox).wordAt(0);
            if (length < kBnlsHeader || length > kMaxBnlsMessage) {
                drop(*session, QStringLiteral("bad message length %1").arg(length));
                return;
            }
            if (session->inbox.size() < length)
                break;
            const QByteArray message = session->inbox.left(length);
            session->inbox.remove(0, length);
            handle(*session, message);
        }
    }
}

void BnlsService::remove(Session* session) {
    if (sessions_.remove(session->id) == 0)
        return;
    session->closing = true;
    log(*session, QStringLiteral("disconnected"));
    session->deleteLater();
}

void BnlsService::drop(Session& session, const QString& reason) {
    if (session.closing)
        return;
    log(session, QStringLiteral("dropped: %1").arg(reason));
    session.closing = true;
    session.socket->abort();
}

void BnlsService::reply(Session& session, quint8 id, const PacketWriter& body) {
    if (!session.closing)
        session.socket->write(body.bnls(id));
}

void BnlsService::log(const Session& session, const QString& text) {
    emit logLine(QStringLiteral("bnls #%1 %2").arg(session.id).arg(text));
}

void BnlsService::handle(Session& session, const QByteArray& message) {
    const quint8 id = PacketReader(message).byteAt(2);
    if (id == BNLS_AUTHORIZE)
        return onAuthorize(session, message);
    if (id == BNLS_AUTHORIZEPROOF)
        return onAuthorizeProof(session, message);
    if (!session.authorized) {
        log(session, QStringLiteral("ignored %1 before authorization").arg(hexId(id)));
        return;
    }
    switch (id) {
    case BNLS_REQUESTVERSIONBYTE:
        return onVersionByte(session, message);
    case BNLS_CHOOSENLSREVISION: {
        const quint32 revision = PacketReader(message).dwordAt(3);
        reply(session, BNLS_CHOOSENLSREVISION, PacketWriter().dword(revision <= 2 ? 1 : 0));
        return;
    }
    case BNLS_VERSIONCHECK:
        return onVersionCheck(session, message);
    case BNLS_CDKEY:
        return onCdKey(session, message);
    case BNLS_CDKEY_EX:
        return onCdKeyEx(session, message);
    case BNLS_HASHDATA:
        return onHashData(session, message);
    case BNLS_LOGONCHALLENGE:
        return onLogonChallenge(session, message);
    case BNLS_LOGONPROOF:
        return onLogonProof(session, message);
    case BNLS_CREATEACCOUNT:
        return onCreateAccount(session, message);
    default:
        log(session, QStringLiteral("ignored unknown message %1").arg(hexId(id)));
    }
}

void BnlsService::onAuthorize(Session& session, const QByteArray& message) {
    // A new authorize starts over: the old code and any earlier success no longer count.
    session.botId = PacketReader(message).stringAt(3);
    session.serverCode = hashes::randomDword();
    session.codeSent = true;
    session.authorized = false;
    log(session, QStringLiteral("authorize request from \"%1\"").arg(printable(session.botId)));
    reply(session, BNLS_AUTHORIZE, PacketWriter().dword(session.serverCode));
}

void BnlsService::onAuthorizeProof(Session& session, const QByteArray& message) {
    const quint32 proof = PacketReader(message).dwordAt(3);
    const bool accepted =
        session.codeSent && proof == hashes::bnlsChecksum(password_, session.serverCode);
    session.codeSent = false;
    session.authorized = accepted;
    emit authorized(session.botId, accepted);
    if (accepted) {
        log(session, QStringLiteral("authorized"));
        reply(session, BNLS_AUTHORIZEPROOF, PacketWriter().dword(0));
        return;
    }
    log(session, QStringLiteral("refused: wrong authorize proof"));
    reply(session, BNLS_AUTHORIZEPROOF, PacketWriter().dword(1));
    session.closing = true;
    session.socket->disconnectFromHost();
}

void BnlsService::onVersionByte(Session& session, const QByteArray& message) {
    const quint32 productId = PacketReader(message).dwordAt(3);
    const ProductInfo* product = productByBnlsId(productId);
    if (!product) {
        log(session, QStringLiteral("no version byte for product id %1").arg(productId));
        reply(session, BNLS_REQUESTVERSIONBYTE, PacketWriter().dword(0));
        return;
    }
    reply(session, BNLS_REQUESTVERSIONBYTE,
          PacketWriter().dword(productId).dword(product->versionByte));
}

void BnlsService::onVersionCheck(Session& session, const QByteArray& message) {
    PacketReader in(message, 3);
    const quint32 productId = in.dword();
    const quint32 fileNumber = in.dword();
    const QByteArray formula = in.string();
    const ProductInfo* product = productByBnlsId(productId);
    if (!product || formula.isEmpty()) {
        log(session, QStringLiteral("version check failed for product id %1").arg(productId));
        reply(session, BNLS_VERSIONCHECK, PacketWriter().dword(0));
        return;
    }
    reply(session, BNLS_VERSIONCHECK,
          PacketWriter()
              .dword(1)
              .dword(product->exeVersion)
              .dword(hashes::exeHash(productId, fileNumber, formula))
              .string(product->exeInfo));
}

void BnlsService::onCdKey(Session& session, const QByteArray& message) {
    PacketReader in(message, 3);
    const quint32 serverToken = in.dword();
    const QByteArray key = in.string();
    const quint32 clientToken = hashes::randomDword();
    // The block is sent even for a key that fails, so the layout never changes; its length
    // field then makes the Battle.net side refuse the key.
    reply(session, BNLS_CDKEY,
          PacketWriter()
              .dword(hashes::plausibleCdKey(key) ? 1 : 0)
              .dword(clientToken)
              .bytes(hashes::cdKeyBlock(key, clientToken, serverToken)));
}

void BnlsService::onCdKeyEx(Session& session, const QByteArray& message) {
    PacketReader in(message, 3);
    const quint32 cookie = in.dword();
    const int count = in.byte();
    const quint32 flags = in.dword();
    QList<quint32> serverTokens;
    QList<quint32> clientTokens;
    QList<QByteArray> keys;
    if (count > 0 && count <= kMaxKeysPerRequest) {
        for (int i = 0; i < ((flags & kKeysSameServerToken) ? 1 : count); ++i)
            serverTokens.append(in.dword());
        if (flags & kKeysGivenClientTokens) {
            for (int i = 0; i < count; ++i)
                clientTokens.append(in.dword());
        }
        for (int i = 0; i < count; ++i)
            keys.append(in.string());
    }
    if (keys.isEmpty() || in.overrun()) {
        log(session, QStringLiteral("malformed CD-key request"));
        reply(session, BNLS_CDKEY_EX,
              PacketWriter().dword(cookie).byte(quint8(count)).byte(0).dword(0));
        return;
    }
    // Every key's data is present, in request order, so the offsets of the layout stay fixed;
    // the bit mask tells which keys looked valid.
    PacketWriter blocks;
    quint32 mask = 0;
    int good = 0;
    for (int i = 0; i < count; ++i) {
        const quint32 serverToken = serverTokens.value(serverTokens.size() == 1 ? 0 : i);
        const quint32 clientToken =
            clientTokens.isEmpty() ? hashes::randomDword() : clientTokens[i];
        if (hashes::plausibleCdKey(keys[i])) {
            mask |= 1u << i;
            ++good;
        }
        blocks.dword(clientToken).bytes(hashes::cdKeyBlock(keys[i], clientToken, serverToken));
    }
    reply(session, BNLS_CDKEY_EX,
          PacketWriter()
              .dword(cookie)
              .byte(quint8(count))
              .byte(quint8(good))
              .dword(mask)
              .bytes(blocks.body()));
}

void BnlsService::onHashData(Session& session, const QByteArray& message) {
    PacketReader in(message, 3);
    const quint32 length = in.dword();
    const quint32 flags = in.dword();
    const QByteArray data = in.bytes(length <= kMaxHashData ? int(length) : -1);
    const quint32 clientToken = (flags & kHashDouble) ? in.dword() : 0;
    const quint32 serverToken = (flags & kHashDouble) ? in.dword() : 0;
    const quint32 cookie = (flags & kHashCookie) ? in.dword() : 0;
    if (in.overrun()) {
        log(session, QStringLiteral("malformed hash request"));
        return;
    }
    const QByteArray single = hashes::passwordHash(data);
    PacketWriter out;
    out.bytes((flags & kHashDouble) ? hashes::doubleHash(clientToken, serverToken, single)
                                    : single);
    if (flags & kHashCookie)
        out.dword(cookie);
    reply(session, BNLS_HASHDATA, out);
}

void BnlsService::onLogonChallenge(Session& session, const QByteArray& message) {
    PacketReader in(message, 3);
    session.nlsAccount = in.string();
    session.nlsPassword = in.string();
    reply(session, BNLS_LOGONCHALLENGE,
          PacketWriter().bytes(hashes::nlsClientKey(session.nlsAccount, session.nlsPassword)));
}

void BnlsService::onLogonProof(Session& session, const QByteArray& message) {
    const PacketReader in(message);
    const QByteArray salt = in.bytesAt(3, 32);
    const QByteArray serverKey = in.bytesAt(35, 32);
    if (session.nlsAccount.isEmpty())
        log(session, QStringLiteral("logon proof without a logon challenge"));
    const QByteArray verifier = hashes::nlsVerifier(session.nlsAccount, session.nlsPassword);
    reply(session, BNLS_LOGONPROOF,
          PacketWriter().bytes(hashes::nlsProof(salt, serverKey, verifier)));
}

void BnlsService::onCreateAccount(Session& session, const QByteArray& message) {
    PacketReader in(message, 3);
    const QByteArray account = in.string();
    const QByteArray password = in.string();
    reply(session, BNLS_CREATEACCOUNT,
          PacketWriter()
              .bytes(hashes::nlsSalt(account))
              .bytes(hashes::nlsVerifier(account, password)));
}

} // namespace localrealm

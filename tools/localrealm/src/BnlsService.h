#pragma once

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QObject>

class QTcpServer;

namespace localrealm {

class PacketWriter;

// The BNLS side of the realm: authorizes bots with the shared password and hands out version
// bytes, version checks, CD-key blocks and password values for their Battle.net logon.
//
// Until a connection has passed the authorize exchange only BNLS_AUTHORIZE and
// BNLS_AUTHORIZEPROOF are answered; every other request is logged and left unanswered, so a
// bot that skips the exchange stalls visibly instead of being served.
class BnlsService : public QObject {
    Q_OBJECT

  public:
    explicit BnlsService(QByteArray password, QObject* parent = nullptr);
    ~BnlsService() override;

    bool listen(const QHostAddress& address, quint16 port, QString* error);
    // Stops listening and drops every connection.
    void close();
    quint16 port() const;
    int connectionCount() const { return int(sessions_.size()); }

  signals:
    void logLine(const QString& line);
    void authorized(const QByteArray& botId, bool accepted);

  private:
    struct Session;

    void accept();
    void readFrom(Session* session);
    void remove(Session* session);
    void drop(Session& session, const QString& reason);
    void handle(Session& session, const QByteArray& message);
    void reply(Session& session, quint8 id, const PacketWriter& body);
    void log(const Session& session, const QString& text);

    void onAuthorize(Session& session, const QByteArray& message);
    void onAuthorizeProof(Session& session, const QByteArray& message);
    void onVersionByte(Session& session, const QByteArray& message);
    void onVersionCheck(Session& session, const QByteArray& message);
    void onCdKey(Session& session, const QByteArray& message);
    void onCdKeyEx(Session& session, const QByteArray& message);
    void onHashData(Session& session, const QByteArray& message);
    void onLogonChallenge(Session& session, const QByteArray& message);
    void onLogonProof(Session& session, const QByteArray& message);
    void onCreateAccount(Session& session, const QByteArray& message);

    QByteArray password_;
    QTcpServer* server_ = nullptr;
    QHash<int, Session*> sessions_;
    int nextId_ = 1;
};

} // namespace localrealm

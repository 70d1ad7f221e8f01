#pragma once

#include "AccountBook.h"
#include "LocalRealm.h"

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QObject>

#include <memory>
#include <vector>

class QTimer;

namespace localrealm {

class BnetChat;
class DescriptorServer;
class Outboxes;
class PacketWriter;
class Streams;
struct BnetClient;

// The Battle.net side of the realm: accepts connections, cuts their streams into packets and
// carries each client through the version check and the account logon into chat, where
// BnetChat takes over.
class BnetService : public QObject {
    Q_OBJECT

  public:
    explicit BnetService(const LocalRealmOptions& options, QObject* parent = nullptr);
    ~BnetService() override;

    bool listen(const QHostAddress& address, quint16 port, QString* error);
    // Stops listening and drops every connection, quietly.
    void close();
    quint16 port() const;

    int clientCount() const { return int(clients_.size()); }
    AccountBook& accounts() { return accounts_; }
    const AccountBook& accounts() const { return accounts_; }
    BnetChat& chat() { return *chat_; }
    const BnetChat& chat() const { return *chat_; }

    // Aborts the connection of the client with this unique or account name.
    bool dropClient(const QByteArray& name);
    int dropAllClients();

  signals:
    void logLine(const QString& line);
    void clientConnected(const QString& peer);
    void clientLoggedOn(const QByteArray& account, const QByteArray& product);
    void accountCreated(const QByteArray& account);
    void clientEnteredChat(const QByteArray& uniqueName, const QByteArray& account,
                           const QByteArray& product);
    void clientDisconnected(const QByteArray& name);

  private:
    void accept(qintptr fd);
    void readFrom(BnetClient* client, const char* data, qsizetype size);
    BnetClient* find(int clientId) const;
    void remove(BnetClient* client);
    void drop(BnetClient& client, const QString& reason);
    void handle(BnetClient& client, const QByteArray& packet);
    void handleLoggedOn(BnetClient& client, quint8 id, const QByteArray& packet);
    // Logs a packet that came out of turn; `inPhase` as given.
    bool expect(const BnetClient& client, quint8 id, bool inPhase);
    void takeAuthInfo(BnetClient& client, const QByteArray& packet);
    void send(BnetClient& client, quint8 id, const PacketWriter& body);
    void write(int clientId, const QByteArray& bytes);
    void writeChat(int clientId, const QByteArray& bytes);
    void shareChat(const QByteArray& channel, const QByteArray& bytes, int exceptId);
    void enterChannel(int clientId, const QByteArray& channel);
    void leaveChannel(int clientId);
    void cork(BnetClient& client);
    // A client that does not read its data, from the middle of a write.
    void cutOff(int fd);
    void flush();
    void log(const BnetClient& client, const QString& text);
    void sendPing(BnetClient& client);
    void pingAll();

    void onPing(BnetClient& client, const QByteArray& packet);
    void onAuthInfo(BnetClient& client, const QByteArray& packet);
    void onAuthCheck(BnetClient& client, const QByteArray& packet);
    void onLogonResponse2(BnetClient& client, const QByteArray& packet);
    void onCreateAccount(BnetClient& client, const QByteArray& packet);
    void onAccountLogon(BnetClient& client, const QByteArray& packet);
    void onAccountLogonProof(BnetClient& client, const QByteArray& packet);
    void onAccountCreate(BnetClient& client, const QByteArray& packet);
    void onEnterChat(BnetClient& client);
    void onReadUserData(BnetClient& client, const QByteArray& packet);
    void onQueryRealms(BnetClient& client);
    void loggedOn(BnetClient& client, const QByteArray& account);
    quint16 checkVerdict(const BnetClient& client, const QByteArray& packet) const;
    bool createAccount(const AccountBook::Account& account);
    bool withinQuota(BnetClient& client, const QByteArray& packet);

    // Chat events are held this long and written as one piece per client, as a
    // busy server coalesces what it sends: a join in a channel of thousands is
    // one event for each of them, and a client that got each in a write of its
    // own would spend its time on reads. Logon replies go out at once.
    static constexpr int kCorkMs = 25;
    // A client that does not read would make us buffer without end: it is cut off here.
    static constexpr qint64 kMaxPendingOutput = 16 * 1024 * 1024;

    const LocalRealmOptions options_;
    DescriptorServer* server_ = nullptr;
    Streams* streams_ = nullptr;
    std::unique_ptr<Outboxes> outboxes_; // what waits for each client, by descriptor
    QTimer* pinger_ = nullptr;
    QTimer* flusher_ = nullptr;
    BnetChat* chat_ = nullptr;
    AccountBook accounts_;
    QHash<int, BnetClient*> clients_;
    QHash<int, BnetClient*> byFd_; // the open connections by their descriptor
    // The same by id, for the many lookups of a channel's deliveries.
    std::vector<BnetClient*> byId_;
    int nextId_ = 1;
};

} // namespace localrealm

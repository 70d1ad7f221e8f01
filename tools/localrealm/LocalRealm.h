#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>

#include <memory>

class QFile;
class QTimer;

namespace localrealm {
class BnetService;
class BnlsService;
class SimulatedUsers;
} // namespace localrealm

// Everything the local realm can be told. The defaults are a realm on 127.0.0.1 with the
// protocols' own ports; only the BNLS password has no default.
struct LocalRealmOptions {
    // Must be a loopback address (127.0.0.0/8 or ::1): the realm is a test peer, never a service.
    QHostAddress address = QHostAddress(QHostAddress::LocalHost);
    quint16 bnlsPort = 9367; // 0: let the system choose (see LocalRealm::bnlsPort())
    quint16 bnetPort = 6112; // 0: let the system choose (see LocalRealm::bnetPort())

    // The password shared with the bots; an authorize proof is checked against it. Required.
    QByteArray bnlsPassword;

    // 0 accepts every version and key check; any other value is sent as the refusal result
    // of SID_AUTH_CHECK (0x100 invalid version, 0x201 key in use, 0x202 banned key, ...).
    quint32 refuseCheckCode = 0;
    // Look at the check instead of accepting it: an unknown product gets 0x100, a version byte
    // other than the product's 0x101, a key block whose length is not that of a CD-key 0x200.
    bool strictCheck = false;

    // Unknown accounts must be created first: the logon answers "no such account" until then.
    // Without it an unknown account is registered on its first logon.
    bool requireAccounts = false;
    // Accounts that exist from the start: name -> password.
    QMap<QByteArray, QByteArray> accounts;
    // Check the password proofs of accounts whose secret the realm knows (created through this
    // realm's BNLS values, or listed above). Turn off for bots that hash locally.
    bool verifyPasswords = true;
    // Answer a passed Warcraft III logon with "no e-mail address registered" (0x0E) instead of 0.
    bool reportNoEmail = false;
    // 0 lets logons pass; any other value is the status of every SID_LOGONRESPONSE2 and
    // SID_AUTH_ACCOUNTLOGONPROOF reply (6 a closed account, or any a server may invent).
    quint32 refuseLogonStatus = 0;

    // A flood quota on what each client says in chat, as public servers keep one: every line
    // of the last quotaWindowMs counts one for each quotaLineBytes bytes or part of them; the
    // line that brings the count to quotaLines is answered "Your message quota has been
    // exceeded!" and not passed on, and at quotaKillAt the connection is closed. 0 lines: none.
    int quotaLines = 0;
    int quotaWindowMs = 5000;
    int quotaLineBytes = 40;
    int quotaKillAt = 10;

    // A busy server: the version challenge (the reply to SID_AUTH_INFO) comes this many ms late.
    int answerDelayMs = 0;

    QByteArray firstChannel = "Lobby"; // where a first join lands, and where simulated users sit
    int simulatedUsers = 0;            // names in firstChannel that talk now and then (max 200)
    int talkIntervalMs = 5000;         // one simulated line per interval
    int pingIntervalMs = 30000;        // SID_PING to every logged-on client; 0: only the first

    // Threads beside the event loop's that share writing a channel's events out to its
    // members, when there are many (0: the event loop's thread alone; at most 16).
    int writerThreads = 2;

    int durationSec = 0; // stop by itself after this many seconds; 0: run until stopped
    QString logFile;     // append the log here; empty: standard output
    bool quiet = false;  // write no log (logLine is still emitted)
};

// A loopback Battle.net chat server plus a BNLS server, in one event-driven object.
class LocalRealm : public QObject {
    Q_OBJECT

  public:
    explicit LocalRealm(LocalRealmOptions options = {}, QObject* parent = nullptr);
    ~LocalRealm() override;

    // Opens the log and both listening sockets. On failure nothing listens, errorString() says
    // why, and the result is false.
    bool start();
    // Drops every connection and stops listening. Safe to call twice.
    void stop();
    bool isRunning() const;
    QString errorString() const;

    const LocalRealmOptions& options() const { return options_; }
    QHostAddress address() const { return options_.address; }
    quint16 bnlsPort() const; // the port really listened on, once started
    quint16 bnetPort() const;

    static bool isLoopbackAddress(const QHostAddress& address);

    // Battle.net connections open now, in any phase.
    int clientCount() const;
    // Unique names of everyone in chat (clients and simulated users).
    QList<QByteArray> usersInChat() const;
    QList<QByteArray> channels() const;
    // Members of a channel in join order; empty when the channel does not exist.
    QList<QByteArray> channelMembers(const QByteArray& channel) const;

    bool hasAccount(const QByteArray& name) const;
    // Registers an account; false when it exists already.
    bool addAccount(const QByteArray& name, const QByteArray& password);

    // Cuts the Battle.net connection of the client with this unique or account name without a
    // goodbye, as a lost connection looks to the bot. False when no such client is connected.
    bool dropClient(const QByteArray& name);
    // Cuts every Battle.net connection at once, as a server restart does; returns how many.
    int dropAllClients();
    // Sends `lines` talk events from a realm speaker to every client in `channel` (every client
    // in chat when empty); returns the number of events written.
    int broadcastChat(int lines, const QByteArray& channel = {});
    // Sends one information event (id 6) to every client in chat; returns how many got it.
    int broadcastInfo(const QByteArray& text);

  signals:
    void logLine(const QString& line);
    void bnlsAuthorized(const QByteArray& botId, bool accepted);
    void clientConnected(const QString& peer);
    void clientLoggedOn(const QByteArray& account, const QByteArray& product);
    void accountCreated(const QByteArray& account);
    void clientEnteredChat(const QByteArray& uniqueName, const QByteArray& account,
                           const QByteArray& product);
    void clientJoinedChannel(const QByteArray& uniqueName, const QByteArray& channel);
    void chatRelayed(const QByteArray& channel, const QByteArray& speaker, const QByteArray& text);
    void emoteRelayed(const QByteArray& channel, const QByteArray& speaker, const QByteArray& text);
    void whisperRelayed(const QByteArray& from, const QByteArray& to, const QByteArray& text);
    void clientDisconnected(const QByteArray& name);
    // The run time limit has passed; the realm has already stopped.
    void finished();

  private:
    void writeLog(const QString& line);
    bool fail(const QString& why);
    // The steps of start(); the first two say why through fail().
    bool checkOptions();
    bool openLog();
    void makeServices();
    void startDeadline();

    LocalRealmOptions options_;
    QString error_;
    bool running_ = false;
    std::unique_ptr<QFile> log_;
    localrealm::BnlsService* bnls_ = nullptr;
    localrealm::BnetService* bnet_ = nullptr;
    localrealm::SimulatedUsers* simulated_ = nullptr;
    QTimer* deadline_ = nullptr;
};

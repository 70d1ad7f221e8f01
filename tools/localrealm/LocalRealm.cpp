/*
 * Runs a BNLS service, a Battle.net service and simulated chat users as one unit that listens on
 * loopback addresses. start() checks the options, opens the log, creates and connects the
 * services, listens, then adds accounts and users; a step that fails goes through fail(), which
 * takes down what was built and keeps the reason for errorString(). The services' signals are
 * passed on as the realm's own, their log lines through writeLog(). The service pointers are null
 * while the realm is stopped, so the queries test them and fall back to the options or to empty
 * results.
 */
#include "LocalRealm.h"

#include "src/BnetChat.h"
#include "src/BnetService.h"
#include "src/BnlsService.h"
#include "src/SimulatedUsers.h"

#include <QFile>
#include <QTime>
#include <QTimer>

#include <cstdio>

using namespace localrealm;

namespace {

// Both limits are inclusive and 0 is accepted: checkOptions() takes 200 users and 16 threads, and
// refuses 201 or 17.
constexpr int kMaxSimulatedUsers = 200;
constexpr int kMaxWriterThreads = 16;

QString endpoint(const QHostAddress& address, quint16 port) {
    const QString host = address.protocol() == QAbstractSocket::IPv6Protocol
                             ? QStringLiteral("[%1]").arg(address.toString())
                             : address.toString();
    return QStringLiteral("%1:%2").arg(host).arg(port);
}

} // namespace

LocalRealm::LocalRealm(LocalRealmOptions options, QObject* parent)
    : QObject(parent), options_(std::move(options)) {}

LocalRealm::~LocalRealm() {
    // The services are children, but they must go before the log they write to.
    stop();
    delete simulated_;
    delete bnet_;
    delete bnls_;
}

bool LocalRealm::isLoopbackAddress(const QHostAddress& address) {
    if (address.protocol() == QAbstractSocket::IPv4Protocol)
        return (address.toIPv4Address() >> 24) == 127;
    if (address.protocol() == QAbstractSocket::IPv6Protocol)
        return address == QHostAddress(QHostAddress::LocalHostIPv6);
    return false;
}

// Returns false so that callers can return its result directly. It deletes the parts at once,
// where stop() defers that, and sets the pointers to null so that a later start() begins afresh.
// The simulated users go first, as they were built on the chat of bnet_.
bool LocalRealm::fail(const QString& why) {
    error_ = why;
    delete simulated_;
    delete bnet_;
    delete bnls_;
    simulated_ = nullptr;
    bnet_ = nullptr;
    bnls_ = nullptr;
    log_.reset();
    return false;
}

bool LocalRealm::checkOptions() {
    if (!isLoopbackAddress(options_.address)) {
        return fail(QStringLiteral("refusing to listen on %1: the local realm listens only on "
                                   "loopback addresses (127.0.0.0/8 or ::1)")
                        .arg(options_.address.isNull() ? QStringLiteral("an empty address")
                                                       : options_.address.toString()));
    }
    if (options_.bnlsPassword.isEmpty())
        return fail(QStringLiteral("a BNLS password is needed to check the bots' proofs"));
    if (options_.simulatedUsers < 0 || options_.simulatedUsers > kMaxSimulatedUsers)
        return fail(
            QStringLiteral("simulated users must be between 0 and %1").arg(kMaxSimulatedUsers));
    if (options_.firstChannel.trimmed().isEmpty())
        return fail(QStringLiteral("the first channel needs a name"));
    if (options_.writerThreads < 0 || options_.writerThreads > kMaxWriterThreads)
        return fail(
            QStringLiteral("writer threads must be between 0 and %1").arg(kMaxWriterThreads));
    return true;
}

// With quiet set, log_ stays null and writeLog() just emits its signal. Without a file name the
// log goes to standard output; a named file is appended to.
bool LocalRealm::openLog() {
    if (options_.quiet)
        return true;
    log_ = std::make_unique<QFile>();
    const bool opened =
        options_.logFile.isEmpty()
            ? log_->open(stdout, QIODevice::WriteOnly | QIODevice::Text)
            : (log_->setFileName(options_.logFile),
               log_->open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text));
    if (!opened)
        return fail(QStringLiteral("cannot open the log %1: %2")
                        .arg(options_.logFile, log_->errorString()));
    return true;
}

// Called before listen(), so the connections are in place when the first client arrives.
void LocalRealm::makeServices() {
    bnls_ = new BnlsService(options_.bnlsPassword, this);
    bnet_ = new BnetService(options_, this);
    connect(bnls_, &BnlsService::logLine, this, &LocalRealm::writeLog);
    connect(bnls_, &BnlsService::authorized, this, &LocalRealm::bnlsAuthorized);
    connect(bnet_, &BnetService::logLine, this, &LocalRealm::writeLog);
    connect(bnet_, &BnetService::clientConnected, this, &LocalRealm::clientConnected);
    connect(bnet_, &BnetService::clientLoggedOn, this, &LocalRealm::clientLoggedOn);
    connect(bnet_, &BnetService::accountCreated, this, &LocalRealm::accountCreated);
    connect(bnet_, &BnetService::clientEnteredChat, this, &LocalRealm::clientEnteredChat);
    connect(bnet_, &BnetService::clientDisconnected, this, &LocalRealm::clientDisconnected);
    BnetChat& chat = bnet_->chat();
    connect(&chat, &BnetChat::joinedChannel, this, &LocalRealm::clientJoinedChannel);
    connect(&chat, &BnetChat::chatRelayed, this, &LocalRealm::chatRelayed);
    connect(&chat, &BnetChat::emoteRelayed, this, &LocalRealm::emoteRelayed);
    connect(&chat, &BnetChat::whisperRelayed, this, &LocalRealm::whisperRelayed);
}

// A duration of 0 or less means no time limit.
void LocalRealm::startDeadline() {
    if (options_.durationSec <= 0)
        return;
    deadline_ = new QTimer(this);
    deadline_->setSingleShot(true);
    // The line is written before stop(), which closes the log. finished() is emitted here and not
    // by stop() itself, so it tells a reached time limit from a stop that was asked for.
    connect(deadline_, &QTimer::timeout, this, [this] {
        writeLog(QStringLiteral("time limit of %1 s reached").arg(options_.durationSec));
        stop();
        emit finished();
    });
    deadline_->start(options_.durationSec * 1000);
}

bool LocalRealm::start() {
    if (running_)
        return true;
    error_.clear();
    if (!checkOptions() || !openLog())
        return false;
    makeServices();

    QString why;
    if (!bnls_->listen(options_.address, options_.bnlsPort, &why))
        return fail(QStringLiteral("cannot listen for BNLS on %1: %2")
                        .arg(endpoint(options_.address, options_.bnlsPort), why));
    if (!bnet_->listen(options_.address, options_.bnetPort, &why))
        return fail(QStringLiteral("cannot listen for Battle.net on %1: %2")
                        .arg(endpoint(options_.address, options_.bnetPort), why));

    for (auto it = options_.accounts.cbegin(); it != options_.accounts.cend(); ++it)
        bnet_->accounts().addWithPassword(it.key(), it.value());
    simulated_ =
        new SimulatedUsers(bnet_->chat(), options_.simulatedUsers, options_.talkIntervalMs, this);
    startDeadline();

    running_ = true;
    writeLog(QStringLiteral("listening: BNLS on %1, Battle.net on %2")
                 .arg(endpoint(options_.address, bnls_->port()),
                      endpoint(options_.address, bnet_->port())));
    if (simulated_->count() > 0)
        writeLog(QStringLiteral("%1 simulated users in %2")
                     .arg(simulated_->count())
                     .arg(QString::fromLatin1(options_.firstChannel)));
    return true;
}

void LocalRealm::stop() {
    if (!running_)
        return;
    // Cleared first, so that a listener calling stop() again during the steps below returns at
    // once.
    running_ = false;
    writeLog(QStringLiteral("stopping"));
    // Stop may be called from inside a signal of a service, so the services are closed now
    // and deleted once control is back in the event loop.
    if (deadline_) {
        deadline_->stop();
        deadline_->deleteLater();
        deadline_ = nullptr;
    }
    bnls_->close();
    bnet_->close();
    // The chat is an object of its own, so disconnecting bnet_ in the loop below would not cover
    // its signals.
    bnet_->chat().disconnect(this);
    for (QObject* part : std::initializer_list<QObject*>{simulated_, bnet_, bnls_}) {
        part->disconnect(this);
        part->deleteLater();
    }
    simulated_ = nullptr;
    bnet_ = nullptr;
    bnls_ = nullptr;
    log_.reset();
}

bool LocalRealm::isRunning() const {
    return running_;
}

QString LocalRealm::errorString() const {
    return error_;
}

// While stopped, this gives the configured port instead of the one the service reports.
quint16 LocalRealm::bnlsPort() const {
    return bnls_ ? bnls_->port() : options_.bnlsPort;
}

quint16 LocalRealm::bnetPort() const {
    return bnet_ ? bnet_->port() : options_.bnetPort;
}

int LocalRealm::clientCount() const {
    return bnet_ ? bnet_->clientCount() : 0;
}

QList<QByteArray> LocalRealm::usersInChat() const {
    return bnet_ ? bnet_->chat().model().chatNames() : QList<QByteArray>();
}

QList<QByteArray> LocalRealm::channels() const {
    return bnet_ ? bnet_->chat().model().channels() : QList<QByteArray>();
}

QList<QByteArray> LocalRealm::channelMembers(const QByteArray& channel) const {
    return bnet_ ? bnet_->chat().model().memberNames(channel) : QList<QByteArray>();
}

// While stopped, the names in the options are compared without regard to case, so Bob finds bob.
bool LocalRealm::hasAccount(const QByteArray& name) const {
    if (bnet_)
        return bnet_->accounts().contains(name);
    for (auto it = options_.accounts.cbegin(); it != options_.accounts.cend(); ++it) {
        if (it.key().compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// Refuses an empty or taken name. While running, the account goes to the service alone and
// options_ stays as it is, so the next start() does not bring it back; one added while stopped is
// kept in options_ and added at each later start.
bool LocalRealm::addAccount(const QByteArray& name, const QByteArray& password) {
    if (name.isEmpty() || hasAccount(name))
        return false;
    if (bnet_)
        return bnet_->accounts().addWithPassword(name, password);
    options_.accounts.insert(name, password);
    return true;
}

int LocalRealm::dropAllClients() {
    return bnet_ ? bnet_->dropAllClients() : 0;
}

bool LocalRealm::dropClient(const QByteArray& name) {
    return bnet_ && bnet_->dropClient(name);
}

int LocalRealm::broadcastChat(int lines, const QByteArray& channel) {
    return bnet_ ? bnet_->chat().broadcastChat(lines, channel) : 0;
}

int LocalRealm::broadcastInfo(const QByteArray& text) {
    return bnet_ ? bnet_->chat().broadcastInfo(text) : 0;
}

// The signal carries the line without the time, and goes out even without a log. log_ is tested
// after the emit because a listener may call stop(), which resets it.
void LocalRealm::writeLog(const QString& line) {
    emit logLine(line);
    if (!log_)
        return;
    log_->write(QStringLiteral("[%1] %2\n")
                    .arg(QTime::currentTime().toString(QStringLiteral("hh:mm:ss.zzz")), line)
                    .toUtf8());
    // Flushed line by line, so that the log can be followed while the realm runs.
    log_->flush();
}

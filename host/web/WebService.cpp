/*
 * Runs the listening server, with or without TLS, and the WebSockets through which open pages
 * follow and command the bots. Plain HTTP requests go through hand to WebHttp; upgraded
 * connections arrive in newSocket, which makes a Client for each. From there received turns page
 * messages into Commands calls, while batches from WebState go out through broadcast. The list of
 * clients is the shared state: it decides who gets a batch and which bots WebState watches, so
 * updateWatched must follow each change to it or to a client's choice.
 */
#include "WebService.h"

#include "WebHttp.h"
#include "WebReplies.h"

#include "program/Commands.h"
#include "program/Core.h"

#include <platform/Text.h>

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QNetworkProxy>
#include <QPointer>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTimer>
#include <QWebSocket>

#include <cstdio>

namespace {

constexpr int kMessagesPerSecond = 50;
constexpr int kMaxSayBytes = 223; // what one chat packet carries

QString compact(const QJsonObject& message) {
    return QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact));
}

// The HTTP server warns that a server it is bound to does not listen; the
// handoff never does, by design, so that one warning would only mislead
// whoever reads the journal.
QLoggingCategory::CategoryFilter g_previousFilter = nullptr;

// The earlier filter runs first so that its rules still hold, and then only the warning level of
// this one category is turned off. installFilter already calls this for existing categories before
// it returns, when g_previousFilter may still be null.
void quietHttpServer(QLoggingCategory* category) {
    if (g_previousFilter)
        g_previousFilter(category);
    if (qstrcmp(category->categoryName(), "qt.httpserver") == 0)
        category->setEnabled(QtWarningMsg, false);
}

} // namespace

// Hands sockets the gate let through to the HTTP side: a server that never
// listens, whose pending connections are the gate's.
class WebService::Handoff : public QTcpServer {
  public:
    // A server that does not listen gets no newConnection of its own, so it is emitted here, after
    // the socket is queued, for the receiver to find it there.
    void pass(QTcpSocket* socket) {
        addPendingConnection(socket);
        emit newConnection();
    }
};

// The gate's own slots are cut off first, so that only the HTTP side reacts to the socket from now
// on. The timer has the socket as its context, so nothing fires if the socket is deleted before
// then. Needs the m_handoff that start creates.
void WebService::hand(QTcpSocket* socket) {
    socket->disconnect(this);
    m_handoff->pass(socket);
    // The request is still unread in the socket: the HTTP side reads it now.
    QTimer::singleShot(0, socket, [socket] { emit socket->readyRead(); });
}

// One open page. newSocket creates it; the socket's disconnected slot or the destructor deletes
// it.
struct WebService::Client {
    QWebSocket* socket = nullptr;
    QByteArray session; // WebAuth::keyOf the session id
    // The bot whose channel this page shows, or 0 for none.
    int watched = 0;
    // Runs from the start of the current counting window; `messages` counts what came within it.
    QElapsedTimer second;
    int messages = 0;
};

// m_auth reads the member m_settings, not the parameter, which has been moved from by then; this
// relies on m_settings being declared before m_auth. The WebSocket server is non-secure because
// m_front has already done any TLS. Nothing listens until start.
WebService::WebService(Core& core, WebSettings settings, QObject* parent)
    : QObject(parent), m_core(core), m_settings(std::move(settings)),
      m_auth(m_settings.loginAttemptsPerMinute), m_state(core),
      m_sockets(QStringLiteral("Quorvil"), QWebSocketServer::NonSecureMode) {
    m_sockets.setMaxPendingConnections(MaxSockets);
    connect(&m_sockets, &QWebSocketServer::newConnection, this, &WebService::newSocket);
    connect(&m_state, &WebState::batch, this, &WebService::broadcast);
}

WebService::~WebService() {
    for (Client* c : std::as_const(m_clients)) {
        // Disconnected first, because abort would otherwise run the disconnected slot, which
        // removes from the list being walked and deletes the same client.
        c->socket->disconnect(this);
        c->socket->abort();
        c->socket->deleteLater();
        delete c;
    }
    m_clients.clear();
}

std::unique_ptr<WebService> WebService::StartIfEnabled(Core& core, bool headless) {
    QByteArray token;
    WebSettings settings = WebSettings::load(core, headless, &token);
    if (!settings.enabled)
        return nullptr;
    auto web = std::make_unique<WebService>(core, std::move(settings));
    QString why;
    if (!web->start(&why)) {
        core.console.ConsolePrint(QStringLiteral("The web page cannot start: %1.").arg(why),
                                  Colors::Red);
        return nullptr;
    }
    core.console.ConsolePrint(QStringLiteral("The web page is at %1").arg(web->url()),
                              Colors::Green);
    if (!token.isEmpty()) {
        // Once, here only: not in the console, the log or the page.
        std::printf("Web page access token (shown this once; Quorvil.ini keeps only its hash): "
                    "%s\n",
                    token.constData());
        // Output to a pipe or file is buffered, so without the flush the token could stay unseen
        // for as long as the program runs.
        std::fflush(stdout);
    }
    return web;
}

// Returns false with the reason in `why` when a setting or the listening fails. The settings are
// checked before a socket is opened.
bool WebService::start(QString* why) {
    // The address is also null when the Port was bad: WebSettings::load clears it to get the start
    // refused here.
    if (m_settings.address.isNull()) {
        *why = QStringLiteral("Address or Port in [Web] of Quorvil.ini is not valid");
        return false;
    }
    // Without TLS the secret and the session cookie would cross the network in clear, so that is
    // allowed on loopback only.
    if (!m_settings.loopbackOnly() && !m_settings.tls()) {
        *why = QStringLiteral("it listens on %1, beyond this machine, only with TLS: name a "
                              "Certificate and a Key in [Web] of Quorvil.ini")
                   .arg(m_settings.address.toString());
        return false;
    }
    if (m_settings.tls()) {
        auto server = tlsServer(why);
        if (!server)
            return false;
        m_front = std::move(server);
    } else {
        m_front = std::make_unique<QTcpServer>();
    }
    // A TLS server has a connection pending once its handshake is done.
    connect(m_front.get(), &QTcpServer::pendingConnectionAvailable, this, [this] {
        // One signal may stand for several waiting connections, so the queue is emptied each time.
        while (m_front->hasPendingConnections())
            accept(m_front->nextPendingConnection());
    });
    m_front->setMaxPendingConnections(64);
    // Otherwise a proxy set for the whole application would apply to this listening socket too.
    m_front->setProxy(QNetworkProxy::NoProxy);
    if (!m_front->listen(m_settings.address, m_settings.port)) {
        *why = QStringLiteral("%1 port %2: %3")
                   .arg(m_settings.address.toString())
                   .arg(m_settings.port)
                   .arg(m_front->errorString());
        return false;
    }
    // The port is already open, but connections are delivered by the event loop, so the HTTP side
    // is in place before the first one is accepted.
    m_http = std::make_unique<WebHttp>(*this);
    m_handoff = new Handoff;
    g_previousFilter = QLoggingCategory::installFilter(quietHttpServer);
    m_http->bind(m_handoff);
    // Put back right after bind, so that later warnings of the HTTP server are shown again.
    QLoggingCategory::installFilter(g_previousFilter);
    return true;
}

// Builds a server from the PEM files, or returns null with the reason in `why`. Both files are
// read once, here, so a renewed certificate needs a new start.
std::unique_ptr<QTcpServer> WebService::tlsServer(QString* why) const {
    QFile certFile(m_settings.certificate), keyFile(m_settings.key);
    if (!certFile.open(QIODevice::ReadOnly) || !keyFile.open(QIODevice::ReadOnly)) {
        *why = QStringLiteral("the certificate or key file cannot be read");
        return nullptr;
    }
    const QList<QSslCertificate> chain = QSslCertificate::fromData(certFile.readAll());
    QSslKey key(keyFile.readAll(), QSsl::Rsa);
    if (key.isNull()) {
        // QSslKey must be told the algorithm, so RSA is tried first and then EC. The first readAll
        // left the file at its end; without the seek the second try would read nothing.
        keyFile.seek(0);
        key = QSslKey(keyFile.readAll(), QSsl::Ec);
    }
    if (chain.isEmpty() || key.isNull()) {
        *why = QStringLiteral("the certificate or key is not a PEM file Qt can read");
        return nullptr;
    }
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    // The whole chain is sent, so clients can also get the intermediate certificates the file
    // holds.
    tls.setLocalCertificateChain(chain);
    tls.setPrivateKey(key);
    tls.setProtocol(QSsl::TlsV1_2OrLater);
    auto server = std::make_unique<QSslServer>();
    server->setSslConfiguration(tls);
    // A client that connects and then stays silent is dropped after 10 seconds.
    server->setHandshakeTimeout(HeadWaitMs);
    return server;
}

// The port really in use: with Port set to 0 the system picks a free one, which only the server
// knows. It is 0 before start.
quint16 WebService::port() const {
    return m_front ? m_front->serverPort() : 0;
}

QString WebService::url() const {
    QString host = m_settings.address.toString();
    if (m_settings.address.protocol() == QAbstractSocket::IPv6Protocol)
        host = u'[' + host + u']';
    return QStringLiteral("%1://%2:%3/")
        .arg(m_settings.tls() ? QStringLiteral("https") : QStringLiteral("http"), host)
        .arg(port());
}

// ---- the WebSocket ---------------------------------------------------------

void WebService::newSocket() {
    while (m_sockets.hasPendingConnections()) {
        QWebSocket* ws = m_sockets.nextPendingConnection();
        // The handshake the gate let through; checked once more from the socket itself.
        const QByteArray id =
            WebAuth::cookie(ws->request().rawHeader("Cookie"), webreplies::kCookie);
        // The session may have ended between the gate's check and the end of the handshake.
        if (!m_auth.valid(id)) {
            ws->abort();
            ws->deleteLater();
            continue;
        }
        ws->setParent(this);
        // 16384 bytes, far more than a command needs; Qt closes a socket that sends more, before
        // the text reaches received.
        ws->setMaxAllowedIncomingMessageSize(quint64(16) * 1024);
        ws->setMaxAllowedIncomingFrameSize(quint64(16) * 1024);
        auto* client = new Client;
        client->socket = ws;
        // The key, not the id itself, is kept: endSessionSockets compares it with the key logout
        // computes from its cookie.
        client->session = WebAuth::keyOf(id);
        client->second.start();
        m_clients.append(client);
        connect(ws, &QWebSocket::textMessageReceived, this,
                [this, client](const QString& m) { received(client, m); });
        connect(ws, &QWebSocket::binaryMessageReceived, ws,
                [ws] { ws->close(QWebSocketProtocol::CloseCodeDatatypeNotSupported); });
        // The only place where a client is deleted while the service runs. The socket is still
        // emitting this signal, so it is deleted later. updateWatched comes after the removal, so
        // that a bot only this page showed is no longer watched.
        connect(ws, &QWebSocket::disconnected, this, [this, client] {
            m_clients.removeOne(client);
            client->socket->deleteLater();
            delete client;
            updateWatched();
        });
        ws->sendTextMessage(compact(m_state.hello()));
    }
}

void WebService::broadcast(const QJsonObject& message) {
    if (m_clients.isEmpty())
        return;
    // Each page gets the channels it shows only.
    const QJsonArray channels = message.value(QStringLiteral("channels")).toArray();
    QJsonObject common = message;
    common.remove(QStringLiteral("channels"));
    // Flushing waits for a second loop because a failing socket may run the disconnected slot,
    // which changes m_clients. The QPointer turns null if a socket is deleted meanwhile.
    QList<QPointer<QWebSocket>> sent;
    for (Client* c : std::as_const(m_clients)) {
        QJsonObject mine = common;
        QJsonArray own;
        for (const auto& ch : channels)
            if (ch.toObject().value(QStringLiteral("bot")).toInt() == c->watched)
                own.append(ch);
        if (!own.isEmpty())
            mine.insert(QStringLiteral("channels"), own);
        // One key left is just the message's type. A batch with only the channel of bot 3 shrinks
        // to {"t"} for a page showing bot 2, and is not sent to it.
        if (mine.size() <= 1)
            continue;
        c->socket->sendTextMessage(compact(mine));
        sent << c->socket;
    }
    // Written now, while the program is awake: no wake-up of its own for it.
    // A socket that fails here ends, and its page with it, after this loop.
    for (const QPointer<QWebSocket>& socket : std::as_const(sent))
        if (socket)
            socket->flush();
}

// Built anew from all clients instead of being counted up and down: pages on bots 3, 3 and 5 give
// {3, 5}, and closing one of the first two still leaves 3 watched.
void WebService::updateWatched() {
    QSet<int> watched;
    for (const Client* c : std::as_const(m_clients))
        if (c->watched)
            watched.insert(c->watched);
    m_state.setWatched(watched);
}

void WebService::endSessionSockets(const QByteArray& sessionKey) {
    // A copy, because closing a socket may run the disconnected slot, which removes its client
    // from m_clients. One session can have several pages open, so the loop goes through to the
    // end.
    const QList<Client*> clients = m_clients;
    for (Client* c : clients)
        if (c->session == sessionKey)
            c->socket->close(QWebSocketProtocol::CloseCodePolicyViolated,
                             QStringLiteral("logged out"));
}

void WebService::received(Client* client, const QString& text) {
    // A page sends a few commands a second at most; a flood ends the socket.
    if (client->second.elapsed() >= 1000) {
        // A new window starts with the first message that comes a second or more after the last
        // window began.
        client->second.restart();
        client->messages = 0;
    }
    // Messages 1 to 50 of a window pass; the 51st closes the socket and is not carried out.
    if (++client->messages > kMessagesPerSecond) {
        client->socket->close(QWebSocketProtocol::CloseCodePolicyViolated,
                              QStringLiteral("too many messages"));
        return;
    }
    // Text that is not a JSON object gives an empty one, so `kind` is empty, `bot` is 0 and no
    // branch below runs. Fields of the wrong type end up the same way.
    const QJsonObject m = QJsonDocument::fromJson(text.toUtf8()).object();
    const QString kind = m.value(QStringLiteral("t")).toString();
    const int bot = m.value(QStringLiteral("bot")).toInt();
    const bool known = bot > 0 && m_core.rowOf(bot) != 0;
    if (kind == QLatin1String("open")) {
        // An unknown bot clears the choice. The state is told what to watch before the channel is
        // fetched, and the channel goes to this page at once instead of with the next batch.
        client->watched = known ? bot : 0;
        updateWatched();
        if (known)
            client->socket->sendTextMessage(
                compact({{QStringLiteral("t"), QStringLiteral("batch")},
                         {QStringLiteral("channels"), QJsonArray{m_state.channelOf(bot)}}}));
    } else if (kind == QLatin1String("send") && known) {
        say(bot, m.value(QStringLiteral("text")).toString());
    } else if (kind == QLatin1String("cmd")) {
        // An unknown bot is passed on as 0, not refused, because the commands for all bots need
        // none.
        command(m.value(QStringLiteral("do")).toString(), known ? bot : 0);
    }
}

// A line said as the bot: one line, that fits one chat packet.
void WebService::say(int bot, const QString& line) {
    // The limit counts encoded bytes, not characters. A line of 223 bytes goes out; one of 224 is
    // dropped whole, not cut.
    const QByteArray bytes = platform::EncodeText(line);
    // SendAs stands last so that it runs only for a line that passed the checks, and ownLine
    // follows only when it returns true: a line that was not sent is not shown as said.
    if (!line.isEmpty() && bytes.size() <= kMaxSayBytes && !line.contains(QLatin1Char('\n')) &&
        !line.contains(QLatin1Char('\r')) && !line.contains(QChar(0)) &&
        Commands::SendAs(m_core, bot, line))
        m_state.ownLine(bot, bytes);
}

// One of the buttons; `bot` is 0 when the page named no bot there is.
void WebService::command(const QString& what, int bot) {
    // The commands for one bot also need a bot other than 0; a name that matches nothing is
    // ignored.
    if (what == QLatin1String("connectall"))
        Commands::ConnectAll(m_core);
    else if (what == QLatin1String("disconnectall"))
        Commands::DisconnectAll(m_core);
    else if (bot && what == QLatin1String("connect"))
        Commands::ConnectOne(m_core, bot);
    else if (bot && what == QLatin1String("disconnect"))
        Commands::DisconnectOne(m_core, bot);
    else if (bot && what == QLatin1String("reconnect"))
        Commands::ReconnectOne(m_core, bot);
}

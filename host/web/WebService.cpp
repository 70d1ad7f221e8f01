#include "WebService.h"

#include "WebHttp.h"

#include "program/Commands.h"
#include "program/Core.h"

#include <platform/Text.h>

#include <QCryptographicHash>
#include <QFile>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QJsonDocument>
#include <QPointer>
#include <QRegularExpression>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTimer>
#include <QUrlQuery>
#include <QWebSocket>

#include <cstdio>

namespace {

const QByteArray kCookie = "quorvil_session";
constexpr int kHeadLimit = 16 * 1024;
constexpr int kBodyLimit = 8 * 1024;
constexpr int kHeadWaitMs = 10000;
constexpr int kMaxConnections = 256;
constexpr int kMaxSockets = 32;
constexpr int kMessagesPerSecond = 50;
constexpr int kMaxSayBytes = 223; // what one chat packet carries

QByteArray asset(const QString& name) {
    QFile f(QStringLiteral(":/web/") + name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The login page's one inline style is allowed by its hash; no script at all.
QByteArray styleHash(const QByteArray& page) {
    const qsizetype open = page.indexOf("<style>");
    const qsizetype close = page.indexOf("</style>");
    if (open < 0 || close < open)
        return {};
    const QByteArray css = page.mid(open + 7, close - open - 7);
    return "'sha256-" + QCryptographicHash::hash(css, QCryptographicHash::Sha256).toBase64() + "'";
}

QByteArray loginPage(const QByteArray& message) {
    QByteArray page = asset(QStringLiteral("login.html"));
    // Our own fixed texts only: nothing the client sent is ever put in.
    page.replace("<!--message-->",
                 message.isEmpty() ? QByteArray() : "<p class=\"msg\">" + message + "</p>");
    return page;
}

void writeRaw(QTcpSocket* socket, const QByteArray& status, const QByteArray& headers,
              const QByteArray& body) {
    socket->write("HTTP/1.1 " + status + "\r\n" + headers + "Content-Length: " +
                  QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
    socket->disconnectFromHost();
}

} // namespace

// Hands sockets the gate let through to the HTTP side: a server that never
// listens, whose pending connections are the gate's.
class WebService::Handoff : public QTcpServer {
  public:
    void pass(QTcpSocket* socket) {
        addPendingConnection(socket);
        emit newConnection();
    }
};

struct WebService::Client {
    QWebSocket* socket = nullptr;
    QByteArray session; // WebAuth::keyOf the session id
    int watched = 0;
    QElapsedTimer second;
    int messages = 0;
};

WebService::WebService(Core& core, WebSettings settings, QObject* parent)
    : QObject(parent), m_core(core), m_settings(std::move(settings)),
      m_auth(m_settings.loginAttemptsPerMinute), m_state(core),
      m_sockets(QStringLiteral("Quorvil"), QWebSocketServer::NonSecureMode) {
    m_sockets.setMaxPendingConnections(kMaxSockets);
    connect(&m_sockets, &QWebSocketServer::newConnection, this, &WebService::newSocket);
    connect(&m_state, &WebState::batch, this, &WebService::broadcast);
}

WebService::~WebService() {
    for (Client* c : std::as_const(m_clients)) {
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
        std::fflush(stdout);
    }
    return web;
}

bool WebService::start(QString* why) {
    if (m_settings.address.isNull()) {
        *why = QStringLiteral("Address or Port in [Web] of Quorvil.ini is not valid");
        return false;
    }
    if (!m_settings.loopbackOnly() && !m_settings.tls()) {
        *why = QStringLiteral("it listens on %1, beyond this machine, only with TLS: name a "
                              "Certificate and a Key in [Web] of Quorvil.ini")
                   .arg(m_settings.address.toString());
        return false;
    }
    if (m_settings.tls()) {
        QFile certFile(m_settings.certificate), keyFile(m_settings.key);
        if (!certFile.open(QIODevice::ReadOnly) || !keyFile.open(QIODevice::ReadOnly)) {
            *why = QStringLiteral("the certificate or key file cannot be read");
            return false;
        }
        const QList<QSslCertificate> chain = QSslCertificate::fromData(certFile.readAll());
        QSslKey key(keyFile.readAll(), QSsl::Rsa);
        if (key.isNull()) {
            keyFile.seek(0);
            key = QSslKey(keyFile.readAll(), QSsl::Ec);
        }
        if (chain.isEmpty() || key.isNull()) {
            *why = QStringLiteral("the certificate or key is not a PEM file Qt can read");
            return false;
        }
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setLocalCertificateChain(chain);
        tls.setPrivateKey(key);
        tls.setProtocol(QSsl::TlsV1_2OrLater);
        auto* server = new QSslServer;
        server->setSslConfiguration(tls);
        server->setHandshakeTimeout(kHeadWaitMs);
        m_front.reset(server);
        connect(server, &QSslServer::pendingConnectionAvailable, this, [this] {
            while (m_front->hasPendingConnections())
                accept(m_front->nextPendingConnection());
        });
    } else {
        m_front = std::make_unique<QTcpServer>();
        connect(m_front.get(), &QTcpServer::pendingConnectionAvailable, this, [this] {
            while (m_front->hasPendingConnections())
                accept(m_front->nextPendingConnection());
        });
    }
    m_front->setMaxPendingConnections(64);
    m_front->setProxy(QNetworkProxy::NoProxy);
    if (!m_front->listen(m_settings.address, m_settings.port)) {
        *why = QStringLiteral("%1 port %2: %3")
                   .arg(m_settings.address.toString())
                   .arg(m_settings.port)
                   .arg(m_front->errorString());
        return false;
    }
    m_http = std::make_unique<WebHttp>(*this);
    m_handoff = new Handoff;
    m_http->bind(m_handoff);
    return true;
}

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

// ---- the gate --------------------------------------------------------------

void WebService::accept(QTcpSocket* socket) {
    if (!socket)
        return;
    socket->setParent(this);
    if (findChildren<QTcpSocket*>(Qt::FindDirectChildrenOnly).size() > kMaxConnections) {
        socket->abort();
        socket->deleteLater();
        return;
    }
    connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QIODevice::readyRead, this, [this, socket] { inspect(socket); });
    // A client that never finishes its request head is let go.
    QTimer::singleShot(kHeadWaitMs, socket, [socket] {
        if (socket->property("quorvil.passed").toBool())
            return;
        socket->abort();
    });
    if (socket->bytesAvailable())
        inspect(socket);
}

bool WebService::parseHead(const QByteArray& bytes, Head* head) {
    const qsizetype end = bytes.indexOf("\r\n\r\n");
    if (end < 0)
        return false;
    const QList<QByteArray> lines = bytes.left(end).split('\n');
    const QList<QByteArray> request = lines.value(0).trimmed().split(' ');
    if (request.size() != 3 || !request[2].startsWith("HTTP/1."))
        return false;
    head->method = request[0];
    head->target = request[1];
    head->path = head->target.left(head->target.indexOf('?') < 0 ? head->target.size()
                                                                 : head->target.indexOf('?'));
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            return false;
        const QByteArray name = line.left(colon).trimmed().toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        // A repeated header is taken as a mistake or a trick: refused.
        if (head->headers.contains(name) &&
            (name == "cookie" || name == "origin" || name == "host" || name == "content-length"))
            return false;
        head->headers.insert(name, value);
    }
    return true;
}

QByteArray WebService::sessionOf(const Head& head) {
    const QByteArray id = WebAuth::cookie(head.header("cookie"), kCookie);
    return m_auth.valid(id) ? id : QByteArray();
}

bool WebService::hostOk(const QByteArray& host) const {
    const QByteArray port = QByteArray::number(this->port());
    QList<QByteArray> ours = {"127.0.0.1:" + port, "localhost:" + port, "[::1]:" + port};
    QByteArray mine = m_settings.address.toString().toLatin1();
    if (m_settings.address.protocol() == QAbstractSocket::IPv6Protocol)
        mine = '[' + mine + ']';
    ours << mine + ':' + port;
    return ours.contains(host.toLower());
}

bool WebService::originOk(const Head& head) const {
    const QByteArray origin = head.header("origin");
    const QByteArray host = head.header("host");
    if (origin.isEmpty() || !hostOk(host))
        return false;
    return origin == (m_settings.tls() ? "https://" : "http://") + host;
}

QByteArray WebService::securityHeaders() const {
    QByteArray h =
        "Content-Security-Policy: default-src 'none'; script-src 'self'; style-src 'self'; "
        "img-src 'self'; connect-src 'self'; base-uri 'none'; form-action 'self'; "
        "frame-ancestors 'none'\r\n"
        "X-Content-Type-Options: nosniff\r\nReferrer-Policy: same-origin\r\n"
        "X-Frame-Options: DENY\r\nCache-Control: no-store\r\n";
    if (m_settings.tls())
        h += "Strict-Transport-Security: max-age=31536000\r\n";
    return h;
}

void WebService::inspect(QTcpSocket* socket) {
    const QByteArray peeked = socket->peek(kHeadLimit + 4);
    Head head;
    if (!parseHead(peeked, &head)) {
        if (peeked.contains("\r\n\r\n") || peeked.size() > kHeadLimit) {
            socket->disconnect(this);
            writeRaw(socket, "400 Bad Request", {}, {});
        }
        return; // the rest of the head is still on its way
    }
    socket->disconnect(this);
    socket->setProperty("quorvil.passed", true);
    const QByteArray session = sessionOf(head);
    const bool upgrade = head.header("upgrade").toLower() == "websocket";
    const bool login = head.path == "/login" && head.method == "POST";
    if (session.isEmpty() && !login) {
        // Nothing but 401: the login page for a browser's page load, else no body.
        const bool page = !upgrade && (head.method == "GET" || head.method == "HEAD");
        const QByteArray body = page ? loginPage({}) : QByteArray();
        const QByteArray type = page ? "Content-Type: text/html; charset=utf-8\r\n" : "";
        const QByteArray csp =
            page ? "Content-Security-Policy: default-src 'none'; style-src " + styleHash(body) +
                       "; form-action 'self'; base-uri 'none'; " + "frame-ancestors 'none'\r\n"
                 : "";
        writeRaw(socket, "401 Unauthorized",
                 type + csp + "X-Content-Type-Options: nosniff\r\nCache-Control: no-store\r\n",
                 head.method == "HEAD" ? QByteArray() : body);
        return;
    }
    if (head.header("content-length").toLongLong() > kBodyLimit ||
        head.headers.contains("transfer-encoding")) {
        writeRaw(socket, "413 Content Too Large", {}, {});
        return;
    }
    if (!hostOk(head.header("host"))) {
        writeRaw(socket, "421 Misdirected Request", {}, {});
        return;
    }
    if (upgrade) {
        if (head.path != "/ws" || !originOk(head) || m_clients.size() >= kMaxSockets) {
            writeRaw(socket, "403 Forbidden", {}, {});
            return;
        }
        m_sockets.handleConnection(socket);
        return;
    }
    hand(socket);
}

void WebService::hand(QTcpSocket* socket) {
    socket->disconnect(this);
    m_handoff->pass(socket);
    // The request is still unread in the socket: the HTTP side reads it now.
    QTimer::singleShot(0, socket, [socket] { emit socket->readyRead(); });
}

// ---- the WebSocket ---------------------------------------------------------

void WebService::newSocket() {
    while (m_sockets.hasPendingConnections()) {
        QWebSocket* ws = m_sockets.nextPendingConnection();
        // The handshake the gate let through; checked once more from the socket itself.
        const QByteArray id = WebAuth::cookie(ws->request().rawHeader("Cookie"), kCookie);
        if (!m_auth.valid(id)) {
            ws->abort();
            ws->deleteLater();
            continue;
        }
        ws->setParent(this);
        ws->setMaxAllowedIncomingMessageSize(16 * 1024);
        ws->setMaxAllowedIncomingFrameSize(16 * 1024);
        auto* client = new Client;
        client->socket = ws;
        client->session = WebAuth::keyOf(id);
        client->second.start();
        m_clients.append(client);
        connect(ws, &QWebSocket::textMessageReceived, this,
                [this, client](const QString& m) { received(client, m); });
        connect(ws, &QWebSocket::binaryMessageReceived, ws,
                [ws] { ws->close(QWebSocketProtocol::CloseCodeDatatypeNotSupported); });
        connect(ws, &QWebSocket::disconnected, this, [this, client] {
            m_clients.removeOne(client);
            client->socket->deleteLater();
            delete client;
            updateWatched();
        });
        ws->sendTextMessage(
            QString::fromUtf8(QJsonDocument(m_state.hello()).toJson(QJsonDocument::Compact)));
    }
}

void WebService::broadcast(const QJsonObject& message) {
    if (m_clients.isEmpty())
        return;
    // Each page gets the channels it shows only.
    const QJsonArray channels = message.value(QStringLiteral("channels")).toArray();
    QJsonObject common = message;
    common.remove(QStringLiteral("channels"));
    for (Client* c : std::as_const(m_clients)) {
        QJsonObject mine = common;
        QJsonArray own;
        for (const QJsonValue& ch : channels)
            if (ch.toObject().value(QStringLiteral("bot")).toInt() == c->watched)
                own.append(ch);
        if (!own.isEmpty())
            mine.insert(QStringLiteral("channels"), own);
        if (mine.size() <= 1)
            continue;
        c->socket->sendTextMessage(
            QString::fromUtf8(QJsonDocument(mine).toJson(QJsonDocument::Compact)));
    }
}

void WebService::updateWatched() {
    QSet<int> watched;
    for (const Client* c : std::as_const(m_clients))
        if (c->watched)
            watched.insert(c->watched);
    m_state.setWatched(watched);
}

void WebService::endSessionSockets(const QByteArray& sessionKey) {
    const QList<Client*> clients = m_clients;
    for (Client* c : clients)
        if (c->session == sessionKey)
            c->socket->close(QWebSocketProtocol::CloseCodePolicyViolated,
                             QStringLiteral("logged out"));
}

void WebService::received(Client* client, const QString& text) {
    // A page sends a few commands a second at most; a flood ends the socket.
    if (client->second.elapsed() >= 1000) {
        client->second.restart();
        client->messages = 0;
    }
    if (++client->messages > kMessagesPerSecond) {
        client->socket->close(QWebSocketProtocol::CloseCodePolicyViolated,
                              QStringLiteral("too many messages"));
        return;
    }
    const QJsonObject m = QJsonDocument::fromJson(text.toUtf8()).object();
    const QString kind = m.value(QStringLiteral("t")).toString();
    const int bot = m.value(QStringLiteral("bot")).toInt();
    const bool known = bot > 0 && m_core.rowOf(bot) != 0;
    if (kind == QLatin1String("open")) {
        client->watched = known ? bot : 0;
        updateWatched();
        if (known) {
            QJsonObject reply{{QStringLiteral("t"), QStringLiteral("batch")},
                              {QStringLiteral("channels"), QJsonArray{m_state.channelOf(bot)}}};
            client->socket->sendTextMessage(
                QString::fromUtf8(QJsonDocument(reply).toJson(QJsonDocument::Compact)));
        }
    } else if (kind == QLatin1String("send") && known) {
        const QString say = m.value(QStringLiteral("text")).toString();
        const QByteArray bytes = platform::EncodeText(say);
        if (!say.isEmpty() && bytes.size() <= kMaxSayBytes && !say.contains(QLatin1Char('\n')) &&
            !say.contains(QLatin1Char('\r')) && !say.contains(QChar(0)) &&
            Commands::SendAs(m_core, bot, say))
            m_state.ownLine(bot, bytes);
    } else if (kind == QLatin1String("cmd")) {
        const QString what = m.value(QStringLiteral("do")).toString();
        if (what == QLatin1String("connectall"))
            Commands::ConnectAll(m_core);
        else if (what == QLatin1String("disconnectall"))
            Commands::DisconnectAll(m_core);
        else if (known && what == QLatin1String("connect"))
            Commands::ConnectOne(m_core, bot);
        else if (known && what == QLatin1String("disconnect"))
            Commands::DisconnectOne(m_core, bot);
        else if (known && what == QLatin1String("reconnect"))
            Commands::ReconnectOne(m_core, bot);
    }
}

// ---- the HTTP side ---------------------------------------------------------

bool WebHttp::handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) {
    // One request per connection: whatever else the client sends on it is not read.
    QObject::disconnect(socket, &QIODevice::readyRead, nullptr, nullptr);
    WebService& s = m_service;
    WebService::Head head;
    head.path = request.url().path().toUtf8();
    for (const auto& [name, value] : request.headers())
        head.headers.insert(name.toLower(), value);
    const QByteArray sessionId = s.sessionOf(head);
    const auto method = request.method();
    QHttpServerResponder responder = makeResponder(request, socket);
    const QByteArray security = s.securityHeaders();
    auto respond = [&](const QByteArray& status, const QByteArray& headers,
                       const QByteArray& body) {
        writeRaw(socket, status, security + headers, body);
    };
    Q_UNUSED(responder);

    if (head.path == "/login" && method == QHttpServerRequest::Method::Post) {
        if (!sessionId.isEmpty()) {
            respond("303 See Other", "Location: /\r\n", {});
            return true;
        }
        const QByteArray origin = head.header("origin");
        if (!origin.isEmpty() && !s.originOk(head)) {
            respond("403 Forbidden", {}, {});
            return true;
        }
        const QByteArray page = "Content-Type: text/html; charset=utf-8\r\n";
        const QByteArray loginCsp =
            "Content-Security-Policy: default-src 'none'; style-src " + styleHash(loginPage({})) +
            "; form-action 'self'; base-uri 'none'; frame-ancestors 'none'\r\n";
        if (!s.m_auth.mayTry(request.remoteAddress())) {
            const QByteArray body = loginPage("Too many attempts. Wait a minute and try again.");
            writeRaw(
                socket, "429 Too Many Requests",
                "Retry-After: " + QByteArray::number(s.m_auth.retryAfter(request.remoteAddress())) +
                    "\r\nContent-Type: text/html; charset=utf-8\r\n" +
                    "Content-Security-Policy: default-src 'none'; style-src " + styleHash(body) +
                    "; form-action 'self'; base-uri 'none'; frame-ancestors 'none'\r\n" +
                    "Cache-Control: no-store\r\n",
                body);
            return true;
        }
        const QByteArray secret = QUrlQuery(QString::fromUtf8(request.body()))
                                      .queryItemValue(QStringLiteral("secret"), QUrl::FullyDecoded)
                                      .toUtf8();
        if (!s.m_settings.secretMatches(secret)) {
            const QByteArray body = loginPage("That is not the access token or the password.");
            writeRaw(socket, "401 Unauthorized",
                     "Content-Type: text/html; charset=utf-8\r\nContent-Security-Policy: "
                     "default-src 'none'; style-src " +
                         styleHash(body) +
                         "; form-action 'self'; base-uri 'none'; frame-ancestors 'none'\r\n"
                         "Cache-Control: no-store\r\n",
                     body);
            Q_UNUSED(page);
            Q_UNUSED(loginCsp);
            return true;
        }
        const QByteArray id = s.m_auth.open();
        QByteArray cookie =
            "Set-Cookie: " + kCookie + '=' + id + "; Path=/; HttpOnly; SameSite=Strict";
        if (s.m_settings.tls())
            cookie += "; Secure";
        respond("303 See Other", cookie + "\r\nLocation: /\r\n", {});
        return true;
    }
    if (sessionId.isEmpty()) {
        writeRaw(socket, "401 Unauthorized", {}, {});
        return true;
    }
    if (head.path == "/logout" && method == QHttpServerRequest::Method::Post) {
        if (!s.originOk(head)) {
            respond("403 Forbidden", {}, {});
            return true;
        }
        s.endSessionSockets(WebAuth::keyOf(sessionId));
        s.m_auth.close(sessionId);
        respond("303 See Other",
                "Set-Cookie: " + kCookie +
                    "=; Path=/; Max-Age=0; HttpOnly; SameSite=Strict\r\n"
                    "Location: /\r\n",
                {});
        return true;
    }
    if (method != QHttpServerRequest::Method::Get && method != QHttpServerRequest::Method::Head) {
        respond("405 Method Not Allowed", "Allow: GET\r\n", {});
        return true;
    }
    static const QHash<QByteArray, QPair<QString, QByteArray>> files = {
        {"/", {QStringLiteral("index.html"), "text/html; charset=utf-8"}},
        {"/app.js", {QStringLiteral("app.js"), "text/javascript; charset=utf-8"}},
        {"/app.css", {QStringLiteral("app.css"), "text/css; charset=utf-8"}},
    };
    const auto file = files.constFind(head.path);
    if (file == files.cend()) {
        respond("404 Not Found", {}, {});
        return true;
    }
    const QByteArray body = asset(file->first);
    respond("200 OK", "Content-Type: " + file->second + "\r\n",
            method == QHttpServerRequest::Method::Head ? QByteArray() : body);
    return true;
}

void WebHttp::missingHandler(const QHttpServerRequest&, QTcpSocket* socket) {
    writeRaw(socket, "404 Not Found", {}, {});
}

/*
 * Routes each HTTP request that the gate handed over: a form post to log in, a post to log out, or
 * a read of one of the page's files. handleRequest rebuilds the request head, asks WebService for
 * the session and picks one branch from path, method and session. Each branch ends in writeRaw,
 * which also closes the connection, so a branch must answer exactly once. Sessions and settings
 * live in WebService; login opens a session there, and logout closes it together with its
 * WebSockets.
 */
#include "WebHttp.h"

#include "WebBadges.h"
#include "WebReplies.h"
#include "WebService.h"

#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QTcpSocket>
#include <QUrlQuery>

using webreplies::kCookie;
using webreplies::writeRaw;

bool WebHttp::handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) {
    // One request per connection: whatever else the client sends on it is not read.
    QObject::disconnect(socket, &QIODevice::readyRead, nullptr, nullptr);
    // The base class wants the request answered through a responder; the
    // replies here are written whole on the socket, and the responder only
    // marks the request as taken.
    QHttpServerResponder responder = makeResponder(request, socket);
    Q_UNUSED(responder);
    // Only path and headers are filled in. Names are lower-cased because Head::header looks them
    // up exactly; of a repeated header, the last value stays.
    WebService::Head head;
    head.path = request.url().path().toUtf8();
    for (const auto& [name, value] : request.headers())
        head.headers.insert(name.toLower(), value);
    const QByteArray sessionId = m_service.sessionOf(head);
    const auto method = request.method();
    // The order matters: login comes before the session test because its callers have no session
    // yet, and that test comes before the rest, so without a session a known path and an unknown
    // one both get 401.
    if (head.path == "/login" && method == QHttpServerRequest::Method::Post)
        login(request, head, sessionId, socket);
    else if (sessionId.isEmpty())
        writeRaw(socket, "401 Unauthorized", {}, {});
    else if (head.path == "/logout" && method == QHttpServerRequest::Method::Post)
        logout(head, sessionId, socket);
    else if (method != QHttpServerRequest::Method::Get &&
             method != QHttpServerRequest::Method::Head)
        respond(socket, "405 Method Not Allowed", "Allow: GET\r\n", {});
    else
        serveFile(head.path, method == QHttpServerRequest::Method::Head, socket);
    return true;
}

void WebHttp::missingHandler(const QHttpServerRequest&, QTcpSocket* socket) {
    writeRaw(socket, "404 Not Found", {}, {});
}

// `headers` is empty or whole lines, each ending in CRLF, because writeRaw puts Content-Length
// straight after it.
void WebHttp::respond(QTcpSocket* socket, const QByteArray& status, const QByteArray& headers,
                      const QByteArray& body) {
    writeRaw(socket, status, m_service.securityHeaders() + headers, body);
}

void WebHttp::login(const QHttpServerRequest& request, const WebService::Head& head,
                    const QByteArray& sessionId, QTcpSocket* socket) {
    // A browser already logged in goes to the page without using up an attempt or opening a second
    // session.
    if (!sessionId.isEmpty()) {
        respond(socket, "303 See Other", "Location: /\r\n", {});
        return;
    }
    if (!head.header("origin").isEmpty() && !m_service.originOk(head)) {
        respond(socket, "403 Forbidden", {}, {});
        return;
    }
    WebAuth& auth = m_service.m_auth;
    // Asked before the secret is checked, so a refused address costs no password hashing.
    if (!auth.mayTry(request.remoteAddress())) {
        const QByteArray body =
            webreplies::loginPage("Too many attempts. Wait a minute and try again.");
        writeRaw(socket, "429 Too Many Requests",
                 "Retry-After: " + QByteArray::number(auth.retryAfter(request.remoteAddress())) +
                     "\r\n" + webreplies::loginPageHeaders(body),
                 body);
        return;
    }
    // The body is read as form data: secret=a%26b gives "a&b". A missing field gives an empty
    // secret, which secretMatches refuses.
    const QByteArray secret = QUrlQuery(QString::fromUtf8(request.body()))
                                  .queryItemValue(QStringLiteral("secret"), QUrl::FullyDecoded)
                                  .toUtf8();
    if (!m_service.m_settings.secretMatches(secret)) {
        const QByteArray body =
            webreplies::loginPage("That is not the access token or the password.");
        writeRaw(socket, "401 Unauthorized", webreplies::loginPageHeaders(body), body);
        return;
    }
    QByteArray cookie =
        "Set-Cookie: " + kCookie + '=' + auth.open() + "; Path=/; HttpOnly; SameSite=Strict";
    // Browsers may drop a Secure cookie that came over plain HTTP, so it is added only with TLS.
    if (m_service.m_settings.tls())
        cookie += "; Secure";
    // 303 makes the browser go on with a GET, so reloading the page does not post the secret
    // again.
    respond(socket, "303 See Other", cookie + "\r\nLocation: /\r\n", {});
}

void WebHttp::logout(const WebService::Head& head, const QByteArray& sessionId,
                     QTcpSocket* socket) {
    if (!m_service.originOk(head)) {
        respond(socket, "403 Forbidden", {}, {});
        return;
    }
    // An open WebSocket does not check its session again for each message, so it would outlive the
    // logout if it were not closed here.
    m_service.endSessionSockets(WebAuth::keyOf(sessionId));
    m_service.m_auth.close(sessionId);
    // Name and Path must equal those set in login, or the browser keeps the old cookie.
    respond(socket, "303 See Other",
            "Set-Cookie: " + kCookie +
                "=; Path=/; Max-Age=0; HttpOnly; SameSite=Strict\r\n"
                "Location: /\r\n",
            {});
}

// The path is only a key into this fixed table and never becomes a file name.
void WebHttp::serveFile(const QByteArray& path, bool headOnly, QTcpSocket* socket) {
    static const QHash<QByteArray, QPair<QString, QByteArray>> files = {
        {"/", {QStringLiteral("index.html"), "text/html; charset=utf-8"}},
        {"/app.js", {QStringLiteral("app.js"), "text/javascript; charset=utf-8"}},
        {"/app.css", {QStringLiteral("app.css"), "text/css; charset=utf-8"}},
    };
    const auto file = files.constFind(path);
    if (file == files.cend()) {
        respond(socket, "404 Not Found", {}, {});
        return;
    }
    QByteArray body = headOnly ? QByteArray() : webreplies::asset(file->first);
    if (!headOnly && path == "/app.css")
        body += webreplies::badgeStyles(); // the badges come from the product table
    respond(socket, "200 OK", "Content-Type: " + file->second + "\r\n", body);
}

// The gate every connection to the page meets first: it reads the request
// head without taking it from the socket, and lets through to the HTTP side
// or the WebSocket server only what a session (or a login) allows.
#include "WebService.h"

#include "WebReplies.h"

#include <QTcpSocket>
#include <QTimer>

using webreplies::writeRaw;

namespace {

constexpr int kHeadLimit = 16 * 1024;
constexpr int kBodyLimit = 8 * 1024;
constexpr int kMaxConnections = 256;

} // namespace

void WebService::accept(QTcpSocket* socket) {
    if (!socket)
        return;
    socket->setParent(this);
    // The new socket is already a child here and counts itself, so 256 are let in and the 257th is
    // dropped.
    if (findChildren<QTcpSocket*>(Qt::FindDirectChildrenOnly).size() > kMaxConnections) {
        socket->abort();
        socket->deleteLater();
        return;
    }
    connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QIODevice::readyRead, this, [this, socket] { inspect(socket); });
    // A client that never finishes its request head is let go.
    QTimer::singleShot(HeadWaitMs, socket, [socket] {
        // The timer has the socket as its context, so it cannot fire on one that is already
        // deleted.
        if (socket->property("quorvil.passed").toBool())
            return;
        socket->abort();
    });
    // Bytes that came before the connect above may bring no further readyRead, so they are looked
    // at now.
    if (socket->bytesAvailable())
        inspect(socket);
}

// Returns false both for a head that is not complete and for one that is malformed; inspect()
// tells them apart by looking for the blank line.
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
    // The path is the target without its query: "/login?a=1" gives "/login".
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

// A successful check also restarts the session's idle time, so each request that gets here with a
// good cookie keeps the session alive.
QByteArray WebService::sessionOf(const Head& head) {
    const QByteArray id = WebAuth::cookie(head.header("cookie"), webreplies::kCookie);
    return m_auth.valid(id) ? id : QByteArray();
}

// The port must be there and match. An IPv6 address is put in brackets, as a Host header writes
// it.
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
    // The origin must be the very host the request names, with the scheme the service runs under.
    // A missing Origin is refused too.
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
    // Peeking leaves the bytes in the socket, so whoever is handed it can read the request from
    // its start.
    const QByteArray peeked = socket->peek(kHeadLimit + 4);
    Head head;
    if (!parseHead(peeked, &head)) {
        if (peeked.contains("\r\n\r\n") || peeked.size() > kHeadLimit) {
            // The socket is not marked as passed here, so the timer set in accept() still aborts
            // it if it stays open.
            socket->disconnect(this);
            writeRaw(socket, "400 Bad Request", {}, {});
        }
        return; // the rest of the head is still on its way
    }
    // From here on the socket has a new user, and more data must not bring it back to inspect().
    // Only connections to this object are cut; the one that deletes the socket on disconnect
    // remains.
    socket->disconnect(this);
    socket->setProperty("quorvil.passed", true);
    const bool upgrade = head.header("upgrade").toLower() == "websocket";
    const bool login = head.path == "/login" && head.method == "POST";
    // The session is checked first, so a stranger gets the same 401 whatever else is wrong with
    // the request. A login POST passes without a session but still has to meet the size and Host
    // checks below.
    if (sessionOf(head).isEmpty() && !login)
        refuse(socket, head, upgrade);
    else if (head.header("content-length").toLongLong() > kBodyLimit ||
             head.headers.contains("transfer-encoding"))
        writeRaw(socket, "413 Content Too Large", {}, {});
    else if (!hostOk(head.header("host")))
        writeRaw(socket, "421 Misdirected Request", {}, {});
    else if (!upgrade)
        hand(socket);
    else if (head.path != "/ws" || !originOk(head) || m_clients.size() >= MaxSockets)
        writeRaw(socket, "403 Forbidden", {}, {});
    else
        m_sockets.handleConnection(socket);
}

// Without a session, nothing but 401: the login page for a browser's page
// load, else no body at all.
void WebService::refuse(QTcpSocket* socket, const Head& head, bool upgrade) {
    const bool page = !upgrade && (head.method == "GET" || head.method == "HEAD");
    if (!page) {
        writeRaw(socket, "401 Unauthorized",
                 "X-Content-Type-Options: nosniff\r\nCache-Control: no-store\r\n", {});
        return;
    }
    const QByteArray body = webreplies::loginPage({});
    // The headers are made from the full page even for HEAD, which is then sent without the body.
    writeRaw(socket, "401 Unauthorized", webreplies::loginPageHeaders(body),
             head.method == "HEAD" ? QByteArray() : body);
}

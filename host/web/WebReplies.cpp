/*
 * Builds the login page with its matching headers, and writes finished replies to a socket. The
 * headers are computed from the page text, so the page must be complete before loginPageHeaders
 * sees it and must not change afterwards.
 */
#include "WebReplies.h"

#include <QCryptographicHash>
#include <QFile>
#include <QTcpSocket>

namespace webreplies {

QByteArray asset(const QString& name) {
    QFile f(QStringLiteral(":/web/") + name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QByteArray loginPage(const QByteArray& message) {
    QByteArray page = asset(QStringLiteral("login.html"));
    page.replace("<!--message-->",
                 message.isEmpty() ? QByteArray() : "<p class=\"msg\">" + message + "</p>");
    return page;
}

// The browser hashes the exact bytes between the style tags, so these are cut out unchanged. 7 is
// the length of "<style>": with open at 100 and close at 150, the 43 bytes from 107 are hashed.
QByteArray loginPageHeaders(const QByteArray& page) {
    QByteArray styleHash;
    const qsizetype open = page.indexOf("<style>");
    const qsizetype close = page.indexOf("</style>");
    if (open >= 0 && close > open) {
        const QByteArray css = page.mid(open + 7, close - open - 7);
        styleHash =
            "'sha256-" + QCryptographicHash::hash(css, QCryptographicHash::Sha256).toBase64() + "'";
    }
    return "Content-Type: text/html; charset=utf-8\r\n"
           "Content-Security-Policy: default-src 'none'; style-src " +
           styleHash +
           "; form-action 'self'; base-uri 'none'; frame-ancestors 'none'\r\n"
           "X-Content-Type-Options: nosniff\r\nCache-Control: no-store\r\n";
}

void writeRaw(QTcpSocket* socket, const QByteArray& status, const QByteArray& headers,
              const QByteArray& body) {
    // disconnectFromHost lets pending bytes go out first, so the reply is not cut short.
    socket->write("HTTP/1.1 " + status + "\r\n" + headers + "Content-Length: " +
                  QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
    socket->disconnectFromHost();
}

} // namespace webreplies

#pragma once

#include <QByteArray>
#include <QString>

class QTcpSocket;

// The few answers the page's two sides share: its files, the login page and
// raw HTTP replies on a connection that is then closed.
namespace webreplies {

inline const QByteArray kCookie = "quorvil_session";

// A file of the page, compiled into the program; empty when there is none.
QByteArray asset(const QString& name);

// The login page, with one of our own fixed texts in it (never anything a
// client sent), and the headers it goes with: its one inline style is
// allowed by its hash, and no script at all.
QByteArray loginPage(const QByteArray& message);
QByteArray loginPageHeaders(const QByteArray& page);

// Writes a whole reply and closes the connection once it is out.
void writeRaw(QTcpSocket* socket, const QByteArray& status, const QByteArray& headers,
              const QByteArray& body);

} // namespace webreplies

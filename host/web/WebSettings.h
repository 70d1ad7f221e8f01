#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QString>

class Registry;

// The web page's settings, in the [Web] section of Quorvil.ini:
//   Enabled=1|0        on by default without windows, off beside them
//   Address=127.0.0.1  any other address needs Certificate and Key (TLS)
//   Port=8790
//   Certificate=, Key= PEM files, relative to the program folder or absolute
//   Password=          a password of the user's choosing; the program keeps
//                      only a salted hash of it (PasswordHash) and removes it
//   TokenSHA256=       the hash of the access token made at first start
// Without a password, the first start makes a random access token, keeps
// its hash and prints the token once on standard output.
struct WebSettings {
    bool enabled = false;
    QHostAddress address = QHostAddress(QHostAddress::LocalHost);
    quint16 port = 8790;
    QString certificate;
    QString key;
    QByteArray tokenSha256;  // hex
    QByteArray passwordHash; // "pbkdf2-sha256$<iterations>$<salt>$<hash>", base64
    int loginAttemptsPerMinute = 5;

    bool tls() const { return !certificate.isEmpty() && !key.isEmpty(); }
    bool loopbackOnly() const { return address.isLoopback(); }

    // Reads the section; a clear-text Password is replaced by its hash and a
    // missing secret by a new token, whose text comes back in *newToken
    // (empty when none was made). Quorvil.ini is kept readable by its owner only.
    static WebSettings load(Registry& registry, bool headless, QByteArray* newToken);

    static QByteArray hashPassword(const QByteArray& password, const QByteArray& salt,
                                   int iterations);
    static QByteArray makePasswordHash(const QByteArray& password);
    // Constant-time checks of a given secret against the stored hashes.
    bool secretMatches(const QByteArray& given) const;
};

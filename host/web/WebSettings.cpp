/*
 * Loads the page's settings from its ini section and checks a given secret against the stored
 * hashes. load also maintains the secrets: it replaces a clear password by its hash, and makes a
 * token when there is neither password nor token. secretMatches then works from the loaded values
 * alone, and must read the same text format that makePasswordHash writes.
 */
#include "WebSettings.h"

#include "registry/Registry.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QPasswordDigestor>
#include <QRandomGenerator>

namespace {

const QByteArray kSection = "Web";
// Stored within each hash, so a change here affects new hashes only and old ones still verify.
constexpr int kIterations = 120000;

// Takes bytes from the system's secure generator; bounded(256) gives 0 to 255.
QByteArray randomBytes(int n) {
    QByteArray bytes(n, Qt::Uninitialized);
    QRandomGenerator* r = QRandomGenerator::system();
    for (int i = 0; i < n; ++i)
        bytes[i] = char(r->bounded(256));
    return bytes;
}

// Equal lengths and equal bytes, in a time that does not depend on where they differ.
bool sameBytes(const QByteArray& a, const QByteArray& b) {
    // Leaving early here tells nothing about the secret, because the callers compare digests,
    // whose length is fixed.
    if (a.size() != b.size())
        return false;
    unsigned char diff = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

// Relative paths are resolved by the registry; an empty value stays empty and so counts as not
// set.
QString inFolder(const Registry& registry, const QByteArray& value) {
    const QString path = QString::fromUtf8(value.trimmed());
    if (path.isEmpty())
        return {};
    return QDir::isAbsolutePath(path) ? path : registry.pathOf(path);
}

} // namespace

// Gives 32 bytes. Another length would make stored hashes fail, as sameBytes refuses unequal
// sizes.
QByteArray WebSettings::hashPassword(const QByteArray& password, const QByteArray& salt,
                                     int iterations) {
    return QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, password, salt,
                                              iterations, 32);
}

// Four parts joined by '$', as in pbkdf2-sha256$120000$salt$hash. Base64 has no '$', so splitting
// is unambiguous. The salt is fresh each time, so the same password gives a different text.
QByteArray WebSettings::makePasswordHash(const QByteArray& password) {
    const QByteArray salt = randomBytes(16);
    return "pbkdf2-sha256$" + QByteArray::number(kIterations) + '$' + salt.toBase64() + '$' +
           hashPassword(password, salt, kIterations).toBase64();
}

bool WebSettings::secretMatches(const QByteArray& given) const {
    // The upper limit bounds the hashing work a single request can cause.
    if (given.isEmpty() || given.size() > 1024)
        return false;
    bool ok = false;
    if (!tokenSha256.isEmpty()) {
        const QByteArray hex = QCryptographicHash::hash(given, QCryptographicHash::Sha256).toHex();
        // The comparison stands left of ||, so it runs whatever `ok` is; the password check below
        // does the same, and a token match does not skip it.
        ok = sameBytes(hex, tokenSha256.toLower()) || ok;
    }
    const QList<QByteArray> parts = passwordHash.split('$');
    if (parts.size() == 4 && parts[0] == "pbkdf2-sha256") {
        const int iterations = parts[1].toInt();
        // Text that is no number gives 0 and is skipped; the upper limit keeps a mistyped count
        // from blocking a login for very long.
        if (iterations > 0 && iterations <= 10000000) {
            const QByteArray want = QByteArray::fromBase64(parts[3]);
            ok = sameBytes(hashPassword(given, QByteArray::fromBase64(parts[2]), iterations),
                           want) ||
                 ok;
        }
    }
    return ok;
}

WebSettings WebSettings::load(Registry& registry, bool headless, QByteArray* newToken) {
    newToken->clear();
    WebSettings s;
    const QString path = registry.pathOf(QStringLiteral("Quorvil.ini"));
    platform::IniStore& ini = registry.ini;
    QByteArray v;
    // The default when Enabled is missing or blank. Otherwise only "1" turns the page on: "true"
    // turns it off.
    s.enabled = headless;
    if (ini.read(path, kSection, "Enabled", &v) && !v.trimmed().isEmpty())
        s.enabled = v.trimmed() == "1";
    if (ini.read(path, kSection, "Address", &v) && !v.trimmed().isEmpty())
        s.address = QHostAddress(QString::fromLatin1(v.trimmed()));
    if (ini.read(path, kSection, "Port", &v) && !v.trimmed().isEmpty()) {
        bool ok = false;
        const uint port = v.trimmed().toUInt(&ok);
        // 70000 gives port 0 and a null address, which start refuses. Port must be read after
        // Address, or a valid Address would undo that.
        s.port = ok && port <= 65535 ? quint16(port) : 0;
        if (!ok || port > 65535)
            s.address = QHostAddress(); // refused when started, with the reason
    }
    if (ini.read(path, kSection, "Certificate", &v))
        s.certificate = inFolder(registry, v);
    if (ini.read(path, kSection, "Key", &v))
        s.key = inFolder(registry, v);
    if (ini.read(path, kSection, "LoginAttemptsPerMinute", &v)) {
        bool ok = false;
        const int n = v.trimmed().toInt(&ok);
        // A value outside 1 to 1000 leaves the default in place.
        if (ok && n >= 1 && n <= 1000)
            s.loginAttemptsPerMinute = n;
    }
    // With the page off, no secret is read or changed and no token is made.
    if (!s.enabled)
        return s;

    // A password given in clear is kept only as its hash.
    if (ini.read(path, kSection, "Password", &v) && !v.isEmpty()) {
        // Replaces any earlier hash. It is written before the clear password is deleted, so a stop
        // between the two loses nothing, and the read below picks it up.
        ini.write(path, kSection, "PasswordHash", makePasswordHash(v));
        ini.deleteKey(path, kSection, "Password");
    }
    if (ini.read(path, kSection, "PasswordHash", &v))
        s.passwordHash = v.trimmed();
    if (ini.read(path, kSection, "TokenSHA256", &v))
        s.tokenSha256 = v.trimmed();
    // Only when there is no secret at all: 32 random bytes become 43 characters without padding.
    // The caller gets the token itself, while the settings and the ini file get its hash.
    if (s.passwordHash.isEmpty() && s.tokenSha256.isEmpty()) {
        *newToken = randomBytes(32).toBase64(QByteArray::Base64UrlEncoding |
                                             QByteArray::OmitTrailingEquals);
        s.tokenSha256 = QCryptographicHash::hash(*newToken, QCryptographicHash::Sha256).toHex();
        ini.write(path, kSection, "TokenSHA256", s.tokenSha256);
    }
    // It holds the BNLS password and the page's secret: its owner's only.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    return s;
}

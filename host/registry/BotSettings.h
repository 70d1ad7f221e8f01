#pragma once

#include <QByteArray>
#include <QString>

namespace platform {
class IniStore;
}

// What the user gave one bot: its Config.ini section, key by key. This is the
// one place the section's key names are written; start-up loads through it and
// the setup dialog saves through it. Values are bytes as stored.
struct BotSettings {
    QByteArray Username;
    QByteArray Password;
    QByteArray CDkey;
    QByteArray CDkey2;
    QByteArray Owner; // read, never written: only a hand-edited file has it
    QByteArray Server;
    QByteArray BNLSServer;
    QByteArray Home;
    QByteArray Product;
    QByteArray Plugin;
    bool Hashing = false;
    bool UseSOCKS = false;
    QByteArray SOCKSType;
    QByteArray SOCKSServer;
    QByteArray SOCKSPort;
    QByteArray SOCKSUser;
    QByteArray SOCKSPass;

    // Reads section `row` of the file at `path`. Hashing is on only when the
    // key says "1" and local hashing can be used. The proxy fields are read
    // only when "UseSOCKS" is "1" (user and password only for types "4a" and
    // "5"); otherwise they keep what they held.
    void load(platform::IniStore& ini, const QString& path, int row, bool hashingAvailable);

    // Writes the section as one replacement of the file, so that a crash
    // leaves it as it was or as it became: the proxy keys (all six deleted
    // when no proxy is used; a type "4" proxy leaves user and password as
    // they are), the account and server keys, "Hashing" ("1" or deleted),
    // then "Plugin" and "Product", where an empty value is no choice and
    // leaves the key as it is. "Owner" is never written. False when the file
    // was left as it was.
    bool save(platform::IniStore& ini, const QString& path, int row) const;

    // Settings that cannot make a proxy connection: types "4a" and "5" want a
    // user and a password, any other type a type, a server and a port.
    bool proxyConsistent() const;
    bool proxyHasUser() const { return SOCKSType == "4a" || SOCKSType == "5"; }

    // Turns the proxy off in the section: its six keys are deleted.
    static bool dropProxy(platform::IniStore& ini, const QString& path, int row);

    friend bool operator==(const BotSettings&, const BotSettings&) = default;
};

// A Config.ini value as the profile service hands it out: at most 254
// characters; missing (file, section or key) is empty.
QByteArray ReadProfileValue(platform::IniStore& ini, const QString& path, const QByteArray& section,
                            const QByteArray& key);

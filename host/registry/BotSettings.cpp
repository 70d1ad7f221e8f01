/*
 * Moves one bot's settings between a BotSettings and the section of the ini file named after its
 * row number. A Section reads straight from the store but collects writes and removals, and
 * nothing reaches the file until save() hands them over as one edit. Loading cuts long values and
 * reads the proxy keys only when they matter; saving deletes the keys of choices that are off, so
 * that a later load finds them missing and takes them as off.
 */
#include "BotSettings.h"

#include <platform/IniFile.h>

namespace {

// The keys of a bot's section.
constexpr char kUsername[] = "Username";
constexpr char kPassword[] = "Password";
constexpr char kCDkey[] = "CDkey";
constexpr char kCDkey2[] = "CDkey2";
constexpr char kOwner[] = "Owner";
constexpr char kServer[] = "Server";
constexpr char kBNLS[] = "BNLS";
constexpr char kHome[] = "Home";
constexpr char kProduct[] = "Product";
constexpr char kPlugin[] = "Plugin";
constexpr char kHashing[] = "Hashing";
constexpr char kUseSOCKS[] = "UseSOCKS";
constexpr char kSOCKSType[] = "SOCKSType";
constexpr char kSOCKSServer[] = "SOCKSServer";
constexpr char kSOCKSPort[] = "SOCKSPort";
constexpr char kSOCKSUser[] = "SOCKSUser";
constexpr char kSOCKSPass[] = "SOCKSPass";

// One bot section of one file, read with the profile service's rules and
// changed as one replacement of the file.
class Section {
  public:
    Section(platform::IniStore& ini, const QString& path, int row)
        : m_ini(ini), m_path(path), m_name(QByteArray::number(row)) {}

    // Goes to the store and not to m_changes, so a queued write is not seen here before save().
    QByteArray read(const char* key) const { return ReadProfileValue(m_ini, m_path, m_name, key); }
    void write(const char* key, const QByteArray& value) { m_changes.append({key, value}); }
    // The third value marks a deletion; write() with an empty value queues an empty value instead.
    void remove(const char* key) { m_changes.append({key, {}, true}); }
    bool save() { return m_ini.editSection(m_path, m_name, m_changes); }

  private:
    platform::IniStore& m_ini;
    // Kept by reference: the caller's string must outlive the Section.
    const QString& m_path;
    const QByteArray m_name;
    QList<platform::IniChange> m_changes;
};

struct TextKey {
    const char* key;
    // A pointer to member, so one loop in load() can fill a different field for each key.
    QByteArray BotSettings::*field;
};

// Read at load in this order.
const TextKey kAccountKeys[] = {
    {kUsername, &BotSettings::Username}, {kPassword, &BotSettings::Password},
    {kCDkey, &BotSettings::CDkey},       {kCDkey2, &BotSettings::CDkey2},
    {kOwner, &BotSettings::Owner},       {kServer, &BotSettings::Server},
    {kBNLS, &BotSettings::BNLSServer},   {kHome, &BotSettings::Home},
    {kProduct, &BotSettings::Product},   {kPlugin, &BotSettings::Plugin},
};

} // namespace

QByteArray ReadProfileValue(platform::IniStore& ini, const QString& path, const QByteArray& section,
                            const QByteArray& key) {
    // Longer values are cut: of 300 bytes the first 254 come back, as the buffer's last place is
    // for the closing zero. A failed read and an empty value look the same to the caller.
    QByteArray value;
    if (!ini.read(path, section, key, &value))
        return {};
    // The profile service reads into a 255-character buffer.
    return value.left(254);
}

void BotSettings::load(platform::IniStore& ini, const QString& path, int row,
                       bool hashingAvailable) {
    const Section s(ini, path, row);
    for (const TextKey& k : kAccountKeys)
        this->*k.field = s.read(k.key);
    // The comparison is exact: "true" or "01" leaves hashing off.
    Hashing = s.read(kHashing) == "1" && hashingAvailable;
    // UseSOCKS is not reset on this way out, so a load relies on the record still having its
    // default of false.
    if (s.read(kUseSOCKS) != "1")
        return;
    UseSOCKS = true;
    // Must be read before the test below, since proxyHasUser() decides by SOCKSType.
    SOCKSType = s.read(kSOCKSType);
    if (proxyHasUser()) {
        SOCKSUser = s.read(kSOCKSUser);
        SOCKSPass = s.read(kSOCKSPass);
    }
    SOCKSServer = s.read(kSOCKSServer);
    SOCKSPort = s.read(kSOCKSPort);
}

bool BotSettings::save(platform::IniStore& ini, const QString& path, int row) const {
    Section s(ini, path, row);
    if (UseSOCKS) {
        s.write(kUseSOCKS, "1");
        s.write(kSOCKSType, SOCKSType);
        s.write(kSOCKSServer, SOCKSServer);
        s.write(kSOCKSPort, SOCKSPort);
        if (proxyHasUser()) {
            s.write(kSOCKSUser, SOCKSUser);
            s.write(kSOCKSPass, SOCKSPass);
        }
    } else {
        for (const char* key :
             {kUseSOCKS, kSOCKSType, kSOCKSServer, kSOCKSPort, kSOCKSUser, kSOCKSPass})
            s.remove(key);
    }
    // From here to the BNLS key, values are written even when empty, so clearing a field in the
    // settings clears it in the file.
    s.write(kUsername, Username);
    s.write(kPassword, Password);
    s.write(kCDkey, CDkey);
    s.write(kCDkey2, CDkey2);
    s.write(kHome, Home);
    s.write(kServer, Server);
    s.write(kBNLS, BNLSServer);
    if (Hashing)
        s.write(kHashing, "1");
    else
        s.remove(kHashing);
    if (!Plugin.isEmpty())
        s.write(kPlugin, Plugin);
    if (!Product.isEmpty())
        s.write(kProduct, Product);
    return s.save();
}

bool BotSettings::proxyConsistent() const {
    if (proxyHasUser())
        return !SOCKSUser.isEmpty() && !SOCKSPass.isEmpty();
    // An empty type ends up here too and fails the first test; type "4" passes with a server and a
    // port and needs no user.
    return !SOCKSType.isEmpty() && !SOCKSServer.isEmpty() && !SOCKSPort.isEmpty();
}

// Changes only the file: a BotSettings already loaded keeps its UseSOCKS and proxy fields.
bool BotSettings::dropProxy(platform::IniStore& ini, const QString& path, int row) {
    Section s(ini, path, row);
    for (const char* key :
         {kUseSOCKS, kSOCKSType, kSOCKSUser, kSOCKSPass, kSOCKSServer, kSOCKSPort})
        s.remove(key);
    return s.save();
}

/*
 * Finds plugin libraries, registers them with the component service, and makes a bot's plugin
 * object from its plugin's name. ListPlugins fills the name list and registers the files;
 * CreatePluginFor then asks for the object under the identifier that ProgramIdentifier builds, so
 * registration has to come first. The windowless flag and the shared folder belong to the whole
 * process, not to one registry, and must be set before the calls that read them. Failures and slow
 * calls end as lines on the registry's console.
 */
#include "PluginHost.h"

#include "LibraryNeeds.h"

#include "plugins/PluginObject.h"
#include "plugins/PluginSet.h"

#include "registry/Registry.h"

#include <platform/Component.h>
#include <platform/Text.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>

namespace PluginHost {

// A plugin named Chat gives "Chat.CChat", so a library's file name without its suffix has to match
// the name it registers under.
QByteArray ProgramIdentifier(const QByteArray& pluginName) {
    return pluginName + ".C" + pluginName;
}

namespace {

bool& windowlessRun() {
    static bool windowless = false;
    return windowless;
}

QString& sharedFolder() {
    static QString folder;
    return folder;
}

// Plugin names whose registration threw, per registry: a line the first time only.
QSet<QByteArray>& throwingRegistrations(Registry& registry) {
    static QHash<const Registry*, QSet<QByteArray>> sets;
    auto it = sets.find(&registry);
    if (it == sets.end()) {
        const Registry* key = &registry;
        // The entry goes with its registry, so a later one made at the same address starts with an
        // empty set. The captured key is only compared here, and nothing is read through it.
        QObject::connect(&registry, &QObject::destroyed, [key] { sets.remove(key); });
        it = sets.insert(key, {});
    }
    return *it;
}

QString describeForConsole(QString thrown) {
    // A plugin's own text: one line, and not a page of it.
    constexpr int kMaxChars = 300;
    // Cut before OneLine runs, so a very long text is never processed whole: 5000 characters
    // become 303, the dots included.
    if (thrown.size() > kMaxChars)
        thrown = thrown.left(kMaxChars) + QStringLiteral("...");
    return platform::OneLine(thrown);
}

// A missing member takes precedence: `thrown` is then left out of the line.
void reportFailure(Registry& registry, const QByteArray& plugin, const char* member, bool missing,
                   const QString& thrown) {
    QByteArray line = "Plugin " + plugin + (missing ? " has no member " : " failed in ") + member;
    if (missing)
        line += " (or it takes other arguments).";
    else if (!thrown.isEmpty())
        line += " (it threw: " + describeForConsole(thrown).toUtf8() + ").";
    else
        line += '.';
    registry.console.ConsolePrint(line, Colors::Red);
}

// The bot's name as the list shows it; the user name while it has no row yet.
QByteArray botName(Registry& registry, int botId) {
    const QByteArray shown = registry.nameOf(botId);
    return shown.isEmpty() ? registry.bot(botId).Username : shown;
}

// Nothing else of the program ran while the member held the thread: no
// window, no socket, no other bot. The line says whose plugin it was.
void reportSlowCall(Registry& registry, int botId, const QByteArray& plugin, const char* member,
                    qint64 heldNs) {
    // One decimal is enough here: 2340000000 ns is shown as 2.3 s.
    registry.console.ConsolePrint(botName(registry, botId) + "'s plugin " + plugin + " took " +
                                      QByteArray::number(double(heldNs) / 1e9, 'f', 1) + " s in " +
                                      member + "; the program could do nothing else meanwhile.",
                                  Colors::Red);
}

} // namespace

void SetWindowless(bool windowless) {
    windowlessRun() = windowless;
}
bool Windowless() {
    return windowlessRun();
}

void SetSharedPluginFolder(const QString& folder) {
    sharedFolder() = folder;
}
QString SharedPluginFolder() {
    return sharedFolder();
}

namespace {

// The shared folder first (when set and not the program's own), then Plugins/.
QStringList pluginFolders(const Registry& registry) {
    QStringList folders;
    const QString own = QDir(registry.programFolder + QStringLiteral("/Plugins")).absolutePath();
    const QString shared = sharedFolder();
    // Canonical paths see through symbolic links, so one folder reached by two paths is not listed
    // twice. A folder that does not exist gives an empty path; findPlugins skips such a folder
    // anyway.
    if (!shared.isEmpty() &&
        QFileInfo(shared).canonicalFilePath() != QFileInfo(own).canonicalFilePath())
        folders << shared;
    folders << own;
    return folders;
}

struct Found {
    QList<QByteArray> names;          // in the order first found
    QHash<QByteArray, QString> paths; // the last folder's file of a name wins
};

Found findPlugins(const QStringList& folders) {
    Found found;
    for (const QString& folder : folders) {
        QDir dir(folder);
        if (!dir.exists())
            continue;
        // Directory order, as the platform returns it.
        const QStringList files = dir.entryList(QDir::Files | QDir::Hidden, QDir::Unsorted);
        for (const QString& file : files) {
            if (!file.endsWith(QLatin1String(".dll"), Qt::CaseSensitive) &&
                !file.endsWith(QLatin1String(".qvp"), Qt::CaseSensitive))
                continue;
            // Both suffixes are four characters long, so "Chat.dll" and "Chat.qvp" both give
            // "Chat". They count as one plugin, and within a folder the file read later supplies
            // the path.
            const QByteArray name = QFile::encodeName(file.left(file.size() - 4));
            if (!found.paths.contains(name))
                found.names.append(name);
            found.paths.insert(name, dir.filePath(file));
        }
    }
    return found;
}

} // namespace

void ListPlugins(Registry& registry) {
    // Emptied first, so listing again rebuilds the names instead of doubling them. The text ends
    // as the last name found, and stays as it was when there is none.
    registry.pluginList.names.clear();
    const Found found = findPlugins(pluginFolders(registry));
    for (const QByteArray& name : found.names) {
        registry.pluginList.names.append(name);
        registry.pluginList.text = name;
        QString thrown;
        RegisterLibrary(found.paths.value(name), kRegisterTimeoutMs, &thrown);
        // The returned false is not looked at; only a described exception leads to a line. The set
        // outlives this call, so listing again does not repeat it.
        if (!thrown.isEmpty() && !throwingRegistrations(registry).contains(name)) {
            throwingRegistrations(registry).insert(name);
            reportFailure(registry, name, qvcom::kRegisterSymbol, false, thrown);
        }
    }
}

bool RegisterLibrary(const QString& path, int timeoutMs, QString* thrown) {
    return qvcom::RegisterLibraryWithin(path, timeoutMs, thrown);
}

bool CreatePluginFor(Registry& registry, PluginSet& plugins, int botId) {
    BotRecord& b = registry.bot(botId);
    // The old object goes before anything below can fail, so every false return leaves the bot
    // without a plugin and not with its former one.
    plugins.release(botId);
    if (windowlessRun()) {
        const QString library = qvcom::RegisteredLibrary(ProgramIdentifier(b.Plugin));
        // An identifier with no registered library is not turned away here: it goes on to
        // CreateObject, whose error text then reaches the console.
        if (!library.isEmpty() && LibraryNeeds::NeedsWidgets(library)) {
            registry.console.ConsolePrint(
                registry.nameOf(botId).isEmpty() ? b.Username : registry.nameOf(botId),
                Colors::Yellow,
                "'s plugin \"" + b.Plugin +
                    "\" needs windows and is not made without them; the bot runs without it.",
                Colors::Yellow);
            return false;
        }
    }
    QString error;
    QObject* obj = qvcom::CreateObject(ProgramIdentifier(b.Plugin), &error);
    if (!obj) {
        registry.console.ConsolePrint(botName(registry, botId), Colors::Red,
                                      "'s plugin \"" + b.Plugin + "\" could not be created (" +
                                          describeForConsole(error).toUtf8() + ").",
                                      Colors::Red);
        return false;
    }
    // Both reporters keep this plain pointer, so the registry has to outlive the plugin object.
    Registry* c = &registry;
    auto reporter = [c](const QByteArray& plugin, const char* member, bool missing,
                        const QString& thrown) {
        reportFailure(*c, plugin, member, missing, thrown);
    };
    auto p = std::make_shared<PluginObject>(obj, b.Plugin, reporter);
    // The bot is captured by id and its name looked up at each report, so a changed name is shown
    // as it is then.
    p->setSlowReporter([c, botId](const QByteArray& plugin, const char* member, qint64 heldNs) {
        reportSlowCall(*c, botId, plugin, member, heldNs);
    });
    // The host is handed over before LoadForm, so the plugin can already use it there. Without a
    // factory the plugin runs with no host set.
    if (plugins.makeHostApi)
        p->setHost(plugins.makeHostApi());
    // Taken before the move, which empties `p`. The object enters the set ahead of LoadForm, so
    // code that LoadForm calls back into can already find it by the bot's id.
    PluginObject* raw = p.get();
    plugins.set(botId, std::move(p));
    qint16 id = qint16(botId);
    raw->LoadForm(id);
    return true;
}

} // namespace PluginHost

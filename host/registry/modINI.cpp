/*
 * Reads and changes the settings files for the rest of the program, and tells the user on the
 * console what happened to them. Reads and writes go through the registry's IniStore, with pathOf
 * placing the bare file name in the program folder. The small functions only return an empty value
 * or false on failure, so ReportFileFaults has to run before the first access for the reason to be
 * shown. Built on these are the steps for whole files, such as folding journals and counting or
 * renumbering bot sections, and the removal of a proxy that does not hold together.
 */
#include "modINI.h"

#include "Registry.h"

#include "console/MessageDoor.h"

#include <QFileInfo>

#include <algorithm>

namespace modINI {

namespace {

// Lines name the file as the user knows it: by itself when it is one of the program folder's.
QString shownName(const Registry& registry, const QString& path) {
    // The slash is part of the prefix: with the folder /opt/q, the path /opt/q/Config.ini shows as
    // Config.ini, while /opt/q2/Config.ini stays whole.
    const QString prefix = registry.programFolder + QLatin1Char('/');
    return path.startsWith(prefix) ? path.mid(prefix.size()) : path;
}

} // namespace

void ReportFileFaults(Registry& registry) {
    // Both callbacks keep a reference to the registry; it owns the store as a member, so the
    // reference lasts as long as the store does.
    registry.ini.setFaultReporter(
        [&registry](const QString& path, platform::IniStore::Operation op, const QString& reason) {
            using Op = platform::IniStore::Operation;
            const QString name = shownName(registry, path);
            QString line;
            switch (op) {
            case Op::Read:
                line = name + QStringLiteral(" could not be read: ") + reason + QLatin1Char('.');
                break;
            case Op::Write:
                line = name + QStringLiteral(" could not be written: ") + reason +
                       QStringLiteral(". The change was not saved.");
                break;
            case Op::Create:
                line = name + QStringLiteral(" could not be created: ") + reason + QLatin1Char('.');
                break;
            }
            registry.console.ConsolePrint(line, Colors::Red);
        });
    registry.ini.setRecoveryReporter([&registry](const QString& path) {
        registry.console.ConsolePrint(
            shownName(registry, path) + QStringLiteral(" can be written again; changes are saved."),
            Colors::Green);
    });
}

void RemoveLeftovers(Registry& registry) {
    const QStringList removed = platform::RemoveLeftoverTemporaries(
        registry.programFolder, {kConfig, kUsers, kProgram, kJournal});
    if (removed.isEmpty())
        return;
    registry.console.ConsolePrint(QStringLiteral("Removed what an interrupted save left behind: ") +
                                      removed.join(QStringLiteral(", ")) + QLatin1Char('.'),
                                  Colors::Yellow);
}

void FoldJournals(Registry& registry) {
    for (const QString& file : {kConfig, kUsers}) {
        const QString path = registry.pathOf(file);
        // Looked up before the fold, which may take the journal away. The line is printed only if
        // the journal was there, the fold succeeded and the journal is gone, so a start with
        // nothing to fold stays quiet.
        const bool found = QFileInfo::exists(path + QStringLiteral(".journal"));
        if (registry.ini.foldJournal(path) && found && !QFileInfo::exists(path + ".journal"))
            registry.console.ConsolePrint(
                file + QStringLiteral(" now holds the changes made just before the program "
                                      "last stopped."),
                Colors::Yellow);
    }
}

QByteArray ReadINI(Registry& registry, const QByteArray& section, const QByteArray& key,
                   const QString& file) {
    return ReadProfileValue(registry.ini, registry.pathOf(file), section, key);
}

bool WriteINI(Registry& registry, const QByteArray& section, const QByteArray& key,
              const QByteArray& value, const QString& file) {
    return registry.ini.write(registry.pathOf(file), section, key, value);
}

bool DeleteKey(Registry& registry, const QByteArray& section, const QByteArray& key,
               const QString& file) {
    return registry.ini.deleteKey(registry.pathOf(file), section, key);
}

bool DeleteSection(Registry& registry, const QByteArray& section, const QString& file) {
    return registry.ini.deleteSection(registry.pathOf(file), section);
}

bool CopySection(Registry& registry, const QByteArray& from, const QByteArray& to,
                 const QString& file) {
    const QString path = registry.pathOf(file);
    return registry.ini.replaceSection(path, to, registry.ini.readSection(path, from));
}

bool ReadTextFile(Registry& registry, const QString& name, QByteArray* text) {
    // Filled first in place of *text, so the caller's text is left as it was when this returns
    // false.
    QByteArray data;
    switch (registry.ini.readFile(registry.pathOf(name), &data)) {
    case platform::FileRead::Missing:
        registry.message(int(MessageDoor::Icon::Error),
                         QStringLiteral("File '") + name + QStringLiteral("' not found"));
        return false;
    case platform::FileRead::Refused:
        return false; // the store has said why on the console
    case platform::FileRead::Ok:
        break;
    }
    text->clear();
    // Room for the growth: a one-byte line end becomes two bytes, and a last line without an end
    // gains two. "a\nb" is 3 bytes, plus 1 for its LF, plus 2, which makes the 6 that "a\r\nb\r\n"
    // takes.
    text->reserve(data.size() + data.count('\n') + data.count('\r') + 2);
    for (const QByteArray& line : platform::SplitLines(data)) {
        *text += line;
        *text += "\r\n";
    }
    return true;
}

bool CountBots(Registry& registry, qint16* count) {
    QByteArray text;
    // This read tests that Config.ini is there and readable, and tells the user if not; the names
    // below come from the store's own list.
    if (!ReadTextFile(registry, kConfig, &text))
        return false;
    // Bot sections only: a blank first line, a comment or a section of some
    // other name makes no row.
    int n = 0;
    // Sections [1], [2], [Main] and [7] give 3: it is the number of all-digit names, not the
    // highest of them.
    for (const QByteArray& name : registry.ini.sectionNames(registry.pathOf(kConfig)))
        if (!name.isEmpty() &&
            std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; }))
            ++n;
    *count = qint16(std::min(n, int(kMaxBotId)));
    return true;
}

// LoadBots reads sections 1 to BotCount. With [1] and [3] the count is 2, so bot 2 would load
// empty and [3] would be left out; here [3] becomes [2]. It therefore has to run before the bots
// are loaded.
void RenumberBotSections(Registry& registry) {
    QList<QPair<QByteArray, QByteArray>> renamed;
    const bool done = registry.ini.renumberSections(
        {registry.pathOf(kConfig), registry.pathOf(kUsers)}, registry.pathOf(kJournal), &renamed);
    if (renamed.isEmpty())
        return;
    QStringList moves;
    for (const auto& [from, to] : renamed)
        moves << QStringLiteral("[%1] is now [%2]")
                     .arg(QString::fromLatin1(from), QString::fromLatin1(to));
    // The list of moves is filled on failure too, so the red line can name those that were wanted.
    if (done) {
        registry.console.ConsolePrint(
            QStringLiteral("Config.ini's bot sections were not numbered 1, 2, 3, ...; so that "
                           "every bot loads, ") +
                moves.join(QStringLiteral(", ")) + QStringLiteral(" (in Users.ini too)."),
            Colors::Yellow);
    } else {
        registry.console.ConsolePrint(
            QStringLiteral("Config.ini's bot sections are not numbered 1, 2, 3, ... and could "
                           "not be renumbered (") +
                moves.join(QStringLiteral(", ")) + QStringLiteral("); some bots may load empty."),
            Colors::Red);
    }
}

bool CreateIfMissing(Registry& registry, const QString& file) {
    return registry.ini.createIfMissing(registry.pathOf(file));
}

void CheckSOCKS(Registry& registry, int botId) {
    if (!registry.bot(botId).proxyConsistent())
        DisableSOCKS(registry, botId);
}

void DisableSOCKS(Registry& registry, int botId) {
    registry.bot(botId).UseSOCKS = false;
    // BotToRow as it stands: during loading the row is not made yet but the map is.
    const int row = registry.mappedRow(botId);
    // The section is named by the row, not the BotId. A bot without a row has nothing to change in
    // the file, so dropProxy is skipped and the result counts as saved.
    const bool saved =
        row <= 0 || BotSettings::dropProxy(registry.ini, registry.pathOf(kConfig), row);
    if (saved) {
        registry.console.ConsolePrint(
            QStringLiteral("There were inconsistencies in your SOCKS configuration, proxy was "
                           "disabled for bot ") +
                QString::number(botId),
            Colors::Red);
    } else {
        // Off for this run only: the file still says otherwise.
        registry.console.ConsolePrint(
            QStringLiteral("There were inconsistencies in your SOCKS configuration of bot ") +
                QString::number(botId) +
                QStringLiteral("; the proxy is not used in this run, but Config.ini could not "
                               "be changed."),
            Colors::Red);
    }
}

} // namespace modINI

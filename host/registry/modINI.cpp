#include "modINI.h"

#include "Registry.h"

#include "core/MessageDoor.h"

namespace modINI {

namespace {

// Lines name the file as the user knows it: by itself when it is one of the program folder's.
QString shownName(const Registry& registry, const QString& path) {
    const QString prefix = registry.programFolder + QLatin1Char('/');
    return path.startsWith(prefix) ? path.mid(prefix.size()) : path;
}

} // namespace

void ReportFileFaults(Registry& registry) {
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
    text->reserve(data.size() + data.count('\n') + data.count('\r') + 2);
    for (const QByteArray& line : platform::SplitLines(data)) {
        *text += line;
        *text += "\r\n";
    }
    return true;
}

bool CountBots(Registry& registry, qint16* count) {
    QByteArray text;
    if (!ReadTextFile(registry, kConfig, &text))
        return false;
    if (text.isEmpty()) {
        *count = 0;
        return true;
    }
    // Pieces of the text split at CR LF + "[": one more than the section
    // headers after the first line. Kept exactly, since the sections that
    // follow are numbered by it.
    int n = 1 + int(text.count("\r\n["));
    *count = qint16(std::min(n, int(kMaxBotId)));
    return true;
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

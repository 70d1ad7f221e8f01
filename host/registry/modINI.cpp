#include "modINI.h"

#include "Core.h"

#include "core/MessageDoor.h"

namespace modINI {

namespace {

// Lines name the file as the user knows it: by itself when it is one of the program folder's.
QString shownName(const Core& core, const QString& path) {
    const QString prefix = core.programFolder + QLatin1Char('/');
    return path.startsWith(prefix) ? path.mid(prefix.size()) : path;
}

} // namespace

void ReportFileFaults(Core& core) {
    core.ini.setFaultReporter(
        [&core](const QString& path, platform::IniStore::Operation op, const QString& reason) {
            using Op = platform::IniStore::Operation;
            const QString name = shownName(core, path);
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
            core.console.ConsolePrint(line, Colors::Red);
        });
}

QByteArray ReadINI(Core& core, const QByteArray& section, const QByteArray& key,
                   const QString& file) {
    return ReadProfileValue(core.ini, core.pathOf(file), section, key);
}

bool WriteINI(Core& core, const QByteArray& section, const QByteArray& key, const QByteArray& value,
              const QString& file) {
    return core.ini.write(core.pathOf(file), section, key, value);
}

bool DeleteKey(Core& core, const QByteArray& section, const QByteArray& key, const QString& file) {
    return core.ini.deleteKey(core.pathOf(file), section, key);
}

bool DeleteSection(Core& core, const QByteArray& section, const QString& file) {
    return core.ini.deleteSection(core.pathOf(file), section);
}

bool CopySection(Core& core, const QByteArray& from, const QByteArray& to, const QString& file) {
    const QString path = core.pathOf(file);
    return core.ini.replaceSection(path, to, core.ini.readSection(path, from));
}

bool ReadTextFile(Core& core, const QString& name, QByteArray* text) {
    QByteArray data;
    switch (core.ini.readFile(core.pathOf(name), &data)) {
    case platform::FileRead::Missing:
        core.message(int(MessageDoor::Icon::Error),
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

bool CountBots(Core& core, qint16* count) {
    QByteArray text;
    if (!ReadTextFile(core, kConfig, &text))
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

bool CreateIfMissing(Core& core, const QString& file) {
    return core.ini.createIfMissing(core.pathOf(file));
}

void CheckSOCKS(Core& core, int botId) {
    if (!core.bot(botId).proxyConsistent())
        DisableSOCKS(core, botId);
}

void DisableSOCKS(Core& core, int botId) {
    core.bot(botId).UseSOCKS = false;
    // BotToRow as it stands: during loading the row is not made yet but the map is.
    int row = core.rowOf(botId);
    if (!row && botId < int(core.BotToRow.size()))
        row = core.BotToRow[botId];
    const bool saved = row <= 0 || BotSettings::dropProxy(core.ini, core.pathOf(kConfig), row);
    if (saved) {
        core.console.ConsolePrint(
            QStringLiteral("There were inconsistencies in your SOCKS configuration, proxy was "
                           "disabled for bot ") +
                QString::number(botId),
            Colors::Red);
    } else {
        // Off for this run only: the file still says otherwise.
        core.console.ConsolePrint(
            QStringLiteral("There were inconsistencies in your SOCKS configuration of bot ") +
                QString::number(botId) +
                QStringLiteral("; the proxy is not used in this run, but Config.ini could not "
                               "be changed."),
            Colors::Red);
    }
}

} // namespace modINI

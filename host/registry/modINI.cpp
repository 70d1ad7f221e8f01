#include "modINI.h"

#include "Core.h"

#include "ui/MessageDoor.h"

#include <QFile>

#include <fcntl.h>
#include <unistd.h>

namespace modINI {

QByteArray ReadINI(Core& core, const QByteArray& section, const QByteArray& key,
                   const QString& file) {
    QByteArray value;
    if (!core.ini.read(core.pathOf(file), section, key, &value))
        return {};
    // The profile service reads into a 255-character buffer.
    return value.left(254);
}

void WriteINI(Core& core, const QByteArray& section, const QByteArray& key,
              const QByteArray& value, const QString& file) {
    core.ini.write(core.pathOf(file), section, key, value);
}

void DeleteKey(Core& core, const QByteArray& section, const QByteArray& key, const QString& file) {
    core.ini.deleteKey(core.pathOf(file), section, key);
}

void DeleteSection(Core& core, const QByteArray& section, const QString& file) {
    core.ini.deleteSection(core.pathOf(file), section);
}

void CopySection(Core& core, const QByteArray& from, const QByteArray& to, const QString& file) {
    const QString path = core.pathOf(file);
    core.ini.replaceSection(path, to, core.ini.readSection(path, from));
}

bool ReadTextFile(Core& core, const QString& name, QByteArray* text) {
    QFile f(core.pathOf(name));
    if (!f.exists()) {
        core.message(int(MessageDoor::Icon::Error),
                     QStringLiteral("File '") + name + QStringLiteral("' not found"));
        return false;
    }
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray data = f.readAll();
    text->clear();
    text->reserve(data.size() + data.count('\n') + 2);
    qsizetype pos = 0;
    while (pos < data.size()) {
        qsizetype end = data.indexOf('\n', pos);
        if (end < 0)
            end = data.size();
        QByteArray line = data.mid(pos, end - pos);
        if (line.endsWith('\r'))
            line.chop(1);
        *text += line;
        *text += "\r\n";
        pos = end + 1;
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

void CreateIfMissing(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
    if (fd >= 0)
        ::close(fd);
}

void CheckSOCKS(Core& core, int botId) {
    const BotRecord& b = core.bot(botId);
    bool consistent;
    if (b.SOCKSType == "4a" || b.SOCKSType == "5")
        consistent = !b.SOCKSUser.isEmpty() && !b.SOCKSPass.isEmpty();
    else
        consistent = !b.SOCKSType.isEmpty() && !b.SOCKSServer.isEmpty() && !b.SOCKSPort.isEmpty();
    if (!consistent)
        DisableSOCKS(core, botId);
}

void DisableSOCKS(Core& core, int botId) {
    core.bot(botId).UseSOCKS = false;
    // BotToRow as it stands: during loading the row is not made yet but the map is.
    int row = core.rowOf(botId);
    if (!row && botId < int(core.BotToRow.size()))
        row = core.BotToRow[botId];
    if (row > 0) {
        const QByteArray section = QByteArray::number(row);
        for (const char* key :
             {"UseSOCKS", "SOCKSType", "SOCKSUser", "SOCKSPass", "SOCKSServer", "SOCKSPort"})
            DeleteKey(core, section, key, kConfig);
    }
    core.console.ConsolePrint(
        QStringLiteral("There were inconsistencies in your SOCKS configuration, proxy was "
                       "disabled for bot ") +
            QString::number(botId),
        Colors::Red);
}

} // namespace modINI

#include "Registry.h"

#include "LineOwners.h"
#include "modINI.h"

#include "console/MessageDoor.h"
#include "protocol/BNCSutil.h"

#include <platform/Text.h>

Registry::Registry(const QString& folder, MessageDoor* door, QObject* parent)
    : QObject(parent), programFolder(folder), m_door(door),
      m_hashing(std::make_unique<BNCSutil>(programFolder)) {
    RowToBot.resize(1);
    BotToRow.resize(1);
    // A plugin's writes of single keys cost an append, whatever the file's size.
    ini.journalWrites(pathOf(modINI::kConfig));
    ini.journalWrites(pathOf(modINI::kUsers));
    // The console keeps each bot's own lines; these say which bot a line names.
    auto* owners = new LineOwners(*this);
    console.lineOwner = [owners](const QString& text) { return owners->ownerOf(text); };
}

Registry::~Registry() {
    // NLS states live in the hashing library, not in our records.
    for (BotRecord& b : Bots)
        if (b.NLSHandle)
            m_hashing->NLSFree(std::exchange(b.NLSHandle, 0));
}

BotRecord& Registry::bot(int botId) {
    Q_ASSERT(botId >= 0 && botId <= kMaxBotId);
    if (botId >= int(Bots.size()))
        Bots.resize(botId + 1);
    return Bots[botId];
}

int Registry::rowOf(int botId) const {
    const int row = mappedRow(botId);
    // Map entries for bots without a row carry no meaning: check both ways.
    return (row >= 1 && row <= rowCount() && mappedBot(row) == botId) ? row : 0;
}

int Registry::botAt(int row) const {
    return row <= rowCount() ? mappedBot(row) : 0;
}

int Registry::mappedRow(int botId) const {
    return botId >= 1 && botId < int(BotToRow.size()) ? BotToRow[botId] : 0;
}

int Registry::mappedBot(int row) const {
    return row >= 1 && row < int(RowToBot.size()) ? RowToBot[row] : 0;
}

void Registry::setRowToBot(int row, int botId) {
    if (row >= int(RowToBot.size()))
        RowToBot.resize(row + 1);
    RowToBot[row] = qint16(botId);
}

void Registry::setBotToRow(int botId, int row) {
    if (botId >= int(BotToRow.size()))
        BotToRow.resize(botId + 1);
    BotToRow[botId] = qint16(row);
}

int Registry::highestBotId() const {
    int best = 0;
    for (int r = 1; r <= rowCount(); ++r)
        best = std::max(best, botAt(r));
    return best;
}

void Registry::setStatus(int botId, const QByteArray& status) {
    if (const int row = rowOf(botId))
        botList.setText(row, BotListModel::Status, status);
}

void Registry::setChannel(int botId, const QByteArray& channel) {
    if (const int row = rowOf(botId))
        botList.setText(row, BotListModel::Channel, channel);
}

void Registry::setHashingAvailable(bool available) {
    m_hashingAvailable = available;
    emit hashingAvailableChanged(available);
}

void Registry::message(int icon, const QString& text) {
    if (m_door)
        m_door->show(static_cast<MessageDoor::Icon>(icon), text);
}

bool Registry::ask(const QString& question) {
    return m_door && m_door->ask(question);
}

void Registry::botMessage(int botId, int icon, const QString& text) {
    if (m_messageOpen.contains(botId)) {
        // A box runs the event loop, and a hostile server can keep the bot's
        // packets coming while it is open: one box per bot is enough.
        console.ConsolePrint(QString::fromLatin1(nameOf(botId)) + QStringLiteral(": ") + text,
                             Colors::Red);
        return;
    }
    m_messageOpen.insert(botId);
    // Boxes of many bots look alike: each says whose it is ("alpha: failed to
    // decode cdkey").
    message(icon, platform::DecodeLine(nameOf(botId)) + QStringLiteral(": ") + text);
    m_messageOpen.remove(botId);
}
void Registry::loadProgramSettings() {
    const QString path = pathOf(QStringLiteral("Quorvil.ini"));
    const QByteArray section = "Program";
    if (!ini.exists(path)) {
        ini.write(path, section, "BNLSBotId", "tovak");
        ini.write(path, section, "BNLSPassword", "");
        ini.write(path, section, "BNLSServer", "127.0.0.1");
        const char* servers[] = {"useast.battle.net", "uswest.battle.net", "europe.battle.net",
                                 "asia.battle.net"};
        for (int i = 0; i < 4; ++i)
            ini.write(path, section, "Server" + QByteArray::number(i + 1), servers[i]);
        ini.write(path, section, "LogonTimeout", "30");
        ini.write(path, section, "RetryDelay", "10");
        ini.write(path, section, "ChatBurst", "2");
        ini.write(path, section, "ChatLineDelay", "2");
        ini.write(path, section, "ChatLineBytes", "40");
    }
    QByteArray v;
    settings = ProgramSettings();
    if (ini.read(path, section, "BNLSBotId", &v))
        settings.BNLSBotId = v;
    if (ini.read(path, section, "BNLSPassword", &v))
        settings.BNLSPassword = v;
    if (ini.read(path, section, "BNLSServer", &v))
        settings.DefaultBNLSServer = v;
    for (int i = 1; i <= 4; ++i)
        if (ini.read(path, section, "Server" + QByteArray::number(i), &v) && !v.isEmpty())
            settings.BattleNetServers.append(v);
    // Seconds, fractions allowed; a value that is not a number keeps the default.
    auto seconds = [&](const QByteArray& key, int* ms, double lowest) {
        if (!ini.read(path, section, key, &v))
            return;
        bool ok = false;
        const double s = v.trimmed().toDouble(&ok);
        if (ok && s >= lowest && s <= 86400)
            *ms = int(s * 1000);
    };
    seconds("LogonTimeout", &settings.LogonTimeoutMs, 0);
    seconds("RetryDelay", &settings.RetryDelayMs, 0.01);
    seconds("ChatLineDelay", &settings.ChatLineMs, 0);
    // Whole numbers in a range; anything else keeps the default.
    auto count = [&](const QByteArray& key, int* value, int lowest, int highest) {
        if (!ini.read(path, section, key, &v))
            return;
        bool ok = false;
        const int n = v.trimmed().toInt(&ok);
        if (ok && n >= lowest && n <= highest)
            *value = n;
    };
    count("ChatBurst", &settings.ChatBurst, 1, 1000);
    count("ChatLineBytes", &settings.ChatLineBytes, 1, 65535);
}

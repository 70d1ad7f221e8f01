/*
 * Keeps the shared tables of one run and the rules for reaching them. Lookups by BotId or row
 * answer null or 0 when out of range, while bot() and the map setters grow their table to fit.
 * Changes to a bot's line in the list go through rowOf(), which believes the maps only when both
 * agree. Messages pass through the door, which may run the event loop, so state is looked up again
 * afterwards. Program settings come from an ini file that is filled with defaults when it does not
 * exist.
 */
#include "Core.h"

#include "events/BnetBot.h"
#include "plugins/PluginObject.h"
#include "protocol/BNCSutil.h"
#include "core/MessageDoor.h"

#include <QTcpSocket>

Core::Core(const QString& folder, MessageDoor* messageDoor, QObject* parent)
    : QObject(parent), programFolder(folder), door(messageDoor) {
    hashing = std::make_unique<BNCSutil>(programFolder);
    // Only the intervals are set here, 3 seconds, 1 second and 1 minute; the timers are not
    // started.
    tmrConQueue.setInterval(3000);
    tmrWSCHEK.setInterval(1000);
    tmrAutoRC.setInterval(60000);
    // Rows and BotIds count from 1, so entry 0 is a filler and a stored 0 means none.
    RowToBot.resize(1);
    BotToRow.resize(1);
}

Core::~Core() {
    // Sockets first: their events must not reach a half-destroyed core.
    for (auto& l : Links) {
        if (!l)
            continue;
        for (QTcpSocket* s : {l->wsBnet, l->wsBNLS, l->realm}) {
            if (s) {
                // Comes before abort(), which can itself emit signals such as disconnected().
                s->disconnect();
                s->abort();
                delete s;
            }
        }
    }
    // Emptied here and not left to the members' own destruction, so links and plugins go while the
    // rest of the core is still whole.
    Links.clear();
    Plugins.clear();
    // NLS states live in the hashing library, not in our records.
    for (BotRecord& b : Bots)
        if (b.NLSHandle)
            hashing->NLSFree(std::exchange(b.NLSHandle, 0));
}

BotRecord& Core::bot(int botId) {
    Q_ASSERT(botId >= 0 && botId <= kMaxBotId);
    // Even a call that only wants to read can grow the table: asking for BotId 7 when it holds 3
    // records adds 3 to 7 with default values.
    if (botId >= int(Bots.size()))
        Bots.resize(botId + 1);
    return Bots[botId];
}

std::shared_ptr<PluginObject> Core::plugin(int botId) const {
    return botId >= 0 && botId < int(Plugins.size()) ? Plugins[botId] : nullptr;
}

// The link stays owned by Links, so the pointer must not be kept across anything that can delete
// the bot; botMessage() asks again for that reason.
BotLink* Core::link(int botId) const {
    return botId >= 0 && botId < int(Links.size()) ? Links[botId].get() : nullptr;
}

QTcpSocket* Core::wsBnet(int botId) const {
    BotLink* l = link(botId);
    return l ? l->wsBnet : nullptr;
}

QTcpSocket* Core::wsBNLS(int botId) const {
    BotLink* l = link(botId);
    return l ? l->wsBNLS : nullptr;
}

int Core::rowOf(int botId) const {
    if (botId < 1 || botId >= int(BotToRow.size()))
        return 0;
    // An example: BotToRow[5] is 2 but RowToBot[2] is 7, so row 2 belongs to bot 7 and bot 5 gets
    // 0.
    const int row = BotToRow[botId];
    // Map entries for bots without a row carry no meaning: check both ways.
    return (row >= 1 && row <= rowCount() && row < int(RowToBot.size()) && RowToBot[row] == botId)
               ? row
               : 0;
}

int Core::botAt(int row) const {
    // The setters never shrink the map, so it can be longer than the list; the row count decides
    // which entries still count.
    if (row < 1 || row > rowCount() || row >= int(RowToBot.size()))
        return 0;
    return RowToBot[row];
}

void Core::setRowToBot(int row, int botId) {
    if (row >= int(RowToBot.size()))
        RowToBot.resize(row + 1);
    // Only one direction is set. Until setBotToRow() has stored the matching entry, rowOf() does
    // not find the bot in this row.
    RowToBot[row] = qint16(botId);
}

void Core::setBotToRow(int botId, int row) {
    if (botId >= int(BotToRow.size()))
        BotToRow.resize(botId + 1);
    BotToRow[botId] = qint16(row);
}

int Core::highestBotId() const {
    int best = 0;
    // Goes by the rows and not by the size of Bots, so the record of a bot without a row does not
    // raise the result. An empty list gives 0.
    for (int r = 1; r <= rowCount(); ++r)
        best = std::max(best, botAt(r));
    return best;
}

void Core::setStatus(int botId, const QByteArray& status) {
    if (const int row = rowOf(botId))
        botList.setText(row, BotListModel::Status, status);
}

void Core::setChannel(int botId, const QByteArray& channel) {
    if (const int row = rowOf(botId))
        botList.setText(row, BotListModel::Channel, channel);
}

void Core::message(int icon, const QString& text) {
    // Without a door the message is dropped.
    if (door)
        door->show(static_cast<MessageDoor::Icon>(icon), text);
}

void Core::botMessage(int botId, int icon, const QString& text) {
    BotLink* l = link(botId);
    // A bot without a link has nowhere to keep the flag, so its messages go to the door each time.
    if (l && l->messageOpen) {
        // A box runs the event loop, and a hostile server can keep the bot's
        // packets coming while it is open: one box per bot is enough.
        console.ConsolePrint(QString::fromLatin1(nameOf(botId)) + QStringLiteral(": ") + text,
                             Colors::Red);
        return;
    }
    // Set before the box opens, because further messages for this bot can arrive while message()
    // is still running.
    if (l)
        l->messageOpen = true;
    message(icon, text);
    // The bot may have been deleted while the box was open.
    if (BotLink* after = link(botId))
        after->messageOpen = false;
}

void Core::loadProgramSettings() {
    const QString path = pathOf(QStringLiteral("Quorvil.ini"));
    const QByteArray section = "Program";
    // Defaults are written only when the file is missing; a key absent from an existing file is
    // not added.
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
    }
    QByteArray v;
    // Start from the built-in values, so that a second load does not append the servers twice and
    // a missing key falls back to its default.
    settings = ProgramSettings();
    if (ini.read(path, section, "BNLSBotId", &v))
        settings.BNLSBotId = v;
    if (ini.read(path, section, "BNLSPassword", &v))
        settings.BNLSPassword = v;
    if (ini.read(path, section, "BNLSServer", &v))
        settings.DefaultBNLSServer = v;
    // Empty entries are skipped and the list closes up: with Server2 empty, Server3 takes index 1.
    for (int i = 1; i <= 4; ++i)
        if (ini.read(path, section, "Server" + QByteArray::number(i), &v) && !v.isEmpty())
            settings.BattleNetServers.append(v);
    // Seconds, fractions allowed; a value that is not a number keeps the default.
    auto seconds = [&](const QByteArray& key, int* ms, double lowest) {
        if (!ini.read(path, section, key, &v))
            return;
        bool ok = false;
        // "2.5" becomes 2500 ms. The upper limit of one day is 86,400,000 ms, which fits an int.
        const double s = v.trimmed().toDouble(&ok);
        if (ok && s >= lowest && s <= 86400)
            *ms = int(s * 1000);
    };
    seconds("LogonTimeout", &settings.LogonTimeoutMs, 0);
    // The lowest value here is 10 ms, so the retry wait cannot be set to zero as the logon
    // deadline can.
    seconds("RetryDelay", &settings.RetryDelayMs, 0.01);
}

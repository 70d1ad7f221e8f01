#pragma once

#include "BotListModel.h"
#include "BotRecord.h"
#include "TrayItems.h"

#include "console/Console.h"
#include "protocol/HashFiles.h"

#include <platform/IniFile.h>

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <deque>
#include <memory>
#include <vector>

class BNCSutil;
class MessageDoor;

// Program-wide settings of our own, kept in the program folder's Quorvil.ini.
struct ProgramSettings {
    QByteArray BNLSBotId = "tovak";
    QByteArray BNLSPassword; // no built-in value: it is the user's to set
    QByteArray DefaultBNLSServer;
    QList<QByteArray> BattleNetServers;
    // A bot that has not reached chat this long after its connect is closed
    // and tried again; 0 turns the deadline off.
    int LogonTimeoutMs = 30000;
    // The first wait before such a bot is tried again; it doubles with each
    // further stall of the same bot, up to kMaxRetryDelayMs.
    int RetryDelayMs = 10000;
    static constexpr int kMaxRetryDelayMs = 300000;
    // The pace of every bot's chat: this many lines at once after a quiet
    // while, then one every ChatLineMs (0: unpaced); a line counts once more
    // for each further ChatLineBytes bytes. The defaults stay under the
    // common quota of 5 lines in 5 s, with a second to spare.
    int ChatBurst = 2;
    int ChatLineMs = 2000;
    int ChatLineBytes = 40;
};

// What the bot commands need to know about the setup dialog.
class ConfigWindowPresence {
  public:
    virtual ~ConfigWindowPresence() = default;
    virtual bool isShown() const = 0;
    virtual void bringToFront() = 0;
};

// The list that the setup dialog's Plugin box shows, as discovery left it.
struct PluginList {
    QList<QByteArray> names;
    QByteArray text;
};

// The bots of one run: their records, the two maps between BotId and list
// row, the counters, and the services every layer above writes to (the
// console, the message door, the settings files). It knows nothing of
// sockets or plugins; those layers sit above it and keep their own tables
// keyed by the same BotId.
class Registry : public QObject {
    Q_OBJECT
  public:
    Registry(const QString& programFolder, MessageDoor* door, QObject* parent = nullptr);
    ~Registry() override;

    const QString programFolder;
    QString pathOf(const QString& file) const { return programFolder + QLatin1Char('/') + file; }

    platform::IniStore ini;
    ProgramSettings settings;
    Console console;
    BotListModel botList;
    TrayItems tray;
    PluginList pluginList;
    HashFileSet HashFiles;
    BNCSutil& hashing() const { return *m_hashing; }
    void setConfigWindow(ConfigWindowPresence* window) { m_configWindow = window; }
    ConfigWindowPresence* configWindow() const { return m_configWindow; }

    // A bot's record, made on first use; BotIds run from 1 to kMaxBotId.
    BotRecord& bot(int botId);

    int rowCount() const { return botList.rows(); }
    int rowOf(int botId) const; // 0 when the bot has no row
    int botAt(int row) const;   // 0 when the row does not exist
    void setRowToBot(int row, int botId);
    void setBotToRow(int botId, int row);
    bool botExists(int botId) const { return rowOf(botId) != 0; }
    int highestBotId() const;
    // The maps as they stand, also for entries without a row (a bot being
    // loaded or added has its map entries before its row); 0 when unset.
    int mappedRow(int botId) const;
    int mappedBot(int row) const;

    QByteArray GetBotName(int row) const { return botList.text(row, BotListModel::Name); }
    QByteArray nameOf(int botId) const { return GetBotName(rowOf(botId)); }
    void setStatus(int botId, const QByteArray& status);
    void setChannel(int botId, const QByteArray& channel);

    // The counters start-up, Add Bot and Delete keep.
    qint16 BotCount() const { return m_botCount; }
    void setBotCount(int count) { m_botCount = qint16(count); }
    qint16 DeletedCount() const { return m_deletedCount; }
    void setDeletedCount(int count) { m_deletedCount = qint16(count); }

    // Local hashing: whether the bncsutil library loaded.
    bool HashingAvailable() const { return m_hashingAvailable; }
    void setHashingAvailable(bool available);

    void message(int icon, const QString& text);
    // A yes-or-no question before a step that loses something; false without a door.
    bool ask(const QString& question);
    // A message about one bot: a modal box, unless one for that bot is still
    // open, in which case it becomes a red console line.
    void botMessage(int botId, int icon, const QString& text);

    void loadProgramSettings();

  signals:
    void hashingAvailableChanged(bool available);

  private:
    MessageDoor* m_door;
    ConfigWindowPresence* m_configWindow = nullptr;
    std::unique_ptr<BNCSutil> m_hashing;
    // Indexed by BotId; grown on demand, never beyond 32767. A deque, so a
    // record a handler holds stays put when a nested call adds a bot.
    std::deque<BotRecord> Bots;
    // Indexed by row (1-based) and by BotId.
    std::vector<qint16> RowToBot;
    std::vector<qint16> BotToRow;
    qint16 m_botCount = 0;
    qint16 m_deletedCount = 0;
    bool m_hashingAvailable = false;
    // Bots with a modal message on screen.
    QSet<int> m_messageOpen;
};

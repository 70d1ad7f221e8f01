#pragma once

#include "BotListModel.h"
#include "BotRecord.h"
#include "TrayItems.h"

#include "connection/PacketSender.h"
#include "protocol/HashFiles.h"
#include "protocol/PacketBuffer.h"
#include "core/Console.h"

#include <platform/IniFile.h>

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <deque>
#include <functional>
#include <memory>
#include <vector>

class BnetBot;
class BNCSutil;
class MessageDoor;
class PluginObject;
class QTcpSocket;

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
};

// A bot's network side: its two sockets, the receive buffers and the flags
// that belong to one connection rather than to the bot's settings.
struct BotLink {
    QTcpSocket* wsBnet = nullptr;
    QTcpSocket* wsBNLS = nullptr;
    QTcpSocket* realm = nullptr;
    QByteArray bnetBuffer;
    qsizetype bnetTaken = 0;   // bytes of bnetBuffer already handed on
    qsizetype bnetScanned = 0; // bytes of bnetBuffer cut into packets (keep-alives answered)
    // Starts of keep-alive packets between bnetTaken and bnetScanned that were
    // answered while being cut out, so handling passes over them.
    std::deque<qsizetype> bnetAnswered;
    QByteArray bnlsBuffer;
    QByteArray proxyReply;
    bool bnetSliceQueued = false; // a later slice of this bot's input is scheduled
    bool bnlsSliceQueued = false;
    bool LogonHashPending = false;
    bool closingBnls = false; // our own close, not the peer's
    // Counts the Battle.net connects we start, so a late answer (a name
    // lookup) can tell whether the connection it was made for is still the one.
    quint32 bnetAttempt = 0;
    quint32 bnlsAttempt = 0;
    bool bnetReached = false; // this attempt's connect completed
    bool bnlsReached = false;

    // The logon watch: from a connect until chat, where the logon stands now,
    // and how many times in a row this bot stalled.
    bool inLogon = false;
    QByteArray logonStage;
    int stalls = 0;
    QTimer logonDeadline;
    QTimer retry;

    // A modal message about this bot is on screen.
    bool messageOpen = false;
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

// One run of the program: every table, counter and flag that the modules
// share, owned here and handed to them. A test makes a fresh one in a
// temporary program folder.
class Core : public QObject {
    Q_OBJECT
  public:
    Core(const QString& programFolder, MessageDoor* door, QObject* parent = nullptr);
    ~Core() override;

    const QString programFolder;
    QString pathOf(const QString& file) const { return programFolder + QLatin1Char('/') + file; }

    platform::IniStore ini;
    ProgramSettings settings;
    MessageDoor* door;
    ConfigWindowPresence* configWindow = nullptr;

    // Indexed by BotId; grown on demand, never beyond 32767. A deque, so a
    // record a handler holds stays put when a nested call adds a bot.
    std::deque<BotRecord> Bots;
    // Shared so a call in progress keeps its object alive if the bot is released meanwhile.
    std::vector<std::shared_ptr<PluginObject>> Plugins;
    std::vector<std::unique_ptr<BotLink>> Links;
    // Indexed by row (1-based) and by BotId.
    std::vector<qint16> RowToBot;
    std::vector<qint16> BotToRow;

    qint16 BotCount = 0;
    qint16 DeletedCount = 0;
    qint16 EditBotId = 0;
    bool AddingBot = false;
    qint16 QueuePos = 0;
    qint16 AutoConnectPos = 1;
    bool HashingAvailable = false;
    bool CreateAccountTried = false;
    bool AutoConnectChecked = false;

    Console console;
    BotListModel botList;
    TrayItems tray;
    PacketSender sender{*this};
    PacketBuffer packet{sender};
    PluginList pluginList;
    HashFileSet HashFiles;
    std::unique_ptr<BnetBot> ChatBot;
    std::unique_ptr<BNCSutil> hashing;

    QTimer tmrConQueue;
    QTimer tmrWSCHEK;
    QTimer tmrAutoRC;

    BotRecord& bot(int botId);
    std::shared_ptr<PluginObject> plugin(int botId) const;
    BotLink* link(int botId) const;
    QTcpSocket* wsBnet(int botId) const;
    QTcpSocket* wsBNLS(int botId) const;

    int rowCount() const { return botList.rows(); }
    int rowOf(int botId) const; // 0 when the bot has no row
    int botAt(int row) const;   // 0 when the row does not exist
    void setRowToBot(int row, int botId);
    void setBotToRow(int botId, int row);
    bool botExists(int botId) const { return rowOf(botId) != 0; }
    int highestBotId() const;

    QByteArray GetBotName(int row) const { return botList.text(row, BotListModel::Name); }
    QByteArray nameOf(int botId) const { return GetBotName(rowOf(botId)); }
    void setStatus(int botId, const QByteArray& status);
    void setChannel(int botId, const QByteArray& channel);

    void message(int icon, const QString& text);
    // A message about one bot: a modal box, unless one for that bot is still
    // open, in which case it becomes a red console line.
    void botMessage(int botId, int icon, const QString& text);

    // Resolves a host name without blocking; `done` gets the first IPv4
    // address as dotted text, or nothing. Empty: the system's resolver.
    std::function<void(const QString& host, QObject* context,
                       std::function<void(const QByteArray& dotted)> done)>
        lookupHost;

    void loadProgramSettings();

  signals:
    void hashingAvailableChanged(bool available);
};

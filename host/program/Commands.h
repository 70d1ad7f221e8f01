#pragma once

#include <QByteArray>
#include <QString>

class Core;
struct BotSettings;
struct ProgramSettings;

// The bot commands every front end shares: the windows, the web page and the
// headless service all go through these, so a bot behaves the same whichever
// one the user steers it from. Each command takes a BotId, not a row: a row
// moves when a bot above it is deleted.
namespace Commands {

// Where a bot stands, as a value the front ends can act on; the Status
// column's text says the same in words.
enum class BotState {
    NotConnected, // never connected in this run
    Connecting,   // a connect or a logon is under way
    InChannel,    // logged on and in a channel
    Disconnected, // closed by the user, or lost
    Failed,       // refused by a peer, or the hash files are missing
};

struct BotStatus {
    int botId = 0;
    int row = 0;
    BotState state = BotState::NotConnected;
    QByteArray statusText;
    QByteArray name; // as the bot list shows it
    QByteArray product;
    QByteArray server;
    QByteArray channel;
    QByteArray plugin;
};

// The value for one Status text (a text no table knows counts as Connecting).
BotState StateOf(const QByteArray& statusText);
const char* StateName(BotState state);
// Everything the bot list shows of one bot; botId 0 when it has no row.
BotStatus StatusOf(Core& core, int botId);

// The send box: the echo line, then the text through every bot (the word
// that repeats the logon's first packet instead of saying anything); false
// for an empty text.
bool SendToAll(Core& core, const QString& text);
// One line as one bot; false (and the red line) when it is not connected.
bool SendAs(Core& core, int botId, const QString& text);

// True while the setup dialog is closed; while it is shown, it comes to the
// front with its message and the command does nothing.
bool SetupDialogClosed(Core& core);

void ConnectOne(Core& core, int botId);
void DisconnectOne(Core& core, int botId);
void ReconnectOne(Core& core, int botId);
void ConnectAll(Core& core);
void DisconnectAll(Core& core);
void SetAutoConnect(Core& core, bool on);

// Asks the bot's plugin to show its window; false when the bot has none.
// `pluginName` (when given) receives the plugin's name.
bool ShowBotWindow(Core& core, int botId, QByteArray* pluginName = nullptr);
// The console's line for a bot whose plugin showed no window (yellow); the
// line is returned for a notification to repeat.
QByteArray SayNoWindow(Core& core, int botId, const QByteArray& pluginName);

struct ApplyHow {
    bool write = true;     // write the section (the setup dialog), or it is already on disk
    bool reconnect = true; // connect anew with what changed
};
// What came of the fresh connect that ends ApplySettings.
enum class Applied {
    Done,
    HashFolderMissing, // the bot hashes locally and its product's folder is not there
};
// Takes changed settings into a bot: Config.ini (when asked), its record,
// its row, a new plugin object when the plugin changed, the end of an Add
// Bot, and a fresh connect. A plugin or product left empty keeps the bot's.
Applied ApplySettings(Core& core, int botId, const BotSettings& shown, ApplyHow how);

// What is wrong with a proxy the setup dialog would save (the user's own
// words, for a message box); nullptr when nothing is, or no proxy is used.
const char* ProxyProblem(const BotSettings& shown);

// The setup dialog's Check Hashes: whether the product's hash folder and
// files are there, said in a message box.
void CheckHashes(Core& core, const QByteArray& product);

// Writes the program-wide settings (the [Program] section of Quorvil.ini) in
// one replace and takes them at once; false when the file could not be written.
bool SaveProgramSettings(Core& core, const ProgramSettings& shown);
// The file SaveProgramSettings writes.
QString ProgramSettingsFile(Core& core);

} // namespace Commands

/*
 * Carries out the user's commands on bots and settings without drawing any window itself. Callers
 * name a bot by its BotId; the code looks up its current row where the list, the ini section or
 * the connect functions need one, and a bot without a row is left alone. Status texts in the bot
 * list are the source from which a bot's state is worked out. ApplySettings is the longest path:
 * it can write the file, then updates the record and the list, then the plugin or the new bot, and
 * last the connection.
 */
#include "Commands.h"

#include "AddDelete.h"
#include "Core.h"
#include "PluginHost.h"
#include "Startup.h"

#include "connection/ConnectPath.h"
#include "connection/Disconnect.h"
#include "connection/LocalHashing.h"
#include "connection/Status.h"
#include "connection/modBNET.h"
#include "console/MessageDoor.h"
#include "plugins/PluginObject.h"
#include "protocol/Products.h"
#include "registry/modINI.h"

#include <platform/Text.h>

#include <cstring>

namespace Commands {

namespace {

// Typed in the send box, it repeats the logon's first packet on every open
// connection instead of being said.
constexpr char kRelogonWord[] = "qawim";

// The bot's connection while its Battle.net link is up; nullptr otherwise.
BotConnection* bnetConnected(Core& core, int botId) {
    // A bot may have no connection object at all, so both that and a closed link come back as
    // nullptr, and callers need one test.
    BotConnection* c = core.net.connection(botId);
    return c && c->isConnected(BotLink::Bnet) ? c : nullptr;
}

struct StateText {
    const char* text;
    BotState state;
};

// Every Status text the connections write, with what it means.
constexpr StateText kStates[] = {
    {Status::NotConnected, BotState::NotConnected}, {Status::ConnectingBNLS, BotState::Connecting},
    {Status::ConnectingBNCS, BotState::Connecting}, {Status::ConnectingSOCKS, BotState::Connecting},
    {Status::ConnectedBNLS, BotState::Connecting},  {Status::ConnectedBNCS, BotState::Connecting},
    {Status::ConnectedSOCKS, BotState::Connecting}, {Status::SOCKSRejected, BotState::Failed},
    {Status::NoHashFolder, BotState::Failed},       {Status::MissingHashFilesCmd, BotState::Failed},
    {Status::MissingHashFolder, BotState::Failed},  {Status::MissingHashFiles, BotState::Failed},
    {Status::Disconnected, BotState::Disconnected}, {Status::InvalidGameVersion, BotState::Failed},
    {Status::OldGameVersion, BotState::Failed},     {Status::IncorrectKey, BotState::Failed},
    {Status::KeyBanned, BotState::Failed},          {Status::BadKeyForProduct, BotState::Failed},
    {Status::IncorrectPassword, BotState::Failed},  {Status::InChannel, BotState::InChannel},
};

} // namespace

BotState StateOf(const QByteArray& statusText) {
    // The comparison is by content and exact, so a text the connections change must change in the
    // table too, or it falls through to Connecting.
    for (const StateText& s : kStates)
        if (statusText == s.text)
            return s.state;
    // Only the start is compared, because what follows it varies.
    if (statusText.startsWith(Status::KeyInUseBy))
        return BotState::Failed;
    // The logon writes its own progress texts between the known ones.
    return BotState::Connecting;
}

const char* StateName(BotState state) {
    switch (state) {
    case BotState::NotConnected:
        return "notconnected";
    case BotState::Connecting:
        return "connecting";
    case BotState::InChannel:
        return "inchannel";
    case BotState::Disconnected:
        return "disconnected";
    case BotState::Failed:
        return "failed";
    }
    // Reached only by a value outside the enumerators; it gives the same answer StateOf gives for
    // an unknown text.
    return "connecting";
}

BotStatus StatusOf(Core& core, int botId) {
    BotStatus s;
    const int row = core.rowOf(botId);
    // The default-constructed status is returned as it is for a bot without a row.
    if (!row)
        return s;
    s.botId = botId;
    s.row = row;
    s.statusText = core.botList.text(row, BotListModel::Status);
    // Worked out from the text just read, so the state and the text in one result cannot disagree.
    s.state = StateOf(s.statusText);
    s.name = core.botList.text(row, BotListModel::Name);
    s.server = core.botList.text(row, BotListModel::Server);
    s.channel = core.botList.text(row, BotListModel::Channel);
    s.plugin = core.botList.text(row, BotListModel::Plugin);
    s.product = core.bot(botId).Product;
    return s;
}

// False means there was nothing to send. True doesn't promise delivery: it is returned even when
// every bot turned out to be disconnected.
bool SendToAll(Core& core, const QString& text) {
    if (text.isEmpty())
        return false;
    core.console.ConsolePrint(QStringLiteral("<All Bots> "), Colors::Cyan, text, Colors::White);
    const QByteArray bytes = platform::EncodeText(text);
    // BotIds are not reused, so they can run higher than the number of rows. With bots 1 to 3 and
    // bot 2 deleted, the loop still has to reach 3, and id 2 has no row.
    const int highest = core.highestBotId();
    for (int id = 1; id <= highest; ++id) {
        if (!core.rowOf(id))
            continue; // deleted during this run
        BotConnection* c = bnetConnected(core, id);
        if (!c) {
            // Named as every other line about a bot is: by its name, not its number.
            core.console.ConsolePrint(core.nameOf(id) + " is disconnected.", Colors::Red);
        } else if (text == QLatin1String(kRelogonWord)) {
            // The match is exact and case-sensitive, and it exists only here: SendAs says the same
            // word as ordinary chat.
            modBNET::StartLogon(*c);
        } else {
            modBNET::SendChatText(*c, bytes);
        }
    }
    return true;
}

// Unlike SendToAll, this returns true only when the text was handed to an open connection, and it
// doesn't echo the text on the console.
bool SendAs(Core& core, int botId, const QString& text) {
    if (text.isEmpty() || !core.rowOf(botId))
        return false;
    BotConnection* c = bnetConnected(core, botId);
    if (!c) {
        core.console.ConsolePrint(core.nameOf(botId) + " is disconnected.", Colors::Red);
        return false;
    }
    modBNET::SendChatText(*c, platform::EncodeText(text));
    return true;
}

bool SetupDialogClosed(Core& core) {
    return ConnectPath::ConfigWindowGuard(core.net);
}

void ConnectOne(Core& core, int botId) {
    // The row is looked up at the moment of use, since a deletion moves later bots up. A BotId
    // that has been deleted gives 0, and nothing happens. The disconnect and reconnect commands
    // below follow the same rule.
    if (const int row = core.rowOf(botId))
        ConnectPath::Connect(core.net, row);
}

void DisconnectOne(Core& core, int botId) {
    if (const int row = core.rowOf(botId))
        Disconnect::DisconnectCommand(core.net, row);
}

void ReconnectOne(Core& core, int botId) {
    if (const int row = core.rowOf(botId))
        Disconnect::Reconnect(core.net, row);
}

void ConnectAll(Core& core) {
    ConnectPath::ConnectAll(core.net);
}

void DisconnectAll(Core& core) {
    Disconnect::DisconnectAll(core.net);
}

void SetAutoConnect(Core& core, bool on) {
    Disconnect::SetAutoConnect(core.net, on);
}

// False means the bot has no plugin object, and pluginName is then left untouched. Otherwise the
// name is filled in before the dialog is asked for.
bool ShowBotWindow(Core& core, int botId, QByteArray* pluginName) {
    const auto plugin = core.plugin(botId);
    if (!plugin)
        return false;
    if (pluginName)
        *pluginName = plugin->name();
    qint16 id = qint16(botId);
    plugin->ShowDialog(id);
    return true;
}

// An empty pluginName selects the "no plugin" wording, so a name set by ShowBotWindow can be
// passed straight on. The printed line is also returned, for a caller that wants to show it
// elsewhere.
QByteArray SayNoWindow(Core& core, int botId, const QByteArray& pluginName) {
    const QByteArray name = core.nameOf(botId);
    QByteArray line = pluginName.isEmpty()
                          ? name + " has no plugin, so there is no window to show."
                          : name + "'s plugin " + pluginName + " has no window to show.";
    core.console.ConsolePrint(line, Colors::Yellow);
    return line;
}

Applied ApplySettings(Core& core, int botId, const BotSettings& shown, ApplyHow how) {
    const int row = core.rowOf(botId);
    if (!row)
        return Applied::Done;
    BotRecord& r = core.bot(botId);
    // A copy, not a reference: the record is overwritten below, and the old plugin and product are
    // still needed for the fallback and for the comparison.
    const BotSettings stored = r;
    const QString path = core.pathOf(modINI::kConfig);
    if (how.write)
        shown.save(core.ini, path, row);
    // Assigning through the settings part replaces only what the dialog edits; the record's
    // running state, such as Connected, survives.
    BotSettings& settings = r;
    settings = shown;
    // A plugin or product with no choice shown keeps what the bot has.
    if (shown.Plugin.isEmpty())
        r.Plugin = stored.Plugin;
    if (shown.Product.isEmpty())
        r.Product = stored.Product;
    core.botList.setText(row, BotListModel::Name, r.Username);
    core.botList.setText(row, BotListModel::Server, r.Server);

    // Asked once, before CompleteAdd clears the adding flag that the answer depends on.
    const bool adding = AddDelete::InAddMode(core);
    // An empty choice is not a change: stored "A" with nothing shown keeps the present plugin
    // object, while "B" shown replaces it.
    const bool pluginChanged = !shown.Plugin.isEmpty() && shown.Plugin != stored.Plugin;
    // In add mode the plugin is left to CompleteAdd, which creates it itself; doing it here as
    // well would create it twice.
    if (pluginChanged && !adding)
        PluginHost::CreatePluginFor(core, core.plugins, botId);
    if (!shown.Plugin.isEmpty())
        core.botList.setText(row, BotListModel::Plugin, r.Plugin);
    if (!shown.Product.isEmpty())
        core.botList.setIcon(row, Startup::ProductIcon(r.Product));
    // Comes after the record is filled, because the tray item takes its Username, and before the
    // connection lookup below, because this call creates the new bot's connection.
    if (adding)
        AddDelete::CompleteAdd(core);

    if (!how.reconnect)
        return Applied::Done;
    // Our own close: Connected goes false first so it is not taken for a lost connection.
    r.Connected = false;
    BotConnection* c = core.net.connection(botId);
    if (!c)
        return Applied::Done;
    // Both links go down before ConnectBot starts again, so the new attempt doesn't run beside the
    // old session.
    c->close(BotLink::Bnet);
    c->close(BotLink::Bnls);
    // Only a missing hash folder is singled out for the caller. Done covers every other outcome,
    // so it doesn't mean that the bot is connected.
    return ConnectPath::ConnectBot(*c, ConnectPath::Wording::Queue) ==
                   ConnectPath::Begun::NoHashFolder
               ? Applied::HashFolderMissing
               : Applied::Done;
}

namespace {

// A whole number that works as a TCP port; blanks around it are forgiven.
bool isPortNumber(const QByteArray& s) {
    bool ok = false;
    const uint v = s.trimmed().toUInt(&ok);
    // toUInt accepts a leading plus and numbers far above the port range, so both are ruled out
    // separately. " 1080 " passes; "+1080", "70000", "12a" and "-1" do not.
    return ok && v <= 65535 && !s.trimmed().startsWith('+');
}

} // namespace

// Returns the first problem found, in the order address, port, username, password, or nullptr when
// there is none. The texts are literals, so the caller has nothing to free.
const char* ProxyProblem(const BotSettings& shown) {
    if (!shown.UseSOCKS)
        return nullptr;
    if (shown.SOCKSServer.isEmpty())
        return "Your SOCKS address is empty.";
    if (shown.SOCKSPort.isEmpty())
        return "Your SOCKS port is empty.";
    if (!isPortNumber(shown.SOCKSPort))
        return "Your SOCKS port is not a number.";
    // Username and password count only when proxyHasUser() says this kind of proxy takes them;
    // otherwise empty ones are accepted.
    if (shown.proxyHasUser() && shown.SOCKSUser.isEmpty())
        return "Your SOCKS username is empty.";
    if (shown.proxyHasUser() && shown.SOCKSPass.isEmpty())
        return "Your SOCKS password is empty.";
    return nullptr;
}

void CheckHashes(Core& core, const QByteArray& product) {
    const ProductInfo* info = Products::find(product);
    // A product that isn't in the table gets the same answer as one without a hash folder, and the
    // check stops before any file is looked for.
    if (!info || !info->hashFolder) {
        // The chat client logs on without a version check, so it has no game files.
        core.message(int(MessageDoor::Icon::Information),
                     QStringLiteral("The client you have selected uses no hash files."));
        return;
    }
    // Has to run before the check: it sets core.HashFiles for this product, and h below refers to
    // that shared set rather than to a copy.
    LocalHashing::SetHashFiles(core, product);
    const HashFileSet& h = core.HashFiles;
    const QString folder = core.programFolder + QLatin1Char('/') + h.HashFolder;
    const LocalHashing::HashCheck check = LocalHashing::CheckHashFiles(core.programFolder, h);
    if (check == LocalHashing::HashCheck::NoFolder) {
        core.message(int(MessageDoor::Icon::Error),
                     QStringLiteral("The folder that should contain the hashes was not found, "
                                    "please make sure this folder exists:") +
                         folder);
    } else if (check == LocalHashing::HashCheck::Ok) {
        core.message(
            int(MessageDoor::Icon::Information),
            QStringLiteral(
                "The hash files for the client you have selected were successfully found."));
    } else {
        core.message(int(MessageDoor::Icon::Error),
                     QStringLiteral("One or more hash files could not be found, please make "
                                    "sure the following files exist:\n") +
                         h.HashFile1 + QLatin1Char('\n') + h.HashFile2 + QLatin1Char('\n') +
                         h.HashFile3);
    }
}

QString ProgramSettingsFile(Core& core) {
    return core.pathOf(QStringLiteral("Quorvil.ini"));
}

bool SaveProgramSettings(Core& core, const ProgramSettings& shown) {
    // All the values are collected first and handed over in a single edit of the "Program"
    // section, instead of one write per key.
    QList<platform::IniChange> changes{{"BNLSBotId", shown.BNLSBotId},
                                       {"BNLSPassword", shown.BNLSPassword},
                                       {"BNLSServer", shown.DefaultBNLSServer}};
    // Keys count from 1 and the list from 0, so entry 0 becomes Server1. value() gives an empty
    // entry past the end: with two servers, Server3 and Server4 are written empty, which clears
    // older ones.
    for (int i = 0; i < 4; ++i)
        changes.append({"Server" + QByteArray::number(i + 1), shown.BattleNetServers.value(i)});
    // On failure the function leaves before the reload, so the settings in memory stay as they
    // were.
    if (!core.ini.editSection(ProgramSettingsFile(core), "Program", changes))
        return false;
    // Read back from the file rather than copied from `shown`, so the running program uses what
    // was stored.
    core.loadProgramSettings();
    return true;
}

} // namespace Commands

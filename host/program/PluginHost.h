#pragma once

#include <QByteArray>
#include <QString>

class PluginSet;
class Registry;

// Plugins/ discovery and registration, and making a bot's plugin object.
namespace PluginHost {

// Lists the shared plugin folder (when one is set) and then the program
// folder's Plugins/ (".dll" and ".qvp", case as written), fills the setup
// dialog's list and registers each library. A name found in both is listed
// once and the program folder's copy is the one registered. Quiet about
// failures, except a registration that throws: one red line per plugin.
void ListPlugins(Registry& registry);
// The installed program's own plugin folder, read before the user's
// Plugins/; empty (the default) for none.
void SetSharedPluginFolder(const QString& folder);
QString SharedPluginFolder();

// Without windows (the headless service) a plugin whose library links the
// widget library is not made: one line per bot says so, and the bot runs
// without a plugin.
void SetWindowless(bool windowless);
bool Windowless();

// How long discovery waits for one library's "DllRegisterServer".
inline constexpr int kRegisterTimeoutMs = 10000;

// Registers one plugin library with the component service (its entry point
// on a thread of its own, waiting at most `timeoutMs`); true when it ran to
// its end in time. An exception it throws ends the registration (false) and
// is described in *thrown.
bool RegisterLibrary(const QString& path, int timeoutMs = kRegisterTimeoutMs,
                     QString* thrown = nullptr);

// Creates the bot's plugin object from its Plugin name, hands it a fresh Host
// API object and calls LoadForm. On failure the bot keeps no plugin object,
// a red console line says so, and false comes back.
bool CreatePluginFor(Registry& registry, PluginSet& plugins, int botId);

QByteArray ProgramIdentifier(const QByteArray& pluginName);

} // namespace PluginHost

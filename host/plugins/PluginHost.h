#pragma once

#include <QByteArray>
#include <QString>

class Core;

// Plugins/ discovery and registration, and making a bot's plugin object.
namespace PluginHost {

// Lists Plugins/ (".dll" and ".qvp", case as written), fills the setup
// dialog's list and registers each library. Quiet about failures.
void ListPlugins(Core& core);
// Runs the library's "DllRegisterServer" on a thread of its own, waiting at
// most `timeoutMs`; true when it ran to its end in time.
bool RegisterLibrary(const QString& path, int timeoutMs = 10000);

// Creates the bot's plugin object from its Plugin name, hands it a fresh Host
// API object and calls LoadForm. On failure the bot keeps no plugin object,
// a red console line says so, and false comes back.
bool CreatePluginFor(Core& core, int botId);

QByteArray ProgramIdentifier(const QByteArray& pluginName);

} // namespace PluginHost

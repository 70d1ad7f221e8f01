#pragma once

#include <QByteArray>
#include <QObject>

namespace Lumetta {

// The Host API object given last to any plugin object, one per process, and
// the calls the windows and the plugin make through it.
namespace HostLink {

QObject* HostApi();
void SetHostApi(QObject* api);

// Calls the Host API's WriteConsole / SendText for the bot; quietly nothing
// without a Host API.
void WriteConsole(const QByteArray& message, qint16 botId);
void SendText(const QByteArray& text, qint16 botId);
// The bot's setting `name` through the Host API; empty without one.
QByteArray GetSetting(const QByteArray& name, qint16 botId);
// Sets the bot's setting `name`; quietly nothing without a Host API.
void WriteSetting(const QByteArray& name, const QByteArray& value, qint16 botId);

} // namespace HostLink
} // namespace Lumetta

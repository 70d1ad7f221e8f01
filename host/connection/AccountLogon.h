#pragma once

#include <QByteArray>
#include <QtGlobal>

class BotConnections;

// Account logon and creation, once the server accepted version and keys:
// the older double-hashed proof or Warcraft III's NLS, by BNLS or locally.
namespace AccountLogon {

void StartAccountLogon(BotConnections& net, int botId);
// Frees the bot's NLS state in the hashing library, if it holds one.
void ReleaseNLS(BotConnections& net, int botId);
// The account packets, by id; false for an id that is not one.
bool ParseAccountPacket(BotConnections& net, quint8 id, const QByteArray& packet, int botId);

} // namespace AccountLogon

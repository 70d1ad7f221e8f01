#pragma once

#include <QByteArray>
#include <QtGlobal>

class BotConnections;

// The first half of a bot's logon on Battle.net: SID_AUTH_INFO, the server's
// version challenge and its verdict on the game version and CD-keys.
namespace BnetLogon {

// Logon start: the first packet after the protocol byte.
void SendAuthInfo(BotConnections& net, int botId);
// SID_AUTH_CHECK from the key data BNLS gave.
void SendAuthCheck(BotConnections& net, int botId);
// The server's SID_AUTH_INFO and SID_AUTH_CHECK; false for any other id.
bool ParseLogonPacket(BotConnections& net, quint8 id, const QByteArray& packet, int botId);

} // namespace BnetLogon

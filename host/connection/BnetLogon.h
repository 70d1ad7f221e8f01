#pragma once

#include <QByteArray>
#include <QtGlobal>

class BotConnection;

// The first half of a bot's logon on Battle.net: SID_AUTH_INFO, the server's
// version challenge and its verdict on the game version and CD-keys.
namespace BnetLogon {

// Logon start: the first packet after the protocol byte.
void SendAuthInfo(BotConnection& c);
// SID_AUTH_CHECK from the key data BNLS gave.
void SendAuthCheck(BotConnection& c);
// The server's SID_AUTH_INFO and SID_AUTH_CHECK; false for any other id.
bool ParseLogonPacket(BotConnection& c, quint8 id, const QByteArray& packet);

} // namespace BnetLogon

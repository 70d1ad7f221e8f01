#pragma once

#include <QByteArray>
#include <QtGlobal>

class BotConnections;

// What follows "Logon passed.": chat, or first the realm for a product that
// logs on to one (Diablo II's expansion).
namespace RealmLogon {

void AfterLogonPassed(BotConnections& net, int botId);
// The realm logon request, once BNLS has hashed the realm password.
void SendLogonRealmEx(BotConnections& net, const QByteArray& hash, int botId);
// SID_QUERYREALMS and SID_LOGONREALMEX; false for any other id.
bool ParseRealmPacket(BotConnections& net, quint8 id, const QByteArray& packet, int botId);

} // namespace RealmLogon

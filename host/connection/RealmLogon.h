#pragma once

#include <QByteArray>
#include <QtGlobal>

class BotConnection;

// What follows "Logon passed.": chat, or first the realm for a product that
// logs on to one (Diablo II's expansion).
namespace RealmLogon {

void AfterLogonPassed(BotConnection& c);
// The realm logon request, once BNLS has hashed the realm password.
void SendLogonRealmEx(BotConnection& c, const QByteArray& hash);
// SID_QUERYREALMS and SID_LOGONREALMEX; false for any other id.
bool ParseRealmPacket(BotConnection& c, quint8 id, const QByteArray& packet);

} // namespace RealmLogon

#pragma once

#include <QByteArray>
#include <QtGlobal>

class BotConnection;
class Registry;

// Account logon and creation, once the server accepted version and keys:
// the older double-hashed proof or Warcraft III's NLS, by BNLS or locally.
namespace AccountLogon {

void StartAccountLogon(BotConnection& c);
// Frees the bot's NLS state in the hashing library, if it holds one.
void ReleaseNLS(Registry& registry, int botId);
// The account packets, by id; false for an id that is not one.
bool ParseAccountPacket(BotConnection& c, quint8 id, const QByteArray& packet);

} // namespace AccountLogon

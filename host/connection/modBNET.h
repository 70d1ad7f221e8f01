#pragma once

#include "AccountLogon.h"
#include "BnetLogon.h"
#include "ChatPhase.h"

#include <QByteArray>

class BotConnections;

// The Battle.net side of a bot: every packet it receives goes to the phase
// that answers it (BnetLogon, RealmLogon, AccountLogon, ChatPhase).
namespace modBNET {

// Every Battle.net packet a bot receives, whole, header included.
void ParseBnetPacket(BotConnections& net, const QByteArray& packet, int botId);
// The two console lines for a packet no phase answers.
void ReportUnhandled(BotConnections& net, const QByteArray& packet);

// What the rest of the program calls on the Battle.net side, by the names it knows.
using AccountLogon::ReleaseNLS;
using BnetLogon::SendAuthInfo;
using ChatPhase::SendChatText;

} // namespace modBNET

#pragma once

#include "AccountLogon.h"
#include "BnetLogon.h"
#include "ChatPhase.h"

#include <QByteArray>

class BotConnection;
class BotConnections;
class Console;

// The Battle.net side of a bot: every packet it receives goes to the phase
// that answers it (BnetLogon, RealmLogon, AccountLogon, ChatPhase).
namespace modBNET {

// Every Battle.net packet a bot receives, whole, header included.
void ParseBnetPacket(BotConnection& c, const QByteArray& packet);
// The same by BotId (tests, fuzzers, benchmarks); nothing for no such bot.
void ParseBnetPacket(BotConnections& net, const QByteArray& packet, int botId);
// The two console lines for a packet no phase answers.
void ReportUnhandled(Console& console, const QByteArray& packet);
// The logon from its start on an open connection: the protocol byte, then
// SID_AUTH_INFO (a fresh connection, or the send box's word that repeats it).
void StartLogon(BotConnection& c);

// What the rest of the program calls on the Battle.net side, by the names it knows.
using AccountLogon::ReleaseNLS;
using BnetLogon::SendAuthInfo;
using ChatPhase::SendChatText;

} // namespace modBNET

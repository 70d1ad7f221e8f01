#pragma once

#include <QByteArray>
#include <QtGlobal>

class Core;

// The Battle.net side of a bot: the logon, the account logon, the chat phase.
namespace modBNET {

// Every Battle.net packet a bot receives, whole, header included.
void ParseBnetPacket(Core& core, const QByteArray& packet, int botId);

// Logon start: the first packet after the protocol byte.
void SendAuthInfo(Core& core, int botId);
// SID_AUTH_CHECK from the key data BNLS gave.
void SendAuthCheck(Core& core, int botId);

// Account logon, after the version and keys were accepted.
void StartAccountLogon(Core& core, int botId);
// Frees the bot's NLS state in the hashing library, if it holds one.
void ReleaseNLS(Core& core, int botId);
// After "Logon passed.": chat, or the realm for a Diablo II expansion bot.
void AfterLogonPassed(Core& core, int botId);
// The realm logon request, once BNLS has hashed the realm password.
void SendLogonRealmEx(Core& core, const QByteArray& hash, int botId);
void EnterChat(Core& core, int botId);

// One line of chat as the bot; echoed to its plugin unless it is a command.
void SendChatText(Core& core, const QByteArray& text, int botId);

// Chat-phase and account packets, by id; each returns false for an id it does not handle.
bool ParseChatPacket(Core& core, quint8 id, const QByteArray& packet, int botId);
bool ParseAccountPacket(Core& core, quint8 id, const QByteArray& packet, int botId);
void ReportUnhandled(Core& core, const QByteArray& packet);

} // namespace modBNET

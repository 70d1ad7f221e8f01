#pragma once

#include <QByteArray>
#include <QtGlobal>

class BotConnections;

// The Battle.net side of a bot: the logon, the account logon, the chat phase.
namespace modBNET {

// Every Battle.net packet a bot receives, whole, header included.
void ParseBnetPacket(BotConnections& net, const QByteArray& packet, int botId);

// Logon start: the first packet after the protocol byte.
void SendAuthInfo(BotConnections& net, int botId);
// SID_AUTH_CHECK from the key data BNLS gave.
void SendAuthCheck(BotConnections& net, int botId);

// Account logon, after the version and keys were accepted.
void StartAccountLogon(BotConnections& net, int botId);
// Frees the bot's NLS state in the hashing library, if it holds one.
void ReleaseNLS(BotConnections& net, int botId);
// After "Logon passed.": chat, or the realm for a Diablo II expansion bot.
void AfterLogonPassed(BotConnections& net, int botId);
// The realm logon request, once BNLS has hashed the realm password.
void SendLogonRealmEx(BotConnections& net, const QByteArray& hash, int botId);
void EnterChat(BotConnections& net, int botId);

// One line of chat as the bot; echoed to its plugin unless it is a command.
// Every line goes out at the server's pace (ChatQueue): at once while the
// allowance lasts, else in its turn, in the order said.
void SendChatText(BotConnections& net, const QByteArray& text, int botId);
// Sends what waits and whose turn has come; the queue's timer calls it.
void SendQueuedChat(BotConnections& net, int botId);
// The connection ended: what waits is dropped, with a line that says so.
void DropChatQueue(BotConnections& net, int botId);

// Chat-phase and account packets, by id; each returns false for an id it does not handle.
bool ParseChatPacket(BotConnections& net, quint8 id, const QByteArray& packet, int botId);
bool ParseAccountPacket(BotConnections& net, quint8 id, const QByteArray& packet, int botId);
void ReportUnhandled(BotConnections& net, const QByteArray& packet);

} // namespace modBNET

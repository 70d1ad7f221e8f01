#pragma once

#include <QByteArray>
#include <QtGlobal>

class BotConnections;

// From a bot's connect until it is in chat, a deadline runs. A logon that
// stalls on the way (a BNLS server that drops or never answers, a proxy that
// never replies, a road that simply ends) is closed with a line that says
// where it stood, and tried again later, each time after a longer wait.
// A server's refusal (a Status text such as "Incorrect Key") is a verdict,
// not a stall: the bot stays connected and idle.
namespace LogonWatch {

// Wires the bot's two timers; called when its sockets are made.
void Attach(BotConnections& net, int botId);

// A logon starts: arms the deadline and drops any retry still waiting.
void Begin(BotConnections& net, int botId);
// The server took the bot into chat: the watch ends and earlier stalls are forgotten.
void ReachedChat(BotConnections& net, int botId);
// The server refused the logon and said why: the watch ends, nothing is retried.
void Verdict(BotConnections& net, int botId);
// A refusal the server gave no words of its own for: a red line of the bot's
// name and `what`, the Status, then the verdict. Real servers ban addresses
// that keep coming back with refused keys or passwords, so only the user's
// own connect tries again.
void Refused(BotConnections& net, int botId, const QByteArray& what, const char* status);
// The user closed the bot: the watch ends, a waiting retry is dropped.
void Stop(BotConnections& net, int botId);
// The server closed or reset the Battle.net connection: a logon on its way
// stalls at once (nothing can answer it now); a bot that was in chat is
// tried again after the growing delay plus a random spread, so that hundreds
// of bots a server dropped together do not come back in the same second.
// Returns true when a retry now waits.
bool LostConnection(BotConnections& net, int botId);
// "Reconnecting in 20 s" while such a retry waits; the watchdog refreshes it.
void ShowReconnecting(BotConnections& net, int botId);

bool InLogon(BotConnections& net, int botId);
// Where the logon stands, in words that follow "waiting for" and such.
void SetStage(BotConnections& net, int botId, const QByteArray& stage);
QByteArray Stage(BotConnections& net, int botId);
// The stage that follows from a packet the bot has just sent.
void Sent(BotConnections& net, int botId, bool toBNLS, quint8 id);

// Ends a logon that cannot go on: closes both connections, writes a red line
// of the bot's name, `what` and the stage, and schedules the next try.
void Stall(BotConnections& net, int botId, const QByteArray& what);

// How long the n-th stall in a row waits before the next try.
int RetryDelayMs(const BotConnections& net, int stalls);

} // namespace LogonWatch

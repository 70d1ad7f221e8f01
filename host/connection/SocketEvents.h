#pragma once

#include <QByteArray>
#include <QtGlobal>

class BotConnections;

// What a bot's connection events set off in its logon and chat: a ready
// Battle.net link starts the logon, a ready BNLS link is authorized, whole
// packets go to modBNET and modBNLS, and a bot whose retry is due connects
// again; and the timers of the connect queue, the watchdog and the
// reconnection walk.
namespace SocketEvents {

// Wires the events of every connection `net` makes from now on.
void Wire(BotConnections& net);
// The watchdog, the reconnection walk and the queue, wired to their timers.
void StartTimers(BotConnections& net);

// Entries by BotId for the program's commands and for tests; nothing for no
// such bot. A close of ours is never reported as the peer's.
void CloseBnet(BotConnections& net, int botId);
void CloseBNLS(BotConnections& net, int botId);
void ConnectBnet(BotConnections& net, int botId, const QByteArray& host, quint16 port);
// Bytes fed to the bot as if its link had read them, handled whole before
// the call returns (tests, fuzzers and benchmarks).
void OnBnetData(BotConnections& net, int botId, const QByteArray& bytes);
void OnBNLSData(BotConnections& net, int botId, const QByteArray& bytes);

} // namespace SocketEvents

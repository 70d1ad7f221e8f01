#pragma once

#include <QByteArray>

class BotConnection;
class BotConnections;

// A bot's two sockets and what their events set off.
namespace SocketEvents {

// Input is taken in slices so the window's own events run between them: per
// slice at most one read of this size (also each socket's read buffer).
inline constexpr qsizetype kReadChunk = 256 * 1024;

// Connects a new connection's sockets to the handlers below.
void Wire(BotConnections& net, BotConnection& connection);

// Our own closes and (re)connects; a close we make is never reported as the peer's.
void CloseBnet(BotConnections& net, int botId);
void CloseBNLS(BotConnections& net, int botId);
void ConnectBnet(BotConnections& net, int botId, const QByteArray& host, quint16 port);
void ConnectBNLS(BotConnections& net, int botId, const QByteArray& host, quint16 port);

// Handlers, public so tests and the fuzzers can feed them bytes directly.
// Bytes fed this way are handled whole before the call returns.
void OnBnetConnected(BotConnections& net, int botId);
void OnBnetData(BotConnections& net, int botId, const QByteArray& bytes);
void OnBNLSConnected(BotConnections& net, int botId);
void OnBNLSData(BotConnections& net, int botId, const QByteArray& bytes);
void OnBNLSClosedByPeer(BotConnections& net, int botId);
void OnBnetClosedByPeer(BotConnections& net, int botId);

// What the sockets' data events run: one bounded slice of the bot's input
// (at most kSlicePackets packets, a few milliseconds), the rest in later turns
// of the event loop so the window keeps answering.
inline constexpr int kSlicePackets = 256;
void PumpBnet(BotConnections& net, int botId);
void PumpBNLS(BotConnections& net, int botId);

// The watchdog, the reconnection walk and the queue, wired to their timers.
void StartTimers(BotConnections& net);

} // namespace SocketEvents

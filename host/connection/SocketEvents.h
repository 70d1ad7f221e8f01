#pragma once

#include <QByteArray>

class Core;

// A bot's two sockets and what their events set off.
namespace SocketEvents {

void CreateBotSockets(Core& core, int botId);
void DestroyBotSockets(Core& core, int botId);

// Our own closes and (re)connects; a close we make is never reported as the peer's.
void CloseBnet(Core& core, int botId);
void CloseBNLS(Core& core, int botId);
void ConnectBnet(Core& core, int botId, const QByteArray& host, quint16 port);
void ConnectBNLS(Core& core, int botId, const QByteArray& host, quint16 port);

// Handlers, public so tests and the fuzzers can feed them bytes directly.
// Bytes fed this way are handled whole before the call returns.
void OnBnetConnected(Core& core, int botId);
void OnBnetData(Core& core, int botId, const QByteArray& bytes);
void OnBNLSConnected(Core& core, int botId);
void OnBNLSData(Core& core, int botId, const QByteArray& bytes);
void OnBNLSClosedByPeer(Core& core, int botId);

// What the sockets' data events run: one bounded slice of the bot's input
// (at most kSlicePackets packets, a few milliseconds), the rest in later turns
// of the event loop so the window keeps answering.
inline constexpr int kSlicePackets = 256;
void PumpBnet(Core& core, int botId);
void PumpBNLS(Core& core, int botId);

// The watchdog, the reconnection walk and the queue, wired to their timers.
void StartTimers(Core& core);

} // namespace SocketEvents

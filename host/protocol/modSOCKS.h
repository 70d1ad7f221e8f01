#pragma once

#include <QByteArray>

class Core;

// The SOCKS 4 connect request that opens the way to the bot's server.
namespace modSOCKS {

// Resolves the bot's Server without blocking the window, then writes the
// 9-byte request to its Battle.net socket (0.0.0.0 when it does not resolve).
void SendSOCKSRequest(Core& core, int botId);
// The request for an address given as dotted text; empty address text: 0.0.0.0.
QByteArray BuildRequest(const QByteArray& dottedAddress, bool* ok);

} // namespace modSOCKS

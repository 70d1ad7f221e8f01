#pragma once

#include "protocol/modSOCKS.h"

class BotConnections;

namespace modSOCKS {

// Resolves the bot's Server without blocking the window, then writes the
// 9-byte request to its Battle.net socket (0.0.0.0 when it does not resolve).
void SendSOCKSRequest(BotConnections& net, int botId);

} // namespace modSOCKS

#pragma once

#include "protocol/modSOCKS.h"

class Core;

namespace modSOCKS {

// Resolves the bot's Server without blocking the window, then writes the
// 9-byte request to its Battle.net socket (0.0.0.0 when it does not resolve).
void SendSOCKSRequest(Core& core, int botId);

} // namespace modSOCKS

#pragma once

#include "protocol/HashFiles.h"

class Core;

// The local road's product facts applied to the program and to a bot.
namespace LocalHashing {

// Fills core's HashFiles for the product (case ignored); other codes leave it as it was.
void SetHashFiles(Core& core, const QByteArray& product);
// The local version byte of the bot's product, case ignored; others unchanged.
void SetVersionByte(Core& core, int botId);

} // namespace LocalHashing

#pragma once

#include "protocol/HashFiles.h"

class Registry;
struct BotRecord;

// The local road's product facts applied to the program and to a bot.
namespace LocalHashing {

// Fills the registry's HashFiles for the product (case ignored); other codes leave it as it was.
void SetHashFiles(Registry& registry, const QByteArray& product);
// The local version byte of the bot's product, case ignored; others unchanged.
void SetVersionByte(BotRecord& bot);

} // namespace LocalHashing

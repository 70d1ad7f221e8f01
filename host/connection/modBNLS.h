#pragma once

#include "protocol/BnlsCodec.h"

#include <QByteArray>
#include <QtGlobal>

class Core;

// The BNLS side of a bot's logon.
namespace modBNLS {

// One whole BNLS message (length, id, body) that arrived for the bot.
void ParseBNLSPacket(Core& core, const QByteArray& message, int botId);

int BNLSProductId(Core& core, int botId);

} // namespace modBNLS

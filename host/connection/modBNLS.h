#pragma once

#include "protocol/BnlsCodec.h"

#include <QByteArray>
#include <QtGlobal>

class BotConnections;

// The BNLS side of a bot's logon.
namespace modBNLS {

// One whole BNLS message (length, id, body) that arrived for the bot.
void ParseBNLSPacket(BotConnections& net, const QByteArray& message, int botId);

int BNLSProductId(BotConnections& net, int botId);

} // namespace modBNLS

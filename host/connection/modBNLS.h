#pragma once

#include "protocol/BnlsCodec.h"

#include <QByteArray>
#include <QtGlobal>

class BotConnection;
class BotConnections;
struct BotRecord;

// The BNLS side of a bot's logon.
namespace modBNLS {

// One whole BNLS message (length, id, body) that arrived for the bot.
void ParseBNLSPacket(BotConnection& c, const QByteArray& message);
// The same by BotId (tests and fuzzers); nothing for no such bot.
void ParseBNLSPacket(BotConnections& net, const QByteArray& message, int botId);

int BNLSProductId(const BotRecord& bot);

} // namespace modBNLS

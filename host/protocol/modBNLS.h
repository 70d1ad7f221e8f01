#pragma once

#include <QByteArray>
#include <QtGlobal>

class Core;

// The BNLS side of a bot's logon.
namespace modBNLS {

// One whole BNLS message (length, id, body) that arrived for the bot.
void ParseBNLSPacket(Core& core, const QByteArray& message, int botId);

quint32 CRC32(const QByteArray& bytes);
// CRC-32 of the password followed by the server code as 8 uppercase hex digits.
quint32 BNLSChecksum(const QByteArray& password, quint32 serverCode);
int BNLSProductId(Core& core, int botId);

} // namespace modBNLS

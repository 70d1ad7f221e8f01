#pragma once

#include <QByteArray>

// The SOCKS 4 connect request that opens the way to the bot's server.
namespace modSOCKS {

// The request for an address given as dotted text; empty address text: 0.0.0.0.
QByteArray BuildRequest(const QByteArray& dottedAddress, bool* ok);

// A reply of no known code as the console shows it: its bytes as they came,
// the first kShownReplyBytes of them and the length of a longer one, so a
// proxy that sends a flood makes one short line, as an unhandled packet does.
inline constexpr qsizetype kShownReplyBytes = 64;
QByteArray ShownReply(const QByteArray& reply);

} // namespace modSOCKS

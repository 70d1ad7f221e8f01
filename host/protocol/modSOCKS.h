#pragma once

#include <QByteArray>

// The SOCKS 4 connect request that opens the way to the bot's server.
namespace modSOCKS {

// The request for an address given as dotted text; empty address text: 0.0.0.0.
QByteArray BuildRequest(const QByteArray& dottedAddress, bool* ok);

} // namespace modSOCKS

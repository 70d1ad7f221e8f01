#pragma once

#include <QByteArray>

namespace W3Icons {

// Name of the Warcraft III portrait icon for a tier (1 to 4) and a one-letter race code
// ("H", "O", "N", "U", "R"); unknown tiers and races get an "unknown ..." name.
QByteArray GetW3IconName(int tier, const QByteArray& race);

} // namespace W3Icons

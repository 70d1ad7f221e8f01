#pragma once

#include <QByteArrayView>

namespace Lumetta {

// The two rules that choose a user's icons in the channel list: numbers in
// the icon set (ImgLst).
namespace ListIcons {

// By the flags first, when they alone name an icon, else by the product code
// that starts the statstring; 0 when neither names one.
qint16 GetUserIcon(QByteArrayView statstring, int flags);
// By the round trip in milliseconds; a negative ping has an icon of its own.
qint16 GetPingIcon(int ping);

} // namespace ListIcons
} // namespace Lumetta

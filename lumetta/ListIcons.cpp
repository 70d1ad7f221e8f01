#include "ListIcons.h"

#include <protocol/ProductTable.h>

namespace Lumetta::ListIcons {

qint16 GetUserIcon(QByteArrayView statstring, int flags) {
    switch (flags) {
    case 1:
        return 1;
    case 2:
        return 6;
    case 4:
        return 9;
    case 0x20:
        return 10;
    case 0x200000:
        return 22;
    default:
        break;
    }
    // Every code is four bytes: a shorter statstring names no product. Each
    // join and listed user asks, so the codes are compared as they stand.
    if (statstring.size() < 4)
        return 0;
    return qint16(Products::chatIconOf(statstring.data()));
}

qint16 GetPingIcon(int ping) {
    if (ping < 0)
        return 15;
    if (ping < 200)
        return 16;
    if (ping <= 300)
        return 17;
    if (ping <= 400)
        return 18;
    if (ping <= 600)
        return 19;
    if (ping <= 1200)
        return 20;
    return 21;
}

} // namespace Lumetta::ListIcons

#pragma once

#include <QColor>
#include <QtGlobal>

namespace platform {

// Colours are kept the Windows way, 0x00BBGGRR: blue high, red low.
inline QColor FromBgr(quint32 bgr) {
    return QColor(int(bgr & 0xFF), int((bgr >> 8) & 0xFF), int((bgr >> 16) & 0xFF));
}

} // namespace platform

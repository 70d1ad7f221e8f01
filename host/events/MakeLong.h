#pragma once

#include <QByteArrayView>
#include <QtGlobal>

namespace BnetBotHelpers {

// The first four bytes of x as a little-endian two's-complement 32-bit value; 0 when x is
// shorter than four bytes. Bytes after the fourth are ignored.
qint32 MakeLong(QByteArrayView x);

} // namespace BnetBotHelpers

#include "MakeLong.h"

namespace BnetBotHelpers {

qint32 MakeLong(QByteArrayView x) {
    if (x.size() < 4)
        return 0;
    // Assemble unsigned so the top byte cannot overflow a signed shift.
    const quint32 value = quint32(quint8(x[0])) | quint32(quint8(x[1])) << 8 |
                          quint32(quint8(x[2])) << 16 | quint32(quint8(x[3])) << 24;
    return qint32(value);
}

} // namespace BnetBotHelpers

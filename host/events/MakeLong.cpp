/*
 * Reads a four-byte number by checking the length, then calling PacketReader::dwordAt.
 */
#include "MakeLong.h"

#include "protocol/PacketReader.h"

namespace BnetBotHelpers {

qint32 MakeLong(QByteArrayView x) {
    return x.size() < 4 ? 0 : PacketReader::dwordAt(x, 0);
}

} // namespace BnetBotHelpers

/*
 * Cuts text at its first zero byte through PacketReader::stringAt.
 */
#include "modFunctions.h"

#include "protocol/PacketReader.h"

namespace modFunctions {

QByteArray CutAtNull(const QByteArray& text) {
    return PacketReader::stringAt(text, 0);
}

} // namespace modFunctions

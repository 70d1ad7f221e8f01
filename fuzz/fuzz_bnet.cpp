// Arbitrary Battle.net packets, framed or not, into ParseBnetPacket.
#include "FuzzCore.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzCore::run(data, size, [](Core& core, QByteArray bytes, int botId) {
        // Mostly well-framed so the handlers are reached; an odd first byte
        // hands the bytes over unframed.
        if (!bytes.isEmpty() && (quint8(bytes[0]) & 1) == 0) {
            const char id = bytes[0];
            bytes = QByteArray(1, char(0xFF)) + id +
                    PacketWriter::MakeWORD(qint16(bytes.size() + 3)) + bytes.mid(1);
        }
        // The realm reply names an address to connect to: keep it on a
        // loopback range no test or server uses.
        if (bytes.size() >= 24 && quint8(bytes[1]) == 0x3E) {
            bytes[20] = char(127);
            bytes[21] = char(254);
        }
        modBNET::ParseBnetPacket(core.net, bytes, botId);
    });
    return 0;
}

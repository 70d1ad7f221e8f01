// Arbitrary BNLS messages into ParseBNLSPacket, and the Battle.net packets
// their answers lead to.
#include "FuzzCore.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzCore::run(data, size, [](Core& core, QByteArray bytes, int botId) {
        if (!bytes.isEmpty() && (quint8(bytes[0]) & 1) == 0) {
            const char id = bytes[0];
            bytes = PacketWriter::MakeWORD(qint16(bytes.size() + 2)) + id + bytes.mid(1);
        }
        modBNLS::ParseBNLSPacket(core.net, bytes, botId);
    });
    return 0;
}

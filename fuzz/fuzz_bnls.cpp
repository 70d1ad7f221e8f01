// Arbitrary BNLS messages into ParseBNLSPacket, and the Battle.net packets
// their answers lead to.
#include "FuzzCore.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzCore::run(data, size, [](Core& core, QByteArrayView bytes, int botId) {
        QByteArray message;
        // An even first byte is also the message id, so framed messages carry only even ids; an
        // odd id can come only from unframed bytes.
        if (!bytes.isEmpty() && (quint8(bytes[0]) & 1) == 0) {
            // The length counts its own two bytes: 5 input bytes give 07 00, the id and 4 more.
            const qsizetype length = bytes.size() + 2;
            message.reserve(length);
            message.append(char(length & 0xFF)).append(char((length >> 8) & 0xFF));
            message.append(bytes[0]).append(bytes.sliced(1));
        } else {
            message = bytes.toByteArray();
        }
        modBNLS::ParseBNLSPacket(core.net, message, botId);
    });
    return 0;
}

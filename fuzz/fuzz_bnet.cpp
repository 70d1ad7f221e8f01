// Arbitrary Battle.net packets, framed or not, into ParseBnetPacket.
#include "FuzzCore.h"

#include "host/protocol/MessageIds.h"

#include <iterator>

namespace {

constexpr quint8 kHandled[] = {SID_NULL,
                               SID_ENTERCHAT,
                               SID_GETCHANNELLIST,
                               SID_CHATEVENT,
                               SID_CHECKAD,
                               SID_MESSAGEBOX,
                               SID_PING,
                               SID_READUSERDATA,
                               SID_CREATEACCOUNT,
                               SID_GETICONDATA,
                               SID_GETLADDERDATA,
                               SID_QUERYREALMS,
                               SID_LOGONRESPONSE2,
                               SID_LOGONREALMEX,
                               SID_WARCRAFTGENERAL,
                               SID_NEWS_INFO,
                               SID_AUTH_INFO,
                               SID_AUTH_CHECK,
                               SID_AUTH_ACCOUNTCREATE,
                               SID_AUTH_ACCOUNTLOGON,
                               SID_AUTH_ACCOUNTLOGONPROOF,
                               SID_SETEMAIL,
                               SID_FRIENDSLIST};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzCore::run(data, size, [](Core& core, QByteArrayView bytes, int botId) {
        QByteArray packet;
        // Mostly well-framed so the handlers are reached; an odd first byte
        // hands the bytes over unframed.
        if (!bytes.isEmpty() && (quint8(bytes[0]) & 1) == 0) {
            // Three in four carry an id the program handles, so that its
            // handlers, not only the report of unknown packets, get the bytes.
            const quint8 raw = quint8(bytes[0]);
            const char id =
                (raw & 6) ? char(kHandled[(raw >> 3) % std::size(kHandled)]) : char(raw);
            const qsizetype length = bytes.size() + 3;
            packet.reserve(length);
            packet.append(char(0xFF)).append(id);
            packet.append(char(length & 0xFF)).append(char((length >> 8) & 0xFF));
            packet.append(bytes.sliced(1));
        } else {
            packet = bytes.toByteArray();
        }
        // The realm reply names an address to connect to: keep it on a
        // loopback range no test or server uses.
        if (packet.size() >= 24 && quint8(packet[1]) == 0x3E) {
            packet[20] = char(127);
            packet[21] = char(254);
        }
        modBNET::ParseBnetPacket(core.net, packet, botId);
    });
    return 0;
}

#include "modBNET.h"

#include "HashFiles.h"

#include "registry/Core.h"

namespace modBNET {

void SendAuthInfo(Core& core, int botId) {
    BotRecord& b = core.bot(botId);
    if (b.Hashing)
        LocalHashing::SetVersionByte(core, botId);
    PacketBuffer& p = core.packet;
    p.InsertDWORD(0);
    p.InsertNonNTString("68XI");
    p.InsertNonNTString(b.Product.leftJustified(4, '\0', true));
    p.InsertDWORD(b.VersionByte);
    p.InsertDWORD(0);
    p.InsertDWORD(0);
    p.InsertDWORD(1152);
    p.InsertDWORD(4147);
    p.InsertDWORD(4147);
    p.InsertNTString("USA");
    p.InsertNTString("United States");
    p.SendPacket(0x50, botId);
}

void SendAuthCheck(Core&, int) {}
void StartAccountLogon(Core&, int) {}
void AfterLogonPassed(Core& core, int botId) { EnterChat(core, botId); }

void ParseBnetPacket(Core& core, const QByteArray& packet, int botId) {
    if (packet.size() < 2)
        return;
    const quint8 id = quint8(packet[1]);
    switch (id) {
    case 0x00:
        core.packet.SendPacket(0x00, botId);
        return;
    case 0x25:
        core.packet.InsertData(packet.mid(4, 4));
        core.packet.SendPacket(0x25, botId);
        return;
    default:
        break;
    }
    if (ParseAccountPacket(core, id, packet, botId) || ParseChatPacket(core, id, packet, botId))
        return;
    ReportUnhandled(core, packet);
}

bool ParseAccountPacket(Core&, quint8, const QByteArray&, int) { return false; }

} // namespace modBNET

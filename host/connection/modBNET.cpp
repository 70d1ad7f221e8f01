#include "modBNET.h"

#include "AccountLogon.h"
#include "BnetLogon.h"
#include "ChatPhase.h"
#include "RealmLogon.h"

#include "BotConnections.h"
#include "protocol/BnetCodec.h"
#include "protocol/MessageIds.h"
#include "protocol/PacketReader.h"
#include "registry/Registry.h"

namespace modBNET {

void ParseBnetPacket(BotConnections& net, const QByteArray& packet, int botId) {
    if (packet.size() < 2)
        return;
    // What the handlers write without a name ("Logon passed.") is this bot's.
    Console::About about(net.console, botId);
    const quint8 id = quint8(packet[1]);
    switch (id) {
    case SID_NULL:
        net.packet.SendPacket(SID_NULL, botId);
        return;
    case SID_PING:
        net.packet.InsertData(PacketReader::bytesAt(packet, 4, 4));
        net.packet.SendPacket(SID_PING, botId);
        return;
    default:
        break;
    }
    // Each phase answers the ids it knows and leaves the others.
    if (BnetLogon::ParseLogonPacket(net, id, packet, botId) ||
        RealmLogon::ParseRealmPacket(net, id, packet, botId) ||
        AccountLogon::ParseAccountPacket(net, id, packet, botId) ||
        ChatPhase::ParseChatPacket(net, id, packet, botId))
        return;
    ReportUnhandled(net, packet);
}

void ReportUnhandled(BotConnections& net, const QByteArray& packet) {
    for (const QByteArray& line : BnetCodec::describeUnhandled(packet))
        net.console.ConsolePrint(line, Colors::Red);
}

} // namespace modBNET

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

void ParseBnetPacket(BotConnection& c, const QByteArray& packet) {
    if (packet.size() < 2)
        return;
    ConnectionShared& net = c.shared();
    // What the handlers write without a name ("Logon passed.") is this bot's.
    Console::About about(net.console, c.botId());
    const quint8 id = quint8(packet[1]);
    switch (id) {
    case SID_NULL:
        net.packet.SendPacket(SID_NULL, c);
        return;
    case SID_PING:
        net.packet.InsertData(PacketReader::bytesAt(packet, 4, 4));
        net.packet.SendPacket(SID_PING, c);
        return;
    default:
        break;
    }
    // Each phase answers the ids it knows and leaves the others.
    if (BnetLogon::ParseLogonPacket(c, id, packet) || RealmLogon::ParseRealmPacket(c, id, packet) ||
        AccountLogon::ParseAccountPacket(c, id, packet) ||
        ChatPhase::ParseChatPacket(c, id, packet))
        return;
    ReportUnhandled(net.console, packet);
}

void ParseBnetPacket(BotConnections& net, const QByteArray& packet, int botId) {
    if (BotConnection* c = net.connection(botId))
        ParseBnetPacket(*c, packet);
}

void ReportUnhandled(Console& console, const QByteArray& packet) {
    for (const QByteArray& line : BnetCodec::describeUnhandled(packet))
        console.ConsolePrint(line, Colors::Red);
}

void StartLogon(BotConnection& c) {
    c.write(BotLink::Bnet, QByteArray(1, '\x01'));
    BnetLogon::SendAuthInfo(c);
}

} // namespace modBNET

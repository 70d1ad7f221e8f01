#include "modBNET.h"

#include "registry/Core.h"

namespace modBNET {

void EnterChat(Core&, int) {}

void SendChatText(Core&, const QByteArray&, int) {}

bool ParseChatPacket(Core&, quint8, const QByteArray&, int) { return false; }

void ReportUnhandled(Core& core, const QByteArray& packet) {
    static const char hex[] = "0123456789ABCDEF";
    const quint8 id = packet.size() > 1 ? quint8(packet[1]) : 0;
    QByteArray idText;
    idText += hex[id >> 4];
    idText += hex[id & 15];
    core.console.ConsolePrint("Unhandled Packet: 0x" + idText, Colors::Red);
    QByteArray dump;
    dump.reserve(packet.size() * 3);
    for (char ch : packet) {
        const auto c = quint8(ch);
        dump += ' ';
        dump += hex[c >> 4];
        dump += hex[c & 15];
    }
    core.console.ConsolePrint(dump, Colors::Red);
}

} // namespace modBNET

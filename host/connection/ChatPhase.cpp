#include "modBNET.h"

#include "LogonWatch.h"
#include "SocketEvents.h"

#include "events/BnetBot.h"
#include "events/modStatstring.h"
#include "plugins/PluginObject.h"
#include "protocol/PacketReader.h"
#include "registry/Core.h"

#include <QTcpSocket>

#include <QList>

#include <algorithm>
#include <array>

namespace modBNET {

namespace {

// Reads zero-terminated strings off a packet from a fixed offset. Past the
// end every field is empty; a last field without its zero byte runs to the end.
class StringReader {
  public:
    StringReader(const QByteArray& packet, qsizetype at) : m_packet(packet), m_at(at) {}

    bool atEnd() const { return m_at >= m_packet.size(); }

    QByteArray next() {
        if (atEnd())
            return {};
        qsizetype end = m_packet.indexOf('\0', m_at);
        if (end < 0)
            end = m_packet.size();
        QByteArray s = m_packet.mid(m_at, end - m_at);
        m_at = end + 1;
        return s;
    }

  private:
    const QByteArray& m_packet;
    qsizetype m_at;
};

void onEnterChatReply(Core& core, const QByteArray& packet, int botId) {
    StringReader r(packet, 4);
    const QByteArray uniqueName = r.next();
    const QByteArray statstring = r.next();
    const QByteArray account = r.next();

    QByteArray description;
    modStatstring::DescribeStatstring(statstring, description);
    core.console.ConsolePrint(
        "Logged on as " + uniqueName + " (" + account + ", " + description + ")", Colors::Green);

    LogonWatch::ReachedChat(core, botId);
    SocketEvents::CloseBNLS(core, botId);

    BotRecord& b = core.bot(botId);
    b.UniqueName = uniqueName;
    const QByteArray home = b.Home;
    if (const int row = core.rowOf(botId))
        core.botList.setText(row, BotListModel::Name, uniqueName);
    core.tray.setCaption(botId, uniqueName);

    core.packet.InsertNTString("/join " + home);
    core.packet.SendPacket(0x0E, botId);
}

void onChatEvent(Core& core, const QByteArray& packet, int botId) {
    if (!core.ChatBot)
        return;
    // The dispatcher hands the plugin a reference to this variable.
    qint16 id = qint16(botId);
    core.ChatBot->DispatchMessage(packet, id);
}

void onProfileReply(Core& core, const QByteArray& packet, int botId) {
    // After the account count, key count and request id come the values.
    // Every request asks for the same four keys, so the last four strings are
    // age, sex, location and description. A short reply still answers the
    // request: the values it lacks are empty.
    QList<QByteArray> values;
    StringReader r(packet, 16);
    while (!r.atEnd())
        values << r.next();
    std::array<QByteArray, 4> v;
    const qsizetype first = std::max<qsizetype>(0, values.size() - 4);
    for (qsizetype i = first; i < values.size(); ++i)
        v[size_t(i - first)] = values[i];
    if (const auto plugin = core.plugin(botId))
        plugin->OnProfile(qint16(botId), v[0], v[1], v[2], v[3]);
}

void onMessageBox(Core& core, const QByteArray& packet) {
    QByteArray text = PacketReader::fromOffset(packet, 8);
    text.replace('\0', QByteArray());
    core.console.ConsolePrint(text, Colors::Green);
}

void onCheckAd(Core& core, const QByteArray& packet) {
    // A file name without its zero byte runs to the end; the address is then empty.
    StringReader r(packet, 20);
    const QByteArray file = r.next();
    const QByteArray address = r.next();
    core.console.ConsolePrint("Ad banner is now " + file + " [url=" + address + "]", Colors::Green);
}

void onNews(Core& core, const QByteArray& packet) {
    const QByteArray text = PacketReader::fromOffset(packet, 21);
    qsizetype at = 0;
    while (true) {
        const qsizetype lf = text.indexOf('\n', at);
        if (lf < 0)
            break;
        core.console.ConsolePrint("News: " + text.mid(at, lf - at), Colors::Yellow);
        at = lf + 1;
    }
}

} // namespace

void EnterChat(Core& core, int botId) {
    const BotRecord& b = core.bot(botId);
    const QByteArray username = b.Username;
    const QByteArray product = b.Product.leftJustified(4, '\0', true);
    PacketBuffer& p = core.packet;
    p.InsertNTString(username);
    p.InsertBYTE(0); // no statstring
    p.SendPacket(0x0A, botId);
    p.InsertNonNTString(product);
    p.SendPacket(0x0B, botId);
    p.InsertDWORD(1);
    p.InsertNTString("L");
    p.SendPacket(0x0C, botId);
}

void SendChatText(Core& core, const QByteArray& text, int botId) {
    QTcpSocket* s = core.wsBnet(botId);
    if (!s || s->state() != QAbstractSocket::ConnectedState)
        return;
    // A line the packet cannot carry is not sent, and so not shown as said.
    if (!PacketBuffer::Fits(4 + text.size() + 1)) {
        core.console.ConsolePrint(core.nameOf(botId) + "'s chat line is " +
                                      QByteArray::number(text.size()) +
                                      " bytes, too long to send; it was not sent.",
                                  Colors::Red);
        return;
    }
    core.packet.InsertNTString(text);
    core.packet.SendPacket(0x0E, botId);
    if (text.startsWith('/'))
        return;
    // Copies: the plugin may talk again from inside OnMeTalk, and anything it
    // does may grow the tables these come from.
    const QByteArray uniqueName = core.bot(botId).UniqueName;
    const QByteArray line = text;
    qint16 id = qint16(botId);
    if (const auto plugin = core.plugin(botId))
        plugin->OnMeTalk(id, uniqueName, line);
}

bool ParseChatPacket(Core& core, quint8 id, const QByteArray& packet, int botId) {
    switch (id) {
    case 0x0A:
        onEnterChatReply(core, packet, botId);
        return true;
    case 0x0F:
        onChatEvent(core, packet, botId);
        return true;
    case 0x26:
        onProfileReply(core, packet, botId);
        return true;
    case 0x19:
        onMessageBox(core, packet);
        return true;
    case 0x15:
        onCheckAd(core, packet);
        return true;
    case 0x46:
        onNews(core, packet);
        return true;
    case 0x0B: // channel list
    case 0x2D: // icon data
    case 0x2E:
    case 0x65:
        return true;
    default:
        return false;
    }
}

void ReportUnhandled(Core& core, const QByteArray& packet) {
    static const char hex[] = "0123456789ABCDEF";
    const quint8 id = packet.size() > 1 ? quint8(packet[1]) : 0;
    QByteArray idText;
    idText += hex[id >> 4];
    idText += hex[id & 15];
    core.console.ConsolePrint("Unhandled Packet: 0x" + idText, Colors::Red);
    // One line of the console, not a page: a flood of large packets must not
    // bury the log, so long packets show their first bytes and their length.
    constexpr qsizetype kShownBytes = 64;
    const qsizetype shown = std::min(packet.size(), kShownBytes);
    QByteArray dump;
    dump.reserve(shown * 3 + 32);
    for (qsizetype i = 0; i < shown; ++i) {
        const auto c = quint8(packet[i]);
        dump += ' ';
        dump += hex[c >> 4];
        dump += hex[c & 15];
    }
    if (packet.size() > shown)
        dump += " ... (" + QByteArray::number(packet.size()) + " bytes)";
    core.console.ConsolePrint(dump, Colors::Red);
}

} // namespace modBNET

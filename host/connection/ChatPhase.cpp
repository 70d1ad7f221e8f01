#include "modBNET.h"

#include "LogonWatch.h"
#include "SocketEvents.h"

#include "events/BnetBot.h"
#include "events/modStatstring.h"
#include "plugins/PluginObject.h"
#include "protocol/BnetCodec.h"
#include "protocol/MessageIds.h"
#include "registry/Core.h"

#include <QTcpSocket>

#include <array>

namespace modBNET {

namespace {

void onEnterChatReply(Core& core, const QByteArray& packet, int botId) {
    const BnetCodec::EnterChatReply reply = BnetCodec::decodeEnterChat(packet);
    const QByteArray& uniqueName = reply.uniqueName;
    const QByteArray& account = reply.account;

    QByteArray description;
    modStatstring::DescribeStatstring(reply.statstring, description);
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
    core.packet.SendPacket(SID_CHATCOMMAND, botId);
}

void onChatEvent(Core& core, const QByteArray& packet, int botId) {
    if (!core.ChatBot)
        return;
    // The dispatcher hands the plugin a reference to this variable.
    qint16 id = qint16(botId);
    core.ChatBot->DispatchMessage(packet, id);
}

void onProfileReply(Core& core, const QByteArray& packet, int botId) {
    const std::array<QByteArray, 4> v = BnetCodec::decodeProfile(packet);
    if (const auto plugin = core.plugin(botId))
        plugin->OnProfile(qint16(botId), v[0], v[1], v[2], v[3]);
}

void onMessageBox(Core& core, const QByteArray& packet) {
    core.console.ConsolePrint(BnetCodec::decodeMessageBox(packet), Colors::Green);
}

void onCheckAd(Core& core, const QByteArray& packet) {
    const BnetCodec::CheckAdReply ad = BnetCodec::decodeCheckAd(packet);
    core.console.ConsolePrint("Ad banner is now " + ad.file + " [url=" + ad.address + "]",
                              Colors::Green);
}

void onNews(Core& core, const QByteArray& packet) {
    for (const QByteArray& line : BnetCodec::decodeNews(packet))
        core.console.ConsolePrint("News: " + line, Colors::Yellow);
}

} // namespace

void EnterChat(Core& core, int botId) {
    const BotRecord& b = core.bot(botId);
    const QByteArray username = b.Username;
    const QByteArray product = b.Product.leftJustified(4, '\0', true);
    PacketBuffer& p = core.packet;
    p.InsertNTString(username);
    p.InsertBYTE(0); // no statstring
    p.SendPacket(SID_ENTERCHAT, botId);
    p.InsertNonNTString(product);
    p.SendPacket(SID_GETCHANNELLIST, botId);
    p.InsertDWORD(1);
    p.InsertNTString("L");
    p.SendPacket(SID_JOINCHANNEL, botId);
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
    core.packet.SendPacket(SID_CHATCOMMAND, botId);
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
    case SID_ENTERCHAT:
        onEnterChatReply(core, packet, botId);
        return true;
    case SID_CHATEVENT:
        onChatEvent(core, packet, botId);
        return true;
    case SID_READUSERDATA:
        onProfileReply(core, packet, botId);
        return true;
    case SID_MESSAGEBOX:
        onMessageBox(core, packet);
        return true;
    case SID_CHECKAD:
        onCheckAd(core, packet);
        return true;
    case SID_NEWS_INFO:
        onNews(core, packet);
        return true;
    case SID_GETCHANNELLIST: // channel list
    case SID_GETICONDATA:    // icon data
    case SID_GETLADDERDATA:
    case SID_FRIENDSLIST:
        return true;
    default:
        return false;
    }
}

void ReportUnhandled(Core& core, const QByteArray& packet) {
    for (const QByteArray& line : BnetCodec::describeUnhandled(packet))
        core.console.ConsolePrint(line, Colors::Red);
}

} // namespace modBNET

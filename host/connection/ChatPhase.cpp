#include "ChatPhase.h"

#include "BotConnections.h"
#include "events/BnetBot.h"
#include "events/modStatstring.h"
#include "plugins/PluginObject.h"
#include "plugins/PluginSet.h"
#include "protocol/BnetCodec.h"
#include "protocol/MessageIds.h"
#include "protocol/PacketWriter.h"
#include "registry/Registry.h"

#include <array>
#include <chrono>

namespace ChatPhase {

namespace {

void onEnterChatReply(BotConnections& net, const QByteArray& packet, int botId) {
    const BnetCodec::EnterChatReply reply = BnetCodec::decodeEnterChat(packet);
    const QByteArray& uniqueName = reply.uniqueName;
    const QByteArray& account = reply.account;

    QByteArray description;
    modStatstring::DescribeStatstring(reply.statstring, description);
    net.console.ConsolePrint(
        "Logged on as " + uniqueName + " (" + account + ", " + description + ")", Colors::Green);

    if (BotConnection* link = net.connection(botId)) {
        link->reachedChat();
        link->close(BotLink::Bnls);
    }

    BotRecord& b = net.bot(botId);
    b.UniqueName = uniqueName;
    const QByteArray home = b.Home;
    if (const int row = net.registry.rowOf(botId))
        net.registry.botList.setText(row, BotListModel::Name, uniqueName);
    net.registry.tray.setCaption(botId, uniqueName);

    // Through the queue like every line, so the server's count and ours agree.
    SendChatText(net, "/join " + home, botId);
}

void onChatEvent(BotConnections& net, const QByteArray& packet, int botId) {
    // The dispatcher hands the plugin a reference to this variable.
    qint16 id = qint16(botId);
    net.chat.DispatchMessage(packet, id);
}

void onProfileReply(BotConnections& net, const QByteArray& packet, int botId) {
    const std::array<QByteArray, 4> v = BnetCodec::decodeProfile(packet);
    if (const auto plugin = net.plugins.plugin(botId))
        plugin->OnProfile(qint16(botId), v[0], v[1], v[2], v[3]);
}

void onMessageBox(BotConnections& net, const QByteArray& packet) {
    net.console.ConsolePrint(BnetCodec::decodeMessageBox(packet), Colors::Green);
}

void onCheckAd(BotConnections& net, const QByteArray& packet) {
    const BnetCodec::CheckAdReply ad = BnetCodec::decodeCheckAd(packet);
    net.console.ConsolePrint("Ad banner is now " + ad.file + " [url=" + ad.address + "]",
                             Colors::Green);
}

void onNews(BotConnections& net, const QByteArray& packet) {
    for (const QByteArray& line : BnetCodec::decodeNews(packet))
        net.console.ConsolePrint("News: " + line, Colors::Yellow);
}

} // namespace

void EnterChat(BotConnections& net, int botId) {
    const BotRecord& b = net.bot(botId);
    const QByteArray username = b.Username;
    const QByteArray product = b.Product.leftJustified(4, '\0', true);
    PacketBuffer& p = net.packet;
    p.InsertNTString(username);
    p.InsertBYTE(0); // no statstring
    p.SendPacket(SID_ENTERCHAT, botId);
    p.InsertNonNTString(product);
    p.SendPacket(SID_GETCHANNELLIST, botId);
    p.InsertDWORD(1);
    p.InsertNTString("L");
    p.SendPacket(SID_JOINCHANNEL, botId);
}

namespace {

qint64 nowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

bool bnetUp(BotConnections& net, int botId) {
    const BotConnection* link = net.connection(botId);
    return link && link->isConnected(BotLink::Bnet);
}

ChatQueue* queueOf(BotConnections& net, int botId) {
    BotConnection* l = net.connection(botId);
    if (!l)
        return nullptr;
    const ProgramSettings& s = net.registry.settings;
    ChatQueue& q = l->chatQueue();
    q.pacer.setPace({s.ChatBurst, s.ChatLineMs, s.ChatLineBytes});
    return &q;
}

// One line out now, then the plugin's echo of it.
void say(BotConnections& net, const QByteArray& text, int botId) {
    if (ChatQueue* q = queueOf(net, botId))
        q->pacer.spend(nowMs(), text.size());
    net.packet.InsertNTString(text);
    net.packet.SendPacket(SID_CHATCOMMAND, botId);
    if (text.startsWith('/'))
        return;
    // Copies: the plugin may talk again from inside OnMeTalk, and anything it
    // does may grow the tables these come from.
    const QByteArray uniqueName = net.bot(botId).UniqueName;
    const QByteArray line = text; // NOLINT(performance-unnecessary-copy-initialization)
    qint16 id = qint16(botId);
    if (const auto plugin = net.plugins.plugin(botId))
        plugin->OnMeTalk(id, uniqueName, line);
}

} // namespace

void SendChatText(BotConnections& net, const QByteArray& text, int botId) {
    if (!bnetUp(net, botId))
        return;
    // A line the packet cannot carry is not sent, and so not shown as said.
    if (!PacketWriter::Fits(4 + text.size() + 1)) {
        net.console.ConsolePrint(net.nameOf(botId) + "'s chat line is " +
                                     QByteArray::number(text.size()) +
                                     " bytes, too long to send; it was not sent.",
                                 Colors::Red);
        return;
    }
    ChatQueue* q = queueOf(net, botId);
    if (!q)
        return;
    if (q->lines.empty() && q->pacer.waitMs(nowMs(), text.size()) == 0) {
        say(net, text, botId);
        return;
    }
    q->lines.push_back(text);
    if (!q->shown && q->lines.size() > size_t(ChatQueue::kShowAt)) {
        q->shown = true;
        net.console.ConsolePrint(net.nameOf(botId) + " has " + QByteArray::number(q->lines.size()) +
                                     " chat lines waiting; they go out at the server's pace.",
                                 Colors::Yellow);
    }
    if (!q->timer.isActive())
        q->timer.start(int(q->pacer.waitMs(nowMs(), q->lines.front().size())));
}

void SendQueuedChat(BotConnections& net, int botId) {
    // Each round looks afresh: a plugin's echo may talk, disconnect or delete the bot.
    while (ChatQueue* q = queueOf(net, botId)) {
        if (q->lines.empty()) {
            q->shown = false;
            return;
        }
        if (!bnetUp(net, botId)) {
            if (BotConnection* l = net.connection(botId))
                l->dropChat();
            return;
        }
        const qint64 wait = q->pacer.waitMs(nowMs(), q->lines.front().size());
        if (wait > 0) {
            q->timer.start(int(wait));
            return;
        }
        const QByteArray text = std::move(q->lines.front());
        q->lines.pop_front();
        say(net, text, botId);
    }
}

bool ParseChatPacket(BotConnections& net, quint8 id, const QByteArray& packet, int botId) {
    switch (id) {
    case SID_ENTERCHAT:
        onEnterChatReply(net, packet, botId);
        return true;
    case SID_CHATEVENT:
        onChatEvent(net, packet, botId);
        return true;
    case SID_READUSERDATA:
        onProfileReply(net, packet, botId);
        return true;
    case SID_MESSAGEBOX:
        onMessageBox(net, packet);
        return true;
    case SID_CHECKAD:
        onCheckAd(net, packet);
        return true;
    case SID_NEWS_INFO:
        onNews(net, packet);
        return true;
    case SID_SETEMAIL:
        // The server would like an e-mail address for the account. A bot
        // has none to give, and the logon goes on without one: one plain
        // line, not a packet dump, since every bot of a new batch gets it.
        net.console.ConsolePrint(net.nameOf(botId) +
                                     " was asked to register an e-mail address; none is sent.",
                                 Colors::Yellow);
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

} // namespace ChatPhase

#include "ChatPhase.h"

#include "BotConnections.h"
#include "ConnectionShared.h"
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

void onEnterChatReply(BotConnection& c, const QByteArray& packet) {
    const BnetCodec::EnterChatReply reply = BnetCodec::decodeEnterChat(packet);
    const QByteArray& uniqueName = reply.uniqueName;
    const QByteArray& account = reply.account;

    QByteArray description;
    modStatstring::DescribeStatstring(reply.statstring, description);
    Registry& registry = c.shared().registry;
    registry.console.ConsolePrint(
        "Logged on as " + uniqueName + " (" + account + ", " + description + ")", Colors::Green);

    c.reachedChat();
    c.close(BotLink::Bnls);

    BotRecord& b = c.bot();
    b.UniqueName = uniqueName;
    const QByteArray home = b.Home;
    if (const int row = registry.rowOf(c.botId()))
        registry.botList.setText(row, BotListModel::Name, uniqueName);
    registry.tray.setCaption(c.botId(), uniqueName);

    // Through the queue like every line, so the server's count and ours agree.
    SendChatText(c, "/join " + home);
}

void onChatEvent(BotConnection& c, const QByteArray& packet) {
    // The dispatcher hands the plugin a reference to this variable.
    qint16 id = qint16(c.botId());
    c.shared().chat.DispatchMessage(packet, id);
}

void onProfileReply(BotConnection& c, const QByteArray& packet) {
    const std::array<QByteArray, 4> v = BnetCodec::decodeProfile(packet);
    if (const auto plugin = c.shared().plugins.plugin(c.botId()))
        plugin->OnProfile(qint16(c.botId()), v[0], v[1], v[2], v[3]);
}

void onMessageBox(Console& console, const QByteArray& packet) {
    console.ConsolePrint(BnetCodec::decodeMessageBox(packet), Colors::Green);
}

void onCheckAd(Console& console, const QByteArray& packet) {
    const BnetCodec::CheckAdReply ad = BnetCodec::decodeCheckAd(packet);
    console.ConsolePrint("Ad banner is now " + ad.file + " [url=" + ad.address + "]",
                         Colors::Green);
}

void onNews(Console& console, const QByteArray& packet) {
    for (const QByteArray& line : BnetCodec::decodeNews(packet))
        console.ConsolePrint("News: " + line, Colors::Yellow);
}

} // namespace

void EnterChat(BotConnection& c) {
    const BotRecord& b = c.bot();
    const QByteArray username = b.Username;
    const QByteArray product = b.Product.leftJustified(4, '\0', true);
    PacketBuffer& p = c.shared().packet;
    p.InsertNTString(username);
    p.InsertBYTE(0); // no statstring
    p.SendPacket(SID_ENTERCHAT, c);
    p.InsertNonNTString(product);
    p.SendPacket(SID_GETCHANNELLIST, c);
    p.InsertDWORD(1);
    p.InsertNTString("L");
    p.SendPacket(SID_JOINCHANNEL, c);
}

namespace {

qint64 nowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// The bot's queue at the program's pace of the moment.
ChatQueue& queueOf(BotConnection& c) {
    const ProgramSettings& s = c.shared().registry.settings;
    ChatQueue& q = c.chatQueue();
    q.pacer.setPace({s.ChatBurst, s.ChatLineMs, s.ChatLineBytes});
    return q;
}

// One line out now, then the plugin's echo of it.
void say(BotConnection& c, const QByteArray& text) {
    queueOf(c).pacer.spend(nowMs(), text.size());
    PacketBuffer& p = c.shared().packet;
    p.InsertNTString(text);
    p.SendPacket(SID_CHATCOMMAND, c);
    if (text.startsWith('/'))
        return;
    // Copies: the plugin may talk again from inside OnMeTalk, and anything it
    // does may grow the tables these come from.
    const QByteArray uniqueName = c.bot().UniqueName;
    const QByteArray line = text; // NOLINT(performance-unnecessary-copy-initialization)
    qint16 id = qint16(c.botId());
    if (const auto plugin = c.shared().plugins.plugin(c.botId()))
        plugin->OnMeTalk(id, uniqueName, line);
}

} // namespace

void SendChatText(BotConnection& c, const QByteArray& text) {
    if (c.discarded() || !c.isConnected(BotLink::Bnet))
        return;
    Console& console = c.shared().console;
    // A line the packet cannot carry is not sent, and so not shown as said.
    if (!PacketWriter::Fits(4 + text.size() + 1)) {
        console.ConsolePrint(c.name() + "'s chat line is " + QByteArray::number(text.size()) +
                                 " bytes, too long to send; it was not sent.",
                             Colors::Red);
        return;
    }
    ChatQueue& q = queueOf(c);
    if (q.lines.empty() && q.pacer.waitMs(nowMs(), text.size()) == 0) {
        say(c, text);
        return;
    }
    q.lines.push_back(text);
    if (!q.shown && q.lines.size() > size_t(ChatQueue::kShowAt)) {
        q.shown = true;
        console.ConsolePrint(c.name() + " has " + QByteArray::number(q.lines.size()) +
                                 " chat lines waiting; they go out at the server's pace.",
                             Colors::Yellow);
    }
    if (!q.timer.isActive())
        q.timer.start(int(q.pacer.waitMs(nowMs(), q.lines.front().size())));
}

void SendChatText(BotConnections& net, const QByteArray& text, int botId) {
    if (BotConnection* c = net.connection(botId))
        SendChatText(*c, text);
}

void SendQueuedChat(BotConnection& c) {
    // Each round looks afresh: a plugin's echo may talk, disconnect or delete the bot.
    while (!c.discarded()) {
        ChatQueue& q = queueOf(c);
        if (q.lines.empty()) {
            q.shown = false;
            return;
        }
        if (!c.isConnected(BotLink::Bnet)) {
            c.dropChat();
            return;
        }
        const qint64 wait = q.pacer.waitMs(nowMs(), q.lines.front().size());
        if (wait > 0) {
            q.timer.start(int(wait));
            return;
        }
        const QByteArray text = std::move(q.lines.front());
        q.lines.pop_front();
        say(c, text);
    }
}

bool ParseChatPacket(BotConnection& c, quint8 id, const QByteArray& packet) {
    Console& console = c.shared().console;
    switch (id) {
    case SID_ENTERCHAT:
        onEnterChatReply(c, packet);
        return true;
    case SID_CHATEVENT:
        onChatEvent(c, packet);
        return true;
    case SID_READUSERDATA:
        onProfileReply(c, packet);
        return true;
    case SID_MESSAGEBOX:
        onMessageBox(console, packet);
        return true;
    case SID_CHECKAD:
        onCheckAd(console, packet);
        return true;
    case SID_NEWS_INFO:
        onNews(console, packet);
        return true;
    case SID_SETEMAIL:
        // The server would like an e-mail address for the account. A bot
        // has none to give, and the logon goes on without one: one plain
        // line, not a packet dump, since every bot of a new batch gets it.
        console.ConsolePrint(c.name() + " was asked to register an e-mail address; none is sent.",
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

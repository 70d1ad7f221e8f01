#include "BnetBot.h"

#include "MakeLong.h"
#include "modFunctions.h"

#include "plugins/PluginObject.h"
#include "registry/Core.h"

qint32 BnetBot::MakeLong(const QByteArray& x) {
    return BnetBotHelpers::MakeLong(x);
}

void BnetBot::DispatchMessage(const QByteArray& databuf, qint16& BotID) {
    using namespace PluginContract;
    qint32 eventId = MakeLong(databuf.mid(4, 4));
    qint32 flags = MakeLong(databuf.mid(8, 4));
    qint32 ping = MakeLong(databuf.mid(12, 4));
    QByteArray username = modFunctions::CutAtNull(databuf.mid(28));
    // The text starts after the name's zero byte; without one there is no text.
    const qsizetype textAt = 29 + username.size();
    QByteArray text =
        (databuf.size() > 28 && textAt <= databuf.size() && databuf.at(textAt - 1) == '\0')
            ? modFunctions::CutAtNull(databuf.mid(textAt))
            : QByteArray();

    Member member;
    switch (eventId) {
    case 1:
        member = OnUser;
        break;
    case 2:
        member = OnJoin;
        break;
    case 3:
        member = OnLeave;
        break;
    case 4:
        member = OnWhisperFrom;
        break;
    case 5:
        member = OnTalk;
        break;
    case 6:
    case 18:
        member = OnInfo;
        break;
    case 7:
        member = OnChannel;
        break;
    case 9:
        member = OnFlags;
        break;
    case 10:
        member = OnWhisperTo;
        break;
    case 19:
        member = OnError;
        break;
    case 23:
        member = OnEmote;
        break;
    default:
        member = OnUnknown;
        break;
    }

    if (member == OnChannel) {
        m_core.setChannel(BotID, text);
        m_core.setStatus(BotID, "In Channel");
    }

    const auto plugin = m_core.plugin(BotID);
    if (!plugin)
        return;
    void* argv[6] = {nullptr, &BotID, nullptr, nullptr, nullptr, nullptr};
    switch (member) {
    case OnUser:
    case OnJoin:
    case OnTalk:
    case OnFlags:
    case OnWhisperTo:
        argv[2] = &username;
        argv[3] = &flags;
        argv[4] = &text;
        argv[5] = &ping;
        break;
    case OnLeave:
        argv[2] = &username;
        argv[3] = &flags;
        break;
    case OnWhisperFrom:
    case OnEmote:
        argv[2] = &username;
        argv[3] = &flags;
        argv[4] = &text;
        break;
    case OnChannel:
        argv[2] = &text;
        argv[3] = &flags;
        break;
    default: // OnInfo, OnError, OnUnknown
        argv[2] = &text;
        break;
    }
    plugin->call(member, argv);
}

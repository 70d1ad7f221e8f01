/*
 * Turns each call a plugin makes into work on the core, after Core::rowOf has changed the BotID
 * into a row; row 0 ends the call with no effect or an empty result. What passes goes to the bot's
 * connection, to the console or, through readKey and writeKey, to the ini section numbered after
 * that row.
 */
#include "API.h"

#include "Core.h"
#include "registry/modINI.h"

#include "connection/modBNET.h"

QByteArray API::readKey(qint16 botId, const QByteArray& key, const QString& file) const {
    const int row = m_core.rowOf(botId);
    // The section is the row, not the BotID, because rows move up after a deletion: once bot 1 of
    // three is gone, bot 2 sits in row 1 and reads section "1".
    return row ? modINI::ReadINI(m_core, QByteArray::number(row), key, file) : QByteArray();
}

void API::writeKey(qint16 botId, const QByteArray& key, const QByteArray& value,
                   const QString& file) {
    if (const int row = m_core.rowOf(botId))
        modINI::WriteINI(m_core, QByteArray::number(row), key, value, file);
}

void API::SendText(const QByteArray& text, qint16& BotID) {
    if (m_core.rowOf(BotID))
        modBNET::SendChatText(m_core.net, text, BotID);
}

void API::GetProfile(const QByteArray& Username, qint16& BotID) {
    if (!m_core.rowOf(BotID))
        return;
    // This buffer belongs to the core's network side, not to the call, so the row check comes
    // first and leaves nothing half-built for an unknown bot. Fields go in by order of insertion,
    // and SendPacket has to be last.
    PacketBuffer& p = m_core.net.packet;
    p.InsertDWORD(1);
    p.InsertDWORD(4);
    p.InsertDWORD(1);
    p.InsertNTString(Username);
    p.InsertNTString("profile\\age");
    p.InsertNTString("profile\\sex");
    p.InsertNTString("profile\\location");
    p.InsertNTString("profile\\description");
    p.SendPacket(0x26, BotID);
}

void API::GETW3CStats(const QByteArray& clanname, const QByteArray& client, qint16& BotID) {
    if (!m_core.rowOf(BotID))
        return;
    PacketBuffer& p = m_core.net.packet;
    p.InsertBYTE(8);
    p.InsertNonNTString(clanname);
    p.InsertDWORD(1);
    p.InsertNonNTString(client);
    p.SendPacket(0x44, BotID);
}

QByteArray API::GetUserInfo(const QByteArray& Username, qint16& BotID) {
    return readKey(BotID, Username, modINI::kUsers);
}

void API::SetUserInfo(const QByteArray& Username, const QByteArray& Info, qint16& BotID) {
    writeKey(BotID, Username, Info, modINI::kUsers);
}

void API::WriteConsole(const QByteArray& Message, qint16& BotID) {
    const int row = m_core.rowOf(BotID);
    if (!row)
        return;
    // With bot 3 named Bob, the message "hi" prints as "Bob(plugin-3): hi".
    m_core.console.ConsolePrint(m_core.GetBotName(row) + "(plugin-" + QByteArray::number(BotID) +
                                    "): " + Message,
                                Colors::Blue);
}

QByteArray API::GetSetting(const QByteArray& Name, qint16& BotID) {
    return readKey(BotID, Name, modINI::kConfig);
}

void API::WriteSetting(const QByteArray& Name, const QByteArray& Value, qint16& BotID) {
    writeKey(BotID, Name, Value, modINI::kConfig);
}

/*
 * Carries out plugins' requests to the host. Each call turns the bot id into a row of m_core, and
 * a row of 0 means no such bot: the call then does nothing or returns an empty text. The rest goes
 * to the chat connection, the shared packet buffer, the INI files or the console.
 */
#include "API.h"

#include "registry/Core.h"
#include "registry/modINI.h"

#include "connection/modBNET.h"

// The bot's INI section is its row number in decimal, so row 3 gives "3"; empty means no such bot.
QByteArray API::sectionOf(qint16 botId) const {
    const int row = m_core.rowOf(botId);
    return row ? QByteArray::number(row) : QByteArray();
}

void API::SendText(const QByteArray& text, qint16& BotID) {
    if (m_core.rowOf(BotID))
        modBNET::SendChatText(m_core, text, BotID);
}

void API::GetProfile(const QByteArray& Username, qint16& BotID) {
    // Checked before the first insert, so an unknown bot puts nothing into the shared buffer.
    if (!m_core.rowOf(BotID))
        return;
    PacketBuffer& p = m_core.packet;
    p.InsertDWORD(1);
    // Equals the number of profile keys inserted below; the two must change together.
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
    PacketBuffer& p = m_core.packet;
    p.InsertBYTE(8);
    // Neither text gets a closing zero byte, unlike those in GetProfile.
    p.InsertNonNTString(clanname);
    p.InsertDWORD(1);
    p.InsertNonNTString(client);
    p.SendPacket(0x44, BotID);
}

// The username is the key within the bot's section, so each bot row has its own entries for the
// same user.
QByteArray API::GetUserInfo(const QByteArray& Username, qint16& BotID) {
    const QByteArray section = sectionOf(BotID);
    return section.isEmpty() ? QByteArray()
                             : modINI::ReadINI(m_core, section, Username, modINI::kUsers);
}

void API::SetUserInfo(const QByteArray& Username, const QByteArray& Info, qint16& BotID) {
    const QByteArray section = sectionOf(BotID);
    if (!section.isEmpty())
        modINI::WriteINI(m_core, section, Username, Info, modINI::kUsers);
}

void API::WriteConsole(const QByteArray& Message, qint16& BotID) {
    const int row = m_core.rowOf(BotID);
    if (!row)
        return;
    // The name is looked up by row but the number shown is the id: bot 7 in row 3 prints row 3's
    // name, then "(plugin-7): ".
    m_core.console.ConsolePrint(m_core.GetBotName(row) + "(plugin-" + QByteArray::number(BotID) +
                                    "): " + Message,
                                Colors::Blue);
}

// Works as GetUserInfo does, but on the configuration file.
QByteArray API::GetSetting(const QByteArray& Name, qint16& BotID) {
    const QByteArray section = sectionOf(BotID);
    return section.isEmpty() ? QByteArray()
                             : modINI::ReadINI(m_core, section, Name, modINI::kConfig);
}

void API::WriteSetting(const QByteArray& Name, const QByteArray& Value, qint16& BotID) {
    const QByteArray section = sectionOf(BotID);
    if (!section.isEmpty())
        modINI::WriteINI(m_core, section, Name, Value, modINI::kConfig);
}

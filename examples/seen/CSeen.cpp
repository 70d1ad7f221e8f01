#include "CSeen.h"

#include <QDateTime>
#include <QList>

namespace {

// Battle.net names are compared without regard to case.
QByteArray key(const QByteArray& username) {
    return username.toLower();
}

// Remote text put into our own line: printable, short, and never able to
// begin the line (a line that begins with "/" would be a command).
QByteArray tame(QByteArray text, int maxBytes) {
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = ' ';
    if (text.size() > maxBytes)
        text = text.left(maxBytes) + "...";
    return text;
}

QByteArray ago(qint64 seconds) {
    if (seconds < 1)
        return "just now";
    struct Unit {
        qint64 size;
        const char* name;
    };
    const Unit units[] = {{86400, "day"}, {3600, "hour"}, {60, "minute"}, {1, "second"}};
    for (const Unit& u : units) {
        if (seconds >= u.size) {
            const qint64 n = seconds / u.size;
            return QByteArray::number(n) + ' ' + u.name + (n == 1 ? "" : "s") + " ago";
        }
    }
    return "just now";
}

} // namespace

bool CSeen::LoadForm(qint16& BotID) {
    // Host is set before LoadForm, so settings can be read here. A bot may
    // pick its own command word with SeenCommand= in its Config.ini section.
    QByteArray command = GetSetting("SeenCommand", BotID).trimmed();
    m_command.insert(BotID, command.isEmpty() ? QByteArray("!seen") : command.toLower());
    WriteConsole("Seen answers \"" + m_command.value(BotID) + " NAME\" in this bot's channel.",
                 BotID);
    return true;
}

bool CSeen::OnChannel(qint16& BotID, QByteArray, int) {
    // A new channel: the list of who is here starts again with its users.
    m_present[BotID].clear();
    return true;
}

bool CSeen::OnUser(qint16& BotID, QByteArray username, int, QByteArray, int) {
    m_present[BotID].insert(key(username));
    remember(BotID, username, "in the channel");
    return true;
}

bool CSeen::OnJoin(qint16& BotID, QByteArray username, int, QByteArray, int) {
    m_present[BotID].insert(key(username));
    remember(BotID, username, "joining the channel");
    return true;
}

bool CSeen::OnLeave(qint16& BotID, QByteArray username, int) {
    m_present[BotID].remove(key(username));
    remember(BotID, username, "leaving the channel");
    return true;
}

bool CSeen::OnEmote(qint16& BotID, QByteArray username, int, QByteArray message) {
    remember(BotID, username, "emoting \"" + tame(message, 60) + '"');
    return true;
}

bool CSeen::OnTalk(qint16& BotID, QByteArray username, int, QByteArray message, int) {
    const QList<QByteArray> words = message.simplified().split(' ');
    if (words.first().toLower() == m_command.value(BotID, "!seen")) {
        if (words.size() < 2)
            SendText("Ask me " + m_command.value(BotID, "!seen") + " NAME.", BotID);
        else
            // SendText may be called from inside any member; our own line
            // comes back through OnMeTalk before it returns, and we ignore it.
            SendText(answer(BotID, tame(words.at(1), 32)), BotID);
    }
    remember(BotID, username, "saying \"" + tame(message, 60) + '"');
    return true;
}

void CSeen::remember(qint16 botId, const QByteArray& username, const QByteArray& doing) {
    // "seen|<seconds since 1970>|<what they did>", the per-user line of this
    // bot's section of Users.ini (the host keeps at most 254 characters).
    SetUserInfo(key(username),
                "seen|" + QByteArray::number(QDateTime::currentSecsSinceEpoch()) + '|' + doing,
                botId);
}

QByteArray CSeen::answer(qint16 botId, const QByteArray& name) {
    if (m_present.value(botId).contains(key(name)))
        return "I see " + name + " here right now.";
    const QByteArray info = GetUserInfo(key(name), botId);
    const QList<QByteArray> parts = info.split('|');
    bool ok = false;
    const qint64 when = parts.size() >= 3 ? parts.at(1).toLongLong(&ok) : 0;
    if (parts.first() != "seen" || !ok)
        return "I have not seen " + name + '.';
    const QByteArray doing = info.mid(parts.at(0).size() + parts.at(1).size() + 2);
    return "I last saw " + name + ' ' + ago(QDateTime::currentSecsSinceEpoch() - when) + ", " +
           doing + '.';
}

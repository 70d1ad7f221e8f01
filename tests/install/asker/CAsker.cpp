/*
 * Lets a bot play a scripted part: LoadForm fills the bot's cue, OnUser and OnJoin both pass names
 * to seen, which speaks the opening lines once and may start a repeating timer, and OnTalk stops
 * that timer when the awaited text is said.
 */
#include "CAsker.h"

#include <QList>

bool CAsker::LoadForm(qint16& BotID) {
    Cue& c = m_cues[BotID];
    c.waitFor = GetSetting("AskerWaitFor", BotID).toLower();
    c.say = GetSetting("AskerSay", BotID);
    c.repeat = GetSetting("AskerRepeat", BotID);
    c.until = GetSetting("AskerUntil", BotID);
    return true;
}

bool CAsker::OnUser(qint16& BotID, QByteArray username, int, QByteArray, int) {
    seen(BotID, username);
    return true;
}

bool CAsker::OnJoin(qint16& BotID, QByteArray username, int, QByteArray, int) {
    seen(BotID, username);
    return true;
}

bool CAsker::OnTalk(qint16& BotID, QByteArray, int, QByteArray message, int) {
    Cue& c = m_cues[BotID];
    if (c.timer && !c.until.isEmpty() && message.contains(c.until)) {
        c.timer->stop();
        SendText("thanks", BotID);
    }
    return true;
}

void CAsker::seen(qint16 botId, const QByteArray& username) {
    Cue& c = m_cues[botId];
    if (c.started || c.waitFor.isEmpty() || username.toLower() != c.waitFor)
        return;
    c.started = true;
    for (const QByteArray& line : c.say.split('|'))
        if (!line.isEmpty())
            SendText(line, botId);
    if (c.repeat.isEmpty())
        return;
    c.timer = new QTimer(this);
    c.timer->setInterval(700);
    connect(c.timer, &QTimer::timeout, this, [this, botId] {
        // Looked up again on each tick, because a reference into the hash could dangle once a
        // later insertion makes it grow.
        Cue& cue = m_cues[botId];
        // Ticks 1 to 60 send the line; tick 61 stops the timer.
        if (++cue.sent > 60)
            cue.timer->stop();
        else
            SendText(cue.repeat, botId);
    });
    c.timer->start();
}

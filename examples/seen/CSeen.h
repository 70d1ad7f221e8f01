#pragma once

// Answers "!seen NAME" in the channel with when NAME was last seen there and
// doing what. What each bot saw is kept in the host's per-user information
// (Users.ini, the bot's own section), so it survives a restart; who is in the
// channel right now is kept here, per bot.

#include <plugins/QuorvilPlugin.h>

#include <QByteArray>
#include <QHash>
#include <QSet>

class CSeen : public QuorvilPlugin {
    Q_OBJECT
  public:
    Q_INVOKABLE bool LoadForm(qint16& BotID);
    Q_INVOKABLE bool OnChannel(qint16& BotID, QByteArray ChannelName, int flags);
    Q_INVOKABLE bool OnUser(qint16& BotID, QByteArray username, int flags, QByteArray message,
                            int Ping);
    Q_INVOKABLE bool OnJoin(qint16& BotID, QByteArray username, int flags, QByteArray message,
                            int Ping);
    Q_INVOKABLE bool OnLeave(qint16& BotID, QByteArray username, int flags);
    Q_INVOKABLE bool OnTalk(qint16& BotID, QByteArray username, int flags, QByteArray message,
                            int Ping);
    Q_INVOKABLE bool OnEmote(qint16& BotID, QByteArray username, int flags, QByteArray message);

  private:
    void remember(qint16 botId, const QByteArray& username, const QByteArray& doing);
    QByteArray answer(qint16 botId, const QByteArray& name);

    QHash<qint16, QByteArray> m_command;       // the word that asks, per bot
    QHash<qint16, QSet<QByteArray>> m_present; // lower-case names in the channel, per bot
};

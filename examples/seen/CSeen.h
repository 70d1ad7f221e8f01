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
    // The members of the contract this plugin needs; the base class answers
    // the others by doing nothing.
    bool LoadForm(qint16& BotID) override;
    bool OnChannel(qint16& BotID, QByteArray ChannelName, int flags) override;
    bool OnUser(qint16& BotID, QByteArray username, int flags, QByteArray message,
                int Ping) override;
    bool OnJoin(qint16& BotID, QByteArray username, int flags, QByteArray message,
                int Ping) override;
    bool OnLeave(qint16& BotID, QByteArray username, int flags) override;
    bool OnTalk(qint16& BotID, QByteArray username, int flags, QByteArray message,
                int Ping) override;
    bool OnEmote(qint16& BotID, QByteArray username, int flags, QByteArray message) override;

  private:
    void remember(qint16 botId, const QByteArray& username, const QByteArray& doing);
    QByteArray answer(qint16 botId, const QByteArray& name);

    QHash<qint16, QByteArray> m_command;       // the word that asks, per bot
    QHash<qint16, QSet<QByteArray>> m_present; // lower-case names in the channel, per bot
};

#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QVariant>

namespace Lumetta {

// The plugin object the host makes for each bot. It holds nothing that
// matters: all per-bot state is in ChatPanes, by BotID, so the one object
// per bot can serve whichever bot the host names.
class CLumetta : public QObject {
    Q_OBJECT
    Q_CLASSINFO("Interface", "_CLumetta")
    Q_PROPERTY(QObject* m_Host MEMBER m_Host)
    Q_PROPERTY(QObject* Host READ host WRITE setHost)
  public:
    QObject* m_Host = nullptr;
    // The host lets go of a bot's object when it deletes the bot or gives it
    // another plugin: that bot's chat window goes with it.
    ~CLumetta() override;

    QObject* host() const { return m_Host; }
    void setHost(QObject* host);

    Q_INVOKABLE bool ShowDialog(qint16& BotID);
    Q_INVOKABLE bool LoadForm(qint16& BotID);
    Q_INVOKABLE bool OnMeTalk(qint16& BotID, const QByteArray& username, const QByteArray& message);
    Q_INVOKABLE bool OnUser(qint16& BotID, const QByteArray& username, int flags,
                            const QByteArray& message, int Ping);
    Q_INVOKABLE bool OnJoin(qint16& BotID, const QByteArray& username, int flags,
                            const QByteArray& message, int Ping);
    Q_INVOKABLE bool OnLeave(qint16& BotID, const QByteArray& username, int flags);
    Q_INVOKABLE bool OnWhisperFrom(qint16& BotID, const QByteArray& username, int flags,
                                   const QByteArray& message);
    Q_INVOKABLE bool OnTalk(qint16& BotID, const QByteArray& username, int flags,
                            const QByteArray& message, int Ping);
    Q_INVOKABLE bool OnChannel(qint16& BotID, const QByteArray& ChannelName, int flags);
    Q_INVOKABLE bool OnFlags(qint16& BotID, const QByteArray& username, int flags,
                             const QByteArray& message, int Ping);
    Q_INVOKABLE bool OnWhisperTo(qint16& BotID, const QByteArray& username, int flags,
                                 const QByteArray& message, int Ping);
    Q_INVOKABLE bool OnInfo(qint16& BotID, const QByteArray& message);
    Q_INVOKABLE bool OnError(qint16& BotID, const QByteArray& message);
    Q_INVOKABLE bool OnEmote(qint16& BotID, const QByteArray& username, int flags,
                             const QByteArray& message);
    Q_INVOKABLE bool OnUnknown(qint16& BotID, const QByteArray& UnknownString);
    // Beyond the contract: the host says so when the bot's Battle.net
    // connection ends, with the reason as a line of text.
    Q_INVOKABLE bool OnConnectionEnded(qint16& BotID, const QByteArray& reason);
    Q_INVOKABLE bool OnProfile(QVariant& BotID, QVariant& age, QVariant& sex, QVariant& location,
                               QVariant& description);

  private:
    QList<qint16> m_bots; // the bots this object was asked to serve
};

} // namespace Lumetta

#pragma once

// Talks on cue, driven by keys of its bot's Config.ini section:
//   AskerWaitFor=NAME   nothing happens until NAME is in the channel
//   AskerSay=A|B        then these lines are sent, in order
//   AskerRepeat=LINE    then LINE is sent every 700 ms (at most 60 times)...
//   AskerUntil=TEXT     ...until somebody says a line holding TEXT

#include <plugins/QuorvilPlugin.h>

#include <QByteArray>
#include <QHash>
#include <QTimer>

class CAsker : public QuorvilPlugin {
    Q_OBJECT
  public:
    bool LoadForm(qint16& BotID) override;
    bool OnUser(qint16& BotID, QByteArray username, int flags, QByteArray message,
                int Ping) override;
    bool OnJoin(qint16& BotID, QByteArray username, int flags, QByteArray message,
                int Ping) override;
    bool OnTalk(qint16& BotID, QByteArray username, int flags, QByteArray message,
                int Ping) override;

  private:
    struct Cue {
        QByteArray waitFor, say, repeat, until;
        bool started = false;
        int sent = 0;
        QTimer* timer = nullptr;
    };
    void seen(qint16 botId, const QByteArray& username);
    QHash<qint16, Cue> m_cues;
};

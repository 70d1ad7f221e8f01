#pragma once

#include <QByteArray>
#include <QObject>

class Core;

// The Host API a plugin calls by name. It keeps no state of its own: the
// last argument names the bot, so any API object serves any bot. A BotID
// that names no bot in the list does nothing and reads as empty, rather than
// touch another bot's section.
class API : public QObject {
    Q_OBJECT
  public:
    explicit API(Core& core) : m_core(core) {}

    Q_INVOKABLE void SendText(const QByteArray& text, qint16& BotID);
    Q_INVOKABLE void GetProfile(const QByteArray& Username, qint16& BotID);
    Q_INVOKABLE void GETW3CStats(const QByteArray& clanname, const QByteArray& client,
                                 qint16& BotID);
    Q_INVOKABLE QByteArray GetUserInfo(const QByteArray& Username, qint16& BotID);
    Q_INVOKABLE void SetUserInfo(const QByteArray& Username, const QByteArray& Info, qint16& BotID);
    Q_INVOKABLE void WriteConsole(const QByteArray& Message, qint16& BotID);
    Q_INVOKABLE QByteArray GetSetting(const QByteArray& Name, qint16& BotID);
    Q_INVOKABLE void WriteSetting(const QByteArray& Name, const QByteArray& Value, qint16& BotID);

  private:
    // A key of the bot's own section (its row) of `file`; nothing for a bot without a row.
    QByteArray readKey(qint16 botId, const QByteArray& key, const QString& file) const;
    void writeKey(qint16 botId, const QByteArray& key, const QByteArray& value,
                  const QString& file);
    Core& m_core;
};

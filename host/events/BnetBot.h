#pragma once

#include <QByteArray>
#include <QtGlobal>

class Core;

// Turns one chat-event message into exactly one call on the bot's plugin.
class BnetBot {
  public:
    explicit BnetBot(Core& core) : m_core(core) {}

    void DispatchMessage(const QByteArray& databuf, qint16& BotID);
    static qint32 MakeLong(const QByteArray& x);

  private:
    Core& m_core;
};

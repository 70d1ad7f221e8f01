#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QtGlobal>

#include <functional>

class PluginSet;
class Registry;

// The fields of one chat-event message (SID_CHATEVENT) the plugin members take.
struct ChatEventFields {
    qint32 id = 0;
    qint32 flags = 0;
    qint32 ping = 0;
    QByteArray username;
    QByteArray text; // the words, statstring, channel name or notice
};

// Turns one chat-event message into exactly one call on the bot's plugin.
class BnetBot {
  public:
    BnetBot(Registry& registry, PluginSet& plugins) : m_registry(registry), m_plugins(plugins) {}

    void DispatchMessage(const QByteArray& databuf, qint16& BotID);

    // Sees every chat event before the bot's plugin does (the web page keeps
    // its channel view with it); empty for none.
    std::function<void(qint16 botId, const ChatEventFields& event)> watcher;
    // The first four bytes of x as a little-endian two's-complement 32-bit
    // value; 0 when x is shorter than four bytes. Bytes after the fourth are ignored.
    static qint32 MakeLong(QByteArrayView x);

    // Takes the message apart without validating anything: a short message
    // gives 0 for each missing number and empty texts.
    static ChatEventFields Decode(QByteArrayView databuf);
    // The same, with each text that ends in its zero byte inside the message
    // sharing the message's memory rather than a copy of its own (a join
    // storm is millions of messages): a plugin that keeps a text keeps the
    // message it came in.
    static ChatEventFields Decode(const QByteArray& databuf);

  private:
    Registry& m_registry;
    PluginSet& m_plugins;
};

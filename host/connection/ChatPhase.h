#pragma once

#include <QByteArray>
#include <QtGlobal>

class BotConnection;
class BotConnections;

// A bot in chat: entering it, what it says at the server's pace, and the
// chat-phase packets (chat events, profiles, the server's notices).
namespace ChatPhase {

void EnterChat(BotConnection& c);

// One line of chat as the bot; echoed to its plugin unless it is a command.
// Every line goes out at the server's pace (ChatQueue): at once while the
// allowance lasts, else in its turn, in the order said.
void SendChatText(BotConnection& c, const QByteArray& text);
// The same by BotId (a plugin's calls, tests); nothing for no such bot.
void SendChatText(BotConnections& net, const QByteArray& text, int botId);
// Sends what waits and whose turn has come; the queue's timer calls it.
void SendQueuedChat(BotConnection& c);

// The chat-phase packets, by id; false for an id that is not one.
bool ParseChatPacket(BotConnection& c, quint8 id, const QByteArray& packet);

} // namespace ChatPhase

#pragma once

#include "Pieces.h"

#include <QByteArray>
#include <QtGlobal>

namespace Lumetta {

class ChatForm;

// Each bot's chat form, one table per process shared by every plugin object
// and window, and the routines that write a line into a bot's chat pane.
namespace ChatPanes {

inline constexpr int kMaxBotId = 5665;
inline constexpr int kPaneLimit = 8000; // characters kept in a chat pane

// Colours as 0x00BBGGRR, the way the pane takes them.
inline constexpr quint32 White = 0xFFFFFF;
inline constexpr quint32 Grey = 0x808080;
inline constexpr quint32 Green = 0x00FF00;
inline constexpr quint32 Yellow = 0x00FFFF;
inline constexpr quint32 Cyan = 0xFFFF00;
inline constexpr quint32 Blue = 0xFF0000;
inline constexpr quint32 Red = 0x0000FF;

inline bool ValidBotId(int botId) {
    return botId >= 0 && botId <= kMaxBotId;
}

// Per BotID; an id outside 0..5665 reads as no form and is never stored.
ChatForm* ChatForms(int botId);
bool FormLoaded(int botId);

// Makes a fresh (hidden) form for the bot and takes it as the bot's form,
// made for `owner` (the plugin object that asked). An earlier window still
// open stays open, not closed, and is freed once it is closed; any other
// earlier form can never be reached again and is freed.
ChatForm* NewForm(qint16 botId, const void* owner);
void SetFormLoaded(int botId);
// The plugin object `owner` is let go of (its bot deleted, or given another
// plugin): the bot's form, if it is still the one `owner` made, goes with its
// window. FormLoaded stays set; the next LoadForm makes a fresh form.
void DropForm(int botId, const void* owner);
// The form's window was hidden: a form no bot holds any more is freed.
void FormHidden(ChatForm* form);

// Stamp, then text in colour, then text2 in colour2 when text2 is not empty;
// the oldest line goes first once the pane is over its limit. The line's
// CR LF comes last in whichever text is last; text from the server is shown
// as one line whatever it holds.
bool AddChatLine(int botId, const QByteArray& text, quint32 colour, const QByteArray& text2 = {},
                 quint32 colour2 = 0);
// The same with each text given in pieces, as the plugin's members write.
bool AddChatLine(int botId, const Pieces& text, quint32 colour, const Pieces& text2 = {},
                 quint32 colour2 = 0);
bool ChatStamp(int botId);
bool ChatAppend(int botId, const QByteArray& text, quint32 colour, const QByteArray& text2 = {},
                quint32 colour2 = 0);
bool ChatAppend(int botId, const Pieces& text, quint32 colour, const Pieces& text2 = {},
                quint32 colour2 = 0);

} // namespace ChatPanes
} // namespace Lumetta

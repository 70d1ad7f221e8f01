#pragma once

#include <QByteArray>
#include <QtGlobal>

class QWidget;

namespace Lumetta {

class ChatForm;

// What a person set up in a bot's chat window and finds again on the next
// start: the window's place and size and its two toggles. They are kept
// under keys of Lumetta's own in the bot's Config.ini section, through the
// Host API, so they move with the bot when bots above it are deleted and
// come back with it from Undo.
namespace Remembered {

inline constexpr char kPlace[] = "LumettaWindow"; // "left,top,width,height"
inline constexpr char kShowFlags[] = "LumettaShowFlags";
inline constexpr char kShowJoinLeave[] = "LumettaShowJoinLeave";

// The toggles as last set for the bot; on where nothing was kept.
void LoadToggles(ChatForm& form);
void SaveToggles(const ChatForm& form);

// Puts the window where the bot's was left, wholly on a screen that is there
// now; false when nothing usable was kept.
bool RestorePlace(QWidget* window, qint16 botId);
void SavePlace(const QByteArray& place, qint16 botId);

} // namespace Remembered
} // namespace Lumetta

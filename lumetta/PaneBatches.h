#pragma once

class QObject;

namespace Lumetta {

class ChatForm;

// Lays out and paints, in batches, the chat windows written to since control
// was last in the event loop (see the .cpp for the pace).
namespace PaneBatches {

// The form's document or list changed: it is brought up to date soon.
void Add(ChatForm* form);
// The form goes: nothing of it is kept.
void Forget(ChatForm* form);
// Events on `object` (the window, its pane, its list) bring `form` up to
// date at once: showing, resizing, the pointer and the keys.
void Watch(QObject* object, ChatForm* form);

} // namespace PaneBatches
} // namespace Lumetta

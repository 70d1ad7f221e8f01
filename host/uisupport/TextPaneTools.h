#pragma once

#include <QString>

#include <functional>

class QTextEdit;

// What a person does with a log pane, the console's or a chat window's:
// Find (Ctrl+F, a bar over the pane: Enter finds the next, Shift+Enter the
// one before, Escape closes it), Copy, Select All, Clear and Save to a text
// file, all of them in the pane's context menu too. The pane stays read-only;
// the pane's owner says how it is cleared, since the text may be a log that
// the pane only shows.
namespace TextPaneTools {

struct Options {
    std::function<void()> clear;
    // The file name the save dialog proposes, without a folder.
    std::function<QString()> saveName;
};

void Install(QTextEdit* pane, Options options);

// Looks for `text` from the pane's cursor on (backwards when asked), wrapping
// round at the end; the match is selected and brought into view. False when
// the pane does not hold the text.
bool FindIn(QTextEdit* pane, const QString& text, bool backwards = false);

} // namespace TextPaneTools

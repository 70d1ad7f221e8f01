#pragma once

#include <QIcon>
#include <QPalette>

class QWidget;

// The program's one look: white on black for every window of the process —
// the host's, the message boxes, the menus and the plugins' own windows —
// and the program's icon on each of them.
namespace Look {

// Sets the style, the palette and the window icon for the whole application.
// Safe to call more than once; only the first call changes anything.
void Apply(const QIcon& windowIcon);

// White text on black, with greys for frames, selections and disabled text.
QPalette Palette();

// Keeps a dialog of the main window off the taskbar (and the pager), where
// the window system lets the program ask for it. Call before each show: a
// window manager forgets the request when the window is hidden.
void KeepOffTaskbar(QWidget* window);

} // namespace Look

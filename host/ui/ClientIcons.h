#pragma once

#include <QIcon>
#include <QPixmap>

// Pictures of the main window: the bot list's client icons, the toolbar buttons and the
// program's own icon. All are drawn on first use and kept for the run; they need a
// QGuiApplication.
namespace ClientIcons {

// Client icon `number` of the bot list, 28 x 14; a null pixmap for 0 and for numbers above 64.
QPixmap ClientIcon(int number);

// Toolbar picture by index, 16 x 16: 1 Connect All, 2 Disconnect All, 3 Add Bot; a null
// pixmap for any other index.
QPixmap ToolbarPicture(int index);

// The program's emblem, at the sizes window managers and the notification area ask for.
QIcon WindowIcon();

} // namespace ClientIcons

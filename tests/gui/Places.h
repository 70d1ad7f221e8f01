#pragma once

// Where a test clicks in the program's windows: places computed from each
// window's design, as a person finds them on the screen.
#include "Desktop.h"

#include <QPoint>

namespace gui {

// Places inside the main window, from its design in twips (15 to the pixel
// here) and the layout rule that keeps the send box and the lists at fixed
// distances from the bottom of the window.
namespace mainwindow {
inline QPoint sendBox(const Window& w) {
    return QPoint(w.client.left() + 8 + (w.client.width() * 15 - 1450) / 30,
                  w.client.bottom() - 22);
}
inline QPoint sendButton(const Window& w) {
    return QPoint(w.client.right() + 1 - 46, w.client.bottom() - 22);
}
// A point inside the console, above its last line.
inline QPoint console(const Window& w) {
    return QPoint(w.client.left() + 40, w.client.bottom() - 70);
}
} // namespace mainwindow

namespace chatwindow {
// The send box runs along the bottom edge of the fixed layout.
inline QPoint sendBox(const Window& w) {
    return QPoint(w.client.left() + 11055 / 30, w.client.bottom() - 10);
}
} // namespace chatwindow

// The setup dialog's controls, in twips from the dialog's top left.
namespace setupdialog {
inline QPoint at(const Window& w, int twipsX, int twipsY) {
    return QPoint(w.client.left() + twipsX / 15, w.client.top() + twipsY / 15);
}
inline QPoint serverBox(const Window& w) {
    return at(w, 240 + 1320 + 600, 120 + 2640 + 157);
}
inline QPoint usernameBox(const Window& w) {
    return at(w, 240 + 1320 + 600, 120 + 240 + 142);
}
inline QPoint socksV4(const Window& w) {
    return at(w, 240 + 1560 + 100, 4080 + 240 + 127);
}
inline QPoint done(const Window& w) {
    return at(w, 4440 + 547, 5520 + 157);
}
inline QPoint cancel(const Window& w) {
    return at(w, 5640 + 547, 5520 + 157);
}
} // namespace setupdialog

} // namespace gui

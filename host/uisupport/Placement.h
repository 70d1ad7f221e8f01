#pragma once

#include <QApplication>
#include <QByteArray>
#include <QList>
#include <QPointer>
#include <QRect>
#include <QScreen>
#include <QWidget>

#include <algorithm>

// Where windows go: over the program's main window and wholly on its
// screen, and back where they were when they are opened again or the
// program starts again. Header-only, so a plugin's windows can use it too.
namespace Placement {

// The object name the program's main window carries, so that other windows
// (a plugin's as well) can find it.
inline constexpr char kMainWindowName[] = "QuorvilMainWindow";

inline QWidget* MainWindow() {
    // Found once: looking through every window each time costs a program
    // with thousands of windows open more than the placing itself.
    static QPointer<QWidget> found;
    if (found && found->objectName() == QLatin1String(kMainWindowName))
        return found;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String(kMainWindowName))
            return found = w;
    return nullptr;
}

// The free area of the screen that holds most of `r`, else of the primary screen.
inline QRect AvailableFor(const QRect& r) {
    QScreen* best = nullptr;
    qint64 bestArea = 0;
    for (QScreen* s : QGuiApplication::screens()) {
        const QRect common = s->geometry().intersected(r);
        const qint64 area = qint64(common.width()) * common.height();
        if (area > bestArea) {
            best = s;
            bestArea = area;
        }
    }
    if (!best)
        best = QGuiApplication::primaryScreen();
    return best ? best->availableGeometry() : QRect();
}

// `frame` moved (and shrunk if it must be) to lie wholly inside `area`.
inline QRect Inside(QRect frame, const QRect& area) {
    if (!area.isValid())
        return frame;
    frame.setWidth(std::min(frame.width(), area.width()));
    frame.setHeight(std::min(frame.height(), area.height()));
    frame.moveLeft(std::clamp(frame.left(), area.left(), area.right() + 1 - frame.width()));
    frame.moveTop(std::clamp(frame.top(), area.top(), area.bottom() + 1 - frame.height()));
    return frame;
}

// The window manager's decoration of a window that is not shown yet, taken
// from one that is (left, top, right, bottom).
inline QMargins Decoration(const QWidget* window, const QWidget* shown) {
    const QWidget* from = window->isVisible() ? window : shown;
    if (!from || !from->isVisible())
        return {};
    const QRect f = from->frameGeometry(), g = from->geometry();
    return QMargins(g.left() - f.left(), g.top() - f.top(), f.right() - g.right(),
                    f.bottom() - g.bottom());
}

// Puts a window's frame at `frame`, its contents sized to fit.
inline void PlaceFrame(QWidget* window, const QRect& frame, const QMargins& decoration) {
    const QSize inner = frame.size().shrunkBy(decoration);
    if (inner != window->size() && window->minimumSize() != window->maximumSize())
        window->resize(inner.expandedTo(window->minimumSize()));
    if (window->testAttribute(Qt::WA_WState_Created) && !window->isVisible()) {
        // Shown before and hidden since: the window system has let go of its
        // frame, and a move would put the contents where the frame should
        // start. Its contents' place is given instead.
        window->setGeometry(
            QRect(frame.topLeft() + QPoint(decoration.left(), decoration.top()), window->size()));
        return;
    }
    // A top-level window's position is its frame's, shown yet or not.
    window->move(frame.topLeft());
}

// Centres a top-level window over `anchor` (the main window when null) and
// keeps it wholly on the anchor's screen.
inline void CentreOver(QWidget* window, const QWidget* anchor = nullptr) {
    if (!window)
        return;
    if (!anchor)
        anchor = MainWindow();
    const QMargins deco = Decoration(window, anchor);
    QRect frame(QPoint(0, 0), window->size().grownBy(deco));
    QRect over;
    if (anchor && anchor->isVisible() && !anchor->isMinimized())
        over = anchor->frameGeometry();
    else if (QScreen* s = QGuiApplication::primaryScreen())
        over = s->availableGeometry();
    frame.moveCenter(over.center());
    PlaceFrame(window, Inside(frame, AvailableFor(over)), deco);
}

// Moves a shown window, if it must, to lie wholly on the screen of `anchor`
// (the main window when null), else of its own screen.
inline void KeepOnScreen(QWidget* window, const QWidget* anchor = nullptr) {
    if (!window || !window->isVisible())
        return;
    if (!anchor)
        anchor = MainWindow();
    const QRect frame = window->frameGeometry();
    const QRect area =
        AvailableFor(anchor && anchor->isVisible() ? anchor->frameGeometry() : frame);
    const QRect inside = Inside(frame, area);
    if (inside != frame)
        PlaceFrame(window, inside, Decoration(window, anchor));
}

// A window's place as text for a settings file: "left,top,width,height" of
// its frame's position and its contents' size.
inline QByteArray GeometryText(const QWidget* window) {
    const QPoint at = window->pos();
    const QSize size = window->size();
    return QByteArray::number(at.x()) + ',' + QByteArray::number(at.y()) + ',' +
           QByteArray::number(size.width()) + ',' + QByteArray::number(size.height());
}

// Puts a window back at a place GeometryText gave, kept wholly on a screen
// that is there now; false (and the window left alone) for text that is no
// such place.
inline bool RestoreGeometryText(QWidget* window, const QByteArray& text,
                                const QWidget* shown = nullptr) {
    const QList<QByteArray> parts = text.split(',');
    if (parts.size() != 4)
        return false;
    int v[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        v[i] = parts[i].trimmed().toInt(&ok);
        if (!ok)
            return false;
    }
    if (v[2] < 50 || v[3] < 50 || v[2] > 20000 || v[3] > 20000)
        return false;
    const QMargins deco = Decoration(window, shown ? shown : MainWindow());
    const QRect frame(QPoint(v[0], v[1]), QSize(v[2], v[3]).grownBy(deco));
    PlaceFrame(window, Inside(frame, AvailableFor(frame)), deco);
    return true;
}

} // namespace Placement

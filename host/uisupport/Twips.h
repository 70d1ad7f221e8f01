#pragma once

#include <QRect>
#include <QWidget>

// Places and sizes of the forms are kept in twips (1/1440 inch), as they were
// designed; these turn them into pixels for the screen the widget is on.
namespace Twips {

inline double perPixel(const QWidget* w) {
    const int dpi = w ? w->logicalDpiX() : 96;
    return 1440.0 / (dpi > 0 ? dpi : 96);
}
inline int toPixels(const QWidget* w, int twips) {
    return qRound(twips / perPixel(w));
}
inline int fromPixels(const QWidget* w, int pixels) {
    return qRound(pixels * perPixel(w));
}
inline void place(QWidget* child, int left, int top, int width, int height) {
    const QWidget* ref = child->parentWidget() ? child->parentWidget() : child;
    child->setGeometry(toPixels(ref, left), toPixels(ref, top), toPixels(ref, width),
                       toPixels(ref, height));
}

} // namespace Twips

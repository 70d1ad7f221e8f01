#pragma once

#include <QPixmap>
#include <QSize>

// The user list's icon set: product badges, status marks and lag meters, numbered from 1.
// The pictures are drawn on first use and kept for the run; they need a QGuiApplication.
namespace Lumetta {

// The picture of icon `number`; a null pixmap for 0 (no icon) and for numbers past the set.
QPixmap ImgLstIcon(int number);

// The size of icon `number`, known without drawing it; an invalid size past the set.
QSize ImgLstIconSize(int number);

} // namespace Lumetta

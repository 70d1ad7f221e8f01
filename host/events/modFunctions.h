#pragma once

#include <QByteArray>

namespace modFunctions {

// Text up to, and not including, the first zero byte; the whole text when it has none.
QByteArray CutAtNull(const QByteArray& text);

} // namespace modFunctions

#include "modFunctions.h"

namespace modFunctions {

QByteArray CutAtNull(const QByteArray& text) {
    const qsizetype end = text.indexOf('\0');
    return end < 0 ? text : text.left(end);
}

} // namespace modFunctions

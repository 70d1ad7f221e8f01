#pragma once

#include <QByteArrayList>
#include <QString>

// What a shared library asks the dynamic loader for, read from its file
// without loading it: loading a library loads everything it needs, and a
// program without a display must not load the widget library just to learn
// that a plugin wants it.
namespace LibraryNeeds {

// The DT_NEEDED names of a 64-bit little-endian ELF file; empty for anything
// else, a short or damaged file included.
QByteArrayList Needed(const QString& path);
// True when the library links the widget library itself.
bool NeedsWidgets(const QString& path);

} // namespace LibraryNeeds

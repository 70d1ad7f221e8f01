#pragma once

#include <QtGlobal>

// Every bot holds up to two sockets at once, each one open file: the common
// default soft limit of 1024 runs out long before the hard limit does.
namespace OpenFiles {

// Raises this process's soft limit of open files to its hard limit and
// returns the soft limit in force afterwards (0 when it cannot be read).
quint64 RaiseSoftLimit();

} // namespace OpenFiles

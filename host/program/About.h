#pragma once

#include <QString>

class Core;

// What a person asking for help is asked first, and where the guides are.
namespace About {

// The About box's text, plain, one fact a line: the version, the program
// folder, where the settings files are, and whether bncsutil was found.
QString Text(Core& core);

// Where a guide (README.md, plugins.md) is: in the installed documentation
// beside the program, or in the source tree it was built in; empty when it
// is in neither.
QString GuidePath(const QString& file);

} // namespace About

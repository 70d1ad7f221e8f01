#pragma once

#include <QString>

class Core;
class QMainWindow;

// The main window's Help menu: the guides, and an About box that says what
// a person asking for help is asked first: the version, the program folder,
// where the settings files are, and whether the bncsutil library was found.
namespace HelpMenu {

// Adds "&Help" at the end of the window's menu bar.
void Add(QMainWindow* window, Core& core);

// The About box's text, plain, one fact a line.
QString AboutText(Core& core);

// Where a guide (README.md, plugins.md) is: in the installed documentation
// beside the program, or in the source tree it was built in; empty when it
// is in neither.
QString GuidePath(const QString& file);

} // namespace HelpMenu

#pragma once

class Core;
class QMainWindow;

// The main window's Help menu: the guides, and an About box that says what
// a person asking for help is asked first: the version, the program folder,
// where the settings files are, and whether the bncsutil library was found.
namespace HelpMenu {

// Adds "&Help" at the end of the window's menu bar.
void Add(QMainWindow* window, Core& core);

} // namespace HelpMenu

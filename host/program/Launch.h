#pragma once

#include <QString>

// How one run of the program begins, whichever face it shows: the program
// folder it works in and what it does once start-up is done. main() fills
// it from the command line; the windows and the headless service both start
// from it.
struct Launch {
    QString folder; // absolute; made when missing
    QString exeDir; // where the program's own file is
    bool connectAll = false;
};

namespace ProgramFolder {

// The program folder: the one given with --folder; the program's own folder
// when it holds a Config.ini or is a build folder; for an installed program
// $XDG_DATA_HOME/Quorvil (~/.local/share/Quorvil).
QString Choose(const QString& given, const QString& exeDir);
// Makes `dir` when it is missing, readable by its owner only: it will hold
// passwords and CD-keys. An existing folder keeps the mode its owner gave it.
bool MakePrivate(const QString& dir, QString* why);
// Whether the program runs from an install (a plugin folder beside bin/).
bool IsInstalled(const QString& exeDir);
// The shipped plugins of an installed program; empty for a build folder.
QString SharedPlugins(const QString& exeDir);
// The rest of what start-up needs before any bot is loaded: the user's own
// Plugins/ and the shipped plugin folder.
void Prepare(const Launch& launch);

} // namespace ProgramFolder

#pragma once

// The door between the program and its windows. The windows, and the widget
// library under them, live in a library of their own that the program loads
// only when it shows windows; the headless service never loads either.
// Names and types of the library's three entry points:

class QCoreApplication;
struct Launch;

extern "C" {
// The application object for windows (a QApplication), made from the command line.
using QuorvilWindowsApplicationFn = QCoreApplication* (*)(int* argc, char** argv);
// A message box for a failure before any window is up.
using QuorvilWindowsRefuseFn = void (*)(const char* utf8Text);
// Start-up, the main window, the event loop; returns the exit status.
using QuorvilWindowsRunFn = int (*)(const Launch* launch);
}

#define QUORVIL_WINDOWS_LIBRARY "libquorvil_windows.so"
#define QUORVIL_WINDOWS_APPLICATION "quorvil_windows_application"
#define QUORVIL_WINDOWS_REFUSE "quorvil_windows_refuse"
#define QUORVIL_WINDOWS_RUN "quorvil_windows_run"

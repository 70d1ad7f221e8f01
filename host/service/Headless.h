#pragma once

struct Launch;

// The program without windows, as a service: a core application (no display,
// no widget library), start-up as in the window, every bot connected and
// kept connected, the console on standard output and in Quorvil.log, the web
// page when Quorvil.ini allows it, SIGTERM/SIGINT to end and SIGHUP to read
// Config.ini again.
namespace Headless {

// Runs until a signal ends it; the exit status. The application object exists.
int Run(const Launch& launch);

// A clean end must not take longer than this; past it the program ends anyway.
inline constexpr int kStopWithinSeconds = 5;

} // namespace Headless

#pragma once

class Core;

// Config.ini read again while the program runs (SIGHUP): a section that
// changed is taken into its bot, which connects anew when it was connected
// or connecting; a section past the last bot is a new bot, which connects;
// a bot whose section is gone from the end is taken away. Sections are rows,
// so every other bot, and its connection, is left exactly as it was.
namespace Reload {

struct Result {
    int changed = 0;
    int added = 0;
    int removed = 0;
};
Result ApplyConfig(Core& core);

} // namespace Reload

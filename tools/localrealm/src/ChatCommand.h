#pragma once

#include <QByteArray>

namespace localrealm {

// One line of SID_CHATCOMMAND taken apart: plain talk or a slash command.
struct ChatCommand {
    enum class Kind { Empty, Talk, Join, Whisper, Emote, News, MessageBox, Unknown };

    Kind kind = Kind::Empty;
    QByteArray target; // channel to join, user to whisper, or the unknown command word
    QByteArray text;   // what is said

    // "/join X" and "/j X"; "/w", "/whisper", "/m", "/msg" name text; "/me" and "/emote" text;
    // "/news"; "/msgbox". Command words match without regard to case.
    static ChatCommand parse(const QByteArray& line);
};

} // namespace localrealm

#pragma once

// Battle.net's chat-event ids: the DWORD at offset 4 of SID_CHATEVENT. The
// plugin contract maps each one to the member it reaches.
namespace chatevent {

enum Id : int {
    ShowUser = 1,
    Join = 2,
    Leave = 3,
    WhisperFrom = 4,
    Talk = 5,
    Broadcast = 6,
    Channel = 7,
    UserFlags = 9,
    WhisperTo = 10,
    Info = 18,
    Error = 19,
    Emote = 23,
};

} // namespace chatevent

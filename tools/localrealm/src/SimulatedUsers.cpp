/*
 * Fills a chat with made-up users and lets them speak on a timer. The constructor registers each
 * user with the chat and keeps the returned ids; each timer tick then picks one id and one line
 * and passes them to the chat. Pings, speakers and lines all draw from one seeded generator, so
 * the order of draws decides what is said. The chat is held by reference and must outlive this
 * object.
 */
#include "SimulatedUsers.h"

#include "BnetChat.h"

#include <array>

namespace localrealm {
namespace {

constexpr std::array<const char*, 16> kNames = {
    "Alder",  "Birch",  "Cedar", "Hazel", "Juniper",  "Larch",  "Maple",  "Rowan",
    "Spruce", "Willow", "Aspen", "Elm",   "Hawthorn", "Linden", "Poplar", "Yew"};

// A Diablo II character's stats bytes: no zero byte may appear, the class is byte 13 (here a
// barbarian), the level byte 25, the expansion flag in byte 26 and the title in byte 27.
QByteArray diabloCharacter() {
    // Filling with 0xFF keeps the bytes not set below nonzero.
    QByteArray stats(33, char(0xFF));
    stats[0] = char(0x84);
    stats[1] = char(0x80);
    stats[13] = char(5);
    stats[25] = char(80);
    stats[26] = char(0xA0);
    stats[27] = char(0x90);
    return "PX2DLocal,Tamsin," + stats;
}

// The kinds repeat every eight users: index 10 gives 10 % 8 = 2, the same string as index 2. The
// default case is remainder 7.
QByteArray statstringFor(int index) {
    switch (index % 8) {
    case 0:
        return "RATS 1500 3 27 0 0 0 0 0 RATS";
    case 1:
        return "PXES 0 0 12 0 0 0 0 0 PXES";
    case 2:
        return "3RAW 2O3W 14";
    case 3:
        return "PX3W 3N3W 42";
    case 4:
        return "NB2W 0 0 5 0 0 0 0 0 NB2W";
    case 5:
        return diabloCharacter();
    case 6:
        return "VD2D";
    default:
        return "TAHC";
    }
}

constexpr std::array<const char*, 12> kLines = {"hi all",
                                                "anyone up for a game?",
                                                "gg",
                                                "brb",
                                                "lag is terrible today",
                                                "who wants to trade?",
                                                "quiet in here tonight",
                                                "lol",
                                                "has anyone read the new patch notes?",
                                                "ok back",
                                                "that bot over there never sleeps",
                                                "idle again..."};

} // namespace

SimulatedUsers::SimulatedUsers(BnetChat& chat, int count, int talkIntervalMs, QObject* parent)
    : QObject(parent), chat_(chat) {
    for (int i = 0; i < count; ++i) {
        // bounded(180) yields 0 to 179, so pings run from 20 to 199. Each user uses up a draw, so
        // changing the count also changes the later talk.
        const qint32 ping = 20 + qint32(random_.bounded(180));
        ids_.append(chat_.addSimulatedUser(kNames[i % kNames.size()], statstringFor(i), ping));
    }
    connect(&timer_, &QTimer::timeout, this, &SimulatedUsers::talk);
    // Without users the timer stays off, which keeps talk() from indexing an empty list. An
    // interval of 0 or less leaves the users silent.
    if (!ids_.isEmpty() && talkIntervalMs > 0)
        timer_.start(talkIntervalMs);
}

void SimulatedUsers::talk() {
    const int speaker = ids_[int(random_.bounded(quint32(ids_.size())))];
    chat_.say(speaker, kLines[random_.bounded(quint32(kLines.size()))]);
}

} // namespace localrealm

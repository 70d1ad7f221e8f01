#include "W3Icons.h"

#include <array>

namespace W3Icons {

namespace {

struct RaceIcons {
    const char* race;
    std::array<const char*, 4> tiers;
    const char* unknownTier;
};

constexpr std::array<RaceIcons, 5> kIcons{{
    {"H", {"footman", "knight", "archmage", "medivh"}, "unknown human"},
    {"O", {"grunt", "tauren", "far seer", "thrall"}, "unknown orc"},
    {"N",
     {"archer", "druid of the claw", "priestess of the moon", "furion stomrage"},
     "unknown night elf"},
    {"U", {"ghoul", "abomination", "lich", "tichondrius"}, "unknown undead"},
    {"R", {"green dragon whelp", "blue dragon", "red dragon", "deathwing"}, "unknown random"},
}};

} // namespace

QByteArray GetW3IconName(int tier, const QByteArray& race) {
    for (const RaceIcons& entry : kIcons) {
        if (race != entry.race)
            continue;
        if (tier >= 1 && tier <= 4)
            return entry.tiers[tier - 1];
        return entry.unknownTier;
    }
    return "unknown race";
}

} // namespace W3Icons

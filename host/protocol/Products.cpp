#include "Products.h"

#include <iterator>

namespace {

const ProductInfo kProducts[] = {
    {"Starcraft",
     "RATS",
     "STAR",
     {"starcraft.exe", "storm.dll", "battle.snp"},
     1,
     0xCF,
     1,
     false,
     false},
    {"Starcraft: Broodwar",
     "PXES",
     "STAR",
     {"starcraft.exe", "storm.dll", "battle.snp"},
     2,
     0xCF,
     1,
     false,
     false},
    {"Warcraft II",
     "NB2W",
     "W2BN",
     {"WarCraft II BNE.exe", "storm.dll", "battle.snp"},
     3,
     0x4F,
     1,
     false,
     false},
    {"Diablo II",
     "VD2D",
     "D2DV",
     {"Game.exe", "Bnclient.dll", "D2Client.dll"},
     4,
     0x0B,
     1,
     false,
     false},
    {"Diablo II: LOD",
     "PX2D",
     "D2XP",
     {"Game.exe", "Bnclient.dll", "D2Client.dll"},
     5,
     0x0B,
     2,
     false,
     true},
    {"Warcraft III",
     "3RAW",
     "WAR3",
     {"war3.exe", "Storm.dll", "Game.dll"},
     7,
     0x14,
     1,
     true,
     false},
    {"Warcraft III: TFT",
     "PX3W",
     "W3XP",
     {"war3.exe", "Storm.dll", "Game.dll"},
     0,
     0x14,
     1,
     false,
     false},
};

} // namespace

namespace Products {

const ProductInfo* find(const QByteArray& code) {
    for (const ProductInfo& p : kProducts)
        if (code == p.code)
            return &p;
    return nullptr;
}

const ProductInfo* findIgnoringCase(const QByteArray& code) {
    return find(code.toUpper());
}

} // namespace Products

#include "Products.h"

#include <iterator>

namespace {

// One row a product, so a column reads down the table.
// clang-format off
const ProductInfo kProducts[] = {
    // code, caption, hash folder, files, BNLS id, version byte, BNLS keys, NLS, realm,
    // expansion key, row icon, product icon
    {"RATS", "Starcraft", "STAR", {"starcraft.exe", "storm.dll", "battle.snp"}, 1, 0xCF, 1, false, false, false, 6, 6},
    {"PXES", "Starcraft: Broodwar", "STAR", {"starcraft.exe", "storm.dll", "battle.snp"}, 2, 0xCF, 1, false, false, false, 9, 9},
    {"NB2W", "Warcraft II", "W2BN", {"WarCraft II BNE.exe", "storm.dll", "battle.snp"}, 3, 0x4F, 1, false, false, false, 10, 10},
    {"VD2D", "Diablo II", "D2DV", {"Game.exe", "Bnclient.dll", "D2Client.dll"}, 4, 0x0B, 1, false, false, false, 5, 5},
    {"PX2D", "Diablo II: LOD", "D2XP", {"Game.exe", "Bnclient.dll", "D2Client.dll"}, 5, 0x0B, 2, false, true, true, 13, 13},
    {"3RAW", "Warcraft III", "WAR3", {"war3.exe", "Storm.dll", "Game.dll"}, 7, 0x14, 1, true, false, false, 61, 61},
    {"PX3W", "Warcraft III: TFT", "W3XP", {"war3.exe", "Storm.dll", "Game.dll"}, 8, 0x14, 1, false, false, true, 65, 65},
    {"TAHC", "IRC Client", nullptr, {}, 0, 0, 1, false, false, false, 2, 2},
    {"LTRD", nullptr, nullptr, {}, 0, 0, 1, false, false, false, 3, 3},
    {"RHSS", nullptr, nullptr, {}, 0, 0, 1, false, false, false, 7, 7},
    {"PSCS", nullptr, nullptr, {}, 0, 0, 1, false, false, false, 8, 0},
    {"NPSS", nullptr, nullptr, {}, 0, 0, 1, false, false, false, 0, 8},
    {"RTSJ", nullptr, nullptr, {}, 0, 0, 1, false, false, false, 11, 11},
};
// clang-format on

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

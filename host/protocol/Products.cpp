#include "modBNET.h"

namespace {

const ProductInfo kProducts[] = {
    {"Starcraft", "RATS", "STAR", 1, 0xCF, 1, false, false},
    {"Starcraft: Broodwar", "PXES", "STAR", 2, 0xCF, 1, false, false},
    {"Warcraft II", "NB2W", "W2BN", 3, 0x4F, 1, false, false},
    {"Diablo II", "VD2D", "D2DV", 4, 0x0B, 1, false, false},
    {"Diablo II: LOD", "PX2D", "D2XP", 5, 0x0B, 2, false, true},
    {"Warcraft III", "3RAW", "WAR3", 7, 0x14, 1, true, false},
    {"Warcraft III: TFT", "PX3W", "W3XP", 0, 0x14, 1, false, false},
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
    const QByteArray upper = code.toUpper();
    for (const ProductInfo& p : kProducts)
        if (upper == p.code)
            return &p;
    return nullptr;
}

const ProductInfo* all(int* count) {
    *count = int(std::size(kProducts));
    return kProducts;
}

} // namespace Products

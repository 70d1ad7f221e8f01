/*
 * Looks up a game product in one constant table, by its code or its BNLS id, scanning from the top
 * and returning the first match. The pointer refers to the table itself, so it stays valid while
 * the program runs and the caller does not own it.
 */
#include "ServerProducts.h"

#include <array>

namespace localrealm {
namespace {

// Keep the count equal to the number of rows: a missing row would be zero-filled, and its id of 0
// would then match productByBnlsId(0).
constexpr std::array<ProductInfo, 8> kProducts{{
    {"RATS", 1, 0xCF, 0x01100101, "StarCraft.exe 01/23/09 20:04:24 1216512",
     "RATS 0 0 0 0 0 0 0 0 RATS", 0},
    {"PXES", 2, 0xCF, 0x01100101, "StarCraft.exe 01/23/09 20:04:24 1216512",
     "PXES 0 0 0 0 0 0 0 0 PXES", 0},
    {"NB2W", 3, 0x4F, 0x02020101, "Warcraft II BNE.exe 05/05/09 18:11:27 712704",
     "NB2W 0 0 0 0 0 0 0 0 NB2W", 0},
    {"VD2D", 4, 0x0B, 0x010D0004, "Game.exe 10/13/10 20:18:44 1191424", "VD2D", 0},
    {"PX2D", 5, 0x0B, 0x010D0004, "Game.exe 10/13/10 20:18:44 1191424", "PX2D", 0},
    {"RTSJ", 6, 0xA9, 0x01100101, "StarCraftJ.exe 01/23/09 20:04:24 1216512",
     "RTSJ 0 0 0 0 0 0 0 0 RTSJ", 0},
    {"3RAW", 7, 0x14, 0x011A0001, "war3.exe 03/18/11 02:00:00 471040", "3RAW 1H3W 5", 2},
    {"PX3W", 8, 0x14, 0x011A0001, "war3.exe 03/18/11 02:00:00 471040", "PX3W 1H3W 5", 2},
}};

} // namespace

const ProductInfo* productByCode(const QByteArray& code) {
    for (const ProductInfo& product : kProducts) {
        if (code == product.code)
            return &product;
    }
    return nullptr;
}

const ProductInfo* productByBnlsId(quint32 id) {
    for (const ProductInfo& product : kProducts) {
        if (product.bnlsId == id)
            return &product;
    }
    return nullptr;
}

} // namespace localrealm

#pragma once

#include <QtGlobal>

// Every fact of every product, one row a product: the games a bot logs on
// with and the other clients only seen in chat. A new product is one more
// row. Plain data only, so the chat-window plugin can read it too without
// linking host code.

// A product's badge: its letters and colours (0xRRGGBB).
struct ProductBadge {
    const char* text; // nullptr: none
    quint32 fill;
    quint32 ink;
};

// How a user's statstring of the product reads in words.
enum class StatstringKind {
    None,             // not described
    Named,            // the name alone, whatever the fields say
    Ladder,           // wins, and the ladder rating when there is one
    Warcraft3,        // icon, race and wins
    Diablo,           // level, class and the character's figures
    Diablo2,          // a character on a realm, or an open character
    Diablo2Expansion, // the same, with the expansion's titles
};

struct ProductStatstring {
    StatstringKind kind;
    const char* name; // as the sentence names the product
};

struct ProductInfo {
    const char* code;         // Product, in wire order
    const char* caption;      // setup dialog's option; nullptr where it offers none
    const char* hashFolder;   // nullptr: no local hashing
    const char* hashFiles[3]; // the executable first
    int bnlsProductId;
    int localVersionByte; // 0: none
    int bnlsKeys;         // keys in SID_AUTH_CHECK on the BNLS road
    bool nlsLogon;        // SID_AUTH_ACCOUNTLOGON instead of SID_LOGONRESPONSE2
    bool realmAfterLogon;
    bool expansionKey; // the setup dialog asks for a second key
    // Client icon numbers of the bot list. Two older clients differ between
    // a new row and a later icon change, and stay that way.
    int rowIcon;
    int productIcon;
    int dialogSlot;      // the setup dialog's option number; -1: not offered
    bool userSelectable; // the dialog's option can be chosen
    int chatIcon;        // the chat window's user-list icon; 0: none
    ProductBadge badge;
    ProductStatstring statstring;
};

namespace Products {

inline constexpr quint32 kWhite = 0xFFFFFF;

// clang-format off
inline constexpr ProductInfo kTable[] = {
    // code, caption, hash folder, files, BNLS id, version byte, BNLS keys, NLS, realm,
    // expansion key, row icon, product icon, dialog slot, selectable, chat icon, badge,
    // statstring
    {"RATS", "Starcraft", "STAR", {"starcraft.exe", "storm.dll", "battle.snp"}, 1, 0xCF, 1, false, false, false, 6, 6, 0, true, 8, {"SC", 0x2460C8, kWhite}, {StatstringKind::Ladder, "Starcraft"}},
    {"PXES", "Starcraft: Broodwar", "STAR", {"starcraft.exe", "storm.dll", "battle.snp"}, 2, 0xCF, 1, false, false, false, 9, 9, 1, true, 11, {"BW", 0x782EA0, kWhite}, {StatstringKind::Ladder, "Starcraft Brood War"}},
    {"NB2W", "Warcraft II", "W2BN", {"WarCraft II BNE.exe", "storm.dll", "battle.snp"}, 3, 0x4F, 1, false, false, false, 10, 10, 4, true, 13, {"W2", 0xC0681A, kWhite}, {StatstringKind::Ladder, "Warcraft II"}},
    {"VD2D", "Diablo II", "D2DV", {"Game.exe", "Bnclient.dll", "D2Client.dll"}, 4, 0x0B, 1, false, false, false, 5, 5, 2, true, 4, {"D2", 0xA81A1A, 0xFFD65A}, {StatstringKind::Diablo2, "Diablo II"}},
    {"PX2D", "Diablo II: LOD", "D2XP", {"Game.exe", "Bnclient.dll", "D2Client.dll"}, 5, 0x0B, 2, false, true, true, 13, 13, 3, false, 3, {"D2X", 0xD6A01E, 0x500808}, {StatstringKind::Diablo2Expansion, "Diablo II Lord of Destruction"}},
    {"3RAW", "Warcraft III", "WAR3", {"war3.exe", "Storm.dll", "Game.dll"}, 7, 0x14, 1, true, false, false, 61, 61, 5, true, 14, {"W3", 0x288838, kWhite}, {StatstringKind::Warcraft3, "WarCraft III: Reign of Chaos"}},
    {"PX3W", "Warcraft III: TFT", "W3XP", {"war3.exe", "Storm.dll", "Game.dll"}, 8, 0x14, 1, false, false, true, 65, 65, 6, false, 23, {"TFT", 0x1E8CB0, kWhite}, {StatstringKind::Named, "WarCraft III: The Frozen Throne"}},
    {"TAHC", "IRC Client", nullptr, {}, 0, 0, 1, false, false, false, 2, 2, 7, false, 2, {"CHAT", 0xA0AAB6, 0x101E2E}, {StatstringKind::Named, "a Chat bot."}},
    {"LTRD", nullptr, nullptr, {}, 0, 0, 1, false, false, false, 3, 3, -1, false, 5, {"D1", 0x6E2214, 0xF0D8A0}, {StatstringKind::Diablo, "Diablo"}},
    {"RHSD", nullptr, nullptr, {}, 0, 0, 1, false, false, false, 0, 0, -1, false, 5, {"D1", 0x6E2214, 0xF0D8A0}, {StatstringKind::Diablo, "Diablo shareware"}},
    {"RHSS", nullptr, nullptr, {}, 0, 0, 1, false, false, false, 7, 7, -1, false, 12, {"SCS", 0x5A6C80, kWhite}, {StatstringKind::Named, "Starcraft Shareware."}},
    {"PSCS", nullptr, nullptr, {}, 0, 0, 1, false, false, false, 8, 0, -1, false, 0, {"SCJ", 0xF0F0F0, 0xC8102E}, {StatstringKind::None, nullptr}},
    {"NPSS", nullptr, nullptr, {}, 0, 0, 1, false, false, false, 0, 8, -1, false, 0, {"SCJ", 0xF0F0F0, 0xC8102E}, {StatstringKind::None, nullptr}},
    {"RTSJ", nullptr, nullptr, {}, 0, 0, 1, false, false, false, 11, 11, -1, false, 7, {"SCJ", 0xF0F0F0, 0xC8102E}, {StatstringKind::Ladder, "Starcraft Japanese"}},
#ifdef QUORVIL_EXTRA_PRODUCT_ROW
    // A test build adds a made-up product here: one row is all a product needs.
    QUORVIL_EXTRA_PRODUCT_ROW,
#endif
};
// clang-format on

// The product whose bot-list icon (row or product) is `number`; nullptr when none.
inline constexpr const ProductInfo* withClientIcon(int number) {
    for (const ProductInfo& p : kTable)
        if (number > 0 && (p.rowIcon == number || p.productIcon == number))
            return &p;
    return nullptr;
}

// The chat-window icon of the product whose code the four bytes at `code`
// spell (a statstring starts with it); 0 when none does.
inline constexpr int chatIconOf(const char* code) {
    for (const ProductInfo& p : kTable)
        if (code[0] == p.code[0] && code[1] == p.code[1] && code[2] == p.code[2] &&
            code[3] == p.code[3])
            return p.chatIcon;
    return 0;
}

// The product whose chat-window icon is `number`; nullptr when none.
inline constexpr const ProductInfo* withChatIcon(int number) {
    for (const ProductInfo& p : kTable)
        if (number > 0 && p.chatIcon == number)
            return &p;
    return nullptr;
}

// How many products the setup dialog offers.
inline constexpr int dialogOptionCount() {
    int n = 0;
    for (const ProductInfo& p : kTable)
        n += p.dialogSlot >= 0 ? 1 : 0;
    return n;
}

// The product offered as the setup dialog's option `slot`; nullptr when none.
inline constexpr const ProductInfo* inDialogSlot(int slot) {
    for (const ProductInfo& p : kTable)
        if (slot >= 0 && p.dialogSlot == slot)
            return &p;
    return nullptr;
}

} // namespace Products

#pragma once

// One product that no game has, added to the product table of this test's
// build only (its sources are compiled with this header in front).
// clang-format off
#define QUORVIL_EXTRA_PRODUCT_ROW                                                              \
    {"QVRL", "Quorvil Test Game", "QVTG", {"qvtest.exe", "qvstorm.dll", "qvnet.snp"}, 99, 0x77, \
     1, false, false, true, 40, 41, 8, true, 24, {"QV", 0x123456, 0xFEDCBA},                   \
     {StatstringKind::Ladder, "Quorvil Test Game"}}
// clang-format on

#pragma once

// One product that no game has, added to the product table of this test's
// build only (its sources are compiled with this header in front). Its logon
// facts are those no unknown code would get: BNLS product 99, local version
// byte 0x77, two keys on the BNLS road and the NLS account logon.
// clang-format off
#define QUORVIL_EXTRA_PRODUCT_ROW                                                              \
    {"QVRL", "Quorvil Test Game", "QVTG", {"qvtest.exe", "qvstorm.dll", "qvnet.snp"}, 99, 0x77, \
     2, true, false, true, 40, 41, 8, true, 24, {"QV", 0x123456, 0xFEDCBA},                    \
     {StatstringKind::Ladder, "Quorvil Test Game"}}
// clang-format on

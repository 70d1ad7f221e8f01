#pragma once

#include <QByteArray>

// One table of products, used everywhere a product decides something: the
// games a bot logs on with, and the other clients only seen in chat (icons).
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
    // Client icon numbers. Two older clients differ between a new row and a
    // later icon change, and stay that way.
    int rowIcon;
    int productIcon;
};

namespace Products {
// Exact, case-sensitive match; nullptr when the code is not in the table.
const ProductInfo* find(const QByteArray& code);
// Ignoring case, as the hash files and local version bytes are looked up.
const ProductInfo* findIgnoringCase(const QByteArray& code);
} // namespace Products

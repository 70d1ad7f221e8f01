#pragma once

#include <QByteArray>

// One table of products, used everywhere a product decides something.
struct ProductInfo {
    const char* caption; // setup dialog's option
    const char* code;    // Product, in wire order
    const char* hashFolder;
    const char* hashFiles[3]; // the executable first
    int bnlsProductId;
    int localVersionByte;
    int bnlsKeys;  // keys in SID_AUTH_CHECK on the BNLS road
    bool nlsLogon; // SID_AUTH_ACCOUNTLOGON instead of SID_LOGONRESPONSE2
    bool realmAfterLogon;
};

namespace Products {
// Exact, case-sensitive match; nullptr when the code is not in the table.
const ProductInfo* find(const QByteArray& code);
// Ignoring case, as the hash files and local version bytes are looked up.
const ProductInfo* findIgnoringCase(const QByteArray& code);
} // namespace Products

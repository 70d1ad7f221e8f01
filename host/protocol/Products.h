#pragma once

#include "ProductTable.h"

#include <QByteArray>

// Lookups in the product table (ProductTable.h).
namespace Products {
// Exact, case-sensitive match; nullptr when the code is not in the table.
const ProductInfo* find(const QByteArray& code);
// Ignoring case, as the hash files and local version bytes are looked up.
const ProductInfo* findIgnoringCase(const QByteArray& code);
} // namespace Products

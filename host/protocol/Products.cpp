#include "Products.h"

namespace Products {

const ProductInfo* find(const QByteArray& code) {
    for (const ProductInfo& p : kTable)
        if (code == p.code)
            return &p;
    return nullptr;
}

const ProductInfo* findIgnoringCase(const QByteArray& code) {
    return find(code.toUpper());
}

} // namespace Products

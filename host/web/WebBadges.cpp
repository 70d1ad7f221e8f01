/*
 * Builds the badge style sheet by turning each product row that has badge text into one CSS rule.
 */
#include "WebBadges.h"

#include "protocol/ProductTable.h"

#include <algorithm>

namespace webreplies {

namespace {

// Padding keeps the leading zeros CSS needs: 0xFF becomes #0000ff. Bits above the lowest 24 are
// dropped.
QByteArray cssColor(quint32 rgb) {
    return '#' + QByteArray::number(rgb & 0xFFFFFF, 16).rightJustified(6, '0');
}

} // namespace

QByteArray badgeStyles() {
    QByteArray css = "\n/* Product badges, from the product table. */\n";
    for (const ProductInfo& p : Products::kTable) {
        if (!p.badge.text)
            continue;
        QByteArray letters(p.code); // the wire has them backwards
        std::reverse(letters.begin(), letters.end());
        css += ".b-" + letters + " { background: " + cssColor(p.badge.fill) +
               "; color: " + cssColor(p.badge.ink) + "; }\n";
    }
    return css;
}

} // namespace webreplies

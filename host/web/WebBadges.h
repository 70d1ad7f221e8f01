#pragma once

#include <QByteArray>

namespace webreplies {

// The page's product badges as style rules, one a product of the product
// table: `.b-` and the product's four letters as people read them, in the
// table's badge colours. Served after app.css, so a new product's row
// brings its badge with it.
QByteArray badgeStyles();

} // namespace webreplies

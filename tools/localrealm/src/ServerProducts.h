#pragma once

#include <QByteArray>
#include <QtGlobal>

namespace localrealm {

// What the realm knows of a game product: its four-letter code in wire order, its BNLS id, the
// version byte and executable details the BNLS side hands out, and how a fresh account of it
// looks in chat.
struct ProductInfo {
    const char* code;
    quint32 bnlsId;
    quint32 versionByte;
    quint32 exeVersion;
    const char* exeInfo;
    const char* statstring;
    quint32 logonType; // 0: older password proof, 2: NLS
};

// Exact, case-sensitive comparison; nullptr for a code the realm does not serve.
const ProductInfo* productByCode(const QByteArray& code);
// BNLS product ids, as real BNLS servers number them; nullptr for an unknown id (0 included).
const ProductInfo* productByBnlsId(quint32 id);

} // namespace localrealm

#pragma once

#include <QByteArray>
#include <QtGlobal>

// The BNLS authorize proof, pure.
namespace modBNLS {

quint32 CRC32(const QByteArray& bytes);
// CRC-32 of the password followed by the server code as 8 uppercase hex digits.
quint32 BNLSChecksum(const QByteArray& password, quint32 serverCode);

} // namespace modBNLS

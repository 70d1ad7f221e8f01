#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// The two protocols' message names and the layout of what the program sends,
// written for the tests from the protocols' own descriptions. Nothing here
// comes from host/protocol, so an id or an offset misread there is not
// misread the same way here.
namespace PacketNames {

enum class Wire { Bnet, Bnls };

// "SID_AUTH_CHECK", "BNLS_CDKEY"; an unknown id reads "SID_0x99".
QString name(Wire wire, quint8 id);
// The id of a name of either protocol; -1 when there is none.
int id(const QString& name);
// The name of a whole frame as it travels (header included).
QString nameOf(Wire wire, const QByteArray& frame);

// Cuts whole frames off the front of `pending` (a Battle.net stream's
// protocol byte must be gone already); what is left is an incomplete frame.
QList<QByteArray> cut(Wire wire, QByteArray* pending);

// A frame the program sends, field by field: "SID_AUTH_CHECK.keyLength=0x0000000d".
// Fields the hashing library computes read only as their length when
// `withHashes` is false; bytes past the layout read as ".rest", a frame
// shorter than its layout ends in ".short".
QStringList fields(Wire wire, const QByteArray& frame, bool withHashes = true);

} // namespace PacketNames

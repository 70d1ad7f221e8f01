#pragma once

#include <QByteArray>
#include <QtGlobal>

// The bytes of outgoing fields and frames, as they go on the wire.
namespace PacketWriter {

// Little-endian, as every number on both protocols.
QByteArray MakeDWORD(qint32 v);
QByteArray MakeWORD(qint16 v);

// Pairs of hex digits, each followed by one separator of any kind; a pair is
// read as far as it holds hex digits ("3Z" is 3, "ZZ" is 0).
QByteArray BytesFromHex(const QByteArray& hexPairs);

// A Battle.net frame (FF, id, length, body) and a BNLS one (length, id, body).
QByteArray FrameBnet(quint8 id, const QByteArray& body);
QByteArray FrameBnls(quint8 id, const QByteArray& body);

// The length field is a signed 16-bit value: a longer packet cannot be
// framed, and a wrapped length would tear the stream apart.
inline bool Fits(qsizetype total) {
    return total <= 32767;
}

} // namespace PacketWriter

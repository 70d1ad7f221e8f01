#pragma once

#include <QByteArray>
#include <QtGlobal>

// Reads of incoming packets at fixed offsets. A server may send less than a
// field needs: what is missing reads as zero bytes (numbers) or is simply
// not there (byte strings), never as memory past the packet.
namespace PacketReader {

inline quint8 byteAt(const QByteArray& b, qsizetype at) {
    return at >= 0 && at < b.size() ? quint8(b[at]) : 0;
}

inline quint16 wordAt(const QByteArray& b, qsizetype at) {
    return quint16(byteAt(b, at) | byteAt(b, at + 1) << 8);
}

inline qint32 dwordAt(const QByteArray& b, qsizetype at) {
    return qint32(quint32(byteAt(b, at)) | quint32(byteAt(b, at + 1)) << 8 |
                  quint32(byteAt(b, at + 2)) << 16 | quint32(byteAt(b, at + 3)) << 24);
}

// Up to `n` bytes from `at`; shorter (or empty) where the packet ends first.
inline QByteArray bytesAt(const QByteArray& b, qsizetype at, qsizetype n) {
    if (at < 0 || at >= b.size() || n <= 0)
        return {};
    return b.mid(at, qMin(n, b.size() - at));
}

inline QByteArray fromOffset(const QByteArray& b, qsizetype at) {
    return at >= 0 && at < b.size() ? b.mid(at) : QByteArray();
}

// From `at` up to, not including, the packet's final byte (its string terminator).
inline QByteArray untilLastByte(const QByteArray& b, qsizetype at) {
    return at >= 0 && b.size() - 1 > at ? b.mid(at, b.size() - 1 - at) : QByteArray();
}

} // namespace PacketReader

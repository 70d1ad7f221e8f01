#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QtGlobal>

// Reads of incoming packets at fixed offsets. A server may send less than a
// field needs: what is missing reads as zero bytes (numbers) or is simply
// not there (byte strings), never as memory past the packet.
namespace PacketReader {

inline quint8 byteAt(QByteArrayView b, qsizetype at) {
    return at >= 0 && at < b.size() ? quint8(b[at]) : 0;
}

inline quint16 wordAt(QByteArrayView b, qsizetype at) {
    return quint16(byteAt(b, at) | byteAt(b, at + 1) << 8);
}

inline qint32 dwordAt(QByteArrayView b, qsizetype at) {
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

// The zero-terminated string at `at`, without its zero; a missing zero runs to the end.
inline QByteArray stringAt(const QByteArray& b, qsizetype at) {
    if (at < 0 || at >= b.size())
        return {};
    const qsizetype zero = b.indexOf('\0', at);
    return b.mid(at, (zero < 0 ? b.size() : zero) - at);
}

// The same two reads without a copy, for a decoder that only looks: up to
// `n` bytes from `at` (all the rest when n < 0), and the zero-terminated
// string at `at`.
inline QByteArrayView viewAt(QByteArrayView b, qsizetype at, qsizetype n = -1) {
    if (at < 0 || at >= b.size())
        return {};
    const QByteArrayView rest = b.sliced(at);
    return n < 0 || n > rest.size() ? rest : rest.first(n);
}

inline QByteArrayView stringViewAt(QByteArrayView b, qsizetype at) {
    const QByteArrayView rest = viewAt(b, at);
    const qsizetype zero = rest.indexOf('\0');
    return zero < 0 ? rest : rest.first(zero);
}

// Fields in sequence from a start offset. Past the end a number reads as 0
// and bytes or a string come out short or empty; overrun() tells that the
// packet was too short for what was asked of it.
class Cursor {
  public:
    explicit Cursor(const QByteArray& b, qsizetype at = 0) : m_b(b), m_at(at) {}

    qsizetype pos() const { return m_at; }
    bool atEnd() const { return m_at >= m_b.size(); }
    bool overrun() const { return m_overrun; }

    quint8 byte() {
        m_overrun |= m_at + 1 > m_b.size();
        return byteAt(m_b, m_at++);
    }
    quint32 dword() {
        m_overrun |= m_at + 4 > m_b.size();
        const auto v = quint32(dwordAt(m_b, m_at));
        m_at += 4;
        return v;
    }
    QByteArray bytes(qsizetype n) {
        const bool fits = n >= 0 && n <= m_b.size() - m_at;
        m_overrun |= !fits;
        QByteArray v = bytesAt(m_b, m_at, n);
        m_at = fits ? m_at + n : qMax(m_at, m_b.size());
        return v;
    }
    QByteArray string() {
        if (atEnd()) {
            m_overrun = true;
            return {};
        }
        const qsizetype zero = m_b.indexOf('\0', m_at);
        m_overrun |= zero < 0;
        QByteArray v = stringAt(m_b, m_at);
        m_at = zero < 0 ? m_b.size() : zero + 1;
        return v;
    }

  private:
    const QByteArray& m_b;
    qsizetype m_at;
    bool m_overrun = false;
};

} // namespace PacketReader

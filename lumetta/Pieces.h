#pragma once

#include <QByteArrayView>
#include <QtGlobal>

#include <algorithm>
#include <array>
#include <cstring>
#include <initializer_list>

namespace Lumetta {

// A text given as a few pieces to be written one after another, so a chat
// line is put together straight from the caller's bytes instead of being
// built in a string of its own for every event. The pieces are views: a
// Pieces value lives no longer than the call it is passed to.
class Pieces {
  public:
    static constexpr int kMax = 8;

    Pieces() = default;
    Pieces(QByteArrayView one) { add(one); }
    Pieces(std::initializer_list<QByteArrayView> list) {
        for (QByteArrayView piece : list)
            add(piece);
    }

    qsizetype size() const { return m_size; }
    bool isEmpty() const { return m_size == 0; }
    const QByteArrayView* begin() const { return m_pieces.data(); }
    const QByteArrayView* end() const { return m_pieces.data() + m_count; }

    // The last `n` bytes (n at most 2) are `tail`.
    bool endsWith(const char* tail, qsizetype n) const {
        char last[2];
        qsizetype have = 0;
        for (int i = m_count - 1; i >= 0 && have < n; --i) {
            const QByteArrayView p = m_pieces[size_t(i)];
            for (qsizetype j = p.size() - 1; j >= 0 && have < n; --j)
                last[n - 1 - have++] = p[j];
        }
        return have == n && std::memcmp(last, tail, size_t(n)) == 0;
    }

    // Copies the first `n` bytes to `out`.
    void copyTo(char* out, qsizetype n) const {
        for (QByteArrayView p : *this) {
            const qsizetype take = std::min(n, p.size());
            if (take > 0)
                std::memcpy(out, p.data(), size_t(take));
            out += take;
            n -= take;
        }
    }

  private:
    void add(QByteArrayView piece) {
        Q_ASSERT_X(m_count < kMax, "Pieces", "more pieces than kMax");
        if (piece.isEmpty() || m_count == kMax)
            return;
        m_pieces[size_t(m_count++)] = piece;
        m_size += piece.size();
    }

    std::array<QByteArrayView, kMax> m_pieces{};
    int m_count = 0;
    qsizetype m_size = 0;
};

} // namespace Lumetta

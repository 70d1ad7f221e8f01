#include "ChatLog.h"

#include "ShownText.h"

#include <platform/BgrColor.h>

#include <QByteArray>
#include <QTextCharFormat>
#include <QTextCursor>

#include <algorithm>
#include <bit>
#include <vector>

namespace Lumetta {

namespace {

enum Flags : quint8 {
    kStamp = 1,     // 8 bytes "hh:mm:ss", shown as "[hh:mm:ss] " in white
    kLineEnd = 2,   // the line ends after this record
    kWide = 4,      // not all ASCII: the shown length follows the header
    kOwnColour = 8, // the colour follows, rather than a palette index
};

constexpr quint32 kWhite = 0xFFFFFF;
constexpr qsizetype kStampLength = 11; // "[hh:mm:ss] "
constexpr size_t kSmallest = 1024;

// The few colours a pane is written in, numbered once for every log.
std::vector<quint32>& Palette() {
    static std::vector<quint32>* palette = new std::vector<quint32>;
    return *palette;
}

int PaletteIndex(quint32 colour) {
    std::vector<quint32>& palette = Palette();
    for (size_t i = 0; i < palette.size(); ++i) {
        if (palette[i] == colour)
            return int(i);
    }
    if (palette.size() >= 255)
        return -1;
    palette.push_back(colour);
    return int(palette.size() - 1);
}

bool IsAscii(const Pieces& text) {
    for (QByteArrayView p : text) {
        for (char c : p) {
            if (static_cast<unsigned char>(c) >= 0x80)
                return false;
        }
    }
    return true;
}

} // namespace

struct ChatLog::Header {
    quint32 size;  // bytes of text after the header and its extras
    quint8 colour; // palette index
    quint8 flags;
    quint16 unused;
};

ChatLog::ChatLog() = default;
ChatLog::~ChatLog() = default;

void ChatLog::put(const void* data, size_t n) {
    const size_t at = size_t(m_tail) & (m_capacity - 1);
    const size_t first = std::min(n, m_capacity - at);
    std::memcpy(m_ring.get() + at, data, first);
    std::memcpy(m_ring.get(), static_cast<const char*>(data) + first, n - first);
    m_tail += n;
}

void ChatLog::get(quint64 at, void* out, size_t n) const {
    const size_t from = size_t(at) & (m_capacity - 1);
    const size_t first = std::min(n, m_capacity - from);
    std::memcpy(out, m_ring.get() + from, first);
    std::memcpy(static_cast<char*>(out) + first, m_ring.get(), n - first);
}

void ChatLog::resize(size_t capacity) {
    const size_t used = size_t(m_tail - m_head);
    std::unique_ptr<char[]> ring(new char[capacity]);
    if (used > 0)
        get(m_head, ring.get(), used);
    m_ring = std::move(ring);
    m_capacity = capacity;
    m_head = 0;
    m_tail = used;
}

void ChatLog::reserve(size_t n) {
    const size_t need = size_t(m_tail - m_head) + n;
    if (need <= m_capacity)
        return;
    resize(std::bit_ceil(std::max({need, m_capacity * 2, kSmallest})));
}

void ChatLog::appendStamp(const char* hhmmss) {
    const Header h{8, quint8(PaletteIndex(kWhite)), kStamp, 0};
    reserve(sizeof h + 8);
    put(&h, sizeof h);
    put(hhmmss, 8);
    m_length += kStampLength;
}

void ChatLog::append(const Pieces& text, quint32 colour) {
    if (text.isEmpty())
        return;
    const bool endsLine = text.endsWith("\r\n", 2);
    const qsizetype size = text.size() - (endsLine ? 2 : 0);
    // ASCII is shown one character per byte; anything else is decoded now
    // only to learn its shown length.
    qsizetype shown = size;
    quint8 flags = endsLine ? kLineEnd : 0;
    QByteArray wide;
    if (!IsAscii(text)) {
        wide.resize(size);
        text.copyTo(wide.data(), size);
        shown = ShownLine(wide).size();
        flags |= kWide;
    }
    const int index = PaletteIndex(colour);
    if (index < 0)
        flags |= kOwnColour;
    const Header h{quint32(size), quint8(index < 0 ? 0 : index), flags, 0};
    const size_t extras = ((flags & kWide) ? 4 : 0) + ((flags & kOwnColour) ? 4 : 0);
    reserve(sizeof h + extras + size_t(size));
    put(&h, sizeof h);
    if (flags & kWide) {
        const quint32 units = quint32(shown);
        put(&units, 4);
    }
    if (flags & kOwnColour)
        put(&colour, 4);
    qsizetype left = size;
    for (QByteArrayView p : text) {
        const qsizetype take = std::min(left, p.size());
        put(p.data(), size_t(take));
        left -= take;
    }
    m_length += shown;
    if (endsLine) {
        ++m_length;
        ++m_breaks;
    }
}

void ChatLog::removeFirstLine() {
    if (m_breaks == 0)
        return;
    while (m_head < m_tail) {
        Header h;
        get(m_head, &h, sizeof h);
        quint64 at = m_head + sizeof h;
        qsizetype shown = h.size;
        if (h.flags & kStamp)
            shown = kStampLength;
        if (h.flags & kWide) {
            quint32 units;
            get(at, &units, 4);
            shown = units;
            at += 4;
        }
        if (h.flags & kOwnColour)
            at += 4;
        m_head = at + h.size;
        m_length -= shown;
        if (h.flags & kLineEnd) {
            --m_length;
            --m_breaks;
            break;
        }
    }
    // A long line once written need not keep its room for ever.
    if (m_capacity > 4 * kSmallest && size_t(m_tail - m_head) < m_capacity / 4)
        resize(m_capacity / 2);
}

void ChatLog::clear() {
    m_ring.reset();
    m_capacity = 0;
    m_head = m_tail = 0;
    m_length = m_breaks = 0;
}

void ChatLog::writeTo(QTextCursor& cursor) const {
    const std::vector<quint32>& palette = Palette();
    QByteArray bytes;
    quint64 at = m_head;
    while (at < m_tail) {
        Header h;
        get(at, &h, sizeof h);
        at += sizeof h;
        if (h.flags & kWide)
            at += 4;
        quint32 colour = palette[h.colour];
        if (h.flags & kOwnColour) {
            get(at, &colour, 4);
            at += 4;
        }
        bytes.resize(h.size);
        get(at, bytes.data(), h.size);
        at += h.size;
        QString shown;
        if (h.flags & kStamp)
            shown = QLatin1Char('[') + QLatin1String(bytes) + QLatin1String("] ");
        else
            shown = ShownLine(bytes);
        if (h.flags & kLineEnd)
            shown += QLatin1Char('\n');
        QTextCharFormat format;
        format.setForeground(platform::FromBgr(colour));
        cursor.insertText(shown, format);
    }
}

} // namespace Lumetta

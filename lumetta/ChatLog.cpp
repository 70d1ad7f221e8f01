#include "ChatLog.h"

#include "ShownText.h"

#include <uisupport/BgrColor.h>

#include <QByteArray>
#include <QTextCharFormat>
#include <QTextCursor>

#include <algorithm>
#include <bit>
#include <vector>

namespace Lumetta {

namespace {

enum Flags : quint8 {
    kStamp = 1,     // "[hh:mm:ss] " in white, the second of the day in the header
    kLineEnd = 2,   // the line ends after this record
    kWide = 4,      // not all ASCII: the shown length follows the header
    kOwnColour = 8, // the colour follows, rather than a palette index
    kLong = 16,     // 64 KiB or more: the size follows the header
};

constexpr qsizetype kStampLength = 11; // "[hh:mm:ss] "
constexpr size_t kSmallest = 1024;
constexpr quint32 kShortest = 0xFFFF; // sizes from here on are written out

// The few colours a pane is written in, numbered once for every log.
std::vector<quint32>& Palette() {
    static std::vector<quint32>* palette = new std::vector<quint32>;
    return *palette;
}

int PaletteIndex(quint32 colour) {
    // Lines alternate between two or three colours at most.
    static quint32 lastColour = 0;
    static int lastIndex = -2;
    if (lastIndex != -2 && colour == lastColour)
        return lastIndex;
    std::vector<quint32>& palette = Palette();
    int index = -1;
    for (size_t i = 0; i < palette.size() && index < 0; ++i) {
        if (palette[i] == colour)
            index = int(i);
    }
    if (index < 0 && palette.size() < 255) {
        palette.push_back(colour);
        index = int(palette.size() - 1);
    }
    lastColour = colour;
    lastIndex = index;
    return index;
}

// Eight bytes at a time: a chat line is mostly ASCII.
bool IsAscii(const char* p, qsizetype n) {
    quint64 any = 0;
    qsizetype i = 0;
    for (; i + 8 <= n; i += 8) {
        quint64 word;
        std::memcpy(&word, p + i, 8);
        any |= word;
    }
    for (; i < n; ++i)
        any |= static_cast<unsigned char>(p[i]);
    return (any & 0x8080808080808080ull) == 0;
}

} // namespace

// Four bytes in front of every record; a stamp is nothing else. A join line
// ("[12:00:00] bob has joined the channel.") takes 36 bytes in all. After the
// header: the size when it is too big for the header, the colour when it is
// not in the palette, the text, and its shown length when that is not its
// size.
struct ChatLog::Header {
    quint8 flags;
    quint8 colour; // palette index; for a stamp the top bit of its second
    quint16 size;  // bytes of text, kShortest when written out; a stamp's second
};

ChatLog::ChatLog() = default;
ChatLog::~ChatLog() = default;

void ChatLog::put(const void* data, size_t n) {
    const size_t at = size_t(m_tail) & (m_capacity - 1);
    m_tail += n;
    if (at + n <= m_capacity) {
        std::memcpy(m_ring.get() + at, data, n);
        return;
    }
    const size_t first = m_capacity - at;
    std::memcpy(m_ring.get() + at, data, first);
    std::memcpy(m_ring.get(), static_cast<const char*>(data) + first, n - first);
}

void ChatLog::get(quint64 at, void* out, size_t n) const {
    const size_t from = size_t(at) & (m_capacity - 1);
    if (from + n <= m_capacity) {
        std::memcpy(out, m_ring.get() + from, n);
        return;
    }
    const size_t first = m_capacity - from;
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

void ChatLog::appendStamp(quint32 secondOfDay) {
    const Header h{kStamp, quint8(secondOfDay >> 16), quint16(secondOfDay & 0xFFFF)};
    reserve(sizeof h);
    put(&h, sizeof h);
    m_length += kStampLength;
}

void ChatLog::append(const Pieces& text, quint32 colour) {
    if (text.isEmpty())
        return;
    const bool endsLine = text.endsWith("\r\n", 2);
    const qsizetype size = text.size() - (endsLine ? 2 : 0);
    const int index = PaletteIndex(colour);
    quint8 flags = endsLine ? kLineEnd : 0;
    if (index < 0)
        flags |= kOwnColour;
    if (quint64(size) >= kShortest)
        flags |= kLong;
    const size_t extras = ((flags & kLong) ? 4 : 0) + ((flags & kOwnColour) ? 4 : 0);
    // Room for the shown length too, written after the text if it is not
    // all ASCII.
    reserve(sizeof(Header) + extras + size_t(size) + 4);
    const quint64 start = m_tail;
    const Header h{flags, quint8(index < 0 ? 0 : index),
                   quint16(std::min<quint64>(quint64(size), kShortest))};
    put(&h, sizeof h);
    if (flags & kLong) {
        const quint32 bytes = quint32(size);
        put(&bytes, 4);
    }
    if (flags & kOwnColour)
        put(&colour, 4);
    const quint64 at = m_tail;
    bool ascii = true;
    qsizetype left = size;
    for (QByteArrayView p : text) {
        const qsizetype take = std::min(left, p.size());
        ascii = ascii && IsAscii(p.data(), take);
        put(p.data(), size_t(take));
        left -= take;
    }
    // ASCII is shown one character per byte; anything else is decoded now
    // only to learn its shown length.
    qsizetype shown = size;
    if (!ascii) {
        QByteArray wide(size, Qt::Uninitialized);
        get(at, wide.data(), size_t(size));
        shown = ShownLine(wide).size();
        m_ring[size_t(start) & (m_capacity - 1)] = char(flags | kWide);
        const quint32 units = quint32(shown);
        put(&units, 4);
    }
    m_length += shown;
    if (endsLine) {
        ++m_length;
        ++m_breaks;
    }
}

// Reads the record at `at`: its text's place and size, shown length and colour.
struct ChatLog::Record {
    Header h;
    quint64 text = 0;
    quint32 size = 0;
    qsizetype shown = 0;
    quint32 colour = 0;
    quint64 next = 0;
};

ChatLog::Record ChatLog::read(quint64 at) const {
    Record r;
    get(at, &r.h, sizeof r.h);
    at += sizeof r.h;
    if (r.h.flags & kStamp) {
        r.shown = kStampLength;
        r.next = at;
        return r;
    }
    r.size = r.h.size;
    if (r.h.flags & kLong) {
        get(at, &r.size, 4);
        at += 4;
    }
    if (r.h.flags & kOwnColour) {
        get(at, &r.colour, 4);
        at += 4;
    } else {
        r.colour = Palette()[r.h.colour];
    }
    r.text = at;
    r.next = at + r.size;
    r.shown = r.size;
    if (r.h.flags & kWide) {
        quint32 units;
        get(r.next, &units, 4);
        r.shown = units;
        r.next += 4;
    }
    return r;
}

void ChatLog::removeFirstLine() {
    if (m_breaks == 0)
        return;
    while (m_head < m_tail) {
        const Record r = read(m_head);
        m_head = r.next;
        m_length -= r.shown;
        if (r.h.flags & kLineEnd) {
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
    QByteArray bytes;
    for (quint64 at = m_head; at < m_tail;) {
        const Record r = read(at);
        at = r.next;
        QString shown;
        quint32 colour = r.colour;
        if (r.h.flags & kStamp) {
            const int second = (int(r.h.colour) << 16) | r.h.size;
            shown = QString::asprintf("[%02d:%02d:%02d] ", second / 3600, second / 60 % 60,
                                      second % 60);
            colour = 0xFFFFFF;
        } else {
            bytes.resize(r.size);
            get(r.text, bytes.data(), r.size);
            shown = ShownLine(bytes);
        }
        if (r.h.flags & kLineEnd)
            shown += QLatin1Char('\n');
        QTextCharFormat format;
        format.setForeground(PaneColour(colour));
        cursor.insertText(shown, format);
    }
}

} // namespace Lumetta

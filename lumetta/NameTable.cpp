#include "NameTable.h"

#include "ShownText.h"

#include <QHashFunctions>

#include <algorithm>
#include <cstring>

namespace Lumetta {

namespace {

// The prefix hashes are keyed per process, so names a server makes up cannot
// be chosen to fall together.
quint64 Seed() {
    static const quint64 seed = (quint64(qGlobalQHashSeed()) | 1) * 0x9E3779B97F4A7C15ull;
    return seed;
}

inline quint64 Step(quint64 h, char32_t folded) {
    return (h ^ folded) * 0x100000001B3ull;
}

inline quint32 Finish(quint64 h) {
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDull;
    h ^= h >> 33;
    h *= 0xC4CEB9FE1A85EC53ull;
    h ^= h >> 33;
    return quint32(h);
}

// One UTF-16 unit folded as QString's case-blind compare folds it: a low
// surrogate after a high one stands for the whole code point.
inline char32_t Fold(char16_t unit, char16_t& last) {
    char32_t ucs4 = unit;
    if (QChar::isLowSurrogate(unit) && QChar::isHighSurrogate(last))
        ucs4 = QChar::surrogateToUcs4(last, unit);
    last = unit;
    return QChar::toCaseFolded(ucs4);
}

inline bool IsWordChar(QChar c) {
    return c.isLetterOrNumber() || c == QLatin1Char('_');
}

} // namespace

NameTable& Names() {
    // Lists live as long as the process, and so does this.
    static NameTable* table = new NameTable;
    return *table;
}

quint32 NameTable::KeyOf(QStringView text) {
    quint64 h = Seed();
    char16_t last = 0;
    for (QChar c : text)
        h = Step(h, Fold(c.unicode(), last));
    return Finish(h);
}

bool NameTable::BeginsWithWord(const QString& name, const QString& text) {
    if (!name.startsWith(text, Qt::CaseInsensitive))
        return false;
    if (name.size() == text.size())
        return true;
    return !IsWordChar(name.at(text.size()));
}

quint32 NameTable::HashBytes(QByteArrayView bytes) {
    const size_t h = qHash(bytes, qGlobalQHashSeed());
    return quint32(h ^ (quint64(h) >> 32));
}

bool NameTable::SameName(const Entry& e, quint32 hash, QByteArrayView bytes) {
    if (e.bytesHash != hash || e.size != bytes.size())
        return false;
    const size_t head = size_t(std::min<qsizetype>(bytes.size(), sizeof e.head));
    if (std::memcmp(e.head, bytes.data(), head) != 0)
        return false;
    return bytes.size() <= qsizetype(sizeof e.head) || QByteArrayView(e.bytes) == bytes;
}

quint32 NameTable::slotOf(quint32 hash, QByteArrayView bytes, int icon, int lag,
                          quint32* sameName) const {
    const size_t mask = m_slots.size() - 1;
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
        const quint32 id = m_slots[i];
        if (id == kNone)
            return quint32(i);
        const Entry& e = m_entries[id];
        if (!SameName(e, hash, bytes))
            continue;
        if (sameName)
            *sameName = id;
        // A negative icon asks for the name alone.
        if (icon < 0 || (e.icon == icon && e.lag == lag))
            return quint32(i);
    }
}

quint32 NameTable::find(QByteArrayView bytes) const {
    if (m_slots.empty())
        return kNone;
    return m_slots[slotOf(HashBytes(bytes), bytes, -1, -1)];
}

bool NameTable::IsRow(const Entry& e, QByteArrayView bytes, quint8 icon, quint8 lag) {
    if (e.refs == 0 || e.icon != icon || e.lag != lag || e.size != bytes.size())
        return false;
    const size_t head = size_t(std::min<qsizetype>(bytes.size(), sizeof e.head));
    if (std::memcmp(e.head, bytes.data(), head) != 0)
        return false;
    return bytes.size() <= qsizetype(sizeof e.head) || QByteArrayView(e.bytes) == bytes;
}

quint32 NameTable::acquire(QByteArrayView bytes, quint8 icon, quint8 lag) {
    // A join is the same row for every bot in the channel, one bot after
    // another: the row taken last is tried before the hash.
    if (m_last < m_entries.size() && IsRow(m_entries[m_last], bytes, icon, lag)) {
        ++m_entries[m_last].refs;
        return m_last;
    }
    const quint32 id = acquireHashed(bytes, icon, lag);
    m_last = id;
    return id;
}

// Every prefix of the shown name that ends a whole word, the empty one
// included when the name starts with a mark: that is where a search text may stop.
void NameTable::SetKeys(Entry& e) {
    quint64 h = Seed();
    char16_t last = 0;
    int count = 0;
    const qsizetype n = e.text.size();
    for (qsizetype i = 0; i <= n; ++i) {
        if (i == n || !IsWordChar(e.text.at(i))) {
            if (count < kMaxKeys)
                e.keys[size_t(count)] = Finish(h);
            ++count;
        }
        if (i < n)
            h = Step(h, Fold(e.text.at(i).unicode(), last));
    }
    e.wholeKey = Finish(h);
    e.manyKeys = count > kMaxKeys;
    e.keyCount = quint8(e.manyKeys ? 0 : count);
}

quint32 NameTable::acquireHashed(QByteArrayView bytes, quint8 icon, quint8 lag) {
    if (m_slots.empty())
        grow();
    const quint32 hash = HashBytes(bytes);
    quint32 sameName = kNone;
    const quint32 slot = slotOf(hash, bytes, icon, lag, &sameName);
    if (m_slots[slot] != kNone) {
        const quint32 id = m_slots[slot];
        ++m_entries[id].refs;
        return id;
    }

    quint32 id;
    if (!m_free.empty()) {
        id = m_free.back();
        m_free.pop_back();
    } else {
        id = quint32(m_entries.size());
        m_entries.emplace_back();
    }
    if (sameName != kNone) {
        // The same user with other icons: the name and its keys are shared.
        Entry copy = m_entries[sameName];
        copy.icon = icon;
        copy.lag = lag;
        copy.refs = 1;
        m_entries[id] = std::move(copy);
        m_slots[slot] = id;
        ++m_live;
        if (size_t(m_live) * 2 > m_slots.size())
            grow();
        return id;
    }
    Entry& e = m_entries[id];
    e.bytes = bytes.toByteArray();
    e.size = bytes.size();
    std::memcpy(e.head, bytes.data(), size_t(std::min<qsizetype>(bytes.size(), sizeof e.head)));
    e.icon = icon;
    e.lag = lag;
    e.text = ShownLine(bytes);
    e.refs = 1;
    e.bytesHash = hash;

    SetKeys(e);

    m_slots[slot] = id;
    ++m_live;
    if (size_t(m_live) * 2 > m_slots.size())
        grow();
    return id;
}

void NameTable::release(quint32 id) {
    Entry& e = m_entries[id];
    if (--e.refs > 0)
        return;
    eraseSlot(slotOf(e.bytesHash, e.bytes, e.icon, e.lag));
    e = Entry();
    m_free.push_back(id);
    --m_live;
}

void NameTable::eraseSlot(size_t slot) {
    // Backward shift: later entries of the same run move up, so no lookup
    // ever stops at a hole that used to be full.
    const size_t mask = m_slots.size() - 1;
    m_slots[slot] = kNone;
    size_t hole = slot;
    for (size_t i = (slot + 1) & mask; m_slots[i] != kNone; i = (i + 1) & mask) {
        const size_t home = m_entries[m_slots[i]].bytesHash & mask;
        const bool stays = hole <= i ? (hole < home && home <= i) : (hole < home || home <= i);
        if (stays)
            continue;
        m_slots[hole] = m_slots[i];
        m_slots[i] = kNone;
        hole = i;
    }
}

void NameTable::grow() {
    std::vector<quint32> old;
    old.swap(m_slots);
    m_slots.assign(old.empty() ? 64 : old.size() * 2, kNone);
    const size_t mask = m_slots.size() - 1;
    for (quint32 id : old) {
        if (id == kNone)
            continue;
        size_t i = m_entries[id].bytesHash & mask;
        while (m_slots[i] != kNone)
            i = (i + 1) & mask;
        m_slots[i] = id;
    }
}

} // namespace Lumetta

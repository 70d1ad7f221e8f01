#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <array>
#include <vector>

namespace Lumetta {

// The rows of every bot's list, each kept once: a user's name with the two
// icons it is shown with. A channel's users are in the list of every bot in
// it, and every bot sees a user with the same product and lag, so two
// thousand bots in one channel would otherwise hold two thousand copies of
// each; a bot's row is just the id of its entry here.
//
// A name is kept with what finding a row by name needs: its shown text and a
// hash of each of its prefixes that ends a whole word (the prefix is the whole
// name, or the character after it is not a letter, digit or '_'), letter case
// folded the way QString compares without case. A leave for "bob" must find
// the row "Bob#2" as the list's own find did, and the hashes let a list find
// it without looking at every row.
class NameTable {
  public:
    static constexpr quint32 kNone = 0xFFFFFFFFu;
    // Prefix hashes kept per name; a name with more word ends than this is
    // found by looking at it directly (only odd names have so many).
    static constexpr int kMaxKeys = 8;

    // The id of the row `bytes` with these icons, kept until the last row
    // that holds it is released.
    quint32 acquire(QByteArrayView bytes, quint8 icon, quint8 lag);
    void release(quint32 id);
    // The id of some row with the name `bytes`, whatever its icons; kNone
    // when no row has that spelling.
    quint32 find(QByteArrayView bytes) const;

    const QString& text(quint32 id) const { return m_entries[id].text; }
    quint8 icon(quint32 id) const { return m_entries[id].icon; }
    quint8 lag(quint32 id) const { return m_entries[id].lag; }
    // Hashes of the prefixes that end a whole word, shortest first; empty when
    // the name has more than kMaxKeys of them.
    int keyCount(quint32 id) const { return m_entries[id].keyCount; }
    quint32 key(quint32 id, int k) const { return m_entries[id].keys[size_t(k)]; }
    bool hasManyKeys(quint32 id) const { return m_entries[id].manyKeys; }
    // The hash of the whole name, as KeyOf(text(id)) gives it.
    quint32 wholeKey(quint32 id) const { return m_entries[id].wholeKey; }

    int size() const { return m_live; }

    // The folded hash under which a row whose name begins with `text` as a
    // whole word is kept.
    static quint32 KeyOf(QStringView text);
    // The list's find rule: `name` begins with `text`, letter case ignored,
    // and the match does not run on into more of a word.
    static bool BeginsWithWord(const QString& name, const QString& text);

  private:
    struct Entry {
        QByteArray bytes;
        // The first bytes again, so most lookups compare without going to
        // the heap for the whole spelling.
        char head[8] = {};
        qsizetype size = 0;
        quint8 icon = 0;
        quint8 lag = 0;
        QString text;
        quint32 refs = 0;
        quint32 bytesHash = 0;
        quint32 wholeKey = 0;
        quint8 keyCount = 0;
        bool manyKeys = false;
        std::array<quint32, kMaxKeys> keys{};
    };

    quint32 acquireHashed(QByteArrayView bytes, quint8 icon, quint8 lag);
    static quint32 HashBytes(QByteArrayView bytes);
    // The live entry is this row: this spelling with these icons.
    static bool IsRow(const Entry& e, QByteArrayView bytes, quint8 icon, quint8 lag);
    static bool SameName(const Entry& e, quint32 hash, QByteArrayView bytes);
    // The search keys of an entry whose text is set.
    static void SetKeys(Entry& e);
    // The slot of the row, or the empty slot where it would go; `sameName`
    // gets some entry with that name, if any.
    quint32 slotOf(quint32 hash, QByteArrayView bytes, int icon, int lag,
                   quint32* sameName = nullptr) const;
    void grow();
    void eraseSlot(size_t slot);

    std::vector<Entry> m_entries;
    std::vector<quint32> m_free;  // ids of released entries, for reuse
    std::vector<quint32> m_slots; // open addressing over ids; kNone is empty
    int m_live = 0;
    quint32 m_last = kNone; // the id acquire() gave last; checked, never trusted
};

// The one table of the process, shared by every bot's list.
NameTable& Names();

} // namespace Lumetta

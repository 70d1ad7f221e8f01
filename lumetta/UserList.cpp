/*
 * Keeps a channel's users as table rows over slots that hold ids into the shared name table; each
 * live row owns one reference there, released when the row goes. Adding and removing keep the
 * slots in step with two helpers: a prefix index that searches go through, and a tree that turns
 * slots into row numbers and back. The index starts with the first search and the tree with
 * observe(); before that, row numbers are counted slot by slot. Once observed, views are told of
 * each row, or of one layout change around a gathering.
 */
#include "UserList.h"

#include "ImgLst.h"
#include "NameTable.h"
#include "ShownText.h"

#include <algorithm>
#include <bit>

namespace Lumetta {

namespace {

// Room kept before the first row for rows put at the top (operators), so
// each of them does not move every row.
constexpr int kTopRoom = 16;

} // namespace

// Gives back the reference each live row took in addAt(), so a name listed twice is released
// twice.
UserList::~UserList() {
    NameTable& names = Names();
    for (size_t slot = size_t(m_head); slot < m_rows.size(); ++slot) {
        if (m_rows[slot] != kDead)
            names.release(m_rows[slot]);
    }
}

int UserList::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : m_live;
}

int UserList::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : 2;
}

QVariant UserList::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= m_live)
        return {};
    const NameTable& names = Names();
    // The range check above has to come first: with the tree, slotAt() answers a row that does not
    // exist with a slot past the end.
    const Row row = m_rows[size_t(slotAt(index.row()))];
    const qint16 icon = index.column() == 0 ? names.icon(row) : names.lag(row);
    switch (role) {
    case Qt::DisplayRole:
        return index.column() == 0 ? QVariant(names.text(row)) : QVariant();
    case Qt::DecorationRole: {
        const QPixmap pixmap = ImgLstIcon(icon);
        return pixmap.isNull() ? QVariant() : QVariant(pixmap);
    }
    case Qt::UserRole:
        return int(icon);
    default:
        return {};
    }
}

QModelIndex UserList::index(int row, int column, const QModelIndex& parent) const {
    if (parent.isValid() || row < 0 || row >= m_live || column < 0 || column > 1)
        return {};
    // An index carries only row and column, never a slot, so moving rows to other slots leaves it
    // valid.
    return createIndex(row, column);
}

Qt::ItemFlags UserList::flags(const QModelIndex& index) const {
    return index.isValid() ? Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemNeverHasChildren
                           : Qt::NoItemFlags;
}

bool UserList::hasChildren(const QModelIndex& parent) const {
    return !parent.isValid() && m_live > 0;
}

QVariant UserList::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    return section == 0 ? QStringLiteral("Name") : QStringLiteral("Lag");
}

void UserList::addUser(QByteArrayView name, qint16 icon, qint16 lag) {
    addAt(false, name, icon, lag);
}

void UserList::addUserAtTop(QByteArrayView name, qint16 icon, qint16 lag) {
    addAt(true, name, icon, lag);
}

void UserList::addAt(bool top, QByteArrayView name, qint16 icon, qint16 lag) {
    // A row at the top takes the slot just before m_head, so at 0 the rows are laid out again
    // behind new room: 16 slots for a short list, half the live rows for a longer one (100 for
    // 200), which keeps such moves rare.
    if (top && m_head == 0)
        relayRows(std::max(kTopRoom, m_live / 2));
    const Row row = Names().acquire(name, quint8(icon), quint8(lag));
    int slot;
    const bool signal = m_observed && !m_gathering;
    // Qt wants the position before the list changes, so a row at the end goes in at the old
    // m_live.
    if (signal)
        beginInsertRows({}, top ? 0 : m_live, top ? 0 : m_live);
    if (top) {
        slot = --m_head;
        m_rows.set(size_t(slot), row);
    } else {
        slot = int(m_rows.size());
        m_rows.push_back(row);
        // The new slot needs its tree node before countSlot() can add to it. A row at the top
        // lands in a slot that has one already.
        if (m_observed)
            growTree();
    }
    ++m_live;
    indexRow(slot);
    if (m_observed)
        countSlot(slot, 1);
    if (signal)
        endInsertRows();
}

bool UserList::removeUser(QByteArrayView name) {
    const int slot = findSlot(name);
    if (slot < 0)
        return false;
    removeSlot(slot);
    return true;
}

// Removes one live row by marking its slot dead. Other rows keep their slots, so their index
// entries and the held slots that follow them stay right.
void UserList::removeSlot(int slot) {
    const bool signal = m_observed && !m_gathering;
    if (signal) {
        const int row = rankOf(slot);
        beginRemoveRows({}, row, row);
    }
    // This comes before the name is released and the slot marked dead, because finding and
    // shifting entries reads the keys of rows through their slots, this row's included.
    unindexRow(slot);
    Names().release(m_rows[size_t(slot)]);
    m_rows.set(size_t(slot), kDead);
    --m_live;
    ++m_dead;
    if (m_observed)
        countSlot(slot, -1);
    if (m_gathering)
        moveHeldOff(slot);
    // Dead slots at either end simply go: a channel emptied in the order it
    // filled never needs closing up.
    while (m_head < int(m_rows.size()) && m_rows[size_t(m_head)] == kDead) {
        ++m_head;
        --m_dead;
    }
    while (int(m_rows.size()) > m_head && m_rows.back() == kDead) {
        m_rows.pop_back();
        // The last node can simply go, as no earlier node counts the last slot.
        if (m_observed)
            m_tree.pop_back();
        --m_dead;
    }
    if (signal)
        endRemoveRows();
    // A relay moves fewer rows than were removed since the last one: with 40 live rows it waits
    // for the 41st dead slot. Row numbers do not change, so views need no signal.
    if (m_dead > 32 && m_dead > m_live)
        relayRows(std::min(m_head, kTopRoom));
}

// A gathering is ended while the rows are still there, since endGather() turns held slots into row
// numbers. The list stays observed, and the index is made again on the next search.
void UserList::clear() {
    if (m_live == 0 && m_rows.empty())
        return;
    // Emptying is a reset for views, never part of a gathered change.
    if (m_gathering)
        endGather();
    if (m_observed)
        beginResetModel();
    NameTable& names = Names();
    for (size_t slot = size_t(m_head); slot < m_rows.size(); ++slot) {
        if (m_rows[slot] != kDead)
            names.release(m_rows[slot]);
    }
    m_rows.clear();
    // Swapping with an empty vector gives the memory back, which the vector's own clear() would
    // not.
    std::vector<quint32>().swap(m_index);
    std::vector<int>().swap(m_tree);
    m_oddSlots.clear();
    m_head = m_live = m_dead = 0;
    m_indexed = 0;
    m_useIndex = false;
    if (m_observed)
        endResetModel();
}

int UserList::findItem(QByteArrayView name) {
    const int slot = findSlot(name);
    return slot < 0 ? -1 : rankOf(slot);
}

int UserList::findSlot(QByteArrayView name) {
    if (!m_useIndex)
        buildIndex();
    const NameTable& names = Names();
    // A leave usually spells the name as the join did: then its text and
    // hash are in the table already.
    const quint32 id = names.find(name);
    QString decoded;
    const QString* text;
    quint32 key;
    if (id != NameTable::kNone) {
        text = &names.text(id);
        key = names.wholeKey(id);
    } else {
        decoded = ShownLine(name);
        text = &decoded;
        key = NameTable::KeyOf(decoded);
    }

    int best = -1;
    if (!m_index.empty()) {
        const size_t mask = m_index.size() - 1;
        // The whole run is walked even after a match, because its order says nothing about list
        // order and the topmost row must win. It ends at an empty cell, which reserveIndex() makes
        // sure there is.
        for (size_t i = key & mask; m_index[i] != 0; i = (i + 1) & mask) {
            const quint32 entry = m_index[i];
            const int slot = SlotOf(entry);
            if (best >= 0 && slot >= best)
                continue;
            const quint32 rowName = m_rows[size_t(slot)];
            // Entries of other keys share the run, so the key is compared before the text. Entry
            // 42, for example, is prefix 2 of slot 4: 42 & 7 is 2, and 42 >> 3 is 5, one more than
            // the slot.
            if (names.key(rowName, int(entry & 7)) != key)
                continue;
            if (rowName == id || NameTable::BeginsWithWord(names.text(rowName), *text))
                best = slot;
        }
    }
    // These rows have no index entries, and unindexRow() does not keep them in order, so each is
    // weighed against the best slot so far.
    for (int slot : m_oddSlots) {
        if ((best < 0 || slot < best) &&
            NameTable::BeginsWithWord(names.text(m_rows[size_t(slot)]), *text))
            best = slot;
    }
    return best;
}

void UserList::observe() {
    if (m_observed)
        return;
    // Closing up while m_observed is still false keeps relayRows() from building the tree, which
    // is then built once below.
    if (m_dead > 0)
        relayRows(std::min(m_head, kTopRoom));
    m_observed = true;
    rebuildTree();
}

void UserList::beginGather() {
    if (!m_observed || m_gathering)
        return;
    // The signal goes out before the persistent indexes are read, because selection models may
    // make new ones in answer to it, and those must be followed too.
    emit layoutAboutToBeChanged();
    m_gathering = true;
    m_held.clear();
    for (const QModelIndex& index : persistentIndexList())
        m_held.push_back({index, index.isValid() ? slotAt(index.row()) : -1});
}

void UserList::endGather() {
    if (!m_gathering)
        return;
    QModelIndexList from, to;
    for (const Held& h : m_held) {
        from << h.from;
        // A held row's number is worked out only now, from its slot, so it counts every row added
        // or removed above it meanwhile.
        to << (h.slot < 0 ? QModelIndex() : createIndex(rankOf(h.slot), h.from.column()));
    }
    changePersistentIndexList(from, to);
    m_held.clear();
    // Cleared before the signal, so that a change made in answer to it is reported row by row
    // again.
    m_gathering = false;
    emit layoutChanged();
}

// Runs after the slot is marked dead. Of rows A, B and C, an index on B moves to C, and one on C
// moves back to B; with no live row left it gets -1 and ends as an invalid index.
void UserList::moveHeldOff(int slot) {
    for (Held& h : m_held) {
        if (h.slot != slot)
            continue;
        int next = -1;
        for (int s = slot + 1; s < int(m_rows.size()) && next < 0; ++s) {
            if (m_rows[size_t(s)] != kDead)
                next = s;
        }
        for (int s = slot - 1; s >= m_head && next < 0; --s) {
            if (m_rows[size_t(s)] != kDead)
                next = s;
        }
        h.slot = next;
    }
}

// The index.

quint32 UserList::keyOf(quint32 entry) const {
    return Names().key(m_rows[size_t(SlotOf(entry))], int(entry & 7));
}

void UserList::indexRow(int slot) {
    if (!m_useIndex)
        return;
    const NameTable& names = Names();
    const quint32 id = m_rows[size_t(slot)];
    if (names.hasManyKeys(id)) {
        m_oddSlots.push_back(slot);
        return;
    }
    const int keys = names.keyCount(id);
    // Room for all of the row's keys is made first, since insertEntry() never grows the table and
    // needs an empty cell to stop at.
    reserveIndex(m_indexed + size_t(keys));
    for (int k = 0; k < keys; ++k)
        insertEntry(Entry(slot, k), names.key(id, k));
}

void UserList::unindexRow(int slot) {
    if (!m_useIndex)
        return;
    const NameTable& names = Names();
    const quint32 id = m_rows[size_t(slot)];
    if (names.hasManyKeys(id)) {
        auto it = std::find(m_oddSlots.begin(), m_oddSlots.end(), slot);
        if (it != m_oddSlots.end()) {
            *it = m_oddSlots.back();
            m_oddSlots.pop_back();
        }
        return;
    }
    for (int k = 0; k < names.keyCount(id); ++k)
        eraseEntry(Entry(slot, k), names.key(id, k));
}

void UserList::insertEntry(quint32 entry, quint32 key) {
    const size_t mask = m_index.size() - 1;
    size_t i = key & mask;
    while (m_index[i] != 0)
        i = (i + 1) & mask;
    m_index[i] = entry;
    ++m_indexed;
}

// The entry must be in the table under this key, as the search stops only there. Rows with equal
// names have different entries, so only this slot's goes.
void UserList::eraseEntry(quint32 entry, quint32 key) {
    const size_t mask = m_index.size() - 1;
    size_t hole = key & mask;
    while (m_index[hole] != entry)
        hole = (hole + 1) & mask;
    m_index[hole] = 0;
    --m_indexed;
    // Backward shift keeps every run of entries unbroken.
    for (size_t i = (hole + 1) & mask; m_index[i] != 0; i = (i + 1) & mask) {
        const size_t home = keyOf(m_index[i]) & mask;
        // An entry stays if its home lies after the hole, up to where it sits. With the hole at 3,
        // an entry at 5 stays if its home is 4 or 5 and moves if it is 3. The second form is for
        // runs that wrap past the end of the table.
        const bool stays = hole <= i ? (hole < home && home <= i) : (hole < home || home <= i);
        if (stays)
            continue;
        m_index[hole] = m_index[i];
        m_index[i] = 0;
        hole = i;
    }
}

void UserList::reserveIndex(size_t entries) {
    // At most 70 % full, so runs stay short.
    if (entries * 10 <= m_index.size() * 7)
        return;
    // A power of two, so that a mask can stand in for a remainder. 16 cells take 11 entries (110
    // against 112); the 12th makes it 32.
    const size_t size = std::bit_ceil(std::max<size_t>(16, entries * 2));
    std::vector<quint32> old(size, 0);
    old.swap(m_index);
    const size_t mask = m_index.size() - 1;
    for (quint32 entry : old) {
        if (entry == 0)
            continue;
        size_t i = keyOf(entry) & mask;
        while (m_index[i] != 0)
            i = (i + 1) & mask;
        m_index[i] = entry;
    }
}

void UserList::relayRows(int gap) {
    // Held slots move with their rows: each live row's new slot is the gap
    // plus the live rows before it.
    for (Held& h : m_held) {
        // Done before the slots change, because rankOf() counts the old layout. With a gap of 16,
        // a row with three live rows before it goes to slot 19.
        if (h.slot >= 0)
            h.slot = gap + (m_observed ? rankOf(h.slot) : 0);
    }
    RowBlocks rows;
    rows.assign(size_t(gap), kDead);
    for (size_t slot = size_t(m_head); slot < m_rows.size(); ++slot) {
        if (m_rows[slot] != kDead)
            rows.push_back(m_rows[slot]);
    }
    m_rows.swap(rows);
    m_head = gap;
    m_dead = 0;

    if (m_useIndex) {
        m_useIndex = false;
        buildIndex();
    }
    if (m_observed)
        rebuildTree();
}

void UserList::buildIndex() {
    const NameTable& names = Names();
    size_t entries = 0;
    for (size_t slot = size_t(m_head); slot < m_rows.size(); ++slot) {
        if (m_rows[slot] != kDead)
            entries += size_t(names.keyCount(m_rows[slot]));
    }
    // Old entries may name slots that have since moved, so the table is emptied first;
    // reserveIndex() would otherwise look up their keys through the wrong rows.
    std::vector<quint32>().swap(m_index);
    m_indexed = 0;
    m_oddSlots.clear();
    m_useIndex = true;
    reserveIndex(entries);
    for (int slot = m_head; slot < int(m_rows.size()); ++slot) {
        if (m_rows[size_t(slot)] != kDead)
            indexRow(slot);
    }
}

// Row numbers.

int UserList::rankOf(int slot) const {
    if (!m_observed) {
        int n = 0;
        for (int s = m_head; s < slot; ++s)
            n += m_rows[size_t(s)] != kDead;
        return n;
    }
    int sum = 0;
    // Each step drops the lowest set bit: for slot 6, node 6 gives slots 4 and 5, and node 4 gives
    // slots 0 to 3.
    for (int i = slot; i > 0; i -= i & -i)
        sum += m_tree[size_t(i - 1)];
    return sum;
}

int UserList::slotAt(int row) const {
    if (!m_observed) {
        for (int s = m_head; s < int(m_rows.size()); ++s) {
            if (m_rows[size_t(s)] != kDead && row-- == 0)
                return s;
        }
        return -1;
    }
    const int n = int(m_tree.size());
    int pos = 0;
    int rest = row + 1;
    // Steps over the largest stretch holding fewer than row + 1 live slots; the next slot is the
    // row's. With only slots 1 and 3 of four live, row 1 refuses step 4, takes steps 2 and 1, and
    // ends at slot 3.
    for (int step = int(std::bit_floor(unsigned(n))); step > 0; step >>= 1) {
        const int next = pos + step;
        if (next <= n && m_tree[size_t(next - 1)] < rest) {
            pos = next;
            rest -= m_tree[size_t(next - 1)];
        }
    }
    return pos;
}

void UserList::countSlot(int slot, int delta) {
    const int n = int(m_tree.size());
    // Visits just the nodes that cover the slot: in a tree of 8, slot 2 changes nodes 3, 4 and 8.
    for (int i = slot + 1; i <= n; i += i & -i)
        m_tree[size_t(i - 1)] += delta;
}

void UserList::growTree() {
    // The new last node covers the slots (p - lowbit(p), p]; all but the new
    // one are already counted.
    const int p = int(m_tree.size()) + 1;
    // For p = 4 this is the number of live slots among 0 to 2; the caller then counts slot 3
    // itself.
    const int covered = rankOf(p - 1) - rankOf(p - (p & -p));
    m_tree.push_back(covered);
}

void UserList::rebuildTree() {
    const size_t n = m_rows.size();
    m_tree.assign(n, 0);
    for (size_t i = 0; i < n; ++i)
        m_tree[i] = m_rows[i] != kDead && int(i) >= m_head;
    // Each node passes its sum to the next one that covers it, 6 to 8 for example. Going upward, a
    // sum is complete before it is passed on, so one pass is enough.
    for (size_t i = 1; i <= n; ++i) {
        const size_t parent = i + (i & (~i + 1));
        if (parent <= n)
            m_tree[parent - 1] += m_tree[i - 1];
    }
}

} // namespace Lumetta

#pragma once

#include "RowBlocks.h"

#include <QAbstractTableModel>
#include <QByteArrayView>
#include <QString>

#include <vector>

namespace Lumetta {

// The channel's users as the list shows them: the name with a small icon, and
// a second column with only a lag icon. Icon numbers are the icon set's, 0 for
// none; Qt::UserRole reads a cell's icon number.
//
// A bot in a channel of thousands holds thousands of rows, and every join and
// leave of the channel is an event for every bot, so a row is only the id of
// the shared NameTable's entry for the name and its icons, and the slots
// themselves are kept in blocks the bots of one channel share (RowBlocks).
// Rows sit in slots in list order; a removed row leaves a dead slot until
// enough of them make it worth closing up. A hash index from each name's
// whole-word prefixes to slots finds the row a leave is for without looking
// at the others; it is made on the first search, since a join storm looks
// nothing up. Row numbers for views are counted only once the list is shown
// (observe()).
//
// A shown list can gather changes: between beginGather() and endGather() the
// list changes at once for anyone who reads it, but views are told only at
// the end, in one layout change, and lay the rows out once instead of once
// per row. Persistent indexes (the current row, the selection) follow their
// rows; one whose row goes moves to the next row, or the last one before it,
// as a single-selection view moves its current row when that row is removed.
// Indexes made while changes gather are not followed: the window brings the
// list up to date before it takes a click, a key or the pointer.
class UserList : public QAbstractTableModel {
    Q_OBJECT
  public:
    using QAbstractTableModel::QAbstractTableModel;
    ~UserList() override;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    // A view lays every row out again after a change; these are asked for
    // each row, so they answer without the base class's round of checks.
    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool hasChildren(const QModelIndex& parent = {}) const override;

    // Rows are never merged: a user shown twice gets a second row.
    void addUser(QByteArrayView name, qint16 icon, qint16 lag);
    void addUserAtTop(QByteArrayView name, qint16 icon, qint16 lag);
    // Removes the row findItem() names; false when there is none.
    bool removeUser(QByteArrayView name);
    void clear();
    // The row of the first user whose name begins with `name` as a whole
    // word, letter case ignored; -1 when there is none.
    int findItem(QByteArrayView name);

    // From now on a view may look: rows are counted and changes signalled.
    void observe();

    bool gathering() const { return m_gathering; }
    void beginGather();
    void endGather();

  private:
    using Row = quint32; // NameTable id; kDead for a removed row
    static constexpr quint32 kDead = 0xFFFFFFFFu;

    void addAt(bool top, QByteArrayView name, qint16 icon, qint16 lag);
    int findSlot(QByteArrayView name);
    void removeSlot(int slot);
    void moveHeldOff(int slot);

    // The index holds one entry per (slot, prefix): (slot + 1) << 3 | prefix.
    static quint32 Entry(int slot, int key) { return (quint32(slot + 1) << 3) | quint32(key); }
    static int SlotOf(quint32 entry) { return int(entry >> 3) - 1; }
    quint32 keyOf(quint32 entry) const;
    void indexRow(int slot);
    void unindexRow(int slot);
    void insertEntry(quint32 entry, quint32 key);
    void eraseEntry(quint32 entry, quint32 key);
    void reserveIndex(size_t entries);
    void buildIndex();
    // Lays the live rows out again from `gap` on, dropping dead slots, and
    // rebuilds what refers to slots.
    void relayRows(int gap);

    // Live rows before `slot`, and the slot of the row-th live row; with the
    // tree of live counts that observe() starts.
    int rankOf(int slot) const;
    int slotAt(int row) const;
    void countSlot(int slot, int delta);
    void growTree();
    void rebuildTree();

    // Full blocks of slots are shared with every other list that holds the
    // same rows there: bots in one channel mostly do.
    RowBlocks m_rows;
    int m_head = 0; // first slot in use; the slots before it take rows put at the top
    int m_live = 0;
    int m_dead = 0;               // dead slots at or after m_head
    std::vector<quint32> m_index; // open addressing; 0 is empty
    size_t m_indexed = 0;
    std::vector<int> m_oddSlots; // rows whose names have too many word ends to index
    bool m_useIndex = false;     // the index (and m_oddSlots) is kept up
    bool m_observed = false;
    std::vector<int> m_tree; // Fenwick tree of live slots, once observed

    // Persistent indexes as they were when the gathering began, with the
    // slot each now follows (-1: none).
    struct Held {
        QModelIndex from;
        int slot;
    };
    bool m_gathering = false;
    std::vector<Held> m_held;
};

} // namespace Lumetta

#pragma once

#include <QtGlobal>

#include <array>
#include <cstddef>
#include <vector>

namespace Lumetta {

// A user list's slots (NameTable ids), kept in blocks of kBlock. A full block
// is shared by every list that holds the same rows in the same slots, and only
// copied when one of them writes to it. Bots in one channel saw its users
// arrive in the same order, so their lists are the same sequence: two thousand
// bots in a channel of two thousand hold a few blocks between them instead of
// two thousand copies of every row. A list that differs only holds its own
// copy of the blocks where it differs.
class RowBlocks {
  public:
    using Row = quint32;
    static constexpr size_t kBlock = 256;

    RowBlocks() = default;
    RowBlocks(const RowBlocks&) = delete;
    RowBlocks& operator=(const RowBlocks&) = delete;
    ~RowBlocks() { clear(); }

    size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    Row operator[](size_t i) const { return m_blocks[i / kBlock]->rows[i % kBlock]; }
    Row back() const { return (*this)[m_size - 1]; }

    void set(size_t i, Row row);
    void push_back(Row row);
    void pop_back();
    // `n` slots of `row`, in place of what was there.
    void assign(size_t n, Row row);
    void clear();
    void swap(RowBlocks& other) noexcept;

    // Full blocks in the table every list shares, and the lists' references
    // to them: how much sharing there is, for tests and benchmarks.
    static size_t sharedBlocks();
    static size_t sharedReferences();

  private:
    struct Block {
        quint32 refs = 1;
        quint32 hash = 0;
        bool shared = false; // in the shared table, and never written again
        std::array<Row, kBlock> rows;
    };

    bool isFull(size_t block) const { return (block + 1) * kBlock <= m_size; }
    // The block, copied first if it is shared, so it may be written.
    Block* writable(size_t block);
    // Puts a full block of this list's own in the shared table, or takes the
    // one already there with the same rows.
    void seal(size_t block);
    static void release(Block* b);

    std::vector<Block*> m_blocks;
    size_t m_size = 0;
};

} // namespace Lumetta

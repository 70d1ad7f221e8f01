/*
 * Keeps a list's rows in fixed-size blocks and lets lists with equal full blocks hold one copy
 * between them. A block is private while it fills; once full, seal() either joins an equal block
 * in the table or enters this one. Changes go through writable(), which trades a shared block for
 * a private copy, so other lists don't see them. The table and the reference count have no lock,
 * so lists must not be changed from several threads at once.
 */
#include "RowBlocks.h"

#include <QHashFunctions>

#include <cstring>
#include <unordered_map>

namespace Lumetta {

namespace {

// The full blocks some list holds, by the hash of their rows. It lives as long
// as the process, as the name table does.
std::unordered_multimap<quint32, void*>& Shared() {
    static auto* table = new std::unordered_multimap<quint32, void*>;
    return *table;
}

size_t g_references = 0;

} // namespace

size_t RowBlocks::sharedBlocks() {
    return Shared().size();
}

size_t RowBlocks::sharedReferences() {
    return g_references;
}

void RowBlocks::release(Block* b) {
    if (!b->shared) {
        delete b;
        return;
    }
    --g_references;
    if (--b->refs > 0)
        return;
    // Different blocks can have the same hash, so the entry is picked by pointer; erasing by key
    // would drop the others too.
    auto [at, end] = Shared().equal_range(b->hash);
    for (; at != end; ++at) {
        if (at->second == b) {
            Shared().erase(at);
            break;
        }
    }
    delete b;
}

RowBlocks::Block* RowBlocks::writable(size_t block) {
    Block* b = m_blocks[block];
    if (!b->shared)
        return b;
    // Even a sole holder copies: a block changed in place would stay in the table under its old
    // hash. The rows are copied before release(), which may delete b.
    auto* copy = new Block;
    copy->rows = b->rows;
    release(b);
    m_blocks[block] = copy;
    return copy;
}

void RowBlocks::seal(size_t block) {
    Block* own = m_blocks[block];
    const quint32 hash = quint32(qHashBits(own->rows.data(), sizeof own->rows));
    auto [at, end] = Shared().equal_range(hash);
    for (; at != end; ++at) {
        auto* other = static_cast<Block*>(at->second);
        // An equal hash is only a hint; the bytes decide.
        if (std::memcmp(other->rows.data(), own->rows.data(), sizeof own->rows) == 0) {
            ++other->refs;
            ++g_references;
            delete own;
            m_blocks[block] = other;
            return;
        }
    }
    own->hash = hash;
    own->shared = true;
    ++g_references;
    Shared().emplace(hash, own);
}

void RowBlocks::set(size_t i, Row row) {
    // Writing the same row again returns here, which spares a shared block being copied and sealed
    // again.
    if ((*this)[i] == row)
        return;
    const size_t block = i / kBlock;
    writable(block)->rows[i % kBlock] = row;
    if (isFull(block))
        seal(block);
}

void RowBlocks::push_back(Row row) {
    const size_t block = m_size / kBlock;
    if (block == m_blocks.size())
        m_blocks.push_back(new Block);
    // The last block is only full, and so perhaps shared, when the list ends on it.
    writable(block)->rows[m_size % kBlock] = row;
    ++m_size;
    if (isFull(block))
        seal(block);
}

void RowBlocks::pop_back() {
    const size_t block = (m_size - 1) / kBlock;
    // The list must not be empty, or m_size - 1 wraps. A full block turns private here, as it is
    // about to be partly filled.
    writable(block);
    --m_size;
    if (m_size % kBlock == 0) {
        release(m_blocks.back());
        m_blocks.pop_back();
    }
}

void RowBlocks::assign(size_t n, Row row) {
    clear();
    for (size_t i = 0; i < n; ++i)
        push_back(row);
}

void RowBlocks::clear() {
    for (Block* b : m_blocks)
        release(b);
    std::vector<Block*>().swap(m_blocks);
    m_size = 0;
}

void RowBlocks::swap(RowBlocks& other) noexcept {
    m_blocks.swap(other.m_blocks);
    std::swap(m_size, other.m_size);
}

} // namespace Lumetta

// qvArena: an append-only arena of 16 KB blocks from the engine heap that frees everything at once.
// Requests are carved one after another from the newest block (each rounded up to 16 bytes, so every
// result is 16-byte aligned); a request that does not fit starts a new block of max(16 KB, request)
// bytes, and the rest of the old block is left unused. Nothing is freed singly. Not thread-safe: one
// owner at a time.
#pragma once

#include <cstddef>
#include <vector>

#include "engine/system/memory/qv_STLAllocator.h"

class qvArena {
public:
    static constexpr std::size_t kBlockSize = 0x4000;

    // Starts with one block of kBlockSize bytes.
    qvArena();
    ~qvArena();
    qvArena(const qvArena&) = delete;
    qvArena& operator=(const qvArena&) = delete;

    // n bytes, 16-byte aligned; null when a needed block cannot be had.
    void* Allocate(std::size_t n);
    // Appends a block of exactly size bytes and carves from it next; false when it cannot be had.
    bool AddBlock(std::size_t size);

    std::size_t BlockCount() const { return m_blocks.size(); }
    std::size_t BlockSize(std::size_t i) const { return m_blocks[i].size; }
    std::size_t BytesUsedInLastBlock() const { return m_used; }

private:
    struct Block {
        unsigned char* data;
        std::size_t size;
    };
    std::vector<Block, QV::StlAllocator<Block>> m_blocks;
    std::size_t m_used = 0;  // bytes used in the last block
};

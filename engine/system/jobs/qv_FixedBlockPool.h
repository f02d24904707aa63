// QV::FixedBlockPool: equal blocks carved from one heap array, with the heap behind it when they run
// out.
//
// The free blocks sit in a ring queue of block pointers (one slot per block), pushed lowest address
// first at construction. Alloc takes one from the queue, or a fresh heap block of the block size when
// none is left (or the pool was made with no blocks); Free puts a block of the array back on the queue
// and gives any other block back to the heap. It serves as the node pool of the engine's concurrent
// singly linked lists of two-word nodes.
//
// Threads: Alloc and Free may be called from any thread (the queue's consumer and producer locks).
#pragma once

#include "engine/system/jobs/qv_RingQueue.h"

#include <cstdint>
#include <memory>

namespace QV {

class FixedBlockPool {
public:
    // Makes `count` blocks of `block_size` bytes; a count of 0 makes neither the array nor the list.
    FixedBlockPool(std::uint32_t block_size, std::uint32_t count);
    FixedBlockPool(const FixedBlockPool&) = delete;
    FixedBlockPool& operator=(const FixedBlockPool&) = delete;
    ~FixedBlockPool();

    void* Alloc();
    void Free(void* block);

    std::uint32_t GetBlockSize() const { return m_block_size; }
    std::uint32_t GetBlockCount() const { return m_block_count; }
    // Whether a block lies inside the pool's array.
    bool Owns(const void* block) const;

private:
    unsigned char* m_base = nullptr;
    std::unique_ptr<RingQueue<void*>> m_free;
    std::uint32_t m_block_size;
    std::uint32_t m_block_count;
};

}  // namespace QV

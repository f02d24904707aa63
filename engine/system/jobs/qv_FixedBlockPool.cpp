// The fixed block pool.
#include "engine/system/jobs/qv_FixedBlockPool.h"

#include "engine/system/diag/qv_Assert.h"

#include <functional>

namespace QV {

FixedBlockPool::FixedBlockPool(std::uint32_t block_size, std::uint32_t count)
    : m_block_size(block_size), m_block_count(count) {
    // With no blocks, m_base and m_free stay null: Alloc then goes straight to the heap, and Free
    // returns each block there because Owns is false.
    if (count == 0) return;
    // Widened before multiplying, so the array's size is not cut to 32 bits.
    m_base = new unsigned char[static_cast<std::size_t>(block_size) * count];
    m_free = std::make_unique<RingQueue<void*>>(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        void* block = m_base + static_cast<std::size_t>(i) * block_size;
        m_free->Push(std::move(block));
    }
}

FixedBlockPool::~FixedBlockPool() {
    m_free.reset();
    delete[] m_base;
}

void* FixedBlockPool::Alloc() {
    void* block = nullptr;
    if (m_free && m_free->Pop(block)) return block;
    // Nothing marks this block as a heap block; Free tells it apart by its address alone.
    return new unsigned char[m_block_size];
}

void FixedBlockPool::Free(void* block) {
    if (!block) return;
    if (Owns(block)) {
        QV_ASSERT_MSG((static_cast<unsigned char*>(block) - m_base) % m_block_size == 0, "a block starts on a block of the array");
        // The queue holds a slot for every block: a push that finds it full gives back a block twice.
        void* const pushed = m_free->Push(std::move(block));
        QV_ASSERT_MSG(pushed, "a block is freed once");
    } else {
        delete[] static_cast<unsigned char*>(block);
    }
}

bool FixedBlockPool::Owns(const void* block) const {
    if (!m_base) return false;
    const auto* p = static_cast<const unsigned char*>(block);
    // std::less orders pointers into unrelated arrays, which plain < does not promise. The range
    // is half open: with 4 blocks of 16 bytes, offset 63 is inside and 64 is not.
    return std::less_equal<const unsigned char*>()(m_base, p) &&
           std::less<const unsigned char*>()(p, m_base + static_cast<std::size_t>(m_block_size) * m_block_count);
}

}  // namespace QV

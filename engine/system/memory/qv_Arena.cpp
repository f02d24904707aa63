// The append-only arena.
#include "engine/system/memory/qv_Arena.h"

#include "engine/system/memory/qv_Memory.h"

namespace {
constexpr std::size_t kArenaAlignment = 16;
// Adds 15 and clears the low four bits: 20 becomes 32, and 32 stays 32. Within 15 of the largest
// size_t the sum wraps to a small number.
inline std::size_t RoundToArenaAlignment(std::size_t n) { return (n + kArenaAlignment - 1) & ~(kArenaAlignment - 1); }
}  // namespace

qvArena::qvArena() { AddBlock(kBlockSize); }

qvArena::~qvArena() {
    for (const Block& block : m_blocks) qv_Mem_Free(block.data);
}

bool qvArena::AddBlock(std::size_t size) {
    auto* data = static_cast<unsigned char*>(qv_Mem_Alloc(size, QV_MEM_NO_POOL));
    if (!data) return false;
    m_blocks.push_back(Block{data, size});
    m_used = 0;
    return true;
}

void* qvArena::Allocate(std::size_t n) {
    const std::size_t carve = RoundToArenaAlignment(n);
    // A wrapped rounding is smaller than n, so such a request is refused before any block is
    // touched.
    if (carve < n) return nullptr;
    // The test uses n, not carve, so a request may take the unrounded tail of a block.
    if (m_blocks.empty() || m_blocks.back().size - m_used < n) {
        if (!AddBlock(n > kBlockSize ? n : kBlockSize)) return nullptr;
    }
    Block& last = m_blocks.back();
    void* p = last.data + m_used;
    // The rounding may run past the end of the block: then nothing more fits in it.
    m_used = carve < last.size - m_used ? m_used + carve : last.size;
    return p;
}

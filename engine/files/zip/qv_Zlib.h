// zlib-stream compression into engine blocks: a byte range deflated (window bits 15, memory level 8,
// default strategy) into a new block record. The archive writer compresses its entries with it and the
// network's blob transfers use it for what they send; both free the result with qv_Zlib_FreeBlock.
//
// zlib's own allocations come from the engine heap. Any thread may call it; nothing is shared.
#pragma once

#include <cstddef>
#include <cstdint>

struct qvZlibBlock {
    std::uint32_t one;    // always 1
    std::uint32_t size;   // bytes of the zlib stream in data
    unsigned char* data;  // the zlib stream (header, deflate data, Adler-32)
};

// Deflates length bytes at level 0-9 (-1: zlib's default). Null for another level, a null input with a
// length, an input or a stream that would not fit 32 bits, or when memory runs out.
qvZlibBlock* qv_Zlib_Deflate(const void* data, std::size_t length, int level);
// Frees the block and its data; null is ignored.
void qv_Zlib_FreeBlock(qvZlibBlock* block);

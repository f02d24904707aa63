// zlib-stream compression into engine blocks: a byte range deflated (window bits 15, memory level 8,
// default strategy) into a new block record. The archive writer compresses its entries with it and the
// network's blob transfers use it for what they send; both free the result with qv_Zlib_FreeBlock.
//
// The archive readers also ask here whether a size an archive claims for deflated data can be believed
// before they allocate it (qv_Zlib_ClaimFits).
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

// What deflated data may claim to unpack to. Deflate cannot expand its input more than about 1,032 times,
// and game data never comes near that: a claim above kQvInflateSmallBytes must stay within
// kQvInflateMaxRatio times the packed bytes, so that a small file cannot make a reader allocate (or
// inflate) a gigabyte. Smaller claims are taken as they are: at worst they cost that little.
inline constexpr std::uint64_t kQvInflateSmallBytes = 1u << 20;
inline constexpr std::uint64_t kQvInflateMaxRatio = 256;
// True when unpacked bytes may come from packed bytes of deflated data.
bool qv_Zlib_ClaimFits(std::uint64_t packed, std::uint64_t unpacked);

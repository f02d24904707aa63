// zlib-stream compression into engine blocks: a byte range deflated (window bits 15, memory level 8,
// default strategy) into a new block record. The archive writer compresses its entries with it and the
// network's blob transfers use it for what they send; both free the result with qv_Zlib_FreeBlock.
//
// The archive readers also ask here whether a size an archive claims for deflated data can be believed
// (qv_Zlib_ClaimPossible) and, where they allocate it up front, whether it is worth allocating
// (qv_Zlib_ClaimFits).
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
// The archive builder knows this as qv_Zlib_Compress (and the free below as qv_Zlib_FreeBuffer).
qvZlibBlock* qv_Zlib_Deflate(const void* data, std::size_t length, int level);
// Frees the block and its data; null is ignored.
void qv_Zlib_FreeBlock(qvZlibBlock* block);

// Where qv_Zlib_Inflate writes: capacity bytes at buffer; status 0 and produced set on success.
struct qvZlibOutput {
    int status = -1;
    std::uint32_t capacity = 0;
    unsigned char* buffer = nullptr;
    std::uint32_t produced = 0;
};
// Inflates a whole zlib stream (window bits 15) into the output in one pass. True only when the stream
// ended inside the buffer: a truncated stream, a corrupt one, or one that does not fit is false, never a
// partial result reported as whole. Writes at most the capacity.
bool qv_Zlib_Inflate(const void* input, std::size_t length, qvZlibOutput* output);

// What deflated data can unpack to at all. Each 258-byte match costs a deflate stream at least two bits,
// so n bytes of deflate data never unpack to more than kQvDeflateMaxExpansion * n bytes (block headers,
// and a zlib stream's header and check, only lower that). A larger claim is false whatever the data
// hold, and readers size their buffers from an entry's size: even a stream that inflates on the fly and
// allocates nothing for the claim refuses it. Claims up to kQvInflateSmallBytes are taken as they are
// (at worst they cost that little, and a stream cut short is then reported by the read that meets it).
inline constexpr std::uint64_t kQvDeflateMaxExpansion = 1032;
inline constexpr std::uint64_t kQvInflateSmallBytes = 1u << 20;
// True when packed bytes of deflate data can unpack to unpacked bytes.
bool qv_Zlib_ClaimPossible(std::uint64_t packed, std::uint64_t unpacked);

// What a reader allocates up front from a claim (a whole entry unpacked at once). Game data never comes
// near deflate's limit: above kQvInflateSmallBytes a claim must also stay within kQvInflateMaxRatio
// times the packed bytes, so that a small file cannot make such a reader allocate (or inflate) a
// gigabyte. Readers that stream (inflate on the fly into their callers' buffers) ask only
// qv_Zlib_ClaimPossible: an honest text that packs better than this (a few hundred to one is common)
// still opens and streams.
inline constexpr std::uint64_t kQvInflateMaxRatio = 256;
// True when a reader may allocate unpacked bytes up front for packed bytes of deflate data.
bool qv_Zlib_ClaimFits(std::uint64_t packed, std::uint64_t unpacked);

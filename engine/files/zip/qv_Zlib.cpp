/*
 * Runs zlib over whole buffers in memory. Deflating feeds the input in pieces to one output buffer
 * sized from zlib's bound and hands it over inside a heap block, while inflating makes a single
 * call into a buffer the caller owns. The two claim checks are plain arithmetic on sizes, so a
 * reader can ask them before any buffer exists. Each call keeps its stream on its own stack.
 */
#include "engine/files/zip/qv_Zlib.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>

#include "engine/system/memory/qv_Memory.h"

namespace {

// The count is widened before the multiplication, so the product is not formed in zlib's 32-bit
// type.
voidpf ZlibHeapAlloc(voidpf, uInt items, uInt size) {
    return qv_Mem_Alloc(static_cast<std::size_t>(items) * size, QV_MEM_ZERO);
}

void ZlibHeapFree(voidpf, voidpf block) { qv_Mem_Free(block); }

// The input is fed in pieces of this size (zlib counts its input in 32-bit words).
constexpr std::size_t kDeflatePiece = 0x20000;

}  // namespace

qvZlibBlock* qv_Zlib_Deflate(const void* data, std::size_t length, int level) {
    if ((!data && length) || level < -1 || level > 9 || length > UINT32_MAX) return nullptr;
    z_stream z{};
    z.zalloc = ZlibHeapAlloc;
    z.zfree = ZlibHeapFree;
    if (deflateInit2(&z, level, Z_DEFLATED, MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) return nullptr;
    // deflateBound is exact for a stream fed in any pieces and finished once; it fits the output in one
    // buffer, so nothing is copied twice.
    const std::uint64_t bound = deflateBound(&z, static_cast<uLong>(length));
    auto* block = static_cast<qvZlibBlock*>(qv_Mem_Alloc(sizeof(qvZlibBlock), QV_MEM_ZERO));
    // A bound over 32 bits skips the allocation and leaves through the same failure path as a lack
    // of memory.
    auto* out = bound <= UINT32_MAX ? static_cast<unsigned char*>(qv_Mem_Alloc(static_cast<std::size_t>(bound), 0)) : nullptr;
    if (!block || !out) {
        deflateEnd(&z);
        qv_Mem_Free(block);
        qv_Mem_Free(out);
        return nullptr;
    }
    const auto* in = static_cast<const unsigned char*>(data);
    std::size_t fed = 0;
    z.next_out = out;
    z.avail_out = static_cast<uInt>(bound);
    int result = Z_OK;
    // 300000 bytes go in as 131072, 131072 and 37856. An empty input still gets one pass, with
    // Z_FINISH, and yields a valid empty stream.
    do {
        const std::size_t piece = std::min(kDeflatePiece, length - fed);
        z.next_in = const_cast<unsigned char*>(in + fed);
        z.avail_in = static_cast<uInt>(piece);
        fed += piece;
        const int flush = fed == length ? Z_FINISH : Z_NO_FLUSH;
        result = deflate(&z, flush);
        // The next pass sets next_in from fed, so input left over here would be skipped: a piece
        // must be taken whole.
        if (flush == Z_NO_FLUSH && (result != Z_OK || z.avail_in != 0)) result = Z_BUF_ERROR;
    } while (result == Z_OK && fed < length);
    const std::uint64_t produced = bound - z.avail_out;
    deflateEnd(&z);
    if (result != Z_STREAM_END) {
        qv_Mem_Free(block);
        qv_Mem_Free(out);
        return nullptr;
    }
    block->one = 1;
    block->size = static_cast<std::uint32_t>(produced);
    block->data = out;
    return block;
}

void qv_Zlib_FreeBlock(qvZlibBlock* block) {
    if (!block) return;
    qv_Mem_Free(block->data);
    qv_Mem_Free(block);
}

bool qv_Zlib_ClaimPossible(std::uint64_t packed, std::uint64_t unpacked) {
    // Dividing cannot overflow as a product could. For 2000 packed bytes the largest claim that
    // passes is 2065031.
    return unpacked <= kQvInflateSmallBytes || unpacked / kQvDeflateMaxExpansion <= packed;
}

bool qv_Zlib_ClaimFits(std::uint64_t packed, std::uint64_t unpacked) {
    return unpacked <= kQvInflateSmallBytes || unpacked / kQvInflateMaxRatio <= packed;
}

bool qv_Zlib_Inflate(const void* input, std::size_t length, qvZlibOutput* output) {
    if (!output || (!input && length) || length > UINT32_MAX || (!output->buffer && output->capacity)) return false;
    output->produced = 0;
    z_stream z{};
    z.zalloc = ZlibHeapAlloc;
    z.zfree = ZlibHeapFree;
    if (inflateInit2(&z, MAX_WBITS) != Z_OK) return false;
    z.next_in = static_cast<Bytef*>(const_cast<void*>(input));
    z.avail_in = static_cast<uInt>(length);
    z.next_out = output->buffer;
    z.avail_out = output->capacity;
    const int result = inflate(&z, Z_FINISH);
    // Set on failure too, to the bytes written before the stream stopped; status changes only on
    // success.
    output->produced = static_cast<std::uint32_t>(z.total_out);
    inflateEnd(&z);
    if (result != Z_STREAM_END) return false;
    output->status = 0;
    return true;
}

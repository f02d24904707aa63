/*
 * Feeds a byte range of an open file to a SHA-256 context piece by piece and writes the digest
 * only once all the bytes have been read.
 */
#include "engine/files/crypto/qv_SHA256File.h"

#include <algorithm>
#include <cstdio>
#include <limits>

#include "engine/files/io/qv_FileIO.h"
#include "engine/system/diag/qv_Error.h"
#include "engine/system/memory/qv_Memory.h"

bool qv_SHA256_FileRange(qvFileHandle* file, uint8_t* raw, char* text, int64_t start, int64_t end) {
    constexpr size_t kPieceSize = 1048576;

    if (!file) {
        if (end == -1) qv_Error_Set(QV_ERR_NOT_FOUND);
        return false;
    }
    if (start == -1) start = 0;
    if (end == -1) end = static_cast<int64_t>(qv_FSize(file));
    // An empty range, and so an empty file, is refused rather than hashed.
    if (start < 0 || start >= end) return false;
    // The file layer seeks with a 32-bit offset.
    if (start > std::numeric_limits<int32_t>::max() || qv_FSeek(file, static_cast<int32_t>(start), SEEK_SET) != 0)
        return false;

    uint64_t remaining = static_cast<uint64_t>(end - start);
    // A range shorter than 1 MiB gets a block of just its size; 2.5 MiB is read as 1, 1 and 0.5
    // MiB.
    const size_t blockSize = static_cast<size_t>(std::min<uint64_t>(remaining, kPieceSize));
    auto* block = static_cast<uint8_t*>(qv_Mem_Alloc(blockSize, 0));
    if (!block) return false;

    qvSHA256Context ctx;
    qv_SHA256_Start(&ctx);
    bool complete = true;
    while (remaining) {
        const size_t piece = static_cast<size_t>(std::min<uint64_t>(remaining, blockSize));
        if (qv_FRead(file, block, piece, false) != piece) {
            complete = false;
            break;
        }
        qv_SHA256_Add(&ctx, block, piece);
        remaining -= piece;
    }
    qv_Mem_Free(block);
    // A short read leaves text and raw untouched.
    if (!complete) return false;

    if (text) qv_SHA256_FinishText(&ctx, text);
    else if (raw) qv_SHA256_Finish(&ctx, raw);
    return true;
}

/*
 * Inflates raw deflate data piece by piece with zlib, and reads the rest of an open file into one
 * block. In DataStream, Skip and ReadRest both go through Read, and Remaining compares zlib's
 * running output total with the size given to Create. Create keeps a pointer to the compressed
 * bytes, so they must stay in place while the stream is read. A block returned by either ReadRest
 * belongs to its stream, which frees it when a later call replaces it or the stream is destroyed.
 */
#include "engine/graphics/data/image/qv_DataStream.h"

#include <zlib.h>

#include <algorithm>
#include <climits>

#include "engine/files/io/qv_FileIO.h"
#include "engine/system/diag/qv_Log.h"
#include "engine/system/memory/qv_Memory.h"

namespace {

constexpr std::size_t kSkipPiece = 32768;

}  // namespace

void* qv_Zlib_Alloc(void*, unsigned items, unsigned size) {
    const std::size_t bytes = static_cast<std::size_t>(items) * size;
    // An empty request still takes one byte, because zlib takes a null result as running out of
    // memory.
    return qv_Mem_Alloc(bytes ? bytes : 1, 0);
}

void qv_Zlib_Free(void*, void* block) {
    if (block) qv_Mem_Free(block);
}

namespace QV {

FileStream::~FileStream() { qv_Mem_Free(m_block); }

void* FileStream::ReadRest(std::size_t* size) {
    if (size) *size = 0;
    if (!m_file) return nullptr;
    const std::uint64_t total = qv_FSize(m_file);
    const std::uint64_t at = qv_FTell(m_file);
    if (at >= total) return nullptr;
    const std::size_t left = static_cast<std::size_t>(total - at);
    void* block = qv_Mem_Alloc(left, 0);
    if (!block) return nullptr;
    const std::size_t read = qv_FRead(m_file, block, left, true);
    // The previous block is freed only once the new one exists, so a failed allocation leaves the
    // earlier pointer valid.
    qv_Mem_Free(m_block);
    m_block = block;
    // The bytes actually read, which may be fewer than the block holds.
    if (size) *size = read;
    return block;
}

struct DataStream::Inflate {
    z_stream z{};
};

std::unique_ptr<DataStream> DataStream::Create(const void* compressed, std::size_t compressedSize, std::size_t outputSize) {
    // zlib's avail_in is an unsigned int, so a larger size could not be passed on in one go.
    if (!compressed || compressedSize > UINT_MAX) {
        qv_Log("DataStream: no compressed data to read");
        return nullptr;
    }
    std::unique_ptr<DataStream> stream(new DataStream());
    stream->m_inflate = std::make_unique<Inflate>();
    z_stream& z = stream->m_inflate->z;
    z.zalloc = qv_Zlib_Alloc;
    z.zfree = qv_Zlib_Free;
    z.next_in = static_cast<Bytef*>(const_cast<void*>(compressed));
    z.avail_in = static_cast<uInt>(compressedSize);
    // Negative window bits select raw deflate, with no zlib header or checksum around the data.
    const int result = inflateInit2(&z, -MAX_WBITS);
    if (result != Z_OK) {
        // Reported and answered with no stream (the caller's read then fails) rather than as the engine's
        // fatal error: zlib refuses only when memory runs out, which one image's load need not end the game.
        qv_Log("DataStream: Zip init fail (%d)", result);
        // Dropped here so that the destructor does not call inflateEnd on a state that was never
        // set up.
        stream->m_inflate.reset();
        return nullptr;
    }
    stream->m_outputSize = outputSize;
    return stream;
}

DataStream::~DataStream() {
    if (m_inflate) inflateEnd(&m_inflate->z);
    qv_Mem_Free(m_block);
}

int DataStream::Read(void* buffer, std::size_t n, std::size_t* produced) {
    z_stream& z = m_inflate->z;
    z.next_out = static_cast<Bytef*>(buffer);
    // One call yields at most UINT_MAX bytes; ReadRest loops for more.
    z.avail_out = static_cast<uInt>(std::min<std::size_t>(n, UINT_MAX));
    const uLong before = z.total_out;
    // A null buffer or zero n leaves the stream untouched and gives Z_BUF_ERROR, which callers see
    // as negative.
    const int result = buffer && n ? inflate(&z, Z_NO_FLUSH) : Z_BUF_ERROR;
    if (produced) *produced = static_cast<std::size_t>(z.total_out - before);
    return result;
}

int DataStream::Skip(std::size_t n) {
    int result = Z_OK;
    if (n == 0) return result;
    // Deflate data cannot be jumped over, so the output is inflated into scratch memory and
    // dropped: 100000 bytes take three pieces of 32768 and one of 1696.
    const std::size_t piece = std::min(n, kSkipPiece);
    void* scratch = qv_Mem_Alloc(piece, 0);
    if (!scratch) return Z_MEM_ERROR;
    while (n > 0) {
        std::size_t produced = 0;
        result = Read(scratch, std::min(n, piece), &produced);
        if (result < 0) break;
        n -= produced;
        // A stream that has ended, or gives nothing more, has nothing more to drop.
        if (result == Z_STREAM_END || produced == 0) break;
    }
    qv_Mem_Free(scratch);
    return result;
}

std::size_t DataStream::Remaining() const {
    const std::size_t out = static_cast<std::size_t>(m_inflate->z.total_out);
    // Clamped to 0, since the data may yield more than the size given to Create.
    return m_outputSize > out ? m_outputSize - out : 0;
}

void* DataStream::ReadRest() {
    const std::size_t left = Remaining();
    if (left == 0) return nullptr;
    auto* block = static_cast<std::uint8_t*>(qv_Mem_Alloc(left, 0));
    if (!block) return nullptr;
    std::size_t done = 0;
    while (done < left) {
        std::size_t produced = 0;
        const int result = Read(block + done, left - done, &produced);
        done += produced;
        if (result < 0 || (result == Z_STREAM_END && done < left) || (produced == 0 && result != Z_STREAM_END)) break;
    }
    // All or nothing: a short result is freed and the earlier block kept, but the output already
    // inflated is used up.
    if (done < left) {
        qv_Log("DataStream: the data end after %zu of %zu bytes", done, left);
        qv_Mem_Free(block);
        return nullptr;
    }
    qv_Mem_Free(m_block);
    m_block = block;
    return block;
}

}  // namespace QV

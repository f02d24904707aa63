#include "engine/files/zip/qv_ZipEntry.h"

#include <libdeflate.h>
#include <lz4.h>
#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <new>

#include "engine/system/diag/qv_Assert.h"
#include "engine/system/diag/qv_Log.h"
#include "engine/files/io/qv_FileHandlePool.h"
#include "engine/files/io/qv_FileIO.h"
#include "engine/files/zip/qv_ZipState.h"
#include "engine/files/zip/qv_WadInflate.h"
#include "engine/files/zip/qv_ZipLayout.h"
#include "engine/files/zip/qv_ZipMemoryArchives.h"
#include "engine/files/zip/qv_Zlib.h"
#include "engine/system/diag/qv_Error.h"
#include "engine/system/hash/qv_CRC32.h"
#include "engine/system/memory/qv_Memory.h"

namespace {

constexpr std::size_t kDiscardBytes = 64 * 1024;
constexpr std::size_t kInputBytes = 8 * 1024;
constexpr std::uint64_t kUnbufferedBlock = 4096;
constexpr std::uint32_t kSourceCompressedBits = 0x3;

// The stream state of a streaming handle (engine heap, one per handle).
struct qvZipStream {
    qvFileHandle* archive;           // the archive file of the backing table, or null for an image
    const unsigned char* image;      // the registered image, or null for a file
    std::uint32_t dataOffset;
    std::uint32_t compressedSize;
    std::uint32_t uncompressedSize;
    std::uint16_t method;
    z_stream inflater;               // raw deflate; its allocations go to the engine heap
    std::uint32_t fed;               // compressed bytes handed to the inflater so far
    std::uint32_t restarts;          // times the stream started again from the entry's first byte
    std::uint32_t crc;               // CRC-32 of the output so far (when checking)
    std::uint32_t expectedCrc;
    bool checkCrc;
    bool crcChecked;                // the check ran for this pass over the entry
    bool readWhole;                 // the entry was decoded whole, past the stream: it stands at the end
    char archivePath[260];          // for the messages of a failed read
    unsigned char discard[kDiscardBytes];
    unsigned char input[kInputBytes];
};

// The descriptor of an LZ4 entry held decompressed in memory.
struct qvZipMemoryBlock {
    std::uint32_t uncompressedSize;
    std::uint32_t compressedSize;
    std::uint32_t zero;
    unsigned char* data;    // owned (engine heap); null for an empty entry
    unsigned char* cursor;  // into data
};

// ---- The backing table ------------------------------------------------------------------------------

qvFileCallbacks Backing() {
    const qvZipBackingTable& backing = qv_Files_ZipState().backing;
    if (backing.set) return backing.table;
    qvFileCallbacks current;
    qv_File_GetCallbacks(&current);
    return current;
}

// Moves a handle of the backing to an absolute offset, in steps that fit the seek's 32-bit offset.
bool SeekBackingTo(const qvFileCallbacks& io, qvFileHandle* handle, std::uint64_t offset) {
    if (!io.seek) return false;
    std::uint64_t step = std::min<std::uint64_t>(offset, INT32_MAX);
    if (io.seek(handle, static_cast<std::int32_t>(step), 0) != 0) return false;
    for (std::uint64_t done = step; done < offset; done += step) {
        step = std::min<std::uint64_t>(offset - done, INT32_MAX);
        if (io.seek(handle, static_cast<std::int32_t>(step), 1) != 0) return false;
    }
    return true;
}

int CloseBacking(const qvFileCallbacks& io, qvFileHandle* handle) { return io.close ? io.close(handle) : 0; }

// Reads exactly size bytes from a backing handle; false when they are not all there.
bool ReadBackingExactly(const qvFileCallbacks& io, qvFileHandle* handle, void* buffer, std::size_t size) {
    if (size == 0) return true;
    if (!io.read) return false;
    unsigned char* out = static_cast<unsigned char*>(buffer);
    std::size_t done = 0;
    while (done < size) {
        const std::size_t got = io.read(out + done, 1, size - done, handle);
        if (got == 0) return false;
        done += got;
    }
    return true;
}

// ---- Opening ------------------------------------------------------------------------------------------

// Where the entry's bytes come from.
struct EntrySource {
    bool inImage = false;
    qvZipMemoryArchive image;
};

bool EntryFitsImage(const qvZipEntry& entry, const qvZipMemoryArchive& image) {
    const std::uint64_t end = static_cast<std::uint64_t>(entry.data_offset) + entry.compressed_size;
    if (end <= image.size) return true;
    qv_Log("ZIP entry at %u (%u bytes) lies outside the image of \"%s\" (%llu bytes)", entry.data_offset,
           entry.compressed_size, entry.archive_path, static_cast<unsigned long long>(image.size));
    return false;
}

std::uint32_t EntryFlags(const qvZipEntry& entry, bool in_image) {
    std::uint32_t flags = kQvFileFlag_ArchiveEntry;
    if (entry.compressed_size != entry.uncompressed_size || (entry.source_flags & kSourceCompressedBits) != 0)
        flags |= kQvFileFlag_Compressed;
    if (in_image) flags |= kQvFileFlag_MemoryArchive;
    return flags;
}

// Opens the archive file through the backing and moves it to the entry's data; null on failure.
qvFileHandle* OpenArchiveAt(const qvFileCallbacks& io, const qvZipEntry& entry, const char* mode) {
    if (!io.open) return nullptr;
    qvFileHandle* archive = io.open(entry.archive_path, mode);
    if (!archive) return nullptr;
    if (!SeekBackingTo(io, archive, entry.data_offset)) {
        CloseBacking(io, archive);
        return nullptr;
    }
    return archive;
}

qvFileHandle* TakeEntrySlot() {
    qvFileHandle* slot = qv_File_AllocHandle();
    if (!slot) {
        qv_Error_Set(QV_ERR_OUT_OF_MEMORY);
        return nullptr;
    }
    slot->kind = kQvFileKind_ZipEntry;
    return slot;
}

qvFileHandle* OpenDirect(const qvFileCallbacks& io, const qvZipEntry& entry, const char* mode, const EntrySource& from) {
    qvFileHandle* inner = nullptr;
    if (from.inImage) {
        if (!EntryFitsImage(entry, from.image)) return nullptr;
        inner = TakeEntrySlot();
        if (!inner) return nullptr;
        inner->asynchronous = 1;
        inner->source = const_cast<unsigned char*>(from.image.image + entry.data_offset);
        inner->size = entry.compressed_size;
        inner->entry_flags = entry.source_flags | kQvFileFlag_MemoryArchive;
    } else {
        inner = OpenArchiveAt(io, entry, mode);
        if (!inner) return nullptr;
        inner->data_word = entry.data_offset;
    }
    qvFileHandle* outer = TakeEntrySlot();
    if (!outer) {
        if (from.inImage) qv_File_ReleaseHandle(inner);
        else CloseBacking(io, inner);
        return nullptr;
    }
    outer->size = entry.compressed_size;
    outer->source = inner;
    outer->data_word = entry.uncompressed_size;
    outer->asynchronous = 1;
    outer->unbuffered = inner->unbuffered;
    outer->entry_flags = EntryFlags(entry, from.inImage) | (entry.method == kQvZipMethodLZ4 ? kQvFileFlag_LZ4 : 0);
    return outer;
}

// Decodes one LZ4 block into a new block of exactly the entry's size; null when it decodes to anything
// else (or does not fit the decoder's int sizes).
unsigned char* DecodeLZ4(const qvZipEntry& entry, const unsigned char* compressed) {
    if (entry.compressed_size > static_cast<std::uint32_t>(LZ4_MAX_INPUT_SIZE) ||
        entry.uncompressed_size > static_cast<std::uint32_t>(INT_MAX)) {
        qv_Log("LZ4 entry at %u of \"%s\" is too large to decode", entry.data_offset, entry.archive_path);
        return nullptr;
    }
    // A size its compressed bytes cannot produce is refused before anything is allocated for it.
    if (entry.uncompressed_size > static_cast<std::uint64_t>(entry.compressed_size) * kQvLz4MaxExpansion) {
        qv_Log("LZ4 entry at %u of \"%s\": %u bytes cannot come from %u compressed bytes", entry.data_offset,
               entry.archive_path, entry.uncompressed_size, entry.compressed_size);
        qv_Error_Set(QV_ERR_RANGE);
        return nullptr;
    }
    unsigned char* data = nullptr;
    if (entry.uncompressed_size != 0) {
        data = static_cast<unsigned char*>(qv_Mem_Alloc(entry.uncompressed_size, 0));
        if (!data) {
            qv_Error_Set(QV_ERR_OUT_OF_MEMORY);
            return nullptr;
        }
    }
    // The decoder is bounded by the compressed size and by the output's capacity.
    const int decoded = LZ4_decompress_safe(reinterpret_cast<const char*>(compressed), reinterpret_cast<char*>(data),
                                            static_cast<int>(entry.compressed_size),
                                            static_cast<int>(entry.uncompressed_size));
    if (decoded < 0 || static_cast<std::uint32_t>(decoded) != entry.uncompressed_size) {
        qv_Log("LZ4 entry at %u of \"%s\" does not decode to its %u bytes", entry.data_offset, entry.archive_path,
               entry.uncompressed_size);
        qv_Mem_Free(data);
        return nullptr;
    }
    // An empty entry decodes into nothing; a non-null marker keeps "decoded" apart from "failed".
    return data ? data : static_cast<unsigned char*>(qv_Mem_Alloc(1, QV_MEM_ZERO));
}

qvFileHandle* OpenLZ4(const qvFileCallbacks& io, const qvZipEntry& entry, const char* mode, const EntrySource& from) {
    qvFileHandle* archive = nullptr;
    unsigned char* data = nullptr;
    if (from.inImage) {
        if (!EntryFitsImage(entry, from.image)) return nullptr;
        data = DecodeLZ4(entry, from.image.image + entry.data_offset);
    } else {
        archive = OpenArchiveAt(io, entry, mode);
        if (!archive) return nullptr;
        if (static_cast<std::uint64_t>(entry.data_offset) + entry.compressed_size > archive->size) {
            qv_Log("LZ4 entry at %u (%u bytes) runs past the end of \"%s\"", entry.data_offset, entry.compressed_size,
                   entry.archive_path);
            CloseBacking(io, archive);
            return nullptr;
        }
        archive->position = entry.data_offset;
        unsigned char* compressed = static_cast<unsigned char*>(qv_Mem_Alloc(std::max<std::uint32_t>(entry.compressed_size, 1), 0));
        if (compressed && ReadBackingExactly(io, archive, compressed, entry.compressed_size)) {
            data = DecodeLZ4(entry, compressed);
        } else if (compressed) {
            qv_Log("LZ4 entry at %u of \"%s\": archive read cut short", entry.data_offset, entry.archive_path);
        }
        qv_Mem_Free(compressed);
    }
    auto* block = data ? static_cast<qvZipMemoryBlock*>(qv_Mem_Alloc(sizeof(qvZipMemoryBlock), QV_MEM_ZERO)) : nullptr;
    qvFileHandle* slot = block ? TakeEntrySlot() : nullptr;
    if (!slot) {
        qv_Mem_Free(block);
        qv_Mem_Free(data);
        if (archive) CloseBacking(io, archive);
        return nullptr;
    }
    block->uncompressedSize = entry.uncompressed_size;
    block->compressedSize = entry.compressed_size;
    block->zero = 0;
    block->data = data;
    block->cursor = data;
    slot->size = entry.uncompressed_size;
    slot->source = archive;
    slot->data_word = entry.uncompressed_size;
    slot->memory_block = block;
    slot->entry_flags = EntryFlags(entry, from.inImage);
    return slot;
}

voidpf InflateAlloc(voidpf, uInt items, uInt size) {
    return qv_Mem_Alloc(static_cast<std::size_t>(items) * size, 0);
}

void InflateFree(voidpf, voidpf block) { qv_Mem_Free(block); }

void DestroyStream(qvZipStream* stream) {
    if (!stream) return;
    inflateEnd(&stream->inflater);
    stream->~qvZipStream();
    qv_Mem_Free(stream);
}

qvFileHandle* OpenStreaming(const qvFileCallbacks& io, const qvZipEntry& entry, const char* mode, const EntrySource& from) {
    std::uint32_t flags = EntryFlags(entry, from.inImage);
    std::uint32_t size = entry.uncompressed_size;
    std::uint16_t method = entry.method;
    if (entry.uncompressed_size == kQvZipUnknownSize) {
        // A size that is not known: read the entry as stored, with its compressed size.
        flags &= ~kQvFileFlag_Compressed;
        size = entry.compressed_size;
        method = kQvZipMethodStored;
    }
    // The stream inflates into its reader's buffers and allocates nothing for the size, but readers size
    // their buffers from it: deflated data must be able to unpack to it at all. How far they pack is
    // not asked here (honest text can pack several hundred to one).
    if (method != kQvZipMethodStored && !qv_Zlib_ClaimPossible(entry.compressed_size, size)) {
        qv_Log("ZIP entry at %u of \"%s\" refused: %u bytes cannot come from %u deflated bytes", entry.data_offset,
               entry.archive_path, size, entry.compressed_size);
        qv_Error_Set(QV_ERR_RANGE);
        return nullptr;
    }
    qvFileHandle* archive = nullptr;
    if (from.inImage) {
        if (!EntryFitsImage(entry, from.image)) return nullptr;
    } else {
        archive = OpenArchiveAt(io, entry, mode);
        if (!archive) return nullptr;
        // An entry the directory says runs past the end of the file would read on into whatever follows
        // its data (the next entry, the directory): refused, as for an image.
        if (static_cast<std::uint64_t>(entry.data_offset) + entry.compressed_size > archive->size) {
            qv_Log("ZIP entry at %u (%u bytes) runs past the end of \"%s\" (%llu bytes)", entry.data_offset,
                   entry.compressed_size, entry.archive_path, static_cast<unsigned long long>(archive->size));
            CloseBacking(io, archive);
            return nullptr;
        }
    }
    void* memory = qv_Mem_Alloc(sizeof(qvZipStream), 0);
    qvFileHandle* slot = memory ? TakeEntrySlot() : nullptr;
    if (!slot) {
        if (!memory) qv_Error_Set(QV_ERR_OUT_OF_MEMORY);
        qv_Mem_Free(memory);
        if (archive) CloseBacking(io, archive);
        return nullptr;
    }
    auto* stream = new (memory) qvZipStream{};
    stream->inflater.zalloc = InflateAlloc;
    stream->inflater.zfree = InflateFree;
    stream->inflater.opaque = nullptr;
    if (inflateInit2(&stream->inflater, -MAX_WBITS) != Z_OK) {
        qv_Log("ZIP entry at %u of \"%s\": the inflate stream cannot start", entry.data_offset, entry.archive_path);
        stream->~qvZipStream();
        qv_Mem_Free(memory);
        qv_File_ReleaseHandle(slot);
        if (archive) CloseBacking(io, archive);
        qv_Error_Set(QV_ERR_OUT_OF_MEMORY);
        return nullptr;
    }
    stream->archive = archive;
    stream->image = from.inImage ? from.image.image : nullptr;
    stream->dataOffset = entry.data_offset;
    stream->compressedSize = entry.compressed_size;
    stream->uncompressedSize = size;
    stream->method = method;
    stream->expectedCrc = entry.crc32;
    stream->checkCrc = entry.check_crc && method != kQvZipMethodStored;
    std::snprintf(stream->archivePath, sizeof stream->archivePath, "%s", entry.archive_path ? entry.archive_path : "");
    slot->size = size;
    slot->source = archive;
    slot->data_word = size;
    slot->stream_state = stream;
    slot->entry_flags = flags;
    return slot;
}

// ---- Reading ------------------------------------------------------------------------------------------

// Elements of element_size that fit in the bytes left, up to count.
std::size_t ElementsThatFit(std::size_t element_size, std::size_t count, std::uint64_t bytes_left) {
    return static_cast<std::size_t>(std::min<std::uint64_t>(count, bytes_left / element_size));
}

std::uint64_t BytesLeft(std::uint64_t size, std::uint64_t position) { return position >= size ? 0 : size - position; }

std::size_t ReadDirect(const qvFileCallbacks& io, void* buffer, std::size_t element_size, std::size_t count,
                       qvFileHandle* handle) {
    qvFileHandle* inner = static_cast<qvFileHandle*>(handle->source);
    if (!inner) return 0;
    std::uint64_t left = BytesLeft(handle->size, handle->position);
    if (handle->entry_flags & kQvFileFlag_MemoryArchive) {
        const std::size_t elements = ElementsThatFit(element_size, count, left);
        const std::size_t bytes = elements * element_size;
        // The open checked that the entry lies inside its image; the inner handle spans exactly the entry.
        QV_ASSERT_MSG(handle->size == inner->size && (bytes == 0 || handle->position + bytes <= inner->size),
                      "a read of an image entry stays inside the entry");
        if (bytes) std::memcpy(buffer, static_cast<const unsigned char*>(inner->source) + handle->position, bytes);
        handle->position += static_cast<std::uint32_t>(bytes);
        return elements;
    }
    // Unbuffered reads move whole blocks; the caller's buffer is sized for them.
    if (handle->unbuffered) left = (left + kUnbufferedBlock - 1) / kUnbufferedBlock * kUnbufferedBlock;
    const std::uint64_t asked = static_cast<std::uint64_t>(element_size) * count;
    const std::size_t bytes = static_cast<std::size_t>(std::min(asked, left));
    if (bytes == 0 || !io.read) return 0;
    const std::uint64_t want = static_cast<std::uint64_t>(inner->data_word) + handle->position;
    if (inner->position != want && !SeekBackingTo(io, inner, want)) return 0;
    // The outer position stays: an asynchronous reader seeks before each request.
    return io.read(buffer, 1, bytes, inner) / element_size;
}

std::size_t ReadLZ4(void* buffer, std::size_t element_size, std::size_t count, qvFileHandle* handle) {
    auto* block = static_cast<qvZipMemoryBlock*>(handle->memory_block);
    QV_ASSERT_MSG(block->cursor >= block->data && block->cursor - block->data <= static_cast<std::ptrdiff_t>(block->uncompressedSize),
                  "a decoded entry's cursor lies inside the entry");
    const std::uint64_t left = block->data ? block->uncompressedSize - static_cast<std::uint64_t>(block->cursor - block->data) : 0;
    const std::size_t elements = ElementsThatFit(element_size, count, left);
    const std::size_t bytes = elements * element_size;
    if (bytes) std::memcpy(buffer, block->cursor, bytes);
    block->cursor += bytes;
    handle->position += static_cast<std::uint32_t>(bytes);
    return elements;
}

std::size_t ReadStored(const qvFileCallbacks& io, void* buffer, std::size_t element_size, std::size_t count,
                       qvFileHandle* handle, qvZipStream* stream) {
    // A stored entry holds compressed_size bytes: a directory that claims a larger uncompressed size must
    // not make a read run past them (out of a registered image, or into the next entry of a file).
    const std::uint32_t stored = std::min(stream->uncompressedSize, stream->compressedSize);
    const std::size_t elements = ElementsThatFit(element_size, count, BytesLeft(stored, handle->position));
    if (elements == 0) return 0;
    const std::uint64_t at = static_cast<std::uint64_t>(stream->dataOffset) + handle->position;
    if (stream->image) {
        const std::size_t bytes = elements * element_size;
        QV_ASSERT_MSG(at + bytes <= static_cast<std::uint64_t>(stream->dataOffset) + stream->compressedSize,
                      "a read of a stored image entry stays inside the entry");
        std::memcpy(buffer, stream->image + at, bytes);
        handle->position += static_cast<std::uint32_t>(bytes);
        return elements;
    }
    if (!io.read) return 0;
    if (stream->archive->position != at && !SeekBackingTo(io, stream->archive, at)) return 0;
    const std::size_t got = io.read(buffer, element_size, elements, stream->archive);
    handle->position += static_cast<std::uint32_t>(got * element_size);
    return got;
}

// Starts the stream again from the entry's first byte.
void ResetStream(qvZipStream* stream) {
    inflateReset(&stream->inflater);
    // The reset keeps the input pointers; input left from the last pass must not be fed again.
    stream->inflater.next_in = nullptr;
    stream->inflater.avail_in = 0;
    stream->fed = 0;
    stream->crc = 0;
    stream->crcChecked = false;
    stream->readWhole = false;
    ++stream->restarts;
}

enum class FeedResult { Fed, Exhausted, ReadFailed };

// Gives the inflater the next piece of compressed input when it has none left.
FeedResult Feed(const qvFileCallbacks& io, qvZipStream* stream) {
    if (stream->inflater.avail_in != 0) return FeedResult::Fed;
    QV_ASSERT_MSG(stream->fed <= stream->compressedSize, "a stream feeds no more than the entry's compressed bytes");
    const std::uint32_t left = stream->compressedSize - stream->fed;
    if (left == 0) return FeedResult::Exhausted;
    const std::uint32_t piece = std::min<std::uint32_t>(left, kInputBytes);
    if (stream->image) {
        // The image is the input: no copy needed.
        stream->inflater.next_in = const_cast<Bytef*>(stream->image + stream->dataOffset + stream->fed);
    } else {
        if (!io.read || io.read(stream->input, 1, piece, stream->archive) != piece) return FeedResult::ReadFailed;
        stream->inflater.next_in = stream->input;
    }
    stream->inflater.avail_in = piece;
    stream->fed += piece;
    return FeedResult::Fed;
}

enum class InflateResult { Done, Stalled, Corrupt, ReadFailed };

// Inflates until the output total reaches target: into the caller's buffer (already set as the
// output), or, with discard set, through the discard buffer. The stream may still hold output when its
// input is used up, so running out of input fails only once inflate can make no more progress.
InflateResult InflateTo(const qvFileCallbacks& io, qvZipStream* stream, std::uint64_t target, bool discard, int* zlib_result) {
    z_stream& z = stream->inflater;
    while (z.total_out < target) {
        if (Feed(io, stream) == FeedResult::ReadFailed) return InflateResult::ReadFailed;
        if (discard) {
            z.next_out = stream->discard;
            z.avail_out = static_cast<uInt>(std::min<std::uint64_t>(target - z.total_out, kDiscardBytes));
        }
        Bytef* const out = z.next_out;
        const uLong out_before = z.total_out;
        const uInt in_before = z.avail_in;
        const int result = inflate(&z, Z_NO_FLUSH);
        *zlib_result = result;
        const uLong produced = z.total_out - out_before;
        if (stream->checkCrc && produced) stream->crc = static_cast<std::uint32_t>(crc32(stream->crc, out, static_cast<uInt>(produced)));
        if (result == Z_NEED_DICT || result == Z_DATA_ERROR || result == Z_MEM_ERROR || result == Z_STREAM_ERROR)
            return InflateResult::Corrupt;
        if (result == Z_STREAM_END && z.total_out < target) return InflateResult::Stalled;
        if (produced == 0 && z.avail_in == in_before) return InflateResult::Stalled;
    }
    return InflateResult::Done;
}

void CheckCrc(qvZipStream* stream) {
    if (!stream->checkCrc || stream->crcChecked || stream->inflater.total_out != stream->uncompressedSize) return;
    stream->crcChecked = true;
    if (stream->crc != stream->expectedCrc)
        qv_Log("ZIP entry at %u of \"%s\": CRC-32 mismatch (directory %08X, data %08X)", stream->dataOffset,
               stream->archivePath, stream->expectedCrc, stream->crc);
}

// A failed inflate read: logged once, last error 15, and the stream starts again on the next read.
// A stream that stops producing is a damaged archive, not a reason to end the program: it fails the
// read like any other bad data (the message keeps its usual text and names the archive).
std::size_t FailInflate(qvZipStream* stream, InflateResult result, int zlib_result) {
    switch (result) {
        case InflateResult::Stalled:
            qv_Log("WadZip Infinite Loop: ZIP entry at %u of \"%s\"", stream->dataOffset, stream->archivePath);
            break;
        case InflateResult::Corrupt:
            qv_Log("ZIP entry at %u of \"%s\": inflate failed (%d: %s)", stream->dataOffset, stream->archivePath,
                   zlib_result, stream->inflater.msg ? stream->inflater.msg : "no message");
            break;
        case InflateResult::ReadFailed:
            qv_Log("ZIP entry at %u of \"%s\": archive read cut short", stream->dataOffset, stream->archivePath);
            break;
        case InflateResult::Done: break;
    }
    ResetStream(stream);
    qv_Error_Set(QV_ERR_SHORT_READ);
    return 0;
}

// One whole-buffer decoder per thread: decoding is much faster in one call than through the stream, and
// a decoder is not to be shared between threads.
struct WholeDecoder {
    libdeflate_decompressor* decoder = libdeflate_alloc_decompressor();
    WholeDecoder() = default;
    WholeDecoder(const WholeDecoder&) = delete;
    WholeDecoder& operator=(const WholeDecoder&) = delete;
    ~WholeDecoder() {
        if (decoder) libdeflate_free_decompressor(decoder);
    }
};

// Decodes the whole entry in one call into out (exactly its uncompressed size) and checks its CRC-32.
// False, with nothing reported, when it cannot (input not read, data that does not decode to exactly
// the entry's size): the stream then reads the entry and reports what is wrong, as for any read.
bool InflateWhole(const qvFileCallbacks& io, unsigned char* out, qvZipStream* stream) {
    thread_local WholeDecoder whole;
    if (!whole.decoder) return false;
    const unsigned char* in = nullptr;
    unsigned char* owned = nullptr;
    if (stream->image) {
        in = stream->image + stream->dataOffset;
    } else {
        if (!io.read || (stream->archive->position != stream->dataOffset && !SeekBackingTo(io, stream->archive, stream->dataOffset)))
            return false;
        unsigned char* into = stream->input;
        if (stream->compressedSize > kInputBytes) {
            owned = static_cast<unsigned char*>(qv_Mem_Alloc(stream->compressedSize, 0));
            if (!owned) return false;
            into = owned;
        }
        if (io.read(into, 1, stream->compressedSize, stream->archive) != stream->compressedSize) {
            qv_Mem_Free(owned);
            return false;
        }
        in = into;
    }
    const libdeflate_result result =
        libdeflate_deflate_decompress(whole.decoder, in, stream->compressedSize, out, stream->uncompressedSize, nullptr);
    qv_Mem_Free(owned);
    if (result != LIBDEFLATE_SUCCESS) return false;
    if (stream->checkCrc) {
        const std::uint32_t crc = qv_CRC32(0, out, stream->uncompressedSize);
        if (crc != stream->expectedCrc)
            qv_Log("ZIP entry at %u of \"%s\": CRC-32 mismatch (directory %08X, data %08X)", stream->dataOffset,
                   stream->archivePath, stream->expectedCrc, crc);
    }
    stream->readWhole = true;
    return true;
}

std::size_t ReadInflated(const qvFileCallbacks& io, void* buffer, std::size_t element_size, std::size_t count,
                         qvFileHandle* handle, qvZipStream* stream) {
    z_stream& z = stream->inflater;
    const std::uint64_t position = handle->position;
    // A read behind the stream starts it again; after a whole decode the stream counts as at the end.
    if (position < z.total_out || (stream->readWhole && position < stream->uncompressedSize)) ResetStream(stream);
    const std::size_t elements = ElementsThatFit(element_size, count, BytesLeft(stream->uncompressedSize, position));
    if (elements == 0) return 0;
    const std::uint64_t bytes = static_cast<std::uint64_t>(elements) * element_size;
    // The first read asks for the whole entry (the common case: loaders read entries whole): one call.
    if (position == 0 && z.total_out == 0 && !stream->readWhole && bytes == stream->uncompressedSize &&
        InflateWhole(io, static_cast<unsigned char*>(buffer), stream)) {
        handle->position += static_cast<std::uint32_t>(bytes);
        return elements;
    }
    const std::uint64_t input_at = static_cast<std::uint64_t>(stream->dataOffset) + stream->fed;
    if (stream->archive && stream->archive->position != input_at && !SeekBackingTo(io, stream->archive, input_at))
        return FailInflate(stream, InflateResult::ReadFailed, Z_OK);

    int zlib_result = Z_OK;
    InflateResult result = InflateTo(io, stream, position, /*discard=*/true, &zlib_result);
    if (result != InflateResult::Done) return FailInflate(stream, result, zlib_result);

    z.next_out = static_cast<Bytef*>(buffer);
    z.avail_out = static_cast<uInt>(bytes);
    result = InflateTo(io, stream, position + bytes, /*discard=*/false, &zlib_result);
    if (result != InflateResult::Done) return FailInflate(stream, result, zlib_result);
    CheckCrc(stream);
    handle->position += static_cast<std::uint32_t>(bytes);
    return elements;
}

bool IsEntryHandle(const qvFileHandle* handle) { return handle && handle->kind == kQvFileKind_ZipEntry; }

}  // namespace

// ---- Entry descriptions and the backing table ---------------------------------------------------------

qvZipEntry qv_Zip_EntryFromInfo(const char* archive_path, std::uint32_t data_offset, const qvZipEntryInfo& info,
                                std::uint32_t source_flags) {
    qvZipEntry entry;
    entry.archive_path = archive_path;
    entry.data_offset = data_offset;
    entry.compressed_size = info.compressed_size;
    entry.uncompressed_size = info.uncompressed_size;
    entry.method = info.method;
    entry.source_flags = source_flags;
    entry.crc32 = info.crc32;
    return entry;
}

void qv_ZipEntry_SetBackingTable(const qvFileCallbacks* table) {
    qvZipBackingTable& backing = qv_Files_ZipState().backing;
    backing.set = table != nullptr;
    if (table) backing.table = *table;
}

void qv_ZipEntry_GetBackingTable(qvFileCallbacks* table) {
    if (table) *table = Backing();
}

// ---- The entry operations -------------------------------------------------------------------------------

qvFileHandle* qv_ZipEntry_Open(const qvZipEntry* entry, const char* mode) {
    if (!entry || !entry->archive_path || !mode) {
        qv_Error_Set(QV_ERR_INVALID_PARAMETER);
        return nullptr;
    }
    const qvFileCallbacks io = Backing();
    EntrySource from;
    from.inImage = qv_ZipMemoryArchives_Find(entry->archive_path, &from.image);
    if (std::strchr(mode, '@')) return OpenDirect(io, *entry, mode, from);
    if (entry->method == kQvZipMethodLZ4 && entry->uncompressed_size != kQvZipUnknownSize)
        return OpenLZ4(io, *entry, mode, from);
    return OpenStreaming(io, *entry, mode, from);
}

std::size_t qv_ZipEntry_Read(void* buffer, std::size_t element_size, std::size_t count, qvFileHandle* handle) {
    if (!IsEntryHandle(handle) || !buffer || element_size == 0 || count == 0) return 0;
    if (handle->memory_block) return ReadLZ4(buffer, element_size, count, handle);
    const qvFileCallbacks io = Backing();
    if (auto* stream = static_cast<qvZipStream*>(handle->stream_state)) {
        if (stream->method == kQvZipMethodStored) return ReadStored(io, buffer, element_size, count, handle, stream);
        return ReadInflated(io, buffer, element_size, count, handle, stream);
    }
    if (handle->asynchronous) return ReadDirect(io, buffer, element_size, count, handle);
    return 0;
}

int qv_ZipEntry_Seek(qvFileHandle* handle, std::int32_t offset, int origin) {
    if (!IsEntryHandle(handle)) return 0;
    if (auto* block = static_cast<qvZipMemoryBlock*>(handle->memory_block)) {
        const std::int64_t size = block->data ? block->uncompressedSize : 0;
        std::int64_t at = 0;
        switch (origin) {
            case 0: at = offset; break;
            case 1: at = (block->cursor - block->data) + static_cast<std::int64_t>(offset); break;
            case 2: at = size + offset; break;
            default: return 0;
        }
        at = std::clamp<std::int64_t>(at, 0, size);
        block->cursor = block->data + at;
        handle->position = static_cast<std::uint32_t>(at);
        return 0;
    }
    // Any position is taken as it is; a streaming handle restarts or skips on its next read.
    switch (origin) {
        case 0: handle->position = static_cast<std::uint32_t>(offset); break;
        case 1: handle->position += static_cast<std::uint32_t>(offset); break;
        case 2: handle->position = static_cast<std::uint32_t>(handle->size) + static_cast<std::uint32_t>(offset); break;
        default: break;
    }
    return 0;
}

std::uint32_t qv_ZipEntry_Tell(qvFileHandle* handle) {
    if (!IsEntryHandle(handle)) return 0;
    if (auto* block = static_cast<qvZipMemoryBlock*>(handle->memory_block))
        return static_cast<std::uint32_t>(block->cursor - block->data);
    return handle->position;
}

void qv_ZipEntry_Rewind(qvFileHandle* handle) {
    if (!IsEntryHandle(handle)) return;
    if (auto* block = static_cast<qvZipMemoryBlock*>(handle->memory_block)) block->cursor = block->data;
    handle->position = 0;
}

int qv_ZipEntry_Close(qvFileHandle* handle) {
    if (!IsEntryHandle(handle) || !handle->in_use) return -1;
    const qvFileCallbacks io = Backing();
    int result = 0;
    if (auto* stream = static_cast<qvZipStream*>(handle->stream_state)) {
        qvFileHandle* archive = stream->archive;
        DestroyStream(stream);
        if (archive) result = CloseBacking(io, archive);
    } else if (auto* block = static_cast<qvZipMemoryBlock*>(handle->memory_block)) {
        qv_Mem_Free(block->data);
        qv_Mem_Free(block);
        if (handle->source) result = CloseBacking(io, static_cast<qvFileHandle*>(handle->source));
    } else if (auto* inner = static_cast<qvFileHandle*>(handle->source)) {
        if (handle->entry_flags & kQvFileFlag_MemoryArchive) qv_File_ReleaseHandle(inner);
        else result = CloseBacking(io, inner);
    }
    handle->stream_state = nullptr;
    handle->memory_block = nullptr;
    handle->source = nullptr;
    qv_File_ReleaseHandle(handle);
    return result;
}

std::uint32_t qv_ZipEntry_GetRestartCount(const qvFileHandle* handle) {
    if (!IsEntryHandle(handle) || !handle->stream_state) return 0;
    return static_cast<const qvZipStream*>(handle->stream_state)->restarts;
}

// The ZIP pre-load reader: tables of contents in memory, entries served through the file layer.
#include "engine/files/zip/qv_ZipPreLoad.h"

#include <strings.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>
#include <new>

#include "engine/files/io/qv_FileIO.h"
#include "engine/files/zip/qv_ZipState.h"
#include "engine/files/zip/qv_ZipEntryName.h"
#include "engine/files/zip/qv_ZipLayout.h"
#include "engine/files/zip/qv_Zlib.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/diag/qv_Debug.h"
#include "engine/system/diag/qv_Error.h"
#include "engine/system/diag/qv_Log.h"
#include "engine/system/locks/qv_Mutex.h"
#include "engine/system/memory/qv_Memory.h"

namespace {

constexpr const char* kModule = "SOURCE\\COMMON\\SYSTEM\\qv_ZipPreLoad";
// Also the size of the array inside each Stream, so raising it costs memory for each handle that
// has one.
constexpr std::uint32_t kPreloadInputBytes = 8192;
constexpr std::size_t kSkipBytes = 16384;

// The per-handle inflate stream (and the data offset, read from the local header once).
struct Stream {
    // z.next_in points into the input array of the same object, so a Stream is built in place on
    // the heap and must not be copied or moved while it is bound.
    z_stream z{};
    // Set from a successful inflateInit2 until inflateEnd; EndStream calls inflateEnd only when it
    // is set.
    bool bound = false;
    bool ended = false;
    // Compressed bytes taken from the archive since the stream last started; it does not pass the
    // entry's compressed size.
    std::uint32_t fed = 0;
    // Survives a restart: StartStream resets z and fed but leaves the offset alone.
    std::uint32_t dataOffset = 0;
    bool haveOffset = false;
    unsigned char input[kPreloadInputBytes];
};

// The table in force tells whether the reader is installed; there is no separate flag that could
// disagree with it.
bool Installed() {
    qvFileCallbacks table;
    qv_File_GetCallbacks(&table);
    return table.open == qv_ZipPreLoad_Open;
}

// The table archive files are reached through: the replaced one while installed, else the current one
// (a copy: callers on other threads may ask at the same time).
qvFileCallbacks PreloadIo() {
    // Handing out the current table while it is our own would make qv_ZipPreLoad_Open call itself
    // without end for a path that no archive holds.
    qvFileCallbacks table;
    qv_File_GetCallbacks(&table);
    return table.open == qv_ZipPreLoad_Open ? qv_Files_ZipState().preload.saved : table;
}

// Both marks are needed: other archive readers set the entry flag with their own kind. A null
// handle is not ours and goes on to the replaced table.
bool IsOurs(const qvFileHandle* handle) {
    return handle && (handle->entry_flags & kQvFileFlag_ArchiveEntry) && handle->kind == kQvFileKind_PreloadEntry;
}

// Directory record fields.
std::uint16_t Method(const unsigned char* r) { return qv_Zip_ReadU16(r + 10); }
std::uint32_t Compressed(const unsigned char* r) { return qv_Zip_ReadU32(r + 20); }
std::uint32_t Uncompressed(const unsigned char* r) { return qv_Zip_ReadU32(r + 24); }
std::uint16_t NameLength(const unsigned char* r) { return qv_Zip_ReadU16(r + 28); }
std::uint32_t LocalOffset(const unsigned char* r) { return qv_Zip_ReadU32(r + 42); }
const char* Name(const unsigned char* r) { return reinterpret_cast<const char*>(r + kQvZipCentralEntryBytes); }

bool ValidIndex(const qvPreloadZip* archive, std::int32_t index) {
    return archive && index >= 0 && index < archive->entry_count;
}

// Succeeds only when the full count arrives. The seek takes a signed 32-bit offset, hence the
// INT32_MAX limit. The seek and the read share the one position of archive->file, so callers hold
// the preload lock across the pair; without it another thread's seek could come between them. A
// request for zero bytes still seeks but makes no read call.
bool ReadArchiveAt(qvPreloadZip* archive, std::uint64_t offset, void* out, std::size_t bytes) {
    const qvFileCallbacks io = PreloadIo();
    if (!archive->file || offset > static_cast<std::uint64_t>(INT32_MAX) || !io.seek || !io.read) return false;
    if (io.seek(archive->file, static_cast<std::int32_t>(offset), SEEK_SET) != 0) return false;
    return bytes == 0 || io.read(out, 1, bytes, archive->file) == bytes;
}

// The entries array points into toc, so the two must go together. Setting entry_count to 0 makes
// ValidIndex refuse every index from here on. Objects in the slots are not given back here;
// DropObjects has to run first.
void FreeTables(qvPreloadZip* archive) {
    qv_Mem_Free(archive->toc);
    qv_Mem_Free(archive->entries);
    qv_Mem_Free(archive->objects);
    archive->toc = nullptr;
    archive->entries = nullptr;
    archive->objects = nullptr;
    archive->entry_count = 0;
}

void CloseFile(qvPreloadZip* archive) {
    if (archive->file) {
        const qvFileCallbacks io = PreloadIo();
        if (io.close) io.close(archive->file);
    }
    archive->file = nullptr;
}

// Frees what the record holds, closes its file and reports; for the fatal-error cases.
int Refuse(qvPreloadZip* archive, int line, const char* text, int code) {
    FreeTables(archive);
    CloseFile(archive);
    qv_SetErrorLocation(kModule, line);
    qv_FatalError("ZipFileInitialise", "%s", text);
    return code;
}

// The walk's failures are reported but not fatal: the table is freed and the archive refused.
int RefuseWalk(qvPreloadZip* archive, const char* why) {
    qv_Log("ZipPreLoad: \"%s\" refused: %s", archive->path, why);
    FreeTables(archive);
    CloseFile(archive);
    return kQvPreloadInvalid;
}

// Where the entry's data start (after its local header); false when the header is bad or the data run
// past the archive's directory.
bool DataOffset(qvPreloadZip* archive, const unsigned char* record, std::uint32_t* offset) {
    // Only the fixed 30 bytes are read; the name and extra field behind them are stepped over by
    // their lengths.
    unsigned char local[kQvZipLocalHeaderBytes];
    const std::uint32_t header = LocalOffset(record);
    if (!ReadArchiveAt(archive, header, local, sizeof local) || qv_Zip_ReadU32(local) != kQvZipLocalSignature)
        return false;
    // The local header's own name and extra lengths count here, as they may differ from the
    // directory's. With the header at 1000, a 9-byte name and a 4-byte extra field, the data start
    // at 1000 + 30 + 9 + 4 = 1043. The sum is made in 64 bits so that it cannot wrap.
    const std::uint64_t data = std::uint64_t{header} + kQvZipLocalHeaderBytes + qv_Zip_ReadU16(local + 26) + qv_Zip_ReadU16(local + 28);
    // The end record's offset is below INT32_MAX, so data that pass this test also fit the 32-bit
    // result.
    if (data + Compressed(record) > archive->end_record_offset) return false;
    *offset = static_cast<std::uint32_t>(data);
    return true;
}

void EndStream(Stream& stream) {
    if (stream.bound) inflateEnd(&stream.z);
    stream.bound = false;
    stream.ended = false;
}

// Begins the entry again from its first compressed byte, ending any stream still bound so that its
// zlib memory is not lost. Afterwards z.total_out is 0, which ReadStreaming relies on when it
// works out how far to skip.
bool StartStream(Stream& stream) {
    EndStream(stream);
    stream.z = z_stream{};
    stream.fed = 0;
    // Negative window bits ask zlib for raw deflate, since ZIP entries carry no zlib header or
    // checksum trailer.
    if (inflateInit2(&stream.z, -MAX_WBITS) != Z_OK) return false;
    stream.bound = true;
    ++qv_Files_ZipState().preload.streamStarts;
    return true;
}

// Inflates up to want bytes into out (null: discarded through a scratch block); the bytes produced.
// *failed is set on a read or data error.
std::size_t Produce(Stream& stream, qvPreloadZip* archive, std::uint32_t compressed, unsigned char* out, std::size_t want,
                    bool* failed) {
    // Kept on the stack and overwritten on each round of a skip, so skipping any distance needs no
    // allocation.
    unsigned char scratch[kSkipBytes];
    std::size_t produced = 0;
    while (produced < want && !stream.ended) {
        // A discard is cut to the scratch block: skipping 40000 bytes asks for 16384, 16384 and
        // then 7232 when each round fills its room.
        const std::size_t room = out ? want - produced : std::min(want - produced, sizeof scratch);
        stream.z.next_out = out ? out + produced : scratch;
        stream.z.avail_out = static_cast<uInt>(std::min<std::size_t>(room, UINT_MAX));
        const uInt before = stream.z.avail_out;
        if (stream.z.avail_in == 0) {
            // Limits the input to this entry's data, so the bytes of the next entry are not fed
            // in. For 20000 compressed bytes the pieces are 8192, 8192 and 3616.
            const std::uint32_t piece = std::min(kPreloadInputBytes, compressed - stream.fed);
            if (piece == 0) break;  // the input ended first
            // The archive file is placed afresh for each piece, because other entries of the
            // archive may have moved it since the last one.
            if (!ReadArchiveAt(archive, std::uint64_t{stream.dataOffset} + stream.fed, stream.input, piece)) {
                *failed = true;
                break;
            }
            stream.fed += piece;
            stream.z.next_in = stream.input;
            stream.z.avail_in = piece;
        }
        const int result = inflate(&stream.z, Z_NO_FLUSH);
        // Counted before the result is looked at, because the call that ends the stream usually
        // delivers bytes as well.
        produced += before - stream.z.avail_out;
        if (result == Z_STREAM_END) {
            stream.ended = true;
        } else if (result != Z_OK) {
            *failed = true;
            break;
        }
    }
    return produced;
}

// qv_Mem_Alloc returns raw storage, so the object is built in it by placement new; DeleteStream is
// the matching end.
Stream* NewStream() {
    void* block = qv_Mem_Alloc(sizeof(Stream), 0);
    return block ? new (block) Stream() : nullptr;
}

// Takes null, as a handle that was closed before any streaming read has no stream. inflateEnd must
// come before the block is freed, because zlib's own state hangs from z.
void DeleteStream(Stream* stream) {
    if (!stream) return;
    EndStream(*stream);
    stream->~Stream();
    qv_Mem_Free(stream);
}

// Refuses a deflated entry whose claimed size is not one to allocate: logged with the archive and the
// entry, and the last error set (21 when the data cannot unpack to it at all, 14 for a bomb).
int RefuseClaim(const qvPreloadZip* archive, const unsigned char* record) {
    const std::uint32_t size = Uncompressed(record);
    const std::uint32_t packed = Compressed(record);
    // Names in the table of contents have no closing NUL, so each is printed with an explicit
    // length.
    const int name_length = static_cast<int>(NameLength(record));
    if (!qv_Zlib_ClaimPossible(packed, size)) {
        qv_Log("ZipPreLoad: \"%s\" entry \"%.*s\" refused: %u bytes cannot come from %u deflated bytes", archive->path,
               name_length, Name(record), size, packed);
        qv_Error_Set(QV_ERR_RANGE);
    } else {
        qv_Log("ZipPreLoad: \"%s\" entry \"%.*s\" refused: %u bytes from %u deflated bytes unpack more than %llu to "
               "one, too far to allocate at once",
               archive->path, name_length, Name(record), size, packed, static_cast<unsigned long long>(kQvInflateMaxRatio));
        qv_Error_Set(QV_ERR_OUT_OF_MEMORY);
    }
    return kQvPreloadBadEntry;
}

// Whether the entry's sizes can be believed, with where its data start: stored data must all be there,
// deflated data must be able to unpack to the size the directory claims and not be a bomb
// (qv_Zlib_ClaimFits): pre-loaded entries are loaded whole into blocks of that size.
// Asked before anything of that size is allocated. kQvPreloadOk, or why not.
int CheckEntry(qvPreloadZip* archive, std::int32_t index, std::uint32_t* data) {
    // The order matters: the index is tested before the record is looked up, and the file before
    // DataOffset reads the local header.
    if (!ValidIndex(archive, index)) return kQvPreloadBadIndex;
    if (!archive->file) return kQvPreloadCannotOpen;
    const unsigned char* record = archive->entries[index];
    if (!DataOffset(archive, record, data)) return kQvPreloadBadEntry;
    const std::uint32_t size = Uncompressed(record);
    switch (Method(record)) {
    case kQvZipMethodStored:
        // DataOffset bounded the compressed size, while a stored entry is read by its uncompressed
        // size. Requiring the two to be equal carries that bound over to the read.
        return Compressed(record) == size ? kQvPreloadOk : kQvPreloadBadEntry;
    case kQvZipMethodDeflate:
        return qv_Zlib_ClaimFits(Compressed(record), size) ? kQvPreloadOk : RefuseClaim(archive, record);
    // Other methods are refused, LZ4 (56) among them, as this reader has only the stored and
    // deflate paths.
    default:
        return kQvPreloadBadEntry;
    }
}

// Fills the buffer with the complete entry or reports failure; on failure part of the buffer may
// already be written. No buffer size is passed, so the caller must provide the entry's full
// uncompressed size. The stream is local to the call and leaves any handle's own stream untouched.
int ReadWhole(qvPreloadZip* archive, std::int32_t index, void* buffer) {
    std::uint32_t data = 0;
    if (const int check = CheckEntry(archive, index, &data); check != kQvPreloadOk) return check;
    const unsigned char* record = archive->entries[index];
    const std::uint32_t size = Uncompressed(record);
    if (Method(record) == kQvZipMethodStored) return ReadArchiveAt(archive, data, buffer, size) ? kQvPreloadOk : kQvPreloadBadEntry;
    Stream* stream = NewStream();
    if (!stream) return kQvPreloadInflateError;
    stream->dataOffset = data;
    bool failed = !StartStream(*stream);
    std::size_t produced = failed ? 0 : Produce(*stream, archive, Compressed(record), static_cast<unsigned char*>(buffer), size, &failed);
    // The stream must end exactly at the entry's size: one more byte asked for must not come.
    unsigned char probe = 0;
    // For an empty deflated entry the call above does nothing, and this one is what reads the end
    // mark. For a 100-byte entry whose data hold more, it brings produced to 101 and the test
    // below fails.
    if (!failed && produced == size && !stream->ended) produced += Produce(*stream, archive, Compressed(record), &probe, 1, &failed);
    const bool whole = !failed && stream->ended && produced == size;
    DeleteStream(stream);
    return whole ? kQvPreloadOk : kQvPreloadInflateError;
}

// Serves a read straight from the archive at handle->position. It does not clamp the count or move
// the position; qv_ZipPreLoad_Read does both. The stream's own place is z.total_out, and the two
// are brought together here, which is why a seek need not touch the stream.
std::size_t ReadStreaming(qvPreloadZip* archive, qvFileHandle* handle, unsigned char* out, std::size_t bytes) {
    QV_ASSERT_MSG(ValidIndex(archive, static_cast<std::int32_t>(handle->data_word)), "an entry handle names an entry of its archive");
    const unsigned char* record = archive->entries[handle->data_word];
    // Made on the first streaming read and kept until qv_ZipPreLoad_Close deletes it. A stored
    // entry gets one too, just to remember its data offset.
    auto* stream = static_cast<Stream*>(handle->stream_state);
    if (!stream) {
        stream = NewStream();
        if (!stream) return 0;
        handle->stream_state = stream;
    }
    if (!stream->haveOffset) {
        if (!DataOffset(archive, record, &stream->dataOffset)) return 0;
        stream->haveOffset = true;
    }
    const std::uint16_t method = Method(record);
    if (method == kQvZipMethodStored) {
        return ReadArchiveAt(archive, std::uint64_t{stream->dataOffset} + handle->position, out, bytes) ? bytes : 0;
    }
    if (method != kQvZipMethodDeflate) return 0;
    // Inflate cannot run backwards. With 5000 bytes already produced, a read at 3000 restarts and
    // discards 3000, while a read at 9000 goes on and discards 4000.
    if (!stream->bound || handle->position < stream->z.total_out) {
        if (!StartStream(*stream)) return 0;
    }
    bool failed = false;
    const std::uint64_t behind = handle->position - stream->z.total_out;
    // A skip that comes up short counts as a failure, since the bytes after it would be handed out
    // for the wrong position.
    if (behind > 0 && Produce(*stream, archive, Compressed(record), nullptr, behind, &failed) != behind) failed = true;
    const std::size_t produced = failed ? 0 : Produce(*stream, archive, Compressed(record), out, bytes, &failed);
    if (failed) {
        EndStream(*stream);  // the next read starts again from the entry's first byte
        return 0;
    }
    return produced;
}

// The kind follows from the extension alone, dot included and in any letter case; the entry's
// content is not looked at.
qvPreloadObjectKind KindOf(const char* extension) {
    if (!extension) return kQvPreloadObject_None;
    if (::strcasecmp(extension, ".IMG") == 0) return kQvPreloadObject_Image;
    if (::strcasecmp(extension, ".MTL") == 0) return kQvPreloadObject_Material;
    if (::strcasecmp(extension, ".MDL") == 0) return kQvPreloadObject_Model;
    return kQvPreloadObject_None;
}

// The extension of a name (from its last "." after the last separator), or "".
const char* ExtensionOf(const char* name) {
    const char* dot = nullptr;
    for (const char* p = name; *p; ++p) {
        // A separator forgets earlier dots, so "v1.2\readme" has no extension while "v1.2\a.img"
        // gives ".img".
        if (*p == '\\' || *p == '/') dot = nullptr;
        if (*p == '.') dot = p;
    }
    return dot ? dot : "";
}

// Gives back what the slots hold, by release when by_reference is set and that hook exists,
// otherwise by destroy. Each slot is emptied, so a second call finds nothing to do. It must run
// before FreeTables, which frees the slot array without looking inside it.
void DropObjects(qvPreloadZip* archive, bool by_reference) {
    const qvPreloadAssetHooks& hooks = qv_Files_ZipState().preload.hooks;
    for (std::int32_t i = 0; archive->objects && i < archive->entry_count; ++i) {
        qvPreloadEntryObject& slot = archive->objects[i];
        if (!slot.object) continue;
        const auto kind = static_cast<qvPreloadObjectKind>(slot.kind);
        if (by_reference && hooks.release) {
            hooks.release(kind, slot.object);
        } else if (hooks.destroy) {
            hooks.destroy(kind, slot.object);
        }
        slot = qvPreloadEntryObject{};
    }
}

void Unlink(qvPreloadZip* archive) {
    qvZipPreloadState& s = qv_Files_ZipState().preload;
    // Walking the address of each link lets the head and a middle record be taken out in the same
    // way. An archive that is not in the list changes nothing.
    for (qvPreloadZip** link = &s.first; *link; link = &(*link)->next) {
        if (*link == archive) {
            *link = archive->next;
            return;
        }
    }
}

// For a record that is out of the list or never entered it. The file is closed while the record
// still exists, because the handle is kept in it.
void FreeRecord(qvPreloadZip* archive) {
    FreeTables(archive);
    CloseFile(archive);
    qv_Mem_Free(archive);
}

// The rest of path after archive's folder, or null when path is not inside it.
const char* InsideFolder(const qvPreloadZip* archive, const char* path) {
    const char* folder = archive->mount_folder;
    std::size_t i = 0;
    for (; folder[i]; ++i) {
        const char a = path[i];
        const char b = folder[i];
        if (!a) return nullptr;
        const bool separators = (a == '\\' || a == '/') && (b == '\\' || b == '/');
        if (!separators && std::tolower(static_cast<unsigned char>(a)) != std::tolower(static_cast<unsigned char>(b))) return nullptr;
    }
    return path + i;
}

// The length test comes first and keeps the loop inside both names. Only the caller's separators
// are converted, since loading has already turned those in the records into backslashes.
bool SameName(const char* rest, std::size_t rest_length, const unsigned char* record) {
    const std::uint16_t length = NameLength(record);
    if (length != rest_length) return false;
    const char* name = Name(record);
    for (std::size_t i = 0; i < length; ++i) {
        const char a = rest[i] == '/' ? '\\' : rest[i];
        if (std::tolower(static_cast<unsigned char>(a)) != std::tolower(static_cast<unsigned char>(name[i]))) return false;
    }
    return true;
}

}  // namespace

// The hooks are copied, so the caller's structure need not outlive the call. Null clears them.
// Objects already made are given back through the hooks in force at unload time.
void qv_ZipPreLoad_SetAssetHooks(const qvPreloadAssetHooks* hooks) {
    qvZipPreloadState& s = qv_Files_ZipState().preload;
    qvLockGuard guard(s.lock);
    s.hooks = hooks ? *hooks : qvPreloadAssetHooks{};
}

// ---- Loading -------------------------------------------------------------------------------------------

int ZipFileInitialise(qvPreloadZip* archive, const char* path) {
    if (!archive) return kQvPreloadCannotOpen;
    qvLockGuard guard(qv_Files_ZipState().preload.lock);
    FreeTables(archive);
    CloseFile(archive);
    // A path that would not fit is refused outright; a shortened copy would name some other place.
    if (!path || std::strlen(path) >= kQvPreloadPathChars) return kQvPreloadCannotOpen;
    std::snprintf(archive->path, sizeof archive->path, "%s", path);
    std::snprintf(archive->mount_folder, sizeof archive->mount_folder, "%s", path);
    // Ends up just behind the last separator: "data\pack.zad" leaves "data\", and a bare
    // "pack.zad" leaves an empty folder.
    char* cut = archive->mount_folder;
    for (char* p = archive->mount_folder; *p; ++p) {
        if (*p == '\\' || *p == '/') cut = p + 1;
    }
    *cut = '\0';

    const qvFileCallbacks io = PreloadIo();
    archive->file = io.open ? io.open(path, "rb") : nullptr;
    if (!archive->file) return kQvPreloadCannotOpen;
    unsigned char end[kQvZipEndRecordBytes];
    const std::uint64_t file_size = archive->file->size;
    // The size is tested first so that the subtraction below it cannot go under zero. The end
    // record is looked for only in the last 22 bytes, so an archive with a comment behind the
    // record is refused.
    if (file_size < kQvZipEndRecordBytes || file_size > INT32_MAX ||
        !ReadArchiveAt(archive, file_size - kQvZipEndRecordBytes, end, sizeof end) ||
        qv_Zip_ReadU32(end) != kQvZipEndSignature)
        return Refuse(archive, 221, "Invalid zip file", kQvPreloadInvalid);
    archive->end_record_offset = static_cast<std::uint32_t>(file_size - kQvZipEndRecordBytes);
    const std::uint16_t declared = qv_Zip_ReadU16(end + 8);
    const std::uint32_t directory_size = qv_Zip_ReadU32(end + 12);
    if (directory_size > archive->end_record_offset) return RefuseWalk(archive, "the directory lies outside the file");

    // The extra byte, like the extra element below, keeps the request above zero for an empty
    // directory.
    archive->toc = static_cast<unsigned char*>(qv_Mem_Alloc(std::size_t{directory_size} + 1, 0));
    archive->entries = static_cast<const unsigned char**>(qv_Mem_Alloc(sizeof(void*) * (std::size_t{declared} + 1), 0));
    if (!archive->toc || !archive->entries)
        return Refuse(archive, 233, "Not enough memory for TOC", kQvPreloadNoMemory);
    // The directory is taken to end right at the end record; the offset field of that record is
    // not used. For a 10000-byte file the record is at 9978, and a 500-byte directory starts at
    // 9478.
    const std::uint32_t directory_start = archive->end_record_offset - directory_size;
    if (!ReadArchiveAt(archive, directory_start, archive->toc, directory_size))
        return RefuseWalk(archive, "the directory cannot be read");

    std::uint32_t at = 0;
    std::int32_t kept = 0;
    // Each record is checked to lie wholly inside the directory before at moves past it. So at
    // stays within directory_size, and the unsigned subtraction in the tests cannot wrap.
    for (std::uint32_t i = 0; i < declared; ++i) {
        if (directory_size - at < kQvZipCentralEntryBytes)
            return RefuseWalk(archive, "the directory ends inside an entry");
        unsigned char* record = archive->toc + at;
        if (qv_Zip_ReadU32(record) != kQvZipCentralSignature)
            return RefuseWalk(archive, "a directory entry has a bad signature");
        const std::uint64_t length = std::uint64_t{kQvZipCentralEntryBytes} + qv_Zip_ReadU16(record + 28) +
                                     qv_Zip_ReadU16(record + 30) + qv_Zip_ReadU16(record + 32);
        if (length > directory_size - at) return RefuseWalk(archive, "a directory entry runs past the directory");
        // The name is rewritten in place inside toc, before the folder test and the name check, so
        // both see backslashes and so do later look-ups.
        char* name = reinterpret_cast<char*>(record + kQvZipCentralEntryBytes);
        const std::uint16_t name_length = NameLength(record);
        for (std::uint16_t k = 0; k < name_length; ++k) {
            if (name[k] == '/') name[k] = '\\';
        }
        // Folder records hold no data; unsafe names would stand for files outside the archive's folder.
        const bool folder = name_length > 0 && name[name_length - 1] == '\\';
        // Skipped records do not stop the walk, so entry_count may be lower than the declared
        // number. Indices count kept entries only and are not directory positions.
        if (!folder && name_length > 0 && qv_Zip_CheckEntryName(archive->path, name, name_length)) archive->entries[kept++] = record;
        at += static_cast<std::uint32_t>(length);
    }
    // Other bytes left over behind the last declared entry are accepted; only a further entry
    // signature is refused.
    if (directory_size - at >= 4 && qv_Zip_ReadU32(archive->toc + at) == kQvZipCentralSignature)
        return RefuseWalk(archive, "the directory holds more entries than the end record declares");
    archive->entry_count = kept;
    // Zeroed memory makes every slot start without an object, which is what DropObjects tests for.
    archive->objects = static_cast<qvPreloadEntryObject*>(qv_Mem_Alloc(sizeof(qvPreloadEntryObject) * (std::size_t(kept) + 1), QV_MEM_ZERO));
    if (!archive->objects) return Refuse(archive, 305, "Not enough memory for preload details", kQvPreloadNoMemory);
    return kQvPreloadOk;
}

qvPreloadZip* qv_ZipPreLoad_Add(const char* path) {
    qvZipPreloadState& s = qv_Files_ZipState().preload;
    // Zeroing matters: ZipFileInitialise begins by freeing the record's tables and closing its
    // file, and garbage pointers would go to the heap.
    auto* archive = static_cast<qvPreloadZip*>(qv_Mem_Alloc(sizeof(qvPreloadZip), QV_MEM_ZERO));
    if (!archive) return nullptr;
    qvLockGuard guard(s.lock);
    int result = kQvPreloadInvalid;
    try {
        result = ZipFileInitialise(archive, path);
    } catch (...) {
        FreeRecord(archive);
        throw;
    }
    if (result != kQvPreloadOk) {
        FreeRecord(archive);
        return nullptr;
    }
    // New archives go to the front, so when two hold the same path the one added last is found
    // first.
    archive->next = s.first;
    s.first = archive;
    return archive;
}

qvPreloadZip* qv_ZipPreLoad_Install(const char* path) {
    qvZipPreloadState& s = qv_Files_ZipState().preload;
    qvLockGuard guard(s.lock);
    qvPreloadZip* archive = qv_ZipPreLoad_Add(path);
    // Saving the callbacks a second time would store our own table as the replaced one, and every
    // call passed on would come back here.
    if (!archive || Installed()) return archive;
    // The saved table must be filled before the new one takes effect, as our functions look for it
    // from their first call on.
    qv_File_GetCallbacks(&s.saved);
    qvFileCallbacks table{};  // null entries keep the current ones
    table.open = qv_ZipPreLoad_Open;
    table.close = qv_ZipPreLoad_Close;
    table.read = qv_ZipPreLoad_Read;
    table.seek = qv_ZipPreLoad_Seek;
    table.tell = qv_ZipPreLoad_Tell;
    qv_File_SetCallbacks(&table);
    return archive;
}

// The lock covers only the look at the head; the record returned stays valid until it is unloaded.
qvPreloadZip* qv_ZipPreLoad_First() {
    qvZipPreloadState& s = qv_Files_ZipState().preload;
    qvLockGuard guard(s.lock);
    return s.first;
}

bool qv_ZipPreLoad_IsInstalled() { return Installed(); }

// ---- Finding and reading -------------------------------------------------------------------------------

bool qv_ZipPreLoad_Find(const char* path, qvPreloadZip** archive, std::int32_t* index) {
    qvZipPreloadState& s = qv_Files_ZipState().preload;
    if (!path) return false;
    qvLockGuard guard(s.lock);
    for (qvPreloadZip* a = s.first; a; a = a->next) {
        const char* rest = InsideFolder(a, path);
        if (!rest) continue;
        const std::size_t rest_length = std::strlen(rest);
        for (std::int32_t i = 0; i < a->entry_count; ++i) {
            if (!SameName(rest, rest_length, a->entries[i])) continue;
            if (archive) *archive = a;
            if (index) *index = i;
            return true;
        }
    }
    return false;
}

std::int32_t qv_ZipPreLoad_EntryCount(const qvPreloadZip* archive) { return archive ? archive->entry_count : 0; }

// Returns 0 both for a bad index and for an empty entry; the Checked form tells them apart with
// -1. The value is what the directory claims, not yet tested by CheckEntry.
std::uint32_t qv_ZipPreLoad_EntrySize(const qvPreloadZip* archive, std::int32_t index) {
    return ValidIndex(archive, index) ? Uncompressed(archive->entries[index]) : 0;
}

// A 64-bit result leaves room for -1 beside the full unsigned 32-bit range of sizes.
std::int64_t qv_ZipPreLoad_EntrySizeChecked(const qvPreloadZip* archive, std::int32_t index) {
    return ValidIndex(archive, index) ? std::int64_t{Uncompressed(archive->entries[index])} : -1;
}

// Returns the one name buffer in the shared state, so the next call of this form overwrites the
// text. Use the overload with a buffer to keep a name.
const char* qv_ZipPreLoad_EntryName(const qvPreloadZip* archive, std::int32_t index) {
    char* out = qv_Files_ZipState().preload.name;
    if (qv_ZipPreLoad_EntryName(archive, index, out) != 0) out[0] = '\0';
    return out;
}

// Gives 0 on success, -1 for a bad index or null buffer, and the name's length when it does not
// fit. The buffer must hold kQvPreloadPathChars characters, because that is the limit tested, not
// its real size.
int qv_ZipPreLoad_EntryName(const qvPreloadZip* archive, std::int32_t index, char* buffer) {
    if (!ValidIndex(archive, index) || !buffer) return -1;
    const unsigned char* record = archive->entries[index];
    const std::uint16_t length = NameLength(record);
    if (length >= kQvPreloadPathChars) return length;
    std::memcpy(buffer, Name(record), length);
    buffer[length] = '\0';
    return 0;
}

// The buffer must hold the size that qv_ZipPreLoad_EntrySize gives for the entry. A null buffer is
// reported with the bad-index code.
int qv_ZipPreLoad_ReadEntry(qvPreloadZip* archive, std::int32_t index, void* buffer) {
    if (!buffer) return kQvPreloadBadIndex;
    qvLockGuard guard(qv_Files_ZipState().preload.lock);
    return ReadWhole(archive, index, buffer);
}

// The caller owns the block and frees it with qv_Mem_Free. On failure the result is null and *size
// stays 0.
void* qv_ZipPreLoad_LoadEntry(qvPreloadZip* archive, std::int32_t index, std::uint32_t* size) {
    if (size) *size = 0;
    qvLockGuard guard(qv_Files_ZipState().preload.lock);
    std::uint32_t data = 0;
    if (CheckEntry(archive, index, &data) != kQvPreloadOk) return nullptr;
    const std::uint32_t bytes = Uncompressed(archive->entries[index]);
    // The extra zeroed byte puts a terminator behind text data and gives an empty entry a real
    // block, so null means only failure. It is not counted in *size.
    void* block = qv_Mem_Alloc(std::size_t{bytes} + 1, QV_MEM_ZERO);
    if (!block) return nullptr;
    if (qv_ZipPreLoad_ReadEntry(archive, index, block) != kQvPreloadOk) {
        qv_Mem_Free(block);
        return nullptr;
    }
    if (size) *size = bytes;
    return block;
}

// A path that no archive holds and an empty entry both give 0.
std::uint32_t qv_ZipPreLoad_GetFileSize(const char* path) {
    qvPreloadZip* archive = nullptr;
    std::int32_t index = 0;
    return qv_ZipPreLoad_Find(path, &archive, &index) ? qv_ZipPreLoad_EntrySize(archive, index) : 0;
}

int qv_ZipPreLoad_ReadFile(const char* path, void* buffer) {
    qvPreloadZip* archive = nullptr;
    std::int32_t index = 0;
    if (!qv_ZipPreLoad_Find(path, &archive, &index)) return kQvPreloadCannotOpen;
    return qv_ZipPreLoad_ReadEntry(archive, index, buffer);
}

qvPreloadEntryObject qv_ZipPreLoad_GetEntryObject(const qvPreloadZip* archive, std::int32_t index) {
    return ValidIndex(archive, index) ? archive->objects[index] : qvPreloadEntryObject{};
}

void qv_ZipPreLoad_SetEntryObject(qvPreloadZip* archive, std::int32_t index, qvPreloadObjectKind kind, void* object) {
    if (!ValidIndex(archive, index)) return;
    archive->objects[index].kind = kind;
    archive->objects[index].object = object;
}

// Builds each full path from the archive's folder and the entry name. The first non-zero result of
// the callback ends the walk and is returned. The text lives in one local buffer, so a callback
// must copy a name it wants to keep. The lock is held throughout, so the callback must not wait
// for another thread that needs it.
int qv_ZipPreLoad_ForEach(void* user, qvPreloadVisitor callback, void* argument) {
    if (!callback) return 0;
    qvZipPreloadState& preload = qv_Files_ZipState().preload;
    qvLockGuard guard(preload.lock);
    char name[2 * kQvPreloadPathChars];
    for (qvPreloadZip* a = preload.first; a; a = a->next) {
        for (std::int32_t i = 0; i < a->entry_count; ++i) {
            const unsigned char* record = a->entries[i];
            std::snprintf(name, sizeof name, "%s%.*s", a->mount_folder, static_cast<int>(NameLength(record)),
                          Name(record));
            if (const int result = callback(name, user, argument)) return result;
        }
    }
    return 0;
}

// ---- Assets and unloading --------------------------------------------------------------------------------

int qv_ZipPreLoad_CreateAssets(qvPreloadZip* archive, const char* extension) {
    const qvPreloadObjectKind kind = KindOf(extension);
    if (!archive || kind == kQvPreloadObject_None) return 0;
    qvZipPreloadState& preload = qv_Files_ZipState().preload;
    qvLockGuard guard(preload.lock);
    const qvPreloadAssetHooks hooks = preload.hooks;
    if (!hooks.create) return 0;
    int made = 0;
    char entry[kQvPreloadPathChars];
    char full[kQvPreloadPathChars];
    for (std::int32_t i = 0; i < archive->entry_count; ++i) {
        if (qv_ZipPreLoad_EntryName(archive, i, entry) != 0 || ::strcasecmp(ExtensionOf(entry), extension) != 0)
            continue;
        const int written = std::snprintf(full, sizeof full, "%s%s", archive->mount_folder, entry);
        // A path cut short would give the object a wrong name, so such an entry is left out.
        if (written < 0 || static_cast<std::size_t>(written) >= sizeof full) continue;
        std::uint32_t size = 0;
        void* data = qv_ZipPreLoad_LoadEntry(archive, i, &size);
        if (!data) continue;
        void* object = hooks.create(kind, full, data, size);
        // The data are freed as soon as the hook returns, so the hook must copy whatever the
        // object needs.
        qv_Mem_Free(data);
        if (!object) continue;
        ++made;
        qv_ZipPreLoad_SetEntryObject(archive, i, kind, object);
    }
    return made;
}

// Each call walks the entry table once for its own extension. C++ does not fix the order in which
// the three are evaluated, so no kind may count on another being made first.
int qv_ZipPreLoad_CreateAll(qvPreloadZip* archive) {
    return qv_ZipPreLoad_CreateAssets(archive, ".IMG") + qv_ZipPreLoad_CreateAssets(archive, ".MTL") +
           qv_ZipPreLoad_CreateAssets(archive, ".MDL");
}

namespace {
// The lock is held over the whole walk, so no archive can join or leave the list while the hooks
// run.
int CreateEverywhere(const char* extension) {
    qvZipPreloadState& s = qv_Files_ZipState().preload;
    qvLockGuard guard(s.lock);
    int made = 0;
    for (qvPreloadZip* a = s.first; a; a = a->next) made += qv_ZipPreLoad_CreateAssets(a, extension);
    return made;
}
}  // namespace

int qv_ZipPreLoad_CreateAllImages() { return CreateEverywhere(".IMG"); }
int qv_ZipPreLoad_CreateAllMaterials() { return CreateEverywhere(".MTL"); }
int qv_ZipPreLoad_CreateAllModels() { return CreateEverywhere(".MDL"); }

// Unloads the archive at the front, which is the one added last. False means either that nothing
// is loaded or that entries are still open.
bool qv_ZipPreLoad_UnloadFirst() {
    qvZipPreloadState& preload = qv_Files_ZipState().preload;
    qvLockGuard guard(preload.lock);
    qvPreloadZip* archive = preload.first;
    if (!archive) return false;
    // Open handles keep a plain pointer to the archive in source and would be left pointing at
    // freed memory.
    if (archive->open_handles > 0) {
        qv_Log("ZipPreLoad: \"%s\" stays loaded: %d of its entries are open", archive->path, archive->open_handles);
        return false;
    }
    // Objects go first, while the slots still exist; then the record leaves the list, and only
    // then is it freed. This path uses the destroy hook, while qv_ZipPreLoad_UnloadAll prefers
    // release.
    DropObjects(archive, false);
    Unlink(archive);
    FreeRecord(archive);
    return true;
}

bool qv_ZipPreLoad_UnloadAll() {
    qvZipPreloadState& s = qv_Files_ZipState().preload;
    qvLockGuard guard(s.lock);
    bool all = true;
    for (qvPreloadZip* archive = s.first; archive;) {
        // Taken now, because the record may be freed before the loop moves on.
        qvPreloadZip* next = archive->next;
        if (archive->open_handles > 0) {
            qv_Log("ZipPreLoad: \"%s\" stays loaded: %d of its entries are open", archive->path, archive->open_handles);
            all = false;
        } else {
            DropObjects(archive, true);
            Unlink(archive);
            FreeRecord(archive);
        }
        archive = next;
    }
    // The cache goes only when every archive has gone, as an entry still open may be reading from
    // it. The callbacks stay installed: with an empty list, each open simply passes to the
    // replaced table.
    if (all) {
        qv_Mem_Free(s.cache);
        s.cache = nullptr;
        s.cacheOwner = nullptr;
    }
    return all;
}

// ---- The installed backing ---------------------------------------------------------------------------

qvFileHandle* qv_ZipPreLoad_Open(const char* path, const char* mode) {
    const qvFileCallbacks io = PreloadIo();
    // Append and update modes write too: handed an entry they would get a handle that can only read and
    // lose every write silently, so they go to the disk like "w" does.
    const bool writing = mode && std::strpbrk(mode, "wWaA+");
    qvPreloadZip* archive = nullptr;
    std::int32_t index = 0;
    // Paths not found in any archive go to the replaced table with the mode unchanged.
    if (writing || !qv_ZipPreLoad_Find(path, &archive, &index)) return io.open ? io.open(path, mode) : nullptr;
    qvLockGuard guard(qv_Files_ZipState().preload.lock);
    // The handle's size is the entry's claim, which readers allocate: it must be believable first.
    std::uint32_t data = 0;
    // An entry that fails the check gives null; the disk is not tried for the same path.
    if (CheckEntry(archive, index, &data) != kQvPreloadOk) return nullptr;
    qvFileHandle* handle = qv_File_AllocHandle();
    if (!handle) return nullptr;
    handle->entry_flags = kQvFileFlag_ArchiveEntry;
    handle->kind = kQvFileKind_PreloadEntry;
    handle->source = archive;
    // The entry is remembered by its index, which stays right as long as the archive is loaded;
    // the count raised below keeps it so.
    handle->data_word = static_cast<std::uint32_t>(index);
    handle->size = qv_ZipPreLoad_EntrySize(archive, index);
    handle->position = 0;
    handle->stream_state = nullptr;
    // Raised only after everything that can fail, so each count has a handle whose close takes it
    // back.
    ++archive->open_handles;
    return handle;
}

int qv_ZipPreLoad_Close(qvFileHandle* handle) {
    qvZipPreloadState& s = qv_Files_ZipState().preload;
    if (!IsOurs(handle)) {
        const qvFileCallbacks io = PreloadIo();
        return io.close ? io.close(handle) : -1;
    }
    qvLockGuard guard(s.lock);
    // Handle slots are used again. If the cache still named this one, a new handle at the same
    // address would be served the old entry's bytes.
    if (s.cacheOwner == handle) s.cacheOwner = nullptr;
    DeleteStream(static_cast<Stream*>(handle->stream_state));
    auto* archive = static_cast<qvPreloadZip*>(handle->source);
    QV_ASSERT_MSG(!archive || archive->open_handles > 0, "an archive's open-handle count matches its open entry handles");
    if (archive && archive->open_handles > 0) --archive->open_handles;
    handle->stream_state = nullptr;
    handle->source = nullptr;
    // With the flag gone IsOurs no longer accepts the handle, so the slot goes back without
    // passing for one of our entries.
    handle->entry_flags = 0;
    handle->data_word = 0;
    qv_File_ReleaseHandle(handle);
    return 0;
}

// A complete read from position 0 goes straight into the caller's buffer. Partial reads of an
// entry smaller than the cache are served from it, and all others go through the handle's own
// stream.
std::size_t qv_ZipPreLoad_Read(void* buffer, std::size_t element_size, std::size_t count, qvFileHandle* handle) {
    if (!IsOurs(handle)) {
        const qvFileCallbacks io = PreloadIo();
        return io.read ? io.read(buffer, element_size, count, handle) : 0;
    }
    if (!buffer || element_size == 0) return 0;
    qvZipPreloadState& s = qv_Files_ZipState().preload;
    qvLockGuard guard(s.lock);
    auto* archive = static_cast<qvPreloadZip*>(handle->source);
    const std::uint64_t left = handle->size > handle->position ? handle->size - handle->position : 0;
    // Limits the request to whole elements that remain: at position 90 of 100 with 4-byte
    // elements, 10 / 4 allows 2, so 8 bytes are read. It also keeps the product below from
    // overflowing.
    count = static_cast<std::size_t>(std::min<std::uint64_t>(count, left / element_size));
    if (count == 0) return 0;
    const std::size_t bytes = count * element_size;
    auto* out = static_cast<unsigned char*>(buffer);
    const bool piecewise = handle->position != 0 || bytes != handle->size;
    if (piecewise && handle->size < kQvPreloadCacheBytes) {
        // All handles share one cache block, so two handles taking turns with small reads make it
        // refill at each change.
        if (s.cacheOwner != handle) {
            // Cleared before the block is overwritten. If ReadWhole fails halfway, no handle is
            // left claiming the mixed contents.
            s.cacheOwner = nullptr;
            if (!s.cache) s.cache = static_cast<unsigned char*>(qv_Mem_Alloc(kQvPreloadCacheBytes, 0));
            if (!s.cache || ReadWhole(archive, static_cast<std::int32_t>(handle->data_word), s.cache) != kQvPreloadOk)
                return 0;
            s.cacheOwner = handle;
            ++s.cacheFills;
        }
        QV_ASSERT_MSG(handle->position + bytes <= handle->size, "a read from the cache stays inside the entry");
        std::memcpy(out, s.cache + handle->position, bytes);
        handle->position += static_cast<std::uint32_t>(bytes);
        return count;
    }
    const std::size_t produced = ReadStreaming(archive, handle, out, bytes);
    // A read that failed gives 0 and leaves the position, so the caller can try again from the
    // same place. After a short read the position counts every byte, even those of an element that
    // is not complete.
    handle->position += static_cast<std::uint32_t>(produced);
    return produced / element_size;
}

// Only moves the number; the stream catches up on the next read. Positions beyond the end are
// accepted and reads there return 0. An origin other than current or end counts from the start.
int qv_ZipPreLoad_Seek(qvFileHandle* handle, std::int32_t offset, int origin) {
    if (!IsOurs(handle)) {
        const qvFileCallbacks io = PreloadIo();
        return io.seek ? io.seek(handle, offset, origin) : -1;
    }
    std::int64_t base = 0;
    if (origin == SEEK_CUR) base = handle->position;
    if (origin == SEEK_END) base = static_cast<std::int64_t>(handle->size);
    // Added in 64 bits so that a result below zero is seen and not wrapped. For a 100-byte entry,
    // offset -10 from the end gives 90, while -101 is refused and the position stays.
    const std::int64_t target = base + offset;
    if (target < 0 || target > UINT32_MAX) return -1;
    handle->position = static_cast<std::uint32_t>(target);
    return 0;
}

std::uint32_t qv_ZipPreLoad_Tell(qvFileHandle* handle) {
    if (!IsOurs(handle)) {
        const qvFileCallbacks io = PreloadIo();
        return io.tell ? io.tell(handle) : 0;
    }
    return handle->position;
}

// Counts fills that succeeded, so it shows how often handles displaced one another in the shared
// cache.
std::uint32_t qv_ZipPreLoad_CacheFills() { return qv_Files_ZipState().preload.cacheFills; }
// Counts each inflate stream begun, those of whole-entry reads included, so a cache fill from a
// deflated entry raises both counters.
std::uint32_t qv_ZipPreLoad_StreamStarts() { return qv_Files_ZipState().preload.streamStarts; }

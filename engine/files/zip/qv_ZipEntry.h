// The entry half of the ZIP reader: one archive entry opened as an engine file handle of kind 2.
//
// The content system replaces the file layer's open, close, read, seek, tell and rewind and hands every
// kind-2 handle to the functions below. They reach the archive file through the table of the backing
// it replaced (qv_ZipEntry_SetBackingTable), or read it from memory when the archive is registered as an
// image (qv_ZipMemoryArchives.h). An entry opens in one of three ways:
//
//   direct     ('@' in the mode) the handle only issues requests: an inner handle on the archive, moved
//              to the entry's data, does the reading; an asynchronous reader completes it. From an
//              unbuffered inner handle, requests are cut to whole 4096-byte multiples.
//   LZ4        (method 56) the whole entry is decompressed into memory at open.
//   streaming  (every other entry) stored data are read straight from the archive; deflated data (raw
//              deflate) are inflated on the fly from 8 KiB input reads. A read ahead of the stream skips
//              through a 64 KiB discard buffer; only a read behind it restarts the stream.
//
// Handle fields as filled here (kind 2 for all):
//   variant    size             source                 data word          async  memory / stream state
//   direct     compressed size  inner handle           uncompressed size  1      null / null
//   LZ4        uncompressed     archive file handle    uncompressed size  0      descriptor / null
//   streaming  uncompressed     archive handle or null uncompressed size  0      null / state
// Flags: 0x20000000 always; 0x10000000 when compressed (sizes differ, or the content source's flag bits
// 0 or 1 say so); 0x8000000 when read from a registered image; 0x4 on a direct handle of an LZ4 entry.
//
// Failures: an open that cannot reach the archive, finds no free slot, or meets an LZ4 entry that runs
// past the archive or decodes to another size, or a deflated entry whose size its data cannot unpack to
// at all (qv_Zlib_ClaimPossible; last error 21, logged) gives null. A streaming handle allocates nothing
// for its size, so a deflated entry that packs far better than most (an honest text may pack several
// hundred to one) opens and streams. A deflate stream that is corrupt or cut short
// makes the read return 0 with last error 15 (logged; "WadZip Infinite Loop" when the stream stops
// producing), and the stream starts again on the next read.
//
// Threads: a handle is used by one thread at a time; each has its own stream state. The backing table is
// set during start-up only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/files/io/qv_FileHandle.h"
#include "engine/files/zip/qv_ZipArchive.h"

// What the content index knows of an entry, as the entry open needs it.
struct qvZipEntry {
    const char* archive_path = nullptr;  // the archive file (or the name of a registered image)
    std::uint32_t data_offset = 0;       // where the entry's data start in the archive
    std::uint32_t compressed_size = 0;
    std::uint32_t uncompressed_size = 0;
    std::uint16_t method = 0;            // 0 stored, 56 LZ4, anything else raw deflate
    std::uint32_t source_flags = 0;      // the content source's archive flags; bits 0 and 1 mark compression
    std::uint32_t crc32 = 0;             // the directory's CRC-32 of the uncompressed data
    bool check_crc = false;              // compare crc32 with the inflated data when a stream completes
};

// An entry description from a directory entry of the archive at archive_path, whose data start at
// data_offset (QV::CZIP_File::DataOffset).
qvZipEntry qv_Zip_EntryFromInfo(const char* archive_path, std::uint32_t data_offset, const qvZipEntryInfo& info,
                                std::uint32_t source_flags = 0);

// The table whose open, close, read and seek reach archive files (the content system passes the table
// it replaced). Null, the default, means the file layer's table in force at each call.
void qv_ZipEntry_SetBackingTable(const qvFileCallbacks* table);
// Copies out the table in use as described above.
void qv_ZipEntry_GetBackingTable(qvFileCallbacks* table);

// Opens an entry; the mode is the caller's ("rb", "rb@", "rb@u", ...). Null as described above.
qvFileHandle* qv_ZipEntry_Open(const qvZipEntry* entry, const char* mode);
// Reads up to count elements of element_size bytes; returns the elements read (0 for a null handle or
// buffer or a zero request). A direct handle from a file returns what the inner handle's read returns
// (0 while an asynchronous request is pending) and does not move its own position.
std::size_t qv_ZipEntry_Read(void* buffer, std::size_t element_size, std::size_t count, qvFileHandle* handle);
// Origin 0 start, 1 current, 2 end. An LZ4 handle's position is clamped to the entry; other handles take
// any position (reads beyond the end return 0). Returns 0.
int qv_ZipEntry_Seek(qvFileHandle* handle, std::int32_t offset, int origin);
std::uint32_t qv_ZipEntry_Tell(qvFileHandle* handle);
void qv_ZipEntry_Rewind(qvFileHandle* handle);
// Ends the stream or frees the decompressed block, closes the archive handle through the backing table
// and gives the slot back; returns the backing close's result (0 when there was nothing to close).
int qv_ZipEntry_Close(qvFileHandle* handle);

// How often a streaming handle's inflate stream has started again from the entry's first byte.
std::uint32_t qv_ZipEntry_GetRestartCount(const qvFileHandle* handle);

// WAD archives: the engine's own archive format. A WAD holds a tree of folders and entries with upper-case
// names, a names block, optional per-entry stamps, optional per-entry zlib compression and (from version
// 0x0200 on) an offset table that lets one entry's data be stored several times; a signed WAD ends in a
// 512-byte RSA signature over the bytes before it.
//
// Readers: from a file (versions 0x0100, 0x0101, 0x0200-0x0202; qv_WAD_Open) and from a whole archive
// already in memory (version 0x0202 only; qv_WAD_OpenFromMemory). Every count, offset and name of the
// tables is checked against the file or block before it is used: a table that does not fit, a name that
// lies outside the names block or has no terminator, a location beyond the offset table, a folder walk
// that runs past the records, or folders nested so deep that a folder's path ("ROOT/A/B/") would not fit
// kQvWADPathChars gives null with the reason in the log (the whole-file form refuses the same).
//
// Entry handles (kind 1) read stored data straight from the archive and compressed data (a 32-bit prefix
// holding the uncompressed size, then a zlib stream) through one shared inflate stream, which skips
// forward through a discard buffer and restarts only for a read behind it or a read for another handle.
// A prefix is a claim that readers size their buffers from: one the entry's compressed bytes cannot
// inflate to at all (qv_Zlib_ClaimPossible) is refused by every call that would act on it, logged, last
// error 21. Nothing here allocates the claim (the stream inflates into its reader's buffers, a whole-entry
// read into the caller's), so an entry that packs far better than most still opens and reads.
//
// Threads: the module's state (the current archive, the shared stream and its two static zlib buffers)
// is guarded by one lock, so content I/O threads may read entries concurrently (one at a time through the
// stream). An archive object is used by one thread at a time apart from entry reads.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/files/io/qv_FileHandle.h"

inline constexpr std::uint16_t kQvWADMagic = 0x1234;
inline constexpr std::uint16_t kQvWADVersionLatest = 0x0202;
inline constexpr std::uint32_t kQvWADFlagCarried = 0x1;          // copied into every entry handle
inline constexpr std::uint32_t kQvWADFlagCompressed = 0x2;       // every entry's data begin with a prefix
inline constexpr std::uint32_t kQvWADFlagStamps = 0x200;         // the stamp table is present
inline constexpr std::uint32_t kQvWADFlagBuilt = 0x4000000;      // run time: made by the writer
inline constexpr std::uint32_t kQvWADFlagInMemory = 0x8000000;   // run time: the archive is a memory block
inline constexpr std::uint32_t kQvWADStoredPrefix = 0xFFFFFFFFu; // the data after the prefix are stored
inline constexpr std::size_t kQvWADPathChars = 260;
inline constexpr std::size_t kQvWADSignatureBytes = 512;
inline constexpr std::size_t kQvWADPublicKeyBytes = 1024;        // n then e, 512 bytes each, little-endian

struct qvWADEntry {
    qvWADEntry* next;       // next entry of the same folder
    const char* name;       // in the names block
    std::uint32_t location; // file offset (below version 0x0200) or copies << 24 | first offset index
    std::uint32_t size;     // stored bytes after the prefix (the prefix excluded with flag 0x2)
};

struct qvWADDir {
    const char* name;
    qvWADDir* first_subfolder;
    qvWADDir* next;          // next sibling folder
    qvWADEntry* first_entry;
};

struct qvWADArchive {
    char path[kQvWADPathChars];
    std::uint16_t version;
    std::uint32_t flags;
    std::uint32_t entry_count;   // F
    std::uint32_t folder_count;  // R
    qvWADDir* folders;           // R folder nodes; the root is the first
    qvWADEntry* entries;         // F entry nodes
    qvWADDir* root;
    const char* names;           // the names block (owned, or inside the memory block)
    std::uint32_t names_size;
    const unsigned char* stamps;  // stamp_count records of 8 bytes (key, first word, second word)
    std::uint32_t stamp_count;
    const unsigned char* offsets; // offset_count little-endian 32-bit file offsets
    std::uint32_t offset_count;
    unsigned char* extra;         // the extra header (owned; disk archives of version 0x0202)
    std::uint32_t extra_size;
    qvFileHandle* file;           // the open archive file (disk archives), or null
    const unsigned char* block;   // the archive's bytes (archives from memory), or null
    std::uint64_t source_size;    // bytes of the file or the block
    std::uint32_t current_position;  // where the last read through the archive ended
    std::uint32_t cursor;             // the enumeration cursor
    qvWADEntry** flat;                // the flat entry index, built on first use
    unsigned char* owned_tables;      // the names, stamps and offsets of a disk archive (one block)
    struct qvWADWriter* writer;       // a builder's own state (flag 0x4000000; qv_WADBuilder.h)
};

// What the enumeration reports of one entry.
struct qvWADFindRecord {
    char path[kQvWADPathChars];  // root name, "/", each folder name and "/", the entry name
    std::uint32_t uncompressed_size;
    std::uint32_t data_size;
    std::uint32_t index;         // into the flat index
    std::uint16_t first_stamp;
    std::uint16_t second_stamp;  // 0: no date
};

// ---- Opening and closing ------------------------------------------------------------------------

// Opens a WAD file ("rb" through the file layer), checks it (qv_WAD_CheckHeader) and reads its tables;
// the file stays open in the archive. Null when it cannot be opened, checked or read.
qvWADArchive* qv_WAD_Open(const char* path);
// qv_WAD_Open with the mounted-archive redirection suspended (qv_WADMount.h), so that the open reaches
// the disk. The module's own reopens, qv_WAD_IsWADFile and qv_WAD_LoadWhole suspend it likewise.
qvWADArchive* qv_WAD_OpenSuspended(const char* path);
// True when the file opens and passes the header check; closes it again. Never reports anything.
bool qv_WAD_IsWADFile(const char* path);
// True when the open file is a usable WAD: its signature checks (while the signature switch is on), the
// magic is 0x1234 and the version at most 0x0202. Keeps the handle's position. A wrong magic or a newer
// version is logged ("Wad file failure.") and gives false; nothing is raised.
bool qv_WAD_CheckHeader(qvFileHandle* handle);
// Reads a whole version-0x0202 archive from a block of size bytes; the archive points into the block,
// which must outlive it. Null (nothing reported) for any other magic or version; null with a logged
// reason for tables that do not fit the block.
qvWADArchive* qv_WAD_OpenFromMemory(const char* name, const void* block, std::size_t size);
// Clears the current-archive slot when it holds the archive, frees what it owns, closes its file.
void qv_WAD_Close(qvWADArchive* archive);

// ---- Reading --------------------------------------------------------------------------------------

// The file (or block) offset of an entry's data: below version 0x0200 its location word; otherwise the
// first of its stored copies at or beyond the archive's current position, else its first copy.
std::uint32_t qv_WAD_EntryDataOffset(qvWADArchive* archive, const qvWADEntry* entry);
// Makes the archive current (the module keeps one) and returns its source handle, reopening a disk
// archive's file when it no longer holds one. Null when the archive has no path or the open fails.
qvFileHandle* qv_WAD_MakeCurrent(qvWADArchive* archive);
// Closes the current archive's file (unless it lives in memory) and clears the slot.
void qv_WAD_CloseCurrent();

// Takes a handle from the file layer's pool and fills it as an entry handle (kind 1) over data_size bytes
// at data_offset of the archive's source (its open file, or its memory block when flags hold 0x8000000).
// With archive flag 0x2 the prefix is read: 0xFFFFFFFF leaves a plain handle of the data size less the
// prefix, anything else marks the handle compressed with that uncompressed size. entry_ref becomes the
// handle's source. Null when no handle is free, the prefix cannot be read or the data run past the
// archive.
qvFileHandle* qv_WAD_OpenEntry(qvWADArchive* archive, std::uint32_t data_offset, std::uint32_t data_size,
                               const qvFileCallbacks* callbacks);
// Reads count elements of element_size at the handle's position (whole elements only, cut to the end of
// the entry) and advances the position by what was read. Compressed entries go through the shared
// stream. Returns the elements read; 0 after a failure (logged; the stream starts again on the next read).
std::size_t qv_WAD_ReadEntryData(qvFileHandle* handle, void* buffer, std::size_t element_size, std::size_t count);
// Reads size bytes at offset of the archive's source (its file, reopened when needed, or its block);
// false unless they are all there.
bool qv_WAD_ReadSource(qvWADArchive* archive, std::uint64_t offset, void* buffer, std::size_t size);
// Closes an entry handle: ends the shared stream when it is bound to this handle, frees the slot.
int qv_WAD_CloseEntry(qvFileHandle* handle);
// Ends the shared inflate stream (its next read starts again from the entry's first byte).
void qv_WAD_EndStream();
// Times the shared stream has started from an entry's first byte (tests and benchmarks).
std::uint32_t qv_WAD_StreamStarts();

// Inflates src_size bytes of raw deflate (mode 1: after a 2-byte zlib header) into dest_size bytes of
// dest; true when exactly dest_size bytes came out. scratch is an input buffer of 8,192 bytes.
inline constexpr std::size_t kQvWADInflateScratch = 8192;
bool qv_WAD_InflateRaw(void* dest, void* scratch, int mode, const void* src, std::size_t src_size, std::size_t dest_size);
// The same into a new engine block of dest_size bytes (one more, zeroed, with terminate); null on failure.
void* qv_WAD_InflateRawAlloc(int mode, const void* src, std::size_t src_size, std::size_t dest_size, bool terminate);
// The same into the caller's buffer.
bool qv_WAD_InflateRawInto(void* dest, int mode, const void* src, std::size_t src_size, std::size_t dest_size);

// The flat index: every entry, each folder's subfolders before its own entries, from the root.
std::uint32_t qv_WAD_EntryCount(qvWADArchive* archive);
qvWADEntry* qv_WAD_FlatEntry(qvWADArchive* archive, std::uint32_t index);
// The entry's uncompressed size (reads its prefix with flag 0x2); 0 for a bad index or a prefix that
// cannot be believed.
std::uint32_t qv_WAD_EntryUncompressedSize(qvWADArchive* archive, std::uint32_t index);
// Reads the whole entry, uncompressed, into buffer (qv_WAD_EntryUncompressedSize bytes).
bool qv_WAD_ReadEntry(qvWADArchive* archive, std::uint32_t index, void* buffer);

// Enumeration in flat-index order: first resets the cursor; both fill the record and advance, and return
// the record, or null past the last entry.
qvWADFindRecord* qv_WAD_FindFirstEntry(qvWADArchive* archive, qvWADFindRecord* record);
qvWADFindRecord* qv_WAD_FindNextEntry(qvWADArchive* archive, qvWADFindRecord* record);

// ---- Signatures -----------------------------------------------------------------------------------

// The signature switch (on by default): while on, qv_WAD_CheckHeader verifies signatures. The game turns
// it off before anything opens an archive.
void qv_WAD_SetSignatureCheck(bool on);
bool qv_WAD_GetSignatureCheck();
// Installs the public key that the header check verifies with: 1,024 bytes, n then e, each a 4096-bit
// little-endian number. A key whose exponent is below 65537 (raw RSA with a small exponent is forgeable),
// or whose modulus is under 2048 bits, is refused. Null bytes remove the key; without a key every
// signature check fails.
bool qv_WAD_SetPublicKey(const void* key);
// Loads the key from an install-data file of exactly 1,024 bytes.
bool qv_WAD_LoadPublicKeyFile(const char* path);
// True when the last 512 bytes of the file are a signature, under the key, of the SHA-256 digest of the
// bytes before them (the low 32 bytes of S^e mod n, least significant first, equal the digest).
bool qv_WAD_VerifySignature(qvFileHandle* handle, const void* public_key);
bool qv_WAD_VerifySignatureMemory(const void* block, std::size_t size, const void* public_key);
// The check itself: the low 32 bytes of signature^e mod n (512-byte little-endian numbers) equal the
// 32-byte digest, under a key that qv_WAD_SetPublicKey would take.
bool qv_WAD_CheckSignatureDigest(const unsigned char* digest, const unsigned char* signature, const void* public_key);

// ---- The whole-file form of versions 0x0100 and 0x0101 -----------------------------------------------

struct qvWADWhole {
    unsigned char* data;      // the whole file (engine block)
    std::size_t size;
    std::uint32_t header;     // 16 or 24
    std::uint32_t names_size;
    std::uint32_t node_count; // F + R
    std::uint32_t next;       // the walk's index
    std::uint32_t* parents;   // each record's parent folder record, or UINT32_MAX for the root
    bool* is_folder;
};

struct qvWADWholeNode {
    char path[kQvWADPathChars];  // parent folder names each followed by "\", then the name ("\" after a folder)
    bool folder;
    std::uint32_t entries;       // folders: direct entries
    std::uint32_t subfolders;    // folders: direct subfolders
    std::uint32_t size;          // entries: stored size
    const unsigned char* data;   // entries: their data inside the loaded file
};

// Loads a version-0x0100/0x0101 file whole: 0, or 20 for a file that is missing, not a WAD, of a version
// from 0x0102 to 0x0201, or whose tables do not fit. A version above 0x0201 is logged as "Unsupported
// Version" and gives 20 (nothing is thrown).
int qv_WAD_LoadWhole(const char* path, qvWADWhole* whole);
// Steps through every record in file order; false after the last.
bool qv_WAD_NextNode(qvWADWhole* whole, qvWADWholeNode* node);
void qv_WAD_FreeWhole(qvWADWhole* whole);

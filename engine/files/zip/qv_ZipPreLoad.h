// qv_ZipPreLoad: plain ZIP archives served as files beside them, without the content system.
//
// An archive is pre-loaded: its table of contents is read into memory, the archive file stays open, and
// (once installed) the file layer's open, close, read, seek and tell are replaced so that qv_FOpen of a
// path inside the archive's folder ("dir\a.zip" holds "x\y.txt": "dir\x\y.txt") reads the entry. Paths
// match the folder and the entry name without regard to letter case, with "/" and "\" alike; only a whole
// entry name matches. Writing modes, paths that name no entry and handles of other backings go on to the
// table that was replaced. Entries can also be read by index, and assets made from ".IMG", ".MTL" and
// ".MDL" entries ahead of use (through hooks that the graphics start-up fills).
//
// The table of contents is found from the archive's last 22 bytes only: an archive that ends in a
// comment is refused ("Invalid zip file", a fatal-error report that returns code 2 when errors are set
// to continue). The directory walk checks every record against the directory's bounds and the number of
// entries the end record declares. Entry names that are absolute or climb out with ".." are skipped
// (logged): joined to the archive's folder they would stand for files outside it.
//
// Sizes. The directory's sizes are claims, checked before anything of their size is allocated: a stored
// entry's data must all lie inside the archive, a deflated entry must be able to unpack to its size and
// not be a bomb (qv_Zlib_ClaimFits), since pre-loaded entries are loaded whole into blocks of that size
// (qv_ZipPreLoad_LoadEntry, the assets made from them). An entry that fails is not loaded, read or
// opened; a refused claim is logged with the archive and the entry and sets the last error (21: the data
// cannot unpack to it; 14: a bomb).
//
// Reads. A piecewise read of an entry under 100 KiB decompresses the whole entry once into a shared
// cache, which then serves every read of that handle until another handle's entry takes it or the handle
// closes. Other reads (a whole entry at once, or a large entry) stream: stored data straight from the
// archive, deflated data through an inflate stream kept with the handle, which continues where the last
// read ended and starts again only for a read behind it. Reading past the end returns what is left.
//
// Threads: one lock guards the list, the cache and the archive files' positions; a handle is used by
// one thread at a time. Install during start-up: the file layer's table is not locked.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/files/io/qv_FileHandle.h"

inline constexpr std::size_t kQvPreloadPathChars = 260;
inline constexpr std::uint32_t kQvPreloadCacheBytes = 102400;

// Kinds of object made from an entry.
enum qvPreloadObjectKind : std::uint16_t {
    kQvPreloadObject_None = 0,
    kQvPreloadObject_Image = 1,
    kQvPreloadObject_Material = 2,
    kQvPreloadObject_Model = 3,
};

struct qvPreloadEntryObject {
    std::uint16_t kind = kQvPreloadObject_None;
    void* object = nullptr;
};

// A pre-loaded archive (engine heap; made by qv_ZipPreLoad_Add, freed by the unloads).
struct qvPreloadZip {
    char path[kQvPreloadPathChars];
    char mount_folder[kQvPreloadPathChars];  // the archive path up to its last separator
    std::int32_t entry_count;
    unsigned char* toc;                  // the central directory as read (names with "\" separators)
    const unsigned char** entries;       // per entry: its directory record inside toc
    qvPreloadEntryObject* objects;       // per entry
    qvFileHandle* file;                  // the archive, open while it is loaded
    std::uint32_t end_record_offset;     // where the directory ends
    std::int32_t open_handles;           // entry handles not yet closed
    qvPreloadZip* next;
};

// Makes assets from entry data; filled by the graphics start-up. While create is empty no asset is made.
struct qvPreloadAssetHooks {
    // The object made from an entry's bytes (name: archive folder + entry name), or null.
    void* (*create)(qvPreloadObjectKind kind, const char* name, const void* data, std::uint32_t size);
    // Destroys an object outright (qv_ZipPreLoad_UnloadFirst).
    void (*destroy)(qvPreloadObjectKind kind, void* object);
    // Drops one reference; the object goes at its last (qv_ZipPreLoad_UnloadAll). Empty: destroy.
    void (*release)(qvPreloadObjectKind kind, void* object);
};
void qv_ZipPreLoad_SetAssetHooks(const qvPreloadAssetHooks* hooks);

// ---- Loading ---------------------------------------------------------------------------------------

// ZipFileInitialise's results.
inline constexpr int kQvPreloadOk = 0;
inline constexpr int kQvPreloadCannotOpen = 1;
inline constexpr int kQvPreloadInvalid = 2;
inline constexpr int kQvPreloadNoMemory = 3;

// qv_ZipPreLoad_Add, then (the first time) saves the file layer's table and installs this backing.
qvPreloadZip* qv_ZipPreLoad_Install(const char* path);
// Loads an archive to the front of the list; null (nothing kept) when it cannot be loaded.
qvPreloadZip* qv_ZipPreLoad_Add(const char* path);
// (Re)loads the archive's table of contents; one of the results above.
int ZipFileInitialise(qvPreloadZip* archive, const char* path);
// The newest archive (null when none is loaded).
qvPreloadZip* qv_ZipPreLoad_First();
// True while the backing is installed.
bool qv_ZipPreLoad_IsInstalled();

// ---- Finding and reading ---------------------------------------------------------------------------

bool qv_ZipPreLoad_Find(const char* path, qvPreloadZip** archive, std::int32_t* index);
std::int32_t qv_ZipPreLoad_EntryCount(const qvPreloadZip* archive);
// The uncompressed size; 0 for an index out of range (-1 in the second form).
std::uint32_t qv_ZipPreLoad_EntrySize(const qvPreloadZip* archive, std::int32_t index);
std::int64_t qv_ZipPreLoad_EntrySizeChecked(const qvPreloadZip* archive, std::int32_t index);
// The name in a static 260-character buffer (empty for a bad index).
const char* qv_ZipPreLoad_EntryName(const qvPreloadZip* archive, std::int32_t index);
// Into buffer (260 characters): -1 for a bad index, the name's length when it does not fit, else 0.
int qv_ZipPreLoad_EntryName(const qvPreloadZip* archive, std::int32_t index, char* buffer);

// ReadEntry's results beyond kQvPreloadOk / kQvPreloadCannotOpen.
inline constexpr int kQvPreloadBadEntry = 2;  // bad local header, sizes or method
inline constexpr int kQvPreloadBadIndex = 4;
inline constexpr int kQvPreloadInflateError = 6;
// Decompresses a whole entry into buffer, which holds its uncompressed size.
int qv_ZipPreLoad_ReadEntry(qvPreloadZip* archive, std::int32_t index, void* buffer);
// The entry in a new engine-heap block (qv_Mem_Free; one zero byte follows the data); null on failure.
void* qv_ZipPreLoad_LoadEntry(qvPreloadZip* archive, std::int32_t index, std::uint32_t* size);
// By path: the entry's uncompressed size (0 when none), and reading it (1 when none).
std::uint32_t qv_ZipPreLoad_GetFileSize(const char* path);
int qv_ZipPreLoad_ReadFile(const char* path, void* buffer);

qvPreloadEntryObject qv_ZipPreLoad_GetEntryObject(const qvPreloadZip* archive, std::int32_t index);
void qv_ZipPreLoad_SetEntryObject(qvPreloadZip* archive, std::int32_t index, qvPreloadObjectKind kind, void* object);

// Calls callback(archive folder + entry name, user, argument) for every entry of every archive in list
// order; the first non-zero result stops the walk and is returned.
using qvPreloadVisitor = int (*)(const char* name, void* user, void* argument);
int qv_ZipPreLoad_ForEach(void* user, qvPreloadVisitor callback, void* argument);

// ---- Assets and unloading --------------------------------------------------------------------------

// Makes an object from every entry whose extension (".IMG", ".MTL" or ".MDL", any letter case) matches;
// returns how many were made.
int qv_ZipPreLoad_CreateAssets(qvPreloadZip* archive, const char* extension);
// Images, then materials, then models.
int qv_ZipPreLoad_CreateAll(qvPreloadZip* archive);
int qv_ZipPreLoad_CreateAllImages();
int qv_ZipPreLoad_CreateAllMaterials();
int qv_ZipPreLoad_CreateAllModels();
// Destroys the newest archive's objects and frees it. False when there is none, or while handles of its
// entries are open (nothing is freed then).
bool qv_ZipPreLoad_UnloadFirst();
// Unloads every archive, releasing objects by reference; true when every archive was released.
bool qv_ZipPreLoad_UnloadAll();

// ---- The installed backing (also usable directly) ------------------------------------------------------

qvFileHandle* qv_ZipPreLoad_Open(const char* path, const char* mode);
int qv_ZipPreLoad_Close(qvFileHandle* handle);
std::size_t qv_ZipPreLoad_Read(void* buffer, std::size_t element_size, std::size_t count, qvFileHandle* handle);
int qv_ZipPreLoad_Seek(qvFileHandle* handle, std::int32_t offset, int origin);
std::uint32_t qv_ZipPreLoad_Tell(qvFileHandle* handle);

// How many times a whole entry has been decompressed into the cache, and how many inflate streams of
// handles have (re)started (for tests and measurements).
std::uint32_t qv_ZipPreLoad_CacheFills();
std::uint32_t qv_ZipPreLoad_StreamStarts();

// qv_FileSearch: folder searches of the file layer, merged over the mounted archives and the disk.
//
// A search lives in a caller's record (qvFindData, zero-initialised before use):
//
//   qvFindData search{};
//   if (qv_FindFirst("Data\\Levels", "*.lua", &search, false) == 0) {
//       while (const char* name = qv_FindNextFile(&search)) ...
//       qv_FindClose("Data\\Levels", &search);
//   }
//
// Three sources can answer:
//   - the mounted archives, through the archive search that the archive mount layer installs
//     (qv_Find_SetArchiveSearch); asked first unless its options put the disk first, and when its
//     "archives hide the disk" option is on, a search whose archives answered adds nothing from disk;
//   - the disk: the folder resolved as the file layer resolves paths (any letter case), its names
//     matched against the pattern the way Windows matches them ("*" and "?", any letter case, "*.*"
//     matching every name, a trailing ".*" also names without an extension). Names starting with "."
//     count as hidden; hidden entries, "." and ".." never come out;
//   - the content system's sources, for a search started content-only: they answer alone, through the
//     search that the content system installs (qv_Find_SetContentSearch). The same hooks tell whether
//     the calling thread may read the disk at all.
// While no hook is installed its source finds nothing.
//
// Names returned are one path component each, valid until the next call on the same record.
//
// Threads: a record belongs to its caller; different records may be searched on different threads at
// once. The hooks are installed during start-up and read without a lock.
#pragma once

#include <cstddef>
#include <cstdint>

// Attribute bits of a found entry (the values the data and the callers test).
inline constexpr std::uint32_t kQvFileAttr_ReadOnly = 0x1;
inline constexpr std::uint32_t kQvFileAttr_Hidden = 0x2;
inline constexpr std::uint32_t kQvFileAttr_System = 0x4;
inline constexpr std::uint32_t kQvFileAttr_Folder = 0x10;
inline constexpr std::uint32_t kQvFileAttr_Normal = 0x80;

// Folder and pattern fields hold this many characters with their terminator.
inline constexpr std::size_t kQvFindPathChars = 260;

// One found disk entry. Times are file times (qv_FileTime.h).
struct qvFindEntry {
    std::uint32_t attributes;
    std::uint64_t creation_time;
    std::uint64_t access_time;
    std::uint64_t write_time;
    std::uint64_t size;
    char name[kQvFindPathChars];
};

struct qvFindData {
    char folder[kQvFindPathChars];   // always ends in a separator
    char pattern[kQvFindPathChars];  // "*.*" when none was given
    std::uint8_t first_pending;      // the disk entry held from qv_FindFirst is not returned yet
    std::uint8_t disk_open;
    std::uint8_t archive_open;
    std::uint8_t content_open;
    std::uint8_t archives_hide_disk;
    std::uint8_t archive_returned;   // the archives answered at least once
    std::uint8_t entry_details;      // entry's times, size and attributes are filled in
    void* disk;                      // the open folder listing of the disk search
    qvFindEntry entry;               // the current disk entry
    // Room for the archive and content searches' own state; each belongs to its search.
    std::uintptr_t archive_state[8];
    std::uintptr_t content_state[8];
};

// The archive half of searches, installed by the archive mount layer.
struct qvFindArchiveSearch {
    // True while the layer is installed and not suspended.
    bool (*active)();
    // Its options: kQvFindOption_DiskFirst, kQvFindOption_ArchivesHideDisk.
    std::uint32_t (*options)();
    // Starts the archive half for the record's folder and pattern: 0 when something matched, else 20.
    int (*first)(qvFindData* search);
    // The next matching name of the archive half, or null.
    const char* (*next)(qvFindData* search, bool want_files, bool want_folders);
    // True when the mounted archives hold the path.
    bool (*holds)(const char* path);
};
inline constexpr std::uint32_t kQvFindOption_DiskFirst = 0x2;
inline constexpr std::uint32_t kQvFindOption_ArchivesHideDisk = 0x10;

// The content system's half: its sources, and whether the calling thread may use the disk.
struct qvFindContentSearch {
    int (*first)(qvFindData* search);
    const char* (*next)(qvFindData* search, bool want_files, bool want_folders);
    void (*close)(qvFindData* search);
    // False when the calling thread's content context keeps it off the disk.
    bool (*disk_allowed)();
};

// Install a search (the table is kept, not copied); null removes it.
void qv_Find_SetArchiveSearch(const qvFindArchiveSearch* search);
void qv_Find_SetContentSearch(const qvFindContentSearch* search);

// Starts a search of folder (a separator is added when it has none) for pattern (null: "*.*"). With
// content_only the content system's sources answer alone. 0, or 20 when nothing matched anywhere, the
// folder is null, or folder or pattern do not fit their fields.
int qv_FindFirst(const char* folder, const char* pattern, qvFindData* search, bool content_only);
// The next matching name, or null when the search is exhausted.
const char* qv_FindNext(bool want_files, bool want_folders, qvFindData* search);
const char* qv_FindNextFile(qvFindData* search);
const char* qv_FindNextFolder(qvFindData* search);
const char* qv_FindNextAny(qvFindData* search);
// Ends the search started on folder: 0, or 60 (nothing closed) when folder differs from the search's
// (compared without regard to letter case, "/" and "\" alike, a missing trailing separator added as
// qv_FindFirst adds it).
int qv_FindClose(const char* folder, qvFindData* search);
// The current disk entry with its details (read on first request); null when there is none.
const qvFindEntry* qv_Find_CurrentEntry(qvFindData* search);

// Whether a path names something (qv_FindFileInfo, as it is also called): 0 when the mounted archives hold it; otherwise 20 when the calling
// thread may not use the disk; otherwise the first disk entry matching the path (its last component
// may hold wildcards), copied into out when out is given, gives 0, and none gives 20.
int qv_FindFile(const char* path, qvFindEntry* out);

// The disk half alone, over the record's folder and pattern (filled by the caller).
// Begin opens the folder and holds its first matching entry (first_pending set): 0, or 20 when nothing
// matches or the folder cannot be read. Next returns the held entry, then further ones; hidden and system
// entries, "." and "..", and the kinds not wanted are skipped; null at the end. End closes the listing: 0.
int qv_Find_Begin(qvFindData* search);
const char* qv_Find_Next(qvFindData* search, bool want_files, bool want_folders);
int qv_Find_End(qvFindData* search);
// The first disk entry matching path (its last component may hold wildcards), "." and ".." aside,
// copied into out when given: 0, or 20 when there is none.
int qv_Find_OneName(const char* path, qvFindEntry* out);

// Whether the path names a folder on disk (resolved as the file layer resolves paths). Asks the system
// about the path alone: the process's current folder is never changed, so other threads' relative paths
// are not disturbed.
bool qv_FolderExists(const char* path);

// Walks a folder tree of the content system's sources (qv_ForEachFileRecursive, as it is also called,
// which give the pattern before the folder): each sub-folder first, depth first (joined to
// the folder with "/"), then every file of the folder matching pattern, whose path ("%s/%s", at most
// 524 characters) goes to the callback with the user value. Folders are cut to 258 characters (the
// search record keeps room for the separator it adds: a 259-character folder would not fit it and the
// search would find nothing), patterns to 259; the walk goes at most 64 folders deep (a link back up the
// tree would otherwise recurse until the stack is gone).
// Returns 0.
using qvFindCallback = void (*)(const char* path, void* user);
int qv_FindForEach(const char* folder, const char* pattern, void* user, qvFindCallback callback);

// One process-wide pointer that the file layer keeps for whoever wants to hang its own state on the
// layer (null at start); the layer itself never reads it.
void qv_File_SetUserPointer(void* pointer);
void* qv_File_GetUserPointer();

// Mounted WADs: WAD archives mounted under the file layer, so that files opened for reading are looked up
// in the archives before (or after) the disk.
//
// qv_WAD_InstallFileLayer puts the module's open, close, read, seek, tell and rewind in front of the file
// layer's table (keeping the table it replaced for what is not its own) and the archive half of the file
// layer's folder searches (qv_FileSearch.h). A mount is a name without extension: "DATA" mounts
// "DATA.WAD"; a name holding "*", "?", "/", ";" or "[" mounts every "<name>.wad" of its folder that
// matches. Lookups take the first archive that holds a name, and archives are kept in descending order
// of their paths within a mount, the newest mount first: an archive whose name sorts later overrides
// one that sorts earlier, and a later mount overrides an earlier one.
//
// Paths are looked up upper-cased, split at "\" and "/": the first component names the archive's root
// folder, a ".." component drops the component before it. Layer flags: 0x2 disk before archives (opens
// and searches), 0x4 archives only for reads (a file the archives lack is not looked for on disk), 0x10
// the archives' answers to a search hide the disk's. While the suspension counter is above 0 every open
// goes to the disk (the module's own opens of archives, keys, profiles and outputs raise it).
//
// The access profile, when on, records the names of the files opened for reading in first-use order and
// saves them as "WAD PROFILE V2.0\0" followed by "NAME\r\n" lines.
//
// This is one of two ways to reach WAD entries: the content system mounts WADs as content sources (its
// node tree indexes the entries). Both open and read entries through the same reader (qv_WADFile.h), so
// the handles of either are served by the other's callbacks too.
//
// Threads: the mount list, the flags and the profile are changed by one thread (tools and start-up);
// the callbacks may run on any thread (a lock guards the lists, and is never held while the reader is
// called). The suspension counter is process-wide.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/files/io/qv_FileHandle.h"
#include "engine/files/io/qv_FileSearch.h"
#include "engine/files/wad/qv_WADFile.h"

inline constexpr std::uint32_t kQvWADLayer_Wildcard = 0x1;
inline constexpr std::uint32_t kQvWADLayer_DiskFirst = 0x2;
inline constexpr std::uint32_t kQvWADLayer_ArchivesOnly = 0x4;
inline constexpr std::uint32_t kQvWADLayer_Profile = 0x8;
inline constexpr std::uint32_t kQvWADLayer_ArchivesHideDisk = 0x10;

struct qvWADMount;          // one qv_WAD_Mount: its name and its archives
struct qvWADProfilePrefix;  // a prefix whose files are recorded at every read

// ---- Installing and mounting ------------------------------------------------------------------------

// Sets the flags (disk_first: 0x2; archives_only: 0x4 without 0x2), starts the profile when profile_on
// and a name are given (0x8), mounts mount_name when given, then installs the callbacks and the archive
// search. 0, or 10 when mount_name was given and nothing could be mounted (the layer is installed
// anyway).
int qv_WAD_InstallFileLayer(const char* mount_name, bool disk_first, bool archives_only, const char* profile_name,
                            bool profile_on);
// Mounts the archive(s) of name (see above). A name with an extension raises the fatal error "unexpected
// extension" ("filename = '<name>'") and gives null when errors continue. Null when no archive opened.
qvWADMount* qv_WAD_Mount(const char* name);
// Loads the whole file (redirection suspended) and mounts the archive parsed from memory (version 0x0202
// only) under its path. Null when the load or the parse fails.
qvWADMount* qv_WAD_MountFromMemory(const char* path, bool load_raise_on_error);
// Takes the mounted archive with that path (any letter case) out of its mount and frees it. Handles
// still open on it must be closed first. False when no mounted archive has that path.
bool qv_WAD_Unmount(const char* path);
// True when a mount of that name (any letter case) exists.
bool qv_WAD_IsMounted(const char* name);
// Looks the path up in the mounted archives; the archive that holds it becomes current, with its
// current position at the entry's data. Null when no archive holds it (or it cannot be made current).
qvWADEntry* qv_WAD_FindMounted(const char* path);
// The number of archives in a mount.
std::size_t qv_WAD_MountArchiveCount(const qvWADMount* mount);
// Restores the replaced callbacks, removes the archive search, closes and frees every mounted archive,
// every mount and the profile, and clears the installed flag. Nothing when not installed.
void qv_WAD_Shutdown();

// ---- Searches (the archive half of qv_FindFirst / qv_FindNext) ----------------------------------------------

// Starts the archive half for the record's folder and pattern: 0 when a subfolder or an entry matched,
// else 20. Folders match only the pattern's part before its first ".", and only when it holds "*".
int qv_WAD_SearchFirst(qvFindData* search);
const char* qv_WAD_SearchNext(qvFindData* search, bool want_files, bool want_folders);

// ---- Switches ----------------------------------------------------------------------------------------

void qv_WAD_Suspend();
// Lowers the counter, not below 0.
void qv_WAD_Resume();
bool qv_WAD_IsSuspended();
bool qv_WAD_IsInstalled();
// Installed and not suspended.
bool qv_WAD_IsActive();
void qv_WAD_SetDiskFirst(bool on);
void qv_WAD_SetArchivesOnly(bool on);
void qv_WAD_SetArchivesHideDisk(bool on);
std::uint32_t qv_WAD_GetLayerFlags();
// Flag 0x4 while not suspended.
bool qv_WAD_IsArchivesOnly();
bool qv_WAD_IsDiskFirstOff();
bool qv_WAD_ArchivesHideDisk();
// Handles open through the installed layer.
std::uint32_t qv_WAD_OpenHandleCount();

// ---- The access profile ------------------------------------------------------------------------------

// Writes the profile file ("wb", redirection suspended); false without a profile or on a write failure.
bool qv_WAD_ProfileSave();
// Adds a prefix (upper-cased, enabled) at the front of the prefix list: files whose names begin with it
// are recorded at every read. Null without a profile.
qvWADProfilePrefix* qv_WAD_ProfileAddPrefix(const char* prefix);
void qv_WAD_ProfileEnablePrefix(qvWADProfilePrefix* prefix, bool on);
// Lets the next read of the name be recorded again; true when the name was in the list.
bool qv_WAD_ProfileAllowAgain(const char* name);

// ---- Entries -----------------------------------------------------------------------------------------

// An archive-entry handle read through the shared inflate stream.
bool qv_WAD_IsCompressedHandle(const qvFileHandle* handle);
// True when the LZ4 block decompressor produced a positive size.
bool qv_WAD_DecompressLZ4(const void* src, void* dst, int src_size, int dst_capacity);
// The raw deflate data of a compressed entry handle (the stored bytes after the prefix and the 2-byte zlib
// header) in a new engine block; *size_out receives their size. Reads from a file go in pieces of at
// most 1 MiB with the loading-progress tick between them; a short piece is retried once after seeking
// again when raise_on_error is set, and raises "File Read Error" when that fails too. Null for a handle
// that is not a compressed entry, or when memory runs out or a read fails.
void* qv_WAD_ReadWholeEntry(std::uint32_t* size_out, qvFileHandle* handle, bool raise_on_error);
// Seeks an entry handle (of either way of mounting): origin 0 from its start, 1 from its position, 2 from
// its end. -1 (the position unchanged) for another origin or a position outside the entry. A compressed
// entry's next read decodes forward from where its stream stands, or starts it again for a place behind.
int qv_WAD_SeekEntry(qvFileHandle* handle, std::int32_t offset, int origin);

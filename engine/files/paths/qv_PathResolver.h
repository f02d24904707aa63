// qv_PathResolver: turns the engine's Windows-style paths into paths of the real file system.
//
// The data names its files the way a Windows machine sees them: "\" or "/" as separators, any letter
// case ("Data_Core\Content\Scripts\AppInfo.xml", "DATA_MISC\PC\Shader_000.ZAD") and sometimes a drive
// prefix ("C:\Temp\x"). Every file access of the engine reaches the disk through this resolver:
//
//   1. Spelling: "\" becomes "/"; a leading drive "X:" is dropped and the rest is taken from the root,
//      so "C:\Temp\x" names "/Temp/x" (which the next step finds as /tmp/x).
//   2. A path that exists as spelt is used as it is (exact spelling always wins).
//   3. Otherwise the path is walked one component at a time against the folders' listings, comparing
//      ASCII letters without regard to case. "." is skipped and ".." removes the component before it,
//      as Windows folds them. Where a folder holds several names that differ only in case, a name spelt
//      exactly like the request is tried first, then the others in byte order, until the rest of the
//      path resolves through one of them ("Data/" and "data/" both searched); a warning is logged once
//      for that folder and name when the name used is not the one spelt.
//   4. In create mode the folders must exist (found as above) while the last component may be missing:
//      an existing file of that name in any case is reused, otherwise the leaf is created as spelt.
//
// Cost model: listings are read once per folder and cached (keyed by the folder's absolute path). A hit
// costs hash look-ups and no system call. A miss re-reads a folder's listing only when the folder has
// changed since it was read, or had changed just before (file-system times are coarse), at the cost of
// one stat, so files made behind the layer's back are still found. A hit is not checked against the
// disk: a caller whose use of a resolved path finds it missing calls qv_PathResolver_ResolveAgain,
// which forgets the listings on the way and walks again (a file renamed outside in letter case only).
// The file layer tells the cache about its own creates and removes; a directory watch reports outside
// changes through qv_PathResolver_FolderChanged. Resolved paths are absolute.
//
// Thread safety: every function may be called from any thread; one mutex guards the cache.
#pragma once

#include <cstddef>
#include <string>

namespace QV {

// What the last component of a path must be.
enum class PathLeaf : unsigned char {
    Existing,  // the whole path must exist (reads, removes)
    Create,    // the parent must exist; the leaf may be created (writes, new folders)
};

// The outcome of a resolution.
struct ResolvedPath {
    std::string native;       // the path to hand to the system
    bool exists = false;      // the leaf exists (always true for PathLeaf::Existing)
};

}  // namespace QV

// Separators and drive only, no disk access: "C:\Data\X.txt" gives "/Data/X.txt", "a\b" gives "a/b".
// An empty text gives an empty result.
std::string qv_Path_ToNative(const char* path);

// Resolves an engine path as described above. False (and nothing in out) when a folder of the path is
// missing, or, for PathLeaf::Existing, when the leaf is missing. A caller that has just failed to open
// the path as spelt passes spelt_missing to skip the check of the exact spelling.
bool qv_PathResolver_Resolve(const char* path, QV::PathLeaf leaf, QV::ResolvedPath& out, bool spelt_missing = false);

// Resolves an existing path from the listings already cached, without touching the disk: false when a
// folder on the way has no cached listing or a name is not in it (resolve it the usual way then). The
// answer may be out of date; a caller whose use of it finds the path missing resolves again.
bool qv_PathResolver_ResolveCached(const char* path, QV::ResolvedPath& out);

// After a resolved path turned out to be missing (renamed or removed behind the layer's back, perhaps
// only in letter case): forgets the listings of the folders above stale_native and resolves again.
bool qv_PathResolver_ResolveAgain(const char* path, QV::PathLeaf leaf, const std::string& stale_native,
                                  QV::ResolvedPath& out);

// Forgets the cached listing of one folder (absolute native path, with or without a trailing "/").
// The directory watch calls it for outside changes.
void qv_PathResolver_FolderChanged(const std::string& native_folder);

// Forgets the listing of the folder that holds an entry: called after the layer creates or removes it.
void qv_PathResolver_EntryChanged(const std::string& native_path);

// Forgets every cached listing and warning.
void qv_PathResolver_Clear();

// Number of folders whose listing is cached (for tests and diagnostics).
std::size_t qv_PathResolver_CachedFolders();

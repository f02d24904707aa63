// The paths' part of the file library's record (qvFilesState::paths): the case-blind resolver's cache of
// folder listings, the process's folders and path slots, and the short-name tool's profiles. Only the
// sources of engine/files/paths use it.
#pragma once

#include <time.h>

#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/files/paths/qv_PathResolver.h"
#include "engine/files/paths/qv_ProcessFolders.h"
#include "engine/files/paths/qv_ShortNames.h"
#include "engine/system/locks/qv_Mutex.h"

// One folder's names, grouped by their case-folded spelling.
struct qvFolderListing {
    timespec modified{};  // the folder's modification time when it was listed
    timespec readAt{};    // wall-clock time just before it was listed
    std::unordered_map<std::string, std::vector<std::string>> byFolded;
};

// What a look-up in one folder found.
struct qvPathNameMatch {
    const std::string* name = nullptr;  // the entry to use, null when nothing matched
    bool ambiguous = false;             // several entries differ from the request only in case
};

// The cache of folder listings that resolves paths without regard to case (qv_PathResolver.h says how).
class qvPathResolver {
public:
    bool Resolve(const char* path, QV::PathLeaf leaf, QV::ResolvedPath& out, bool spelt_missing);
    // Resolves an existing path from the listings already cached, touching nothing on disk.
    bool ResolveCached(const char* path, QV::ResolvedPath& out);
    // Drops a folder's listing; with parent_of_entry the path names an entry and its folder is dropped.
    void Forget(const std::string& native_folder, bool parent_of_entry);
    // Drops the listings of every folder above a native path.
    void ForgetChain(const std::string& native_path);
    void Clear();
    std::size_t CachedFolders();

private:
    // The listing of a folder, read on first use; null when the folder cannot be listed.
    qvFolderListing* Listing(const std::string& folder) QV_REQUIRES(m_lock);
    // Matches the components after the base against the folders; takes the lock for the walk.
    bool Walk(const std::vector<std::string>& parts, std::size_t base_parts, QV::PathLeaf leaf, QV::ResolvedPath& out,
              std::vector<std::string>& warnings) QV_EXCLUDES(m_lock);
    // Matches parts[i...] below folder, trying every name of a folder that matches a component (the exact
    // spelling first) until the rest of the path resolves through one of them; budget bounds the number
    // of other names tried on the way.
    bool WalkFrom(const std::string& folder, const std::vector<std::string>& parts, std::size_t i, QV::PathLeaf leaf,
                  QV::ResolvedPath& out, std::vector<std::string>& warnings, int& budget, bool cached_only)
        QV_REQUIRES(m_lock);
    // The names of a folder that match a component without regard to case, the exact spelling first and
    // the rest in byte order; empty when none does or the folder cannot be listed.
    // With cached_only, only a listing already cached is looked at (no disk access).
    std::vector<std::string> Candidates(const std::string& folder, const std::string& name, bool cached_only)
        QV_REQUIRES(m_lock);
    // Looks a name up in a folder, re-reading the listing once when it is out of date.
    qvPathNameMatch Find(const std::string& folder, const std::string& name) QV_REQUIRES(m_lock);
    // Notes an ambiguity the first time it is met; the text is logged by the caller after the lock is
    // released (logging may open a file, which comes back here).
    void WarnAmbiguous(const std::string& folder, const std::string& name, const std::string& chosen,
                       std::vector<std::string>& warnings) QV_REQUIRES(m_lock);

    qvMutex m_lock;
    std::unordered_map<std::string, qvFolderListing> m_folders QV_GUARDED_BY(m_lock);
    // folder + "/" + folded name already reported
    std::unordered_set<std::string> m_warned QV_GUARDED_BY(m_lock);
};

// The process's folders: where it started, where its executable is, and the path slots.
struct qvProcessFoldersState {
    char start[kQvFolderChars] = {};
    char executable[kQvFolderChars] = {};
    char* slots[kQvPathSlots] = {};
};

// The short-name tool's profiles (settable), the data root the console command works under, and the open
// summary file. Main thread only.
struct qvShortNamesState {
    std::int32_t profiles[kQvShortNameProfiles][9] = {
        {0, 8, 3, 8, 30, 30, 30, 40, 8},
        {0, 8, 3, 8, -1, -1, -1, -1, 8},
        {1, 8, 3, 8, -1, -1, -1, -1, 32},
        {0, 8, 3, 8, -1, -1, -1, -1, 8},
    };
    std::string dataRoot;
    int summary = -1;  // the open summary file, or -1
};

struct qvPathsState {
    qvPathResolver resolver;  // its own lock guards it; qv_File_Shutdown empties it
    qvProcessFoldersState folders;
    qvShortNamesState shortNames;
};

// This part of the record (qv_Files_State() made on first use).
qvPathsState& qv_Files_PathsState();

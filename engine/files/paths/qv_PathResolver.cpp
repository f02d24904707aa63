#include "engine/files/paths/qv_PathResolver.h"

#include <dirent.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/files/paths/qv_PathsState.h"
#include "engine/system/diag/qv_Log.h"
#include "engine/system/locks/qv_Mutex.h"

namespace {

// Beyond this many cached folders the cache starts again from empty, so that a long run over many
// folders cannot grow it without bound.
constexpr std::size_t kMaxCachedFolders = 8192;

// How many names other than the first are tried, over a whole walk, where several names of one folder
// match a component: enough for any real tree, and a bound for a hostile one.
constexpr int kMaxOtherNames = 64;

std::string FoldNameCase(std::string_view name) {
    std::string folded(name);
    for (char& c : folded) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return folded;
}

bool SameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

// A folder changed this close to the moment its listing was read may have changed again within the
// same tick of the file system's coarse clock without its time moving: such a listing is re-read on a
// miss even when the time looks unchanged.
constexpr time_t kRacySeconds = 2;

bool ReadListing(const std::string& folder, qvFolderListing& listing) {
    struct stat st {};
    // The clock is read before the folder, so that a change made while listing counts as racy.
    timespec read_at{};
    ::clock_gettime(CLOCK_REALTIME, &read_at);
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return false;
    listing.modified = st.st_mtim;
    listing.readAt = read_at;
    listing.byFolded.clear();
    while (const dirent* entry = ::readdir(dir)) {
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
        listing.byFolded[FoldNameCase(name)].emplace_back(name);
    }
    ::closedir(dir);
    // Byte order makes the choice among case variants the same on every run, whatever order the
    // file system lists them in.
    for (auto& [folded, names] : listing.byFolded) std::sort(names.begin(), names.end());
    return true;
}

qvPathNameMatch FindInListing(const qvFolderListing& listing, const std::string& name) {
    qvPathNameMatch match;
    const auto it = listing.byFolded.find(FoldNameCase(name));
    if (it == listing.byFolded.end() || it->second.empty()) return match;
    const std::vector<std::string>& names = it->second;
    const auto exact = std::find(names.begin(), names.end(), name);
    if (exact != names.end()) {
        match.name = &*exact;
        return match;
    }
    match.name = &names.front();
    match.ambiguous = names.size() > 1;
    return match;
}

}  // namespace

qvFolderListing* qvPathResolver::Listing(const std::string& folder) {
    const auto it = m_folders.find(folder);
    if (it != m_folders.end()) return &it->second;
    qvFolderListing listing;
    if (!ReadListing(folder, listing)) return nullptr;
    if (m_folders.size() >= kMaxCachedFolders) m_folders.clear();
    return &m_folders.emplace(folder, std::move(listing)).first->second;
}

std::vector<std::string> qvPathResolver::Candidates(const std::string& folder, const std::string& name,
                                                    bool cached_only) {
    std::vector<std::string> names;
    const qvFolderListing* listing = nullptr;
    if (cached_only) {
        const auto cached = m_folders.find(folder);
        if (cached == m_folders.end()) return names;
        listing = &cached->second;
    } else {
        if (!Find(folder, name).name) return names;  // reads the listing, again when it is out of date
        listing = Listing(folder);
        if (!listing) return names;
    }
    const auto it = listing->byFolded.find(FoldNameCase(name));
    if (it == listing->byFolded.end()) return names;
    names.reserve(it->second.size());
    if (std::find(it->second.begin(), it->second.end(), name) != it->second.end()) names.push_back(name);
    for (const std::string& other : it->second)
        if (other != name) names.push_back(other);
    return names;
}

qvPathNameMatch qvPathResolver::Find(const std::string& folder, const std::string& name) {
    qvFolderListing* listing = Listing(folder);
    if (!listing) return {};
    qvPathNameMatch match = FindInListing(*listing, name);
    if (match.name) return match;
    // A miss may come from a listing made before someone else created the file: re-read the folder
    // when it changed since.
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0) {
        m_folders.erase(folder);
        return {};
    }
    const bool racy = listing->readAt.tv_sec - listing->modified.tv_sec < kRacySeconds;
    if (SameTime(st.st_mtim, listing->modified) && !racy) return {};
    if (!ReadListing(folder, *listing)) {
        m_folders.erase(folder);
        return {};
    }
    return FindInListing(*listing, name);
}

void qvPathResolver::WarnAmbiguous(const std::string& folder, const std::string& name, const std::string& chosen,
                                   std::vector<std::string>& warnings) {
    if (!m_warned.insert(folder + "/" + FoldNameCase(name)).second) return;
    warnings.push_back("Path warning: several names in \"" + folder + "\" match \"" + name +
                       "\" without regard to case; using \"" + chosen + "\"");
}

namespace {

// Joins a folder and a name without doubling the root's "/".
std::string JoinPath(const std::string& folder, const std::string& name) {
    std::string joined = folder;
    if (joined.empty() || joined.back() != '/') joined += '/';
    joined += name;
    return joined;
}

// Splits a native path into components from the root, folding "." and ".." the way Windows does. A
// relative path is taken from the working folder; *base_parts receives how many leading components
// came from it and are still there after the path's own ".." folded into it ("..\x" climbs out of the
// working folder): they are real as they stand and are not matched.
bool SplitAbsolute(const std::string& native, std::vector<std::string>& parts, std::size_t* base_parts) {
    parts.clear();
    std::size_t real = 0;
    const auto add_components = [&parts, &real](std::string_view text) {
        std::size_t start = 0;
        while (start <= text.size()) {
            std::size_t end = text.find('/', start);
            if (end == std::string_view::npos) end = text.size();
            const std::string_view part = text.substr(start, end - start);
            if (part == "..") {
                if (!parts.empty()) parts.pop_back();
                real = std::min(real, parts.size());
            } else if (!part.empty() && part != ".") {
                parts.emplace_back(part);
            }
            start = end + 1;
        }
    };
    if (native.empty() || native.front() != '/') {
        char cwd[4096];
        if (!::getcwd(cwd, sizeof cwd)) return false;
        add_components(cwd);
    }
    real = parts.size();
    add_components(native);
    if (base_parts) *base_parts = real;
    return true;
}

std::string JoinComponents(const std::vector<std::string>& parts, std::size_t count) {
    std::string joined = "/";
    for (std::size_t i = 0; i < count; ++i) joined = JoinPath(joined, parts[i]);
    return joined;
}

}  // namespace

bool qvPathResolver::Resolve(const char* path, QV::PathLeaf leaf, QV::ResolvedPath& out, bool spelt_missing) {
    const std::string spelt = qv_Path_ToNative(path);
    if (spelt.empty()) return false;

    // Exact spelling first: no listing is needed for a path that exists as given.
    struct stat st {};
    if (!spelt_missing && ::lstat(spelt.c_str(), &st) == 0) {
        out.native = spelt;
        out.exists = true;
        return true;
    }

    std::vector<std::string> parts;
    std::size_t base_parts = 0;
    if (!SplitAbsolute(spelt, parts, &base_parts) || parts.size() <= base_parts) return false;

    std::vector<std::string> warnings;
    const bool found = Walk(parts, base_parts, leaf, out, warnings);
    for (const std::string& warning : warnings) qv_Log("%s", warning.c_str());
    return found;
}

bool qvPathResolver::Walk(const std::vector<std::string>& parts, std::size_t base_parts, QV::PathLeaf leaf,
                          QV::ResolvedPath& out, std::vector<std::string>& warnings) {
    qvLockGuard guard(m_lock);
    int budget = kMaxOtherNames;
    return WalkFrom(JoinComponents(parts, base_parts), parts, base_parts, leaf, out, warnings, budget, false);
}

bool qvPathResolver::ResolveCached(const char* path, QV::ResolvedPath& out) {
    const std::string spelt = qv_Path_ToNative(path);
    std::vector<std::string> parts;
    std::size_t base_parts = 0;
    if (spelt.empty() || !SplitAbsolute(spelt, parts, &base_parts) || parts.size() <= base_parts) return false;
    std::vector<std::string> warnings;
    bool found = false;
    {
        qvLockGuard guard(m_lock);
        int budget = kMaxOtherNames;
        found = WalkFrom(JoinComponents(parts, base_parts), parts, base_parts, QV::PathLeaf::Existing, out, warnings,
                         budget, true);
    }
    for (const std::string& warning : warnings) qv_Log("%s", warning.c_str());
    return found;
}

bool qvPathResolver::WalkFrom(const std::string& folder, const std::vector<std::string>& parts, std::size_t i,
                              QV::PathLeaf leaf, QV::ResolvedPath& out, std::vector<std::string>& warnings, int& budget,
                              bool cached_only) {
    if (i == parts.size()) {
        out.native = folder;
        out.exists = true;
        return true;
    }
    const bool last = i + 1 == parts.size();
    // Copies: the walk below may read listings again, which would move the names.
    const std::vector<std::string> names = Candidates(folder, parts[i], cached_only);
    if (names.empty()) {
        if (last && leaf == QV::PathLeaf::Create && Listing(folder)) {
            out.native = JoinPath(folder, parts[i]);
            out.exists = false;
            return true;
        }
        return false;
    }
    for (std::size_t k = 0; k < names.size(); ++k) {
        if (k > 0 && --budget < 0) return false;
        if (!WalkFrom(JoinPath(folder, names[k]), parts, i + 1, leaf, out, warnings, budget, cached_only)) continue;
        if (names.size() > 1 && names[k] != parts[i]) WarnAmbiguous(folder, parts[i], names[k], warnings);
        return true;
    }
    return false;
}

void qvPathResolver::Forget(const std::string& native_folder, bool parent_of_entry) {
    std::vector<std::string> parts;
    if (!SplitAbsolute(native_folder, parts, nullptr)) return;
    if (parent_of_entry) {
        if (parts.empty()) return;
        parts.pop_back();
    }
    const std::string folder = JoinComponents(parts, parts.size());
    qvLockGuard guard(m_lock);
    m_folders.erase(folder);
}

void qvPathResolver::ForgetChain(const std::string& native_path) {
    std::vector<std::string> parts;
    if (!SplitAbsolute(native_path, parts, nullptr)) return;
    qvLockGuard guard(m_lock);
    for (std::size_t count = parts.size(); count-- > 0;) m_folders.erase(JoinComponents(parts, count));
}

void qvPathResolver::Clear() {
    qvLockGuard guard(m_lock);
    m_folders.clear();
    m_warned.clear();
}

std::size_t qvPathResolver::CachedFolders() {
    qvLockGuard guard(m_lock);
    return m_folders.size();
}

std::string qv_Path_ToNative(const char* path) {
    std::string native;
    if (!path || !*path) return native;
    const std::size_t length = std::strlen(path);
    std::size_t start = 0;
    const bool drive = length >= 2 && path[1] == ':' &&
                       ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
    if (drive) {
        // The rest of a drive path is taken from the root.
        start = 2;
        while (start < length && (path[start] == '\\' || path[start] == '/')) ++start;
        native = "/";
    }
    native.append(path + start, length - start);
    std::replace(native.begin(), native.end(), '\\', '/');
    return native;
}

bool qv_PathResolver_Resolve(const char* path, QV::PathLeaf leaf, QV::ResolvedPath& out, bool spelt_missing) {
    return qv_Files_PathsState().resolver.Resolve(path, leaf, out, spelt_missing);
}

void qv_PathResolver_FolderChanged(const std::string& native_folder) {
    qv_Files_PathsState().resolver.Forget(native_folder, false);
}

void qv_PathResolver_EntryChanged(const std::string& native_path) {
    qv_Files_PathsState().resolver.Forget(native_path, true);
}

bool qv_PathResolver_ResolveCached(const char* path, QV::ResolvedPath& out) {
    return qv_Files_PathsState().resolver.ResolveCached(path, out);
}

bool qv_PathResolver_ResolveAgain(const char* path, QV::PathLeaf leaf, const std::string& stale_native,
                                  QV::ResolvedPath& out) {
    qvPathResolver& resolver = qv_Files_PathsState().resolver;
    resolver.ForgetChain(stale_native);
    return resolver.Resolve(path, leaf, out, false);
}

void qv_PathResolver_Clear() { qv_Files_PathsState().resolver.Clear(); }

std::size_t qv_PathResolver_CachedFolders() { return qv_Files_PathsState().resolver.CachedFolders(); }

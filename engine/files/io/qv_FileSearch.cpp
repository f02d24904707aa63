/*
 * Runs folder searches whose state sits in the caller's qvFindData record, while the hook tables
 * are shared by all threads. qv_FindFirst fills in folder and pattern, starts either the content
 * source alone or the archive and disk halves, and flags which of them answered. qv_FindNext picks
 * the source of each name from those flags, and qv_FindClose must follow to close the disk
 * listing. The disk half keeps one matching entry in hand and reads times and sizes only on
 * request. The single-name lookup and the tree walk are built from these steps.
 */
#include "engine/files/io/qv_FileSearch.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "engine/files/io/qv_FileTime.h"
#include "engine/files/paths/qv_PathResolver.h"
#include "engine/files/io/qv_FileIOState.h"
#include "engine/system/diag/qv_Error.h"

namespace {

constexpr int kFound = 0;
constexpr int kNothingFound = QV_ERR_NOT_FOUND;
constexpr int kOtherFolder = 60;
constexpr std::size_t kForEachPathChars = 525;
constexpr int kForEachMaxDepth = 64;

// Gives null while the archives are inactive, so new searches skip them. qv_FindNext loads the
// table itself, so a search already begun goes on reading archives after they turn inactive.
const qvFindArchiveSearch* Archives() {
    const qvFindArchiveSearch* archives = qv_Files_IOState().search.archives.load(std::memory_order_acquire);
    return archives && archives->active && archives->active() ? archives : nullptr;
}

std::uint32_t ArchiveOptions() {
    const qvFindArchiveSearch* archives = qv_Files_IOState().search.archives.load(std::memory_order_acquire);
    return archives && archives->options ? archives->options() : 0;
}

bool DiskAllowed() {
    const qvFindContentSearch* content = qv_Files_IOState().search.content.load(std::memory_order_acquire);
    return !content || !content->disk_allowed || content->disk_allowed();
}

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// Folds ASCII letters only; the bytes of other letters must match exactly.
char FoldCase(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// "*" and "?" over a whole name, letters compared without regard to case; "*" backtracks.
bool MatchName(const char* pattern, const char* name) {
    // star is the place in the pattern just after the last "*", resume the place in the name where
    // that "*" stops. Each mismatch gives the "*" one more character: "*.lua" against "a.b.lua"
    // first fails at "a", then at "b" after the first dot, and goes on until ".lua" meets the end.
    const char* star = nullptr;
    const char* resume = nullptr;
    while (*name) {
        if (*pattern == '*') {
            star = ++pattern;
            resume = name;
        } else if (*pattern == '?' || (*pattern && FoldCase(*pattern) == FoldCase(*name))) {
            ++pattern;
            ++name;
        } else if (star) {
            pattern = star;
            name = ++resume;
        } else {
            return false;
        }
    }
    while (*pattern == '*') ++pattern;
    return *pattern == '\0';
}

// Windows matching: a pattern ending in "." or ".*" also matches a name without any extension, as
// if the name ended in "." ("*.*" matches "README", "name.*" matches "name").
bool MatchWindows(const char* pattern, const char* name) {
    if (MatchName(pattern, name)) return true;
    const std::size_t length = std::strlen(pattern);
    const bool dot_ending = (length >= 1 && pattern[length - 1] == '.') ||
                            (length >= 2 && pattern[length - 2] == '.' && pattern[length - 1] == '*');
    // Only names without a dot get a second try. For "name.*" and "name" it compares the pattern
    // with "name.", where the "*" stands for nothing.
    if (!dot_ending || std::strchr(name, '.')) return false;
    char dotted[kQvFindPathChars + 1];
    const std::size_t name_length = std::strlen(name);
    if (name_length + 1 >= sizeof dotted) return false;
    std::memcpy(dotted, name, name_length);
    dotted[name_length] = '.';
    dotted[name_length + 1] = '\0';
    return MatchName(pattern, dotted);
}

// The last component of a pattern (what the disk matches names against).
const char* PatternName(const char* pattern) {
    const char* name = pattern;
    for (const char* p = pattern; *p; ++p)
        if (IsSeparator(*p)) name = p + 1;
    return name;
}

// Copies folder into field, adding a separator unless it is empty or ends in one. False when it does
// not fit.
bool CopyFolder(char (&field)[kQvFindPathChars], const char* folder) {
    const std::size_t length = std::strlen(folder);
    const bool add = length > 0 && !IsSeparator(folder[length - 1]);
    // The added separator counts too: 258 characters plus "\" and the terminator fill the 260, so
    // 259 without a closing separator are refused. An empty folder stays empty.
    if (length + (add ? 1 : 0) >= kQvFindPathChars) return false;
    std::memcpy(field, folder, length);
    if (add) field[length] = '\\';
    field[length + (add ? 1 : 0)] = '\0';
    return true;
}

// Folder texts compared without regard to letter case, "/" and "\" alike.
bool SameFolder(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b) {
        if (IsSeparator(*a) && IsSeparator(*b)) continue;
        if (FoldCase(*a) != FoldCase(*b)) return false;
    }
    return *a == *b;
}

// ---- The disk half ----

struct DiskSearch {
    DIR* dir = nullptr;
};

bool IsDotName(const char* name) { return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')); }

// The attributes that the filters need, from the listing and (for links and unknown kinds) a stat.
std::uint32_t EntryKind(DIR* dir, const dirent* entry) {
    std::uint32_t attributes = 0;
    // The listing's own kind saves a stat for plain files and folders. Flag 0 makes fstatat follow
    // links, so a link to a folder counts as a folder and a broken link does not.
    bool folder = entry->d_type == DT_DIR;
    if (entry->d_type == DT_UNKNOWN || entry->d_type == DT_LNK) {
        struct stat st {};
        folder = ::fstatat(::dirfd(dir), entry->d_name, &st, 0) == 0 && S_ISDIR(st.st_mode);
    }
    if (folder) attributes |= kQvFileAttr_Folder;
    if (entry->d_name[0] == '.' && !IsDotName(entry->d_name)) attributes |= kQvFileAttr_Hidden;
    return attributes ? attributes : kQvFileAttr_Normal;
}

// Reads on to the next name matching the pattern into the record's entry; false at the end.
bool DiskRead(qvFindData* search) {
    DIR* dir = static_cast<DIR*>(search->disk);
    if (!dir) return false;
    const char* pattern = PatternName(search->pattern);
    while (const dirent* entry = ::readdir(dir)) {
        if (!MatchWindows(pattern, entry->d_name)) continue;
        const std::size_t length = std::strlen(entry->d_name);
        if (length >= sizeof search->entry.name) continue;  // cannot be named through the layer
        search->entry = qvFindEntry{};
        std::memcpy(search->entry.name, entry->d_name, length + 1);
        search->entry.attributes = EntryKind(dir, entry);
        search->entry_details = 0;
        return true;
    }
    search->entry.attributes = 0;
    search->entry.name[0] = '\0';
    return false;
}

}  // namespace

int qv_Find_Begin(qvFindData* search) {
    if (!search) return kNothingFound;
    std::string folder = search->folder;
    const char* pattern_name = PatternName(search->pattern);
    folder.append(search->pattern, static_cast<std::size_t>(pattern_name - search->pattern));
    while (!folder.empty() && IsSeparator(folder.back()) && folder.size() > 1) folder.pop_back();
    // One character, not an assignment of ".": g++ 12 at -O3 warns -Wrestrict on that, wrongly.
    if (folder.empty()) folder.push_back('.');
    QV::ResolvedPath resolved;
    if (!qv_PathResolver_Resolve(folder.c_str(), QV::PathLeaf::Existing, resolved)) return kNothingFound;
    DIR* dir = ::opendir(resolved.native.c_str());
    // Only a folder reported missing is resolved once more, with the failed native path passed
    // along; other errors end the search.
    if (!dir && errno == ENOENT && qv_PathResolver_ResolveAgain(folder.c_str(), QV::PathLeaf::Existing, resolved.native, resolved))
        dir = ::opendir(resolved.native.c_str());
    if (!dir) return kNothingFound;
    search->disk = dir;
    // One entry is read now so that the result can tell whether something matched. It may be "."
    // or a hidden one, so 0 does not promise that qv_Find_Next gives a name.
    if (DiskRead(search)) {
        search->first_pending = 1;
        return kFound;
    }
    ::closedir(dir);
    search->disk = nullptr;
    return kNothingFound;
}

// May be called twice, or when no listing was opened, because closing sets disk to null.
int qv_Find_End(qvFindData* search) {
    if (!search) return kFound;
    if (search->disk) ::closedir(static_cast<DIR*>(search->disk));
    search->disk = nullptr;
    search->disk_open = 0;
    return kFound;
}

namespace {

bool Wanted(const qvFindEntry& entry, bool want_files, bool want_folders) {
    // "." and ".." need their own test, as EntryKind does not mark them hidden.
    if (IsDotName(entry.name) || (entry.attributes & (kQvFileAttr_Hidden | kQvFileAttr_System))) return false;
    const bool folder = (entry.attributes & kQvFileAttr_Folder) != 0;
    return folder ? want_folders : want_files;
}

}  // namespace

const char* qv_Find_Next(qvFindData* search, bool want_files, bool want_folders) {
    if (!search) return nullptr;
    for (;;) {
        // The entry held by qv_Find_Begin is judged first; reading on at once would lose it.
        if (search->first_pending) {
            search->first_pending = 0;
        } else if (!DiskRead(search)) {
            return nullptr;
        }
        if (Wanted(search->entry, want_files, want_folders)) return search->entry.name;
    }
}

namespace {

void FillDetails(qvFindData* search) {
    // One stat serves each entry. If it fails, the flag stays 0, so times and size remain 0 and
    // the next request tries again.
    if (search->entry_details || !search->disk) return;
    struct stat st {};
    if (::fstatat(::dirfd(static_cast<DIR*>(search->disk)), search->entry.name, &st, 0) != 0) return;
    qvFindEntry& entry = search->entry;
    entry.size = S_ISDIR(st.st_mode) ? 0 : static_cast<std::uint64_t>(st.st_size);
    // On Linux st_ctim is the last status change; struct stat has no creation time.
    entry.creation_time = qv_File_UnixToFileTime(st.st_ctim.tv_sec, st.st_ctim.tv_nsec);
    entry.access_time = qv_File_UnixToFileTime(st.st_atim.tv_sec, st.st_atim.tv_nsec);
    entry.write_time = qv_File_UnixToFileTime(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
    // Tests the owner's write bit, whoever runs the process. Normal cannot stay beside another
    // bit, so a plain file goes from 0x80 to 0x1.
    if (!(st.st_mode & S_IWUSR)) {
        entry.attributes |= kQvFileAttr_ReadOnly;
        entry.attributes &= ~kQvFileAttr_Normal;
    }
    search->entry_details = 1;
}

// ---- The tree walk ----

void ForEachIn(const std::string& folder, const char* pattern, void* user, qvFindCallback callback, int depth) {
    std::string cut = folder.substr(0, kQvFindPathChars - 2);
    // Each level has its own record, so a nested search does not disturb its parent's; the heap
    // keeps them off the recursion's stack.
    auto search = std::make_unique<qvFindData>();
    // Folders are listed with "*", since the caller's "*.lua" would miss folders without that
    // ending. At depth 64 a folder's files are still visited, but its sub-folders are not.
    if (depth < kForEachMaxDepth && qv_FindFirst(cut.c_str(), "*", search.get(), true) == kFound) {
        while (const char* name = qv_FindNextFolder(search.get()))
            ForEachIn((cut + "/" + name).substr(0, kForEachPathChars - 1), pattern, user, callback, depth + 1);
        qv_FindClose(cut.c_str(), search.get());
    }
    *search = qvFindData{};
    // Picks the files in a second search. The record is zeroed first because qv_FindFirst sets
    // source flags but does not clear old ones.
    if (qv_FindFirst(cut.c_str(), pattern, search.get(), true) == kFound) {
        while (const char* name = qv_FindNextFile(search.get())) {
            const std::string path = (cut + "/" + name).substr(0, kForEachPathChars - 1);
            callback(path.c_str(), user);
        }
        qv_FindClose(cut.c_str(), search.get());
    }
}

}  // namespace

// The release store pairs with the acquire loads, so a thread that sees the pointer also sees the
// table as filled before this call.
void qv_Find_SetArchiveSearch(const qvFindArchiveSearch* search) {
    qv_Files_IOState().search.archives.store(search, std::memory_order_release);
}

void qv_Find_SetContentSearch(const qvFindContentSearch* search) {
    qv_Files_IOState().search.content.store(search, std::memory_order_release);
}

int qv_FindFirst(const char* folder, const char* pattern, qvFindData* search, bool content_only) {
    if (!folder || !search) return kNothingFound;
    if (!pattern) pattern = "*.*";
    if (!CopyFolder(search->folder, folder) || std::strlen(pattern) >= kQvFindPathChars) return kNothingFound;
    std::strcpy(search->pattern, pattern);

    if (content_only) {
        const qvFindContentSearch* content = qv_Files_IOState().search.content.load(std::memory_order_acquire);
        // close runs even when first found nothing, so the hook must accept a search that did not
        // start; content_open is not set then.
        if (!content || !content->first || content->first(search) != kFound) {
            if (content && content->close) content->close(search);
            return kNothingFound;
        }
        search->content_open = 1;
        search->first_pending = 1;
        return kFound;
    }

    const qvFindArchiveSearch* archives = Archives();
    const bool archive_found = archives && archives->first && archives->first(search) == kFound;
    // The disk half starts even when the archives matched, because qv_FindNext decides about
    // hiding it by the names that really come out.
    const bool disk_found = DiskAllowed() && qv_Find_Begin(search) == kFound;
    if (!archive_found && !disk_found) return kNothingFound;
    if (archive_found) search->archive_open = 1;
    if (disk_found) {
        search->disk_open = 1;
        if (ArchiveOptions() & kQvFindOption_ArchivesHideDisk) search->archives_hide_disk = 1;
    }
    // Also set when only the archives matched and no disk entry is held; qv_FindNext then stays
    // off the disk because disk_open is 0.
    search->first_pending = 1;
    return kFound;
}

const char* qv_FindNext(bool want_files, bool want_folders, qvFindData* search) {
    if (!search) return nullptr;
    if (search->content_open) {
        const qvFindContentSearch* content = qv_Files_IOState().search.content.load(std::memory_order_acquire);
        return content && content->next ? content->next(search, want_files, want_folders) : nullptr;
    }
    const qvFindArchiveSearch* archives = qv_Files_IOState().search.archives.load(std::memory_order_acquire);
    const auto archive_next = [&]() -> const char* {
        if (!search->archive_open || !archives || !archives->next) return nullptr;
        return archives->next(search, want_files, want_folders);
    };
    if (!(ArchiveOptions() & kQvFindOption_DiskFirst)) {
        if (const char* name = archive_next()) {
            search->archive_returned = 1;
            return name;
        }
        // Hiding takes effect only once an archive name has come out. If the archives matched just
        // folders and the caller wants files, archive_returned stays 0 and the disk's files still
        // follow.
        if (!search->disk_open || (search->archive_returned && search->archives_hide_disk)) return nullptr;
        return qv_Find_Next(search, want_files, want_folders);
    }
    // In this order archives_hide_disk is not looked at; archive names follow when the disk has no
    // more.
    if (search->disk_open) {
        if (const char* name = qv_Find_Next(search, want_files, want_folders)) return name;
    }
    return archive_next();
}

const char* qv_FindNextFile(qvFindData* search) { return qv_FindNext(true, false, search); }
const char* qv_FindNextFolder(qvFindData* search) { return qv_FindNext(false, true, search); }
const char* qv_FindNextAny(qvFindData* search) { return qv_FindNext(true, true, search); }

int qv_FindClose(const char* folder, qvFindData* search) {
    if (!folder || !search) return kOtherFolder;
    char given[kQvFindPathChars];
    std::string cut(folder, ::strnlen(folder, kQvFindPathChars - 1));
    // Builds the text as qv_FindFirst did, so "data/levels" closes a search begun on
    // "Data\Levels". A mismatch returns before anything is released.
    if (!CopyFolder(given, cut.c_str()) || !SameFolder(given, search->folder)) return kOtherFolder;
    qv_Find_End(search);
    if (search->content_open) {
        const qvFindContentSearch* content = qv_Files_IOState().search.content.load(std::memory_order_acquire);
        if (content && content->close) content->close(search);
        search->content_open = 0;
    }
    return kFound;
}

const qvFindEntry* qv_Find_CurrentEntry(qvFindData* search) {
    // Describes the disk half's entry, not the last name returned: while archive names come out
    // first, it is the disk entry still held.
    if (!search || !search->disk || search->entry.name[0] == '\0') return nullptr;
    FillDetails(search);
    return &search->entry;
}

int qv_Find_OneName(const char* path, qvFindEntry* out) {
    if (!path) return kNothingFound;
    const char* name = PatternName(path);
    if (std::strlen(name) >= kQvFindPathChars) return kNothingFound;
    auto search = std::make_unique<qvFindData>();
    const std::string folder(path, static_cast<std::size_t>(name - path));
    if (!CopyFolder(search->folder, folder.c_str())) return kNothingFound;
    std::strcpy(search->pattern, name);
    if (qv_Find_Begin(search.get()) != kFound) return kNothingFound;
    bool found = false;
    // qv_Find_Begin already holds an entry, so it is tested before another is read. Hidden entries
    // count here, unlike in qv_Find_Next.
    do {
        if (!IsDotName(search->entry.name)) {
            found = true;
            if (out) *out = *qv_Find_CurrentEntry(search.get());
            break;
        }
    } while (DiskRead(search.get()));
    qv_Find_End(search.get());
    return found ? kFound : kNothingFound;
}

int qv_FindFile(const char* path, qvFindEntry* out) {
    if (!path) return kNothingFound;
    const qvFindArchiveSearch* archives = Archives();
    // An archive hit leaves out untouched, so 0 alone does not mean that it was filled.
    if (archives && archives->holds && archives->holds(path)) return kFound;
    if (!DiskAllowed()) return kNothingFound;
    return qv_Find_OneName(path, out);
}

int qv_FindForEach(const char* folder, const char* pattern, void* user, qvFindCallback callback) {
    if (!folder || !callback) return 0;
    std::string cut_pattern(pattern ? pattern : "*.*");
    cut_pattern.resize(std::min<std::size_t>(cut_pattern.size(), kQvFindPathChars - 1));
    ForEachIn(folder, cut_pattern.c_str(), user, callback, 0);
    return 0;
}

// Asked of the file system directly rather than by making the folder current and changing back: the
// current folder is the whole process's, and another thread's relative paths would meanwhile resolve in
// the folder asked about. So there is no current folder to lose, and no fatal error to report when it
// cannot be read or restored.
bool qv_FolderExists(const char* path) {
    QV::ResolvedPath resolved;
    if (!path || !*path || !qv_PathResolver_Resolve(path, QV::PathLeaf::Existing, resolved)) return false;
    struct stat st {};
    // stat follows links, so a link to a folder counts as one.
    return ::stat(resolved.native.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void qv_File_SetUserPointer(void* pointer) {
    qv_Files_IOState().search.userPointer.store(pointer, std::memory_order_release);
}
void* qv_File_GetUserPointer() { return qv_Files_IOState().search.userPointer.load(std::memory_order_acquire); }

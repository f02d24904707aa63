/*
 * Puts mounted WAD archives in front of the game's file access by replacing the file layer's
 * callback table with its own and keeping the previous table in `saved` for disk access. An open
 * looks its path up through the mount list and yields an entry handle, or goes to disk, in an
 * order set by the layer flags; later calls on the handle are routed by its kind. Directory
 * searches walk the same list and keep their place in the search record. One lock guards the
 * mounts and the access profile, while the flags, the open count and the suspension count are
 * atomic. A suspension makes opens and searches bypass the archives.
 */
#include "engine/files/wad/qv_WADMount.h"

#include <strings.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <list>
#include <string>
#include <vector>

#include "engine/files/io/qv_FileIO.h"
#include "engine/files/wad/qv_WADState.h"
#include "engine/files/zip/qv_WadInflate.h"
#include "engine/system/diag/qv_Debug.h"
#include "engine/system/diag/qv_Log.h"
#include "engine/system/locks/qv_Mutex.h"
#include "engine/system/memory/qv_Memory.h"
#include "engine/system/text/qv_Wildcard.h"

namespace {

// A longer path is never looked up in the archives; it counts as not found there, so an open can
// still go on to disk.
constexpr std::size_t kMaxLookupChars = 511;
constexpr std::size_t kProfileNameChars = 127;
constexpr std::size_t kWholePiece = 1u << 20;
constexpr char kProfileHeader[] = "WAD PROFILE V2.0";  // written with its terminating zero

// Null gives an empty string. The cast to unsigned char matters because toupper is undefined for
// negative char values.
std::string Upper(const char* text) {
    std::string out = text ? text : "";
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Upper-cased components, split at "\" and "/", empty ones skipped.
std::vector<std::string> Components(const char* path) {
    // "data\maps//a.txt" becomes DATA, MAPS, A.TXT. The upper-casing is what makes lookups ignore
    // case, since archive names are compared exactly and are stored in upper case.
    std::vector<std::string> parts;
    std::string part;
    for (const char* c = path;; ++c) {
        if (*c == '\\' || *c == '/' || *c == '\0') {
            if (!part.empty()) parts.push_back(part);
            part.clear();
            if (*c == '\0') break;
            continue;
        }
        part += static_cast<char>(std::toupper(static_cast<unsigned char>(*c)));
    }
    return parts;
}

const qvWADDir* Subfolder(const qvWADDir* folder, const std::string& name) {
    for (const qvWADDir* sub = folder->first_subfolder; sub; sub = sub->next)
        if (name == sub->name) return sub;
    return nullptr;
}

// The entry at the path's components in one archive; a ".." that names no subfolder drops itself and
// the component before it, and the lookup starts again.
qvWADEntry* LookUp(const qvWADArchive* archive, std::vector<std::string> parts) {
    if (!archive->root) return nullptr;
    for (;;) {
        // The first component must be the root folder's name and the last is the entry, so at
        // least two are needed. This is tested again after every ".." removal, which may have
        // taken the root name away.
        if (parts.size() < 2 || parts[0] != archive->root->name) return nullptr;
        const qvWADDir* folder = archive->root;
        bool again = false;
        for (std::size_t i = 1; i + 1 < parts.size(); ++i) {
            const qvWADDir* sub = Subfolder(folder, parts[i]);
            if (sub) {
                folder = sub;
                continue;
            }
            if (parts[i] != "..") return nullptr;
            // With DATA, MAPS, "..", A.TXT the ".." stands at i = 2, so components 1 and 2 go and
            // DATA, A.TXT is looked up afresh. MAPS must exist as a folder for the walk to get
            // that far. Since i starts at 1 there is a component to drop, and each restart
            // shortens the list by two, so the outer loop ends.
            parts.erase(parts.begin() + static_cast<std::ptrdiff_t>(i - 1), parts.begin() + static_cast<std::ptrdiff_t>(i + 1));
            again = true;
            break;
        }
        if (again) continue;
        for (qvWADEntry* entry = folder->first_entry; entry; entry = entry->next)
            if (parts.back() == entry->name) return entry;
        return nullptr;
    }
}

// The first mounted archive holding the path, with the entry; the layer's lock is taken here.
qvWADEntry* FindIn(const char* path, qvWADArchive** archive_out) {
    if (!path || std::strlen(path) > kMaxLookupChars) return nullptr;
    const std::vector<std::string> parts = Components(path);
    qvWADLayer& l = qv_Files_WADState().mounts;
    qvLockGuard guard(l.lock);
    // List order decides which archive wins when several hold the same path: the newest mount
    // comes first, and inside a mount the order that Insert keeps.
    for (qvWADMount* mount = l.mounts; mount; mount = mount->next)
        for (const qvWADMount::Archive& a : mount->archives)
            if (qvWADEntry* entry = LookUp(a.archive, parts)) {
                *archive_out = a.archive;
                return entry;
            }
    return nullptr;
}

// Makes the archive current and sets its position to the entry's data; the offset of those data.
bool MakeCurrentAt(qvWADArchive* archive, const qvWADEntry* entry, std::uint32_t& offset) {
    // An archive in memory has no file handle to return, so a null result is a failure only when
    // there is no block either.
    if (!qv_WAD_MakeCurrent(archive) && !archive->block) return false;
    // The offset is chosen from the old position before the position moves to it. For an entry
    // stored several times, this favours a copy at or after the place last used.
    offset = qv_WAD_EntryDataOffset(archive, entry);
    archive->current_position = offset;
    return true;
}

// Tells archive entries from disk handles in every callback below. A handle that fails this test
// is passed to the saved callbacks.
bool IsWadEntryHandle(const qvFileHandle* handle) {
    return handle && handle->kind == kQvFileKind_WadEntry && handle->source;
}

// ---- The access profile --------------------------------------------------------------------------------

void Record(const char* name) {
    qvWADLayer& l = qv_Files_WADState().mounts;
    // Reads the flag without the lock so that opens cost little while no profile is kept;
    // l.profile is tested again under the lock because qv_WAD_Shutdown may have ended the profile
    // in between.
    if (!name || !(l.flags.load() & kQvWADLayer_Profile)) return;
    const std::size_t length = std::strlen(name);
    if (length >= 4 && strcasecmp(name + length - 4, ".wad") == 0) return;
    const std::string upper = Upper(name);
    qvLockGuard guard(l.lock);
    if (!l.profile) return;
    bool prefixed = false;
    for (const qvWADProfilePrefix& prefix : l.prefixes)
        if (prefix.enabled && upper.compare(0, prefix.text.size(), prefix.text) == 0) prefixed = true;
    bool recorded = false;
    // A name is normally listed once. A record with pending 0 stops a repeat, while one with
    // pending above 0 uses up one allowance and lets the search go on. With a single record at
    // pending 1, the next open lowers it to 0 and appends a second record, and the open after that
    // adds nothing. A name under an enabled prefix is appended on each open.
    for (qvWADProfileName& entry : l.names) {
        if (entry.name != upper) continue;
        if (entry.pending == 0) {
            recorded = true;
            break;
        }
        --entry.pending;
    }
    if (prefixed || !recorded) l.names.push_back(qvWADProfileName{upper, 0});
}

// ---- The installed callbacks -------------------------------------------------------------------------------

qvFileHandle* OpenOnDisk(const char* path, const char* mode) {
    // Calls the saved callback directly. Going through the file layer's public open would come
    // back to LayerOpen once the layer is installed.
    const qvFileCallbacks& saved = qv_Files_WADState().mounts.saved;
    return saved.open ? saved.open(path, mode) : nullptr;
}

qvFileHandle* ArchiveOpen(const char* path, const char* mode) {
    // Entries can only be read, so a mode without an "r" never reaches the archives. Null here
    // means "not served from an archive", and LayerOpen decides what happens next.
    if (qv_WAD_IsSuspended() || !std::strpbrk(mode, "rR")) return nullptr;
    qvWADArchive* archive = nullptr;
    const qvWADEntry* entry = FindIn(path, &archive);
    std::uint32_t offset = 0;
    if (!entry || !MakeCurrentAt(archive, entry, offset)) return nullptr;
    return qv_WAD_OpenEntry(archive, offset, entry->size, &qv_Files_WADState().mounts.saved);
}

qvFileHandle* LayerOpen(const char* path, const char* mode) {
    if (!path || !mode) return nullptr;
    qvWADLayer& l = qv_Files_WADState().mounts;
    // "+" counts as writing. In archives-only mode, "r+b" on a path that no archive holds
    // therefore still goes to disk, while "rb" on the same path fails.
    const bool write = std::strpbrk(mode, "wWaA+") != nullptr;
    const std::uint32_t flags = l.flags.load();
    qvFileHandle* handle = nullptr;
    if (flags & kQvWADLayer_DiskFirst) {
        handle = OpenOnDisk(path, mode);
        if (!handle) handle = ArchiveOpen(path, mode);
    } else {
        handle = ArchiveOpen(path, mode);
        if (!handle) {
            // A suspended open passes this test, so the module can still reach its own WAD files
            // on disk while the game is limited to archives.
            if ((flags & kQvWADLayer_ArchivesOnly) && !qv_WAD_IsSuspended() && !write) return nullptr;
            handle = OpenOnDisk(path, mode);
        }
    }
    if (handle) {
        // The module's own opens (suspended) are not the game's reads.
        if ((mode[0] == 'r' || (mode[0] && mode[1] == 'R')) && !qv_WAD_IsSuspended()) Record(path);
        // Counts disk and archive handles alike; LayerClose takes the count down again.
        l.openCount.fetch_add(1);
    }
    return handle;
}

int LayerClose(qvFileHandle* handle) {
    if (!handle || !handle->in_use) return -1;
    qvWADLayer& l = qv_Files_WADState().mounts;
    std::uint32_t open = l.openCount.load();
    // Lowers the count but stops at zero. A handle opened before the layer was installed was never
    // counted, and a plain subtraction on closing it would wrap the unsigned count.
    while (open > 0 && !l.openCount.compare_exchange_weak(open, open - 1)) {
    }
    if (IsWadEntryHandle(handle)) return qv_WAD_CloseEntry(handle);
    return l.saved.close ? l.saved.close(handle) : -1;
}

std::size_t LayerRead(void* buffer, std::size_t size, std::size_t count, qvFileHandle* handle) {
    if (size == 0 || count == 0) return 0;
    if (IsWadEntryHandle(handle)) return qv_WAD_ReadEntryData(handle, buffer, size, count);
    const qvFileCallbacks& saved = qv_Files_WADState().mounts.saved;
    return saved.read ? saved.read(buffer, size, count, handle) : 0;
}

int LayerSeek(qvFileHandle* handle, std::int32_t offset, int origin) {
    if (IsWadEntryHandle(handle)) return qv_WAD_SeekEntry(handle, offset, origin);
    const qvFileCallbacks& saved = qv_Files_WADState().mounts.saved;
    return saved.seek ? saved.seek(handle, offset, origin) : -1;
}

std::uint32_t LayerTell(qvFileHandle* handle) {
    if (IsWadEntryHandle(handle)) return handle->position;
    const qvFileCallbacks& saved = qv_Files_WADState().mounts.saved;
    return saved.tell ? saved.tell(handle) : 0;
}

void LayerRewind(qvFileHandle* handle) {
    if (IsWadEntryHandle(handle)) {
        // Only the position changes. The shared inflate stream is left alone and is brought into
        // line by the next read.
        handle->position = 0;
        return;
    }
    const qvFileCallbacks& saved = qv_Files_WADState().mounts.saved;
    if (saved.rewind) saved.rewind(handle);
}

// ---- Searches ------------------------------------------------------------------------------------------------

// Where a search stands, kept in the record's archive_state words.
enum StateSlot { kFolderMount, kFolderArchive, kFolderNext, kEntryMount, kEntryArchive, kEntryNext };

// Unlike LookUp, this gives ".." no special meaning, so a search folder must be spelled out from
// the root name down. Separators at the end do no harm, because Components skips empty parts.
const qvWADDir* FolderIn(const qvWADArchive* archive, const std::vector<std::string>& parts) {
    if (!archive->root || parts.empty() || parts[0] != archive->root->name) return nullptr;
    const qvWADDir* folder = archive->root;
    for (std::size_t i = 1; i < parts.size() && folder; ++i) folder = Subfolder(folder, parts[i]);
    return folder;
}

// Folders match the pattern's part before its first ".", and only when that part holds a "*".
bool FolderMatches(const std::string& folder_pattern, const char* name) {
    return !folder_pattern.empty() && qv_WildcardMatch(folder_pattern.c_str(), name);
}

std::string FolderPattern(const char* pattern) {
    // "*.TXT" gives "*" and "MAP*.*" gives "MAP*", while "README.TXT" gives an empty string, which
    // FolderMatches and NextFolder take as "no folder can match".
    std::string head(pattern, std::strcspn(pattern, "."));
    return head.find('*') == std::string::npos ? std::string() : head;
}

// A place in the mount list. While mount is set, archive must be a valid index into its archives,
// because the search functions use it unchecked; a null mount means the list is used up.
struct MountCursor {
    qvWADMount* mount;
    std::size_t archive;
};

bool Advance(MountCursor& at) {
    if (!at.mount) return false;
    ++at.archive;
    // Loops because a mount can be empty: qv_WAD_Unmount takes an archive out but leaves its mount
    // in the list.
    while (at.mount && at.archive >= at.mount->archives.size()) {
        at.mount = at.mount->next;
        at.archive = 0;
    }
    return at.mount != nullptr;
}

// The next match in the archive at the cursor (from `from` on when resuming, else from the folder's
// first), then in the later archives that hold the folder; the cursor ends on the archive of the match.
const qvWADDir* NextFolder(MountCursor& at, const qvWADDir* from, bool resume, const std::vector<std::string>& parts,
                           const std::string& folder_pattern) {
    if (folder_pattern.empty()) return nullptr;
    for (bool first = true; at.mount; first = false) {
        if (!first && !Advance(at)) return nullptr;
        const qvWADDir* folder = FolderIn(at.mount->archives[at.archive].archive, parts);
        // `resume` is separate from `from` because a null `from` is meaningful. It says the
        // previous match was the last sibling, so the search must go on to the next archive and
        // not begin this folder again. Later archives always start at their first subfolder.
        const qvWADDir* sub = first && resume ? from : folder ? folder->first_subfolder : nullptr;
        for (; sub; sub = sub->next)
            if (FolderMatches(folder_pattern, sub->name)) return sub;
    }
    return nullptr;
}

const qvWADEntry* NextEntry(MountCursor& at, const qvWADEntry* from, bool resume, const std::vector<std::string>& parts,
                            const char* pattern) {
    for (bool first = true; at.mount; first = false) {
        if (!first && !Advance(at)) return nullptr;
        const qvWADDir* folder = FolderIn(at.mount->archives[at.archive].archive, parts);
        // Follows the same resume rule as NextFolder: a null `from` on resuming moves on to the
        // next archive that holds the folder.
        const qvWADEntry* entry = first && resume ? from : folder ? folder->first_entry : nullptr;
        for (; entry; entry = entry->next)
            if (qv_WildcardMatch(pattern, entry->name)) return entry;
    }
    return nullptr;
}

// Saves the matches to be returned next, not ones already returned. Folders and entries keep
// separate places because they can stand in different archives. The words are raw pointers into
// the mounts and archives, so they hold only while those stay mounted.
void Store(qvFindData* search, const MountCursor& folders, const qvWADDir* folder, const MountCursor& entries,
           const qvWADEntry* entry) {
    search->archive_state[kFolderMount] = reinterpret_cast<std::uintptr_t>(folder ? folders.mount : nullptr);
    search->archive_state[kFolderArchive] = folders.archive;
    search->archive_state[kFolderNext] = reinterpret_cast<std::uintptr_t>(folder);
    search->archive_state[kEntryMount] = reinterpret_cast<std::uintptr_t>(entry ? entries.mount : nullptr);
    search->archive_state[kEntryArchive] = entries.archive;
    search->archive_state[kEntryNext] = reinterpret_cast<std::uintptr_t>(entry);
}

bool SearchActive() { return qv_WAD_IsActive(); }
// Layer flags are handed to the search module without conversion, so the two kQvFindOption bits
// must equal the kQvWADLayer bits that the switches below set.
std::uint32_t SearchOptions() {
    return qv_Files_WADState().mounts.flags.load() & (kQvFindOption_DiskFirst | kQvFindOption_ArchivesHideDisk);
}
bool SearchHolds(const char* path) {
    qvWADArchive* archive = nullptr;
    return FindIn(path, &archive) != nullptr;
}

// The search module is given this table's address, so it must have static lifetime.
const qvFindArchiveSearch kArchiveSearch{SearchActive, SearchOptions, qv_WAD_SearchFirst, qv_WAD_SearchNext, SearchHolds};

// ---- Mounting -------------------------------------------------------------------------------------------------

// Inserts before the first archive whose path compares lower (any letter case).
void Insert(qvWADMount* mount, qvWADArchive* archive, void* block) {
    // This keeps paths in descending order, whatever order the disk search reports them in. With
    // DATA1.WAD and DATA2.WAD in one mount, DATA2.WAD comes first and its entries hide those of
    // the same path in DATA1.WAD. An equal path goes after the one already there.
    auto at = std::find_if(mount->archives.begin(), mount->archives.end(), [&](const qvWADMount::Archive& a) {
        return strcasecmp(a.archive->path, archive->path) < 0;
    });
    mount->archives.insert(at, qvWADMount::Archive{archive, block});
}

void Release(qvWADMount::Archive& a) {
    // The archive must be closed before its block is freed, because its tables point into that
    // block.
    qv_WAD_Close(a.archive);
    qv_Mem_Free(a.block);
}

// Takes ownership of the mount. One that gathered no archive is deleted and gives null, which is
// how a failed open shows up in qv_WAD_Mount.
qvWADMount* Push(qvWADMount* mount) {
    if (mount->archives.empty()) {
        delete mount;
        return nullptr;
    }
    qvWADLayer& l = qv_Files_WADState().mounts;
    qvLockGuard guard(l.lock);
    // New mounts go to the front, so a later mount overrides earlier ones that hold the same path.
    mount->next = l.mounts;
    l.mounts = mount;
    return mount;
}

// The wildcard form: every "<name>.wad" of the name's folder that matches, in any letter case.
void MountMatching(qvWADMount* mount, const char* name) {
    const char* slash = std::strrchr(name, '\\');
    const std::string folder = slash ? std::string(name, static_cast<std::size_t>(slash - name + 1)) : std::string();
    // "DATA\PATCH*" gives the folder "DATA\" and the pattern "patch*.wad". Both the pattern and
    // each found name are lower-cased before they are compared, so "Patch01.WAD" matches.
    const std::string pattern = Lower(std::string(slash ? slash + 1 : name) + ".wad");
    qvFindData search{};
    // Without the suspension, the search and the opens below could be answered from archives
    // already mounted instead of from the disk.
    qv_WAD_Suspend();
    if (qv_FindFirst(folder.empty() ? "." : folder.c_str(), "*.wad", &search, false) == 0) {
        while (const char* found = qv_FindNextFile(&search)) {
            if (!qv_WildcardMatch(pattern.c_str(), Lower(found).c_str())) continue;
            if (qvWADArchive* archive = qv_WAD_Open((folder + found).c_str())) Insert(mount, archive, nullptr);
        }
        qv_FindClose(folder.empty() ? "." : folder.c_str(), &search);
    }
    qv_WAD_Resume();
}

}  // namespace

// ---- Switches ------------------------------------------------------------------------------------------------------

void qv_WAD_Suspend() { qv_Files_WADState().mounts.suspended.fetch_add(1); }

// Suspensions are counted so that they can nest: archives come back only after the last one ends.
// An unmatched call leaves the count at zero, since a negative count would swallow the next
// suspension.
void qv_WAD_Resume() {
    std::atomic<int>& counter = qv_Files_WADState().mounts.suspended;
    int value = counter.load();
    while (value > 0 && !counter.compare_exchange_weak(value, value - 1)) {
    }
}

bool qv_WAD_IsSuspended() { return qv_Files_WADState().mounts.suspended.load() > 0; }
bool qv_WAD_IsInstalled() { return qv_Files_WADState().mounts.installed.load(); }
bool qv_WAD_IsActive() { return qv_WAD_IsInstalled() && !qv_WAD_IsSuspended(); }

namespace {
void SetLayerFlag(std::uint32_t flag, bool on) {
    if (on) {
        qv_Files_WADState().mounts.flags.fetch_or(flag);
    } else {
        qv_Files_WADState().mounts.flags.fetch_and(~flag);
    }
}
}  // namespace

void qv_WAD_SetDiskFirst(bool on) { SetLayerFlag(kQvWADLayer_DiskFirst, on); }
void qv_WAD_SetArchivesOnly(bool on) { SetLayerFlag(kQvWADLayer_ArchivesOnly, on); }
void qv_WAD_SetArchivesHideDisk(bool on) { SetLayerFlag(kQvWADLayer_ArchivesHideDisk, on); }
std::uint32_t qv_WAD_GetLayerFlags() { return qv_Files_WADState().mounts.flags.load(); }
bool qv_WAD_IsArchivesOnly() { return (qv_WAD_GetLayerFlags() & kQvWADLayer_ArchivesOnly) && !qv_WAD_IsSuspended(); }
bool qv_WAD_IsDiskFirstOff() { return !(qv_WAD_GetLayerFlags() & kQvWADLayer_DiskFirst); }
bool qv_WAD_ArchivesHideDisk() { return (qv_WAD_GetLayerFlags() & kQvWADLayer_ArchivesHideDisk) != 0; }
std::uint32_t qv_WAD_OpenHandleCount() { return qv_Files_WADState().mounts.openCount.load(); }

// ---- Installing and mounting -----------------------------------------------------------------------------------------

int qv_WAD_InstallFileLayer(const char* mount_name, bool disk_first, bool archives_only, const char* profile_name,
                            bool profile_on) {
    qvWADLayer& l = qv_Files_WADState().mounts;
    if (disk_first) SetLayerFlag(kQvWADLayer_DiskFirst, true);
    // Archives-only overrides disk_first, even when the caller asks for both.
    if (archives_only) {
        SetLayerFlag(kQvWADLayer_DiskFirst, false);
        SetLayerFlag(kQvWADLayer_ArchivesOnly, true);
    }
    if (profile_name && profile_on) {
        qvLockGuard guard(l.lock);
        l.profile = true;
        // Keeps at most 127 characters of the name; qv_WAD_ProfileSave later uses it as the output
        // path.
        l.profileName.assign(profile_name, std::min(std::strlen(profile_name), kProfileNameChars));
        l.names.clear();
        SetLayerFlag(kQvWADLayer_Profile, true);
    }
    int result = 0;
    // A failed mount is reported as 10 but does not stop the installation, so archives can still
    // be mounted later.
    if (mount_name && !qv_WAD_Mount(mount_name)) result = 10;
    // Installing twice would make the layer hand on to itself.
    if (!l.installed.load()) {
        // The old callbacks must be saved before the new table is set, because LayerOpen and the
        // others rely on `saved` from their first call.
        l.saved = qvFileCallbacks{};
        qv_File_GetCallbacks(&l.saved);
        qvFileCallbacks table{};
        table.open = LayerOpen;
        table.close = LayerClose;
        table.read = LayerRead;
        table.seek = LayerSeek;
        table.tell = LayerTell;
        table.rewind = LayerRewind;
        qv_File_SetCallbacks(&table);
        qv_Find_SetArchiveSearch(&kArchiveSearch);
        // Set last, so that qv_WAD_IsActive turns true only when both the callbacks and the
        // archive search are in place.
        l.installed.store(true);
    }
    return result;
}

qvWADMount* qv_WAD_Mount(const char* name) {
    if (!name) return nullptr;
    const char* base = name;
    for (const char* c = name; *c; ++c)
        if (*c == '\\' || *c == '/') base = c + 1;
    // ".WAD" is added below, so the name must come without an extension. Only the part after the
    // last separator is tested, which lets folders such as "..\DATA" through.
    if (std::strchr(base, '.')) {
        qv_FatalError("unexpected extension", "filename = '%s'", name);
        return nullptr;
    }
    auto* mount = new qvWADMount();
    std::snprintf(mount->name, sizeof mount->name, "%s", name);
    if (std::strpbrk(name, "*?/;[")) {
        SetLayerFlag(kQvWADLayer_Wildcard, true);
        MountMatching(mount, name);
    } else if (qvWADArchive* archive = qv_WAD_OpenSuspended((std::string(name) + ".WAD").c_str())) {
        Insert(mount, archive, nullptr);
    }
    return Push(mount);
}

// The path is used as given, extension included, and also becomes the mount's name.
// qv_WAD_IsMounted therefore needs that same full path here, but the name without an extension for
// a mount made by qv_WAD_Mount.
qvWADMount* qv_WAD_MountFromMemory(const char* path, bool load_raise_on_error) {
    if (!path) return nullptr;
    std::size_t size = 0;
    qv_WAD_Suspend();
    void* block = nullptr;
    try {
        block = qv_LoadFile(path, &size, load_raise_on_error);
    } catch (...) {
        qv_WAD_Resume();
        throw;
    }
    qv_WAD_Resume();
    if (!block) return nullptr;
    qvWADArchive* archive = qv_WAD_OpenFromMemory(path, block, size);
    if (!archive) {
        // Until the archive exists the block belongs to this function. After Insert it belongs to
        // the mount and is freed by Release.
        qv_Mem_Free(block);
        return nullptr;
    }
    auto* mount = new qvWADMount();
    std::snprintf(mount->name, sizeof mount->name, "%s", path);
    Insert(mount, archive, block);
    return Push(mount);
}

bool qv_WAD_Unmount(const char* path) {
    if (!path) return false;
    qvWADLayer& l = qv_Files_WADState().mounts;
    qvWADMount::Archive taken{nullptr, nullptr};
    {
        qvLockGuard guard(l.lock);
        // Matches an archive's own path, not the mount's name, so one archive can be taken out of
        // a wildcard mount while the others stay.
        for (qvWADMount* mount = l.mounts; mount && !taken.archive; mount = mount->next)
            for (auto it = mount->archives.begin(); it != mount->archives.end(); ++it)
                if (strcasecmp(it->archive->path, path) == 0) {
                    taken = *it;
                    mount->archives.erase(it);
                    break;
                }
    }
    if (!taken.archive) return false;
    // Done after the lock is released. The archive left the list under the lock, so no new lookup
    // can find it by now.
    Release(taken);  // closing clears the current-archive slot when it holds the archive
    return true;
}

bool qv_WAD_IsMounted(const char* name) {
    if (!name) return false;
    qvWADLayer& l = qv_Files_WADState().mounts;
    qvLockGuard guard(l.lock);
    for (const qvWADMount* mount = l.mounts; mount; mount = mount->next)
        if (strcasecmp(mount->name, name) == 0) return true;
    return false;
}

std::size_t qv_WAD_MountArchiveCount(const qvWADMount* mount) { return mount ? mount->archives.size() : 0; }

// More than a query: on success the archive becomes the current one and its position moves to the
// entry's data.
qvWADEntry* qv_WAD_FindMounted(const char* path) {
    qvWADArchive* archive = nullptr;
    qvWADEntry* entry = FindIn(path, &archive);
    std::uint32_t offset = 0;
    return entry && MakeCurrentAt(archive, entry, offset) ? entry : nullptr;
}

void qv_WAD_Shutdown() {
    qvWADLayer& l = qv_Files_WADState().mounts;
    // The old callbacks go back first, so that new opens no longer enter the layer while the
    // mounts are taken down. The exchange makes a second call skip this step.
    if (l.installed.exchange(false)) {
        qv_File_SetCallbacks(&l.saved);
        qv_Find_SetArchiveSearch(nullptr);
    }
    qv_WAD_CloseCurrent();
    qvWADMount* mounts = nullptr;
    {
        qvLockGuard guard(l.lock);
        // The whole list is detached under the lock and freed after it, so lookups see either the
        // full list or an empty one.
        mounts = l.mounts;
        l.mounts = nullptr;
        l.profile = false;
        l.profileName.clear();
        l.names.clear();
        l.prefixes.clear();
    }
    while (mounts) {
        qvWADMount* next = mounts->next;
        for (qvWADMount::Archive& a : mounts->archives) Release(a);
        delete mounts;
        mounts = next;
    }
    l.flags.store(0);
    l.openCount.store(0);
}

// ---- Searches ---------------------------------------------------------------------------------------------------------

int qv_WAD_SearchFirst(qvFindData* search) {
    // Returns 0 when a folder or an entry matched and 20 otherwise. Either way, unless search is
    // null, the state words are filled, so qv_WAD_SearchNext can follow at once.
    if (!search) return 20;
    const std::vector<std::string> parts = Components(search->folder);
    const std::string folder_pattern = FolderPattern(search->pattern);
    qvWADLayer& l = qv_Files_WADState().mounts;
    qvLockGuard guard(l.lock);
    MountCursor at{l.mounts, 0};
    while (at.mount && at.mount->archives.empty()) at.mount = at.mount->next;
    for (; at.mount; Advance(at)) {
        const qvWADDir* folder = FolderIn(at.mount->archives[at.archive].archive, parts);
        if (!folder) continue;
        MountCursor entries = at;
        // NextEntry works on a copy of the cursor, since it may run on into later archives. The
        // test below then asks whether the match lies in this archive or further on.
        const qvWADEntry* entry = NextEntry(entries, nullptr, false, parts, search->pattern);
        // The archive starts the search when its folder has subfolders or a matching entry.
        if (!folder->first_subfolder && !(entry && entries.mount == at.mount && entries.archive == at.archive)) continue;
        MountCursor folders = at;
        const qvWADDir* sub = NextFolder(folders, nullptr, false, parts, folder_pattern);
        Store(search, folders, sub, entries, entry);
        // Giving up with 20 here loses nothing: NextEntry and NextFolder have already gone through
        // every later archive.
        return sub || entry ? 0 : 20;
    }
    Store(search, at, nullptr, at, nullptr);
    return 20;
}

// Returns the stored match and looks up the one after it in the same call, so the state is one
// step ahead of the caller. With both kinds wanted, all folders come before the entries. A name
// held by two archives is returned once for each. The returned pointer leads into the archive's
// names and lasts only as long as the archive.
const char* qv_WAD_SearchNext(qvFindData* search, bool want_files, bool want_folders) {
    if (!search) return nullptr;
    qvWADLayer& l = qv_Files_WADState().mounts;
    qvLockGuard guard(l.lock);
    const std::vector<std::string> parts = Components(search->folder);
    std::uintptr_t* state = search->archive_state;
    auto* folder = reinterpret_cast<const qvWADDir*>(state[kFolderNext]);
    auto* entry = reinterpret_cast<const qvWADEntry*>(state[kEntryNext]);
    if (want_folders && folder) {
        MountCursor at{reinterpret_cast<qvWADMount*>(state[kFolderMount]),
                       static_cast<std::size_t>(state[kFolderArchive])};
        const qvWADDir* next = NextFolder(at, folder->next, true, parts, FolderPattern(search->pattern));
        state[kFolderMount] = reinterpret_cast<std::uintptr_t>(next ? at.mount : nullptr);
        state[kFolderArchive] = at.archive;
        state[kFolderNext] = reinterpret_cast<std::uintptr_t>(next);
        return folder->name;
    }
    if (want_files && entry) {
        MountCursor at{reinterpret_cast<qvWADMount*>(state[kEntryMount]),
                       static_cast<std::size_t>(state[kEntryArchive])};
        const qvWADEntry* next = NextEntry(at, entry->next, true, parts, search->pattern);
        state[kEntryMount] = reinterpret_cast<std::uintptr_t>(next ? at.mount : nullptr);
        state[kEntryArchive] = at.archive;
        state[kEntryNext] = reinterpret_cast<std::uintptr_t>(next);
        return entry->name;
    }
    return nullptr;
}

// ---- The access profile ------------------------------------------------------------------------------------------------

bool qv_WAD_ProfileSave() {
    qvWADLayer& l = qv_Files_WADState().mounts;
    std::string text;
    std::string name;
    {
        // The list is copied under the lock and written after it is released, so opens on other
        // threads do not wait for the disk.
        qvLockGuard guard(l.lock);
        if (!l.profile) return false;
        name = l.profileName;
        // sizeof counts the terminating zero, so 17 bytes come before the first name.
        text.assign(kProfileHeader, sizeof kProfileHeader);
        for (const qvWADProfileName& entry : l.names) text += entry.name + "\r\n";
    }
    // Sends the open straight to the disk layer, without a look at the archives.
    qv_WAD_Suspend();
    qvFileHandle* file = qv_FOpen(name.c_str(), "wb");
    qv_WAD_Resume();
    if (!file) return false;
    const bool written = qv_FWrite(file, text.data(), text.size()) == text.size();
    // qv_FClose stands first in the condition so that the file is closed even after a short write.
    return qv_FClose(file) == 0 && written;
}

qvWADProfilePrefix* qv_WAD_ProfileAddPrefix(const char* prefix) {
    qvWADLayer& l = qv_Files_WADState().mounts;
    if (!prefix) return nullptr;
    qvLockGuard guard(l.lock);
    if (!l.profile) return nullptr;
    // Adding further prefixes does not move this one, so the returned pointer works for
    // qv_WAD_ProfileEnablePrefix until qv_WAD_Shutdown clears the list.
    l.prefixes.push_front(qvWADProfilePrefix{Upper(prefix), true});
    return &l.prefixes.front();
}

void qv_WAD_ProfileEnablePrefix(qvWADProfilePrefix* prefix, bool on) {
    if (!prefix) return;
    qvLockGuard guard(qv_Files_WADState().mounts.lock);
    prefix->enabled = on;
}

// Lets a recorded name be listed once more at a later open, for which Record uses up the pending
// count. Returns false when the name has no record yet.
bool qv_WAD_ProfileAllowAgain(const char* name) {
    if (!name) return false;
    const std::string upper = Upper(name);
    qvWADLayer& l = qv_Files_WADState().mounts;
    qvLockGuard guard(l.lock);
    bool found = false;
    for (qvWADProfileName& entry : l.names)
        if (entry.name == upper) {
            found = true;
            // Every record of the name is raised, because Record is stopped by any one that is at
            // 0. The count holds at 255 instead of wrapping to 0, which would block the name
            // again.
            if (entry.pending < UINT8_MAX) ++entry.pending;
        }
    return found;
}

// ---- Entries ------------------------------------------------------------------------------------------------------------

bool qv_WAD_IsCompressedHandle(const qvFileHandle* handle) {
    return IsWadEntryHandle(handle) && (handle->entry_flags & kQvFileFlag_Compressed);
}

bool qv_WAD_DecompressLZ4(const void* src, void* dst, int src_size, int dst_capacity) {
    // An output of zero bytes counts as failure, the same as a decoder error.
    return qv_Lz4_Decode(src, dst, src_size, dst_capacity) > 0;
}

// Despite its name this returns the data still compressed, without the size prefix and the 2-byte
// zlib header. It works only for compressed entry handles, leaves the handle's position alone, and
// gives a block that the caller must free with qv_Mem_Free.
void* qv_WAD_ReadWholeEntry(std::uint32_t* size_out, qvFileHandle* handle, bool raise_on_error) {
    if (size_out) *size_out = 0;
    if (!qv_WAD_IsCompressedHandle(handle) || handle->data_word < 2) return nullptr;
    auto* archive = static_cast<qvWADArchive*>(handle->source);
    const std::uint32_t size = handle->data_word - 2;
    // With reserved0 = 5000 and data_word = 1000, the read covers 998 bytes from offset 5006. The
    // sum is made in 64 bits so that an offset near 4 GB cannot wrap.
    const std::uint64_t start = static_cast<std::uint64_t>(handle->reserved0) + 6;  // past the prefix and zlib header
    // At least one byte is requested, so an entry with nothing after the header still asks for a
    // real block, and null keeps meaning failure.
    auto* out = static_cast<unsigned char*>(qv_Mem_Alloc(std::max<std::uint32_t>(size, 1), 0));
    if (!out) return nullptr;
    for (std::uint32_t done = 0; done < size;) {
        const auto piece = static_cast<std::uint32_t>(std::min<std::size_t>(kWholePiece, size - done));
        bool ok = qv_WAD_ReadSource(archive, start + done, out + done, piece);
        // With raise_on_error, each failed piece is tried once more before the buffer is freed and
        // the exception thrown; without it, the first failure gives null.
        if (!ok && raise_on_error) ok = qv_WAD_ReadSource(archive, start + done, out + done, piece);
        if (!ok) {
            qv_Mem_Free(out);
            if (raise_on_error) throw QV::FatalErrorException("File Read Error");
            return nullptr;
        }
        done += piece;
        // Ticks between pieces only: 2.5 MB is read in three pieces with two ticks, and an entry
        // of up to 1 MB gives none.
        if (done < size) qv_File_ProgressTick();
    }
    if (size_out) *size_out = size;
    return out;
}

// Only moves the position; no data is read or inflated until the next read. Origins 0, 1 and 2
// count from the start, the current position and the end.
int qv_WAD_SeekEntry(qvFileHandle* handle, std::int32_t offset, int origin) {
    if (!handle || handle->kind != kQvFileKind_WadEntry) return -1;
    std::int64_t base = 0;
    if (origin == 1) {
        base = handle->position;
    } else if (origin == 2) {
        base = static_cast<std::int64_t>(handle->size);
    } else if (origin != 0) {
        return -1;
    }
    const std::int64_t target = base + offset;
    // The end itself is a valid target. In an entry of 100 bytes, origin 2 with offset -10 gives
    // 90 and with offset 0 gives 100, while offset 1 returns -1 and leaves the position unchanged.
    // The 64-bit sum keeps large offsets from wrapping past this test.
    if (target < 0 || target > static_cast<std::int64_t>(handle->size)) return -1;
    handle->position = static_cast<std::uint32_t>(target);
    return 0;
}

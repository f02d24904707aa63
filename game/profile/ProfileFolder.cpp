/*
 * Keeps profile files in a folder so that an interrupted write does not cost the previous version.
 * A write goes to a hidden temporary file that is renamed over the profile once it is flushed.
 * Temporaries left behind are later either promoted to a missing profile or deleted by
 * ProfileFolder_RecoverTemporaries, which relies on the exact name pattern CreateTemporary makes.
 * Files set aside get a ".bad" name, which the listing leaves out just like the hidden ones.
 */
#include "game/profile/ProfileFolder.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>
#include <tuple>

#include "engine/system/diag/qv_Assert.h"
#include "engine/system/text/qv_StringCase.h"

namespace {

// The aside copies one name may have: ".bad" and ".bad2" to ".bad99".
constexpr int kMaxAsideCopies = 99;
// Attempts at a fresh temporary name before the write gives up.
constexpr int kTemporaryNameAttempts = 100;
// Folders and files are made for the owning user only.
constexpr mode_t kFolderMode = 0700;
constexpr mode_t kFileMode = 0600;

// Reads errno, so it must be called before another system call can change it.
std::string SystemError(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

std::string Join(const std::string& folder, const std::string& name) { return folder + "/" + name; }

// For "a" the copies are "a.bad", "a.bad2", "a.bad3" and so on; ProfileFolder_IsAsideName must
// recognise whatever is made here.
std::string AsideName(const std::string& name, int copy) {
    return copy == 1 ? name + ".bad" : name + ".bad" + std::to_string(copy);
}

// write may take fewer bytes than offered, so the loop goes on from where it stopped. An
// interrupted call is repeated, and a result of 0 counts as failure, since repeating it might
// never end.
bool WriteAll(int fd, std::string_view bytes) {
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        written += static_cast<std::size_t>(n);
    }
    return true;
}

// The folder's own entry reaches the disk, so that a rename in it survives a crash.
bool SyncFolder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
}

// A new hidden file in the folder, opened for writing; -1 with *path empty when none could be made.
int CreateTemporary(const std::string& folder, const std::string& name, std::string* path, std::string* error) {
    // The counter is shared by all calls in the process, so two writes of the same profile get
    // different names; the process id separates running processes.
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < kTemporaryNameAttempts; ++attempt) {
        *path = Join(folder, "." + name + "." + std::to_string(::getpid()) + "." + std::to_string(counter++) + ".tmp");
        // O_EXCL refuses a name that exists, such as one left by an earlier process with the same
        // id, so no other file is overwritten.
        const int fd = ::open(path->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kFileMode);
        if (fd >= 0) return fd;
        // Only a taken name is worth another attempt; an error such as a missing folder would come
        // back each time.
        if (errno != EEXIST) break;
    }
    *error = SystemError("cannot create a temporary file");
    path->clear();
    return -1;
}

// The profile file a temporary file's name (".<name>.<process id>.<count>.tmp") was written for; empty
// when the name is not a temporary file's.
std::string TemporaryTarget(std::string_view file) {
    constexpr std::string_view kSuffix = ".tmp";
    if (file.size() <= 1 + kSuffix.size() || file[0] != '.' || !file.ends_with(kSuffix)) return {};
    std::string_view rest = file.substr(1, file.size() - 1 - kSuffix.size());
    // The two numbers are taken off from the right because the profile's name may hold dots
    // itself: ".save.lua.41.7.tmp" loses "7", then "41", and leaves "save.lua". A name with fewer
    // than two number parts is not ours and gives an empty result.
    for (int number = 0; number < 2; ++number) {
        const std::size_t dot = rest.rfind('.');
        if (dot == std::string_view::npos || dot + 1 == rest.size()) return {};
        const std::string_view digits = rest.substr(dot + 1);
        if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) return {};
        rest = rest.substr(0, dot);
    }
    return std::string(rest);
}

struct Temporary {
    std::string path;
    timespec modified;
};

// The folder's temporary files by the profile file they were written for, the newest of each first.
std::map<std::string, std::vector<Temporary>> TemporariesByName(const std::string& folder) {
    std::map<std::string, std::vector<Temporary>> found;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return found;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string target = TemporaryTarget(entry->d_name);
        struct stat st {};
        // Links are not followed, so only regular files in the folder itself are collected.
        if (target.empty() || ::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
            continue;
        found[target].push_back({Join(folder, entry->d_name), st.st_mtim});
    }
    ::closedir(dir);
    for (auto& [name, temporaries] : found) {
        // The path breaks ties between equal times, so the order does not depend on how the folder
        // is read.
        std::sort(temporaries.begin(), temporaries.end(), [](const Temporary& a, const Temporary& b) {
            return std::tie(a.modified.tv_sec, a.modified.tv_nsec, a.path) > std::tie(b.modified.tv_sec, b.modified.tv_nsec, b.path);
        });
    }
    return found;
}

}  // namespace

// Makes each missing level from the top down: "/a/b" tries "/a" and then "/a/b". Starting at index
// 1 keeps the leading slash from giving an empty part.
bool ProfileFolder_Make(const std::string& path) {
    if (path.empty()) return false;
    for (std::size_t at = 1; at <= path.size(); ++at) {
        if (at != path.size() && path[at] != '/') continue;
        const std::string part = path.substr(0, at);
        if (::mkdir(part.c_str(), kFolderMode) != 0 && errno != EEXIST) return false;
    }
    // mkdir reports EEXIST for a plain file too, so the last part is checked to be a directory.
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// bytes holds content only when the result is kRead. A missing file is an ordinary outcome and
// leaves error untouched.
ProfileFileRead ProfileFolder_ReadFile(const std::string& path, std::size_t maxBytes, std::string* bytes,
                                       std::string* error) {
    QV_ASSERT_MSG(bytes, "a profile file is read into a string");
    bytes->clear();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // ENOTDIR means that a part of the path is not a folder, so the file cannot exist either.
        if (errno == ENOENT || errno == ENOTDIR) return ProfileFileRead::kMissing;
        *error = SystemError("cannot open");
        return ProfileFileRead::kUnreadable;
    }
    struct stat st {};
    ProfileFileRead result = ProfileFileRead::kRead;
    // The open descriptor is examined rather than the path, so the file checked is the one read,
    // even if the name is replaced meanwhile.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        *error = "not a regular file";
        result = ProfileFileRead::kUnreadable;
    } else if (static_cast<std::uint64_t>(st.st_size) > maxBytes) {
        *error = std::to_string(st.st_size) + " bytes, more than " + std::to_string(maxBytes);
        result = ProfileFileRead::kTooLarge;
    } else {
        bytes->reserve(static_cast<std::size_t>(st.st_size));
        char buffer[16384];
        for (;;) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                *error = SystemError("read failed");
                result = ProfileFileRead::kUnreadable;
                break;
            }
            if (n == 0) break;
            // The file may have grown since it was measured.
            if (bytes->size() + static_cast<std::size_t>(n) > maxBytes) {
                *error = "more than " + std::to_string(maxBytes) + " bytes";
                result = ProfileFileRead::kTooLarge;
                break;
            }
            bytes->append(buffer, static_cast<std::size_t>(n));
        }
    }
    ::close(fd);
    // A read that failed halfway must not hand out part of a profile.
    if (result != ProfileFileRead::kRead) bytes->clear();
    return result;
}

// The order matters: write, flush, close, then rename. The temporary lies in the same folder
// because rename works only within one file system, where it replaces the target in one step; a
// reader finds either the old file or the new one.
bool ProfileFolder_WriteFile(const std::string& folder, const std::string& name, std::string_view bytes,
                             std::string* error) {
    std::string temporary;
    const int fd = CreateTemporary(folder, name, &temporary, error);
    if (fd < 0) return false;
    bool ok = WriteAll(fd, bytes);
    if (!ok) *error = SystemError("write failed");
    // Flushing before the rename keeps a crash from leaving the profile's name on a file whose
    // content never reached the disk.
    if (ok && ::fsync(fd) != 0) {
        *error = SystemError("flush failed");
        ok = false;
    }
    // close comes first in the condition so that the descriptor is released even after a failure;
    // an earlier error message is kept.
    if (::close(fd) != 0 && ok) {
        *error = SystemError("close failed");
        ok = false;
    }
    if (ok && ::rename(temporary.c_str(), Join(folder, name).c_str()) != 0) {
        *error = SystemError("rename failed");
        ok = false;
    }
    if (!ok) {
        ::unlink(temporary.c_str());
        return false;
    }
    // The new file is in place; a folder that cannot be flushed only makes it less certain to survive a
    // crash that follows at once.
    SyncFolder(folder);
    return true;
}

// Moves a file out of the way under the first free aside name. True with an empty aside means
// there was no file to keep; false means that the rename failed or all 99 names are taken.
bool ProfileFolder_KeepAside(const std::string& folder, const std::string& name, std::string* aside) {
    const std::string from = Join(folder, name);
    for (int copy = 1; copy <= kMaxAsideCopies; ++copy) {
        const std::string to = Join(folder, AsideName(name, copy));
        // RENAME_NOREPLACE tests and renames in one step, so an earlier aside copy is never
        // overwritten.
        if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
            SyncFolder(folder);
            *aside = to;
            return true;
        }
        if (errno == ENOENT) {
            aside->clear();
            return true;
        }
        if (errno != EEXIST) return false;
    }
    return false;
}

// Stores bytes the caller holds, where ProfileFolder_KeepAside moves an existing file. It needs no
// temporary, because the name is newly made and no older content is at stake.
bool ProfileFolder_WriteAside(const std::string& folder, const std::string& name, std::string_view bytes,
                              std::string* aside) {
    for (int copy = 1; copy <= kMaxAsideCopies; ++copy) {
        const std::string to = Join(folder, AsideName(name, copy));
        const int fd = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kFileMode);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return false;
        }
        const bool ok = WriteAll(fd, bytes) && ::fsync(fd) == 0;
        ::close(fd);
        // A partial copy is removed, which also frees its name.
        if (!ok) {
            ::unlink(to.c_str());
            return false;
        }
        *aside = to;
        return true;
    }
    return false;
}

// Accepts "bad" plus digits or nothing after the last dot: "a.bad" and "a.bad12" match, "a.badge"
// does not.
bool ProfileFolder_IsAsideName(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) return false;
    const std::string_view extension = name.substr(dot + 1);
    if (!extension.starts_with("bad")) return false;
    for (const char c : extension.substr(3)) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

// The names come in the order the system returns them, which is not sorted. A folder that cannot
// be opened gives an empty list.
std::vector<std::string> ProfileFolder_List(const std::string& folder) {
    std::vector<std::string> names;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return names;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        // The leading dot rules out ".", ".." and the temporaries.
        if (name.empty() || name[0] == '.' || ProfileFolder_IsAsideName(name)) continue;
        struct stat st {};
        if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
        names.push_back(name);
    }
    ::closedir(dir);
    return names;
}

// Finds the file meant by a name whose letter case may differ. An exact match wins, and so does a
// failure other than "not there", which the caller then meets when using the name.
std::string ProfileFolder_FindName(const std::string& folder, const std::string& name) {
    struct stat st {};
    if (::lstat(Join(folder, name).c_str(), &st) == 0 || errno != ENOENT) return name;
    // Letter case as the listing upper-cases names, so that every listed name finds its file.
    std::string wanted = name;
    qv_String_ToUpper(wanted);
    std::string best;
    for (const std::string& candidate : ProfileFolder_List(folder)) {
        std::string upper = candidate;
        qv_String_ToUpper(upper);
        // If several files differ only in case, the smallest in byte order is taken, so the choice
        // stays the same from run to run.
        if (upper == wanted && (best.empty() || candidate < best)) best = candidate;
    }
    // Without a match the name comes back as given, so a new file can be made under it.
    return best.empty() ? name : best;
}

// A temporary still being written looks just like a leftover one, so no write to the folder may be
// under way. The result lists the promoted files first, then the deleted ones.
std::vector<ProfileFolderRecovery> ProfileFolder_RecoverTemporaries(
    const std::string& folder, const std::function<bool(const std::string& bytes)>& isComplete, std::size_t maxBytes) {
    std::vector<ProfileFolderRecovery> recovered;
    std::vector<ProfileFolderRecovery> removed;
    for (const auto& [name, temporaries] : TemporariesByName(folder)) {
        const std::string target = Join(folder, name);
        struct stat st {};
        bool missing = ::lstat(target.c_str(), &st) != 0 && errno == ENOENT;
        // The newest complete file wins. With three temporaries and the newest cut short, the
        // first is deleted, the second becomes the profile and the third is deleted.
        for (const Temporary& temporary : temporaries) {
            if (missing) {
                std::string bytes;
                std::string error;
                // Only a whole file may stand in for the profile, and never over one that appeared meanwhile.
                if (ProfileFolder_ReadFile(temporary.path, maxBytes, &bytes, &error) == ProfileFileRead::kRead &&
                    isComplete(bytes) &&
                    ::renameat2(AT_FDCWD, temporary.path.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) {
                    SyncFolder(folder);
                    recovered.push_back({name, temporary.path, true});
                    missing = false;
                    // The rename already took the temporary's name away, so the deletion below is
                    // skipped.
                    continue;
                }
            }
            // Only a deletion that succeeded is reported.
            if (::unlink(temporary.path.c_str()) == 0) removed.push_back({name, temporary.path, false});
        }
    }
    recovered.insert(recovered.end(), removed.begin(), removed.end());
    return recovered;
}

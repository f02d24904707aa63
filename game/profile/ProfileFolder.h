// ProfileFolder: the files of the local save-game folder, straight on the operating system.
//
// The folder lies outside the game's data (under the user's documents folder), and saving must never lose
// a profile, so these go to the system directly rather than through the file layer: a profile is written
// to a new hidden file in the same folder (exclusive create, no symbolic link followed, mode 0600),
// flushed to the disk, renamed over the old file and the folder flushed, so that a full disk or a crash
// leaves the old file or the new one whole, never half of either. A file the game refused to read is
// kept aside as "<name>.bad" (".bad2", ".bad3" ... when older ones are there) instead of being written
// over.
//
// What the folder lists as profiles is every regular file except the hidden ones (the temporary files of
// a write in progress or left by a crash) and the kept-aside copies. A temporary file is named
// ".<name>.<process id>.<count>.tmp".
//
// Threads: any; each call stands alone.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

enum class ProfileFileRead { kRead, kMissing, kTooLarge, kUnreadable };

// Makes the folder and every missing folder above it (mode 0700); true when it exists as a folder.
bool ProfileFolder_Make(const std::string& path);
// The file's bytes into *bytes: kMissing when there is no such file, kTooLarge (nothing read) above
// maxBytes, kUnreadable (with the system's reason in *error) when it cannot be read whole.
ProfileFileRead ProfileFolder_ReadFile(const std::string& path, std::size_t maxBytes, std::string* bytes,
                                       std::string* error);
// Replaces folder/name by the bytes as described above; false, with the reason in *error and the old
// file as it was, when any step fails.
bool ProfileFolder_WriteFile(const std::string& folder, const std::string& name, std::string_view bytes,
                             std::string* error);
// Moves folder/name to the first free aside name (the name in *aside; empty when there was no such file
// to move); false when it cannot.
bool ProfileFolder_KeepAside(const std::string& folder, const std::string& name, std::string* aside);
// Writes bytes to the first free aside name of folder/name (for a copy that is not a local file).
bool ProfileFolder_WriteAside(const std::string& folder, const std::string& name, std::string_view bytes,
                              std::string* aside);
// The names of the folder's profile files (see above), in the system's order; empty when it cannot be read.
std::vector<std::string> ProfileFolder_List(const std::string& folder);
// Whether the name is a kept-aside copy ("<name>.bad", "<name>.bad<n>").
bool ProfileFolder_IsAsideName(std::string_view name);
// The name under which folder/name is stored: name itself when that file exists (or when no file matches),
// else the first (in byte order) profile file whose name differs from it only in ASCII letter case, as a
// file copied from a system that ignores case may be named.
std::string ProfileFolder_FindName(const std::string& folder, const std::string& name);

// What the start-up did with the temporary files that writes left behind (a crash, a killed process).
struct ProfileFolderRecovery {
    std::string name;       // the profile file the write was for
    std::string temporary;  // the temporary file's path
    bool recovered;         // it was complete and its profile missing: it is now that profile
};
// Every temporary file of a write is gone afterwards. For a profile file that is missing, the newest
// temporary file of it that isComplete accepts (a crash after the write, before the rename) becomes the
// file; every other one is removed. Returns what was done, the recovered ones first.
std::vector<ProfileFolderRecovery> ProfileFolder_RecoverTemporaries(
    const std::string& folder, const std::function<bool(const std::string& bytes)>& isComplete, std::size_t maxBytes);

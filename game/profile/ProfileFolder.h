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
// a write in progress or left by a crash) and the kept-aside copies.
//
// Threads: any; each call stands alone.
#pragma once

#include <cstddef>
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

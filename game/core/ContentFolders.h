// Folder helpers of the game's content: archive paths, folder listings, and folder creation for what the
// game writes (logs, screenshots, reports).
#pragma once

#include <string>
#include <vector>

// Longest path Content_MakeFolders accepts, in characters.
inline constexpr int kQvMakeFoldersMaxPath = 259;
// Longest archive path Content_ArchivePath builds, in characters.
inline constexpr std::size_t kQvArchivePathMax = 1023;

// Makes, from the left, every folder of the path that does not exist, the last part too unless it is a
// file name (lastIsFile). "/" and "\" both separate. False for a null path or one longer than
// kQvMakeFoldersMaxPath characters (logged; nothing is made); otherwise true, also when some folder could
// not be made (the write that follows will fail and say so).
bool Content_MakeFolders(const char* path, bool lastIsFile);

// "ZAD\" + name + ".zad", or name + ".zad" when the name holds a backslash. Empty (and logged) for a null
// name or a path longer than kQvArchivePathMax: a cut path could name another archive.
std::string Content_ArchivePath(const char* name);

// True when the folder holds a file (not a folder) whose name equals name without regard to case.
// contentOnly: the folder is a content path ("[Vehicles]\Ratmobile\"), answered by the content system's
// mounts alone; otherwise the mounted archives and the disk answer.
bool Content_FolderHasEntry(const char* folder, const char* name, bool contentOnly = false);

// The names of the folder's sub-folders (files are not listed), in the order the search yields them.
std::vector<std::string> Content_ListFolder(const char* folder, bool contentOnly = false);

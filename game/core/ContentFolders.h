// Folder creation for what the game writes (logs, screenshots, reports): every folder along a path.
#pragma once

// Makes, from the left, every folder of the path that does not exist, the last part too unless it is a
// file name (lastIsFile). "/" and "\" both separate. False for a null path or one longer than
// kQvMakeFoldersMaxPath characters (nothing is made); otherwise true, also when some folder could not be
// made (the write that follows will fail and say so).
bool Content_MakeFolders(const char* path, bool lastIsFile);

inline constexpr int kQvMakeFoldersMaxPath = 259;

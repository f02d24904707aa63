// Named mutexes of the headless layer, as the single-instance guard uses them.
//
// A named mutex is an advisory lock (flock, exclusive, never waiting) on a lock file in the user's
// runtime folder: $XDG_RUNTIME_DIR when it is a private folder of this user, else a per-user folder
// "ferrowood-<uid>" in the temporary folder ($TMPDIR, else /tmp) made with mode 0700 (and refused when
// it exists with other owner or wider rights). The file name is the mutex name with every character
// other than a letter, a digit, '.', '_' or '-' replaced by '_', and ".lock" appended; it is opened
// with O_NOFOLLOW | O_CLOEXEC, so a planted link is refused and started programs do not inherit it.
//
// When no private folder can be had, the lock is a Unix socket bound to the name
// "ferrowood-<uid>-<file name>" in the abstract namespace (no file at all; the kernel frees the name
// when its holder's socket closes, exits included). Any process of the machine could bind that name
// first, so this guard keeps honest copies of the game apart rather than standing against another user.
//
// The mutex "exists" while some process holds the lock. The process that takes the lock owns it until
// its last handle to the name is closed (or it exits); handles of the other processes only look.
//
// Threads: any thread; the handle table has one lock.
#pragma once

#include <cstddef>
#include <string>

struct qvWinObjectTag;
using qvWinHANDLE = qvWinObjectTag*;

// Creates (or opens) the named mutex. Last error QVWIN_ERROR_ALREADY_EXISTS when another process, or an
// earlier handle of this one, already held it; 0 when this call took it. Null when the lock file cannot
// be opened.
qvWinHANDLE qvWin_CreateMutex(const char* name, bool initial_owner);
// Opens an existing named mutex; null (last error QVWIN_ERROR_FILE_NOT_FOUND) when nobody holds it.
qvWinHANDLE qvWin_OpenMutex(const char* name);
// Closes a handle; the lock goes with the name's last handle in this process.
bool qvWin_CloseHandle(qvWinHANDLE handle);

// The folder that holds the lock files (made when missing); false when no private folder can be had.
bool qvWin_GetLockFolder(std::string* folder);
// The lock file name for a mutex name (without the folder).
std::string qvWin_MutexFileName(const char* name);

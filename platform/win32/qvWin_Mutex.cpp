#include "platform/win32/qvWin_Mutex.h"

#include "platform/win32/qvWin_Messages.h"
#include "platform/win32/qvWin_Window.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qvwin_mutex_detail {

struct NamedLock {
    int fd = -1;
    bool owner = false;  // this process holds the flock
    int handles = 0;
};

struct MutexTable {
    std::mutex mutex;
    std::map<std::string, NamedLock> locks;              // by file name
    std::map<std::uintptr_t, std::string> handles;       // handle value -> file name
    std::uintptr_t next_handle = 1;
};

MutexTable& TheTable() {
    static MutexTable* table = new MutexTable();
    return *table;
}

constexpr std::size_t kMaxNameChars = 200;

// A folder that only this user can enter and write.
bool IsPrivateFolder(const std::string& path) {
    struct stat st{};
    if (lstat(path.c_str(), &st) != 0) return false;
    return S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 077) == 0;
}

qvWinHANDLE NewHandleLocked(MutexTable& table, const std::string& file) {
    const std::uintptr_t value = table.next_handle++;
    table.handles.emplace(value, file);
    ++table.locks[file].handles;
    return reinterpret_cast<qvWinHANDLE>(value);
}

// Try to take the lock on fd: 1 taken, 0 held elsewhere, -1 error.
int TryLock(int fd) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) return 1;
    return errno == EWOULDBLOCK ? 0 : -1;
}

}  // namespace qvwin_mutex_detail

using namespace qvwin_mutex_detail;

bool qvWin_GetLockFolder(std::string* folder) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && runtime[0] == '/' && IsPrivateFolder(runtime)) {
        if (folder) *folder = runtime;
        return true;
    }
    const std::string own = "/tmp/ferrowood-" + std::to_string(static_cast<unsigned long>(geteuid()));
    if (mkdir(own.c_str(), 0700) != 0 && errno != EEXIST) return false;
    if (!IsPrivateFolder(own)) return false;
    if (folder) *folder = own;
    return true;
}

std::string qvWin_MutexFileName(const char* name) {
    std::string file;
    for (const char* p = name ? name : ""; *p && file.size() < kMaxNameChars; ++p) {
        const char c = *p;
        const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                          c == '_' || c == '-';
        file.push_back(keep ? c : '_');
    }
    if (!file.empty() && file[0] == '.') file[0] = '_';
    return file + ".lock";
}

qvWinHANDLE qvWin_CreateMutex(const char* name, bool /*initial_owner*/) {
    std::string folder;
    if (!name || !qvWin_GetLockFolder(&folder)) {
        qvWin_SetLastError(QVWIN_ERROR_ACCESS_DENIED);
        return nullptr;
    }
    const std::string file = qvWin_MutexFileName(name);
    MutexTable& table = TheTable();
    std::lock_guard<std::mutex> lock(table.mutex);
    auto it = table.locks.find(file);
    if (it != table.locks.end()) {
        NamedLock& named = it->second;
        // Held by an earlier handle of ours, or looked at while another process held it: take it now
        // when that process has let go.
        const bool taken_now = !named.owner && TryLock(named.fd) == 1;
        if (taken_now) named.owner = true;
        qvWinHANDLE handle = NewHandleLocked(table, file);
        qvWin_SetLastError(taken_now ? QVWIN_ERROR_SUCCESS : QVWIN_ERROR_ALREADY_EXISTS);
        return handle;
    }
    const std::string path = folder + "/" + file;
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        qvWin_SetLastError(QVWIN_ERROR_ACCESS_DENIED);
        return nullptr;
    }
    const int taken = TryLock(fd);
    if (taken < 0) {
        close(fd);
        qvWin_SetLastError(QVWIN_ERROR_ACCESS_DENIED);
        return nullptr;
    }
    NamedLock& named = table.locks[file];
    named.fd = fd;
    named.owner = taken == 1;
    qvWinHANDLE handle = NewHandleLocked(table, file);
    qvWin_SetLastError(taken == 1 ? QVWIN_ERROR_SUCCESS : QVWIN_ERROR_ALREADY_EXISTS);
    return handle;
}

qvWinHANDLE qvWin_OpenMutex(const char* name) {
    std::string folder;
    if (!name || !qvWin_GetLockFolder(&folder)) {
        qvWin_SetLastError(QVWIN_ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    const std::string file = qvWin_MutexFileName(name);
    MutexTable& table = TheTable();
    std::lock_guard<std::mutex> lock(table.mutex);
    auto it = table.locks.find(file);
    if (it != table.locks.end()) {
        NamedLock& named = it->second;
        if (!named.owner && TryLock(named.fd) != 0) {
            // Nobody holds it any more: it does not exist. Do not keep a lock merely by looking.
            flock(named.fd, LOCK_UN);
            qvWin_SetLastError(QVWIN_ERROR_FILE_NOT_FOUND);
            return nullptr;
        }
        return NewHandleLocked(table, file);
    }
    const std::string path = folder + "/" + file;
    const int fd = open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        qvWin_SetLastError(QVWIN_ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    if (TryLock(fd) != 0) {
        close(fd);  // closing also drops a lock just taken
        qvWin_SetLastError(QVWIN_ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    NamedLock& named = table.locks[file];
    named.fd = fd;
    named.owner = false;
    return NewHandleLocked(table, file);
}

bool qvWin_CloseHandle(qvWinHANDLE handle) {
    MutexTable& table = TheTable();
    std::lock_guard<std::mutex> lock(table.mutex);
    auto it = table.handles.find(reinterpret_cast<std::uintptr_t>(handle));
    if (it == table.handles.end()) {
        qvWin_SetLastError(QVWIN_ERROR_INVALID_HANDLE);
        return false;
    }
    const std::string file = it->second;
    table.handles.erase(it);
    auto named = table.locks.find(file);
    if (named != table.locks.end() && --named->second.handles <= 0) {
        close(named->second.fd);
        table.locks.erase(named);
    }
    return true;
}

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
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

namespace {

struct NamedLock {
    int fd = -1;
    bool socket = false;  // the fallback: fd is a Unix socket, the lock its bound name
    bool owner = false;   // this process holds the lock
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

// The abstract socket name standing for a lock file name; a name too long for the address keeps its
// start and a hash of the whole.
std::string SocketName(const std::string& file) {
    std::string name = "ferrowood-" + std::to_string(static_cast<unsigned long>(geteuid())) + "-" + file;
    constexpr std::size_t kMax = sizeof(sockaddr_un{}.sun_path) - 1;
    if (name.size() > kMax) {
        std::uint64_t hash = 14695981039346656037ull;
        for (const unsigned char c : name) hash = (hash ^ c) * 1099511628211ull;
        char hex[17];
        std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
        name = name.substr(0, kMax - 17) + "-" + hex;
    }
    return name;
}

int NewLockSocket() { return socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0); }

// Try to take the socket lock by binding its name: 1 taken, 0 held elsewhere, -1 error.
int TryBind(int fd, const std::string& file) {
    const std::string name = SocketName(file);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path + 1, name.data(), name.size());  // sun_path[0] = 0: abstract
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    if (bind(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0) return 1;
    return errno == EADDRINUSE ? 0 : -1;
}

int TryTake(const NamedLock& named, const std::string& file) {
    return named.socket ? TryBind(named.fd, file) : TryLock(named.fd);
}

// Gives up a lock just taken by looking; false when the handle cannot be kept.
bool Release(NamedLock& named) {
    if (!named.socket) return flock(named.fd, LOCK_UN) == 0;
    // A bound socket cannot be unbound: a fresh one takes its place.
    close(named.fd);
    named.fd = NewLockSocket();
    return named.fd >= 0;
}

// Opens the lock of a name: the file in the lock folder, else the socket. -1 when neither can be had.
int OpenLock(const std::string& file, bool create, bool* socket) {
    std::string folder;
    *socket = !qvWin_GetLockFolder(&folder);
    if (*socket) return NewLockSocket();
    const std::string path = folder + "/" + file;
    return create ? open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600)
                  : open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
}

}  // namespace

bool qvWin_GetLockFolder(std::string* folder) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && runtime[0] == '/' && IsPrivateFolder(runtime)) {
        if (folder) *folder = runtime;
        return true;
    }
    const char* temp = std::getenv("TMPDIR");
    const std::string temp_folder = temp && temp[0] == '/' ? temp : "/tmp";
    const std::string own = temp_folder + "/ferrowood-" + std::to_string(static_cast<unsigned long>(geteuid()));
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
    if (!name) {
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
        const bool taken_now = !named.owner && TryTake(named, file) == 1;
        if (taken_now) named.owner = true;
        qvWinHANDLE handle = NewHandleLocked(table, file);
        qvWin_SetLastError(taken_now ? QVWIN_ERROR_SUCCESS : QVWIN_ERROR_ALREADY_EXISTS);
        return handle;
    }
    NamedLock candidate;
    candidate.fd = OpenLock(file, true, &candidate.socket);
    if (candidate.fd < 0) {
        qvWin_SetLastError(QVWIN_ERROR_ACCESS_DENIED);
        return nullptr;
    }
    const int taken = TryTake(candidate, file);
    if (taken < 0) {
        close(candidate.fd);
        qvWin_SetLastError(QVWIN_ERROR_ACCESS_DENIED);
        return nullptr;
    }
    candidate.owner = taken == 1;
    NamedLock& named = table.locks[file];
    named = candidate;
    qvWinHANDLE handle = NewHandleLocked(table, file);
    qvWin_SetLastError(taken == 1 ? QVWIN_ERROR_SUCCESS : QVWIN_ERROR_ALREADY_EXISTS);
    return handle;
}

qvWinHANDLE qvWin_OpenMutex(const char* name) {
    if (!name) {
        qvWin_SetLastError(QVWIN_ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    const std::string file = qvWin_MutexFileName(name);
    MutexTable& table = TheTable();
    std::lock_guard<std::mutex> lock(table.mutex);
    auto it = table.locks.find(file);
    if (it != table.locks.end()) {
        NamedLock& named = it->second;
        const int taken = named.owner ? 0 : TryTake(named, file);
        if (taken != 0) {
            // Nobody holds it any more: it does not exist. Do not keep a lock merely by looking.
            if (taken == 1 && !Release(named)) {
                close(named.fd);
                named.fd = -1;
            }
            qvWin_SetLastError(QVWIN_ERROR_FILE_NOT_FOUND);
            return nullptr;
        }
        return NewHandleLocked(table, file);
    }
    NamedLock candidate;
    candidate.fd = OpenLock(file, false, &candidate.socket);
    if (candidate.fd < 0) {
        qvWin_SetLastError(QVWIN_ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    if (TryTake(candidate, file) != 0) {
        close(candidate.fd);  // closing also drops a lock just taken
        qvWin_SetLastError(QVWIN_ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    NamedLock& named = table.locks[file];
    named = candidate;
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

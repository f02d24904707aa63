#include "engine/files/io/qv_DiskFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <type_traits>

#include "engine/files/io/qv_FileHandlePool.h"
#include "engine/files/io/qv_FileIO.h"
#include "engine/files/paths/qv_PathResolver.h"
#include "engine/files/io/qv_FileIOState.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/diag/qv_Log.h"
#include "engine/system/diag/qv_Error.h"
#include "engine/system/memory/qv_Memory.h"

namespace {

// The native field holds the descriptor plus one, so that a null field always means "no handle" even
// for descriptor 0.
void* EncodeFd(int fd) { return reinterpret_cast<void*>(static_cast<std::intptr_t>(fd) + 1); }

// What the letters of a mode ask for.
struct OpenMode {
    bool read = false;      // 'r' or 'R'
    bool update = false;    // '+'
    bool append = false;    // 'a'
    bool async = false;     // '@'
    bool unbuffered = false;  // 'u' or 'U'
    bool exclusive = false;   // 'x': create only a file that does not exist yet

    bool Creates() const { return append || !read; }
    bool Truncates() const { return !read && !append && !update; }
    int AccessFlags() const { return update ? O_RDWR : read ? O_RDONLY : O_WRONLY; }
};

OpenMode ParseMode(const char* mode) {
    OpenMode parsed;
    for (const char* c = mode; *c; ++c) {
        switch (*c) {
            case 'r': case 'R': parsed.read = true; break;
            case '+': parsed.update = true; break;
            case 'a': parsed.append = true; break;
            case '@': parsed.async = true; break;
            case 'u': case 'U': parsed.unbuffered = true; break;
            case 'x': parsed.exclusive = true; break;
            default: break;  // 'b', 't', 'w' and the 0xA3 share byte change nothing here
        }
    }
    return parsed;
}

bool IsMissing(int error) { return error == ENOENT || error == ENOTDIR; }

// Opens the file a mode names, resolving the path's letter case. Returns the descriptor or -1 (errno
// set); *created tells whether this call made the file, *native receives the path that was opened.
int OpenResolved(const char* path, const OpenMode& mode, std::string* native, bool* created) {
    *created = false;
    const int flags = mode.AccessFlags() | O_CLOEXEC;
    if (!mode.Creates()) {
        QV::ResolvedPath resolved;
        // A path whose folders are listed already resolves without a system call and opens once; a
        // path that is not, is tried as spelt first (most are spelt right) and resolved after that.
        int fd = -1;
        if (qv_PathResolver_ResolveCached(path, resolved)) {
            fd = ::open(resolved.native.c_str(), flags);
            *native = resolved.native;
            if (fd >= 0 || !IsMissing(errno)) return fd;
        } else {
            *native = qv_Path_ToNative(path);
            fd = ::open(native->c_str(), flags);
            if (fd >= 0 || !IsMissing(errno)) return fd;
        }
        if (!qv_PathResolver_Resolve(path, QV::PathLeaf::Existing, resolved, /*spelt_missing=*/true)) {
            errno = ENOENT;
            return -1;
        }
        if (resolved.native == *native) {
            // The cached answer was the spelling itself and is gone: the listings on the way are stale.
            if (!qv_PathResolver_ResolveAgain(path, QV::PathLeaf::Existing, resolved.native, resolved)) {
                errno = ENOENT;
                return -1;
            }
        }
        fd = ::open(resolved.native.c_str(), flags);
        // The listing that named it may be out of date (a rename outside the layer): look once more.
        if (fd < 0 && IsMissing(errno) && qv_PathResolver_ResolveAgain(path, QV::PathLeaf::Existing, resolved.native, resolved))
            fd = ::open(resolved.native.c_str(), flags);
        *native = resolved.native;
        return fd;
    }
    QV::ResolvedPath resolved;
    if (!qv_PathResolver_Resolve(path, QV::PathLeaf::Create, resolved)) {
        errno = ENOENT;
        return -1;
    }
    // A file the listing names is opened, not created: were it renamed outside the layer, a create would
    // make a second file beside it. Emptying waits until a slot is held, so that an open that gives up
    // loses nothing.
    // An exclusive open refuses any file that is there, under whatever listing.
    const auto open_or_create = [flags, &mode](const QV::ResolvedPath& at) {
        if (mode.exclusive) return ::open(at.native.c_str(), flags | O_CREAT | O_EXCL, 0666);
        return at.exists ? ::open(at.native.c_str(), flags) : ::open(at.native.c_str(), flags | O_CREAT, 0666);
    };
    int fd = open_or_create(resolved);
    if (fd < 0 && IsMissing(errno)) {
        if (!qv_PathResolver_ResolveAgain(path, QV::PathLeaf::Create, resolved.native, resolved)) {
            errno = ENOENT;
            return -1;
        }
        fd = open_or_create(resolved);
    }
    *native = resolved.native;
    *created = fd >= 0 && !resolved.exists;
    if (*created) qv_PathResolver_EntryChanged(*native);
    return fd;
}

// Moves all bytes or stops at end of file or an error; returns the bytes moved.
template <typename Op>
std::size_t TransferAll(Op op, std::size_t bytes) {
    std::size_t done = 0;
    while (done < bytes) {
        const ssize_t n = op(done, bytes - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            break;
        }
    }
    return done;
}

// size × count in bytes, or 0 when it does not fit.
std::size_t RequestBytes(std::size_t size, std::size_t count) {
    if (size == 0 || count == 0 || count > std::numeric_limits<std::size_t>::max() / size) return 0;
    return size * count;
}

// Records a request of an asynchronous handle; the completer carries it out.
void RecordRequest(qvFileHandle* handle, void* buffer, std::size_t bytes, bool write) {
    // The request keeps a 32-bit count: a larger one would be carried out short without a word.
    QV_ASSERT_MSG(bytes <= std::numeric_limits<std::uint32_t>::max(), "an asynchronous request moves less than 4 GiB");
    handle->request.offset = handle->position;
    handle->request.buffer = buffer;
    handle->request.bytes = static_cast<std::uint32_t>(bytes);
    handle->request.write = write ? 1 : 0;
    handle->request.pending = 1;
}

}  // namespace

int qv_DiskFile_Fd(const qvFileHandle* handle) {
    if (!handle || !handle->native) return -1;
    return static_cast<int>(reinterpret_cast<std::intptr_t>(handle->native) - 1);
}

qvFileHandle* qv_DiskFile_Open(const char* path, const char* mode) {
    if (!path || !mode) {
        qv_Error_Set(30);
        return nullptr;
    }
    const OpenMode parsed = ParseMode(mode);
    std::string native;
    bool created = false;
    const int fd = OpenResolved(path, parsed, &native, &created);
    if (fd < 0) {
        qv_Error_Set(20);
        return nullptr;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        // A folder is not a file to read or write.
        ::close(fd);
        qv_Error_Set(20);
        return nullptr;
    }
    if (static_cast<std::uint64_t>(st.st_size) > 0xFFFFFFFFull) {
        // Positions and sizes of the file layer are 32-bit: a larger file would wrap silently.
        ::close(fd);
        qv_Error_Set(20);
        qv_Log("file too large for the file layer (over 4 GB): %s", path);
        return nullptr;
    }

    qvFileHandle* handle = qv_File_AllocHandle();
    if (!handle) handle = qv_File_AllocHandleWait(qv_Files_IOState().disk.poolWaitMs.load(std::memory_order_relaxed));
    if (!handle) {
        ::close(fd);
        if (created) {
            ::unlink(native.c_str());
            qv_PathResolver_EntryChanged(native);
        }
        qv_Error_Set(14);
        qv_Log("file handle pool exhausted");
        return nullptr;
    }

    std::uint64_t size = static_cast<std::uint64_t>(st.st_size);
    if (parsed.Truncates() && size != 0) {
        if (::ftruncate(fd, 0) != 0) {
            ::close(fd);
            qv_File_ReleaseHandle(handle);
            qv_Error_Set(20);
            return nullptr;
        }
        size = 0;
    }
    handle->native = EncodeFd(fd);
    handle->size = size;
    handle->asynchronous = parsed.async ? 1 : 0;
    handle->unbuffered = parsed.unbuffered ? 1 : 0;
    handle->position = 0;
    if (parsed.append) {
        const off_t end = ::lseek(fd, 0, SEEK_END);
        if (end >= 0) handle->position = static_cast<std::uint32_t>(end);
    }
    return handle;
}

int qv_DiskFile_Close(qvFileHandle* handle) {
    if (!handle) return -1;
    const int fd = qv_DiskFile_Fd(handle);
    qv_File_LockPool();
    const int result = fd >= 0 && ::close(fd) == 0 ? 0 : -1;
    handle->native = nullptr;
    qv_File_ReleaseHandle(handle);
    qv_File_UnlockPool();
    return result;
}

int qv_DiskFile_Flush(qvFileHandle* handle) {
    const int fd = qv_DiskFile_Fd(handle);
    if (fd < 0) return -1;
    return ::fsync(fd) == 0 ? 0 : -1;
}

int qv_DiskFile_Delete(const char* path) {
    if (!path) return -1;
    QV::ResolvedPath resolved;
    if (!qv_PathResolver_Resolve(path, QV::PathLeaf::Existing, resolved)) return 20;
    int result = ::unlink(resolved.native.c_str());
    if (result != 0 && errno == ENOENT && qv_PathResolver_ResolveAgain(path, QV::PathLeaf::Existing, resolved.native, resolved))
        result = ::unlink(resolved.native.c_str());
    if (result != 0) return errno == ENOENT ? 20 : -1;
    qv_PathResolver_EntryChanged(resolved.native);
    return 0;
}

std::size_t qv_DiskFile_Read(void* buffer, std::size_t size, std::size_t count, qvFileHandle* handle) {
    const int fd = qv_DiskFile_Fd(handle);
    const std::size_t bytes = RequestBytes(size, count);
    if (!buffer || bytes == 0 || fd < 0) return 0;
    QV_ASSERT_MSG(handle->in_use, "a disk handle is read only while open");
    handle->request = qvFileRequest{};
    if (handle->asynchronous) {
        RecordRequest(handle, buffer, bytes, false);
        return 0;
    }
    char* out = static_cast<char*>(buffer);
    const std::size_t got =
        TransferAll([&](std::size_t done, std::size_t left) { return ::read(fd, out + done, left); }, bytes);
    handle->position += static_cast<std::uint32_t>(got);
    return got / size;
}

std::size_t qv_DiskFile_Write(const void* data, std::size_t size, std::size_t count, qvFileHandle* handle) {
    const int fd = qv_DiskFile_Fd(handle);
    const std::size_t bytes = RequestBytes(size, count);
    if (!data || bytes == 0 || fd < 0) return 0;
    QV_ASSERT_MSG(handle->in_use, "a disk handle is written only while open");
    handle->request = qvFileRequest{};
    if (handle->asynchronous) {
        RecordRequest(handle, const_cast<void*>(data), bytes, true);
        return 0;
    }
    const char* in = static_cast<const char*>(data);
    const std::size_t put =
        TransferAll([&](std::size_t done, std::size_t left) { return ::write(fd, in + done, left); }, bytes);
    return put / size;
}

int qv_DiskFile_Seek(qvFileHandle* handle, std::int32_t offset, int origin) {
    QV_ASSERT_MSG(handle, "qv_DiskFile_Seek needs its handle");
    const int fd = qv_DiskFile_Fd(handle);
    if (fd < 0) return -1;
    int whence = 0;
    switch (origin) {
        case 0: whence = SEEK_SET; break;
        case 1: whence = SEEK_CUR; break;
        case 2: whence = SEEK_END; break;
        default: return -1;
    }
    const off_t at = ::lseek(fd, offset, whence);
    if (at < 0) return -1;
    handle->position = static_cast<std::uint32_t>(at);
    return 0;
}

std::uint32_t qv_DiskFile_Tell(qvFileHandle* handle) { return handle ? handle->position : 0; }

int qv_DiskFile_MakeFolder(const char* path) {
    if (!path) return -1;
    QV::ResolvedPath resolved;
    if (!qv_PathResolver_Resolve(path, QV::PathLeaf::Create, resolved) || resolved.exists) return -1;
    if (::mkdir(resolved.native.c_str(), 0777) != 0) return -1;
    qv_PathResolver_EntryChanged(resolved.native);
    return 0;
}

int qv_DiskFile_Printf(qvFileHandle* handle, const char* format, va_list args) {
    const int fd = qv_DiskFile_Fd(handle);
    if (fd < 0 || handle->asynchronous || !format) return 0;
    va_list measure;
    va_copy(measure, args);
    const int length = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    if (length <= 0) return 0;
    char* text = static_cast<char*>(qv_Mem_Alloc(static_cast<std::size_t>(length) + 1, 0));
    if (!text) return 0;
    std::vsnprintf(text, static_cast<std::size_t>(length) + 1, format, args);
    const std::size_t put = TransferAll(
        [&](std::size_t done, std::size_t left) { return ::write(fd, text + done, left); },
        static_cast<std::size_t>(length));
    qv_Mem_Free(text);
    // Keep the handle's position in step with the file, as every other write does.
    handle->position += static_cast<std::uint32_t>(put);
    return static_cast<int>(put);
}

std::int64_t qv_DiskFile_CompleteRequest(qvFileHandle* handle) {
    const int fd = qv_DiskFile_Fd(handle);
    if (fd < 0 || !handle->request.pending) return -1;
    qvFileRequest& request = handle->request;
    QV_ASSERT_MSG(request.buffer, "a pending request has the buffer it was made with");
    char* buffer = static_cast<char*>(request.buffer);
    const off_t base = static_cast<off_t>(request.offset);
    const std::size_t moved = TransferAll(
        [&](std::size_t done, std::size_t left) {
            return request.write ? ::pwrite(fd, buffer + done, left, base + static_cast<off_t>(done))
                                 : ::pread(fd, buffer + done, left, base + static_cast<off_t>(done));
        },
        request.bytes);
    request.transferred = moved;
    request.status = moved == request.bytes ? 0 : 1;
    request.pending = 0;
    return static_cast<std::int64_t>(moved);
}

namespace {

// The entries the disk has no use for do nothing and return 0 (or nothing), so that a component that
// saved the table may call any entry it finds there.
template <typename Fn>
struct DoNothing;
template <typename Result, typename... Args>
struct DoNothing<Result (*)(Args...)> {
    static Result Call(Args...) {
        if constexpr (!std::is_void_v<Result>) return Result{};
    }
};

}  // namespace

void qv_DiskFile_FillTable(qvFileCallbacks* table) {
    QV_ASSERT_MSG(table, "qv_DiskFile_FillTable needs its table");
#define QV_DISK_FILE_DO_NOTHING(index, name, result, params) table->name = &DoNothing<decltype(table->name)>::Call;
    QV_FILE_CALLBACK_LIST(QV_DISK_FILE_DO_NOTHING)
#undef QV_DISK_FILE_DO_NOTHING
    table->open = qv_DiskFile_Open;
    table->close = qv_DiskFile_Close;
    table->flush = qv_DiskFile_Flush;
    table->remove = qv_DiskFile_Delete;
    table->read = qv_DiskFile_Read;
    table->write = qv_DiskFile_Write;
    table->seek = qv_DiskFile_Seek;
    table->tell = qv_DiskFile_Tell;
    table->mkdir = qv_DiskFile_MakeFolder;
    table->vprintf = qv_DiskFile_Printf;
}

void qv_DiskFile_Table() {
    qvFileCallbacks table;
    qv_DiskFile_FillTable(&table);
    qv_File_SetCallbacks(&table);
}

void qv_DiskFile_SetPoolWaitLimit(std::uint32_t milliseconds) {
    qv_Files_IOState().disk.poolWaitMs.store(milliseconds, std::memory_order_relaxed);
}

std::uint32_t qv_DiskFile_GetPoolWaitLimit() {
    return qv_Files_IOState().disk.poolWaitMs.load(std::memory_order_relaxed);
}

const char* qv_GetSystemErrorText() {
    thread_local char text[256];
    const int code = errno;
    if (code == 0) return "UNKNOWN";
    // The GNU form returns the text, which may or may not be the buffer.
    const char* message = strerror_r(code, text, sizeof(text));
    return message && *message ? message : "UNKNOWN";
}

std::string qv_GetModuleFolder() {
    char path[4096];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) return std::string();
    const std::string whole(path, static_cast<std::size_t>(length));
    const std::size_t cut = whole.find_last_of('/');
    return cut == std::string::npos ? std::string() : whole.substr(0, cut + 1);
}

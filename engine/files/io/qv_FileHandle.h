// qvFileHandle and qvFileCallbacks: the engine file handle and the table of 35 file operations.
//
// Every backing (disk, WAD entries, ZIP entries, pre-loaded entries) fills the same handle record, taken
// from one static pool of 1024 (qv_File_AllocHandle). The record is plain data; the pool's lock guards
// taking and giving back a slot, and a handle is used by one thread at a time.
//
// The table follows the order of the C standard input/output functions, with two folder operations after
// the error functions. A component that replaces entries first copies the table out
// (qv_File_GetCallbacks) so that it can hand on what is not its own.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

// Handle kinds: which backing a handle belongs to.
inline constexpr std::uint32_t kQvFileKind_Plain = 255;  // plain file of the replaced backing (every new slot)
inline constexpr std::uint32_t kQvFileKind_WadEntry = 1;
inline constexpr std::uint32_t kQvFileKind_ZipEntry = 2;
inline constexpr std::uint32_t kQvFileKind_PreloadEntry = 3;  // an entry of a pre-loaded ZIP archive

// Entry flags of archive entries.
inline constexpr std::uint32_t kQvFileFlag_LZ4 = 0x4;
inline constexpr std::uint32_t kQvFileFlag_MemoryArchive = 0x8000000;
inline constexpr std::uint32_t kQvFileFlag_Compressed = 0x10000000;
inline constexpr std::uint32_t kQvFileFlag_ArchiveEntry = 0x20000000;

// The request block of a handle opened with '@' (asynchronous). A read or write on such a handle only
// records what was asked and returns 0 elements; whoever completes asynchronous I/O (the content I/O
// threads) carries the request out at `offset` and stores the outcome.
struct qvFileRequest {
    std::uint64_t status = 0;       // 0 while nothing has completed; the completer's result code
    std::uint64_t transferred = 0;  // bytes moved by the completed request
    std::uint64_t offset = 0;       // file offset the request starts at
    void* buffer = nullptr;         // caller's buffer (read into, or written from)
    std::uint32_t bytes = 0;        // bytes requested
    std::uint8_t write = 0;         // 1 for a write request
    std::uint8_t pending = 0;       // 1 from issue until completion
};

struct qvFileHandle {
    void* native;               // the backing's own handle (disk: see qv_DiskFile_Fd)
    qvFileRequest request;      // asynchronous request block
    std::uint32_t reserved0;    // cleared at open
    void* stream_state;         // streaming decompression state of a compressed archive entry
    void* memory_block;         // descriptor of an entry held decompressed in memory
    std::uint32_t reserved1;
    std::uint64_t size;         // size of the file or entry in bytes
    std::uint8_t asynchronous;  // 1 for a handle opened with '@'
    std::uint8_t unbuffered;    // 1 for a handle opened with 'u' or 'U'
    std::uint8_t in_use;        // 1 while the slot is taken (changed under the pool lock)
    std::uint32_t position;     // current byte position
    void* source;               // archive entries: the archive's handle or memory
    std::uint32_t data_word;    // per backing: a location or size word
    std::uint32_t entry_flags;  // kQvFileFlag_*
    std::uint32_t kind;         // kQvFileKind_*
};

// The position record of the get/set position entries.
struct qvFilePosition {
    std::int64_t offset;
};

// The 35 entries, in table order: X(index, member, return type, parameter list).
#define QV_FILE_CALLBACK_LIST(X)                                                            \
    X(0, open, qvFileHandle*, (const char* path, const char* mode))                         \
    X(1, reopen, qvFileHandle*, (const char* path, const char* mode, qvFileHandle* handle)) \
    X(2, close, int, (qvFileHandle * handle))                                               \
    X(3, flush, int, (qvFileHandle * handle))                                               \
    X(4, remove, int, (const char* path))                                                   \
    X(5, rename, int, (const char* old_path, const char* new_path))                         \
    X(6, tmpfile, qvFileHandle*, ())                                                        \
    X(7, tmpnam, char*, (char* buffer))                                                     \
    X(8, setvbuf, int, (qvFileHandle * handle, char* buffer, int mode, std::size_t size))   \
    X(9, setbuf, void, (qvFileHandle * handle, char* buffer))                               \
    X(10, fgetc, int, (qvFileHandle * handle))                                              \
    X(11, fgets, char*, (char* buffer, int count, qvFileHandle* handle))                    \
    X(12, fputc, int, (int character, qvFileHandle* handle))                                \
    X(13, fputs, int, (const char* text, qvFileHandle* handle))                             \
    X(14, getc, int, (qvFileHandle * handle))                                               \
    X(15, getchar, int, ())                                                                 \
    X(16, gets, char*, (char* buffer, std::size_t size))                                    \
    X(17, putc, int, (int character, qvFileHandle* handle))                                 \
    X(18, putchar, int, (int character))                                                    \
    X(19, puts, int, (const char* text))                                                    \
    X(20, ungetc, int, (int character, qvFileHandle* handle))                               \
    X(21, read, std::size_t, (void* buffer, std::size_t size, std::size_t count, qvFileHandle* handle))        \
    X(22, write, std::size_t, (const void* data, std::size_t size, std::size_t count, qvFileHandle* handle))   \
    X(23, seek, int, (qvFileHandle * handle, std::int32_t offset, int origin))              \
    X(24, tell, std::uint32_t, (qvFileHandle * handle))                                     \
    X(25, rewind, void, (qvFileHandle * handle))                                            \
    X(26, getpos, int, (qvFileHandle * handle, qvFilePosition* position))                   \
    X(27, setpos, int, (qvFileHandle * handle, const qvFilePosition* position))             \
    X(28, clearerr, void, (qvFileHandle * handle))                                          \
    X(29, eof, int, (qvFileHandle * handle))                                                \
    X(30, error, int, (qvFileHandle * handle))                                              \
    X(31, mkdir, int, (const char* path))                                                   \
    X(32, folder_query, int, (const char* path))                                            \
    X(33, vprintf, int, (qvFileHandle * handle, const char* format, va_list args))          \
    X(34, vscanf, int, (qvFileHandle * handle, const char* format, va_list args))

struct qvFileCallbacks {
#define QV_FILE_CALLBACK_MEMBER(index, name, result, params) result(*name) params = nullptr;
    QV_FILE_CALLBACK_LIST(QV_FILE_CALLBACK_MEMBER)
#undef QV_FILE_CALLBACK_MEMBER
};

inline constexpr int kQvFileCallbackCount = 35;
inline constexpr int kQvFileHandleCount = 1024;

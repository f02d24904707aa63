/*
 * Each public call looks up its entry in the layer's shared operation table and falls back to a
 * fixed result when that entry is null, so the active backing decides what really happens to a
 * file. Around that forwarding, opens check and rewrite their mode, empty reads go through a probe
 * that separates end of file from an unreadable file, and writes move the handle's position. The
 * whole-file loaders are built from the same public calls, so they also get logging, progress
 * ticks and the read check. The table, the logging switches, the probe flag and the progress state
 * all live in one layer object. qv_File_Init fills in that state at start-up, and qv_File_Shutdown
 * acts only after it.
 */
#include "engine/files/io/qv_FileIO.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <exception>
#include <limits>
#include <string>

#include "engine/debugging/qv_LogManager.h"
#include "engine/files/io/qv_DiskFile.h"
#include "engine/files/io/qv_FileLogIO.h"
#include "engine/files/io/qv_FileIOState.h"
#include "engine/files/paths/qv_PathResolver.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/diag/qv_Error.h"
#include "engine/system/diag/qv_Log.h"
#include "engine/system/memory/qv_Memory.h"
#include "engine/system/time/qv_Time.h"

namespace {

// Modes and the names qv_FOpenWithExtension builds live in buffers of this many characters.
constexpr std::size_t kNameBufferChars = 256;
// Lines are written at this level, and qv_SetFileLogging sets the output to the same one, so both
// follow this constant.
constexpr std::int32_t kIoLogLevel = 3;
constexpr const char* kIoLogName = "io";

// Padding writes copy from here.
constexpr std::size_t kZeroBlockBytes = 4096;
const unsigned char kGZeroBlock[kZeroBlockBytes] = {};

// Writes one line to the "io" output at level 3; dropped when there is no manager or no such output.
void WriteIoLine(const std::string& line) {
    // The manager and its output are looked up again for each line, so file logging can be on
    // before either exists; lines written until then are lost without an error.
    LogManager* manager = LogManager::GetInstance();
    if (!manager) return;
    QV::IDebugLog* io = manager->GetDebugLog(kIoLogName);
    if (io) io->Write(line, kIoLogLevel);
}

// Gives the handle's address in upper-case hex, so the open, transfer and close lines of one
// handle can be matched. Slots are reused, so the same text can stand for another file after a
// close.
std::string HandleText(const qvFileHandle* handle) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%" PRIXPTR, reinterpret_cast<std::uintptr_t>(handle));
    return text;
}

// Writes a line such as fopen ("a.txt")  (rt)(H:0x1F0). The mode is the one the caller passed,
// before qv_FOpen rewrites it. A failed open has no H part and is followed by a second line that
// marks the failure.
void LogOpen(const char* path, const char* mode, const qvFileHandle* handle) {
    std::string line = "fopen (\"";
    line += path;
    line += "\")  (";
    line += mode;
    line += ")";
    if (handle) line += "(H:" + HandleText(handle) + ")";
    WriteIoLine(line);
    if (!handle) WriteIoLine("^^^ OPERATION FAILED ^^^");
}

// Callers log before the transfer runs, so the size is what was asked for, not what was moved.
void LogTransfer(const char* operation, const qvFileHandle* handle, std::size_t size) {
    WriteIoLine(std::string(operation) + "(H:" + HandleText(handle) + ") - " + std::to_string(size) + " bytes.");
}

// Transfer lines need both switches, while open and close lines need only the first.
bool LoggingReadsAndWrites() {
    qvFileLayerState& layer = qv_Files_IOState().layer;
    return layer.logging.load(std::memory_order_relaxed) && layer.logReadsWrites.load(std::memory_order_relaxed);
}

// Raised when a file that should be readable cannot be read at all any more.
[[noreturn]] void RaiseReadError() {
    // The throw leaves qv_FReadFailed before its own reset of the flag. Left set, the flag would
    // make each later failed read return 0 without being checked.
    qv_Files_IOState().layer.readCheckRunning.store(false, std::memory_order_relaxed);
    throw QV::FatalErrorException("File Read Error");
}

// Adds bytes to a handle's position (positions are 32-bit, as the formats that store them).
void AdvanceHandle(qvFileHandle* handle, std::size_t bytes) {
    // Only qv_FWrite and qv_FWriteElements come through here. For reads, seeks, formatted and
    // character output this layer leaves the position to the table entry.
    if (handle) handle->position += static_cast<std::uint32_t>(bytes);
}

// Every slot of the pool may hold an open disk file at once; the usual soft limit of 1024 descriptors
// per process (which stdin, stdout, stderr and the logs share) would fail the last opens first.
void RaiseOpenFileLimit() {
    // The 256 above the slot count leave room for descriptors opened outside the pool; with 1024
    // slots the target is 1280.
    constexpr rlim_t kWanted = kQvFileHandleCount + 256;
    rlimit limit{};
    // A limit that is already high enough is left alone, so this never lowers it.
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= kWanted) return;
    // An unprivileged process cannot go above the hard limit, so the target is capped there: with
    // a soft limit of 1024, a hard limit of 4096 gives 1280 and a hard limit of 1100 gives 1100.
    limit.rlim_cur = limit.rlim_max == RLIM_INFINITY ? kWanted : std::min<rlim_t>(kWanted, limit.rlim_max);
    ::setrlimit(RLIMIT_NOFILE, &limit);
}

}  // namespace

// ---- Set-up and table -----------------------------------------------------------------------------

void qv_File_Init() {
    qvFileLayerState& layer = qv_Files_IOState().layer;
    char cwd[4096];
    // When the folder cannot be read or does not fit the buffer, the saved name stays empty, which
    // qv_File_RestoreWorkingFolder reports as false.
    layer.savedWorkingFolder = ::getcwd(cwd, sizeof cwd) ? cwd : "";
    // The pool reset wipes every handle: a script log opened through the layer would keep writing to a
    // wiped slot (nothing reaches the file, and a later open of the log finds it "already open").
    if (&qv_Log_GetFileIO() == qv_File_GetLogFileIO() && qv_Log_GetFile()) qv_Log_CloseFile();
    // Handles opened earlier become invalid here, so this must come before anything below that may
    // open files through the layer.
    qv_File_ResetPool();
    RaiseOpenFileLimit();
    qv_DiskFile_Table();
    qv_File_InstallLogFileIO();
    // Set last, so the flag is seen as true only once the set-up above is done; qv_File_Shutdown
    // depends on it.
    layer.started.store(true, std::memory_order_release);
}

void qv_File_Shutdown() {
    // The exchange lets one call through: a second shut-down, or one without a start-up before it,
    // returns without touching the resolver.
    if (!qv_Files_IOState().layer.started.exchange(false, std::memory_order_acq_rel)) return;
    // Open archives' buffers are released here once archives are mounted through the layer.
    qv_PathResolver_Clear();
}

// The pointer refers to the layer's own string, so it is valid only until that string is assigned
// again, as qv_File_Init does.
const char* qv_File_GetSavedWorkingFolder() { return qv_Files_IOState().layer.savedWorkingFolder.c_str(); }

bool qv_File_RestoreWorkingFolder() {
    const std::string& folder = qv_Files_IOState().layer.savedWorkingFolder;
    return !folder.empty() && ::chdir(folder.c_str()) == 0;
}

void qv_File_SetCallbacks(const qvFileCallbacks* table) {
    if (!table) return;
// Expands to one guarded assignment per entry of the callback list. A table that sets only open
// and read therefore replaces those two and leaves the rest, and no entry can be cleared this way.
#define QV_FILE_IO_SET_ENTRY(index, name, result, params) \
    if (table->name) qv_Files_IOState().layer.table.name = table->name;
    QV_FILE_CALLBACK_LIST(QV_FILE_IO_SET_ENTRY)
#undef QV_FILE_IO_SET_ENTRY
}

void qv_File_GetCallbacks(qvFileCallbacks* table) {
    // Copies the whole table by value, so a later qv_File_SetCallbacks does not change a copy
    // taken earlier.
    if (table) *table = qv_Files_IOState().layer.table;
}

// ---- Opening and closing --------------------------------------------------------------------------

qvFileHandle* qv_FOpen(const char* path, const char* mode) {
    if (!path || !mode) {
        qv_Error_Set(QV_ERR_INVALID_PARAMETER);
        return nullptr;
    }
    char rewritten[kNameBufferChars];
    // The length is bounded before the copy, so at most 255 characters and the terminating zero
    // reach the buffer.
    const std::size_t length = ::strnlen(mode, kNameBufferChars);
    if (length >= kNameBufferChars) {
        qv_Error_Set(QV_ERR_INVALID_PARAMETER);
        return nullptr;
    }
    std::memcpy(rewritten, mode, length + 1);
    // Text modes become binary: the layer never translates line ends.
    if (char* t = std::strchr(rewritten, 't')) *t = 'b';
    // One 't' and one 'T' at most are replaced: "rt" becomes "rb" and "r+t" becomes "r+b", while a
    // plain "r" gains no 'b' and is refused below.
    if (char* t = std::strchr(rewritten, 'T')) *t = 'B';
    if (!std::strchr(rewritten, 'b') && !std::strchr(rewritten, 'B')) {
        qv_Error_Set(QV_ERR_INVALID_PARAMETER);
        return nullptr;
    }
    // Refused arguments have returned by now, so only real attempts to open count as progress.
    qv_File_ProgressTick();
    qvFileLayerState& layer = qv_Files_IOState().layer;
    // The backing sees the rewritten mode. With no open entry the result is null, and the log
    // shows it as a failed open.
    qvFileHandle* handle = layer.table.open ? layer.table.open(path, rewritten) : nullptr;
    if (layer.logging.load(std::memory_order_relaxed)) LogOpen(path, mode, handle);
    return handle;
}

int qv_FClose(qvFileHandle* handle) {
    qvFileLayerState& layer = qv_Files_IOState().layer;
    // Logged before the entry runs, because closing gives the slot back and another open may then
    // take the same address.
    if (layer.logging.load(std::memory_order_relaxed)) WriteIoLine("fclose (H:" + HandleText(handle) + ")");
    return layer.table.close ? layer.table.close(handle) : -1;
}

qvFileHandle* qv_FOpenWithExtension(const char* path, const char* extension, const char* mode) {
    if (!path || !extension) {
        qv_Error_Set(QV_ERR_INVALID_PARAMETER);
        return nullptr;
    }
    // The path must fit the buffer by itself, even if dropping its old extension would have made
    // the result short enough.
    std::size_t length = ::strnlen(path, kNameBufferChars);
    if (length >= kNameBufferChars) {
        qv_Error_Set(QV_ERR_INVALID_PARAMETER);
        return nullptr;
    }
    char name[kNameBufferChars];
    std::memcpy(name, path, length + 1);
    // The extension starts at the last '.' of the last component; a '.' in a folder name is not one.
    for (std::size_t i = length; i-- > 0;) {
        // Both separators end the search. In "dir.v2\file" the scan meets the backslash before the
        // folder's dot, so the length stays 11 and the new extension is appended.
        if (name[i] == '\\' || name[i] == '/') break;
        if (name[i] == '.') {
            // Cuts the name at the dot, which goes too: "a.b" keeps length 1, and adding ".c"
            // gives "a.c".
            length = i;
            break;
        }
    }
    // An empty extension also counts as having no dot, so "file.txt" becomes "file." with a
    // trailing dot.
    const bool add_dot = extension[0] != '.';
    const std::size_t extension_length = std::strlen(extension);
    // The sum leaves out the terminating zero, so 255 characters is the longest name that passes
    // and the zero takes the last place.
    if (length + (add_dot ? 1 : 0) + extension_length >= kNameBufferChars) {
        qv_Error_Set(QV_ERR_INVALID_PARAMETER);
        return nullptr;
    }
    if (add_dot) name[length++] = '.';
    std::memcpy(name + length, extension, extension_length + 1);
    return qv_FOpen(name, mode);
}

// Tests by really opening the file, so the check ticks progress, appears in the log and needs a
// free handle for a moment.
bool qv_FileExists(const char* path) {
    if (!path) return false;
    qvFileHandle* handle = qv_FOpen(path, "rb");
    if (!handle) return false;
    qv_FClose(handle);
    return true;
}

bool qv_FileIsWritable(const char* path) {
    if (!path) return false;
    // The "r+" mode asks for reading and writing without creating or emptying the file, so the
    // test leaves the contents as they are.
    qvFileHandle* handle = qv_FOpen(path, "r+b");
    if (!handle) return false;
    qv_FClose(handle);
    return true;
}

// ---- Reading and writing --------------------------------------------------------------------------

std::size_t qv_FRead(qvFileHandle* handle, void* buffer, std::size_t size, bool raise_on_error) {
    qvFileLayerState& layer = qv_Files_IOState().layer;
    qv_File_ProgressTick();
    if (LoggingReadsAndWrites()) LogTransfer("fread", handle, size);
    QV_ASSERT_MSG(!handle || handle->in_use, "a handle is read only while open");
    // With an element size of 1 the entry's result is already a byte count. A partial read returns
    // it directly; only a result of 0 goes to the failure check.
    const std::size_t got = layer.table.read ? layer.table.read(buffer, 1, size, handle) : 0;
    QV_ASSERT_MSG(got <= size, "a backing reads no more than it was asked");
    if (got != 0) return got;
    return qv_FReadFailed(1, size, handle, raise_on_error);
}

std::size_t qv_FReadElements(void* buffer, std::size_t element_size, std::size_t count, qvFileHandle* handle) {
    qvFileLayerState& layer = qv_Files_IOState().layer;
    qv_File_ProgressTick();
    if (LoggingReadsAndWrites()) LogTransfer("fread", handle, element_size * count);
    QV_ASSERT_MSG(!handle || handle->in_use, "a handle is read only while open");
    const std::size_t got = layer.table.read ? layer.table.read(buffer, element_size, count, handle) : 0;
    QV_ASSERT_MSG(got <= count, "a backing reads no more than it was asked");
    // The entry counts elements: 7 read out of 10 asked for, at 4 bytes each, gives 28.
    if (got != 0) return got * element_size;
    // There is no switch to turn raising off here, so callers must expect the exception when the
    // file has become unreadable.
    return qv_FReadFailed(element_size, count, handle, true);
}

std::size_t qv_FReadFailed(std::size_t a, std::size_t b, qvFileHandle* handle, bool raise_on_error) {
    qvFileLayerState& layer = qv_Files_IOState().layer;
    // Cases where 0 is an acceptable answer: nothing was asked for, there is no handle, the handle
    // is asynchronous, or the caller does not want an exception.
    if (a == 0 || b == 0 || !handle || handle->asynchronous || !raise_on_error) return 0;
    // The flag belongs to the layer, not to the handle. While one check runs, another failed read
    // simply gives 0, which also keeps the probe below from starting a check of its own.
    if (layer.readCheckRunning.load(std::memory_order_relaxed)) return 0;
    const std::uint32_t position = layer.table.tell ? layer.table.tell(handle) : 0;
    if (position == handle->size) return 0;  // end of file: nothing was there to read

    // Nothing came back in the middle of the file: see whether the file can be read at all.
    layer.readCheckRunning.store(true, std::memory_order_relaxed);
    // The probe goes back to the start of the file and tries one byte. For a 100-byte file that
    // gave nothing at position 40, failing to seek to 0 already counts as unreadable.
    if (!layer.table.seek || layer.table.seek(handle, 0, 0) != 0) RaiseReadError();
    unsigned char byte = 0;
    std::size_t got = layer.table.read ? layer.table.read(&byte, 1, 1, handle) : 0;
    // With the flag set this nested call returns 0, so an empty probe ends in the exception on the
    // next line.
    if (got == 0) got = qv_FReadFailed(1, 1, handle, raise_on_error);
    if (got != 1) RaiseReadError();
    // The file proved readable, so the position is put back, to 40 in that example. The caller
    // still gets 0 and may try again or give up.
    layer.table.seek(handle, static_cast<std::int32_t>(position), 0);
    layer.readCheckRunning.store(false, std::memory_order_relaxed);
    return 0;
}

std::size_t qv_FWrite(qvFileHandle* handle, const void* data, std::size_t size) {
    qvFileLayerState& layer = qv_Files_IOState().layer;
    if (LoggingReadsAndWrites()) LogTransfer("fwrite", handle, size);
    QV_ASSERT_MSG(!handle || handle->in_use, "a handle is written only while open");
    // Element size 1, so that the entry reports the bytes that reached the file even when not all did.
    const std::size_t written = layer.table.write ? layer.table.write(data, 1, size, handle) : 0;
    // The position moves by this result, so a backing that claimed more than it was given would
    // push the handle past its real place.
    QV_ASSERT_MSG(written <= size, "a backing writes no more than it was given");
    // An asynchronous write is only recorded here; it goes to the position it was issued at, and the
    // next one follows it.
    AdvanceHandle(handle, handle && handle->asynchronous && data ? size : written);
    // This stays the entry's own count, which for an asynchronous write may differ from how far
    // the position moved.
    return written;
}

std::size_t qv_FWriteElements(const void* data, std::size_t element_size, std::size_t count, qvFileHandle* handle) {
    qvFileLayerState& layer = qv_Files_IOState().layer;
    // The entry returns elements while the position counts bytes, hence the multiplication below:
    // 3 elements of 4 bytes move it by 12. Unlike qv_FWrite, this path writes no log line.
    const std::size_t written = layer.table.write ? layer.table.write(data, element_size, count, handle) : 0;
    AdvanceHandle(handle, handle && handle->asynchronous && data ? element_size * count : written * element_size);
    return written;
}

std::size_t qv_FWritePadding(qvFileHandle* handle, std::size_t count) {
    std::size_t total = 0;
    while (total < count) {
        // Long padding goes out in blocks: 10000 bytes become 4096, 4096 and 1808. Each piece goes
        // through qv_FWrite, which logs it and moves the position.
        const std::size_t piece = std::min(count - total, kZeroBlockBytes);
        const std::size_t written = qv_FWrite(handle, kGZeroBlock, piece);
        total += written;
        // A short piece ends the loop, so a full disk cannot make it spin; the total still
        // includes the part that was written.
        if (written != piece) break;
    }
    return total;
}

int qv_FPrintf(qvFileHandle* handle, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int written = qv_VFPrintf(handle, format, args);
    va_end(args);
    return written;
}

int qv_FSeek(qvFileHandle* handle, std::int32_t offset, int origin) {
    qvFileLayerState& layer = qv_Files_IOState().layer;
    QV_ASSERT_MSG(!handle || handle->in_use, "a handle is moved only while open");
    return layer.table.seek ? layer.table.seek(handle, offset, origin) : -1;
}

std::uint32_t qv_FTell(qvFileHandle* handle) {
    qvFileLayerState& layer = qv_Files_IOState().layer;
    return layer.table.tell ? layer.table.tell(handle) : 0;
}

std::uint64_t qv_FSize(const qvFileHandle* handle) {
    if (!handle) {
        qv_Error_Set(QV_ERR_NOT_FOUND);
        return 0;
    }
    // Reads the field directly without asking the table, so the value is only as current as the
    // backing keeps it.
    return handle->size;
}

int qv_Remove(const char* path) {
    qvFileLayerState& layer = qv_Files_IOState().layer;
    return layer.table.remove ? layer.table.remove(path) : -1;
}

int qv_MakeFolder(const char* path) {
    qvFileLayerState& layer = qv_Files_IOState().layer;
    return layer.table.mkdir ? layer.table.mkdir(path) : -1;
}

void* qv_LoadFile(const char* path, std::size_t* out_size, bool raise_on_error) {
    qvFileHandle* handle = qv_FOpen(path, "rb");
    if (!handle) return nullptr;
    // Empty files are refused here and not in qv_File_ReadWhole, which returns a block holding
    // just the terminating zero for an open file of size 0.
    if (qv_FSize(handle) == 0) {
        qv_Error_Set(QV_ERR_NOT_FOUND);
        qv_FClose(handle);
        return nullptr;
    }
    void* data = nullptr;
    try {
        data = qv_File_ReadWhole(handle, out_size, raise_on_error);
    } catch (...) {
        // The failure is the caller's to handle; the handle is not.
        qv_FClose(handle);
        throw;
    }
    qv_FClose(handle);
    return data;
}

void* qv_File_ReadWhole(qvFileHandle* handle, std::size_t* out_size, bool raise_on_error) {
    const std::uint64_t size = qv_FSize(handle);
    // The block needs one byte more than the file. Refusing the largest size_t value keeps that
    // addition from wrapping to 0, and the heap's own limit is checked before the size is
    // narrowed.
    if (size >= std::numeric_limits<std::size_t>::max() || size >= QV_MEM_MAX_SIZE) {
        qv_Error_Set(QV_ERR_OUT_OF_MEMORY);
        return nullptr;
    }
    const std::size_t bytes = static_cast<std::size_t>(size);
    char* buffer = static_cast<char*>(qv_Mem_Alloc(bytes + 1, 0));
    if (!buffer) {
        qv_Error_Set(QV_ERR_OUT_OF_MEMORY);
        return nullptr;
    }
    std::size_t got = 0;
    try {
        // An empty file skips the read, so it needs no call to the backing.
        got = bytes ? qv_FRead(handle, buffer, bytes, raise_on_error) : 0;
    } catch (...) {
        // qv_FRead may throw from its read check, and nobody else holds this block yet, so it is
        // freed before the exception goes on.
        qv_Mem_Free(buffer);
        throw;
    }
    // The file is read with a single call, so a partial result is a failure and is not continued.
    // The caller never receives an incomplete block.
    if (got < bytes) {
        qv_Mem_Free(buffer);
        qv_Error_Set(QV_ERR_SHORT_READ);
        return nullptr;
    }
    // The extra byte lets callers treat text files as C strings; the reported size leaves it out.
    buffer[bytes] = '\0';
    // Written on success only, so after a null result the caller's variable keeps its old value.
    if (out_size) *out_size = bytes;
    return buffer;
}

// ---- One-line forwarders --------------------------------------------------------------------------

qvFileHandle* qv_FReopen(const char* path, const char* mode, qvFileHandle* handle) {
    qvFileLayerState& layer = qv_Files_IOState().layer;
    return layer.table.reopen ? layer.table.reopen(path, mode, handle) : nullptr;
}
// Without an entry this gives -1, as closing, seeking, removing and making a folder do; the int
// forwarders below give 0 instead.
int qv_FFlush(qvFileHandle* handle) {
    qvFileLayerState& layer = qv_Files_IOState().layer;
    return layer.table.flush ? layer.table.flush(handle) : -1;
}
int qv_Rename(const char* old_path, const char* new_path) {
    qvFileLayerState& layer = qv_Files_IOState().layer;
    return layer.table.rename ? layer.table.rename(old_path, new_path) : 0;
}
qvFileHandle* qv_TmpFile() {
    qvFileLayerState& layer = qv_Files_IOState().layer;
    return layer.table.tmpfile ? layer.table.tmpfile() : nullptr;
}
char* qv_TmpNam(char* buffer) {
    qvFileLayerState& layer = qv_Files_IOState().layer;
    return layer.table.tmpnam ? layer.table.tmpnam(buffer) : nullptr;
}
int qv_SetVBuf(qvFileHandle* handle, char* buffer, int mode, std::size_t size) {
    qvFileLayerState& layer = qv_Files_IOState().layer;
    return layer.table.setvbuf ? layer.table.setvbuf(handle, buffer, mode, size) : 0;
}
void qv_SetBuf(qvFileHandle* handle, char* buffer) {
    qvFileLayerState& layer = qv_Files_IOState().layer;
    if (layer.table.setbuf) layer.table.setbuf(handle, buffer);
}
int qv_FGetC(qvFileHandle* handle) {
    qvFileLayerState& layer = qv_Files_IOState().layer;
    return layer.table.fgetc ? layer.table.fgetc(handle) : 0;
}
char* qv_FGetS(char* buffer, int count, qvFileHandle* handle) {
    qvFileLayerState& layer = qv_Files_IOState().layer;
    return layer.table.fgets ? layer.table.fgets(buffer, count, handle) : nullptr;
}
int qv_FPutC(int character, qvFileHandle* handle) {
    qvFileLayerState& layer = qv_Files_IOState().layer;
    return layer.table.fputc ? layer.table.fputc(character, handle) : 0;
}
int qv_FPutS(const char* text, qvFileHandle* handle) {
    qvFileLayerState& layer = qv_Files_IOState().layer;
    return layer.table.fputs ? layer.table.fputs(text, handle) : 0;
}
int qv_GetC(qvFileHandle* handle) {
    qvFileLayerState& layer = qv_Files_IOState().layer;
    return layer.table.getc ? layer.table.getc(handle) : 0;
}
int qv_GetChar() {
    qvFileLayerState& layer = qv_Files_IOState().layer;
    return layer.table.getchar ? layer.table.getchar() : 0;
}
char* qv_GetS(char* buffer, std::size_t size) {
    qvFileLayerState& layer = qv_Files_IOState().layer;
    return layer.table.gets ? layer.table.gets(buffer, size) : nullptr;
}
int qv_PutC(int character, qvFileHandle* handle) {
    qvFileLayerState& layer = qv_Files_IOState().layer;
    return layer.table.putc ? layer.table.putc(character, handle) : 0;
}
int qv_PutChar(int character) {
    qvFileLayerState& layer = qv_Files_IOState().layer;
    return layer.table.putchar ? layer.table.putchar(character) : 0;
}
int qv_PutS(const char* text) {
    qvFileLayerState& layer = qv_Files_IOState().layer;
    return layer.table.puts ? layer.table.puts(text) : 0;
}
int qv_UngetC(int character, qvFileHandle* handle) {
    qvFileLayerState& layer = qv_Files_IOState().layer;
    return layer.table.ungetc ? layer.table.ungetc(character, handle) : 0;
}
void qv_Rewind(qvFileHandle* handle) {
    qvFileLayerState& layer = qv_Files_IOState().layer;
    if (layer.table.rewind) layer.table.rewind(handle);
}
int qv_FGetPos(qvFileHandle* handle, qvFilePosition* position) {
    qvFileLayerState& layer = qv_Files_IOState().layer;
    return layer.table.getpos ? layer.table.getpos(handle, position) : 0;
}
int qv_FSetPos(qvFileHandle* handle, const qvFilePosition* position) {
    qvFileLayerState& layer = qv_Files_IOState().layer;
    return layer.table.setpos ? layer.table.setpos(handle, position) : 0;
}
void qv_ClearErr(qvFileHandle* handle) {
    qvFileLayerState& layer = qv_Files_IOState().layer;
    if (layer.table.clearerr) layer.table.clearerr(handle);
}
int qv_FEof(qvFileHandle* handle) {
    qvFileLayerState& layer = qv_Files_IOState().layer;
    return layer.table.eof ? layer.table.eof(handle) : 0;
}
int qv_FError(qvFileHandle* handle) {
    qvFileLayerState& layer = qv_Files_IOState().layer;
    return layer.table.error ? layer.table.error(handle) : 0;
}
int qv_FolderQuery(const char* path) {
    qvFileLayerState& layer = qv_Files_IOState().layer;
    return layer.table.folder_query ? layer.table.folder_query(path) : 0;
}
// qv_FPrintf ends up here as well, so one table entry serves both forms of formatted output. As
// with any va_list, the caller must not read further arguments from it afterwards, only end it.
int qv_VFPrintf(qvFileHandle* handle, const char* format, va_list args) {
    qvFileLayerState& layer = qv_Files_IOState().layer;
    return layer.table.vprintf ? layer.table.vprintf(handle, format, args) : 0;
}
int qv_VFScanf(qvFileHandle* handle, const char* format, va_list args) {
    qvFileLayerState& layer = qv_Files_IOState().layer;
    return layer.table.vscanf ? layer.table.vscanf(handle, format, args) : 0;
}

// ---- Logging and progress -------------------------------------------------------------------------

void qv_SetFileLogging(bool log_reads_and_writes) {
    qvFileLayerState& layer = qv_Files_IOState().layer;
    if (LogManager* manager = LogManager::GetInstance()) {
        QV::IDebugLog* io = manager->GetDebugLog(kIoLogName);
        // An output that already exists under this name is reused, so repeated calls do not create
        // a second one.
        if (!io) io = manager->CreateDebugLog(LogManager::LOG_FILE, kIoLogName, kIoLogLevel);
        if (io) {
            io->SetLevel(kIoLogLevel);
            io->Write("File logging activated", kIoLogLevel);
        }
    }
    // The switches are set even when there is no manager or output; WriteIoLine drops the lines
    // until one is there. A later call can still change whether reads and writes are logged.
    layer.logging.store(true, std::memory_order_relaxed);
    layer.logReadsWrites.store(log_reads_and_writes, std::memory_order_relaxed);
}

bool qv_File_IsLogging() { return qv_Files_IOState().layer.logging.load(std::memory_order_relaxed); }

void qv_File_SetProgressCallback(qvFileProgressCallback callback) {
    qvFileLayerState& layer = qv_Files_IOState().layer;
    // Reset before the callback is published with release order, so a tick that sees the new
    // callback does not work with the old callback's report time.
    layer.progressLastReport.store(0.0f, std::memory_order_relaxed);
    layer.progress.store(callback, std::memory_order_release);
}

void qv_File_ProgressTick() {
    qvFileLayerState& layer = qv_Files_IOState().layer;
    const qvFileProgressCallback callback = layer.progress.load(std::memory_order_acquire);
    // The callback is tested first, so the running flag is taken only when there is something to
    // run. The flag stops a callback that opens or reads files from entering itself again, and a
    // second thread skips its tick instead of waiting.
    if (!callback || layer.progressRunning.exchange(true, std::memory_order_acquire)) return;
    const float now = qv_Time_GetGameTime();
    // With the last report at 2.0 s, a tick at 2.05 gives false and one at 2.15 gives true.
    const bool report_due = now - layer.progressLastReport.load(std::memory_order_relaxed) > 0.1f;
    // Called on each tick that gets this far, due or not; the callback decides what to do between
    // reports.
    callback(now, report_due);
    // The time moves only on a due report, so frequent ticks in between cannot keep pushing the
    // next one back.
    if (report_due) layer.progressLastReport.store(now, std::memory_order_relaxed);
    layer.progressRunning.store(false, std::memory_order_release);
}

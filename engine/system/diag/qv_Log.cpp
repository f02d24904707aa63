// The diagnostics log: one plain line per qv_Log call, flushed at once.
#include "engine/system/diag/qv_Log.h"

#include "engine/system/jobs/qv_Mutex.h"
#include "engine/system/locale/qv_DateFormat.h"
#include "engine/system/objects/qv_ProcessState.h"
#include "engine/system/time/qv_DateTime.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace {

// ---- The stdio default for the file operations ----------------------------------------------------

void* StdioOpen(const char* name, const char* mode) {
    if (!name || !mode) return nullptr;
    // Data and configuration name files Windows-style; the C library wants "/".
    std::string path(name);
    for (char& c : path)
        if (c == '\\') c = '/';
    return std::fopen(path.c_str(), mode);
}

std::size_t StdioWrite(const void* data, std::size_t size, void* file) {
    return std::fwrite(data, 1, size, static_cast<std::FILE*>(file));
}

void StdioFlush(void* file) { std::fflush(static_cast<std::FILE*>(file)); }

long StdioTell(void* file) { return std::ftell(static_cast<std::FILE*>(file)); }

void StdioClose(void* file) { std::fclose(static_cast<std::FILE*>(file)); }

std::size_t StdioRead(void* data, std::size_t size, void* file) {
    return std::fread(data, 1, size, static_cast<std::FILE*>(file));
}

constexpr qvLogFileIO kStdioFileIO = {StdioOpen, StdioWrite, StdioFlush, StdioTell, StdioClose, StdioRead};

// ---- Module state --------------------------------------------------------------------------------

constexpr std::size_t kLogNameChars = 512;
constexpr std::size_t kLogExtraChars = 1024;

// The log's process-wide state. Constant-initialised and never destroyed, so that a message written
// by a static initialiser or destructor of another file finds it ready.
struct LogState {
    std::atomic<const qvLogFileIO*> io{&kStdioFileIO};

    // The off switch and the channel set are read by every message without a lock.
    std::atomic<bool> off{false};
    std::atomic<std::uint32_t> channels{0};

    // The log lock: recursive, so a nested qv_Log on the same thread enters it again and is then
    // stopped by the inside-log flag.
    qvRecursiveMutex lock;
    bool inside QV_GUARDED_BY(lock) = false;
    bool opening QV_GUARDED_BY(lock) = false;
    char name[kLogNameChars] QV_GUARDED_BY(lock) = {};
    // The name the file was last opened under: a reopen of the same file in this run (after a close)
    // appends, so that a message written after shut-down closed the log does not wipe the run's lines.
    char openedName[kLogNameChars] QV_GUARDED_BY(lock) = {};

    // Read without the lock by qv_LogChannel and the target writes.
    std::atomic<void*> file{nullptr};
};
constinit LogState g_log;

const qvLogFileIO& IO() { return *g_log.io.load(std::memory_order_acquire); }

// "DIAGNOSTICS_<yy-mm-dd>_<hh-mm>_SCRIPT_LOG.TXT" from the local date and time now.
void MakeDefaultLogName(char* name, std::size_t size) {
    QV::DateTime now;
    now.SetToNow();
    const std::string date = qv_DateTime_FormatDate(&now, 1, false);
    const std::string clock = qv_DateTime_FormatFileNameTime(&now);
    std::snprintf(name, size, "DIAGNOSTICS_%s_%s_SCRIPT_LOG.TXT", date.c_str(), clock.c_str());
}

// Formats into a heap buffer of the format's length plus 1024 characters (longer text is cut) and
// writes it with a line feed to the log file, opening it if needed, then flushes.
void WriteFormattedLine(const char* format, va_list args) {
    const std::size_t capacity = std::strlen(format) + kLogExtraChars;
    std::unique_ptr<char[]> text = std::make_unique<char[]>(capacity);
    if (std::vsnprintf(text.get(), capacity, format, args) < 0) text[0] = '\0';
    qv_Log_OpenFile();
    if (void* file = g_log.file.load(std::memory_order_acquire)) {
        const qvLogFileIO& io = IO();
        io.write(text.get(), std::strlen(text.get()), file);
        io.write("\n", 1, file);
        io.flush(file);
    }
}

}  // namespace

void qv_Log_SetFileIO(const qvLogFileIO* io) {
    qvLockGuard hold(g_log.lock);
    g_log.io.store(io ? io : &kStdioFileIO, std::memory_order_release);
}

const qvLogFileIO& qv_Log_GetFileIO() { return IO(); }

void qv_Log(const char* format, ...) {
    if (!format) return;
    qvLockGuard hold(g_log.lock);
    if (g_log.inside || g_log.off.load(std::memory_order_relaxed)) return;
    g_log.inside = true;
    // The flag must be cleared on every way out, including an allocation failure.
    struct ClearInside {
        // Runs on the way out of qv_Log, inside its hold of the lock.
        ~ClearInside() QV_NO_THREAD_SAFETY_ANALYSIS { g_log.inside = false; }
    } clear_inside;
    va_list args;
    va_start(args, format);
    WriteFormattedLine(format, args);
    va_end(args);
}

void qv_LogChannel(std::uint32_t mask, const char* format, ...) {
    if (!format || g_log.off.load(std::memory_order_relaxed)) return;
    if ((mask & g_log.channels.load(std::memory_order_relaxed)) == 0) return;
    // The same lock as qv_Log, so channel lines never interleave with other lines; unlike qv_Log a
    // channel message is written even from inside a qv_Log on the same thread.
    qvLockGuard hold(g_log.lock);
    va_list args;
    va_start(args, format);
    WriteFormattedLine(format, args);
    va_end(args);
}

void qv_Log_Enable() { g_log.off.store(false, std::memory_order_relaxed); }
void qv_Log_Disable() { g_log.off.store(true, std::memory_order_relaxed); }
bool qv_Log_IsEnabled() { return !g_log.off.load(std::memory_order_relaxed); }

void qv_LogChannel_Enable(std::uint32_t mask) {
    g_log.channels.fetch_or(mask, std::memory_order_relaxed);
}
void qv_LogChannel_Disable(std::uint32_t mask) {
    g_log.channels.fetch_and(~mask, std::memory_order_relaxed);
}
std::uint32_t qv_LogChannel_GetMask() { return g_log.channels.load(std::memory_order_relaxed); }
int qv_LogChannel_IsReplayEnabled() { return (qv_LogChannel_GetMask() & kQvLogChannelReplay) ? 1 : 0; }

void qv_Log_SetFileName(const char* name) {
    if (!name) return;
    qvLockGuard hold(g_log.lock);
    std::snprintf(g_log.name, sizeof g_log.name, "%s", name);
}

const char* qv_Log_GetFileName() { return g_log.name; }

void qv_Log_OpenFile() {
    // The open is made under the log lock so that two first messages never open the file twice; a
    // message logged by the file layer while it opens the log (same thread) must not open it again.
    qvLockGuard hold(g_log.lock);
    if (g_log.file.load(std::memory_order_acquire) || g_log.opening) return;
    if (g_log.name[0] == '\0') MakeDefaultLogName(g_log.name, sizeof g_log.name);
    const bool reopen = std::strcmp(g_log.name, g_log.openedName) == 0;
    g_log.opening = true;
    void* file = IO().open(g_log.name, reopen ? "ab" : "wb");
    g_log.opening = false;
    if (file) std::memcpy(g_log.openedName, g_log.name, sizeof g_log.openedName);
    g_log.file.store(file, std::memory_order_release);
}

void* qv_Log_GetFile() { return g_log.file.load(std::memory_order_acquire); }

void qv_Log_FlushFile() {
    if (void* file = qv_Log_GetFile()) IO().flush(file);
}

void qv_Log_CloseFile() {
    qvLockGuard hold(g_log.lock);
    if (void* file = g_log.file.exchange(nullptr, std::memory_order_acq_rel)) IO().close(file);
}

void qv_Log_ResetState() {
    qv_Log_CloseFile();
    qv_ProcessState_Reset(g_log);
}

void qv_Log_RenderStateRecord() {
    qv_Log("RECORD OF RENDERSTATE_CHANGES DURING A SINGLE RENDERED FRAME:\n");
    qv_Log("Not supported in non-debug build\n");
}

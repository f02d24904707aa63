// The diagnostics log: one plain line per qv_Log call, flushed at once.
#include "engine/system/diag/qv_Log.h"

#include "engine/system/locks/qv_Mutex.h"
#include "engine/system/locale/qv_DateFormat.h"
#include "engine/system/records/qv_ProcessState.h"
#include "engine/system/diag/qv_LogState.h"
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

}  // namespace

const qvLogFileIO kQvLogStdioFileIO = {StdioOpen, StdioWrite, StdioFlush, StdioTell, StdioClose, StdioRead};

namespace {

// ---- Module state --------------------------------------------------------------------------------

constexpr std::size_t kLogExtraChars = 1024;

const qvLogFileIO& IO() { return *qv_Log_State().io.load(std::memory_order_acquire); }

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
    qvLogState& log = qv_Log_State();
    {
        qvLockGuard hold(log.lock);
        if (log.holding) {
            const std::size_t length = std::strlen(text.get());
            if (log.held.size() + length + 1 <= kQvLogHeldBytes) log.held.append(text.get(), length).push_back('\n');
            return;
        }
    }
    qv_Log_OpenFile();
    if (void* file = qv_Log_State().file.load(std::memory_order_acquire)) {
        const qvLogFileIO& io = IO();
        io.write(text.get(), std::strlen(text.get()), file);
        io.write("\n", 1, file);
        io.flush(file);
    }
}

}  // namespace

void qv_Log_SetFileIO(const qvLogFileIO* io) {
    qvLogState& log = qv_Log_State();
    qvLockGuard hold(log.lock);
    log.io.store(io ? io : &kQvLogStdioFileIO, std::memory_order_release);
}

const qvLogFileIO& qv_Log_GetFileIO() { return IO(); }

void qv_Log(const char* format, ...) {
    qvLogState& log = qv_Log_State();
    if (!format) return;
    qvLockGuard hold(log.lock);
    if (log.inside || log.off.load(std::memory_order_relaxed)) return;
    log.inside = true;
    // The flag must be cleared on every way out, including an allocation failure.
    struct ClearInside {
        // Runs on the way out of qv_Log, inside its hold of the lock.
        ~ClearInside() QV_NO_THREAD_SAFETY_ANALYSIS { qv_Log_State().inside = false; }
    } clear_inside;
    va_list args;
    va_start(args, format);
    WriteFormattedLine(format, args);
    va_end(args);
}

void qv_LogChannel(std::uint32_t mask, const char* format, ...) {
    qvLogState& log = qv_Log_State();
    if (!format || log.off.load(std::memory_order_relaxed)) return;
    if ((mask & log.channels.load(std::memory_order_relaxed)) == 0) return;
    // The same lock as qv_Log, so channel lines never interleave with other lines; unlike qv_Log a
    // channel message is written even from inside a qv_Log on the same thread.
    qvLockGuard hold(log.lock);
    va_list args;
    va_start(args, format);
    WriteFormattedLine(format, args);
    va_end(args);
}

void qv_Log_Enable() { qv_Log_State().off.store(false, std::memory_order_relaxed); }
void qv_Log_Disable() {
    qvLogState& log = qv_Log_State();
    qvLockGuard hold(log.lock);
    log.off.store(true, std::memory_order_relaxed);
    log.holding = false;
    log.held.clear();
}

void qv_Log_HoldUntilNamed() {
    qvLogState& log = qv_Log_State();
    qvLockGuard hold(log.lock);
    if (log.name[0] == '\0' && !log.file.load(std::memory_order_acquire)) log.holding = true;
}
bool qv_Log_IsEnabled() { return !qv_Log_State().off.load(std::memory_order_relaxed); }

void qv_LogChannel_Enable(std::uint32_t mask) {
    qv_Log_State().channels.fetch_or(mask, std::memory_order_relaxed);
}
void qv_LogChannel_Disable(std::uint32_t mask) {
    qv_Log_State().channels.fetch_and(~mask, std::memory_order_relaxed);
}
std::uint32_t qv_LogChannel_GetMask() { return qv_Log_State().channels.load(std::memory_order_relaxed); }
int qv_LogChannel_IsReplayEnabled() { return (qv_LogChannel_GetMask() & kQvLogChannelReplay) ? 1 : 0; }

void qv_Log_SetFileName(const char* name) {
    qvLogState& log = qv_Log_State();
    if (!name) return;
    qvLockGuard hold(log.lock);
    std::snprintf(log.name, sizeof log.name, "%s", name);
    if (!log.holding) return;
    // The lines that waited for the name go first.
    log.holding = false;
    const std::string held = std::move(log.held);
    log.held.clear();
    if (held.empty()) return;
    qv_Log_OpenFile();
    if (void* file = log.file.load(std::memory_order_acquire)) {
        IO().write(held.data(), held.size(), file);
        IO().flush(file);
    }
}

const char* qv_Log_GetFileName() { return qv_Log_State().name; }

void qv_Log_OpenFile() {
    qvLogState& log = qv_Log_State();
    // The open is made under the log lock so that two first messages never open the file twice; a
    // message logged by the file layer while it opens the log (same thread) must not open it again.
    qvLockGuard hold(log.lock);
    if (log.file.load(std::memory_order_acquire) || log.opening || log.holding) return;
    if (log.name[0] == '\0') MakeDefaultLogName(log.name, sizeof log.name);
    const bool reopen = std::strcmp(log.name, log.openedName) == 0;
    log.opening = true;
    void* file = IO().open(log.name, reopen ? "ab" : "wb");
    log.opening = false;
    if (file) std::memcpy(log.openedName, log.name, sizeof log.openedName);
    log.file.store(file, std::memory_order_release);
}

void* qv_Log_GetFile() { return qv_Log_State().file.load(std::memory_order_acquire); }

void qv_Log_FlushFile() {
    if (void* file = qv_Log_GetFile()) IO().flush(file);
}

void qv_Log_CloseFile() {
    qvLogState& log = qv_Log_State();
    qvLockGuard hold(log.lock);
    if (void* file = log.file.exchange(nullptr, std::memory_order_acq_rel)) IO().close(file);
}

void qv_Log_ResetState() {
    qv_Log_CloseFile();
    qv_ProcessState_Reset(qv_Log_State());
}

void qv_Log_RenderStateRecord() {
    qv_Log("RECORD OF RENDERSTATE_CHANGES DURING A SINGLE RENDERED FRAME:\n");
    qv_Log("Not supported in non-debug build\n");
}

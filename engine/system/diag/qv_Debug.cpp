// Fatal errors, silent debug prints, warnings with a location and bit-pattern formatting.
#include "engine/system/diag/qv_Debug.h"

#include "engine/system/diag/qv_DebugSink.h"
#include "engine/system/diag/qv_Log.h"
#include "engine/system/records/qv_ProcessState.h"
#include "engine/system/text/qv_Format.h"
#include "engine/system/text/qv_StringConvert.h"
#include "platform/win32/qvWin_Debugger.h"

#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

namespace QV {
FatalErrorException::FatalErrorException(const char* text) noexcept {
    std::size_t n = 0;
    if (text) {
        while (n < kMaxText && text[n] != '\0') {
            m_text[n] = text[n];
            ++n;
        }
    }
    m_text[n] = '\0';
}
}  // namespace QV

namespace {
// The fatal-error service's process-wide state: where the next fatal error is, whether errors raise,
// whether a report is under way, the debug lump, and where the last warning was. Outside the system
// record and constant-initialised: a failed allocation raises a fatal error, before any record or
// start-up exists and after every shut-down.
struct DebugState {
    // The location of the next fatal error. Written by the caller immediately before qv_FatalError, read
    // by it; atomics so that a report on one thread never reads a torn pair written by another.
    std::atomic<const char*> errorFile{nullptr};
    std::atomic<int> errorLine{0};
    std::atomic<bool> continueAfterError{false};
    // Set while a fatal error is being reported, and for good once one has been raised.
    std::atomic<bool> fatalGuard{false};
    std::atomic<QV::Lump*> debugLump{nullptr};
    std::atomic<qvDebugLumpDescriber> debugLumpDescriber{nullptr};
    // Warning location: file name and extension of the last stored path, and its line (per process).
    char warningFile[32] = {};
    int warningLine = 0;
    // Where the debug prints go (qv_DebugSink.h); none by default.
    std::atomic<qvDebugPrintSink> printSink{nullptr};
};
// The record: constant-initialised and never destroyed (it is trivially destructible).
DebugState& qv_Debug_State() {
    static constinit DebugState state;
    return state;
}

constexpr std::size_t kFatalBufferSize = 1024;
constexpr std::size_t kDebugPrintBufferSize = 256;

// Formats printf-style into a fixed buffer, cutting what does not fit; returns the length written.
std::size_t FormatInto(char* buffer, std::size_t size, const char* format, va_list args) {
    if (size == 0) return 0;
    buffer[0] = '\0';
    if (!format) return 0;
    const int n = std::vsnprintf(buffer, size, format, args);
    if (n < 0) {
        buffer[0] = '\0';
        return 0;
    }
    return static_cast<std::size_t>(n) < size ? static_cast<std::size_t>(n) : size - 1;
}
}  // namespace

void qv_Debug_ResetState() { qv_ProcessState_Reset(qv_Debug_State()); }

int qv_SetErrorLocation(const char* file, int line) {
    qv_Debug_State().errorLine.store(line, std::memory_order_relaxed);
    qv_Debug_State().errorFile.store(file, std::memory_order_release);
    return 0;
}

const char* qv_GetErrorFile() { return qv_Debug_State().errorFile.load(std::memory_order_acquire); }
int qv_GetErrorLine() { return qv_Debug_State().errorLine.load(std::memory_order_relaxed); }

void qv_SetContinueAfterError(bool on) { qv_Debug_State().continueAfterError.store(on, std::memory_order_relaxed); }
bool qv_GetContinueAfterError() { return qv_Debug_State().continueAfterError.load(std::memory_order_relaxed); }

void qv_SetDebugLump(QV::Lump* lump) { qv_Debug_State().debugLump.store(lump, std::memory_order_relaxed); }
QV::Lump* qv_GetDebugLump() { return qv_Debug_State().debugLump.load(std::memory_order_relaxed); }
void qv_SetDebugLumpDescriber(qvDebugLumpDescriber describer) {
    qv_Debug_State().debugLumpDescriber.store(describer, std::memory_order_release);
}

int qv_FatalErrorV(const char* /*title*/, const char* format, va_list args) {
    // Only the first report counts: a second one (another thread, or code running while the first
    // unwinds) must not format, log or raise anything.
    if (qv_Debug_State().fatalGuard.exchange(true, std::memory_order_acq_rel)) return 0;

    char message[kFatalBufferSize];
    std::size_t length = FormatInto(message, sizeof message, format, args);

    if (const char* file = qv_GetErrorFile()) {
        std::snprintf(message + length, sizeof message - length, "\n%s %d", file, qv_GetErrorLine());
    }

    // The lump being processed, described in the diagnostics log before the text is raised.
    if (QV::Lump* lump = qv_GetDebugLump()) {
        if (const qvDebugLumpDescriber describe = qv_Debug_State().debugLumpDescriber.load(std::memory_order_acquire))
            describe(lump);
    }

    if (qv_GetContinueAfterError()) {
        qv_Debug_State().fatalGuard.store(false, std::memory_order_release);
        return 0;
    }
    throw QV::FatalErrorException(message);
}

int qv_FatalError(const char* title, const char* format, ...) {
    va_list args;
    va_start(args, format);
    // qv_FatalErrorV either returns or throws; va_end must run on both paths.
    struct VaEnd {
        va_list* a;
        ~VaEnd() { va_end(*a); }
    } end{&args};
    return qv_FatalErrorV(title, format, args);
}

void qv_AssertFailed(const char* expression, const char* file, int line) {
    char upper_file[4096];
    std::size_t n = 0;
    if (file) {
        for (; n < sizeof upper_file - 1 && file[n] != '\0'; ++n)
            upper_file[n] = static_cast<char>(std::toupper(static_cast<unsigned char>(file[n])));
    }
    upper_file[n] = '\0';

    char text[4096];
    // The file goes last and is appended by hand: longer text is cut to the buffer.
    int head = std::snprintf(text, sizeof text, "\"%s\"\n\nLine %i in\n\n", expression ? expression : "", line);
    std::size_t at = head < 0 ? 0 : static_cast<std::size_t>(head);
    if (at > sizeof text - 1) at = sizeof text - 1;
    for (std::size_t i = 0; at < sizeof text - 1 && upper_file[i] != '\0'; ++i) text[at++] = upper_file[i];
    text[at] = '\0';
    // With the continue flag set the report would break into a debugger; there is none to break into.
    if (qv_GetContinueAfterError()) return;
    qv_SetErrorLocation("SOURCE\\COMMON\\DEBUGGING\\qv_Debug", 1312);
    qv_FatalError("FAILED ASSERTION", "%s", text);
}

void qv_AssertFailedWithReason(const char* expression, const char* reason, const char* file, int line) {
    char text[1024];
    std::snprintf(text, sizeof text, "%s (%s)", expression ? expression : "", reason ? reason : "");
    qv_AssertFailed(text, file, line);
}

// ---- Silent debug prints ---------------------------------------------------------------------------
// They format their text with the engine's formatter (so that a bad format shows up under the same
// conditions as a real print), narrow it into a 256-character buffer and discard it.

namespace {
int SilentPrintV(const char* format, va_list args) {
    if (!format) return 0;
    std::u16string text;
    qv_WFormatV(text, format, args);
    char buffer[kDebugPrintBufferSize];
    qv_WStringToBuffer(text, buffer, sizeof buffer);
    if (const qvDebugPrintSink sink = qv_Debug_State().printSink.load(std::memory_order_acquire)) sink(buffer);
    return static_cast<int>(std::strlen(buffer));
}
}  // namespace

void qv_Debug_SetPrintSink(qvDebugPrintSink sink) { qv_Debug_State().printSink.store(sink, std::memory_order_release); }

int qv_DebugPrintf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int n = SilentPrintV(format, args);
    va_end(args);
    return n;
}

int qv_DebugPrintfChannel(const char* format, int channel, ...) {
    (void)channel;
    va_list args;
    va_start(args, channel);
    const int n = SilentPrintV(format, args);
    va_end(args);
    return n;
}

void qv_TracePrintf(const char* /*format*/, ...) {}
void qv_TraceObject(const char* /*format*/, ...) {}

// ---- Warnings with a location ----------------------------------------------------------------------

void qv_SetWarningLocation(const char* path, int line) {
    const char* name = path ? path : "";
    for (const char* p = name; *p; ++p)
        if (*p == '\\' || *p == '/' || *p == ':') name = p + 1;
    std::snprintf(qv_Debug_State().warningFile, sizeof qv_Debug_State().warningFile, "%s", name);
    qv_Debug_State().warningLine = line;
}

bool qv_Warning(const char* format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    FormatInto(text, sizeof text, format, args);
    va_end(args);
    qv_Log("! %s (%d): %s", qv_Debug_State().warningFile, qv_Debug_State().warningLine, text);
    qv_DebugTraceAt(qv_Debug_State().warningFile, qv_Debug_State().warningLine, "%s", text);
    return false;
}

// ---- The debugger ----------------------------------------------------------------------------------

void qv_DebugTraceAt(const char* file, int line, const char* format, ...) {
    char where[300];
    std::snprintf(where, sizeof where, "%s [%d] ", file ? file : "", line);
    qvWin_OutputDebugString(where);
    char text[4096];
    va_list args;
    va_start(args, format);
    FormatInto(text, sizeof text, format ? format : "", args);
    va_end(args);
    qvWin_OutputDebugString(text);
    qvWin_OutputDebugString("\r\n");
}

void qv_DebugBreakWithText(const char* text) {
    qvWin_OutputDebugString(text);
    qvWin_DebugBreak();
}

// ---- Bit patterns ----------------------------------------------------------------------------------

namespace {
int FormatBits(char* buffer, std::uint32_t value, int bits, char zero, char one) {
    for (int i = 0; i < bits; ++i) buffer[i] = (value >> (bits - 1 - i)) & 1u ? one : zero;
    buffer[bits] = '\0';
    return bits;
}
}  // namespace

int qv_FormatBits32(char* buffer, std::size_t buffer_size, std::uint32_t value, char zero, char one) {
    if (!buffer || buffer_size < 33) {
        if (buffer && buffer_size > 0) buffer[0] = '\0';
        return 0;
    }
    return FormatBits(buffer, value, 32, zero, one);
}

int qv_FormatBits16(char* buffer, std::uint16_t value, char zero, char one) {
    return FormatBits(buffer, value, 16, zero, one);
}

int qv_FormatBits8(char* buffer, std::uint8_t value, char zero, char one) {
    return FormatBits(buffer, value, 8, zero, one);
}

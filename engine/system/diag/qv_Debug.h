// engine/system/diag: how the engine reports. The fatal-error report, asserts, silent debug prints and
// warnings, the diagnostics log and the process-wide error state. Everything above the core reports
// through these, so they sit in its lowest library; the log outputs, crash listings and diagnostic
// line rings are built above, in engine/debugging.
//
// qv_Debug: the engine's fatal-error report and its silent debug prints.
//
// Fatal errors. Every subsystem gives up through qv_FatalError. A caller that knows where it is stores
// its source file and line first (qv_SetErrorLocation); the location is appended to the message as
// "\n<file> <line>" and is never cleared, so a later caller that stores none reports the last one stored.
// The report is raised as a QV::FatalErrorException carrying the text, unless the continue-after-error
// flag is set, in which case qv_FatalError returns 0 and the caller carries on.
//
// Only the first fatal error of a process is reported: a guard is set on entry and stays set once an
// error has been raised, so a second call (on any thread, or from code that runs while the first one
// unwinds) returns 0 at once without formatting anything. With the continue flag set the guard is
// released again before returning, so every later report is made as well. Tests that expect an error
// to be raised therefore run it in a child process (QV_EXPECT_FATAL_ERROR, tests/support), like engine
// start-up.
//
// Debug prints (qv_DebugPrintf and friends) format their text and discard it, unless a test installed a
// sink (qv_DebugSink.h). Diagnostics that must survive go to the general log or to a diagnostic line ring.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <exception>

namespace QV {
class Lump;

// The exception a fatal error raises. It carries the formatted message (at most 1023 characters) in
// the object itself, so raising it allocates nothing from the engine heap, which may be the thing
// that failed.
class FatalErrorException : public std::exception {
public:
    static constexpr std::size_t kMaxText = 1023;

    explicit FatalErrorException(const char* text) noexcept;
    const char* what() const noexcept override { return m_text; }
    // The message as qv_FatalError formatted it (same as what()).
    const char* Text() const noexcept { return m_text; }

private:
    char m_text[kMaxText + 1];
};
}  // namespace QV

#if defined(__GNUC__)
#define QV_PRINTF_FORMAT(fmt_index, first_arg) __attribute__((format(printf, fmt_index, first_arg)))
#else
#define QV_PRINTF_FORMAT(fmt_index, first_arg)
#endif

// ---- Fatal errors -------------------------------------------------------------------------------

// Stores the source file and line that the next fatal error reports; returns 0. The text is not copied:
// pass a string that lives for the rest of the process (a literal such as __FILE__).
int qv_SetErrorLocation(const char* file, int line);
// The stored location (null and 0 until one is stored).
const char* qv_GetErrorFile();
int qv_GetErrorLine();

// The continue-after-error flag (process-wide, cleared by engine start-up). While it is set,
// qv_FatalError returns 0 to its caller instead of raising.
void qv_SetContinueAfterError(bool on);
bool qv_GetContinueAfterError();

// No error location, errors raise, no report under way or raised, no debug lump, no warning location:
// the service's state before start-up.
void qv_Debug_ResetState();

// Reports an unrecoverable error. The title ("CRITICAL ERROR", "FAILED ASSERTION", ...) is accepted and
// not used. Formats the message printf-style (cut at 1023 characters), appends the stored error location
// when there is one, and raises QV::FatalErrorException with the text. Returns 0 only when it does not
// raise: when an earlier fatal error is in progress or has been raised, or when the continue flag is set.
int qv_FatalError(const char* title, const char* format, ...) QV_PRINTF_FORMAT(2, 3);
int qv_FatalErrorV(const char* title, const char* format, va_list args);

// The lump whose dynamics are being processed: the physics core and the lump loader store it while they
// work on a lump and clear it afterwards. Never reset by this module.
void qv_SetDebugLump(QV::Lump* lump);
QV::Lump* qv_GetDebugLump();
// What a fatal error writes to the diagnostics log about the debug lump (its matrices, velocities and the
// objects linked to it) before it raises: lumps and their physics objects live in higher libraries, so the
// physics library installs the describer when dynamics start (null removes it; none: nothing is written).
using qvDebugLumpDescriber = void (*)(QV::Lump* lump);
void qv_SetDebugLumpDescriber(qvDebugLumpDescriber describer);

// Builds "\"<expression>\"\n\nLine <line> in\n\n<FILE IN UPPER CASE>" and reports it as a fatal error
// titled "FAILED ASSERTION" (with this module's own location recorded). With the continue flag set it
// returns instead (there is no debugger to break into).
void qv_AssertFailed(const char* expression, const char* file, int line);
// The same with "<expression> (<reason>)" as the expression (the reason is cut to what the report holds).
void qv_AssertFailedWithReason(const char* expression, const char* reason, const char* file, int line);

// ---- Debug prints (silent) ----------------------------------------------------------------------

// Formats the message and discards it; the return value carries no meaning.
int qv_DebugPrintf(const char* format, ...);
// The same with a channel number that is not consulted.
int qv_DebugPrintfChannel(const char* format, int channel, ...);
// Do nothing.
void qv_TracePrintf(const char* format, ...);
void qv_TraceObject(const char* format, ...);

// ---- Warnings with a location -------------------------------------------------------------------

// Keeps the file name and extension of the path (at most 31 characters) and the line.
void qv_SetWarningLocation(const char* path, int line);
// Formats at most 1023 characters, logs "! <file> (<line>): <text>" and sends the same to the debugger
// output (qv_DebugTraceAt); returns false.
bool qv_Warning(const char* format, ...) QV_PRINTF_FORMAT(1, 2);

// ---- The debugger -----------------------------------------------------------------------------------
//
// The debugger output is standard error on this system (platform/win32's debugger layer).

// Sends "<file> [<line>] ", the formatted message (at most 4095 characters) and "\r\n" to the debugger
// output.
void qv_DebugTraceAt(const char* file, int line, const char* format, ...) QV_PRINTF_FORMAT(3, 4);
// Sends the text to the debugger output, then breaks into the debugger when one is attached; without
// one, execution goes on.
void qv_DebugBreakWithText(const char* text);

// ---- Bit patterns ------------------------------------------------------------------------------

// Write the value's bits, most significant first, then a NUL; return the character count.
int qv_FormatBits32(char* buffer, std::size_t buffer_size, std::uint32_t value, char zero, char one);
int qv_FormatBits16(char* buffer, std::uint16_t value, char zero, char one);
int qv_FormatBits8(char* buffer, std::uint8_t value, char zero, char one);

// Printing to the console and its capped text buffer.
#include "engine/system/console/qv_ConsolePrint.h"

#include "engine/system/console/qv_Console.h"
#include "engine/system/console/qv_ConsoleInternal.h"
#include "engine/system/locks/qv_Mutex.h"
#include "engine/system/memory/qv_Memory.h"
#include "engine/system/records/qv_ProcessState.h"
#include "engine/system/console/qv_ConsoleState.h"

#include <atomic>
#include <cstdio>
#include <cstring>

namespace {

// The buffer grows in steps of this much and keeps this much room free beyond its length.
constexpr std::size_t kGrowStep = 4096;
constexpr std::size_t kSlack = 1024;

// Drops whole oldest lines (at least `need` bytes, and at least a quarter of the cap so that dropping
// is rare) and moves the first visible offset with them.
void DropOldestConsoleLines(std::size_t need) {
    qvConsoleText& text = qv_Console_State().print.text;
    std::size_t cut = need > kQvConsoleTextCap / 4 ? need : kQvConsoleTextCap / 4;
    if (cut >= text.length) {
        cut = text.length;
    } else {
        // Finish the line (or zero-ended message) the cut falls in.
        while (cut < text.length && text.data[cut - 1] != '\n' && text.data[cut - 1] != '\0') ++cut;
    }
    std::memmove(text.data, text.data + cut, text.length - cut);
    std::memset(text.data + text.length - cut, 0, cut);
    text.length -= cut;
    text.first_visible = text.first_visible > cut ? text.first_visible - cut : 0;
}

// Makes room for size more bytes; false when the buffer cannot grow (the text is then dropped).
bool MakeConsoleRoom(std::size_t size) {
    qvConsoleText& text = qv_Console_State().print.text;
    if (text.length + size > kQvConsoleTextCap) DropOldestConsoleLines(text.length + size - kQvConsoleTextCap);
    if (text.data && text.length + size + kSlack <= text.capacity) return true;
    std::size_t capacity = text.capacity;
    while (text.length + size + kSlack > capacity) capacity += kGrowStep;
    auto* grown = static_cast<char*>(qv_Mem_Alloc(capacity, QV_MEM_ZERO));
    if (!grown) return false;
    if (text.data) {
        std::memcpy(grown, text.data, text.length);
        qv_Mem_Free(text.data);
    }
    text.data = grown;
    text.capacity = capacity;
    return true;
}

// Appends the bytes of one message under the console lock.
void AppendConsoleText(const char* bytes, std::size_t size) {
    qvConsolePrintState& print = qv_Console_State().print;
    qvLockGuard hold(qv_Console_TextLock());
    if (!MakeConsoleRoom(size)) return;
    std::memcpy(print.text.data + print.text.length, bytes, size);
    print.text.length += size;
}

// Formats into a line: returns the characters written (the text is cut at 1023).
std::size_t FormatConsoleLine(char* line, std::size_t size, const char* format, va_list args) {
    line[0] = '\0';
    if (!format) return 0;
    const int written = std::vsnprintf(line, size, format, args);
    if (written < 0) {
        line[0] = '\0';
        return 0;
    }
    return static_cast<std::size_t>(written) < size ? static_cast<std::size_t>(written) : size - 1;
}

// A labelled line: the prefix, the text and a line feed, in one append.
void PrintConsoleLabelled(const char* label, int colour, const char* format, va_list args) {
    if (qvConsolePrintHook hook = qv_Console_State().print.printHook.load(std::memory_order_acquire)) {
        hook(format, args);
        return;
    }
    char line[kQvConsoleLineChars + 1];
    std::size_t length = 0;
    if (label) {
        const int written = std::snprintf(line, kQvConsoleLineChars, label, colour);
        length = written > 0 ? static_cast<std::size_t>(written) : 0;
    }
    length += FormatConsoleLine(line + length, kQvConsoleLineChars - length, format, args);
    line[length++] = '\n';
    AppendConsoleText(line, length);
}

}  // namespace

qvRecursiveMutex& qv_Console_TextLock() { return qv_Console_State().print.textLock; }

void qv_console_internal::ResetPrintState() {
    qv_Console_FreeText();
    qv_ProcessState_Reset(qv_Console_State().print);
}

qvConsoleText& qv_Console_Text() { return qv_Console_State().print.text; }

void qv_Console_FreeText() {
    qvConsolePrintState& print = qv_Console_State().print;
    qvLockGuard hold(qv_Console_TextLock());
    if (print.text.data) qv_Mem_Free(print.text.data);
    print.text = qvConsoleText{};
}

int qv_Console_PrintfV(const char* format, va_list args) {
    if (qvConsolePrintHook hook = qv_Console_State().print.printHook.load(std::memory_order_acquire))
        return hook(format, args);
    char line[kQvConsoleLineChars];
    const std::size_t length = FormatConsoleLine(line, sizeof line, format, args);
    // The terminating zero goes into the buffer too: it ends the message there.
    AppendConsoleText(line, length + 1);
    return 0;
}

int qv_Console_Printf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int result = qv_Console_PrintfV(format, args);
    va_end(args);
    return result;
}

void qv_Console_PrintLine(const char* format, ...) {
    va_list args;
    va_start(args, format);
    PrintConsoleLabelled(nullptr, 0, format, args);
    va_end(args);
}

void qv_Console_PrintInfo(const char* format, ...) {
    va_list args;
    va_start(args, format);
    PrintConsoleLabelled("@C(%i)Info: ", qv_Console_State().print.colourInfo.load(std::memory_order_relaxed),
                         format, args);
    va_end(args);
}

void qv_Console_PrintWarning(const char* format, ...) {
    va_list args;
    va_start(args, format);
    PrintConsoleLabelled(
        "@C(%i)Warning:", qv_Console_State().print.colourWarning.load(std::memory_order_relaxed), format, args);
    va_end(args);
}

void qv_Console_PrintError(const char* format, ...) {
    va_list args;
    va_start(args, format);
    PrintConsoleLabelled("@C(%i)Error:", qv_Console_State().print.colourError.load(std::memory_order_relaxed),
                         format, args);
    va_end(args);
}

void qv_Console_AppendText(const char* bytes, std::size_t size) {
    if (!bytes || size == 0) return;
    qvLockGuard hold(qv_Console_TextLock());
    // A piece larger than the cap keeps its newest part.
    if (size > kQvConsoleTextCap) {
        bytes += size - kQvConsoleTextCap;
        size = kQvConsoleTextCap;
    }
    AppendConsoleText(bytes, size);
}

void qv_Console_SetPrintHook(qvConsolePrintHook hook) {
    qv_Console_State().print.printHook.store(hook, std::memory_order_release);
}
bool qv_Console_HasPrintHook() {
    return qv_Console_State().print.printHook.load(std::memory_order_acquire) != nullptr;
}

qvConsoleColours qv_Console_GetColours() {
    qvConsolePrintState& print = qv_Console_State().print;
    qvConsoleColours colours;
    colours.normal = print.colourNormal.load(std::memory_order_relaxed);
    colours.error = print.colourError.load(std::memory_order_relaxed);
    colours.warning = print.colourWarning.load(std::memory_order_relaxed);
    colours.echo = print.colourEcho.load(std::memory_order_relaxed);
    colours.info = print.colourInfo.load(std::memory_order_relaxed);
    return colours;
}

void qv_Console_SetColours(const qvConsoleColours& colours) {
    qvConsolePrintState& print = qv_Console_State().print;
    print.colourNormal.store(colours.normal, std::memory_order_relaxed);
    print.colourError.store(colours.error, std::memory_order_relaxed);
    print.colourWarning.store(colours.warning, std::memory_order_relaxed);
    print.colourEcho.store(colours.echo, std::memory_order_relaxed);
    print.colourInfo.store(colours.info, std::memory_order_relaxed);
}

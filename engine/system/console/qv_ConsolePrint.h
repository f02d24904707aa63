// qv_ConsolePrint: printing to the developer console and the text buffer that keeps what was printed.
//
// Every print formats its text (C library conventions, at most 1023 characters) and appends it to
// the console's text: qv_Console_Printf with its terminating zero byte, the others with a line feed.
// The info, warning and error prints put the text drawer's colour escape and a label first:
// "@C(5)Info: ", "@C(7)Warning:", "@C(1)Error:" with the console's colour indices.
//
// A print hook, when installed, receives every print's format and arguments instead (the label is
// not added), and nothing reaches the buffer.
//
// The buffer keeps the most recent kQvConsoleTextCap bytes at most: when a print would pass that,
// whole oldest lines are dropped and the first visible offset (kept for the display) moves with them.
//
// Threads: any thread may print. The console lock (recursive) is held for each whole message, so texts
// of different threads never interleave inside one; a reader of the buffer holds it too.
#pragma once

#include <cstdarg>
#include <cstddef>

#include "engine/system/diag/qv_Debug.h"
#include "engine/system/locks/qv_Mutex.h"

inline constexpr std::size_t kQvConsoleTextCap = 1u << 20;

// The hook's result is what qv_Console_Printf returns.
using qvConsolePrintHook = int (*)(const char* format, va_list args);

// Appends the text and a zero byte; returns the hook's result with a hook, else 0.
int qv_Console_Printf(const char* format, ...) QV_PRINTF_FORMAT(1, 2);
int qv_Console_PrintfV(const char* format, va_list args);
// Appends the text and a line feed.
void qv_Console_PrintLine(const char* format, ...) QV_PRINTF_FORMAT(1, 2);
void qv_Console_PrintInfo(const char* format, ...) QV_PRINTF_FORMAT(1, 2);
void qv_Console_PrintWarning(const char* format, ...) QV_PRINTF_FORMAT(1, 2);
void qv_Console_PrintError(const char* format, ...) QV_PRINTF_FORMAT(1, 2);
// Appends bytes as they are, in one piece (a listed file), also while a print hook is installed.
void qv_Console_AppendText(const char* bytes, std::size_t size);
// Installs the print hook (null removes it).
void qv_Console_SetPrintHook(qvConsolePrintHook hook);
bool qv_Console_HasPrintHook();

// Palette indices (0..9) of the console's colours.
struct qvConsoleColours {
    int normal = 0;
    int error = 1;
    int warning = 7;
    int echo = 2;
    int info = 5;
};
qvConsoleColours qv_Console_GetColours();
void qv_Console_SetColours(const qvConsoleColours& colours);

// The console's text. Read or change it only while holding qv_Console_TextLock().
struct qvConsoleText {
    char* data = nullptr;        // engine heap block; null before the first print
    std::size_t length = 0;
    std::size_t capacity = 0;
    std::size_t first_visible = 0;  // offset of the first line the display shows
};
qvRecursiveMutex& qv_Console_TextLock();
qvConsoleText& qv_Console_Text();
// Frees the text (console shut-down).
void qv_Console_FreeText();

// Log targets.
#include "engine/debugging/qv_LogTarget.h"

#include "engine/system/diag/qv_UniqueFileName.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <strings.h>

namespace {
// A name of 250 characters, five more for an expanded "%" and the terminator fill it exactly.
constexpr std::size_t kTargetNameBuffer = 256;
constexpr std::size_t kTargetPrintChars = 1024;

void PrintTargetV(void* handle, const char* format, va_list args) {
    char text[kTargetPrintChars];
    // A null format or a formatting error gives empty text. The terminator takes one place, so
    // 2000 characters are cut to 1023.
    if (!format || std::vsnprintf(text, sizeof text, format, args) < 0) text[0] = '\0';
    qv_Log_WriteTarget(handle, text);
}
}  // namespace

bool qv_Log_OpenTarget(const char* name, bool* is_file, void** handle) {
    if (!is_file || !handle) return false;
    if (!name) {
        // Must come before the handle is fetched, as the log's file may not be open yet.
        qv_Log_OpenFile();
        *is_file = false;
        *handle = qv_Log_GetFile();
        return true;
    }
    if (strcasecmp(name, "DEBUGGER") == 0) {
        *is_file = false;
        *handle = nullptr;
        return true;
    }
    // Checked before the copy, so a long name is refused rather than cut to a different one.
    if (std::strlen(name) > kQvLogTargetNameChars) return false;
    char unique[kTargetNameBuffer];
    // The caller's name is const, so the unique name is built in a copy; "%s" keeps a "%" in it
    // literal.
    std::snprintf(unique, sizeof unique, "%s", name);
    void* file = nullptr;
    if (!qv_File_CreateUniqueFile(unique, sizeof unique, &file)) return false;
    *is_file = true;
    *handle = file;
    return file != nullptr;
}

void qv_Log_WriteTarget(void* handle, const char* text) {
    if (!handle || !text) return;
    qv_Log_GetFileIO().write(text, std::strlen(text), handle);
}

void qv_Log_PrintTarget(void* handle, const char* format, ...) {
    va_list args;
    va_start(args, format);
    PrintTargetV(handle, format, args);
    va_end(args);
}

void qv_Log_PrintLineTarget(void* handle, const char* format, ...) {
    va_list args;
    va_start(args, format);
    PrintTargetV(handle, format, args);
    va_end(args);
    // Written separately, so even a line cut at 1023 characters ends with its newline.
    if (handle) qv_Log_WriteTarget(handle, "\n");
}

void qv_Log_NewLineTarget(void* handle) { qv_Log_WriteTarget(handle, "\n"); }

void qv_Log_CloseTarget(bool is_file, void* handle) {
    // The flag decides, not the handle: the diagnostics log's handle can be non-null too, and
    // closing it would end the shared log.
    if (is_file) {
        if (handle) qv_Log_GetFileIO().close(handle);
        return;
    }
    qv_Log_FlushFile();
}

// Log targets and unique file names.
#include "engine/debugging/qv_LogTarget.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>

namespace qv_logtarget_detail {
constexpr std::size_t kTargetNameBuffer = 256;
constexpr std::size_t kTargetPrintChars = 1024;
constexpr int kUniqueNumbers = 1000000;

void PrintTargetV(void* handle, const char* format, va_list args) {
    char text[kTargetPrintChars];
    if (!format || std::vsnprintf(text, sizeof text, format, args) < 0) text[0] = '\0';
    qv_Log_WriteTarget(handle, text);
}
}  // namespace qv_logtarget_detail

bool qv_File_MakeUniqueName(char* name, std::size_t capacity) {
    if (!name) return false;
    char* percent = std::strchr(name, '%');
    if (!percent) return true;
    const std::size_t length = std::strlen(name);
    if (length + 5 >= capacity) return false;
    const std::size_t head = static_cast<std::size_t>(percent - name);
    const std::string tail(percent + 1);
    const qvLogFileIO& io = qv_Log_GetFileIO();
    char candidate[4096];
    if (length + 6 > sizeof candidate) return false;
    for (int number = 0; number < qv_logtarget_detail::kUniqueNumbers; ++number) {
        std::snprintf(candidate, sizeof candidate, "%.*s%06d%s", static_cast<int>(head), name, number, tail.c_str());
        if (void* existing = io.open(candidate, "rb")) {
            io.close(existing);
            continue;
        }
        std::memcpy(name, candidate, std::strlen(candidate) + 1);
        return true;
    }
    return false;
}

bool qv_Log_OpenTarget(const char* name, bool* is_file, void** handle) {
    if (!is_file || !handle) return false;
    if (!name) {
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
    if (std::strlen(name) > kQvLogTargetNameChars) return false;
    char unique[qv_logtarget_detail::kTargetNameBuffer];
    std::snprintf(unique, sizeof unique, "%s", name);
    if (!qv_File_MakeUniqueName(unique, sizeof unique)) return false;
    *is_file = true;
    *handle = qv_Log_GetFileIO().open(unique, "wb");
    return *handle != nullptr;
}

void qv_Log_WriteTarget(void* handle, const char* text) {
    if (!handle || !text) return;
    qv_Log_GetFileIO().write(text, std::strlen(text), handle);
}

void qv_Log_PrintTarget(void* handle, const char* format, ...) {
    va_list args;
    va_start(args, format);
    qv_logtarget_detail::PrintTargetV(handle, format, args);
    va_end(args);
}

void qv_Log_PrintLineTarget(void* handle, const char* format, ...) {
    va_list args;
    va_start(args, format);
    qv_logtarget_detail::PrintTargetV(handle, format, args);
    va_end(args);
    if (handle) qv_Log_WriteTarget(handle, "\n");
}

void qv_Log_NewLineTarget(void* handle) { qv_Log_WriteTarget(handle, "\n"); }

void qv_Log_CloseTarget(bool is_file, void* handle) {
    if (is_file) {
        if (handle) qv_Log_GetFileIO().close(handle);
        return;
    }
    qv_Log_FlushFile();
}

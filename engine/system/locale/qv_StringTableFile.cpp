// The string table's file operations and their stdio default.
#include "engine/system/locale/qv_StringTableFile.h"

#include "engine/system/records/qv_ProcessState.h"
#include "engine/system/locale/qv_LocaleState.h"

#include <atomic>
#include <cstdio>
#include <cstring>

namespace {

// Serves the string table's files from the C library's stdio and keeps track of which operation
// table is in force. The Disk functions are gathered into one constant table, and each of them
// that takes a path passes it through here first, so "\" and "/" both work. A file layer may
// install its own table; callers fetch the current one for their file access, and installing null
// brings the disk table back.
std::string DiskPath(const char* path) {
    std::string disk(path ? path : "");
    for (char& c : disk)
        if (c == '\\') c = '/';
    return disk;
}

void* DiskOpen(const char* path, const char* mode) {
    if (!path || !mode) return nullptr;
    return std::fopen(DiskPath(path).c_str(), mode);
}

void* DiskOpenWithExtension(const char* path, const char* extension, const char* mode) {
    if (!path || !extension) return nullptr;
    return DiskOpen(qv_StringTable_ReplaceExtension(path, extension).c_str(), mode);
}

std::size_t DiskRead(void* buffer, void* file, std::size_t size) {
    return std::fread(buffer, 1, size, static_cast<std::FILE*>(file));
}

std::size_t DiskWrite(const void* data, void* file, std::size_t size) {
    return std::fwrite(data, 1, size, static_cast<std::FILE*>(file));
}

int DiskSeek(void* file, long offset, int origin) { return std::fseek(static_cast<std::FILE*>(file), offset, origin); }

// Measures by seeking to the end, then puts the position back so that a read in progress goes on
// where it was. A failure gives 0, the same answer as an empty file.
std::uint64_t DiskLength(void* file) {
    std::FILE* f = static_cast<std::FILE*>(file);
    const long at = std::ftell(f);
    if (at < 0 || std::fseek(f, 0, SEEK_END) != 0) return 0;
    const long end = std::ftell(f);
    std::fseek(f, at, SEEK_SET);
    return end < 0 ? 0 : static_cast<std::uint64_t>(end);
}

int DiskClose(void* file) { return std::fclose(static_cast<std::FILE*>(file)); }

bool DiskRename(const char* from, const char* to) {
    return std::rename(DiskPath(from).c_str(), DiskPath(to).c_str()) == 0;
}

void DiskRemove(const char* path) { std::remove(DiskPath(path).c_str()); }

}  // namespace

// The entries must stay in the order of the struct's members; the last one, null, is loadSheet.
const qvStringTableFileIO kQvStringTableDiskIO = {
    DiskOpen, DiskOpenWithExtension, DiskRead, DiskWrite, DiskSeek, DiskLength, DiskClose, DiskRename, DiskRemove,
    nullptr};

namespace {}  // namespace

void qv_StringTable_SetFileIO(const qvStringTableFileIO* io) {
    // The release store pairs with the acquire load in the getter, so a thread that sees the new
    // pointer also sees the filled table behind it. Null is replaced here because the getter
    // dereferences without a check.
    qv_Locale_State().stringTableFile.io.store(io ? io : &kQvStringTableDiskIO, std::memory_order_release);
}

void qv_StringTable_ResetFileState() { qv_ProcessState_Reset(qv_Locale_State().stringTableFile); }

const qvStringTableFileIO& qv_StringTable_GetFileIO() {
    return *qv_Locale_State().stringTableFile.io.load(std::memory_order_acquire);
}

const qvStringTableFileIO& qv_StringTable_GetDiskFileIO() { return kQvStringTableDiskIO; }

std::string qv_StringTable_ReplaceExtension(const char* path, const char* extension) {
    std::string result(path ? path : "");
    const std::size_t dot = result.find_last_of('.');
    const std::size_t separator = result.find_last_of("\\/");
    // A dot counts only after the last separator: "text/menu.bsf" is cut to "text/menu", while
    // "text.v1/menu" (dot at 4, separator at 7) stays whole.
    if (dot != std::string::npos && (separator == std::string::npos || dot > separator)) result.resize(dot);
    // The extension may come with or without its dot: "XML" and ".XML" both give "menu.XML".
    if (!extension || extension[0] != '.') result += '.';
    if (extension) result += extension;
    return result;
}

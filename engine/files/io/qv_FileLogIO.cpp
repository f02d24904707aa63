#include "engine/files/io/qv_FileLogIO.h"

#include "engine/files/io/qv_FileIO.h"

namespace {

void* LogFileOpen(const char* name, const char* mode) { return qv_FOpen(name, mode); }

std::size_t LogFileWrite(const void* data, std::size_t size, void* file) {
    return qv_FWrite(static_cast<qvFileHandle*>(file), data, size);
}

// Every write already reached the system: the layer keeps no buffer of its own, so there is nothing
// to push (and forcing each line to the disk would make logging slow).
void LogFileFlush(void*) {}

long LogFileTell(void* file) { return static_cast<long>(qv_FTell(static_cast<qvFileHandle*>(file))); }

void LogFileClose(void* file) { qv_FClose(static_cast<qvFileHandle*>(file)); }

std::size_t LogFileRead(void* data, std::size_t size, void* file) {
    return qv_FRead(static_cast<qvFileHandle*>(file), data, size, false);
}

constexpr qvLogFileIO kLogFileLayerIO = {LogFileOpen, LogFileWrite, LogFileFlush,
                                         LogFileTell, LogFileClose, LogFileRead};

}  // namespace

const qvLogFileIO* qv_File_GetLogFileIO() { return &kLogFileLayerIO; }

bool qv_File_InstallLogFileIO() {
    const qvLogFileIO* ours = qv_File_GetLogFileIO();
    if (&qv_Log_GetFileIO() == ours) return true;
    // A log file opened through another table must be closed through that one.
    if (qv_Log_GetFile()) return false;
    qv_Log_SetFileIO(ours);
    return true;
}

void qv_FFlushScriptLog() {
    if (&qv_Log_GetFileIO() != qv_File_GetLogFileIO()) return;
    if (void* file = qv_Log_GetFile()) qv_FFlush(static_cast<qvFileHandle*>(file));
}

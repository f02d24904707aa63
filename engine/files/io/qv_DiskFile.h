// qv_DiskFile: the disk backing of the file layer, the table qv_File_Init installs.
//
// Paths go through the case-insensitive resolver (qv_PathResolver.h). Mode letters, anywhere in the mode:
//   'r'/'R'  read access, open an existing file
//   '+'      read and write access; with 'r' the file must exist and is neither created nor emptied
//   'a'      open always (create when missing, keep the contents) and start at the end
//   neither  write access, create always (an existing file is emptied)
//   '@'      asynchronous: reads and writes record a request (qvFileHandle::request) and return 0;
//            qv_DiskFile_CompleteRequest carries one out
//   'u'/'U'  unbuffered: plain I/O, the flag is kept so that readers can round to 4096-byte blocks
//   0xA3     share a write handle for reading: nothing to do on this platform
//
// A full pool makes an open wait for another thread's close, up to a bound (10 s by default), after
// which it gives up with null, last error 14 and "file handle pool exhausted" in the log.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "engine/files/io/qv_FileHandle.h"

#include <string>

// Fills a table with the disk entries (the rest null) and installs it with qv_File_SetCallbacks.
void qv_DiskFile_Table();
// The disk entries, without installing them.
void qv_DiskFile_FillTable(qvFileCallbacks* table);

qvFileHandle* qv_DiskFile_Open(const char* path, const char* mode);
int qv_DiskFile_Close(qvFileHandle* handle);
int qv_DiskFile_Flush(qvFileHandle* handle);
// 0, 20 when the file does not exist, -1 on any other failure.
int qv_DiskFile_Delete(const char* path);
std::size_t qv_DiskFile_Read(void* buffer, std::size_t size, std::size_t count, qvFileHandle* handle);
std::size_t qv_DiskFile_Write(const void* data, std::size_t size, std::size_t count, qvFileHandle* handle);
int qv_DiskFile_Seek(qvFileHandle* handle, std::int32_t offset, int origin);
std::uint32_t qv_DiskFile_Tell(qvFileHandle* handle);
int qv_DiskFile_MakeFolder(const char* path);
int qv_DiskFile_Printf(qvFileHandle* handle, const char* format, va_list args);

// The program's folder: the executable's path cut after its last separator (empty when the system cannot
// tell).
std::string qv_GetModuleFolder();
// The system file descriptor of a disk handle, -1 when it has none.
int qv_DiskFile_Fd(const qvFileHandle* handle);
// Carries out the pending request of an asynchronous handle with pread/pwrite, stores the bytes moved
// in request.transferred and clears request.pending; returns the bytes moved or -1.
std::int64_t qv_DiskFile_CompleteRequest(qvFileHandle* handle);

// The system's text for the calling thread's last error (errno), or "UNKNOWN" when it has none. The
// text lives in a per-thread buffer until the thread's next call.
const char* qv_GetSystemErrorText();

// How long an open waits for a free slot before it gives up (milliseconds; 10000 by default).
void qv_DiskFile_SetPoolWaitLimit(std::uint32_t milliseconds);
std::uint32_t qv_DiskFile_GetPoolWaitLimit();

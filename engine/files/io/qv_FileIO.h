// qv_FileIO: the one road by which the engine and the game touch files.
//
// Callers open, read, write, seek and close through the functions below; each forwards to the current
// table of 35 operations (qvFileCallbacks). Engine start-up installs the disk backing (qv_File_Init);
// the content system, the archive pre-loader, the audio system and the WAD layer later replace some
// entries, each keeping a copy of the table it replaced so that it can hand on what is not its own.
//
// Besides forwarding, the layer logs file operations on request (to the log manager's "io" output),
// turns a failed read into a checked failure ("File Read Error") and loads whole files.
//
// Threads: any thread may call the layer. The handle pool has one lock. The table, the logging switches
// and the progress state are not locked: the table is replaced during start-up only.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "engine/system/diag/qv_Debug.h"
#include "engine/files/io/qv_FileHandle.h"
#include "engine/files/io/qv_FileHandlePool.h"

// ---- Set-up and table ---------------------------------------------------------------------------

// Called once by engine start-up: installs the disk backing, marks all 1024 slots free and remembers the
// working folder as the process found it.
void qv_File_Init();
// Engine shut-down, after it has made the saved working folder current again: forgets the resolver's
// cached listings. The table stays installed, so handles still open (the script log) can be closed.
void qv_File_Shutdown();
// The working folder remembered by qv_File_Init (empty before it).
const char* qv_File_GetSavedWorkingFolder();
// Makes the remembered working folder current again; false when there is none or it cannot be entered.
bool qv_File_RestoreWorkingFolder();

// Copies the 35 entries in order into the current table; a null entry keeps the current one.
void qv_File_SetCallbacks(const qvFileCallbacks* table);
// Copies the current 35 entries out.
void qv_File_GetCallbacks(qvFileCallbacks* table);

// ---- Opening and closing ------------------------------------------------------------------------

// Opens through the open entry. The mode must hold 'b' or 'B' after its first 't'/'T' became 'b'/'B';
// any other mode, a null path and a mode of 256 characters or more give null (last error 30) without
// touching anything. Logs the open when file logging is on.
qvFileHandle* qv_FOpen(const char* path, const char* mode);
// Logs the close when file logging is on, then returns the close entry's result.
int qv_FClose(qvFileHandle* handle);
// Opens the path with its extension replaced ("dir.v2\file" + "txt" opens "dir.v2\file.txt";
// "a.b" + ".c" opens "a.c"). A name of 256 characters or more is refused (null, last error 30).
qvFileHandle* qv_FOpenWithExtension(const char* path, const char* extension, const char* mode);
// True when the path opens with "rb" ("r+b" for the writable test).
bool qv_FileExists(const char* path);
bool qv_FileIsWritable(const char* path);

// ---- Reading and writing ------------------------------------------------------------------------

// Reads up to size bytes; a short read is returned as it is. A read of nothing in the middle of a
// readable file is checked (qv_FReadFailed) and raises "File Read Error" when the file cannot be read
// at all any more, if raise_on_error is set.
std::size_t qv_FRead(qvFileHandle* handle, void* buffer, std::size_t size, bool raise_on_error);
// The same with element size and count; returns bytes read (size times elements read).
std::size_t qv_FReadElements(void* buffer, std::size_t element_size, std::size_t count, qvFileHandle* handle);
// The read-failure check: returns 0, or raises QV::FatalErrorException("File Read Error").
std::size_t qv_FReadFailed(std::size_t a, std::size_t b, qvFileHandle* handle, bool raise_on_error);
// Writes size bytes and returns the bytes written; the position advances by what was written.
std::size_t qv_FWrite(qvFileHandle* handle, const void* data, std::size_t size);
// Returns elements written; the position advances by the bytes written.
std::size_t qv_FWriteElements(const void* data, std::size_t element_size, std::size_t count, qvFileHandle* handle);
// Writes count zero bytes; returns the bytes written (0 when count is 0).
std::size_t qv_FWritePadding(qvFileHandle* handle, std::size_t count);
// Formatted write through entry 33; returns the bytes written.
int qv_FPrintf(qvFileHandle* handle, const char* format, ...) QV_PRINTF_FORMAT(2, 3);
int qv_FSeek(qvFileHandle* handle, std::int32_t offset, int origin);
std::uint32_t qv_FTell(qvFileHandle* handle);
// The handle's size field; a null handle sets last error 20 and gives 0.
std::uint64_t qv_FSize(const qvFileHandle* handle);
int qv_Remove(const char* path);
int qv_MakeFolder(const char* path);

// Loads a whole file into a new engine-heap block with a terminating zero byte (free it with
// qv_Mem_Free); *out_size receives the size. Null with last error 20 (missing or empty), 14 (no
// memory) or 15 (short read).
void* qv_LoadFile(const char* path, std::size_t* out_size, bool raise_on_error);
// The same for a file already open (the handle stays open): its whole size field's worth of bytes.
// Null with last error 14 (no memory) or 15 (short read); a file that cannot be read at all raises as
// qv_FRead does, after the block was freed.
void* qv_File_ReadWhole(qvFileHandle* handle, std::size_t* out_size, bool raise_on_error);

// ---- One-line forwarders of the remaining entries -----------------------------------------------

qvFileHandle* qv_FReopen(const char* path, const char* mode, qvFileHandle* handle);
int qv_FFlush(qvFileHandle* handle);
int qv_Rename(const char* old_path, const char* new_path);
qvFileHandle* qv_TmpFile();
char* qv_TmpNam(char* buffer);
int qv_SetVBuf(qvFileHandle* handle, char* buffer, int mode, std::size_t size);
void qv_SetBuf(qvFileHandle* handle, char* buffer);
int qv_FGetC(qvFileHandle* handle);
char* qv_FGetS(char* buffer, int count, qvFileHandle* handle);
int qv_FPutC(int character, qvFileHandle* handle);
int qv_FPutS(const char* text, qvFileHandle* handle);
int qv_GetC(qvFileHandle* handle);
int qv_GetChar();
char* qv_GetS(char* buffer, std::size_t size);
int qv_PutC(int character, qvFileHandle* handle);
int qv_PutChar(int character);
int qv_PutS(const char* text);
int qv_UngetC(int character, qvFileHandle* handle);
void qv_Rewind(qvFileHandle* handle);
int qv_FGetPos(qvFileHandle* handle, qvFilePosition* position);
int qv_FSetPos(qvFileHandle* handle, const qvFilePosition* position);
void qv_ClearErr(qvFileHandle* handle);
int qv_FEof(qvFileHandle* handle);
int qv_FError(qvFileHandle* handle);
int qv_FolderQuery(const char* path);
int qv_VFPrintf(qvFileHandle* handle, const char* format, va_list args);
int qv_VFScanf(qvFileHandle* handle, const char* format, va_list args);

// ---- Logging and progress -----------------------------------------------------------------------

// Sets the "io" output to level 3, writes "File logging activated" to it, turns file logging on and
// read/write logging to the argument. Never turned off again.
void qv_SetFileLogging(bool log_reads_and_writes);
bool qv_File_IsLogging();

// A loading-progress callback: the game clock's time in seconds and whether more than 0.1 s passed
// since the last report.
using qvFileProgressCallback = void (*)(float seconds, bool report_due);
// Installs the callback (null removes it) and resets its last-report time to 0.
void qv_File_SetProgressCallback(qvFileProgressCallback callback);
// Runs the callback once unless a tick is already running; called before opens and reads.
void qv_File_ProgressTick();

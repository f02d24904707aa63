// Log targets: where a dump routine writes its report. A target is a pair kept by its user: an is-file
// flag and a file handle (of the diagnostics log's file operations, qv_Log.h).
//
//   kind              is-file  handle                                   close
//   own file          true     the file opened for the target           closes the file
//   diagnostics log   false    the diagnostics log's file (or null)     flushes the diagnostics log
//   debugger          false    null (writes vanish)                     flushes the diagnostics log
//
// Target writes take no lock and ignore the log's off switch: a report reaches its own file even while
// qv_Log is off. The diagnostics log itself is never closed through a target.
#pragma once

#include <cstddef>

#include "engine/system/diag/qv_Log.h"

// Longest target name (a "%" grows the name by five characters within a 256-character buffer).
inline constexpr std::size_t kQvLogTargetNameChars = 250;

// Opens a target. No name: the diagnostics log (opened if needed). "DEBUGGER" in any case: the debugger.
// Any other name (at most 250 characters) is made unique and created as an own file (a "%" in it
// becomes the first free six-digit number, qv_UniqueFileName.h); the result is whether it opened. False with both outputs untouched when the name is too long or no unique name
// is free.
bool qv_Log_OpenTarget(const char* name, bool* is_file, void** handle);
// Writes the text as it is; without a handle the text is discarded.
void qv_Log_WriteTarget(void* handle, const char* text);
// Formats into 1024 characters (longer text is cut) and writes it.
void qv_Log_PrintTarget(void* handle, const char* format, ...) QV_PRINTF_FORMAT(2, 3);
// As qv_Log_PrintTarget, then "\n" when there is a handle.
void qv_Log_PrintLineTarget(void* handle, const char* format, ...) QV_PRINTF_FORMAT(2, 3);
// Writes "\n".
void qv_Log_NewLineTarget(void* handle);
// Closes an own file; for the other kinds flushes the diagnostics log when it is open.
void qv_Log_CloseTarget(bool is_file, void* handle);

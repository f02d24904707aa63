// The diagnostics log's file operations over the file layer, so that the log file is an engine file
// handle that sees the same paths (letter case, "\") as every other file.
#pragma once

#include "engine/system/diag/qv_Log.h"

// The table (valid for the whole process).
const qvLogFileIO* qv_File_GetLogFileIO();
// Hands the table to the diagnostics log unless its file is already open through another table;
// true when the log now uses the file layer.
bool qv_File_InstallLogFileIO();
// Flushes the diagnostics (script) log file through the flush entry when it is an engine file handle.
void qv_FFlushScriptLog();

// qv_ServicesLog: the log of the platform services and the metrics client.
//
// A message goes two ways. The log hook, when one is installed (the metrics client installs its own),
// receives the level, the category and the formatted text. And when the services verbosity is at
// least the message's level, "[<thread id>] <text>" goes to the services trace print, which prints
// nothing in the product: the trace exists so that a developer build or a test can read the exact
// lines through a trace sink. The platform session's own trace goes through the same print.
//
// Levels: 1 errors, 2 milestones (request completions, failures, the shut-down summary), 3 progress
// detail. The metrics and HTTP code always pass category 1.
//
// Threads: any thread may log. The hook, the sink and the verbosity are atomics; the trace print
// takes a lock of its own for each line.
#pragma once

#include <cstdarg>

using qvServicesLogHook = void (*)(int level, int category, const char* text);
using qvServicesTraceSink = void (*)(const char* line);

// Formats the message with the engine's formatter (qv_Format.h, not the C library's), hands it to
// the hook and, at a high enough verbosity, to the trace print.
void qv_Services_Log(int level, int category, const char* format, ...);
// The hook (null: none).
void qv_Services_SetLogHook(qvServicesLogHook hook);
qvServicesLogHook qv_Services_GetLogHook();
// The services trace verbosity (0 at start).
void qv_Services_SetVerbosity(int level);
int qv_Services_GetVerbosity();

// The services trace print: formats the line under the trace lock and hands it to the sink, or
// drops it when there is none (the product installs none).
void qv_Services_TracePrint(const char* format, ...);
void qv_Services_TracePrintV(const char* format, va_list args);
// The sink (null: lines are dropped).
void qv_Services_SetTraceSink(qvServicesTraceSink sink);

// No hook, no sink, verbosity 0: the log's state before start-up.
void qv_Services_ResetState();

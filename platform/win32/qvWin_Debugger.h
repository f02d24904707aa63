// The debugger services the engine calls: its output channel and breaking into it.
//
// There is no debugger output channel here: what the engine sends to it goes to standard error with
// the same text. A break stops the process only when a debugger is attached (a tracer, as
// "/proc/self/status" reports it), by raising SIGTRAP for it to catch; without one, execution goes on.
#pragma once

// OutputDebugStringA: the text to standard error as it is.
void qvWin_OutputDebugString(const char* text);
// IsDebuggerPresent: a tracer is attached ("TracerPid" non-zero).
bool qvWin_IsDebuggerPresent();
// DebugBreak: SIGTRAP when a debugger is attached; nothing otherwise.
void qvWin_DebugBreak();

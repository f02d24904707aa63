// What the console's own files share and nothing else uses.
#pragma once

#include "engine/system/console/qv_Console.h"
#include "engine/system/locks/qv_Mutex.h"

namespace qv_console_internal {

// Guards the string variables' values.
qvMutex& VariableTextLock();
// A typed variable line: shows the value, or sets it from the first argument (qv_ConsoleVars.cpp).
void RunVariable(qvConsoleCommand& entry, int argc, char** argv);
// Stops the console command thread and drops what it has not started (qv_ConsoleRun.cpp).
void StopCommandThread();
// Each file's part of qv_Console_ResetState: the command queue (the thread stopped first), the print
// state (the text freed first) and the built-in commands' hooks and switches.
void ResetCommandQueueState();
void ResetPrintState();
void ResetCommandsState();

}  // namespace qv_console_internal

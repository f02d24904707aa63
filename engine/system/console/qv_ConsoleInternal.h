// What the console's own files share and nothing else uses.
#pragma once


#include "engine/system/console/qv_Console.h"
#include "engine/system/jobs/qv_Mutex.h"

namespace qv_console_internal {

// Guards the string variables' values.
qvMutex& VariableTextLock();
// A typed variable line: shows the value, or sets it from the first argument (qv_ConsoleVars.cpp).
void RunVariable(qvConsoleCommand& entry, int argc, char** argv);
// Stops the console command thread and drops what it has not started (qv_ConsoleRun.cpp).
void StopCommandThread();

}  // namespace qv_console_internal

// qv_NetTrace: the network layer's trace hook. It takes a printf-style line and prints nothing; a test (or
// a developer build that wants the lines) may install a sink that receives each formatted line.
//
// Threads: main thread (the sink is read without a lock; install it before traffic starts).
#pragma once

#include "engine/system/diag/qv_Log.h"

using qvNetTraceSink = void (*)(const char* line);

int qv_NetTrace(const char* format, ...) QV_PRINTF_FORMAT(1, 2);
// Installs the sink (null: none); returns the one it replaces.
qvNetTraceSink qv_NetTrace_SetSink(qvNetTraceSink sink);

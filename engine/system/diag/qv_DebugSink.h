// A receiver for the debug prints (qv_DebugPrintf, qv_DebugPrintfChannel), which otherwise format their
// text and discard it. Nothing installs one in the game; tests do, to see the traces that code emits.
//
// Threads: the sink is called on the printing thread; installing and removing it is atomic, and a sink must
// stay valid until it has been removed.
#pragma once

using qvDebugPrintSink = void (*)(const char* text);

// Installs the sink (null removes it).
void qv_Debug_SetPrintSink(qvDebugPrintSink sink);

// qv_VFXGlobals: the effects system's process-wide state, reset to nothing early in engine start-up so
// that the effects start from a known state: the services of the effects' scripting side that the
// particle curves call.
//
// Threads: main thread, during engine start-up, before any effect runs.
#pragma once

void qv_VFX_ResetGlobals();

// qv_Mechanics: where each frame enters the dynamics. While the game plays live the tick lets the
// engine frame clock advance and records the frame's boundary into the action-replay ring; while a
// replay plays it runs the playback update instead, and the clock reports the recorded timing.
//
// Threads: main thread (the frame update, the loading frames and the display opening call it).
#pragma once

// Returns 0.
int qv_Mechanics_Tick();
// The tick and the record switch as the end-of-frame service's slots (qvSystemFrameHooks).
void qv_Mechanics_InstallFrameHooks();

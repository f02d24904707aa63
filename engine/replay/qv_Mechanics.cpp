// The mechanics tick: each frame's entry into the dynamics.
#include "engine/replay/qv_Mechanics.h"

#include "engine/replay/qv_ARPlayback.h"
#include "engine/system/platform/qv_SystemFrame.h"
#include "engine/system/time/qv_Time.h"
#include "engine/system/time/qv_TimeFrameStats.h"

namespace {
// Each tick advances a playing replay, or else moves the engine clock on and, with a ring, records
// a frame boundary; the installer hands this tick and the record switch to the system's frame
// hooks.
void TickForFrame() { qv_Mechanics_Tick(); }

void SetRecordSwitch(bool on) {
    if (on) {
        qv_AR_RecordSwitchOn();
    } else {
        qv_AR_RecordSwitchOff();
    }
}
}  // namespace

int qv_Mechanics_Tick() {
    const bool has_ring = qv_AR_GetState() >= 2;
    const bool playing = qv_AR_IsPlayingBack();
    // The clock must move before the boundary is recorded below, because the boundary takes its
    // timing from it.
    if (!has_ring || !playing) {
        qv_Time_UpdateFrameClock();
        qv_FrameStats_Update();
    }
    if (!has_ring) return 0;
    if (playing) {
        qv_AR_UpdatePlayback();
    } else {
        qv_AR_RecordFrameBoundary();
    }
    return 0;
}

void qv_Mechanics_InstallFrameHooks() {
    qvSystemFrameHooks& hooks = qv_System_GetFrameHooks();
    hooks.mechanicsTick = TickForFrame;
    hooks.setReplayRecording = SetRecordSwitch;
}

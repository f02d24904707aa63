// qv_VFXGlobals: the effects system's process-wide state, in one record, reset to nothing early in engine
// start-up so that the effects start from a known state: the services of the effects' scripting side
// that the particle curves call, the profiling counters and the replay's session types.
//
// The record is made on first use, in static storage, and never destroyed (qv_ProcessState_Static).
//
// Threads: reset on the main thread, during engine start-up, before any effect runs; the hooks are read
// by any thread that evaluates curves (atomic).
#pragma once

#include <atomic>

#include "engine/graphics/effects/qv_VFXStats.h"

struct qvParticleCurveHooks;
struct qvARSessionType;

struct qvVFXGlobals {
    // Installed by the effects' scripting side (qv_ParticleCurves_SetHooks); null: curves are not rebuilt.
    std::atomic<const qvParticleCurveHooks*> particleCurveHooks{nullptr};
    // The frame's profiling counters (atomic: the workers add to them).
    qvVfxStats stats;
    // The replay's session types of the effects (qv_VfxRecording.h); registered at the effects' start-up.
    qvARSessionType* autoLumpType = nullptr;
    qvARSessionType* effectType = nullptr;
    qvARSessionType* particleType = nullptr;
};

qvVFXGlobals& qv_VFX_Globals();
// The record back to its values before start-up.
void qv_VFX_ResetGlobals();

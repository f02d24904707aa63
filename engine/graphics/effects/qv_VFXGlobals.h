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
#include <cstdint>

#include "engine/graphics/effects/qv_VFXStats.h"

struct qvParticleCurveHooks;
struct qvARSessionType;
class CVfxImp;
namespace QV {
class VFXModifierChannels;
}

struct qvVFXGlobals {
    // Installed by the effects' scripting side (qv_ParticleCurves_SetHooks); null: curves are not rebuilt.
    std::atomic<const qvParticleCurveHooks*> particleCurveHooks{nullptr};
    // The frame's profiling counters (atomic: the workers add to them).
    qvVfxStats stats;
    // The replay's session types of the effects (qv_VfxRecording.h); registered at the effects' start-up.
    qvARSessionType* autoLumpType = nullptr;
    qvARSessionType* effectType = nullptr;
    qvARSessionType* particleType = nullptr;
    qvARSessionType* emitterType = nullptr;
    qvARSessionType* tendrilType = nullptr;

    // ---- The engine functions' state (qv_VFX.h) ----
    std::atomic<bool> active{false};          // a level's root is set
    std::uint32_t recordCapacity = 0;
    std::int32_t instancePoolSize = 256;
    std::int32_t tendrilPoolSize = 32;
    float frameStep = 0.0f;
    bool live = false;
    std::atomic<std::uint32_t> frameTag{0};  // live frames since the last reset
    std::atomic<std::uint32_t> particleIds{0};
    std::atomic<int> shrubberyDetail{4};
    std::atomic<std::uintptr_t> loadSetting{0};
    std::atomic<bool> diagnostics{false};
    // The scripts' VFX object (owned by the instance library that start-up enters it in; the main thread).
    CVfxImp* scriptObject = nullptr;
    // The unnamed modifier channels of components that name no modifier module (their data channels reach
    // the parameters through its default channel); made by the start-up, deleted by the shut-down.
    QV::VFXModifierChannels* defaultModifier = nullptr;
    std::atomic<int> rejectedDetailLevel{1};  // the last out-of-range level logged (1: none yet)
    // Statistics sampling: frames between measured frames, frames since the last one, a measured frame.
    std::uint32_t samplingPeriod = 0;
    std::uint32_t samplingCounter = 0;
    std::atomic<bool> samplingNow{false};  // read by the update jobs
    // The statistics counters of a sampling period (microseconds for the times).
    std::atomic<std::uint32_t> emissions{0};
    std::atomic<std::uint32_t> maxDrawTime{0};
    std::atomic<std::uint32_t> maxAsyncTime{0};
    std::atomic<std::uint32_t> grossTime{0};
};

qvVFXGlobals& qv_VFX_Globals();
// The record back to its values before start-up.
void qv_VFX_ResetGlobals();

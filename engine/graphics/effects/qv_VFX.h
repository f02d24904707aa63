// qv_VFX: the engine's entry points into the effects system, as free functions.
//
// Engine start-up and shut-down call the life cycle (qv_VFX_Init, qv_VFX_Shutdown), the graphics frame
// the per-frame steps (qv_VFX_Update before rendering, qv_VFX_EndFrame after it, the statistics overlay),
// the lump system qv_VFX_OnLumpDestroyed, and game code the spawn and query functions. They hold the
// engine-wide settings (detail level, pool sizes, record-arena capacity, the content setting), the active
// flag, the frame tag, the particle id counter and the diagnostics statistics; the state lives in the
// effects' one record (qv_VFXGlobals.h).
//
// Game-driven starts and stops are refused while an action replay plays back (the replay re-creates
// what was recorded): spawns return 0, stops and restarts do nothing; queries still answer.
//
// Threads: life cycle, frame and statistics drawing on the main thread; spawn, stop and query from any
// thread (game code on the game-update job), through the pools' interlocked handles and the manager's
// VFX lock; the statistics counters are atomic.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/debugging/qv_StatSeries.h"
#include "engine/graphics/data/debug/qv_StatGraph.h"
#include "engine/maths/vector/qv_MathsTypes.h"

namespace QV {
class Lump;
class VFXEffect;
class VFXLightningScript;
class VFXModifierChannels;
struct VFXChannelBinding;
struct VFXTendrilStart;
}  // namespace QV

// The three values of the engine start-up block that the effects read.
class CVfxImp;

struct qvVFXStartParameters {
    std::uint32_t vfxMemory = 0x100000;      // bytes; three quarters become the record arena's capacity
    std::int32_t instancePoolSize = 256;     // pooled effects (at least 2)
    std::int32_t tendrilPoolSize = 32;       // pooled tendrils (at least 2)
};

// ---- Life cycle (main thread) ----
// Shuts down first, then makes and registers the VFX manager server, sets the record-arena capacity
// (trunc(memory x 0.75) in single precision) and the pool sizes, and runs the reloadable steps.
void qv_VFX_Init(const qvVFXStartParameters& parameters);
// The manager server destroyed (its manager with it), the global properties deleted.
void qv_VFX_Shutdown();
// The name tables, the "vfx_global" table and its creators, the manager's Lua set-up and the script
// type entries, again (no parameters, no objects made).
void qv_VFX_Reload();
void qv_VFX_SetRoot(QV::Lump* lump);
// Session clean-up: inactive, the manager reset, the particle id counter, frame tag and step to 0.
void qv_VFX_Reset();
// Level unload: inactive, frame tag and step to 0, the manager unloaded, the global properties deleted.
void qv_VFX_Unload();
void qv_VFX_OnLumpDestroyed(QV::Lump* lump);
void qv_VFX_AddReplayRoot(QV::Lump* lump);
// Whether the manager's pools exist.
bool qv_VFX_IsInitialised();
bool qv_VFX_IsActive();

// ---- Per frame (main thread) ----
// Nothing without a manager or while inactive; else the manager's frame, and the frame tag advances on a
// live frame.
void qv_VFX_Update(float step);
// The manager's flush: every behaviour update and render-data job done.
void qv_VFX_EndFrame();
std::uint32_t qv_VFX_GetFrameTag();
float qv_VFX_GetFrameStep();
bool qv_VFX_IsFrameLive();

// ---- Definitions ----
// The effect of the name, loaded with what it refers to (hint: emitter slots reserved per behaviour);
// null for an empty name (silently) or an unknown one.
QV::VFXEffect* qv_VFX_GetEffect(const char* name, std::uint32_t hint);
// The tendril script of the name, loaded when it is not yet; null for an empty or unknown name.
QV::VFXLightningScript* qv_VFX_LoadTendrilScript(const char* name);

// ---- Pooled effects and tendrils (any thread; 0 = none) ----
std::uint32_t qv_VFX_SpawnEffect(const char* name, const qvM34& matrix, float lifetime, QV::Lump* parent,
                                 const QV::VFXChannelBinding* bindings = nullptr, std::size_t bindingCount = 0);
std::uint32_t qv_VFX_SpawnEffectAt(const char* name, const qvV3& position, QV::Lump* parent);
void qv_VFX_StopEffect(std::uint32_t handle, int mode);
void qv_VFX_RestartEffect(std::uint32_t handle);
bool qv_VFX_IsEffectAlive(std::uint32_t handle);
void qv_VFX_SetEffectPosition(std::uint32_t handle, const qvV3& position);
// The pooled effect on the lump stopped (mode 1 at once, 0 fade out); nothing when none.
void qv_VFX_StopEffectOnLump(QV::Lump* lump, int mode);
// The effect instances on the lump and below it: "emit_direction" bound to the vector (three components,
// kept alive by the caller as long as the instances), and each with an effect that was never started is
// queued to start; nothing while a replay plays back. The lump system's hook (a broken object's fragments).
void qv_VFX_StartEffectsAlong(QV::Lump* lump, const qvV3* direction);
std::uint32_t qv_VFX_SpawnTendril(const char* name, const QV::VFXTendrilStart& start);
void qv_VFX_StopTendril(std::uint32_t handle);
bool qv_VFX_IsTendrilAlive(std::uint32_t handle);

// ---- Settings and counters ----
// Emitters bound in all behaviours together and slots of one behaviour at the current detail level.
std::int32_t qv_VFX_GetMaxEmitters();
std::int32_t qv_VFX_GetMaxEmittersPerBehaviour();
float qv_VFX_GetEmissionScale();
float qv_VFX_GetUnitScale();
void qv_VFX_SetShrubberyDetail(int level);
int qv_VFX_GetShrubberyDetail();
// The content setting stored into every image, material and model request of the effects.
void qv_VFX_SetLoadSetting(std::uintptr_t value);
std::uintptr_t qv_VFX_GetLoadSetting();
// The scripts' VFX object (not owned; null for none): published as the Lua global "CVfxImp" of the shared
// Lua context now and whenever the manager sets its Lua globals up; null sets the global to nil.
void qv_VFX_SetScriptObject(CVfxImp* object);
CVfxImp* qv_VFX_GetScriptObject();
// The modifier channels of components that name no modifier module (null before the start-up and after
// the shut-down).
const QV::VFXModifierChannels* qv_VFX_GetDefaultModifierChannels();
void qv_VFX_SetDiagnostics(bool enabled);
bool qv_VFX_GetDiagnostics();
// The new value of the particle id counter.
std::uint32_t qv_VFX_NextParticleId();

// ---- Statistics ----
// Frames between two measured frames.
void qv_VFX_SetSamplingPeriod(std::uint32_t period);
// Sampling now = (counter >= period); below the period the counter steps, else it returns to 0 and the
// counters are reset. Returns sampling now.
bool qv_VFX_StepStatisticsSampling();
bool qv_VFX_IsSampling();
// The maximum draw time raised to the time, the gross total grown by it (microseconds).
void qv_VFX_AddDrawTime(std::uint32_t microseconds);
// The same for a behaviour update job's time.
void qv_VFX_AddAsyncTime(std::uint32_t microseconds);
void qv_VFX_AddEmissions(std::uint32_t count);
// Every statistics counter back to 0.
void qv_ResetRenderStatCounters();

// The statistics display of the diagnostics: the texts of the last measured frame (particles processed,
// drawn, emitters, emissions, gross time) and three series of its times (maximum draw time, maximum
// update time, gross total; microseconds x 0.0001) drawn in a debug graph at (80, 500), 500 x 200, with
// ten grid divisions. The graphics frame draws it, then steps the sampling, each frame while a manager
// exists and the diagnostics are on.
struct qvVFXStatisticsDisplay {
    qvVFXStatisticsDisplay();

    QV::StatGraph graph;
    QV::StatSeries drawTime;
    QV::StatSeries asyncTime;
    QV::StatSeries grossTime;
    char texts[5][64] = {};
};
// On a measured frame: the texts formatted afresh, one sample pushed to each series, the frame no longer
// measured, and the graph's full scale set to the largest gross sample plus the old scale over the grid
// divisions (at least 2). Every frame: the texts at the graph's x (y 50, 70, 90, 110, 130), the graph's
// grid, the three curves and their captions below the graph.
void qv_VFX_DrawStatistics();
const qvVFXStatisticsDisplay& qv_VFX_GetStatisticsDisplay();

// The engine's entry points into the effects system.
#include "engine/graphics/effects/qv_VFX.h"

#include <cstdio>

#include "engine/graphics/effects/qv_VFXInstancePool.h"
#include "engine/graphics/effects/qv_VFXLightningTendril.h"

#include "engine/content/lump/qv_LumpHooks.h"
#include "engine/graphics/data/qv_GraphicsFrame.h"
#include "engine/graphics/effects/qv_VFXBehaviour.h"
#include "engine/graphics/effects/qv_VFXDataChannel.h"
#include "engine/graphics/effects/qv_VFXGlobals.h"
#include "engine/graphics/effects/qv_VFXInstance.h"
#include "engine/graphics/effects/qv_VFXManagerServer.h"
#include "engine/graphics/effects/qv_VFXModifierChannels.h"
#include "engine/graphics/effects/qv_VFXModules.h"
#include "engine/graphics/effects/qv_LumpScriptMethods.h"
#include "engine/graphics/effects/qv_VFXShrubbery.h"
#include "engine/graphics/effects/qv_TimelineRecorder.h"
#include "engine/graphics/effects/qv_VFXTypeEntries.h"
#include "engine/graphics/effects/qv_VFXValueTypes.h"
#include "engine/graphics/effects/qv_VfxImp.h"
#include "engine/graphics/effects/qv_VfxRecording.h"
#include "engine/replay/qv_ARPlayback.h"
#include "engine/replay/qv_ActionReplay.h"
#include "engine/scripting/binding/qv_LuaGlobalProperties.h"
#include "engine/scripting/binding/qv_LuaTypeRegistry.h"

namespace {

// Three quarters of the VFX memory make the record arena's capacity.
constexpr float kRecordArenaShare = 0.75f;

qvVFXGlobals& State() { return qv_VFX_Globals(); }

// The graphics frame's steps: the effects advance before rendering (the replay's fixed-step driver
// advances them while a recording plays back), and their jobs are done after it.
void PrepareFrame(float seconds) {
    if (!qv_AR_IsPlayingBack()) qv_VFX_Update(seconds);
    // The diagnostics' statistics, into the frame's 2D, then the next frame's sampling.
    if (QV::VFXManagerServer::Instance() && qv_VFX_GetDiagnostics()) {
        // Drawing comes before stepping: the step marks a measurement and zeroes the counters, and
        // the next frame's draw shows what has gathered since. Swapped, the draw would show
        // counters that had just been reset.
        qv_VFX_DrawStatistics();
        qv_VFX_StepStatisticsSampling();
    }
}
void EndFrame() { qv_VFX_EndFrame(); }
// Start-up adds and shut-down removes the participant by this address, so it needs static storage.
const qvGraphicsFrameParticipant kFrameParticipant{&PrepareFrame, &EndFrame};

// The server's manager for the length of one call; false without a server.
class Manager {
public:
    // Holds a use of the server for as long as the local lives. Without a server the object tests
    // false, and callers make that test before they go through -> or Get().
    Manager() : m_use(QV::VFXManagerServer::Instance()) {}
    explicit operator bool() const { return static_cast<bool>(m_use); }
    QV::VFXManagerServer* operator->() const { return m_use.operator->(); }
    QV::VFXManager& Get() const { return m_use->GetManager(); }

private:
    qvServiceUseGuard<QV::VFXManagerServer> m_use;
};

// Raises an atomic maximum without a lock. A failed exchange reloads seen, so the loop either
// retries or finds the value already beaten: with a maximum of 40 and a value of 70, a thread that
// stores 90 in between ends the loop and 90 stays.
template <class T>
void RaiseTo(std::atomic<T>& maximum, T value) {
    T seen = maximum.load(std::memory_order_relaxed);
    while (seen < value && !maximum.compare_exchange_weak(seen, value, std::memory_order_relaxed)) {
    }
}

}  // namespace

// ---- Life cycle ---------------------------------------------------------------------------------------

void qv_VFX_Init(const qvVFXStartParameters& parameters) {
    // Makes a repeated start-up possible: the old server, frame participant and default modifier
    // are gone before new ones are set, so the modifier pointer below is not overwritten while it
    // still owns an object.
    qv_VFX_Shutdown();
    QV::VFXManagerServer* server = QV::VFXManagerServer::GetInstance();
    QV::VFXManagerServer::Register(server);
    // The scripts' VFX object is made by the start-up, which enters it in the instance library.
    qvVFXGlobals& state = State();
    state.defaultModifier = new QV::VFXModifierChannels();
    // The default 0x100000 bytes, 1048576, give 786432; a fraction would be cut off by the cast.
    state.recordCapacity = static_cast<std::uint32_t>(static_cast<float>(parameters.vfxMemory) * kRecordArenaShare);
    qv_VFXDataChannel_SetCapacity(parameters.vfxMemory);
    // The float timelines' recorded changes are replay samples as the data channels' are: their ring takes
    // the same share of the replay staging size (none without one), and the properties already live get it
    // at once.
    qv_Timeline_SetRecorderCapacity(qv_VFXDataChannel_GetCapacity());
    // Must follow the capacity, which it reads. A recorder still held by live properties stays as
    // it is, with the capacity it was made with.
    qv_Timeline_EnsureRecorder();
    state.instancePoolSize = parameters.instancePoolSize;
    state.tendrilPoolSize = parameters.tendrilPoolSize;
    {
        // This use ends with the block, before qv_VFX_Reload takes its own.
        Manager manager;
        if (manager) {
            // The sizes reach the manager before the reload, whose Initialise makes the pools.
            manager.Get().SetRecordCapacity(state.recordCapacity);
            manager.Get().SetPoolSizes(state.instancePoolSize, state.tendrilPoolSize);
        }
    }
    // The tendril pools' slots carry lightning tendrils (the pools are made by the reload's initialise).
    QV::qv_VFX_SetTendrilMaker(&qv_VFX_MakeLightningTendril);
    qv_VFX_Reload();
    qv_Lump_GetHooks().vfxOnLumpDestroyed = &QV::VFXManagerServer::NotifyLumpDestroyed;
    qv_Lump_GetHooks().vfxStartEffectsAlong = &qv_VFX_StartEffectsAlong;
    qv_VFXInstance_RegisterReader();
    qv_VFXShrubbery_RegisterReader();
    qv_VFX_InstallLumpMethods();
    // Added last, so the first frame step finds the server, pools and hooks in place.
    qv_Graphics_AddFrameParticipant(&kFrameParticipant);
}

// Runs at the end of start-up and can be called again later. Nothing here takes parameters: sizes
// and settings come from what qv_VFX_Init has already stored.
void qv_VFX_Reload() {
    if (qv_AR_IsInitialised()) qv_VfxRec_RegisterSessionTypes();
    qv_VFX_InitScriptNames();
    qv_LuaGlobalProperties_Init();
    qv_VFX_RegisterGlobalPropertyCreators();
    {
        Manager manager;
        // Existing pools mark a manager that is already initialised, so a later reload leaves it
        // and its pools alone.
        if (manager && !manager.Get().GetPools()) manager.Get().Initialise();
    }
    qv_VFX_EnsureTypeEntries();
    qv_Script_RunBindingHooksOnActiveData();  // the registry's reader (qv_VFX_RegisterLuaTypes)
}

void qv_VFX_Shutdown() {
    // Removed first, so the graphics frame no longer calls into the effects while they are taken
    // down. The call is also reached on the first start-up, before anything was added.
    qv_Graphics_RemoveFrameParticipant(&kFrameParticipant);
    // Without a server there is nothing to destroy and no hook to clear, but the steps after this
    // block run in either case.
    if (QV::VFXManagerServer::Instance()) {
        QV::VFXManagerServer::Destroy();
        qv_Lump_GetHooks().vfxOnLumpDestroyed = nullptr;
        qv_Lump_GetHooks().vfxStartEffectsAlong = nullptr;
    }
    // The effects' jobs are done with the server: the data channels' ring and the default modifier can go.
    qv_VFXDataChannel_Shutdown();
    // No more recording; a recorder in use goes with the last property that records into it.
    qv_Timeline_SetRecorderCapacity(0);
    delete State().defaultModifier;
    // Nulled after the delete, so a second shut-down deletes null, which does nothing, and
    // qv_VFX_GetDefaultModifierChannels returns null from here on.
    State().defaultModifier = nullptr;
    qv_LuaGlobalProperties_Clear();
    State().active = false;
}

const QV::VFXModifierChannels* qv_VFX_GetDefaultModifierChannels() { return State().defaultModifier; }

void qv_VFX_SetRoot(QV::Lump* lump) {
    if (Manager manager; manager) manager->SetRoot(lump);
    // Set even when there is no server; qv_VFX_Update tests for both before it runs a frame.
    State().active = true;
}

void qv_VFX_Reset() {
    qvVFXGlobals& state = State();
    // Turned off before the manager is reset; qv_VFX_SetRoot turns it on again.
    state.active = false;
    if (Manager manager; manager) manager.Get().Reset();
    // The next particle id is 1 again.
    state.particleIds = 0;
    state.frameTag = 0;
    state.frameStep = 0.0f;
}

void qv_VFX_Unload() {
    qvVFXGlobals& state = State();
    // Differs from qv_VFX_Reset in that the particle id counter runs on across the unload.
    state.active = false;
    state.frameTag = 0;
    state.frameStep = 0.0f;
    // The shrubbery jobs are shut down before the instance buffer is destroyed, and both before
    // the manager unloads.
    QV::VFXShrubbery::ShutdownJobs();
    QV::ShrubberyInstanceBuffer::Destroy();
    if (Manager manager; manager) manager.Get().Unload();
    qv_LuaGlobalProperties_Clear();
}

void qv_VFX_OnLumpDestroyed(QV::Lump* lump) {
    if (Manager manager; manager) manager->OnLumpDestroyed(lump);
}

void qv_VFX_AddReplayRoot(QV::Lump* lump) {
    if (Manager manager; manager) manager.Get().AddReplayRoot(lump);
}

bool qv_VFX_IsInitialised() {
    Manager manager;
    // A server alone is not enough: its manager has no pools until Initialise has run.
    return manager && manager.Get().GetPools() != nullptr;
}

bool qv_VFX_IsActive() { return State().active.load(); }

// ---- Per frame ----------------------------------------------------------------------------------------

void qv_VFX_Update(float step) {
    qvVFXGlobals& state = State();
    Manager manager;
    // On this early return the live flag and step keep the values of the last frame that ran.
    if (!manager || !state.active.load()) return;
    // Read once per frame, so qv_VFX_IsFrameLive and the tag's advance below agree even if the
    // server's answer changes during the frame.
    state.live = manager->IsLive();
    state.frameStep = step;
    // left out(effects): the frame history of the global VFX scalers advanced to the frame tag: the
    // scalers themselves are described nowhere (only this per-frame step names them), so none exist.
    qv_VFXDataChannel_AdvanceFrame(state.frameTag.load());
    manager.Get().SetFrameTag(state.frameTag.load());
    manager.Get().Frame(step);
    // The tag moves after the frame, so the data channels and the manager work with the same
    // number. A live frame with tag 7 leaves 8 for the next; a frame that is not live leaves 7,
    // and the next one uses it again.
    if (state.live) state.frameTag.fetch_add(1, std::memory_order_relaxed);
}

void qv_VFX_EndFrame() {
    // The buffer flips whether or not a server exists; the flush needs one.
    QV::ShrubberyInstanceBuffer::Flip();
    if (Manager manager; manager) manager->FlushPending();
}

std::uint32_t qv_VFX_GetFrameTag() { return State().frameTag.load(); }
float qv_VFX_GetFrameStep() { return State().frameStep; }
bool qv_VFX_IsFrameLive() { return State().live; }

// ---- Definitions --------------------------------------------------------------------------------------

QV::VFXEffect* qv_VFX_GetEffect(const char* name, std::uint32_t hint) {
    // The null test comes first, because the second test reads the name's first character.
    if (!name || !*name) return nullptr;
    Manager manager;
    if (!manager) return nullptr;
    // The active flag goes along as it stands at the time of the call, so the same name can be
    // loaded with a different flag before and after qv_VFX_SetRoot.
    return manager.Get().LoadEffectAndParts(name, hint, State().active.load());
}

QV::VFXLightningScript* qv_VFX_LoadTendrilScript(const char* name) {
    if (!name || !*name) return nullptr;
    Manager manager;
    if (!manager) return nullptr;
    return manager.Get().LoadTendrilScript(name);
}

// ---- Pooled effects and tendrils ----------------------------------------------------------------------

std::uint32_t qv_VFX_SpawnEffect(const char* name, const qvM34& matrix, float lifetime, QV::Lump* parent,
                                 const QV::VFXChannelBinding* bindings, std::size_t bindingCount) {
    // Tested before the server is used; 0 is the same answer a caller gets without a server, so it
    // needs one test for both.
    if (qv_AR_IsPlayingBack()) return 0;
    Manager manager;
    return manager ? manager->SpawnEffect(lifetime, name, matrix, parent, bindings, bindingCount) : 0;
}

std::uint32_t qv_VFX_SpawnEffectAt(const char* name, const qvV3& position, QV::Lump* parent) {
    if (qv_AR_IsPlayingBack()) return 0;
    Manager manager;
    return manager ? manager->SpawnEffectAt(name, position, parent) : 0;
}

void qv_VFX_StopEffect(std::uint32_t handle, int mode) {
    // While a recording plays back the instance refuses the stop itself; the caller's bound values are
    // still let go of, since it may be about to free them.
    if (Manager manager; manager) manager->StopEffect(handle, mode);
}

void qv_VFX_RestartEffect(std::uint32_t handle) {
    if (qv_AR_IsPlayingBack()) return;
    if (Manager manager; manager) manager->RestartEffect(handle);
}

bool qv_VFX_IsEffectAlive(std::uint32_t handle) {
    Manager manager;
    return manager && manager->IsEffectAlive(handle);
}

void qv_VFX_SetEffectPosition(std::uint32_t handle, const qvV3& position) {
    // Passed on during playback too, unlike spawns and restarts.
    if (Manager manager; manager) manager->SetEffectPosition(handle, position);
}

void qv_VFX_StopEffectOnLump(QV::Lump* lump, int mode) {
    if (Manager manager; manager) manager->StopEffectOnLump(lump, mode);
}

std::uint32_t qv_VFX_SpawnTendril(const char* name, const QV::VFXTendrilStart& start) {
    if (qv_AR_IsPlayingBack()) return 0;
    Manager manager;
    return manager ? manager->SpawnTendril(name, start) : 0;
}

void qv_VFX_StopTendril(std::uint32_t handle) {
    if (Manager manager; manager) manager->StopTendril(handle);
}

bool qv_VFX_IsTendrilAlive(std::uint32_t handle) {
    Manager manager;
    return manager && manager->IsTendrilAlive(handle);
}

// ---- Settings and counters ----------------------------------------------------------------------------

float qv_VFX_GetEmissionScale() { return qv_VFX_GetParticleScale(); }
float qv_VFX_GetUnitScale() { return 1.0f; }
void qv_VFX_SetShrubberyDetail(int level) { State().shrubberyDetail = level; }
int qv_VFX_GetShrubberyDetail() { return State().shrubberyDetail.load(); }
void qv_VFX_SetLoadSetting(std::uintptr_t value) { State().loadSetting = value; }
std::uintptr_t qv_VFX_GetLoadSetting() { return State().loadSetting.load(); }
void qv_VFX_SetScriptObject(CVfxImp* object) {
    // Stored before publishing, since the publish call takes no object of its own.
    State().scriptObject = object;
    qv_VFX_PublishScriptObject();
}

CVfxImp* qv_VFX_GetScriptObject() { return State().scriptObject; }

void qv_VFX_SetDiagnostics(bool enabled) { State().diagnostics = enabled; }
bool qv_VFX_GetDiagnostics() { return State().diagnostics.load(); }
// fetch_add returns the old value, so adding 1 gives this caller's own new id; threads calling
// together get different ids, starting at 1 after a reset.
std::uint32_t qv_VFX_NextParticleId() { return State().particleIds.fetch_add(1, std::memory_order_relaxed) + 1; }

// ---- Statistics ---------------------------------------------------------------------------------------

void qv_VFX_SetSamplingPeriod(std::uint32_t period) { State().samplingPeriod = period; }

// With period 2 the counter goes 0, 1, 2 and the third call measures, then it starts again at 0;
// with period 0 every call measures. The comparison is made before the counter changes, and both
// the flag and the result come from it.
bool qv_VFX_StepStatisticsSampling() {
    qvVFXGlobals& state = State();
    const bool now = state.samplingCounter >= state.samplingPeriod;
    state.samplingNow = now;
    if (state.samplingCounter < state.samplingPeriod) {
        ++state.samplingCounter;
    } else {
        state.samplingCounter = 0;
        // Zeroed as the measurement begins, so the next qv_VFX_DrawStatistics shows one measured
        // span and not the sum of all frames since the last one.
        qv_ResetRenderStatCounters();
    }
    return now;
}

bool qv_VFX_IsSampling() { return State().samplingNow.load(std::memory_order_relaxed); }

void qv_VFX_AddDrawTime(std::uint32_t microseconds) {
    // The maximum keeps the longest single time, while the gross total adds draw and update times
    // together: draws of 300 and 500 with one update of 200 give maxima of 500 and 200 and a gross
    // of 1000.
    RaiseTo(State().maxDrawTime, microseconds);
    State().grossTime.fetch_add(microseconds, std::memory_order_relaxed);
}

void qv_VFX_AddAsyncTime(std::uint32_t microseconds) {
    RaiseTo(State().maxAsyncTime, microseconds);
    State().grossTime.fetch_add(microseconds, std::memory_order_relaxed);
}

void qv_VFX_AddEmissions(std::uint32_t count) { State().emissions.fetch_add(count, std::memory_order_relaxed); }

// ---- The statistics display ----------------------------------------------------------------------------

namespace {

// The debug graph's settings of the statistics displays.
constexpr std::int32_t kGraphX = 80, kGraphY = 500, kGraphWidth = 500, kGraphHeight = 200, kGraphDivisions = 10;
constexpr std::uint32_t kGraphFrame = 0xFF708090u, kGraphAbove = 0xFFFF0000u, kWhite = 0xFFFFFFFFu;
constexpr std::uint32_t kGreen = 0xFF00FF00u, kYellow = 0xFFFFFF00u, kPink = 0xFFFFC0CBu;
// A time of 20000 microseconds becomes 2.0, the smallest full scale the graph uses.
constexpr float kTimeSampleScale = 0.0001f;  // microseconds to the graph's units (10 x ms)

qvVFXStatisticsDisplay& Display() {
    // Made on the first call and kept, because the series and texts must last from one measured
    // frame to the next.
    static qvVFXStatisticsDisplay display;
    return display;
}

}  // namespace

qvVFXStatisticsDisplay::qvVFXStatisticsDisplay() {
    graph.x = kGraphX;
    graph.y = kGraphY;
    graph.width = kGraphWidth;
    graph.height = kGraphHeight;
    graph.labelX = kGraphX;
    graph.divisions = kGraphDivisions;
    graph.axisColour = kGraphFrame;
    graph.abovePeakColour = kGraphAbove;
    graph.labelColour = kWhite;
    // Starts at the lower bound that qv_VFX_DrawStatistics keeps, so the graph has a usable scale
    // before the first sample.
    graph.maximum = 2.0f;
    graph.showLabels = true;
}

const qvVFXStatisticsDisplay& qv_VFX_GetStatisticsDisplay() { return Display(); }

void qv_VFX_DrawStatistics() {
    qvVFXGlobals& state = State();
    qvVFXStatisticsDisplay& display = Display();
    // On other frames this block is skipped and the texts and curves of the last measurement are
    // drawn again.
    if (state.samplingNow.load(std::memory_order_relaxed)) {
        const qvVfxStats& stats = state.stats;
        // Loaded once, so the text and the sample pushed below agree even if a job adds time in
        // between.
        const std::uint32_t gross = state.grossTime.load();
        std::snprintf(display.texts[0], sizeof display.texts[0], "total particles processed: %d",
                      static_cast<int>(stats.processed.load()));
        std::snprintf(display.texts[1], sizeof display.texts[1], "total particles drawn: %d",
                      static_cast<int>(stats.drawn.load()));
        std::snprintf(display.texts[2], sizeof display.texts[2], "total emitter count: %d",
                      static_cast<int>(stats.emitters.load()));
        std::snprintf(display.texts[3], sizeof display.texts[3], "total emissions this frame: %d",
                      static_cast<int>(state.emissions.load()));
        // Microseconds to milliseconds: 12340 prints as 12.34ms.
        std::snprintf(display.texts[4], sizeof display.texts[4], "gross time cost %.2fms",
                      static_cast<double>(gross) / 1000.0);
        display.drawTime.Push(static_cast<float>(state.maxDrawTime.load()) * kTimeSampleScale);
        display.asyncTime.Push(static_cast<float>(state.maxAsyncTime.load()) * kTimeSampleScale);
        display.grossTime.Push(static_cast<float>(gross) * kTimeSampleScale);
        // Cleared once the samples are taken, so one measurement is pushed once, even if this is
        // called again before the next sampling step.
        state.samplingNow = false;
        // Taken after the push, so the newest sample counts. The old scale over the divisions adds
        // headroom: a largest sample of 3.0 with scale 2.0 and 10 divisions gives 3.2, then 3.32
        // next time. A largest sample of 1.0 gives 1.2, which is raised to 2.0.
        const float scale = display.grossTime.Max() + display.graph.maximum / static_cast<float>(display.graph.divisions);
        display.graph.maximum = scale < 2.0f ? 2.0f : scale;
    }
    const QV::StatGraph& graph = display.graph;
    // The bound matches the five texts of the display.
    for (int i = 0; i < 5; ++i) qv_StatGraph_DrawLabel(graph, display.texts[i], kWhite, graph.x, 50 + 20 * i);
    qv_StatGraph_DrawGrid(graph);
    qv_StatGraph_DrawSeries(graph, display.drawTime, kGreen);
    qv_StatGraph_DrawSeries(graph, display.asyncTime, kYellow);
    qv_StatGraph_DrawSeries(graph, display.grossTime, kPink);
    const int below = graph.y + graph.height;
    // Each caption takes its curve's colour, which is what ties the two together. With the default
    // graph they stand at y 700 and x 80, 240 and 460.
    qv_StatGraph_DrawLabel(graph, "Max draw time", kGreen, graph.x, below);
    qv_StatGraph_DrawLabel(graph, "Max async time", kYellow, graph.x + 160, below);
    qv_StatGraph_DrawLabel(graph, "Gross time(10x ms)", kPink, graph.x + 380, below);
}

// Leaves the sampling flag and counter alone: qv_VFX_StepStatisticsSampling sets the flag just
// before calling this, and clearing it here would lose the measurement. The display's texts and
// series stay as well.
void qv_ResetRenderStatCounters() {
    qvVFXGlobals& state = State();
    qvVfxStats& stats = state.stats;
    stats.processed = 0;
    stats.drawn = 0;
    stats.emitters = 0;
    state.emissions = 0;
    state.maxDrawTime = 0;
    state.maxAsyncTime = 0;
    state.grossTime = 0;
}

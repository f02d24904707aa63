// The VFX manager's frame, its pending and active lists, its roots and its life cycle.
#include "engine/graphics/effects/qv_VFXManager.h"

#include <algorithm>

#include "engine/content/lump/qv_Lump.h"
#include "engine/content/lump/qv_World.h"
#include "engine/graphics/effects/qv_VFXInstance.h"
#include "engine/graphics/effects/qv_VFXInstancePool.h"
#include "engine/graphics/effects/qv_VFXModules.h"
#include "engine/graphics/effects/qv_VFXTaskGroup.h"
#include "engine/graphics/effects/qv_VFXReplayHandlers.h"
#include "engine/graphics/effects/qv_VFXTendrilObject.h"
#include "engine/replay/qv_ARPlayback.h"
#include "engine/replay/qv_ActionReplay.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/diag/qv_Log.h"
#include "engine/system/jobs/qv_TaskGroup.h"

namespace {

// Action-replay states as the manager reads them.
constexpr int kReplayStopped = 2;
constexpr int kReplayRecording = 4;
// A stop of this mode releases the emitter slots at once; any other lets their particles finish.
constexpr std::uint32_t kStopAtOnce = 1;

// Growth of the manager's arrays when an append finds them full.
template <class T>
void AppendGrowing(std::vector<T>& list, const T& value) {
    if (list.size() == list.capacity()) list.reserve(list.capacity() + list.capacity() / 4 + 4);
    list.push_back(value);
}

template <class T>
bool RemoveFrom(std::vector<T*>& list, T* item, bool leaveHole) {
    const auto found = std::find(list.begin(), list.end(), item);
    if (found == list.end()) return false;
    if (leaveHole) *found = nullptr;
    else list.erase(found);
    return true;
}

}  // namespace

namespace QV {

VFXManager::VFXManager() : m_tasks(qv_VFX_CreateTaskGroup()) {}

VFXManager::~VFXManager() {
    Unload();
    ForgetLuaGlobals();
    m_pools.reset();
    m_tasks.reset();
}

// ---- The frame -------------------------------------------------------------------------------------

bool VFXManager::IsLive() const {
    const int state = qv_AR_GetState();
    if (state == kReplayStopped || m_recordCapacity == 0) return true;
    return state == kReplayRecording && !qv_AR_IsPlayingBack();
}

void VFXManager::Frame(float step) {
    qvLockGuard frame(m_frameLock);
    const bool playingBack = qv_AR_IsPlayingBack();
    // Before any slot is bound or any job scheduled: no job of this frame runs yet.
    ApplyQueuedReservations();
    SweepTendrils(step);
    if (IsLive()) {
        ProcessStops();
        ProcessStarts();
        SweepInstances(step);
        qvLockGuard hold(m_vfxLock);
        m_frozenRefresh.clear();
    } else {
        qvLockGuard hold(m_vfxLock);
        for (Lump* lump : m_frozenRefresh) lump->MarkMatrixDirty();
    }
    {
        // The attractors' timelines are read by every behaviour's job that uses them.
        qvLockGuard hold(m_registryLock);
        for (auto& [key, attractor] : m_attractors)
            if (attractor && !m_modulesLoading.count({kQvVFXModuleAttractor, key})) attractor->RebakeTimelines();
        // So are the modifier channels' data graphs.
        for (auto& [key, modifiers] : m_modifiers)
            if (modifiers && !m_modulesLoading.count({kQvVFXModuleModifiers, key})) modifiers->RebakeTimelines();
    }
    for (auto& [behaviour, runtime] : RuntimeEntries()) {
        // On the main thread, before the behaviour's job reads its tables and forces.
        const_cast<VFXBehaviour*>(behaviour)->RebakeTimelines();
        if (!playingBack) runtime->FreeStoppedSlots();
        if (runtime->HasBoundSlots() || playingBack) {
            VFXBehaviourUpdateArgs args;
            args.step = step;
            args.manager = this;
            args.behaviour = const_cast<VFXBehaviour*>(behaviour);
            args.frameTag = m_frameTag;
            runtime->ScheduleUpdate(args);
        }
    }
}

void VFXManager::SweepTendrils(float step) {
    qvLockGuard hold(m_tendrilsLock);
    const bool playingBack = qv_AR_IsPlayingBack();
    m_tendrilPass = true;
    for (std::size_t i = 0; i < m_activeTendrils.size(); ++i) {
        VFXTendrilObject* tendril = m_activeTendrils[i];
        if (!tendril) continue;
        tendril->Advance(step);
        if (!playingBack && (!tendril->data || tendril->data->state == 0)) {
            tendril->alive.store(0, std::memory_order_relaxed);
            tendril->Stop();
            if (m_pools) m_pools->ReleaseTendril(tendril);
        }
    }
    m_tendrilPass = false;
    std::erase_if(m_activeTendrils, [](VFXTendrilObject* tendril) {
        return !tendril || tendril->alive.load(std::memory_order_relaxed) == 0;
    });
}

void VFXManager::SweepInstances(float step) {
    // The VFX lock first, as the starts take it before they add to the active list: an instance's update
    // queues its timed stop under the VFX lock while this pass holds the instances lock.
    qvLockGuard order(m_vfxLock);
    qvLockGuard hold(m_instancesLock);
    m_instancePass = true;
    for (std::size_t i = 0; i < m_activeInstances.size(); ++i) {
        VFXInstance* instance = m_activeInstances[i];
        if (!instance) continue;
        instance->Update(step);
        // The update may have forgotten the instance (a hole now), so the list is read again.
        if (m_activeInstances[i] == instance && instance->alive.load(std::memory_order_relaxed) == 0)
            m_activeInstances[i] = nullptr;
    }
    m_instancePass = false;
    std::erase(m_activeInstances, nullptr);
}

void VFXManager::ProcessStops() {
    qvLockGuard hold(m_vfxLock);
    const bool playingBack = qv_AR_IsPlayingBack();
    // Releasing slots may queue further stops (secondary effects' instances) on this thread: the list is
    // walked by index and read again at every step, so those run in this pass too.
    for (std::size_t i = 0; i < m_pendingStops.size(); ++i) {
        const auto [instance, mode] = m_pendingStops[i];
        if (instance) ApplyStop(*instance, mode, playingBack);
    }
    m_pendingStops.clear();
}

void VFXManager::ApplyStop(VFXInstance& instance, std::uint32_t mode, bool playingBack) {
    if (!playingBack) {
        if (instance.state.load() == VFXInstance::kPlaying || (mode == kStopAtOnce && instance.CountEmitters() > 0)) {
            for (const auto& [component, slot] : instance.CopyEmitters()) {
                VFXBehaviourRuntime* runtime = RuntimeOfComponent(instance, component);
                if (!runtime) continue;
                if (mode == kStopAtOnce) ReleaseEmitter(*runtime, slot);
                else MarkEmitterStopping(*runtime, slot);
            }
        } else if (instance.state.load() == VFXInstance::kStartPending && m_pools) {
            m_pools->ReleaseInstance(&instance);
        }
    }
    instance.elapsed = 0.0f;
    instance.lifetime = 0.0f;
    instance.state.store(instance.CountEmitters() > 0 ? VFXInstance::kPlaying : VFXInstance::kIdle);
}

VFXBehaviourRuntime* VFXManager::RuntimeOfComponent(const VFXInstance& instance, std::int32_t component) const {
    if (!instance.effect || component < 0) return nullptr;
    const VFXBehaviour* behaviour =
        FindComponent(instance.effect->GetComponentKey(static_cast<std::uint32_t>(component)));
    return behaviour ? FindRuntime(behaviour) : nullptr;
}

void VFXManager::ReleaseEmitter(VFXBehaviourRuntime& runtime, std::int32_t slot) {
    auto* particles = dynamic_cast<VFXParticleRuntime*>(&runtime);
    const VFXEmitterTable* table = particles ? &particles->GetEmitterTable() : nullptr;
    const bool bound = table && slot >= 0 && static_cast<std::uint32_t>(slot) < table->slotCount &&
                       table->instance[static_cast<std::size_t>(slot)] != nullptr;
    const std::int32_t component = bound ? table->componentIndex[static_cast<std::size_t>(slot)] : -1;
    // Recorded while the slot still holds what a backward step puts back.
    if (bound && component >= 0) qv_VfxRec_RecordEmitterRemoved(particles->GetEmitterTable(), slot, component);
    runtime.ReleaseEmitter(slot);
    if (!bound) return;
    std::uint32_t key = 0;
    for (const auto& [behaviour, held] : RuntimeEntries()) {
        if (held == &runtime) key = behaviour->GetNameHash();
    }
    OnEmitterReleased(key, slot, component);
}

void VFXManager::MarkEmitterStopping(VFXBehaviourRuntime& runtime, std::int32_t slot) {
    runtime.MarkEmitterStopping(slot);
}

void VFXManager::ProcessStarts() {
    qvLockGuard hold(m_vfxLock);
    const bool recording = qv_AR_GetState() == kReplayRecording;
    for (std::size_t i = 0; i < m_pendingStarts.size(); ++i) {
        const auto [instance, argument] = m_pendingStarts[i];
        if (!instance) continue;
        // A prime effect starts while the replay records only under a replay root.
        if (recording && instance->effect && instance->effect->is_prime && !IsUnderReplayRoot(instance->lump)) continue;
        if (instance->lump) instance->ProcessRequest(argument);
    }
    m_pendingStarts.clear();
}

bool VFXManager::IsUnderReplayRoot(const Lump* lump) {
    QV_ASSERT_MSG(lump, "IsUnderReplayRoot needs its lump");
    for (; lump; lump = lump->parent)
        if (m_replayRoots.count(lump)) return true;
    return false;
}

void VFXManager::FlushPending() {
    qvLockGuard frame(m_frameLock);
    {
        qvLockGuard hold(m_vfxLock);
        if (!m_lightRemovals.empty()) {
            World* world = qv_World_GetDefault();
            for (Lump* lump : m_lightRemovals) world->RemoveLightsInHierarchy(lump);
            m_lightRemovals.clear();
        }
    }
    for (auto& [behaviour, runtime] : RuntimeEntries()) runtime->FinishUpdate();
    if (m_tasks && m_tasks->PendingCount() > 0) m_tasks->Wait(TaskGroup::kWaitRunQueued);
    {
        // The views of the next frame take their render records afresh.
        const auto entries = RuntimeEntries();
        qvLockGuard hold(m_drawLock);
        for (auto& [behaviour, runtime] : entries)
            if (auto* particles = dynamic_cast<VFXParticleRuntime*>(runtime)) particles->GetEmitterTable().ForgetRenderViews();
    }
    qvLockGuard hold(m_vfxLock);
    m_renderCameras.clear();
}

// ---- Pending lists ------------------------------------------------------------------------------------

int VFXManager::QueueStart(VFXInstance* instance, std::uint32_t argument) {
    qvLockGuard hold(m_vfxLock);
    AppendGrowing(m_pendingStarts, {instance, argument});
    return 0;
}

int VFXManager::QueueStop(VFXInstance* instance, std::uint32_t mode) {
    qvLockGuard hold(m_vfxLock);
    // Its pending starts become holes rather than leave the list: a pass that runs on this thread reads
    // the list by index.
    if (instance && instance->state.load() == VFXInstance::kStartPending)
        for (auto& entry : m_pendingStarts)
            if (entry.first == instance) entry.first = nullptr;
    AppendGrowing(m_pendingStops, {instance, mode});
    return 0;
}

void VFXManager::ForgetInstance(VFXInstance* instance) {
    RemoveActiveInstance(instance);
    qvLockGuard hold(m_vfxLock);
    // An entry of a pass that is running becomes a hole (the pass reads the list by index).
    for (auto* list : {&m_pendingStarts, &m_pendingStops})
        for (auto& entry : *list)
            if (entry.first == instance) entry.first = nullptr;
}

void VFXManager::QueueLightRemoval(Lump* lump) {
    if (!lump) return;
    qvLockGuard hold(m_vfxLock);
    AppendGrowing(m_lightRemovals, lump);
}

// ---- Active lists -----------------------------------------------------------------------------------

bool VFXManager::AddActiveInstance(VFXInstance* instance) {
    if (!instance) return false;
    qvLockGuard hold(m_instancesLock);
    if (std::find(m_activeInstances.begin(), m_activeInstances.end(), instance) != m_activeInstances.end())
        return false;
    m_activeInstances.push_back(instance);
    return true;
}

bool VFXManager::RemoveActiveInstance(VFXInstance* instance) {
    if (!instance) return false;
    qvLockGuard hold(m_instancesLock);
    return RemoveFrom(m_activeInstances, instance, m_instancePass);
}

bool VFXManager::AddActiveTendril(VFXTendrilObject* tendril) {
    if (!tendril) return false;
    qvLockGuard hold(m_tendrilsLock);
    if (std::find(m_activeTendrils.begin(), m_activeTendrils.end(), tendril) != m_activeTendrils.end()) return false;
    m_activeTendrils.push_back(tendril);
    return true;
}

bool VFXManager::RemoveActiveTendril(VFXTendrilObject* tendril) {
    if (!tendril) return false;
    qvLockGuard hold(m_tendrilsLock);
    return RemoveFrom(m_activeTendrils, tendril, m_tendrilPass);
}

void VFXManager::AddFrozenRefresh(Lump* lump) {
    if (!lump) return;
    qvLockGuard hold(m_vfxLock);
    if (std::find(m_frozenRefresh.begin(), m_frozenRefresh.end(), lump) == m_frozenRefresh.end())
        AppendGrowing(m_frozenRefresh, lump);
}

void VFXManager::RemoveFrozenRefresh(Lump* lump) {
    qvLockGuard hold(m_vfxLock);
    RemoveFrom(m_frozenRefresh, lump, false);
}

// ---- Roots and lumps ----------------------------------------------------------------------------------

void VFXManager::SetRoot(Lump* lump) {
    if (!m_recordArena && m_recordCapacity > 0) {
        m_recordArena = true;
        m_recordUsed = 0;
    }
    if (lump == m_root.load(std::memory_order_acquire)) return;
    m_root.store(lump, std::memory_order_release);
    if (m_pools) {
        m_pools->SetRoot(lump);
        if (!lump) m_pools->ReleaseAll();
    }
    if (lump) AddReplayRoot(lump);
}

void VFXManager::AddReplayRoot(Lump* lump) {
    if (!lump) return;
    qvLockGuard hold(m_vfxLock);
    m_replayRoots.insert(lump);
}

bool VFXManager::IsReplayRoot(const Lump* lump) {
    qvLockGuard hold(m_vfxLock);
    return m_replayRoots.count(lump) != 0;
}

void VFXManager::OnLumpDestroyed(Lump* lump) {
    if (!lump) return;
    if (m_pools) m_pools->ReleaseForLump(lump);
    // Pools hang their lumps under emitters' instance lumps: those lumps leave a parent that goes (its
    // children would go with it).
    VFXSecondaryEffectPool::DetachAllFromParent(lump);
    if (qv_AR_GetState() == kReplayRecording && lump->GetObject()) {
        VFXInstance* instance = lump->GetObject()->AsVFXInstance();
        if (instance && instance->state.load() == VFXInstance::kPlaying)
            qv_Log("Illegal destruction of vfxinstance lump '%s' detected.", lump->GetName() ? lump->GetName() : "");
    }
    // A lump that goes must not be reached through the manager's lists afterwards (its address may come
    // back as another lump's).
    Lump* root = lump;
    m_root.compare_exchange_strong(root, nullptr, std::memory_order_acq_rel);
    qvLockGuard hold(m_vfxLock);
    m_replayRoots.erase(lump);
    RemoveFrom(m_frozenRefresh, lump, false);
    std::erase(m_lightRemovals, lump);
}

// ---- Life cycle -----------------------------------------------------------------------------------------

void VFXManager::Reset() {
    qvLockGuard frame(m_frameLock);
    // A reset may come from a race's clean-up job while the last frame's update jobs still run: the
    // records, tables and sets are rewritten only once they are done.
    for (auto& [behaviour, runtime] : RuntimeEntries()) runtime->FinishUpdate();
    ProcessStops();
    std::vector<VFXTendrilObject*> tendrils;
    {
        qvLockGuard hold(m_tendrilsLock);
        tendrils.swap(m_activeTendrils);
        for (VFXTendrilObject* tendril : tendrils)
            if (tendril) tendril->Stop();
    }
    {
        qvLockGuard hold(m_vfxLock);
        m_pendingStarts.clear();
        m_pendingStops.clear();
    }
    m_recordUsed = 0;
    DeleteSecondaryPools();
    {
        qvLockGuard hold(m_instancesLock);
        for (VFXInstance* instance : m_activeInstances)
            if (instance) instance->ResetEmitterRecords();
    }
    const bool playingBack = qv_AR_IsPlayingBack();
    for (auto& [behaviour, runtime] : RuntimeEntries()) {
        const_cast<VFXBehaviour*>(behaviour)->RebakeTimelines();
        if (!playingBack) runtime->FreeStoppedSlots();
        runtime->ResetFrame();
    }
}

void VFXManager::Unload() {
    m_root.store(nullptr, std::memory_order_release);
    if (m_pools) {
        m_pools->SetRoot(nullptr);
        m_pools->ReleaseAll();
        m_pools->UnloadAll();
    }
    DeleteSecondaryPools();
    {
        // Their behaviours go below.
        qvLockGuard hold(m_reservationsLock);
        m_queuedReservations.clear();
    }
    {
        // The runtimes go outside the lock: their ends wait for their jobs.
        std::unordered_map<const VFXBehaviour*, std::unique_ptr<VFXBehaviourRuntime>> gone;
        {
            qvLockGuard hold(m_runtimesLock);
            gone.swap(m_runtimes);
        }
    }
    DeleteDefinitions();
    m_recordArena = false;
    m_recordUsed = 0;
    {
        qvLockGuard hold(m_instancesLock);
        m_activeInstances.clear();
    }
    qvLockGuard hold(m_vfxLock);
    m_replayRoots.clear();
    m_pendingStarts.clear();
    m_pendingStops.clear();
}

void VFXManager::AddRuntime(VFXBehaviour* behaviour, std::unique_ptr<VFXBehaviourRuntime> runtime) {
    if (!behaviour) return;
    std::unique_ptr<VFXBehaviourRuntime> replaced;
    qvLockGuard hold(m_runtimesLock);
    replaced.swap(m_runtimes[behaviour]);
    m_runtimes[behaviour] = std::move(runtime);
}

VFXBehaviourRuntime* VFXManager::FindRuntime(const VFXBehaviour* behaviour) const {
    if (!behaviour) return nullptr;
    qvLockGuard hold(m_runtimesLock);
    const auto found = m_runtimes.find(behaviour);
    return found == m_runtimes.end() ? nullptr : found->second.get();
}

std::vector<std::pair<const VFXBehaviour*, VFXBehaviourRuntime*>> VFXManager::RuntimeEntries() const {
    qvLockGuard hold(m_runtimesLock);
    std::vector<std::pair<const VFXBehaviour*, VFXBehaviourRuntime*>> entries;
    entries.reserve(m_runtimes.size());
    for (const auto& [behaviour, runtime] : m_runtimes) entries.emplace_back(behaviour, runtime.get());
    return entries;
}

void VFXManager::SetPools(std::unique_ptr<VFXEffectPools> pools) { m_pools = std::move(pools); }

VFXPooledEffects* VFXManager::GetPooledEffects() const { return dynamic_cast<VFXPooledEffects*>(m_pools.get()); }

void VFXManager::SetPoolSizes(std::int32_t instances, std::int32_t tendrils) {
    m_instancePoolSize = instances;
    m_tendrilPoolSize = tendrils;
}

// ---- Views ------------------------------------------------------------------------------------------------

// The pending lists without their holes.
std::vector<std::pair<VFXInstance*, std::uint32_t>> VFXManager::GetPendingStarts() {
    qvLockGuard hold(m_vfxLock);
    std::vector<std::pair<VFXInstance*, std::uint32_t>> entries = m_pendingStarts;
    std::erase_if(entries, [](const auto& entry) { return entry.first == nullptr; });
    return entries;
}
std::vector<std::pair<VFXInstance*, std::uint32_t>> VFXManager::GetPendingStops() {
    qvLockGuard hold(m_vfxLock);
    std::vector<std::pair<VFXInstance*, std::uint32_t>> entries = m_pendingStops;
    std::erase_if(entries, [](const auto& entry) { return entry.first == nullptr; });
    return entries;
}
std::vector<VFXInstance*> VFXManager::GetActiveInstances() {
    qvLockGuard hold(m_instancesLock);
    return m_activeInstances;
}
std::vector<VFXTendrilObject*> VFXManager::GetActiveTendrils() {
    qvLockGuard hold(m_tendrilsLock);
    return m_activeTendrils;
}
std::vector<Lump*> VFXManager::GetFrozenRefresh() {
    qvLockGuard hold(m_vfxLock);
    return m_frozenRefresh;
}
std::vector<Lump*> VFXManager::GetLightRemovals() {
    qvLockGuard hold(m_vfxLock);
    return m_lightRemovals;
}
std::size_t VFXManager::GetFrozenRefreshCapacity() {
    qvLockGuard hold(m_vfxLock);
    return m_frozenRefresh.capacity();
}

}  // namespace QV

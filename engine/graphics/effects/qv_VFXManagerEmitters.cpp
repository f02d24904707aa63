// The VFX manager's emitter slots: the behaviours' runtimes, the limits of the detail level, binding and
// ending emitters, and the reactions to behaviour changes.
#include "engine/graphics/effects/qv_VFXManager.h"
#include "engine/graphics/effects/qv_VFXReplayHandlers.h"

#include <algorithm>

#include "engine/graphics/effects/qv_VFX.h"
#include "engine/graphics/effects/qv_VFXInstance.h"
#include "engine/system/diag/qv_Log.h"

namespace {

// Per detail level 1 to 6: emitters bound in all behaviours together, and slots of one behaviour.
constexpr std::int32_t kTotalEmitterLimit[6] = {128, 128, 128, 512, 512, 512};
// Indexed by detail level minus 1. At level 4 one behaviour may hold 64 slots of the 512 in total,
// so eight full behaviours use up the whole allowance.
constexpr std::uint32_t kBehaviourSlotLimit[6] = {8, 16, 32, 64, 64, 128};

// Both limits are looked up on every call, so a changed detail level counts from the next
// allocation or reservation; slots already bound are not taken back by it.
std::int32_t TotalLimit() { return qv_VFX_GetMaxEmitters(); }
std::uint32_t SlotLimit() { return static_cast<std::uint32_t>(qv_VFX_GetMaxEmittersPerBehaviour()); }

// Slots added when a behaviour runs out of them.
constexpr std::uint32_t kSlotGrowth = 4;

}  // namespace

// The level must be 1 to 6, since it indexes the table directly: level 1 reads entry 0, level 6
// entry 5.
std::int32_t qv_VFX_GetMaxEmitters() { return kTotalEmitterLimit[qv_VFX_GetDetailLevel() - 1]; }
std::int32_t qv_VFX_GetMaxEmittersPerBehaviour() {
    return static_cast<std::int32_t>(kBehaviourSlotLimit[qv_VFX_GetDetailLevel() - 1]);
}

namespace QV {

// The lock is held from the look-up to the end of the creation, so a loading thread and the frame
// asking for the same behaviour get one runtime between them.
VFXParticleRuntime* VFXManager::GetRuntime(VFXBehaviour* behaviour) {
    if (!behaviour) return nullptr;
    qvLockGuard hold(m_runtimesLock);
    std::unique_ptr<VFXBehaviourRuntime>& entry = m_runtimes[behaviour];
    if (!entry) {
        entry = std::make_unique<VFXParticleRuntime>(VFXParticleRuntime::kInitialSlots,
                                                     behaviour->GetEffectiveMaxParticles(true));
        auto* made = static_cast<VFXParticleRuntime*>(entry.get());
        // Lumps given to the behaviour before it had a runtime were passed over by
        // OnBehaviourDependency, which needs one, so they are built here.
        if (behaviour->lumpSignature != 0) {
            const bool loaded = made->RebuildParticleLumps(behaviour->lumps, behaviour->lumpSignature);
            behaviour->flags = loaded ? (behaviour->flags | kVFXBehaviourLumpModelsReady)
                                      : (behaviour->flags & ~kVFXBehaviourLumpModelsReady);
        }
    }
    // AddRuntime may have stored a runtime of another kind under this behaviour; the cast turns
    // that into null, which the callers test for.
    return dynamic_cast<VFXParticleRuntime*>(entry.get());
}

VFXBehaviour* VFXManager::GetOrCreateBehaviour(const char* name, std::uint32_t key) {
    // The name is used only when the key is new; a behaviour already registered is returned as it
    // is. The listener below is set in both cases.
    VFXBehaviour* behaviour = CreateOrGet(&VFXManager::m_components, key, name);
    behaviour->SetDependencyListener(new TDelegate2<VFXManager, void, VFXBehaviour*, BehaviourDependencyProperty*>(
        this, &VFXManager::OnBehaviourDependency));
    return behaviour;
}

void VFXManager::ReserveEmitters(VFXBehaviour* behaviour, std::uint32_t hint) {
    // Makes the runtime on the calling thread if there is none yet, and drops the request for a
    // null behaviour or a runtime of another kind.
    if (!GetRuntime(behaviour)) return;
    if (std::this_thread::get_id() == m_frameThread) {
        GrowForReservation(behaviour, hint);
        return;
    }
    // The frame's thread may be scheduling this runtime's job, or reading its slots, right now.
    qvLockGuard hold(m_reservationsLock);
    // Nothing is merged or measured here: a behaviour queued twice grows twice, and the slot limit
    // is tested only when the entry is applied.
    m_queuedReservations.emplace_back(behaviour, hint);
}

void VFXManager::GrowForReservation(VFXBehaviour* behaviour, std::uint32_t hint) {
    VFXParticleRuntime* runtime = GetRuntime(behaviour);
    // The limit is compared with the count before growth. At level 2 (limit 16) a runtime of 8
    // slots goes to 12 for hint 2 and to 28 for hint 20; after the latter, further reservations do
    // nothing.
    if (!runtime || runtime->GetSlotCount() >= SlotLimit()) return;
    // One reservation may pass the limit: the effect that asked gets all its slots.
    runtime->Resize(runtime->GetSlotCount() + (hint < 5 ? kSlotGrowth : hint), behaviour->GetEffectiveMaxParticles(true));
}

void VFXManager::ApplyQueuedReservations() {
    std::vector<std::pair<VFXBehaviour*, std::uint32_t>> queued;
    {
        qvLockGuard hold(m_reservationsLock);
        // Taking the whole list in one swap keeps the lock short: the growth runs without it, and
        // a load that queues meanwhile is served by the next call.
        queued.swap(m_queuedReservations);
    }
    for (const auto& [behaviour, hint] : queued) GrowForReservation(behaviour, hint);
}

std::size_t VFXManager::GetQueuedReservationCount() {
    qvLockGuard hold(m_reservationsLock);
    return m_queuedReservations.size();
}

// Everything that can refuse the emitter comes before the first change, so a return of -1 leaves
// no slot bound and the count untouched.
std::int32_t VFXManager::AllocateEmitter(VFXInstance* instance, std::int32_t component,
                                         const VFXEmitterBinding& binding) {
    if (!instance || !instance->effect || component < 0) return -1;
    VFXBehaviour* behaviour = FindComponent(instance->effect->GetComponentKey(static_cast<std::uint32_t>(component)));
    if (!behaviour) {
        qv_Log("Effect '%s' contains an invalid component! A responsible artist should fix this!",
               instance->effect->GetName().c_str());
        return -1;
    }
    // The test and the increment at the end are separate steps. That holds because slots are bound
    // on the main thread only; update jobs running meanwhile can only lower the count.
    if (m_emitterCount.load() >= TotalLimit()) return -1;
    VFXParticleRuntime* runtime = GetRuntime(behaviour);
    if (!runtime) return -1;
    const std::int32_t slot = runtime->FindFreeSlot();
    // The unsigned cast also refuses a negative slot, as -1 becomes 4294967295.
    if (static_cast<std::uint32_t>(slot) >= SlotLimit()) return -1;
    // A slot index past the table means that all present slots are taken. With 8 slots in use,
    // slot 8 grows the table to 12.
    if (static_cast<std::uint32_t>(slot) >= runtime->GetSlotCount())
        runtime->Resize(static_cast<std::uint32_t>(slot) + kSlotGrowth, behaviour->GetEffectiveMaxParticles(true));
    // Comes after the growth, because the pool and the emitter are both addressed by slot index,
    // and before the attach, so that effects left from the slot's last use are stopped first.
    BindSecondaryPool(slot, behaviour, instance);
    runtime->GetEmitterTable().AttachEmitter(slot, instance, component, binding);
    qv_VfxRec_RecordEmitterAdded(runtime->GetEmitterTable(), slot, component);
    // Balanced by the decrement in OnEmitterReleased; a binding without its release would use up
    // the total limit for good.
    m_emitterCount.fetch_add(1);
    return slot;
}

void VFXManager::ReleaseEmitter(std::uint32_t key, std::int32_t slot) {
    if (slot < 0) return;
    VFXBehaviour* behaviour = FindComponent(key);
    // The base runtime type is enough for releasing and stopping, so these work for every kind of
    // runtime; ReviveEmitter needs the particle runtime and returns false for others.
    VFXBehaviourRuntime* runtime = behaviour ? FindRuntime(behaviour) : nullptr;
    if (runtime) ReleaseEmitter(*runtime, slot);
}

void VFXManager::MarkEmitterStopping(std::uint32_t key, std::int32_t slot) {
    if (slot < 0) return;
    VFXBehaviour* behaviour = FindComponent(key);
    VFXBehaviourRuntime* runtime = behaviour ? FindRuntime(behaviour) : nullptr;
    if (runtime) runtime->MarkEmitterStopping(slot);
}

bool VFXManager::ReviveEmitter(std::uint32_t key, std::int32_t slot) {
    if (slot < 0) return false;
    VFXBehaviour* behaviour = FindComponent(key);
    auto* runtime = behaviour ? dynamic_cast<VFXParticleRuntime*>(FindRuntime(behaviour)) : nullptr;
    return runtime && runtime->Revive(slot);
}

void VFXManager::OnEmitterReleased(std::uint32_t key, std::int32_t slot, std::int32_t record) {
    // A negative slot or record stands for no bound emitter, so the count must not go down for it.
    if (slot < 0 || record < 0) return;
    // Several behaviours' update jobs may release slots at once.
    m_emitterCount.fetch_sub(1);
    // The release was recorded before the slot let go of its pointers (ReleaseEmitter).
    VFXBehaviour* behaviour = FindComponent(key);
    auto* runtime = dynamic_cast<VFXParticleRuntime*>(FindRuntime(behaviour));
    if (!runtime || !runtime->lightsFlag) return;
    // The lights of the slot's particle lumps leave the world at the next flush (QueueLightRemoval takes
    // the VFX lock).
    for (Lump* lump : runtime->GetParticleLumps(slot)) {
        if (lump) QueueLightRemoval(lump);
    }
}

bool VFXManager::HasEmitterTable(const VFXEmitterTable* table) const {
    // Only addresses are compared, so a table that no longer exists is simply not found. The walk
    // uses a copy of the entries and does not hold the runtimes lock.
    for (const auto& [behaviour, runtime] : RuntimeEntries()) {
        auto* particles = dynamic_cast<VFXParticleRuntime*>(runtime);
        if (particles && &particles->GetEmitterTable() == table) return true;
    }
    return false;
}

void VFXManager::BindSecondaryPool(std::int32_t slot, VFXBehaviour* behaviour, VFXInstance* instance) {
    auto* runtime = dynamic_cast<VFXParticleRuntime*>(FindRuntime(behaviour));
    if (!runtime || slot < 0) return;
    const bool secondary = (behaviour->flags & kVFXBehaviourHasSecondaryEffect) != 0;
    // Leaves before the wait below, so behaviours that never had secondary effects do not stall on
    // their update job at each binding.
    if (!secondary && runtime->GetSecondaryPools().empty()) return;
    runtime->WaitUpdate();  // the job binds and frees the pools' entries
    if (!secondary) {
        // This drops the pools of all the behaviour's slots, not just the one being bound.
        runtime->DeleteSecondaryPools();
        return;
    }
    Lump* parent = instance ? instance->lump : nullptr;
    if (VFXSecondaryEffectPool* pool = runtime->GetSecondaryPool(slot)) {
        // Stopped before it is re-hung, so that effects of the previous instance do not carry on
        // under the new lump. Name and limit are not set again here: RebindSecondaryPools keeps
        // existing pools up to date.
        pool->StopAll();
        pool->SetParent(parent);
        return;
    }
    // Without the clamp a negative limit would turn into a huge unsigned one.
    const std::uint32_t limit = static_cast<std::uint32_t>(std::max(behaviour->secondary_effect_limit, 0));
    runtime->SetSecondaryPool(slot, VFXSecondaryEffectPool::Create(behaviour->secondary_effect.c_str(), parent, limit));
}

void VFXManager::RebindSecondaryPools(VFXBehaviour* behaviour) {
    auto* runtime = dynamic_cast<VFXParticleRuntime*>(FindRuntime(behaviour));
    if (!runtime) return;
    runtime->WaitUpdate();  // the job binds and frees the pools' entries
    if (!(behaviour->flags & kVFXBehaviourHasSecondaryEffect)) {
        runtime->DeleteSecondaryPools();
        return;
    }
    const std::uint32_t limit = static_cast<std::uint32_t>(std::max(behaviour->secondary_effect_limit, 0));
    // Only existing pools are changed, and they keep their parent; a slot without one gets it when
    // it is next bound.
    for (const auto& pool : runtime->GetSecondaryPools())
        if (pool) pool->Configure(behaviour->secondary_effect.c_str(), limit);
}

void VFXManager::DeleteSecondaryPools() {
    for (auto& [behaviour, runtime] : RuntimeEntries())
        if (auto* particles = dynamic_cast<VFXParticleRuntime*>(runtime)) particles->DeleteSecondaryPools();
}

bool VFXManager::HasInheritParentShapeComponent(const VFXEffect* effect) const {
    if (!effect) return false;
    for (std::uint32_t i = 0; i < effect->GetComponentCount(); ++i) {
        const VFXBehaviour* behaviour = FindComponent(effect->GetComponentKey(i));
        // With a missing component at index 1, an inheriting one at index 2 is not reached and the
        // answer is false.
        if (!behaviour) return false;
        if (behaviour->flags & kVFXBehaviourInheritParentShape) return true;
    }
    return false;
}

void VFXManager::OnBehaviourDependency(VFXBehaviour* behaviour, BehaviourDependencyProperty* property) {
    if (!behaviour || !property) return;
    switch (*property) {
        case kBehaviourDependencySecondaryEffect:
            RebindSecondaryPools(behaviour);
            break;
        case kBehaviourDependencyMaxParticles: {
            // Without a runtime there is nothing to grow: GetRuntime reads the maximum when it
            // makes one. With a capacity of 100, a wanted 250 resizes and a wanted 50 changes
            // nothing.
            auto* runtime = dynamic_cast<VFXParticleRuntime*>(FindRuntime(behaviour));
            const std::uint32_t wanted = behaviour->GetEffectiveMaxParticles(true);
            // Resize re-points the bound secondary effects at their particles' moved matrices.
            if (runtime && runtime->GetCapacity() < wanted) runtime->Resize(runtime->GetSlotCount(), wanted);
            break;
        }
        case kBehaviourDependencyLumps: {
            auto* runtime = dynamic_cast<VFXParticleRuntime*>(FindRuntime(behaviour));
            if (!runtime) break;
            // This is the answer when the signature has not changed: the templates already built
            // are kept. Only a differing signature pays for a rebuild, whose result then replaces
            // it.
            bool ready = runtime->HasTemplates() && behaviour->lumpSignature != 0;
            if (runtime->lumpSignature != behaviour->lumpSignature)
                ready = runtime->RebuildParticleLumps(behaviour->lumps, behaviour->lumpSignature);
            // The flag is cleared as well as set, so a failed rebuild does not leave it standing
            // from earlier lumps.
            behaviour->flags = ready ? (behaviour->flags | kVFXBehaviourLumpModelsReady)
                                     : (behaviour->flags & ~kVFXBehaviourLumpModelsReady);
            break;
        }
    }
}

}  // namespace QV

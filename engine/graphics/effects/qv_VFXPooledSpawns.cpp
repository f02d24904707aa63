// The VFX manager server's pooled effects and tendrils: spawns by name, and the operations by handle.
#include <cstring>

#include "engine/content/lump/qv_Lump.h"
#include "engine/graphics/effects/qv_VFXInstance.h"
#include "engine/graphics/effects/qv_VFXInstancePool.h"
#include "engine/graphics/effects/qv_VFXManagerServer.h"
#include "engine/graphics/effects/qv_VfxRecording.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/replay/qv_ARPlayback.h"
#include "engine/system/diag/qv_Log.h"

namespace {

// Start arguments: a first start, and a restart that stops and restarts the emitters.
constexpr std::uint32_t kStartFresh = 0;
constexpr std::uint32_t kStartAgain = 1;

}  // namespace

namespace QV {

// Takes a pool slot, loads the named effect, places and attaches its lump, subscribes the channels
// and queues the start for later. 0 means failure: no pools, no free slot or an unknown name.
std::uint32_t VFXManagerServer::SpawnEffect(float lifetime, const char* name, const qvM34& matrix, Lump* parent,
                                            const VFXChannelBinding* bindings, std::size_t bindingCount) {
    VFXPooledEffects* pools = m_manager->GetPooledEffects();
    if (!pools) return 0;
    VFXInstancePool& pool = pools->Instances();
    const std::int32_t slot = pool.Handles().Acquire();
    if (slot < 0) return 0;
    const std::uint32_t handle = pool.Handles().HandleOf(slot);
    VFXInstance* instance = pool.Instance(slot);
    // The name is resolved before the lump or its parent is touched, so a failure has only the
    // slot to give back.
    if (!instance->SetEffect(name)) {
        pool.Handles().Free(slot);
        qv_Log("Effect: '%s' was not found.", name ? name : "");
        return 0;
    }
    Lump* lump = pool.SlotLump(slot);
    // The matrix goes in before the attachment is recorded, because the recording is handed
    // localMatrix as it stands at that moment.
    lump->SetMatrix(matrix);
    // Remembering the parent lets StopEffectOnLump find this slot later from the lump it was
    // spawned on.
    pool.SetBinding(slot, parent);
    pool.Attach(slot, parent);
    qv_VfxRec_RecordAutoLumpAttached(lump, lump->localMatrix);
    for (std::size_t i = 0; bindings && i < bindingCount; ++i)
        instance->SubscribeModifierChannel(bindings[i].name, bindings[i].value, bindings[i].kind);
    const bool playingBack = qv_AR_IsPlayingBack();
    // The pending state is set straight after queueing, so a RestartEffect before the start is
    // carried out does not queue a second one. During playback nothing is queued.
    if (instance->effect && !playingBack && instance->state.load() != VFXInstance::kStartPending &&
        !instance->IsPlaying()) {
        QueueStart(instance, kStartFresh);
        instance->state = VFXInstance::kStartPending;
    }
    // A lifetime of 0 or less leaves the instance's own elapsed and lifetime values alone;
    // SpawnEffectAt relies on this by passing 0.
    if (lifetime > 0.0f && !playingBack) {
        instance->elapsed = 0.0f;
        instance->lifetime = lifetime;
    }
    return handle;
}

// Row 3 of the matrix holds the translation, so the effect gets the identity's axes, no channels
// and no lifetime override.
std::uint32_t VFXManagerServer::SpawnEffectAt(const char* name, const qvV3& position, Lump* parent) {
    qvM34 matrix = *qv_M34_Identity();
    matrix.m[3][0] = position.x;
    matrix.m[3][1] = position.y;
    matrix.m[3][2] = position.z;
    return SpawnEffect(0.0f, name, matrix, parent, nullptr, 0);
}

namespace {

// The instance a handle holds, or null.
VFXInstance* InstanceOfHandle(VFXManager& manager, std::uint32_t handle) {
    VFXPooledEffects* pools = manager.GetPooledEffects();
    if (!pools) return nullptr;
    const std::int32_t slot = pools->Instances().Handles().FindHandle(handle);
    return slot < 0 ? nullptr : pools->Instances().Instance(slot);
}

}  // namespace

void VFXManagerServer::StopEffect(std::uint32_t handle, int mode) {
    VFXInstance* instance = InstanceOfHandle(*m_manager, handle);
    if (!instance) return;
    instance->Stop(0.0f, mode);
    // The stop itself waits for the next frame, and the slot forgets its bindings only when it is freed:
    // the caller's values must not be read after it let go of the effect.
    instance->HoldSubscribedValues();
}

// A pending start counts as alive, so a caller polling right after a spawn that queued its start
// does not take the effect for finished.
bool VFXManagerServer::IsEffectAlive(std::uint32_t handle) {
    const VFXInstance* instance = InstanceOfHandle(*m_manager, handle);
    if (!instance) return false;
    const int state = instance->state.load();
    return state == VFXInstance::kPlaying || state == VFXInstance::kStartPending;
}

// Repeated calls before the queued start runs collapse into one, since the first leaves the state
// pending. A handle no slot holds, or a slot without an effect, is ignored.
void VFXManagerServer::RestartEffect(std::uint32_t handle) {
    VFXInstance* instance = InstanceOfHandle(*m_manager, handle);
    if (!instance || !instance->effect || qv_AR_IsPlayingBack()) return;
    if (instance->state.load() == VFXInstance::kStartPending) return;
    QueueStart(instance, kStartAgain);
    instance->state = VFXInstance::kStartPending;
}

// Only the translation row is written, so the rotation and scale given at the spawn stay. The row
// is written directly, not through SetMatrix, hence the explicit dirty mark.
void VFXManagerServer::SetEffectPosition(std::uint32_t handle, const qvV3& position) {
    VFXPooledEffects* pools = m_manager->GetPooledEffects();
    if (!pools) return;
    const std::int32_t slot = pools->Instances().Handles().FindHandle(handle);
    if (slot < 0) return;
    Lump* lump = pools->Instances().SlotLump(slot);
    lump->MarkMatrixDirty();
    lump->localMatrix.m[3][0] = position.x;
    lump->localMatrix.m[3][1] = position.y;
    lump->localMatrix.m[3][2] = position.z;
}

// The lump may be a slot's own or the parent an effect was spawned on; own lumps are tried first.
// At most one effect is stopped: with slots 2 and 5 both bound to the lump, only slot 2 stops.
void VFXManagerServer::StopEffectOnLump(Lump* lump, int mode) {
    VFXPooledEffects* pools = m_manager->GetPooledEffects();
    if (!pools || !lump) return;
    VFXInstancePool& pool = pools->Instances();
    std::int32_t slot = pool.FindLump(lump);
    for (std::int32_t i = 0; slot < 0 && i < pool.Count(); ++i)
        if (pool.Binding(i) == lump) slot = i;
    if (slot < 0) return;
    VFXInstance* instance = pool.Instance(slot);
    instance->Stop(0.0f, mode);
    instance->HoldSubscribedValues();
}

// Works like SpawnEffect, but the tendril is attached without a parent and started at once instead
// of being queued. The script has to be set before Start, and a refused name frees the slot again.
std::uint32_t VFXManagerServer::SpawnTendril(const char* name, const VFXTendrilStart& start) {
    VFXPooledEffects* pools = m_manager->GetPooledEffects();
    if (!pools) return 0;
    VFXTendrilPool& pool = pools->Tendrils();
    const std::int32_t slot = pool.Handles().Acquire();
    if (slot < 0) return 0;
    const std::uint32_t handle = pool.Handles().HandleOf(slot);
    VFXTendrilObject* tendril = pool.Tendril(slot);
    // Slots carry lightning tendrils once qv_VFX_Init installed their maker; without one every name is
    // refused as unknown.
    if (!tendril || !tendril->SetScript(name)) {
        pool.Handles().Free(slot);
        qv_Log("Tendril: '%s' was not found.", name ? name : "");
        return 0;
    }
    pool.Attach(slot, nullptr);
    tendril->Start(start);
    return handle;
}

void VFXManagerServer::StopTendril(std::uint32_t handle) {
    VFXPooledEffects* pools = m_manager->GetPooledEffects();
    if (!pools) return;
    const std::int32_t slot = pools->Tendrils().Handles().FindHandle(handle);
    if (slot >= 0 && pools->Tendrils().Tendril(slot)) pools->Tendrils().Tendril(slot)->Stop();
}

// A slot counts as alive while its tendril has data, so a valid handle alone is not enough.
bool VFXManagerServer::IsTendrilAlive(std::uint32_t handle) {
    VFXPooledEffects* pools = m_manager->GetPooledEffects();
    if (!pools) return false;
    const std::int32_t slot = pools->Tendrils().Handles().FindHandle(handle);
    const VFXTendrilObject* tendril = slot < 0 ? nullptr : pools->Tendrils().Tendril(slot);
    return tendril && tendril->data != nullptr;
}

}  // namespace QV

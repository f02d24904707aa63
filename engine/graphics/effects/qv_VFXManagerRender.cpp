// The VFX manager's rendering of one emitter slot: the render-data op, run inline for tiny slots and as a
// job of the manager's task group otherwise, writes the slot's particles into a transient vertex block of
// the behaviour's vertex format and keeps the placed vertices as the slot's render record; the pass that
// draws the slot's render item draws that record once with the behaviour's material.
#include "engine/content/model/qv_Material.h"
#include "engine/graphics/device/qv_CommandProcessor.h"
#include "engine/graphics/device/qv_DynamicVertices.h"
#include "engine/graphics/device/qv_TechniqueKey.h"
#include "engine/graphics/device/qv_VertexFormat.h"
#include "engine/graphics/effects/qv_VFXBehaviour.h"
#include "engine/graphics/effects/qv_VFXEffect.h"
#include "engine/graphics/effects/qv_VFXManager.h"
#include "engine/graphics/effects/qv_VFXParticleRuntime.h"
#include "engine/graphics/effects/qv_VFXRenderKernels.h"
#include "engine/graphics/effects/qv_VFX.h"
#include "engine/graphics/effects/qv_VFXUpdateKernels.h"
#include "engine/graphics/render/qv_ForwardLighting.h"
#include "engine/graphics/render/qv_MaterialDraw.h"
#include "engine/replay/qv_ARPlayback.h"
#include "engine/system/time/qv_Time.h"
#include "engine/system/time/qv_Timer.h"
#include "engine/system/jobs/qv_TaskGroup.h"

#include <algorithm>

namespace QV {

namespace {

constexpr const char* kRenderDataJob = "VFXBehaviour::RenderDataOp";
// Slots with this many live particles or fewer are cheaper to build than to queue.
constexpr std::int32_t kInlineParticles = 2;
constexpr std::uint32_t kVerticesPerParticle = 6;
// The consumers of particle vertex blocks: the scene's draws.
constexpr std::uint32_t kParticleVertexConsumer = 1;

bool IsDrawnComponent(const VFXEffect* effect, std::int32_t component) {
    return effect && component >= 0 && static_cast<std::size_t>(component) < effect->GetComponents().size() &&
           effect->GetComponents()[static_cast<std::size_t>(component)].visibility;
}

constexpr std::int32_t kAdditiveBlend = 1;

// The record's vertices as one triangle list, once per pass of the material's technique.
std::uint8_t DrawParticleTriangles(Graphics::CommandProcessor& processor, void* user) {
    const auto* record = static_cast<const VFXSlotRenderData*>(user);
    processor.DrawPrimitives(static_cast<const qvDynamicVertexRange*>(record->vertices), Graphics::kQvTopologyTriangleList,
                             record->vertexCount / 3, record->vertexOffset);
    return 1;
}

}  // namespace

void VFXManager::SubmitRenderData(const VFXEffect* effect, std::int32_t component, std::int32_t slot,
                                  const Graphics::RenderPassData* pass, const qvM34* camera, const void* view) {
    if (!IsDrawnComponent(effect, component) || slot < 0) return;
    const VFXBehaviour* behaviour = FindComponent(effect->GetComponentKey(static_cast<std::uint32_t>(component)));
    auto* runtime = behaviour ? dynamic_cast<VFXParticleRuntime*>(FindRuntime(behaviour)) : nullptr;
    // The scene's capture runs beside the frame's update jobs: the set is read once its job is done.
    if (runtime) runtime->WaitUpdate();
    const VFXParticleSet* set = runtime ? runtime->GetParticleSet(slot) : nullptr;
    std::uint32_t viewIndex = 0;
    if (runtime) {
        qvLockGuard hold(m_drawLock);
        viewIndex = runtime->GetEmitterTable().RenderRecordIndex(slot, view);
    }
    // Particles that draw as lumps place those lumps in the scene: here, on the thread that walks it.
    const bool lumps = runtime && runtime->lumpSignature != 0 && !runtime->GetParticleLumps(slot).empty();
    if (set && set->count > kInlineParticles && m_tasks && !lumps) {
        // The job reads its own copy of the camera: the pass's view may be gone before the job runs.
        const qvM34* copy = nullptr;
        if (camera) {
            qvLockGuard hold(m_vfxLock);
            copy = &m_renderCameras.emplace_back(*camera);
        }
        m_tasks->Submit(
            [this, effect, component, slot, pass, copy, viewIndex] {
                BuildRenderData(effect, component, slot, pass, copy, viewIndex);
            },
            kRenderDataJob);
        return;
    }
    BuildRenderData(effect, component, slot, pass, camera, viewIndex);
}

void VFXManager::QueueEmitterDraw(const VFXEffect* effect, std::int32_t component, std::int32_t slot, Lump* drawLump,
                                  Graphics::DrawList* list) {
    if (!list || !IsDrawnComponent(effect, component) || slot < 0) return;
    const VFXBehaviour* behaviour = FindComponent(effect->GetComponentKey(static_cast<std::uint32_t>(component)));
    auto* runtime = behaviour ? dynamic_cast<VFXParticleRuntime*>(FindRuntime(behaviour)) : nullptr;
    if (!runtime) return;
    // The update job writes the set; the lists read it.
    runtime->WaitUpdate();
    const VFXParticleSet* set = runtime->GetParticleSet(slot);
    if (!set || set->count <= 0) return;
    if (runtime->HasTemplates() && runtime->lumpSignature != 0) {
        runtime->QueueParticleLumps(*behaviour, slot, drawLump, list);
    } else {
        std::uint32_t viewIndex = 0;
        {
            qvLockGuard hold(m_drawLock);
            viewIndex = runtime->GetEmitterTable().RenderRecordIndex(slot, list);
        }
        runtime->QueueRenderItem(*behaviour, slot, drawLump, list, viewIndex);
    }
}

void VFXManager::MakeDrawKey(Graphics::TechniqueKey* out, const VFXBehaviour& behaviour, std::uint32_t format,
                             const qvForwardLightSet* lights) {
    if (!out) return;
    const bool flipBook = (behaviour.flags & kVFXBehaviourUseFlipBook) != 0;
    std::uint8_t bytes[5] = {
        static_cast<std::uint8_t>(behaviour.resources.blendMode == kAdditiveBlend ? 1 : 0),
        static_cast<std::uint8_t>((behaviour.flags & kVFXBehaviourSoftParticles) ? 1 : 0),
        static_cast<std::uint8_t>(flipBook ? 1 : 0),
        static_cast<std::uint8_t>(flipBook && behaviour.resources.flipBook.z != 0.0f ? 1 : 0),
        0,
    };
    if (!(behaviour.flags & kVFXBehaviourLitParticles)) {
        *out = Graphics::MakeUnlitKey(format, bytes);
        return;
    }
    if (lights) {
        const int count = std::min<int>(lights->count, kQvForwardLightMax);
        for (int i = 0; i < count; ++i)
            if (lights->flags[i] & kForwardLight_KeyLow) ++bytes[4];
    }
    *out = Graphics::MakeLightingKey(format, bytes);
}

void VFXManager::DrawAttachedEmitter(const Graphics::RenderContext& pass, const VFXEffect* effect, const qvForwardLightSet* lights,
                             std::int32_t component, std::int32_t slot, std::uint32_t viewIndex) {
    if (!IsDrawnComponent(effect, component) || slot < 0) return;
    const VFXBehaviour* behaviour = FindComponent(effect->GetComponentKey(static_cast<std::uint32_t>(component)));
    auto* runtime = behaviour ? dynamic_cast<VFXParticleRuntime*>(FindRuntime(behaviour)) : nullptr;
    if (!runtime || (runtime->HasTemplates() && runtime->lumpSignature != 0)) return;
    // The slot's render-data job may still be writing its record; the blocks placed after the frame's
    // upload go up now, before they are drawn from.
    if (m_tasks && m_tasks->PendingCount() > 0) m_tasks->Wait(TaskGroup::kWaitRunQueued);
    qv_DynamicVertices_Upload(kParticleVertexConsumer);
    VFXSlotRenderData record;
    {
        qvLockGuard hold(m_drawLock);
        VFXSlotRenderData* held = runtime->GetEmitterTable().GetRenderRecord(slot, viewIndex);
        if (!held) return;
        record = *held;
        held->vertices = nullptr;
    }
    Material* material = behaviour->resources.GetMaterial();
    if (!record.vertices || record.vertexCount < 3 || !material) return;
    const std::uint32_t format = static_cast<const qvDynamicVertexRange*>(record.vertices)->format;
    // The particle materials pick their permutation by the particle draw's own key; any other material
    // by the pass's key for the vertex format.
    Graphics::TechniqueKey key{};
    const bool ownKey = (material->mFlags & kMaterialFlag_Particle) != 0;
    if (ownKey) MakeDrawKey(&key, *behaviour, format, lights);
    qv_Renderer_DrawWithMaterial(pass, *material, DrawParticleTriangles, &record, format, ownKey ? &key : nullptr, lights);
}

std::uint32_t VFXManager::BuildRenderData(const VFXEffect* effect, std::int32_t component, std::int32_t slot,
                                          const Graphics::RenderPassData* pass, const qvM34* camera,
                                          std::uint32_t viewIndex) {
    (void)pass;
    if (!effect || component < 0 || slot < 0) return 0;
    VFXBehaviour* behaviour = FindComponent(effect->GetComponentKey(static_cast<std::uint32_t>(component)));
    auto* runtime = behaviour ? dynamic_cast<VFXParticleRuntime*>(FindRuntime(behaviour)) : nullptr;
    if (!runtime) return 0;
    runtime->WaitUpdate();
    const VFXParticleSet* set = runtime->GetParticleSet(slot);
    if (!set) return 0;
    VFXEmitterTable& table = runtime->GetEmitterTable();
    const auto index = static_cast<std::size_t>(slot);
    // This view's record: other views' records of the slot are theirs (their quads face their cameras).
    VFXSlotRenderData* record = nullptr;
    {
        qvLockGuard hold(m_drawLock);
        record = table.GetRenderRecord(slot, viewIndex);
    }
    if (record) *record = VFXSlotRenderData{};
    qvLockGuard building(runtime->GetRenderBuildLock(slot));
    const std::uint32_t considered = std::min(static_cast<std::uint32_t>(std::max(set->count, 0)), kVFXMaxParticles);
    if (considered == 0) return 0;

    qvDynamicVertexSpace space;
    const bool quads = runtime->lumpSignature == 0 || runtime->GetParticleLumps(slot).empty();
    const std::uint32_t format = behaviour->GetVertexFormat();
    if (quads && camera) {
        qv_DynamicVertices_Alloc(&space, {format, qv_VertexFormat_GetStride(format), considered * kVerticesPerParticle});
    }
    std::uint32_t written = 0;
    const bool paused = qv_AR_IsPlayingBack() && (qv_AR_IsHalted() || qv_AR_GetPlaybackSpeed() == 0.0f);
    const double frameStart = static_cast<double>(qv_Time_GetFrameStartMs()) / 1000.0;
    const VFXTransform* emitter = index < table.transform.size() ? table.transform[index] : nullptr;
    if (!quads) {
        VFXParticleSet& placed = *runtime->GetParticleSet(slot);
        qv_VFX_EvaluateParticleAttributes(*behaviour, placed, frameStart, paused);
        qv_VFX_PlaceParticleLumps(*behaviour, placed, emitter);
        return 0;
    }
    if (space.vertices) {
        const bool sampled = qv_VFX_IsSampling();
        const std::uint64_t start = sampled ? qv_Timer_GetMicroseconds() : 0;
        // The attribute pass writes only this slot's set (other slots' ops run beside it).
        qv_VFX_EvaluateParticleAttributes(*behaviour, *runtime->GetParticleSet(slot), frameStart, paused);
        written = qv_VFX_RunRenderKernel(qv_VFX_SelectRenderKernel(behaviour->flags, format), *behaviour, *set,
                                         *camera, considered, emitter, space.vertices);
        if (sampled) qv_VFX_AddDrawTime(static_cast<std::uint32_t>(qv_Timer_GetMicroseconds() - start));
    }
    if (space.vertices) {
        // The unused part of the block goes back; the placed vertices are the slot's render record.
        qvDynamicVertexRange* range =
            qv_DynamicVertices_Free(&space, kParticleVertexConsumer, static_cast<int>(written * kVerticesPerParticle));
        if (record && written > 0) *record = VFXSlotRenderData{range, 0, written * kVerticesPerParticle};
    }
    return written;
}

}  // namespace QV

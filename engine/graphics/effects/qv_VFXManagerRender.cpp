// The VFX manager's rendering of one emitter slot: the render-data op, run inline for tiny slots and as a
// job of the manager's task group otherwise, writes the slot's particles into a transient vertex block of
// the behaviour's vertex format and keeps the placed vertices as the slot's render record.
#include "engine/graphics/device/qv_DynamicVertices.h"
#include "engine/graphics/device/qv_VertexFormat.h"
#include "engine/graphics/effects/qv_VFXBehaviour.h"
#include "engine/graphics/effects/qv_VFXEffect.h"
#include "engine/graphics/effects/qv_VFXManager.h"
#include "engine/graphics/effects/qv_VFXParticleRuntime.h"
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

}  // namespace

void VFXManager::SubmitRenderData(const VFXEffect* effect, std::int32_t component, std::int32_t slot,
                                  const Graphics::RenderPassData* pass) {
    if (!IsDrawnComponent(effect, component) || slot < 0) return;
    const VFXBehaviour* behaviour = FindComponent(effect->GetComponentKey(static_cast<std::uint32_t>(component)));
    auto* runtime = behaviour ? dynamic_cast<VFXParticleRuntime*>(FindRuntime(behaviour)) : nullptr;
    const VFXParticleSet* set = runtime ? runtime->GetParticleSet(slot) : nullptr;
    if (set && set->count > kInlineParticles && m_tasks) {
        m_tasks->Submit([this, effect, component, slot, pass] { BuildRenderData(effect, component, slot, pass); },
                        kRenderDataJob);
        return;
    }
    BuildRenderData(effect, component, slot, pass);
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
        runtime->QueueRenderItem(*behaviour, slot, drawLump, list);
    }
}

std::uint32_t VFXManager::BuildRenderData(const VFXEffect* effect, std::int32_t component, std::int32_t slot,
                                          const Graphics::RenderPassData* pass) {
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
    if (index < table.renderData.size()) table.renderData[index] = VFXSlotRenderData{};
    const std::uint32_t considered = std::min(static_cast<std::uint32_t>(std::max(set->count, 0)), kVFXMaxParticles);
    if (considered == 0) return 0;

    qvDynamicVertexSpace space;
    const bool quads = runtime->lumpSignature == 0 || runtime->GetParticleLumps(slot).empty();
    if (quads) {
        const std::uint32_t format = behaviour->GetVertexFormat();
        qv_DynamicVertices_Alloc(&space, {format, qv_VertexFormat_GetStride(format), considered * kVerticesPerParticle});
    }
    // left out(effects): the slot's particle attributes evaluated and its vertices written by the
    // behaviour's render-data kernel (EvaluateParticleAttributes, BuildRenderData of the attribute pass and
    // particle render data), which answer the particles written; the statistics' draw time with them.
    const std::uint32_t written = 0;
    if (space.vertices) {
        // The unused part of the block goes back; the placed vertices are the slot's render record.
        qvDynamicVertexRange* range =
            qv_DynamicVertices_Free(&space, kParticleVertexConsumer, static_cast<int>(written * kVerticesPerParticle));
        if (index < table.renderData.size() && written > 0)
            table.renderData[index] = VFXSlotRenderData{range, 0, written * kVerticesPerParticle};
    }
    return written;
}

}  // namespace QV

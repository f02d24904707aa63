#include "engine/graphics/render/qv_MaterialDraw.h"

#include <algorithm>
#include <vector>

#include "engine/content/model/qv_Material.h"
#include "engine/graphics/device/qv_Effect.h"
#include "engine/graphics/device/qv_RasterizerSet.h"
#include "engine/graphics/device/qv_TechniqueKey.h"
#include "engine/graphics/render/qv_ForwardLighting.h"

namespace {

constexpr std::uint32_t kHashPrime = 16777619u;

}  // namespace

void qv_Renderer_MakeTechniqueKey(QV::Graphics::TechniqueKey* out, std::uint32_t word, const qvForwardLightSet* set,
                                  const QV::Material& material) {
    std::uint32_t low = 0, high = 0;
    if (set) {
        const int count = std::min<int>(set->count, kQvForwardLightMax);
        for (int i = 0; i < count; ++i) {
            if (set->flags[i] & kForwardLight_KeyLow) ++low;
            if (set->flags[i] & kForwardLight_KeyHigh) ++high;
        }
    }
    std::uint32_t h = qv_Graphics_HashStateBits(word, material.GetLightingTechniqueHash());
    if (material.mFlags & QV::kMaterialFlag_OldStyle) {
        const std::vector<QV::MaterialLayer>& layers = material.GetLayers();
        const std::uint32_t firstIsCode1 = !layers.empty() && layers[0].code == 1 ? 1u : 0u;
        h = firstIsCode1 ^ (h * kHashPrime);
    }
    out->hash = ((h * kHashPrime) ^ (low & 0xFFu)) * kHashPrime ^ (high & 0xFFu);
    out->pipelineState = word;
}

QV::Graphics::TechniqueKey qv_Renderer_MakeDeferredTechniqueKey(std::uint32_t word, const QV::Material& material,
                                                                std::uint32_t globalBit) {
    const std::uint32_t h = qv_Graphics_HashStateBits(word, material.GetDeferredTechniqueHash());
    return {(h * kHashPrime) ^ globalBit, word};
}

int qv_Renderer_MaterialRasterizerIndex(const QV::Material& material, bool mirroredView) {
    const int cullNone = 1, cullBack = 3;
    const bool doubleSided = (material.mFlags & QV::kMaterialFlag_DoubleSided) != 0;
    return QV::Graphics::RasterizerSet::IndexOf(doubleSided ? cullNone : cullBack, mirroredView);
}

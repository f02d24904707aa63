/*
 * Walks the substance slots once and asks for the effects each record names, dropping the answers
 * because the request itself is what matters here; the sounds are resolved by a single call after
 * the loop.
 */
#include "game/graphics/SurfaceEffects.h"

#include <cstdint>

#include "engine/audio/system/qv_SurfaceSounds.h"
#include "engine/graphics/effects/qv_VFX.h"
#include "engine/physics/substances/qv_SubstanceHitEffects.h"
#include "engine/physics/substances/qv_Substances.h"

namespace {
// The load hint the records' effects are asked with.
constexpr std::uint32_t kSurfaceEffectHint = 1;
}  // namespace

void SurfaceEffects_ResolveAll() {
    for (int slot = 0; slot < kQvSubstanceSlots; ++slot) {
        if (!qv_Substance_IsUsed(slot)) continue;
        const qvSubstanceHitEffects* record = qv_Substance_GetHitEffects(slot);
        // A used slot may carry no record, so both tests are needed before the names are read.
        if (!record) continue;
        qv_VFX_GetEffect(record->impactEffect.c_str(), kSurfaceEffectHint);
        qv_VFX_GetEffect(record->hitEffect.c_str(), kSurfaceEffectHint);
        qv_VFX_GetEffect(record->hitEffect.c_str(), kSurfaceEffectHint);
        qv_VFX_GetEffect(record->tyreEffect.c_str(), kSurfaceEffectHint);
    }
    qv_Audio_ResolveSurfaceSounds();
}

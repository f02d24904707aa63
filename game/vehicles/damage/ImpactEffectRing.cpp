/*
 * Each spawn claims the next block by bumping the shared counter, writes the strength and colour
 * into it, and hands the effect manager named pointers to four of the block's floats. The effect
 * reads the block and not the caller's arguments, so the ring has to outlive the effects it feeds.
 * Constructing the ring again while effects run would zero the values they read.
 */
#include "game/vehicles/damage/ImpactEffectRing.h"

#include "engine/graphics/effects/qv_VFXManagerServer.h"
#include "engine/replay/qv_ARPlayback.h"
#include "engine/system/diag/qv_Assert.h"

void ImpactEffectRing_Construct(CImpactEffectRing* ring) {
    QV_ASSERT(ring != nullptr);
    ring->counter.store(0, std::memory_order_relaxed);
    ring->slots.fill(ImpactEffectSlot{});
}

// The pointers lead into the block itself, so pass a slot that stays put; a temporary would leave
// them dangling.
std::array<ImpactEffectParameter, kImpactEffectParameterCount> ImpactEffect_Parameters(const ImpactEffectSlot& slot) {
    return {{{"amount", kImpactEffectScalarParameter, &slot.amount},
             {"red", kImpactEffectScalarParameter, &slot.red},
             {"green", kImpactEffectScalarParameter, &slot.green},
             {"blue", kImpactEffectScalarParameter, &slot.blue}}};
}

int ImpactEffect_Spawn(CImpactEffectRing* ring, float amount, const char* effect_name, const qvM34& placement,
                       QV::Lump* parent, const qvColour& colour) {
    QV_ASSERT(ring != nullptr);
    const std::uint32_t n = ring->counter.fetch_add(1, std::memory_order_relaxed) + 1;
    // The first spawn has n = 1 and takes block 0, the tenth block 9, the eleventh block 0 again.
    const int index = static_cast<int>((n - 1) % kImpactEffectSlotCount);
    ImpactEffectSlot& slot = ring->slots[static_cast<std::size_t>(index)];
    slot.amount = amount;
    slot.red = colour.r;
    slot.green = colour.g;
    slot.blue = colour.b;
    slot.alpha = colour.a;
    const std::array<ImpactEffectParameter, kImpactEffectParameterCount> parameters = ImpactEffect_Parameters(slot);
    // During playback the block is still claimed, filled and returned; just the effect is left
    // out.
    if (!qv_AR_IsPlayingBack()) {
        // The slot's values stay put while the effect reads them: the ring is reused only after
        // kImpactEffectSlotCount further impacts.
        std::array<QV::VFXChannelBinding, kImpactEffectParameterCount> bindings{};
        for (std::size_t i = 0; i < parameters.size(); ++i)
            bindings[i] = QV::VFXChannelBinding{parameters[i].name, parameters[i].value, parameters[i].type};
        qvServiceUseGuard<QV::VFXManagerServer> vfx(QV::VFXManagerServer::Instance());
        if (vfx) vfx->SpawnEffect(0.0f, effect_name, placement, parent, bindings.data(), bindings.size());
    }
    return index;
}

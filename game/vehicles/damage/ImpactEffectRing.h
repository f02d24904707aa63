// The impact effect parameter ring: the blocks through which an impact effect reads its strength and the
// car's colour.
//
// An effect reads its parameters through pointers into a block, so each spawn takes the next of ten blocks
// in turn; a block stays valid until ten later spawns have reused the ring. The race owns one ring and must
// destroy it only after the race's effects are cleared.
//
// Threads: the block index comes from an atomic counter, so spawns from several threads take different
// blocks; nothing guards a block against an eleventh spawn that overlaps it.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "engine/maths/vector/qv_MathsTypes.h"

namespace QV {
class Lump;
}

inline constexpr int kImpactEffectSlotCount = 10;
// The effects' scalar parameter type.
inline constexpr int kImpactEffectScalarParameter = 18;
// Amount, red, green, blue (alpha is kept but not passed).
inline constexpr int kImpactEffectParameterCount = 4;

struct ImpactEffectSlot {
    float amount = 0.0f;
    float red = 0.0f;
    float green = 0.0f;
    float blue = 0.0f;
    float alpha = 0.0f;
};

// One named scalar parameter handed to an effect: the effect reads the value through the pointer.
struct ImpactEffectParameter {
    const char* name;
    int type;
    const float* value;
};

struct CImpactEffectRing {
    std::atomic<std::uint32_t> counter{0};  // one increment per spawn
    std::array<ImpactEffectSlot, kImpactEffectSlotCount> slots{};
};

// The ten blocks zeroed and the counter back to 0.
void ImpactEffectRing_Construct(CImpactEffectRing* ring);
// The four parameters of a block, in the order the effects expect them.
std::array<ImpactEffectParameter, kImpactEffectParameterCount> ImpactEffect_Parameters(const ImpactEffectSlot& slot);
// Fills the next block with the amount and colour and spawns the named effect at the placement under the
// parent lump with the block's parameters (not while an action replay plays back). Returns the block used.
int ImpactEffect_Spawn(CImpactEffectRing* ring, float amount, const char* effect_name, const qvM34& placement,
                       QV::Lump* parent, const qvColour& colour);

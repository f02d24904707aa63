// CPowerupVfxTarget: the base through which powerups show visual effects on the objects they act on
// (vehicles, pedestrians, accessory targets). The target feeds its live motion values to the effects.
//
// Only the face the targets implement is here, with the target's place in the VFX input registry
// (CPowerupVfxInputRegistry), which the destructor leaves.
// left out(game/powerups): the records of started effects and their playing and stopping belong to the
// game's effects code, which extends this base when it lands.
//
// Threads: the game-update thread; the destructor may run while the main thread refreshes the registry
// (the registry's lock orders the two).
#pragma once

#include "engine/maths/vector/qv_MathsTypes.h"

namespace QV {
class Lump;
}

class CPowerupVfxTarget {
public:
    CPowerupVfxTarget() = default;
    // A copy is another target: it is not registered until its own inputs are asked for.
    CPowerupVfxTarget(const CPowerupVfxTarget&) {}
    CPowerupVfxTarget& operator=(const CPowerupVfxTarget&) { return *this; }
    // Leaves the VFX input registry.
    virtual ~CPowerupVfxTarget();

    // The lump effects attach to.
    virtual QV::Lump* GetLump() = 0;
    // Angular velocity in the body's own axes.
    virtual void GetAngularVelocity(qvV3* out) = 0;
    // A value of the target's own (a vehicle: the one its structure writes).
    virtual float GetTargetValue() = 0;
    // Linear velocity in the lump's frame.
    virtual void GetLocalVelocity(qvV3* out) = 0;
    // The share of the target's wheels on the ground, 0 to 1.
    virtual float GetGroundContactFraction() = 0;

    // Sets the target's VFX inputs from its motion values (the registry's refresh, once a frame).
    void RefreshVfxInputs();
};

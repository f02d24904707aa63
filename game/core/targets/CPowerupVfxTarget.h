// CPowerupVfxTarget: the base through which powerups show visual effects on the objects they act on
// (vehicles, pedestrians, accessory targets). The target feeds its live motion values to the effects.
//
// Only the face the targets implement is here.
// left out(game/powerups): the records of started effects and their playing and stopping belong to the
// game's effects code, which extends this base when it lands.
//
// Threads: the game-update thread.
#pragma once

#include "engine/maths/vector/qv_MathsTypes.h"

namespace QV {
class Lump;
}

class CPowerupVfxTarget {
public:
    virtual ~CPowerupVfxTarget() = default;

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
};

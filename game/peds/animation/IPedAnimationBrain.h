// What a ped's animation manager asks of the ped's brain: the high-level state (an animation type number),
// the brain's adjustment of a requested type, where it is heading and the flags of its current behaviour
// mode. The brain implements it; a ped without a brain plays with no mode flags and no adjustment.
#pragma once

#include <cstdint>

#include "engine/maths/vector/qv_MathsTypes.h"

class IPedAnimationBrain {
public:
    virtual ~IPedAnimationBrain() = default;
    virtual std::int32_t GetHighLevelState() const = 0;
    // The type to play for a requested one (the brain may swap it for its own reasons).
    virtual std::int32_t AdjustAnimationType(std::int32_t type) = 0;
    virtual qvV3 GetTargetPoint() const = 0;
    // The current behaviour mode's flags (its animation type's merged with its own).
    virtual std::uint32_t GetCurrentModeFlags() const = 0;
};

// IAITarget: something an AI driver can chase, by its position: another player (the game player carries
// this base; its position is its vehicle's), or a fixed point such as the driver's own start position.
//
// Code that holds a target finds the player behind it with a run-time type test.
//
// Threads: the game update.
#pragma once

#include "engine/maths/vector/qv_MathsTypes.h"

class IAITarget {
public:
    virtual ~IAITarget() = default;
    // Writes the target's current position.
    virtual void GetTargetPosition(qvV3* out) = 0;
};

// IAITarget: what the computer drivers aim at (a player, later other race objects). The AI sits below the
// players, so the players implement this face, which lives in the lowest game library.
//
// Threads: the game-update thread.
#pragma once

#include "engine/maths/vector/qv_MathsTypes.h"

class IAITarget {
public:
    virtual ~IAITarget() = default;
    // The target's world position; left as it was when the target has none.
    virtual void GetTargetPosition(qvV3* out) = 0;
};

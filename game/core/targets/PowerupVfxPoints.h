// The attach points of a powerup's visual effect on a target, as the race's powerup effects manager lists
// them for the target's model: the point's id, the name of the model's lump it sits on (empty: none) and
// its offset (for a point without a lump, a fraction of the target's half box per axis).
#pragma once

#include <cstdint>
#include <string>

#include "engine/maths/vector/qv_MathsTypes.h"

struct PowerupVfxPointDefinition {
    std::int32_t id = 0;
    std::string lumpName;
    qvV3 offset{};
};

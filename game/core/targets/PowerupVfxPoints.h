// The attach points of a powerup's visual effect on a target, as the race's powerup effects manager lists
// them for the target's model: the point's id, the name of the model's lump it sits on (empty: none) and
// its offset (for a point without a lump, a fraction of the target's half box per axis). And the parts of
// an effect's definition a target reads when it starts the effect at its points.
#pragma once

#include <cstdint>
#include <string>

#include "engine/maths/vector/qv_MathsTypes.h"

struct PowerupVfxPointDefinition {
    std::int32_t id = 0;
    std::string lumpName;
    qvV3 offset{};
};

struct PowerupVfxEffectDefinition {
    std::string name;  // "tendrils." first: a tendril effect reaching for the transform's target
    std::int32_t value = 0;  // passed on to the started effect
    qvV3 scale{1.0f, 1.0f, 1.0f};
    bool scalesWithTarget = false;  // the scale times the target's largest box extent
};

// Where an effect reaches for: a point (a tendril's target) and the rotation that turns it; a transform
// without a rotation reaches for nothing.
struct PowerupVfxTransform {
    qvV3 target{};
    bool hasRotation = false;
    qvM34 rotation{};
};

// CRayCastParameters: the line-of-sight ray of a powerup effect (the "RAY_CAST" element's block): where it
// starts in the owner's frame, in units of half the owner's bounding box along each axis, which way it
// points for the "SELF" area, and what it may hit. RayCastTargetFlag is set by name (without regard to
// case; another name changes nothing) and read back as the number; a networked race uses kRayWorld
// whatever is set. A new block holds zeros.
//
// Threads: constructed and set on the loading thread, read by the game update.
#pragma once

#include <cstdint>

#include "engine/maths/vector/qv_MathsTypes.h"
#include "game/tuning/CParameterObject.h"

enum PowerupRayTarget : std::int32_t {
    kRayWorldAndAccessories = 0,
    kRayWorld = 1,
    kRayAccessories = 2,
};

class CRayCastParameters : public CParameterObject {
public:
    static constexpr const char* kClassName = "CRayCastParameters";

    CRayCastParameters();
    static const PropertyClassInfo kClassInfo;

    // Each component times half the owner's bounding box extent along that axis gives the ray's start.
    qvV3 NormalisedRayOrigin{};
    qvV3 RayDirection{};               // in the owner's frame
    std::int32_t RayCastTargetFlag{};  // a PowerupRayTarget
};

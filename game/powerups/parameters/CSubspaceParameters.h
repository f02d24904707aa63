// CSubspaceParameters: which shape bounds a powerup effect's subspace, the part of the world in which it
// looks for targets: none, its sphere (CSphereParameters) or its cone (CConeParameters).
//
// Set_SubspaceType takes the name ("NONE", "SPHERE", "CONE", compared without regard to case; another
// name changes nothing) and Get_SubspaceType returns the number. No defaults: a new block holds 0.
//
// Threads: constructed and set on the loading thread, read by the game update.
#pragma once

#include <cstdint>

#include "game/tuning/CParameterObject.h"

enum PowerupSubspaceType : std::int32_t {
    kSubspaceNone = 0,
    kSubspaceSphere = 1,
    kSubspaceCone = 2,
};

class CSubspaceParameters : public CParameterObject {
public:
    static constexpr const char* kClassName = "CSubspaceParameters";

    CSubspaceParameters();
    static const PropertyClassInfo kClassInfo;

    std::int32_t SubspaceType{};  // a PowerupSubspaceType
};

// qvSubstanceHitEffects: what a hit on a surface of a substance makes the player see and hear: its impact
// effect and the light and heavy impact sounds (scaled by the speed scale), the effect of a hard hit with
// the force it takes, and the impact mark left behind (its size and the impulse it takes).
//
// The record is the game's: it hangs on the substance as the substance's user data, put there by whoever
// loads the game's surface data; the physics never reads it. A substance without one makes no hit effects.
#pragma once

#include <string>

#include "engine/physics/substances/qv_Substances.h"

struct qvSubstanceHitEffects {
    float speedScale = 0.0f;
    std::string impactEffect;
    std::string lightImpactSound;
    std::string heavyImpactSound;
    std::string hitEffect;
    float hitForce = 0.0f;  // 0: the game's default world collision effect and force instead
    std::string impactMark;
    float impactMarkSize = 0.0f;
    float impactMarkThreshold = 0.0f;
};

// The record of the substance in the slot, or null.
inline const qvSubstanceHitEffects* qv_Substance_GetHitEffects(int slot) {
    return static_cast<const qvSubstanceHitEffects*>(qv_Substance_GetUserData(slot));
}

// VehicleDamageTraits: the vehicle's own values that the collision damage reads: how big its impacts count,
// how it lands on others and on the ground, and the two marks the damage sets or reads (a hard hit, the
// super-offensive mode that scripts switch on).
#pragma once

#include <cstdint>

struct VehicleDamageTraits {
    float impactFactor = 1.0f;         // the crush force of its impacts, for the big-impact test
    float impactScale = 1.0f;          // the crush force of its impacts, for the split test
    float landingFactorAtRest = 0.0f;  // 0: landing on another vehicle is no special hit
    float landingFactorAtSpeed = 0.0f;
    float landingReferenceSpeed = 0.0f;
    float hardLandingFactor = 0.0f;  // 0: a computer driver's hard landing is an ordinary fall
    float hardLandingSpeed = 0.0f;
    float defenceScale = 1.0f;
    float creditFactor = 1.0f;  // the share of its crush forces credited to a human hitter
    std::uint8_t hardHit = 0;   // set by a hard landing or an accessory that unhitches
    bool superOffensive = false;
};

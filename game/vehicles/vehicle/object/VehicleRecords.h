// The small plain records a vehicle keeps and hands out: its stored recovery position, the pedestrian
// surfing rules it is paid by, the values its watchers read, and what scripts set on it.
#pragma once

#include <string>

#include "engine/maths/vector/qv_MathsTypes.h"

// The recovery position a kind-7 event carries (32 bytes: two headings, then two positions).
struct VehicleRecoveryPosition {
    float heading = 0.0f;
    float trailerHeading = 0.0f;
    qvV3 position{};
    qvV3 trailerPosition{};
};

// The pedestrian-surfing rules: the minimum ride (seconds), credits per second and the largest bonus.
struct PedSurfingRules {
    float minTimeSeconds = 0.0f;
    float creditsPerSecond = 0.0f;
    float maxBonus = 0.0f;
};

// A watched value: a named float of the vehicle that the game's watchers read, with its type code.
struct VehicleWatchedValue {
    const char* name;
    float* value;
    int typeCode;
};

// What scripts set on a vehicle that nothing else keeps.
struct VehicleScriptState {
    bool superOffensive = false;
    bool repairNagSuppressed = false;
    bool recoverNagSuppressed = false;
    std::string collisionEffect;
    float collisionEffectNumber = 0.0f;
};

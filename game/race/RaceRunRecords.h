// The plain records the race keeps of one run: the rules' race options, the culling distances the
// graphics options give, the viewport layout and the automated run's camera samples.
#pragma once

#include <array>
#include <cstdint>
#include <set>
#include <string>

#include "engine/maths/vector/qv_MathsTypes.h"

// The race options the game rules set ("game_race_options" of the rules module), read once per race.
struct RaceOptions {
    bool copsEnabled = false;
    bool checkpointsOnTargetLocator = false;
    bool drawRoutes = false;
    bool hideUnactiveCheckpoints = false;
    bool heightIndicatorsOnCheckpoints = false;
    bool highlightCurrentRoute = false;
    std::set<std::string> excludedAccessories;
    std::set<std::string> excludedLayers;
};

// The distances the graphics options give the vehicle culler and the pedestrian code.
struct RaceCullValues {
    float farDistance = 0.0f;
    float midDistance = 0.0f;
};

// One viewport of the race's layout: top, bottom, left and right as fractions of the screen.
using RaceViewportRect = std::array<float, 4>;

// One camera sample of an automated run, taken at the end of each frame that ran a racing update: the
// frame's period (wall milliseconds since the frame before), the first view's camera as that frame's grips
// placed it, its position and two of its axes.
struct RaceCameraSample {
    std::int32_t stepMs = 0;
    qvV3 position{};
    qvV3 axisX{};
    qvV3 axisZ{};
};

// The name of the free-play mode, which the car lot offers beside the careers.
#pragma once

inline constexpr char kFreeplay[] = "Freeplay";

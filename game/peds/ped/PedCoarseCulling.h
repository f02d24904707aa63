// The coarse ped-culling budget: how many peds the culling keeps active and how far it looks, both set by
// the graphics level "graphics.ped_coarse_cull". The race keeps the two values (its set-up fills them from
// the configuration's ped culling bands; the cheats step them); a value the race has not filled yet is
// looked up once from the game parameters' coarse-culling tables under the level and kept in the race.
//
// Threads: the race's update thread.
#pragma once

#include <cstdint>

// The active-ped limit of the culling.
std::int32_t PedCull_GetCount();
// The distance (metres) of the culling's distance test.
float PedCull_GetDistance();
void PedCull_SetDistance(float distance);
// The level of "graphics.ped_coarse_cull" (a boolean gives 0 or 1, a number its integer, anything else 0).
std::int32_t PedCull_GetLevel();

// The arena, the sample's second level: a rectangular bowl for a derby beside the loop. Seen from above it is
// a flat dirt floor 100 long (x) and 60 wide (z) round the origin, banked on every side by a concrete slope
// 10 across rising 4, then a flat rim 4 wide (where the onlookers stand) closed by a wall 1.5 high. On the
// floor: a ramp (up to a deck 1.2 high and down again), a jump rising 0.9 towards -x that ends in a drop, and
// a steep-sided pool sunk 2.2 into the floor whose water (the built-in substance WATER) lies 0.3 below it. Grass tufts
// are scattered over the floor by a shrubbery child of the floor's lump, and four signboards on the rim's
// corners are camera-aligned models.
//
// Its accessories: its lights (a sun and four lamps), breakable crates that burst into pieces, barrels that
// bob in the pool (rocking accessories, under the water's special face), a gate that swings across the floor
// and a lift that rises when a car drives onto it (rigid-body animations, the lift started by a trigger
// message of the level's zones), the starting grid, six spawn points where the derby starts its cars and
// three checkpoint gates the derby's rules light in turn; and the mine a power-up drops, a managed accessory
// that goes off on its own.
//
// Made here, beside what is written by hand in its folder (the level file, its modules, materials, people,
// zones): its lumps (the level's collision octree built in), its occlusion tome, its AI route and its
// accessories' placements, the accessory types' object files and animations, and the tufts' model.
//
// Threads: call from one thread; the graphics data's hooks installed and the file layer started.
#pragma once

#include <string>
#include <vector>

#include "engine/maths/vector/qv_MathsTypes.h"

// Below the content folder ("Data_Core/Content").
inline constexpr const char* kQvArenaFolder = "Levels\\arena";
inline constexpr const char* kQvArenaLump = "ground";
inline constexpr const char* kQvArenaTomeSet = "arena";
// The one race of the level and the rules its benchmark plays.
inline constexpr const char* kQvArenaRace = "race_derby";

// Where the derby starts its cars (each faces the floor's middle, the origin).
std::vector<qvV3> qv_Datagen_SampleArenaSpawnPoints();
// The files qv_Datagen_WriteSampleArena writes, relative to the content folder ("\" separated).
std::vector<std::string> qv_Datagen_SampleArenaFiles();
// Writes them below dataRoot; false when a file cannot be written.
bool qv_Datagen_WriteSampleArena(const std::string& dataRoot);

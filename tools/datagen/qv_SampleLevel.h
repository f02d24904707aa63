// The sample level's lump files and its two marker accessory types' object files: the level's ground (a
// flat square 240 across, its top at height 0, its faces of the walkable material "sample_walkway"), a ramp
// on the loop's far side, and the object files of the checkpoint gate and the starting grid (a root lump
// named as the type), built from boxes in code and written through the engine's own object-file writer;
// and the level's occlusion tome (its static objects with the keys the engine gives their lumps). The
// level's text files (its level file, AI routes, modules, the walkway's material file, the accessory
// descriptions) are written by hand and live beside them.
//
// The loop the AI route and the checkpoints follow is the square of corners (+-60, 0, +-60), driven
// anticlockwise seen from above from the starting grid at (0, 0, -60), which faces +x.
//
// Threads: call from one thread; the graphics data's hooks installed (qv_GraphicsData_Startup) and the file
// layer started.
#pragma once

#include <string>
#include <vector>

// Below the content folder ("Data_Core/Content").
inline constexpr const char* kQvSampleLevelFolder = "Levels\\sample";
inline constexpr const char* kQvSampleLevelLump = "ground";
// The material the ground's faces name: its file (written by hand, beside the level's lumps) makes it walkable.
inline constexpr const char* kQvSampleGroundMaterial = "sample_walkway";
inline constexpr const char* kQvSampleCheckpointType = "Accessories\\checkpoint";
inline constexpr const char* kQvSampleGridType = "Accessories\\starting_grid";
// The models looked up by name ("#MODEL": the power-ups' deploy marker, the picker's placeholder), and the
// pedestrians' gibs accessory ("[#PEDS]\gibs\organs").
inline constexpr const char* kQvSampleModelFolder = "Models";
inline constexpr const char* kQvSampleGibsType = "peds\\gibs\\organs";
// The level's occlusion tome: the folder of "[UMBRA_TOME]" and the tome set the set-up script names.
inline constexpr const char* kQvSampleTomeFolder = "Umbra";
inline constexpr const char* kQvSampleTomeSet = "sample";

// The files qv_Datagen_WriteSampleLevel writes, relative to the content folder ("\" separated).
std::vector<std::string> qv_Datagen_SampleLevelFiles();
// Writes them below dataRoot; false when a file cannot be written.
bool qv_Datagen_WriteSampleLevel(const std::string& dataRoot);

// The sample level's lump files and its two marker accessory types' object files: the level's track (its
// road, verges, walkway, barriers, ramp and jump, laid out along the loop of qv_SampleTrack.h) on a ground
// slab, and the object files of the checkpoint gate and the starting grid (a root lump named as the type),
// built in code and written through the engine's own object-file writer; the level's occlusion tome (its
// static objects with the keys the engine gives their lumps); and the two text files made from the loop,
// its AI route and its accessories' placements. The level's other text files (its level file, modules, the
// materials' files, the accessory descriptions, the pedestrians' spawn file) are written by hand and live
// beside them.
//
// The starting grid stands at (-20, 0, -60) on the start straight, facing +x; the loop is driven
// anticlockwise seen from above.
//
// Threads: call from one thread; the graphics data's hooks installed (qv_GraphicsData_Startup) and the file
// layer started.
#pragma once

#include <string>
#include <vector>

#include "tools/datagen/qv_DatagenMesh.h"

// Below the content folder ("Data_Core/Content").
inline constexpr const char* kQvSampleLevelFolder = "Levels\\sample";
inline constexpr const char* kQvSampleLevelLump = "ground";
// The materials the level's faces name; their files (written by hand, beside the level's lumps) give their
// substances. The walkway's makes it walkable (and the road's: people cross it).
inline constexpr const char* kQvSampleGroundMaterial = "sample_walkway";
inline constexpr const char* kQvSampleRoadMaterial = "sample_tarmac";
inline constexpr const char* kQvSampleVergeMaterial = "sample_verge";
inline constexpr const char* kQvSampleBarrierMaterial = "sample_barrier";
// The level's text files made from its loop.
inline constexpr const char* kQvSampleRoutesFile = "routes.txt";
inline constexpr const char* kQvSampleAccessoriesFile = "level.lua";
inline constexpr const char* kQvSampleCheckpointType = "Accessories\\checkpoint";
inline constexpr const char* kQvSampleGridType = "Accessories\\starting_grid";
// The models looked up by name ("#MODEL": the power-ups' deploy marker, the picker's placeholder), and the
// pedestrians' gibs accessory ("[#PEDS]\gibs\organs").
inline constexpr const char* kQvSampleModelFolder = "Models";
inline constexpr const char* kQvSampleGibsType = "peds\\gibs\\organs";
// The level's occlusion tome: the folder of "[UMBRA_TOME]" and the tome set the set-up script names.
inline constexpr const char* kQvSampleTomeFolder = "Umbra";
inline constexpr const char* kQvSampleTomeSet = "sample";

// The meshes of the level's models as this file builds them, in world space, each with its material's
// name: the ground and the track's pieces (for programs that draw the level without the engine).
struct SampleLevelMesh {
    const char* material;
    DatagenMesh mesh;
};
std::vector<SampleLevelMesh> qv_Datagen_SampleLevelMeshes();

// The files qv_Datagen_WriteSampleLevel writes, relative to the content folder ("\" separated).
std::vector<std::string> qv_Datagen_SampleLevelFiles();
// Writes them below dataRoot; false when a file cannot be written.
bool qv_Datagen_WriteSampleLevel(const std::string& dataRoot);

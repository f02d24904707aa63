// The sample pedestrians' generated files: the body form "sample" (a standing figure 1.8 high of sixteen
// skinned boxes: pelvis, two spine bones, head, arms and legs of three bones each, every box weighted wholly
// to its bone) as its object file and its model, and the figure's animations (a still stance, and a walk
// and a run that step in place: the type gives them their speed) under the animation folder. The type,
// defaults and spawn scripts that use them are written by hand and live beside them (the type names its
// animations and bones by the names here).
//
// Threads: call from one thread; the graphics data's hooks installed (qv_GraphicsData_Startup) and the file
// layer started.
#pragma once

#include <string>
#include <vector>

// Below the content folder ("Data_Core/Content"): the folder of "[#PEDS]".
inline constexpr const char* kQvSamplePedsFolder = "peds";
inline constexpr const char* kQvSampleBodyForm = "sample";
inline constexpr const char* kQvSamplePedFigure = "ped_sample_figure";
inline constexpr const char* kQvSamplePedStance = "ped_stand";
inline constexpr const char* kQvSamplePedWalk = "ped_walk";
inline constexpr const char* kQvSamplePedRun = "ped_run";

// The files qv_Datagen_WriteSamplePeds writes, relative to the content folder ("\" separated).
std::vector<std::string> qv_Datagen_SamplePedFiles();
// Writes them below dataRoot; false when a file cannot be written.
bool qv_Datagen_WriteSamplePeds(const std::string& dataRoot);

// The sample's sky: the environment hierarchy "[ENVIRONMENT_LIGHTS]\sample_sky" that the level's set-up
// loads through the game view ("loadSky"). It holds the engine's six-sided skybox (the lump "SB", its
// model's sides "skybox0" to "skybox5", each tessellated), grown ten times so that its box holds the
// whole level and the camera never leaves it; the six material files beside it draw the sides unlit,
// casting no shadows, over two textures of qv_SampleTextures.h: a gradient from the zenith's blue to a pale haze at the horizon
// (the four sides and the floor) and the zenith's blue (the top). The sky's effect draws it behind
// everything, wherever the camera is.
//
// Threads: call from one thread; the graphics data's hooks installed (qv_GraphicsData_Startup) and the file
// layer started.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Below the content folder ("Data_Core/Content"): the environment folder and the sky's name in it.
inline constexpr const char* kQvSampleEnvironmentFolder = "Environment";
inline constexpr const char* kQvSampleSkyName = "sample_sky";
// The files qv_Datagen_WriteSampleSky writes, relative to the content folder ("\" separated).
std::vector<std::string> qv_Datagen_SampleSkyFiles();
// Writes them below dataRoot; false when a file cannot be written.
bool qv_Datagen_WriteSampleSky(const std::string& dataRoot);

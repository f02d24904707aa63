// The sample level's lights, written through the engine's own light and object-file writers: the
// accessory type "Accessories\sample_lights", whose object file holds a lump per light (each naming its
// light file, which lies beside it: "sun.light", "lamp.light"), placed once in the level at the origin.
// The sun is a directional light shining down from the south-east at about 50 degrees; the lamps are four
// point lights over the loop's outside verge (one just past the starting grid), placed along the loop of
// qv_SampleTrack.h.
//
// Threads: call from one thread; the graphics data's hooks installed (qv_GraphicsData_Startup) and the file
// layer started.
#pragma once

#include <string>
#include <vector>

// Below the content folder ("Data_Core/Content").
inline constexpr const char* kQvSampleLightsType = "Accessories\\sample_lights";

// The files qv_Datagen_WriteSampleLights writes, relative to the content folder ("\" separated).
std::vector<std::string> qv_Datagen_SampleLightFiles();
// Writes them below dataRoot; false when a file cannot be written.
bool qv_Datagen_WriteSampleLights(const std::string& dataRoot);

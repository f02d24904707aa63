// The sample level's map image: the loop seen from above, the picture the HUD's minimap scrolls under the
// player's marker. It covers the level area the level's minimap definition names
// (Levels/sample/minimap_definition.lua: world x from -210 to 190, z from -85 to 185), one pixel for every
// two world units, north (+z) up: the image's first row is the area's largest z.
//
// The race asks for the image by the name "map_image", which the image loader looks up at the top of the
// content folder; the top's loose files are the sample level's own archive, "lev_sample" (the archive the
// race preloads for the level).
//
// Threads: call from one thread; the image list must be open (qv_ImageMaps_Open).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

inline constexpr const char* kQvSampleMapImageName = "map_image";
inline constexpr float kQvSampleMapMinX = -210.0f;
inline constexpr float kQvSampleMapMaxX = 190.0f;
inline constexpr float kQvSampleMapMinZ = -85.0f;
inline constexpr float kQvSampleMapMaxZ = 185.0f;
inline constexpr float kQvSampleMapUnitsPerPixel = 2.0f;
inline constexpr int kQvSampleMapWidth = 200;
inline constexpr int kQvSampleMapHeight = 135;

// What the map shows at a place of the level area.
enum class SampleMapGround { Ground, Verge, Road, Barrier, FinishLine };
SampleMapGround qv_SampleMap_GroundAt(float x, float z);

// The IMG file (8888 with alpha: the ground round the loop lets the race show through a little); empty
// when the writer refuses the image.
std::vector<std::uint8_t> qv_Datagen_SampleMapImage();
// Written as Data_Core/Content/map_image.img below the content folder given.
bool qv_Datagen_WriteSampleMap(const std::string& contentFolder);

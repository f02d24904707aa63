// The sample level's virtual texture: what the race's virtual-texture set-up mounts from
// "ZAD_VT\sample" below the working folder (data/sample).
//
//   Environments.ZAD  "Environments/sample/Diffuse_D.img", "Normal_N.img", "Specular_S.img": the global page
//                     of each layer (the whole virtual texture at its coarsest level, 32 x 32 texels), its
//                     layout attached as the image's extra block
//   Pages_0.ZAD       the page files, named by their content key in hexadecimal plus the layer suffix and
//                     ".TDX" ("00000101_D.TDX"), each a texture header and three levels of 32 x 32 texels
//                     (page 28, border 2) in the page textures' block-compressed device formats (BC3 for
//                     diffuse and specular, BC5 for normals)
//
// The layout: 112 x 112 texels in pages of 28 with a border of 2 and levels 0 to 2, so 4 x 4 pages at level
// 0; its texture table names the textures the sample level's materials draw with (road, verge, barrier),
// and its page hashes list every page of every level,
// all pages of one level sharing one file (so one load serves them). Files and archives are deterministic.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

inline constexpr const char* kQvSampleVtFolder = "ZAD_VT/sample";
inline constexpr std::uint32_t kQvSampleVtSize = 112;
inline constexpr std::uint16_t kQvSampleVtPage = 28;
inline constexpr std::uint16_t kQvSampleVtBorder = 2;
inline constexpr std::uint8_t kQvSampleVtLevels = 2;

// The layout block the global pages carry.
std::vector<std::uint8_t> qv_Datagen_SampleVtLayout();
// The archives' bytes; empty when an image cannot be made.
std::vector<std::uint8_t> qv_Datagen_SampleVtEnvironments();
std::vector<std::uint8_t> qv_Datagen_SampleVtPages();
// Writes both archives into "ZAD_VT/sample" below the sample folder; false when one cannot be written.
bool qv_Datagen_WriteSampleVirtualTexture(const std::string& sampleFolder);

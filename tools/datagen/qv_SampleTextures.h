// The sample textures: small pictures drawn procedurally and written through the engine's own writers,
// one IMG file and one TDX file, so that a run on the sample data loads both kinds by name.
//
// The bytes depend on nothing but this code and the writers: the same build always makes the same files,
// and the checked-in copies under data/sample are compared with them by the tests.
//
// Threads: call from one thread; the image list must be open (qv_ImageMaps_Open).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Where the samples go, below the data root ("DATA").
inline constexpr const char* kQvSampleImgName = "TEXTURES\\sample_checker";
inline constexpr const char* kQvSampleTdxName = "TEXTURES\\sample_grid";
inline constexpr int kQvSampleImgSide = 64;
inline constexpr int kQvSampleTdxSide = 32;
inline constexpr int kQvSampleTdxLevels = 6;

// The IMG file: a 64 x 64 8888 checkerboard of 8-pixel squares under a diagonal gradient, whose alpha
// falls from the top row to the bottom one. Empty when the writer refuses the image.
std::vector<std::uint8_t> qv_Datagen_SampleImg();
// The TDX file: a 32 x 32 A8R8G8B8 grid with its whole mip chain of six levels, each level its own tint.
std::vector<std::uint8_t> qv_Datagen_SampleTdx();
// Writes both below dataRoot ("\" in the names becomes "/"); false when a file cannot be written.
bool qv_Datagen_WriteSampleTextures(const std::string& dataRoot);

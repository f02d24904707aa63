// The sample textures: small pictures drawn procedurally and written through the engine's own writers,
// one IMG file and one TDX file, so that a run on the sample data loads both kinds by name, a font atlas
// (an IMG file whose extra block is a font data block) that loads as a font by name, the soft round
// puff the smoke effects draw their particles with, the soft dark patch the cars cast on the ground, and
// the surfaces the track's and the cars' materials
// draw: the road, the verge, the barrier and the cars' paint.
//
// The bytes depend on nothing but this code and the writers: the same build always makes the same files,
// and the checked-in copies under data/sample are compared with them by the tests.
//
// Threads: call from one thread; the image list must be open (qv_ImageMaps_Open).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Where the samples go, below the content folder ("Data_Core/Content").
inline constexpr const char* kQvSampleImgName = "TEXTURES\\sample_checker";
inline constexpr const char* kQvSampleTdxName = "TEXTURES\\sample_grid";
inline constexpr int kQvSampleImgSide = 64;
inline constexpr int kQvSampleTdxSide = 32;
inline constexpr int kQvSampleTdxLevels = 6;
inline constexpr const char* kQvSampleFontName = "TEXTURES\\sample_font";
inline constexpr const char* kQvSampleSmokeName = "TEXTURES\\sample_smoke";
inline constexpr int kQvSampleSmokeSide = 32;
// The cars' ambient shadow: the engine loads it by its bare name, which the content finds in "TEXTURES".
inline constexpr const char* kQvSampleShadowName = "TEXTURES\\vehicle_ambient_shadow";
inline constexpr int kQvSampleShadowSide = 64;
// The surfaces, each a tile that repeats without a seam. The track's (road, verge, barrier) are TDX files
// with their whole mip chains (they are seen far off along the track); the paint is an IMG file.
inline constexpr const char* kQvSampleRoadTexture = "TEXTURES\\sample_road";
inline constexpr const char* kQvSampleVergeTexture = "TEXTURES\\sample_verge";
inline constexpr const char* kQvSampleBarrierTexture = "TEXTURES\\sample_barrier";
inline constexpr const char* kQvSamplePaintTexture = "TEXTURES\\sample_paint";
// The paint's rows from this one down are the cars' tinted glass, not paint.
inline constexpr int kQvSamplePaintGlassRow = 56;
// The wheels' rubber and metal (IMG files, like the paint).
inline constexpr const char* kQvSampleTyreTexture = "TEXTURES\\sample_tyre";
inline constexpr const char* kQvSampleRimTexture = "TEXTURES\\sample_rim";
inline constexpr const char* kQvSampleSkySideTexture = "TEXTURES\\sample_sky_side";
inline constexpr const char* kQvSampleSkyTopTexture = "TEXTURES\\sample_sky_top";
inline constexpr int kQvSampleSurfaceSide = 64;
// The cars' decal atlases, which the engine loads by their bare names ("vehicle_decals_diffuse" and
// "vehicle_decals_normal", as the vehicles' default configuration names them): 4 x 4 tiles of 64, blood in
// the first row, dirt in the second, soot in the third, the last row empty.
inline constexpr const char* kQvSampleDecalsDiffuse = "TEXTURES\\vehicle_decals_diffuse";
inline constexpr const char* kQvSampleDecalsNormal = "TEXTURES\\vehicle_decals_normal";
inline constexpr int kQvSampleDecalTile = 64;
inline constexpr int kQvSampleDecalTiles = 4;
inline constexpr int kQvSampleSurfaceLevels = 7;

// The IMG file: a 64 x 64 8888 checkerboard of 8-pixel squares under a diagonal gradient, whose alpha
// falls from the top row to the bottom one. Empty when the writer refuses the image.
std::vector<std::uint8_t> qv_Datagen_SampleImg();
// The TDX file: a 32 x 32 A8R8G8B8 grid with its whole mip chain of six levels, each level its own tint.
std::vector<std::uint8_t> qv_Datagen_SampleTdx();
// The font atlas IMG file: the built-in debug font's glyphs drawn white on a transparent 256 x 64 8888
// page, each with an opaque black drop shadow one texel down and to the right, carrying the built-in
// version-0 font data block as its extra block.
std::vector<std::uint8_t> qv_Datagen_SampleFont();
// The smoke puff IMG file: 32 x 32 8888, white, its alpha falling smoothly from the middle to nothing at
// the inscribed circle's edge, so that a particle drawn with it is a soft round puff, not a square.
std::vector<std::uint8_t> qv_Datagen_SampleSmoke();
// The cars' shadow IMG file: 64 x 64 8888, white, its alpha the shadow's darkness over a car's footprint
// (the image's square stretched over the car's length and width): full over the middle, falling smoothly
// to nothing at the edges over the outer fifth on each side, the corners rounded by the product of the
// two falls.
std::vector<std::uint8_t> qv_Datagen_SampleShadow();
// The road, verge and barrier TDX files: 64 x 64 A8R8G8B8 with seven levels, each the box-filtered half
// of the one above. The road runs across the road in u (white edge lines near 0 and 1, a dashed yellow
// centre line at one half, dashed along v) over grey tarmac with a fixed grain; the verge is grass of
// mottled greens; the barrier red and white diagonal hazard stripes.
std::vector<std::uint8_t> qv_Datagen_SampleRoad();
std::vector<std::uint8_t> qv_Datagen_SampleVerge();
std::vector<std::uint8_t> qv_Datagen_SampleBarrier();
// The sky's TDX files, 64 x 64 with their mip chains: a side (the zenith's blue in its top row turning to a
// pale haze at its middle rows, where the horizon lies on a side of the sky box, the haze below) and the
// top (the zenith's blue).
std::vector<std::uint8_t> qv_Datagen_SampleSkySide();
std::vector<std::uint8_t> qv_Datagen_SampleSkyTop();
// The paint IMG file, 64 x 64 8888, opaque: a red paint with a faint lighter band and a fine speckle, its
// bottom rows (from kQvSamplePaintGlassRow) a dark blue-grey glass.
std::vector<std::uint8_t> qv_Datagen_SamplePaint();
// The wheels' IMG files, 64 x 64 8888, opaque: a near-black grained rubber and a light grey metal.
std::vector<std::uint8_t> qv_Datagen_SampleTyre();
std::vector<std::uint8_t> qv_Datagen_SampleRim();
// The decal atlases, IMG files of 256 x 256 8888: each tile a few hard-edged blots on a clear ground (the
// blots' alpha the decal's strength; the colour is white in the diffuse atlas, the decal's own colour tints
// it, and a flat normal in the normal atlas). Large runs of one texel, so the writer keeps their payload
// run-length coded.
std::vector<std::uint8_t> qv_Datagen_SampleDecalsDiffuse();
std::vector<std::uint8_t> qv_Datagen_SampleDecalsNormal();
// Writes them all below dataRoot ("\" in the names becomes "/"); false when a file cannot be written.
bool qv_Datagen_WriteSampleTextures(const std::string& dataRoot);

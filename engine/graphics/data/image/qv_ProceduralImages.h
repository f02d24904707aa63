// Images filled with made-up content: a Wang-tile index map, linear and radial colour ramps, an opaque
// checkerboard, a grid, noise and random colours between two colours; and a rectangle fill of a raw pixel
// buffer. (The ARGB checkerboard and the grey "No_texture" fallback are
// qv_ImageOps.h's.)
//
// Each fill locks the whole image for writing, writes its pixels one by one through the image's pixel
// write (alpha, red, green, blue), unlocks it and answers an engine image code: 0; 24 without an image;
// 69 for a block-compressed format (never locked then); any error of the lock as it stands. The image is
// never left locked.
//
// Most generators come in three forms: the fill of a given image; a create form that makes a square image
// (width = height = size, the given format, creation flags 5: GPU-only and kept uncompressed, named) and
// fills it; and a material form (qv_ProceduralMaterials.h). A create form answers its image
// whatever the fill reported, except the Wang map's, which gives a failed image back and answers null.
//
// Colours are 0xAARRGGBB words. A colour ramp maps a percentage 0..100 to a colour.
//
// Threads: the thread that owns the images (the fills lock them); the noise, random-colour and Wang
// fills draw from the engine's current random generator, which the game's main thread owns.
#pragma once

#include <cstdint>
#include <vector>

class qvImage;

// A colour ramp: keys at percentages (0..100, in any order) between which the colour runs linearly, each
// channel on its own. Below the first key the first key's colour, above the last the last's; a ramp
// without keys is transparent black.
struct qvColourRampKey {
    float percent;
    std::uint32_t argb;
};
struct qvColourRamp {
    std::vector<qvColourRampKey> keys;
};
std::uint32_t qv_ColourRamp_Sample(const qvColourRamp& ramp, float percent);

// The sixteen Wang tiles' edge colours, 'r' or 'g', edges 0 (top), 1 (right), 2 (bottom), 3 (left):
// edges 0 and 2 face each other, as do 1 and 3.
inline constexpr int kQvWangTileCount = 16;
extern const char kQvWangTileEdges[kQvWangTileCount][5];

// The Wang-tile index map: one tile per pixel, row by row, each a random tile of 0..tiles-1 (always 0 for
// one tile) drawn until its top and left edges match the tiles above and to its left; the pixel holds the
// index as alpha = index & 3, red = index / 4, green and blue 1. seed >= 0 seeds the current generator
// first. The image must be a 2D image of at least 2 x 2 pixels (else 69); tiles from 1 to 16 (else 30);
// 84 when the map's grid cannot be had. When none of the tiles asked for fits a cell (a set without a
// matching edge), the cell takes a random one as drawn: the map is made, never searched for ever. The
// texture is brought up to date at the end.
inline constexpr int kQvProceduralErrorNoGrid = 84;
int qv_Image_FillWangTiles(qvImage* image, int tiles, int seed);
qvImage* qv_Image_CreateWangTiles(int size, int format, const char* name, int tiles, int seed);

// Row y takes the ramp's colour at y / rows x 100 %.
int qv_Image_FillLinearRamp(qvImage* image, const qvColourRamp& ramp);
qvImage* qv_Image_CreateLinearRamp(int size, int format, const char* name, const qvColourRamp& ramp);

// Inside a frame of border texels (left untouched): with the centre at width / 2 - 0.5 (integer half) on
// both axes and the radius width / 2 - border, a pixel at distance g takes the ramp at 100 - g / radius x
// 100 % within the radius, else at 100 %.
int qv_Image_FillRadialRamp(qvImage* image, const qvColourRamp& ramp, int border);
qvImage* qv_Image_CreateRadialRamp(int size, int format, const char* name, const qvColourRamp& ramp, int border);

// As qv_Image_FillChecker, every cell opaque (the colours' alpha replaced by 255).
int qv_Image_FillCheckerOpaque(qvImage* image, std::uint32_t a, std::uint32_t b, int columns, int rows);
qvImage* qv_Image_CreateCheckerOpaque(int size, int format, const char* name, std::uint32_t a, std::uint32_t b,
                                      int columns, int rows);
// The ARGB checkerboard's create form.
qvImage* qv_Image_CreateChecker(int size, int format, const char* name, std::uint32_t a, std::uint32_t b,
                                int columns, int rows);

// Colour b on the first row and column and on every row and column where a new cell begins (cells of
// width / columns by height / rows, stepped as the checkerboard's), colour a inside the cells.
int qv_Image_FillGrid(qvImage* image, std::uint32_t a, std::uint32_t b, int columns, int rows);
qvImage* qv_Image_CreateGrid(int size, int format, const char* name, std::uint32_t a, std::uint32_t b, int columns,
                             int rows);

// Three draws of the current generator per pixel, each scaled by 255 / 32768: red from the first, green
// from the second, blue and alpha from the third. A non-zero seed seeds the generator first (its state
// before kept as the generator's saved state).
int qv_Image_FillNoise(qvImage* image, std::uint32_t seed);
qvImage* qv_Image_CreateNoise(int size, int format, const char* name, std::uint32_t seed);

// Two draws u, v in [0, 1) per pixel: alpha runs from a's to b's by v, red, green and blue by u.
int qv_Image_FillRandomBetween(qvImage* image, std::uint32_t a, std::uint32_t b);
qvImage* qv_Image_CreateRandomBetween(int size, int format, const char* name, std::uint32_t a, std::uint32_t b);

// Fills the rectangle [x, x + w) x [y, y + h) of a raw buffer of width x height pixels of the format with
// one 0xAARRGGBB colour, packed as the format stores it. A row holds the width rounded up to the
// alignment (a power of two; 0 or 1: none) pixels. Parts of the rectangle outside the buffer are left
// out. 0; 30 for a null buffer or a bad alignment; 69 for a format that cannot be written pixel by pixel.
int qv_Pixels_FillRect(void* pixels, int width, int height, int format, int alignment, int x, int y, int w, int h,
                       std::uint32_t argb);
// The row pitch such a buffer has: ((width + alignment - 1) & -alignment) x bytes per pixel.
int qv_Pixels_RowPitch(int width, int format, int alignment);

// The sample textures, drawn procedurally.
#include "tools/datagen/qv_SampleTextures.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "engine/graphics/data/font/qv_DefaultFont.h"
#include "engine/graphics/data/image/qv_Image.h"
#include "engine/graphics/data/image/qv_ImageFlags.h"
#include "engine/graphics/data/image/qv_ImageFormat.h"
#include "engine/graphics/data/imgfile/qv_ImgFile.h"
#include "engine/graphics/data/texture/qv_Tdx.h"
#include "engine/system/memory/qv_Memory.h"
#include "tools/datagen/qv_DatagenFiles.h"

namespace {

// The TDX format code of 32-bit pixels. The engine uploads its texels as R8G8B8A8 (the linear load
// every material texture takes), so the files store them R, G, B, A.
constexpr std::uint32_t kQvTdxFormatA8R8G8B8 = 21;
constexpr int kQvCheckerSquare = 8;

void PutBgra(std::uint8_t* at, std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
    at[0] = b;
    at[1] = g;
    at[2] = r;
    at[3] = a;
}

void PutRgba(std::uint8_t* at, std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
    at[0] = r;
    at[1] = g;
    at[2] = b;
    at[3] = a;
}

// A fixed grain in 0..1 for a texel: the same texel always gets the same value, so the files never change
// between runs.
float Grain(int x, int y) {
    std::uint32_t h = static_cast<std::uint32_t>(x) * 73856093u ^ static_cast<std::uint32_t>(y) * 19349663u;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    return static_cast<float>(h & 0xffffu) / 65535.0f;
}

std::uint8_t Channel(float value) { return static_cast<std::uint8_t>(std::clamp(value, 0.0f, 1.0f) * 255.0f + 0.5f); }

struct Rgb {
    float r, g, b;
};

// An opaque square IMG file of the surface's colour at each texel; empty when the writer refuses it.
std::vector<std::uint8_t> SurfaceImg(const char* name, Rgb (*colour)(int x, int y)) {
    qvImage* image = qv_Image_Create(kQvSampleSurfaceSide, kQvSampleSurfaceSide, QV_IMAGE_8888, kQvImageCreate_CpuOnly,
                                     name, nullptr);
    if (!image || !image->cpuPixels) {
        if (image) qv_Image_Release(image);
        return {};
    }
    for (int y = 0; y < kQvSampleSurfaceSide; ++y) {
        std::uint8_t* row = image->cpuPixels + static_cast<std::size_t>(y) * image->pitch;
        for (int x = 0; x < kQvSampleSurfaceSide; ++x) {
            const Rgb c = colour(x, y);
            PutBgra(row + x * 4, Channel(c.r), Channel(c.g), Channel(c.b), 255);
        }
    }
    std::vector<std::uint8_t> bytes = qv_Img_SerialiseImage(image);
    qv_Image_Release(image);
    return bytes;
}

Rgb RoadColour(int x, int y) {
    const float grain = 0.30f + 0.12f * Grain(x, y);
    Rgb c{grain, grain, grain * 1.04f};
    const bool edge = (x >= 3 && x <= 5) || (x >= kQvSampleSurfaceSide - 6 && x <= kQvSampleSurfaceSide - 4);
    const bool centre = x >= kQvSampleSurfaceSide / 2 - 1 && x <= kQvSampleSurfaceSide / 2 && (y / 16) % 2 == 0;
    if (edge) c = {0.92f, 0.92f, 0.90f};
    if (centre) c = {0.95f, 0.80f, 0.20f};
    return c;
}

Rgb VergeColour(int x, int y) {
    const float patch = Grain(x / 8, y / 8);
    const float blade = Grain(x, y);
    return {0.18f + 0.10f * patch, 0.42f + 0.18f * blade, 0.12f + 0.05f * patch};
}

Rgb BarrierColour(int x, int y) {
    // Stripes 16 texels wide along the diagonal: the tile repeats, since 64 is a whole number of stripes.
    const bool red = ((x + y) / 16) % 2 == 0;
    const float shade = 0.9f + 0.1f * Grain(x, y);
    return red ? Rgb{0.80f * shade, 0.08f * shade, 0.06f * shade} : Rgb{0.95f * shade, 0.95f * shade, 0.92f * shade};
}

Rgb PaintColour(int x, int y) {
    // The bottom rows are the cars' tinted glass: the windows map onto them, so that they keep to the
    // body's one material (the one the paint jobs find) and still read as glass.
    if (y >= kQvSamplePaintGlassRow) return {0.07f + 0.02f * Grain(x, y), 0.09f, 0.12f};
    const float band = y >= 24 && y < 40 ? 0.12f : 0.0f;
    const float speckle = 0.05f * Grain(x, y);
    return {0.75f + band + speckle, 0.10f + band + speckle, 0.08f + band + speckle};
}

Rgb TyreColour(int x, int y) {
    const float grain = 0.07f + 0.03f * Grain(x, y);
    return {grain, grain, grain};
}

Rgb RimColour(int x, int y) {
    const float grain = 0.68f + 0.08f * Grain(x, y);
    return {grain, grain, grain * 1.05f};
}

// A TDX file of the surface's colour at each texel with its whole mip chain: each level in linear RGB,
// the next the mean of each 2 x 2 block of it. The track's surfaces repeat far off along the loop and over
// the ground, where a single level would shimmer.
std::vector<std::uint8_t> SurfaceTdx(Rgb (*colour)(int x, int y)) {
    std::vector<std::uint8_t> bytes(kQvTdxHeaderSize);
    const qvTextureHeader header{kQvTdxVersion, kQvSampleSurfaceSide, kQvSampleSurfaceSide, kQvSampleSurfaceLevels, 0, 0, 0,
                                 kQvTdxFormatA8R8G8B8};
    qv_Tdx_WriteHeader(header, bytes.data());
    int side = kQvSampleSurfaceSide;
    std::vector<Rgb> level(static_cast<std::size_t>(side) * side);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) level[static_cast<std::size_t>(y) * side + x] = colour(x, y);
    for (int l = 0; l < kQvSampleSurfaceLevels; ++l) {
        for (const Rgb& c : level) {
            std::uint8_t texel[4];
            PutRgba(texel, Channel(c.r), Channel(c.g), Channel(c.b), 255);
            bytes.insert(bytes.end(), texel, texel + 4);
        }
        if (side == 1) break;
        const int half = side / 2;
        std::vector<Rgb> next(static_cast<std::size_t>(half) * half);
        for (int y = 0; y < half; ++y) {
            for (int x = 0; x < half; ++x) {
                Rgb sum{0.0f, 0.0f, 0.0f};
                for (int dy = 0; dy < 2; ++dy) {
                    for (int dx = 0; dx < 2; ++dx) {
                        const Rgb& c = level[static_cast<std::size_t>(2 * y + dy) * side + 2 * x + dx];
                        sum = {sum.r + c.r, sum.g + c.g, sum.b + c.b};
                    }
                }
                next[static_cast<std::size_t>(y) * half + x] = {sum.r / 4.0f, sum.g / 4.0f, sum.b / 4.0f};
            }
        }
        level = std::move(next);
        side = half;
    }
    return bytes;
}

// The sky: the zenith's blue down to the horizon's haze at the middle row, the haze below it.
constexpr Rgb kQvZenith{0.30f, 0.52f, 0.86f};
constexpr Rgb kQvHaze{0.78f, 0.86f, 0.94f};

Rgb SkySideColour(int /*x*/, int y) {
    const float t = std::min(1.0f, static_cast<float>(y) / (kQvSampleSurfaceSide * 0.5f - 1.0f));
    const float s = t * t * t * t;  // the blue holds down to a little above the horizon, then pales quickly
    return {kQvZenith.r + (kQvHaze.r - kQvZenith.r) * s, kQvZenith.g + (kQvHaze.g - kQvZenith.g) * s,
            kQvZenith.b + (kQvHaze.b - kQvZenith.b) * s};
}

Rgb SkyTopColour(int /*x*/, int /*y*/) { return kQvZenith; }

}  // namespace

std::vector<std::uint8_t> qv_Datagen_SampleImg() {
    qvImage* image = qv_Image_Create(kQvSampleImgSide, kQvSampleImgSide, QV_IMAGE_8888, kQvImageCreate_CpuOnly,
                                     "sample_checker", nullptr);
    if (!image || !image->cpuPixels) {
        if (image) qv_Image_Release(image);
        return {};
    }
    for (int y = 0; y < kQvSampleImgSide; ++y) {
        std::uint8_t* row = image->cpuPixels + static_cast<std::size_t>(y) * image->pitch;
        for (int x = 0; x < kQvSampleImgSide; ++x) {
            const bool light = ((x / kQvCheckerSquare) + (y / kQvCheckerSquare)) % 2 == 0;
            const auto shade = static_cast<std::uint8_t>((x + y) * 255 / (2 * (kQvSampleImgSide - 1)));
            const auto alpha = static_cast<std::uint8_t>(255 - y * 2);
            PutBgra(row + x * 4, light ? 255 : shade, light ? shade : 32, light ? 64 : 200, alpha);
        }
    }
    image->flagsA |= kQvImageA_HasAlpha;
    std::vector<std::uint8_t> bytes = qv_Img_SerialiseImage(image);
    qv_Image_Release(image);
    return bytes;
}

std::vector<std::uint8_t> qv_Datagen_SampleTdx() {
    std::vector<std::uint8_t> bytes(kQvTdxHeaderSize);
    const qvTextureHeader header{kQvTdxVersion, kQvSampleTdxSide, kQvSampleTdxSide, kQvSampleTdxLevels, 0, 0, 0,
                                 kQvTdxFormatA8R8G8B8};
    qv_Tdx_WriteHeader(header, bytes.data());
    for (int level = 0; level < kQvSampleTdxLevels; ++level) {
        const int side = std::max(1, kQvSampleTdxSide >> level);
        const auto tint = static_cast<std::uint8_t>(40 * level);
        for (int y = 0; y < side; ++y) {
            for (int x = 0; x < side; ++x) {
                // Lines every fourth texel of the top level, at the same places on the smaller levels.
                const int spacing = std::max(1, 4 >> level);
                const bool line = x % spacing == 0 || y % spacing == 0;
                std::uint8_t texel[4];
                PutRgba(texel, line ? 255 : tint, line ? 255 : 96, line ? 255 : static_cast<std::uint8_t>(255 - tint), 255);
                bytes.insert(bytes.end(), texel, texel + 4);
            }
        }
    }
    return bytes;
}

std::vector<std::uint8_t> qv_Datagen_SampleFont() {
    qvImage* image = qv_Image_Create(kQvDefaultFontWidth, kQvDefaultFontHeight, QV_IMAGE_8888, kQvImageCreate_CpuOnly,
                                     "sample_font", nullptr);
    if (!image || !image->cpuPixels) {
        if (image) qv_Image_Release(image);
        return {};
    }
    const std::uint32_t* bitmap = qv_DefaultFont_Bitmap();
    constexpr int kWordsPerRow = kQvDefaultFontWidth / 32;
    const auto set = [bitmap](int x, int y) {
        return x >= 0 && y >= 0 && ((bitmap[y * kWordsPerRow + x / 32] >> (x % 32)) & 1u) != 0;
    };
    // The menus and the HUD draw this font white, tinted by their colour, over whatever lies behind them
    // (a pale sky as well as a dark road): the shadow keeps every stroke readable on both. It stays inside
    // the glyph's cell: the glyphs leave the cell's last columns and its last row free.
    for (int y = 0; y < kQvDefaultFontHeight; ++y) {
        std::uint8_t* row = image->cpuPixels + static_cast<std::size_t>(y) * image->pitch;
        for (int x = 0; x < kQvDefaultFontWidth; ++x) {
            if (set(x, y)) {
                PutBgra(row + x * 4, 255, 255, 255, 255);
            } else {
                const bool shadow = set(x - 1, y - 1) || set(x - 1, y) || set(x, y - 1);
                PutBgra(row + x * 4, 0, 0, 0, shadow ? 255 : 0);
            }
        }
    }
    image->flagsA |= kQvImageA_HasAlpha;
    std::size_t size = 0;
    const std::uint8_t* block = qv_DefaultFont_Data(&size);
    image->extra = qv_Mem_Alloc(size, 0);
    std::vector<std::uint8_t> bytes;
    if (image->extra) {
        std::memcpy(image->extra, block, size);
        image->extraSize = static_cast<std::int32_t>(size);
        bytes = qv_Img_SerialiseImage(image);
    }
    qv_Image_Release(image);
    return bytes;
}

std::vector<std::uint8_t> qv_Datagen_SampleSmoke() {
    qvImage* image = qv_Image_Create(kQvSampleSmokeSide, kQvSampleSmokeSide, QV_IMAGE_8888, kQvImageCreate_CpuOnly,
                                     "sample_smoke", nullptr);
    if (!image || !image->cpuPixels) {
        if (image) qv_Image_Release(image);
        return {};
    }
    constexpr float kHalf = kQvSampleSmokeSide * 0.5f;
    for (int y = 0; y < kQvSampleSmokeSide; ++y) {
        std::uint8_t* row = image->cpuPixels + static_cast<std::size_t>(y) * image->pitch;
        for (int x = 0; x < kQvSampleSmokeSide; ++x) {
            // The squared distance from the middle over the inscribed circle's, falling off as (1 - d)^2.
            const float dx = (static_cast<float>(x) + 0.5f - kHalf) / kHalf;
            const float dy = (static_cast<float>(y) + 0.5f - kHalf) / kHalf;
            const float d = std::min(1.0f, dx * dx + dy * dy);
            const auto alpha = static_cast<std::uint8_t>(255.0f * (1.0f - d) * (1.0f - d) + 0.5f);
            PutBgra(row + x * 4, 255, 255, 255, alpha);
        }
    }
    image->flagsA |= kQvImageA_HasAlpha;
    std::vector<std::uint8_t> bytes = qv_Img_SerialiseImage(image);
    qv_Image_Release(image);
    return bytes;
}

std::vector<std::uint8_t> qv_Datagen_SampleShadow() {
    qvImage* image = qv_Image_Create(kQvSampleShadowSide, kQvSampleShadowSide, QV_IMAGE_8888, kQvImageCreate_CpuOnly,
                                     "vehicle_ambient_shadow", nullptr);
    if (!image || !image->cpuPixels) {
        if (image) qv_Image_Release(image);
        return {};
    }
    // The share of the side over which the darkness falls off at each edge.
    constexpr float kEdge = 0.2f;
    // 0 at the edge, 1 from kEdge in, smoothly between.
    const auto fall = [](int texel) {
        const float at = (static_cast<float>(texel) + 0.5f) / kQvSampleShadowSide;
        const float t = std::clamp(std::min(at, 1.0f - at) / kEdge, 0.0f, 1.0f);
        return t * t * (3.0f - 2.0f * t);
    };
    for (int y = 0; y < kQvSampleShadowSide; ++y) {
        std::uint8_t* row = image->cpuPixels + static_cast<std::size_t>(y) * image->pitch;
        for (int x = 0; x < kQvSampleShadowSide; ++x) PutBgra(row + x * 4, 255, 255, 255, Channel(fall(x) * fall(y)));
    }
    image->flagsA |= kQvImageA_HasAlpha;
    std::vector<std::uint8_t> bytes = qv_Img_SerialiseImage(image);
    qv_Image_Release(image);
    return bytes;
}

namespace {

// Whether the texel lies on a blot of the tile: a few discs of the tile's row (blood: a splash and its
// drops; dirt: many small flecks; soot: one broad smudge with holes), placed by the fixed grain so that
// every tile of a row differs. The last row has none.
bool OnDecalBlot(int tileX, int tileY, int x, int y) {
    const struct {
        int discs;
        float radius;
    } rows[] = {{5, 12.0f}, {14, 3.5f}, {3, 20.0f}, {0, 0.0f}};
    const auto& row = rows[tileY];
    for (int d = 0; d < row.discs; ++d) {
        const float cx = 8.0f + 48.0f * Grain(tileX * 31 + d, tileY * 17 + 1);
        const float cy = 8.0f + 48.0f * Grain(tileX * 13 + 5, tileY * 29 + d);
        const float r = row.radius * (d == 0 ? 1.4f : 0.6f + 0.4f * Grain(d, tileX + tileY));
        const float dx = static_cast<float>(x) - cx, dy = static_cast<float>(y) - cy;
        if (dx * dx + dy * dy <= r * r) return true;
    }
    return false;
}

// One decal atlas: the blots in the colour, everything else clear.
std::vector<std::uint8_t> DecalAtlas(const char* name, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    constexpr int kSide = kQvSampleDecalTile * kQvSampleDecalTiles;
    constexpr std::uint8_t kBlotAlpha = 224;
    qvImage* image = qv_Image_Create(kSide, kSide, QV_IMAGE_8888, kQvImageCreate_CpuOnly, name, nullptr);
    if (!image || !image->cpuPixels) {
        if (image) qv_Image_Release(image);
        return {};
    }
    for (int y = 0; y < kSide; ++y) {
        std::uint8_t* texels = image->cpuPixels + static_cast<std::size_t>(y) * image->pitch;
        for (int x = 0; x < kSide; ++x) {
            const bool blot = OnDecalBlot(x / kQvSampleDecalTile, y / kQvSampleDecalTile, x % kQvSampleDecalTile,
                                          y % kQvSampleDecalTile);
            PutBgra(texels + x * 4, r, g, b, blot ? kBlotAlpha : 0);
        }
    }
    image->flagsA |= kQvImageA_HasAlpha;
    std::vector<std::uint8_t> bytes = qv_Img_SerialiseImage(image);
    qv_Image_Release(image);
    return bytes;
}

}  // namespace

std::vector<std::uint8_t> qv_Datagen_SampleDecalsDiffuse() { return DecalAtlas("vehicle_decals_diffuse", 255, 255, 255); }
std::vector<std::uint8_t> qv_Datagen_SampleDecalsNormal() { return DecalAtlas("vehicle_decals_normal", 128, 128, 255); }

std::vector<std::uint8_t> qv_Datagen_SampleRoad() { return SurfaceTdx(RoadColour); }
std::vector<std::uint8_t> qv_Datagen_SampleVerge() { return SurfaceTdx(VergeColour); }
std::vector<std::uint8_t> qv_Datagen_SampleBarrier() { return SurfaceTdx(BarrierColour); }
std::vector<std::uint8_t> qv_Datagen_SampleSkySide() { return SurfaceTdx(SkySideColour); }
std::vector<std::uint8_t> qv_Datagen_SampleSkyTop() { return SurfaceTdx(SkyTopColour); }
std::vector<std::uint8_t> qv_Datagen_SamplePaint() { return SurfaceImg("sample_paint", PaintColour); }
std::vector<std::uint8_t> qv_Datagen_SampleTyre() { return SurfaceImg("sample_tyre", TyreColour); }
std::vector<std::uint8_t> qv_Datagen_SampleRim() { return SurfaceImg("sample_rim", RimColour); }

bool qv_Datagen_WriteSampleTextures(const std::string& dataRoot) {
    const bool img = qv_Datagen_WriteFile(qv_Datagen_FileOf(dataRoot, kQvSampleImgName, ".img"), qv_Datagen_SampleImg());
    const bool tdx = qv_Datagen_WriteFile(qv_Datagen_FileOf(dataRoot, kQvSampleTdxName, ".tdx"), qv_Datagen_SampleTdx());
    const bool font = qv_Datagen_WriteFile(qv_Datagen_FileOf(dataRoot, kQvSampleFontName, ".img"), qv_Datagen_SampleFont());
    const bool smoke =
        qv_Datagen_WriteFile(qv_Datagen_FileOf(dataRoot, kQvSampleSmokeName, ".img"), qv_Datagen_SampleSmoke());
    const bool shadow =
        qv_Datagen_WriteFile(qv_Datagen_FileOf(dataRoot, kQvSampleShadowName, ".img"), qv_Datagen_SampleShadow());
    const bool road = qv_Datagen_WriteFile(qv_Datagen_FileOf(dataRoot, kQvSampleRoadTexture, ".tdx"), qv_Datagen_SampleRoad());
    const bool verge =
        qv_Datagen_WriteFile(qv_Datagen_FileOf(dataRoot, kQvSampleVergeTexture, ".tdx"), qv_Datagen_SampleVerge());
    const bool barrier =
        qv_Datagen_WriteFile(qv_Datagen_FileOf(dataRoot, kQvSampleBarrierTexture, ".tdx"), qv_Datagen_SampleBarrier());
    const bool paint =
        qv_Datagen_WriteFile(qv_Datagen_FileOf(dataRoot, kQvSamplePaintTexture, ".img"), qv_Datagen_SamplePaint()) &&
        qv_Datagen_WriteFile(qv_Datagen_FileOf(dataRoot, kQvSampleTyreTexture, ".img"), qv_Datagen_SampleTyre()) &&
        qv_Datagen_WriteFile(qv_Datagen_FileOf(dataRoot, kQvSampleRimTexture, ".img"), qv_Datagen_SampleRim());
    const bool sky =
        qv_Datagen_WriteFile(qv_Datagen_FileOf(dataRoot, kQvSampleSkySideTexture, ".tdx"), qv_Datagen_SampleSkySide()) &&
        qv_Datagen_WriteFile(qv_Datagen_FileOf(dataRoot, kQvSampleSkyTopTexture, ".tdx"), qv_Datagen_SampleSkyTop());
    const bool decals =
        qv_Datagen_WriteFile(qv_Datagen_FileOf(dataRoot, kQvSampleDecalsDiffuse, ".img"), qv_Datagen_SampleDecalsDiffuse()) &&
        qv_Datagen_WriteFile(qv_Datagen_FileOf(dataRoot, kQvSampleDecalsNormal, ".img"), qv_Datagen_SampleDecalsNormal());
    return img && tdx && font && smoke && shadow && road && verge && barrier && paint && sky && decals;
}

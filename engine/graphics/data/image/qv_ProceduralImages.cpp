// Images filled with made-up content.
#include "engine/graphics/data/image/qv_ProceduralImages.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "engine/graphics/data/image/qv_Image.h"
#include "engine/graphics/data/image/qv_ImageErrors.h"
#include "engine/graphics/data/image/qv_ImageFlags.h"
#include "engine/graphics/data/image/qv_ImageFormat.h"
#include "engine/graphics/data/image/qv_ImageLock.h"
#include "engine/graphics/data/image/qv_ImageOps.h"
#include "engine/graphics/data/image/qv_PixelAccess.h"
#include "engine/graphics/device/qv_GraphicSystem.h"
#include "engine/maths/random/qv_RandomDraw.h"

// Edge colours of each tile in the order top, right, bottom, left, as TileFits reads them. The
// sixteen entries are all the combinations of r and g, so with the full set every pair of
// neighbours leaves four tiles that fit. The order also matters to fills with fewer tiles, which
// use only the first entries.
const char kQvWangTileEdges[kQvWangTileCount][5] = {
    "rrgr", "rggr", "rggg", "rrgg", "grgr", "gggr", "gggg", "grgg",
    "grrr", "ggrr", "ggrg", "grrg", "rrrr", "rgrr", "rgrg", "rrrg",
};

namespace {

// GPU-only and kept uncompressed: the generators' images live on the device, their exact texels intact.
constexpr std::uint32_t kQvProceduralCreateFlags = kQvImageCreate_GpuOnly | kQvImageCreate_KeepUncompressed;
constexpr float kQvPercent = 100.0f;
// Scales a 15-bit draw to a byte value. The result is truncated where it is used, so the largest
// draw, 32767, gives 254.
constexpr float kQvDrawToByte = 255.0f / 32768.0f;

// The shift binds before the mask, so shift 24, 16, 8 and 0 give alpha, red, green and blue of
// 0xAARRGGBB.
std::uint32_t Channel(std::uint32_t argb, int shift) { return argb >> shift & 0xFFu; }

// Locks the image for writing, runs the writer and unlocks it: the fills' common frame.
template <class Write>
int WithImageLocked(qvImage* image, Write write) {
    // Everything that can be refused is refused before the lock, and a failed lock returns without
    // an unlock. The writer's own outcome is not reported: the result after a successful lock is
    // that of the unlock.
    if (!image) return kQvImageErrorNoImage;
    if (qv_ImageFormat_IsBlockCompressed(image->format)) return kQvImageErrorUnsupported;
    if (const int code = qv_Image_LockWhole(image, kQvImageLockWrite)) return code;
    write(image->width.load(std::memory_order_relaxed), image->height.load(std::memory_order_relaxed));
    return qv_Image_UnlockWhole(image);
}

void Put(qvImage* image, int x, int y, std::uint32_t argb) {
    qv_Image_SetPixel(image, x, y, Channel(argb, 24), Channel(argb, 16), Channel(argb, 8), Channel(argb, 0));
}

// The cell steps of the checkerboards and the grid along one axis: a running fractional counter starts
// at size / count, loses 1 per texel, and when it falls below 1 a new cell begins and size / count is
// added again. cells[i] is the cell of texel i; starts[i] whether a cell begins at texel i.
struct CellSteps {
    std::vector<int> cells;
    std::vector<bool> starts;
};
CellSteps StepCells(int size, int count) {
    CellSteps steps;
    steps.cells.resize(static_cast<std::size_t>(std::max(size, 0)));
    steps.starts.resize(steps.cells.size());
    // The span stays fractional so that uneven divisions spread over the axis: 10 texels in 4
    // cells give 2.5, and cells begin at texels 0, 2, 5 and 7. count must not be zero; FillGrid
    // checks that before it gets here.
    const float span = static_cast<float>(size) / static_cast<float>(count);
    float counter = span;
    int cell = 0;
    bool start = true;
    for (int i = 0; i < size; ++i) {
        steps.cells[static_cast<std::size_t>(i)] = cell;
        steps.starts[static_cast<std::size_t>(i)] = start;
        start = false;
        counter -= 1.0f;
        if (counter < 1.0f) {
            ++cell;
            // Adding the span to what is left, rather than restarting from it, carries the
            // fraction into the next cell. In the 10 by 4 case the counter goes 2.5, 1.5, 0.5 and
            // then 3.0, which makes the second cell three texels wide.
            counter += span;
            start = true;
        }
    }
    return steps;
}

qvImage* CreateSquare(int size, int format, const char* name) {
    return qv_Image_Create(size, size, format, kQvProceduralCreateFlags, name, nullptr);
}

void UpdateTexture(qvImage* image) {
    // The guard lives until the function returns, so the graphic system stays in use for the whole
    // upload.
    qvServiceUseGuard<QV::GraphicSystem> use(QV::GraphicSystem::Instance());
    qv_Image_UploadIfNeeded(image);
}

bool TileFits(int tile, int above, int left) {
    // Top meets the bottom of the tile above; left meets the right of the tile to the left.
    if (above >= 0 && kQvWangTileEdges[tile][0] != kQvWangTileEdges[above][2]) return false;
    // A negative neighbour means the edge of the image and matches anything. For example, tile 0
    // (rrgr) has a green bottom, so only tiles 4 to 11, whose top is green, fit below it.
    if (left >= 0 && kQvWangTileEdges[tile][3] != kQvWangTileEdges[left][1]) return false;
    return true;
}

}  // namespace

// ---- Colour ramps -----------------------------------------------------------------------------------------

std::uint32_t qv_ColourRamp_Sample(const qvColourRamp& ramp, float percent) {
    // A ramp without keys gives transparent black; the code below relies on at least one key.
    if (ramp.keys.empty()) return 0;
    std::vector<qvColourRampKey> keys = ramp.keys;
    // The keys may come in any order, since a copy is sorted and the caller's ramp stays as it
    // was. Stability keeps keys of equal percent in their given order, which makes a hard colour
    // step possible: with A then B at 50, exactly 50 gives A and anything just above blends from
    // B.
    std::stable_sort(keys.begin(), keys.end(),
                     [](const qvColourRampKey& a, const qvColourRampKey& b) { return a.percent < b.percent; });
    // Outside the keys the end colours hold. Written as a negated comparison, this also sends a
    // NaN percent to the first key.
    if (!(percent > keys.front().percent)) return keys.front().argb;
    if (!(percent < keys.back().percent)) return keys.back().argb;
    // The two returns above leave percent strictly between the first and last keys, so the search
    // stops at the last key at the latest and upper - 1 is a valid index.
    std::size_t upper = 1;
    while (keys[upper].percent < percent) ++upper;
    const qvColourRampKey& lo = keys[upper - 1];
    const qvColourRampKey& hi = keys[upper];
    const float span = hi.percent - lo.percent;
    const float t = span > 0.0f ? (percent - lo.percent) / span : 1.0f;
    std::uint32_t argb = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const float a = static_cast<float>(Channel(lo.argb, shift));
        const float b = static_cast<float>(Channel(hi.argb, shift));
        // Each of the four channels, alpha included, is blended on its own and rounded to nearest.
        // A quarter of the way from 0xFF000000 to 0xFFFFFFFF, the colour channels come to 63.75
        // and become 64, giving 0xFF404040.
        const auto value = static_cast<std::uint32_t>(std::lround(a + (b - a) * t));
        argb |= std::min(value, 255u) << shift;
    }
    return argb;
}

// ---- Wang tiles -------------------------------------------------------------------------------------------

int qv_Image_FillWangTiles(qvImage* image, int tiles, int seed) {
    if (!image) return kQvImageErrorNoImage;
    const int width = image->width.load(std::memory_order_relaxed);
    const int height = image->height.load(std::memory_order_relaxed);
    if (image->kind != kQvImageKind2D || width < 2 || height < 2) return kQvImageErrorUnsupported;
    if (tiles < 1 || tiles > kQvWangTileCount) return kQvImageErrorInvalid;
    if (qv_ImageFormat_IsBlockCompressed(image->format)) return kQvImageErrorUnsupported;
    std::vector<int> grid;
    try {
        // Tiles are chosen in this grid first and written to the image afterwards. The neighbour
        // tests read exact indices back from it, whatever the pixel format can hold, and a failed
        // allocation leaves the image neither locked nor changed.
        grid.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), -1);
    } catch (const std::bad_alloc&) {
        return kQvProceduralErrorNoGrid;
    }
    // A negative seed continues the current random sequence. Reseeding comes after all the
    // argument checks, so a rejected call does not disturb that sequence.
    if (seed >= 0) qv_Random_SetSeed(static_cast<std::uint32_t>(seed));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const int above = y > 0 ? grid[static_cast<std::size_t>(y - 1) * width + x] : -1;
            const int left = x > 0 ? grid[static_cast<std::size_t>(y) * width + x - 1] : -1;
            bool any = false;
            // Finds out whether any of the allowed tiles fits before drawing. With a reduced set
            // there may be none: with one tile, tile 0 has a green bottom and a red top and cannot
            // sit below itself.
            for (int tile = 0; tile < tiles && !any; ++tile) any = TileFits(tile, above, left);
            int tile = 0;
            do {
                // Draws again until a tile fits, which ends because any says one exists; without a
                // fitting tile the first draw is kept, mismatch and all. A set of one tile uses no
                // draw, so it leaves the random sequence where it was.
                tile = tiles == 1 ? 0 : qv_RandomInt(0, tiles - 1);
            } while (any && !TileFits(tile, above, left));
            grid[static_cast<std::size_t>(y) * width + x] = tile;
        }
    }
    if (const int code = qv_Image_LockWhole(image, kQvImageLockWrite)) return code;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const auto index = static_cast<std::uint32_t>(grid[static_cast<std::size_t>(y) * width + x]);
            // The index is split over two channels, the low two bits in alpha and the rest in red,
            // so index = red * 4 + alpha. Tile 13 is stored as alpha 1 and red 3; green and blue
            // are constant.
            qv_Image_SetPixel(image, x, y, index & 3u, index / 4u, 1u, 1u);
        }
    }
    if (const int code = qv_Image_UnlockWhole(image)) return code;
    // The upload follows the unlock, once the written pixels have been handed back.
    UpdateTexture(image);
    return 0;
}

qvImage* qv_Image_CreateWangTiles(int size, int format, const char* name, int tiles, int seed) {
    qvImage* image = CreateSquare(size, format, name);
    // The image is given up when the fill fails, so a caller gets either a complete tile map or
    // null and has nothing to release in the second case.
    if (image && qv_Image_FillWangTiles(image, tiles, seed) != 0) {
        qv_Image_Release(image);
        return nullptr;
    }
    return image;
}

// ---- Ramps ------------------------------------------------------------------------------------------------

int qv_Image_FillLinearRamp(qvImage* image, const qvColourRamp& ramp) {
    return WithImageLocked(image, [&](int width, int height) {
        for (int y = 0; y < height; ++y) {
            // One colour serves a whole row, so the ramp is sampled once per row and runs
            // downwards. Dividing by height means the last row stops short of 100: four rows
            // sample 0, 25, 50 and 75 percent.
            const std::uint32_t colour =
                qv_ColourRamp_Sample(ramp, static_cast<float>(y) / static_cast<float>(height) * kQvPercent);
            for (int x = 0; x < width; ++x) Put(image, x, y, colour);
        }
    });
}

qvImage* qv_Image_CreateLinearRamp(int size, int format, const char* name, const qvColourRamp& ramp) {
    qvImage* image = CreateSquare(size, format, name);
    // The fill's code is dropped here, as in the other creators below: null means that the
    // creation failed, not the fill.
    if (image) qv_Image_FillLinearRamp(image, ramp);
    return image;
}

int qv_Image_FillRadialRamp(qvImage* image, const qvColourRamp& ramp, int border) {
    return WithImageLocked(image, [&](int width, int height) {
        // The centre on the integer half of the width, less half a texel, on both axes.
        const float centre = static_cast<float>(width / 2) - 0.5f;
        // The ramp's circle touches the border frame: a width of 8 with a border of 1 gives a
        // radius of 3 around 3.5. Both loops skip the frame, so its texels keep what they held.
        const float radius = static_cast<float>(width / 2 - border);
        for (int y = border; y < height - border; ++y) {
            for (int x = border; x < width - border; ++x) {
                const float dx = static_cast<float>(x) - centre;
                const float dy = static_cast<float>(y) - centre;
                const float g = std::sqrt(dx * dx + dy * dy);
                // The ramp runs inwards, from 0 percent at the radius to 100 at the centre. With
                // radius 3 around 3.5, texel (3, 3) lies 0.71 away and samples about 76 percent.
                // Texels beyond the radius, such as (1, 1) at 3.54, take 100 percent; so does
                // every texel when the border leaves no radius, which also avoids the division by
                // zero.
                const float percent = radius > 0.0f && g <= radius ? kQvPercent - g / radius * kQvPercent : kQvPercent;
                Put(image, x, y, qv_ColourRamp_Sample(ramp, percent));
            }
        }
    });
}

qvImage* qv_Image_CreateRadialRamp(int size, int format, const char* name, const qvColourRamp& ramp, int border) {
    qvImage* image = CreateSquare(size, format, name);
    if (image) qv_Image_FillRadialRamp(image, ramp, border);
    return image;
}

// ---- Checkerboards and the grid ---------------------------------------------------------------------------

int qv_Image_FillCheckerOpaque(qvImage* image, std::uint32_t a, std::uint32_t b, int columns, int rows) {
    // Sets the alpha of both colours to 255 whatever the caller passed, then leaves the pattern to
    // the general checkerboard.
    return qv_Image_FillChecker(image, a | 0xFF000000u, b | 0xFF000000u, columns, rows);
}

qvImage* qv_Image_CreateCheckerOpaque(int size, int format, const char* name, std::uint32_t a, std::uint32_t b,
                                      int columns, int rows) {
    qvImage* image = CreateSquare(size, format, name);
    if (image) qv_Image_FillCheckerOpaque(image, a, b, columns, rows);
    return image;
}

qvImage* qv_Image_CreateChecker(int size, int format, const char* name, std::uint32_t a, std::uint32_t b,
                                int columns, int rows) {
    qvImage* image = CreateSquare(size, format, name);
    if (image) qv_Image_FillChecker(image, a, b, columns, rows);
    return image;
}

int qv_Image_FillGrid(qvImage* image, std::uint32_t a, std::uint32_t b, int columns, int rows) {
    // Counts of zero or less are refused because StepCells divides by them. A null image skips
    // this test so that it is reported as a missing image by WithImageLocked, whatever the counts
    // are.
    if (image && (columns <= 0 || rows <= 0)) return kQvImageErrorInvalid;
    return WithImageLocked(image, [&](int width, int height) {
        const CellSteps across = StepCells(width, columns);
        const CellSteps down = StepCells(height, rows);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                // Lines are one texel wide and lie on the first texel of each cell, so the top row
                // and left column are always lines while the far edges get none of their own.
                // Eight texels in four cells have lines at 0, 2, 4 and 6.
                const bool line = across.starts[static_cast<std::size_t>(x)] || down.starts[static_cast<std::size_t>(y)];
                Put(image, x, y, line ? b : a);
            }
        }
    });
}

qvImage* qv_Image_CreateGrid(int size, int format, const char* name, std::uint32_t a, std::uint32_t b, int columns,
                             int rows) {
    qvImage* image = CreateSquare(size, format, name);
    if (image) qv_Image_FillGrid(image, a, b, columns, rows);
    return image;
}

// ---- Noise and random colours -----------------------------------------------------------------------------

int qv_Image_FillNoise(qvImage* image, std::uint32_t seed) {
    // Seed 0 means going on with the current sequence. The image is tested here as well as in
    // WithImageLocked so that a call refused there for a null image or a compressed format does
    // not reseed the generator.
    if (image && seed != 0 && !qv_ImageFormat_IsBlockCompressed(image->format)) qv_Random_SetSeed(seed);
    return WithImageLocked(image, [&](int width, int height) {
        const auto byte = [] { return static_cast<std::uint32_t>(static_cast<float>(qv_RandomRaw()) * kQvDrawToByte); };
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                // The draws are separate statements because C++ leaves the order of evaluating
                // call arguments open; this way a given seed assigns its draws to red, green and
                // blue in a fixed order. Alpha repeats the blue draw and takes none of its own.
                const std::uint32_t red = byte();
                const std::uint32_t green = byte();
                const std::uint32_t blue = byte();
                qv_Image_SetPixel(image, x, y, blue, red, green, blue);
            }
        }
    });
}

qvImage* qv_Image_CreateNoise(int size, int format, const char* name, std::uint32_t seed) {
    qvImage* image = CreateSquare(size, format, name);
    if (image) qv_Image_FillNoise(image, seed);
    return image;
}

int qv_Image_FillRandomBetween(qvImage* image, std::uint32_t a, std::uint32_t b) {
    return WithImageLocked(image, [&](int width, int height) {
        const auto lerp = [](std::uint32_t from, std::uint32_t to, int shift, float t) {
            const float x = static_cast<float>(Channel(from, shift)) / 255.0f;
            const float y = static_cast<float>(Channel(to, shift)) / 255.0f;
            // Truncates rather than rounds: halfway from 0 to 255 gives 127.
            return static_cast<std::uint32_t>((x + (y - x) * t) * 255.0f);
        };
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                // Draws in [0, 1): the 15-bit output over 32768.
                const float u = static_cast<float>(qv_RandomRaw()) / 32768.0f;
                // Alpha has its own draw, while red, green and blue share u and so stay on the
                // straight line between the two colours. Both draws are made for every texel, in
                // this order, which keeps the result repeatable for a given generator state.
                const float v = static_cast<float>(qv_RandomRaw()) / 32768.0f;
                qv_Image_SetPixel(image, x, y, lerp(a, b, 24, v), lerp(a, b, 16, u), lerp(a, b, 8, u), lerp(a, b, 0, u));
            }
        }
    });
}

qvImage* qv_Image_CreateRandomBetween(int size, int format, const char* name, std::uint32_t a, std::uint32_t b) {
    qvImage* image = CreateSquare(size, format, name);
    if (image) qv_Image_FillRandomBetween(image, a, b);
    return image;
}

// ---- Raw pixel buffers ------------------------------------------------------------------------------------

int qv_Pixels_RowPitch(int width, int format, int alignment) {
    const int align = alignment > 1 ? alignment : 1;
    // The width is rounded up in pixels, not bytes, and the mask works only for powers of two.
    // Width 5 with alignment 4 becomes 8 pixels, or 32 bytes at 4 bytes per pixel. Alignments of 0
    // and 1 add no padding.
    const int rounded = (width + align - 1) & -align;
    return rounded * static_cast<int>(qv_ImageFormat_GetInfo(static_cast<unsigned>(format)).bytesPerElement);
}

int qv_Pixels_FillRect(void* pixels, int width, int height, int format, int alignment, int x, int y, int w, int h,
                       std::uint32_t argb) {
    // Zero passes the power-of-two test and means no padding, as in qv_Pixels_RowPitch.
    if (!pixels || width < 0 || height < 0 || alignment < 0 || (alignment & (alignment - 1)) != 0)
        return kQvImageErrorInvalid;
    const qvImageFormatInfo& info = qv_ImageFormat_GetInfo(static_cast<unsigned>(format));
    // The table's converter says which canonical byte each stored byte takes; a format without one (or
    // block-compressed, or wide) is not written pixel by pixel.
    if ((info.flags & (kQvImageFormatBlockCompressed | kQvImageFormatWide)) || info.converter[0] == QV_CHANNEL_NONE)
        return kQvImageErrorUnsupported;
    // The colour is converted to its stored bytes once and then copied to each pixel. Bytes that
    // the converter assigns to no channel stay 0.
    std::uint8_t stored[4] = {};
    const int bytes = std::min<int>(info.bytesPerElement, 4);
    for (int i = 0; i < bytes; ++i) {
        switch (info.converter[i]) {
            case QV_CHANNEL_R: stored[i] = static_cast<std::uint8_t>(Channel(argb, 16)); break;
            case QV_CHANNEL_G: stored[i] = static_cast<std::uint8_t>(Channel(argb, 8)); break;
            case QV_CHANNEL_B: stored[i] = static_cast<std::uint8_t>(Channel(argb, 0)); break;
            case QV_CHANNEL_A: stored[i] = static_cast<std::uint8_t>(Channel(argb, 24)); break;
            case QV_CHANNEL_NONE: break;
        }
    }
    // The buffer must have been laid out with this same alignment and hold pitch * height bytes;
    // nothing here can check its size.
    const int pitch = qv_Pixels_RowPitch(width, format, alignment);
    const int x0 = std::max(x, 0);
    const int y0 = std::max(y, 0);
    // The ends come from the unclipped x and y, so a rectangle starting outside loses its hidden
    // part instead of moving: x = -2 with w = 5 fills columns 0 to 2. A rectangle wholly outside
    // leaves the loops empty and still returns 0.
    const int x1 = std::min(x + w, width);
    const int y1 = std::min(y + h, height);
    auto* base = static_cast<std::uint8_t*>(pixels);
    for (int row = y0; row < y1; ++row) {
        std::uint8_t* at = base + static_cast<std::size_t>(row) * static_cast<std::size_t>(pitch) +
                           static_cast<std::size_t>(x0) * static_cast<std::size_t>(bytes);
        for (int column = x0; column < x1; ++column, at += bytes) std::memcpy(at, stored, static_cast<std::size_t>(bytes));
    }
    return 0;
}

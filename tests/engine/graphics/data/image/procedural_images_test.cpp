// Made-up image content: the Wang-tile map, the ramps, the opaque checkerboard, the grid, noise, random
// colours, the solid-colour material and the raw pixel fill.
#include "engine/content/model/qv_Material.h"
#include "engine/graphics/data/image/qv_Image.h"
#include "engine/graphics/data/image/qv_ImageErrors.h"
#include "engine/graphics/data/image/qv_ImageFlags.h"
#include "engine/graphics/data/image/qv_ImageLock.h"
#include "engine/graphics/data/image/qv_ImageOps.h"
#include "engine/graphics/data/image/qv_PixelAccess.h"
#include "engine/graphics/data/image/qv_ProceduralImages.h"
#include "engine/graphics/data/material/qv_ProceduralMaterials.h"
#include "engine/maths/random/qv_Random.h"
#include "engine/maths/random/qv_RandomDraw.h"
#include "tests/engine/graphics/data/image_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

using qv_image_test::HeadlessGraphics;
using qv_image_test::ImageRef;

// A CPU-only image, which the tests read back by locking it (the Wang map's upload leaves it as it is).
qvImage* CpuImage(int width, int height, const char* name = "made") {
    // The tests compare exact 32-bit colours, so the image is asked to stay uncompressed and
    // without mips.
    return qv_Image_Create(width, height, QV_IMAGE_8888,
                           kQvImageCreate_NoMips | kQvImageCreate_KeepUncompressed | kQvImageCreate_CpuOnly, name,
                           nullptr);
}

// Returns the texels row by row, so (x, y) sits at y * width + x, each packed with alpha in the
// top byte, then red, green and blue. A refused lock gives an empty vector.
std::vector<std::uint32_t> Pixels(qvImage* image) {
    std::vector<std::uint32_t> out;
    if (qv_Image_LockWhole(image, kQvImageLockRead) != 0) return out;
    for (int y = 0; y < image->height; ++y) {
        for (int x = 0; x < image->width; ++x) {
            std::uint8_t a, r, g, b;
            qv_Image_GetPixel(image, x, y, &a, &r, &g, &b);
            // Each byte is widened before its shift: a std::uint8_t promotes to int, and an alpha
            // of 0x80 or more shifted by 24 would not fit a signed 32-bit int.
            out.push_back(std::uint32_t{a} << 24 | std::uint32_t{r} << 16 | std::uint32_t{g} << 8 | b);
        }
    }
    qv_Image_UnlockWhole(image);
    return out;
}

TEST(ProceduralImages, TheColourRampRunsLinearlyBetweenItsKeysAndHoldsItsEnds) {
    const qvColourRamp ramp{{{100.0f, 0xFFFFFFFFu}, {0.0f, 0xFF000000u}, {50.0f, 0x80FF0000u}}};
    EXPECT_EQ(qv_ColourRamp_Sample(ramp, -5.0f), 0xFF000000u);
    EXPECT_EQ(qv_ColourRamp_Sample(ramp, 0.0f), 0xFF000000u);
    EXPECT_EQ(qv_ColourRamp_Sample(ramp, 50.0f), 0x80FF0000u);
    // Halfway between the keys at 0 and 50: alpha (255 + 128) / 2 = 191.5 becomes 0xC0 and red
    // 127.5 becomes 0x80, so halves round up.
    EXPECT_EQ(qv_ColourRamp_Sample(ramp, 25.0f), 0xC0800000u);  // keys given out of order
    EXPECT_EQ(qv_ColourRamp_Sample(ramp, 250.0f), 0xFFFFFFFFu);
    // A ramp with no keys has no end to hold and gives 0.
    EXPECT_EQ(qv_ColourRamp_Sample(qvColourRamp{}, 50.0f), 0u);
}

TEST(ProceduralImages, AWangMapMatchesEveryNeighbourEdgeAndRepeatsItsSeed) {
    // Declared first so that it outlives the image references below it, as locals are destroyed in
    // reverse order.
    HeadlessGraphics graphics;
    ImageRef image(CpuImage(8, 8));
    ASSERT_TRUE(image);
    // Unpacks a tile number from one texel: alpha holds the remainder by 4 and red the quotient,
    // so tile 13 is alpha 1, red 3. The row width of 8 is fixed here to match the image. The check
    // inside is an EXPECT because an ASSERT cannot be used in a lambda that returns a value.
    const auto tileAt = [](const std::vector<std::uint32_t>& pixels, int x, int y) {
        const std::uint32_t p = pixels[static_cast<std::size_t>(y) * 8 + x];
        EXPECT_EQ(p & 0xFFFFu, 0x0101u) << "green and blue are 1";
        return static_cast<int>((p >> 24) + 4 * (p >> 16 & 0xFF));
    };
    ASSERT_EQ(qv_Image_FillWangTiles(image.Get(), 16, 1234), 0);
    const std::vector<std::uint32_t> first = Pixels(image.Get());
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            const int tile = tileAt(first, x, y);
            // Fatal, because the tile number indexes the edge table just below.
            ASSERT_LT(tile, 16);
            if (x > 0) {
                // In a tile's edges 0 is the top, 1 the right, 2 the bottom and 3 the left.
                // Looking only left and up still compares each shared edge inside the map once;
                // edges across the map's border are not compared.
                EXPECT_EQ(kQvWangTileEdges[tile][3], kQvWangTileEdges[tileAt(first, x - 1, y)][1]) << x << "," << y;
            }
            if (y > 0) {
                EXPECT_EQ(kQvWangTileEdges[tile][0], kQvWangTileEdges[tileAt(first, x, y - 1)][2]) << x << "," << y;
            }
        }
    }
    ASSERT_EQ(qv_Image_FillWangTiles(image.Get(), 16, 1234), 0);
    EXPECT_EQ(Pixels(image.Get()), first) << "the same seed, the same map";

    // One tile: every cell is tile 0. Two tiles whose tops never meet their bottoms: the map is still made.
    ASSERT_EQ(qv_Image_FillWangTiles(image.Get(), 1, -1), 0);
    for (const std::uint32_t p : Pixels(image.Get())) EXPECT_EQ(p, 0x00000101u);
    EXPECT_EQ(qv_Image_FillWangTiles(image.Get(), 2, 7), 0);

    ImageRef tiny(CpuImage(1, 4));
    EXPECT_EQ(qv_Image_FillWangTiles(tiny.Get(), 16, 1), kQvImageErrorUnsupported);
    // The tile count stops at 16, one below the value tried here.
    EXPECT_EQ(qv_Image_FillWangTiles(image.Get(), 17, 1), kQvImageErrorInvalid);
    EXPECT_EQ(qv_Image_FillWangTiles(nullptr, 16, 1), kQvImageErrorNoImage);
    // The create form gives back an image whose fill failed.
    EXPECT_EQ(qv_Image_CreateWangTiles(1, QV_IMAGE_8888, "wang_tiny", 16, 1), nullptr);
    ImageRef made(qv_Image_CreateWangTiles(16, QV_IMAGE_8888, "wang", 16, 1));
    ASSERT_TRUE(made);
    EXPECT_EQ(made->width.load(), 16);
    EXPECT_STREQ(made->name, "wang");
}

TEST(ProceduralImages, RampsRunDownTheRowsOrOutFromTheCentreInsideTheirBorder) {
    HeadlessGraphics graphics;
    const qvColourRamp ramp{{{0.0f, 0xFF000000u}, {100.0f, 0xFFC8C8C8u}}};
    ImageRef image(CpuImage(4, 4));
    ASSERT_EQ(qv_Image_FillLinearRamp(image.Get(), ramp), 0);
    std::vector<std::uint32_t> pixels = Pixels(image.Get());
    for (int y = 0; y < 4; ++y) {
        // Row y of 4 samples the ramp at 100 * y / 4, so the rows sit at 0, 25, 50 and 75 and the
        // key at 100 is not reached.
        for (int x = 0; x < 4; ++x) EXPECT_EQ(pixels[y * 4 + x], qv_ColourRamp_Sample(ramp, y * 25.0f)) << x << "," << y;
    }

    // A radial ramp over an 8 x 8 image with a border of 1: the frame keeps what it held; inside, the
    // centre (3.5, 3.5) is 0.71 from its four nearest texels, of a radius 3.
    ImageRef radial(CpuImage(8, 8));
    // Blue is not on the grey ramp, so a border texel that the radial fill overwrote would show.
    ASSERT_EQ(qv_Image_FillColour(radial.Get(), 0xFF0000FFu), 0);
    ASSERT_EQ(qv_Image_FillRadialRamp(radial.Get(), ramp, 1), 0);
    pixels = Pixels(radial.Get());
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(pixels[i], 0xFF0000FFu) << "top " << i;
        EXPECT_EQ(pixels[7 * 8 + i], 0xFF0000FFu) << "bottom " << i;
        EXPECT_EQ(pixels[i * 8], 0xFF0000FFu) << "left " << i;
        EXPECT_EQ(pixels[i * 8 + 7], 0xFF0000FFu) << "right " << i;
    }
    const float g = std::sqrt(0.5f);
    // The position falls from 100 at the centre towards 0 at the radius: sqrt(0.5) / 3 of the way
    // out gives about 76.4.
    EXPECT_EQ(pixels[3 * 8 + 3], qv_ColourRamp_Sample(ramp, 100.0f - g / 3.0f * 100.0f));
    // Texel (1, 1) lies about 3.54 from the centre, past the radius of 3, and takes the ramp's 100
    // end, not the 0 end that the rim approaches.
    EXPECT_EQ(pixels[1 * 8 + 1], qv_ColourRamp_Sample(ramp, 100.0f)) << "beyond the radius";
}

TEST(ProceduralImages, CheckerboardsAndTheGridStepTheirCells) {
    HeadlessGraphics graphics;
    // Neither colour has a full alpha, which shows that the checkerboard forces it to 0xFF while
    // the grid writes the colours as given.
    const std::uint32_t a = 0x10203040u;
    const std::uint32_t b = 0x80506070u;
    ImageRef image(CpuImage(8, 8));
    ASSERT_EQ(qv_Image_FillCheckerOpaque(image.Get(), a, b, 1, 1), 0);
    for (const std::uint32_t p : Pixels(image.Get())) EXPECT_EQ(p, 0xFF506070u) << "one cell: colour b, opaque";
    ASSERT_EQ(qv_Image_FillCheckerOpaque(image.Get(), a, b, 2, 2), 0);
    std::vector<std::uint32_t> pixels = Pixels(image.Get());
    EXPECT_EQ(pixels[0], 0xFF506070u);
    // Two cells across 8 texels are 4 texels each, so x = 4 starts the second cell and the colour
    // changes to a; one more step down at (4, 4) changes it back to b.
    EXPECT_EQ(pixels[4], 0xFF203040u);
    EXPECT_EQ(pixels[4 * 8 + 4], 0xFF506070u);

    ASSERT_EQ(qv_Image_FillGrid(image.Get(), a, b, 2, 2), 0);
    pixels = Pixels(image.Get());
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            // Lines are one texel wide on the first row and column of each 4-texel cell; the far
            // edges at 7 get none.
            const bool line = x == 0 || x == 4 || y == 0 || y == 4;
            EXPECT_EQ(pixels[y * 8 + x], line ? b : a) << x << "," << y;
        }
    }
    EXPECT_EQ(qv_Image_FillGrid(image.Get(), a, b, 0, 2), kQvImageErrorInvalid);
}

TEST(ProceduralImages, NoiseAndRandomColoursDrawFromTheEngineGenerator) {
    HeadlessGraphics graphics;
    ImageRef image(CpuImage(4, 4));
    ASSERT_EQ(qv_Image_FillNoise(image.Get(), 99), 0);
    const std::vector<std::uint32_t> first = Pixels(image.Get());
    // The first pixel from three steps of the recurrence from seed 99.
    std::uint32_t state = 99;
    // Each call advances the captured state, so the calls must keep the order the fill draws in.
    // The cast truncates: a step of 16384 scales to 127.5 and gives 127.
    const auto byte = [&state] { return static_cast<std::uint32_t>(qv_Random_Step(&state) * (255.0f / 32768.0f)); };
    const std::uint32_t red = byte();
    const std::uint32_t green = byte();
    const std::uint32_t blue = byte();
    // Three draws make four channels: alpha repeats the blue one.
    EXPECT_EQ(first[0], blue << 24 | red << 16 | green << 8 | blue);
    ASSERT_EQ(qv_Image_FillNoise(image.Get(), 99), 0);
    EXPECT_EQ(Pixels(image.Get()), first) << "the same seed, the same noise";

    // Between a colour and itself every pixel is that colour; between two, each channel stays between them.
    ASSERT_EQ(qv_Image_FillRandomBetween(image.Get(), 0x40808080u, 0x40808080u), 0);
    for (const std::uint32_t p : Pixels(image.Get())) EXPECT_EQ(p, 0x40808080u);
    // Red must stay within 0x20 to 0x40 and blue within 0x60 to 0xC0; alpha may take any value
    // here, so it is not checked.
    ASSERT_EQ(qv_Image_FillRandomBetween(image.Get(), 0x00204060u, 0xFF40A0C0u), 0);
    for (const std::uint32_t p : Pixels(image.Get())) {
        EXPECT_LE(p >> 16 & 0xFF, 0x40u);
        EXPECT_GE(p >> 16 & 0xFF, 0x20u);
        EXPECT_GE(p & 0xFF, 0x60u);
        EXPECT_LE(p & 0xFF, 0xC0u);
    }
}

TEST(ProceduralImages, FillsRefuseBlockImagesAndMissingOnes) {
    HeadlessGraphics graphics;
    ImageRef blocks(qv_Image_Allocate("blocks"));
    // Size and format are set by hand on a bare image, since the fills are expected to refuse it
    // for its block format.
    blocks->width = blocks->height = 8;
    blocks->format = QV_IMAGE_DXT1;
    const qvColourRamp ramp{{{0.0f, 0xFF000000u}}};
    EXPECT_EQ(qv_Image_FillLinearRamp(blocks.Get(), ramp), kQvImageErrorUnsupported);
    EXPECT_EQ(qv_Image_FillNoise(blocks.Get(), 3), kQvImageErrorUnsupported);
    EXPECT_EQ(qv_Image_FillGrid(nullptr, 0, 0, 1, 1), kQvImageErrorNoImage);
    EXPECT_EQ(qv_Image_FillRandomBetween(nullptr, 0, 0), kQvImageErrorNoImage);
}

TEST(ProceduralImages, MaterialFormsHoldTheirImagesAndTheSolidColourIsReadFromItsText) {
    HeadlessGraphics graphics;
    QV::Material* grid = qv_Material_CreateGrid("grid_material", 16, QV_IMAGE_8888, 0xFF000000u, 0xFFFFFFFFu, 4, 4);
    ASSERT_NE(grid, nullptr);
    qv_Material_Release(grid);

    QV::Material* solid =
        qv_Material_CreateSolidColour("solid", "<Material><Effect Value=\"fx\"/></Material>", 0x00FF8000u);
    ASSERT_NE(solid, nullptr);
    EXPECT_FLOAT_EQ(solid->mDiffuseColour[0], 1.0f);
    // Green is byte 0x80 of the colour argument, and 128 / 255 is about 0.502.
    EXPECT_FLOAT_EQ(solid->mDiffuseColour[1], 128.0f / 255.0f);
    EXPECT_FLOAT_EQ(solid->mDiffuseColour[2], 0.0f);
    // Of the bits 0x80, 0x04 and 0x01 only 0x04 may be set; the other flags are left out of the
    // comparison.
    EXPECT_EQ(solid->mFlags & 0x85u, 0x4u);
    qv_Material_Release(solid);
    EXPECT_EQ(qv_Material_CreateSolidColour("none", nullptr, 0), nullptr);
}

TEST(ProceduralImages, TheRawFillWritesTheFormatsBytesInsideTheBufferAtItsPitch) {
    // The last argument is the row alignment: 3 texels of 3 bytes are 9, rounded up to 12. Below,
    // 5 texels of 2 bytes are 10, rounded up to 16.
    EXPECT_EQ(qv_Pixels_RowPitch(3, QV_IMAGE_888, 4), 12);
    EXPECT_EQ(qv_Pixels_RowPitch(5, QV_IMAGE_8888, 1), 20);
    EXPECT_EQ(qv_Pixels_RowPitch(5, QV_IMAGE_88, 8), 16);
    std::vector<std::uint8_t> buffer(12 * 3, 0);
    // A rectangle half outside the buffer: only its inside is written.
    ASSERT_EQ(qv_Pixels_FillRect(buffer.data(), 3, 3, QV_IMAGE_888, 4, 1, 1, 5, 5, 0xFF112233u), 0);
    for (int y = 0; y < 3; ++y) {
        // x runs one past the 3-texel width so that the three padding bytes ending each 12-byte
        // row are checked to stay 0.
        for (int x = 0; x < 4; ++x) {
            const std::uint8_t* p = buffer.data() + y * 12 + x * 3;
            const bool inside = x >= 1 && x < 3 && y >= 1;
            EXPECT_EQ(p[0], inside ? 0x11 : 0) << x << "," << y;  // the 888 layout: red, green, blue
            EXPECT_EQ(p[1], inside ? 0x22 : 0) << x << "," << y;
            EXPECT_EQ(p[2], inside ? 0x33 : 0) << x << "," << y;
        }
    }
    EXPECT_EQ(qv_Pixels_FillRect(buffer.data(), 3, 3, QV_IMAGE_DXT1, 1, 0, 0, 1, 1, 0), kQvImageErrorUnsupported);
    // An alignment of 3 is refused, although the format and the rectangle are valid.
    EXPECT_EQ(qv_Pixels_FillRect(buffer.data(), 3, 3, QV_IMAGE_888, 3, 0, 0, 1, 1, 0), kQvImageErrorInvalid);
    EXPECT_EQ(qv_Pixels_FillRect(nullptr, 3, 3, QV_IMAGE_888, 1, 0, 0, 1, 1, 0), kQvImageErrorInvalid);
}

}  // namespace

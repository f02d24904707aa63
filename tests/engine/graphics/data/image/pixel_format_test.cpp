// Engine pixel formats, packers and run writers, single-pixel access and the CPU image operations.
#include "engine/graphics/data/image/qv_Image.h"
#include "engine/graphics/data/image/qv_ImageErrors.h"
#include "engine/graphics/data/image/qv_ImageFormat.h"
#include "engine/graphics/data/image/qv_ImageLock.h"
#include "engine/graphics/data/image/qv_ImageMaps.h"
#include "engine/graphics/data/image/qv_ImageOps.h"
#include "engine/graphics/data/image/qv_PixelAccess.h"
#include "tests/engine/graphics/data/image_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace pixel_format_test {

using qv_image_test::ImageRef;

// Checks pixel formats, packing, single-pixel access, drawing, copying and locking on images of a
// few pixels, where each expected value can be worked out by hand. Most tests create a CPU-only
// image, change it through the engine and read the raw words back past the engine's own getters.
// The tests of device layouts instead build an image around a local buffer and detach that buffer
// before the image is destroyed. Operations that lock an image are also expected to leave it
// unlocked, whether they succeed or refuse.
qvImage* CpuImage(int w, int h, int format, const char* name = "cpu") {
    return qv_Image_Create(w, h, format, kQvImageCreate_CpuOnly, name, nullptr);
}

// The position must lie inside an image of four-byte pixels: outside it the address is null, which
// memcpy cannot take. Copying avoids any alignment demand on the pixel buffer. The word is in the
// machine's byte order, so 0xAARRGGBB is stored as B, G, R, A on a little-endian machine.
std::uint32_t Word(const qvImage* image, int x, int y) {
    std::uint32_t word = 0;
    std::memcpy(&word, qv_Image_PixelAddress(image, x, y), 4);
    return word;
}

void SetWord(qvImage* image, int x, int y, std::uint32_t word) { std::memcpy(qv_Image_PixelAddress(image, x, y), &word, 4); }

TEST(ImageFormat, NamesAndSizes) {
    EXPECT_STREQ(qv_ImageFormat_GetName(0), "QV_IMAGE_ILLEGAL");
    for (unsigned format : {2u, 11u, 37u, 38u, 47u, 53u, 200u}) EXPECT_STREQ(qv_ImageFormat_GetName(format), "QV_IMAGE_INVALID") << format;
    EXPECT_STREQ(qv_ImageFormat_GetName(QV_IMAGE_NORMALMAP), "QV_IMAGE_NORMALMAP");
    EXPECT_STREQ(qv_ImageFormat_GetInfo(QV_IMAGE_8888).displayName, "8888");
    EXPECT_EQ(qv_ImageFormat_GetInfo(QV_IMAGE_8888).converter[0], QV_CHANNEL_R);
    // For a block-compressed format the element is a block of 4 x 4 pixels, not one pixel.
    EXPECT_EQ(qv_ImageFormat_BytesPerElement(QV_IMAGE_DXT5), 16u);
    EXPECT_TRUE(qv_ImageFormat_IsBlockCompressed(QV_IMAGE_DXT1));
    EXPECT_EQ(qv_ImageFormat_BitsPerPixel(QV_IMAGE_A32B32G32R32F), 128u);
    struct Case {
        unsigned format, bytes;
    } sizes[] = {{1, 1}, {10, 1}, {13, 1}, {49, 1}, {50, 1}, {3, 2}, {5, 2}, {6, 2}, {8, 2}, {4, 4}, {7, 4}, {23, 4}, {24, 4},
                 {39, 0}, {2, 0}, {0, 0}};
    // Formats without a CPU pixel size give 0, so a caller has to rule that out before using the
    // size as a divisor or a step.
    for (const Case& c : sizes) EXPECT_EQ(qv_ImageFormat_CpuBytesPerPixel(c.format), c.bytes) << c.format;
    EXPECT_TRUE(qv_ImageFormat_HasAlpha(QV_IMAGE_1555));
    EXPECT_FALSE(qv_ImageFormat_HasAlpha(QV_IMAGE_888));
}

TEST(ImageFormat, PackersAndTheListTotal) {
    // The arguments run alpha, red, green, blue. Blue 0x10 keeps its top five bits, 2, and goes to
    // bit 11 (0x1000); red 31 goes to bit 1 (0x3E); alpha 0x80 becomes the lowest bit. The sum is
    // 0x103F.
    EXPECT_EQ(qv_Pack_5551(0x80, 0xFF, 0x00, 0x10), 0x103Fu);
    // There is no alpha bit here, so red starts at bit 0: 0x1000 + 0x1F.
    EXPECT_EQ(qv_Pack_565(0x80, 0xFF, 0x00, 0x10), 0x101Fu);
    EXPECT_EQ(qv_Pack_Magenta(1, 2, 3, 4), 0xFFFF00FFu);
    EXPECT_EQ(qv_Pack_ARGB(0x80, 0x11, 0x22, 0x33), 0x80112233u);
    EXPECT_EQ(qv_Pack_OpaqueABGR(0x80, 0x11, 0x22, 0x33), 0xFF332211u);
    // Only two channels are kept, red in the high byte and alpha in the low one.
    EXPECT_EQ(qv_Pack_88(0x80, 0x11, 0x22, 0x33), 0x1180u);
    EXPECT_EQ(qv_Pixel_GreyToOpaque(0x40), 0xFF404040u);

    qv_ImageMaps_Open();
    // The total covers every image on the list, so only the growth is compared. Of the three 16 x
    // 16 images, the 88 one takes two bytes a pixel (512), CLUT4 half a byte (128) and 8888 four
    // bytes (1024).
    const std::uint32_t before = qv_ImageMaps_Accumulate();
    ImageRef a(CpuImage(16, 16, QV_IMAGE_88, "a"));
    ImageRef b(qv_Image_CreateEmpty(16, 16, QV_IMAGE_CLUT4, "b"));
    ImageRef c(CpuImage(16, 16, QV_IMAGE_8888, "c"));
    EXPECT_EQ(qv_ImageMaps_Accumulate() - before, 512u + 128u + 1024u);
}

TEST(PixelAccess, CpuLayouts) {
    ImageRef argb(CpuImage(2, 2, QV_IMAGE_8888));
    EXPECT_EQ(qv_Image_GetColourPacker(argb.Get()), &qv_Pack_ARGB);
    ASSERT_EQ(qv_Image_SetPixel(argb.Get(), 1, 1, 0x80, 0x10, 0x20, 0x30), 0);
    EXPECT_EQ(Word(argb.Get(), 1, 1), 0x80102030u);
    std::uint8_t a, r, g, b;
    ASSERT_EQ(qv_Image_GetPixel(argb.Get(), 1, 1, &a, &r, &g, &b), 0);
    EXPECT_EQ((std::vector<int>{a, r, g, b}), (std::vector<int>{0x80, 0x10, 0x20, 0x30}));

    ImageRef rgb(CpuImage(2, 2, QV_IMAGE_888));
    EXPECT_EQ(qv_Image_GetColourPacker(rgb.Get()), &qv_Pack_OpaqueARGB);
    // The alpha of 0 passed in is dropped: an opaque format stores 0xFF in its place.
    qv_Image_SetPixel(rgb.Get(), 0, 0, 0x00, 0x10, 0x20, 0x30);
    EXPECT_EQ(Word(rgb.Get(), 0, 0), 0xFF102030u);

    ImageRef alpha(CpuImage(3, 1, QV_IMAGE_ALPHA));
    EXPECT_EQ(qv_Image_GetRunWriter(alpha.Get()), &qv_RunWriter_8);
    // Only alpha has a place in this format. The colour 1, 2, 3 is lost, and reading leaves the
    // channels that are not stored at 255.
    qv_Image_SetPixel(alpha.Get(), 2, 0, 0x7F, 1, 2, 3);
    qv_Image_GetPixel(alpha.Get(), 2, 0, &a, &r, &g, &b);
    EXPECT_EQ(a, 0x7F);
    EXPECT_EQ(r, 255) << "outputs start at 255";

    // A two-byte pixel reads only its own bytes: the last pixel of the buffer reads nothing beyond it.
    ImageRef lum(CpuImage(2, 1, QV_IMAGE_88));
    EXPECT_EQ(qv_Image_GetRunWriter(lum.Get()), &qv_RunWriter_16);
    qv_Image_SetPixel(lum.Get(), 1, 0, 0x44, 0x55, 0, 0);
    ASSERT_EQ(qv_Image_GetPixel(lum.Get(), 1, 0, &a, &r, &g, &b), 0);
    EXPECT_EQ(a, 0x44);
    EXPECT_EQ(r, 0x55);

    // Positions outside the image touch nothing.
    EXPECT_EQ(qv_Image_SetPixel(argb.Get(), 2, 0, 1, 2, 3, 4), kQvImageErrorInvalid);
    EXPECT_EQ(qv_Image_SetPixel(argb.Get(), -1, 0, 1, 2, 3, 4), kQvImageErrorInvalid);
    EXPECT_EQ(qv_Image_GetPixel(argb.Get(), 0, 2, &a, &r, &g, &b), kQvImageErrorInvalid);
    EXPECT_EQ(qv_Image_SetPixel(nullptr, 0, 0, 1, 2, 3, 4), kQvImageErrorNoImage);
    EXPECT_EQ(qv_Image_PixelAddress(argb.Get(), 5, 5), nullptr);
    ImageRef odd(CpuImage(2, 2, QV_IMAGE_565));
    // This is the same marker colour as qv_Pack_Magenta gives, whatever colour was asked for.
    EXPECT_EQ(qv_Image_PackColour(odd.Get(), 1, 2, 3, 4), 0xFFFF00FFu) << "a layout CPU writes do not know";
}

// The device format decides where each channel goes, and the engine format decides whether alpha
// is kept: 87 puts blue first for both engine formats, but 8888 stores the alpha 0x80 and 888
// stores 0xFF. A layout that cannot be written returns an error and leaves the pixel as it was.
TEST(PixelAccess, HardwareLayouts) {
    // Images whose pixels follow their device format (as when a GPU image is locked).
    struct Case {
        std::uint32_t hardware;
        std::uint8_t engineFormat;
        int result;
        std::vector<std::uint8_t> bytes;
    } cases[] = {
        {28, QV_IMAGE_8888, 0, {0x10, 0x20, 0x30, 0x80}},
        {87, QV_IMAGE_8888, 0, {0x30, 0x20, 0x10, 0x80}},
        {87, QV_IMAGE_888, 0, {0x30, 0x20, 0x10, 0xFF}},
        {28, QV_IMAGE_888, 0, {0x10, 0x20, 0x30, 0xFF}},
        {88, QV_IMAGE_8888, 0, {0x30, 0x20, 0x10, 0x80}},
        {65, QV_IMAGE_ALPHA, 0, {0x80, 0, 0, 0}},
        {61, QV_IMAGE_R8_UNORM, 0, {0x10, 0, 0, 0}},
        {34, QV_IMAGE_G16R16F, kQvImageErrorUnsupported, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        qvImage image;
        // Four zero bytes even for one-byte layouts, so that a store wider than the layout would
        // show in the bytes after the first.
        std::uint8_t pixel[4] = {};
        image.width = 1;
        image.height = 1;
        image.cpuPixels = pixel;
        image.pitch = 4;
        image.bytesPerPixel = 4;
        image.hardwareFormat = c.hardware;
        image.format = c.engineFormat;
        EXPECT_EQ(qv_Image_SetPixel(&image, 0, 0, 0x80, 0x10, 0x20, 0x30), c.result) << c.hardware;
        EXPECT_EQ(std::vector<std::uint8_t>(pixel, pixel + 4), c.bytes) << c.hardware << " " << int(c.engineFormat);
        // The buffer belongs to this loop pass, so the image must not still point at it when it is
        // destroyed.
        image.cpuPixels = nullptr;
    }
    qvImage image;
    std::uint16_t word = 0xFFFF;
    image.width = image.height = 1;
    image.cpuPixels = reinterpret_cast<std::uint8_t*>(&word);
    image.bytesPerPixel = 2;
    image.pitch = 2;
    image.hardwareFormat = 85;
    std::uint8_t a = 0, r = 0, g = 0, b = 0;
    ASSERT_EQ(qv_Image_GetPixel(&image, 0, 0, &a, &r, &g, &b), 0);
    // Full five-bit and six-bit channels widen to 255, not to 248 or 252, and a layout without
    // alpha reads as opaque.
    EXPECT_EQ((std::vector<int>{a, r, g, b}), (std::vector<int>{255, 255, 255, 255}));
    EXPECT_EQ(qv_Image_GetRunWriter(&image), &qv_RunWriter_16);
    image.hardwareFormat = 86;
    // Only the lowest bit is set. It is the alpha bit, and it widens to 255 while red stays 0.
    word = 0x0001;
    qv_Image_GetPixel(&image, 0, 0, &a, &r, &g, &b);
    EXPECT_EQ(a, 255);
    EXPECT_EQ(r, 0);
    image.cpuPixels = nullptr;
}

TEST(PixelAccess, SpanFillsWriteEachLayoutAndLeaveOthersUntouched) {
    // Pixels 1 and 2 of row 1 of a 4 x 2 image get 0x80102030; every other pixel keeps its 0xEE bytes.
    struct Case {
        std::uint32_t hardware;  // 0: the engine layout of the CPU format
        std::uint8_t engineFormat;
        std::uint8_t bytesPerPixel;
        std::vector<std::uint8_t> pixel;  // the bytes of one written pixel; empty: nothing written
    } cases[] = {
        {28, QV_IMAGE_8888, 4, {0x10, 0x20, 0x30, 0x80}},  // RGBA
        {87, QV_IMAGE_8888, 4, {0x30, 0x20, 0x10, 0x80}},  // BGRA
        {87, QV_IMAGE_888, 4, {0x30, 0x20, 0x10, 0xFF}},   // BGRA of an opaque image
        {28, QV_IMAGE_888, 4, {0x10, 0x20, 0x30, 0xFF}},
        {88, QV_IMAGE_8888, 4, {0x30, 0x20, 0x10, 0x80}},  // BGRX
        {61, QV_IMAGE_R8_UNORM, 1, {0x10}},
        {65, QV_IMAGE_ALPHA, 1, {0x80}},
        {85, QV_IMAGE_565, 2, {0x02, 0x31}},                // 5-6-5: 0x3102
        {86, QV_IMAGE_1555, 2, {0x05, 0x31}},               // 5-5-5-1: 0x3105
        {0, QV_IMAGE_8888, 4, {0x30, 0x20, 0x10, 0x80}},   // engine 8888: 0xAARRGGBB
        {0, QV_IMAGE_888, 4, {0x30, 0x20, 0x10, 0xFF}},
        {0, QV_IMAGE_ALPHA, 1, {0x80}},
        {34, QV_IMAGE_G16R16F, 4, {}},                      // not a layout colours are written in
        {0, QV_IMAGE_CLUT8, 1, {}},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> pixels(8u * c.bytesPerPixel, 0xEE);  // two rows
        qvImage image;
        image.width = 4;
        image.height = 2;
        image.cpuPixels = pixels.data();
        image.pitch = 4u * c.bytesPerPixel;
        image.bytesPerPixel = c.bytesPerPixel;
        image.hardwareFormat = c.hardware;
        image.format = c.engineFormat;
        // Without a device format, the CPU-only flag makes the engine format alone choose the
        // layout.
        if (c.hardware == 0) image.flagsC.fetch_or(kQvImageC_CpuOnly);
        // The span runs from 1 up to but not including 3, on row 1, and the colour is 0xAARRGGBB.
        // In 5-6-5, blue 0x30 gives 6 at bit 11 (0x3000), green 0x20 gives 8 at bit 5 (0x100) and
        // red 0x10 gives 2, together 0x3102.
        qv_Image_FillSpan(&image, 1, 3, 1, 0x80102030u);
        std::vector<std::uint8_t> expected(8u * c.bytesPerPixel, 0xEE);
        // Row 1 starts at pixel 4 of the buffer, so its pixels 1 and 2 are numbers 5 and 6. An
        // empty pixel skips the loop, and the whole buffer is then expected to keep its 0xEE.
        for (int x = 5; x <= 6 && !c.pixel.empty(); ++x) {  // pixels 1 and 2 of row 1
            std::copy(c.pixel.begin(), c.pixel.end(), expected.begin() + x * c.bytesPerPixel);
        }
        EXPECT_EQ(pixels, expected) << c.hardware << " " << int(c.engineFormat);
        // Outside the image nothing is written: rows out of range, and spans cut to the row.
        qv_Image_FillSpan(&image, 0, 4, 2, 0u);
        // Cut to columns 0 to 3, this span and the next are both empty: one ends before column 0
        // and the other starts after column 3.
        qv_Image_FillSpan(&image, -5, 0, 1, 0u);
        qv_Image_FillSpan(&image, 4, 9, 1, 0u);
        EXPECT_EQ(pixels, expected) << c.hardware;
        image.cpuPixels = nullptr;
    }
}

TEST(PixelAccess, BlocksAndConversions) {
    const std::uint32_t square[4] = {'a', 'b', 'c', 'd'};
    std::uint32_t tiled[4] = {};
    qv_Pixels_MortonTile32(tiled, square, 2, 2);
    // Inside one 2 x 2 square the Morton order equals the row order, so nothing moves.
    EXPECT_EQ(std::vector<std::uint32_t>(tiled, tiled + 4), (std::vector<std::uint32_t>{'a', 'b', 'c', 'd'}));
    std::uint32_t source[16];
    for (int i = 0; i < 16; ++i) source[i] = static_cast<std::uint32_t>(i);
    std::uint32_t out[16] = {};
    // The target index interleaves the bits of x and y, with x in the even places: x = 2 gives
    // index 4, and y = 2 gives index 8.
    qv_Pixels_MortonTile32(out, source, 4, 4);
    EXPECT_EQ(out[4], 2u) << "source (2, 0)";
    EXPECT_EQ(out[8], 8u) << "source (0, 2)";
    std::uint16_t rect[8] = {};
    const std::uint16_t wide[8] = {0, 1, 2, 3, 4, 5, 6, 7};  // 4 x 2: two 2 x 2 squares
    // Each square is ordered on its own and the squares follow one another, so the left one gives
    // 0, 1, 4, 5 before the right one starts.
    qv_Pixels_MortonTileRect16(rect, wide, 4, 2);
    EXPECT_EQ(std::vector<std::uint16_t>(rect, rect + 8), (std::vector<std::uint16_t>{0, 1, 4, 5, 2, 3, 6, 7}));

    const std::uint32_t colour = 0x7FFFFFFF;
    std::uint16_t packed = 0;
    // Alpha is 0x7F, just below half. The keyed conversion leaves the top bit clear for it, while
    // the plain one sets that bit for the same colour.
    qv_Pixels_ToA1R5G5B5Keyed(&packed, &colour, 1);
    EXPECT_EQ(packed, 0x7FFF);
    EXPECT_EQ(qv_Pixels_ToA1R5G5B5(&packed, &colour, 1), 1);
    EXPECT_EQ(packed, 0xFFFF);

    ImageRef image(CpuImage(2, 1, QV_IMAGE_8888));
    SetWord(image.Get(), 0, 0, 0x11223344);
    EXPECT_EQ(qv_Image_SwapRedBlue(image.Get()), 1);
    // Alpha 0x11 and green 0x33 keep their places; only the outer colour bytes trade.
    EXPECT_EQ(Word(image.Get(), 0, 0), 0x11443322u);
    std::uint32_t total = 0;
    qv_Image_AddCpuSize(image.Get(), &total);
    EXPECT_EQ(total, 8u);
}

TEST(ImageOps, FillColourFillsEveryPixelAndRefusesCompressedImagesUnlocked) {
    ImageRef image(CpuImage(5, 3, QV_IMAGE_8888));
    EXPECT_EQ(qv_Image_FillColour(image.Get(), 0x80112233u), 0);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) EXPECT_EQ(Word(image.Get(), x, y), 0x80112233u) << x << "," << y;
    // An image left locked would turn away the next lock with kQvImageErrorLocked.
    EXPECT_FALSE(image->flagsA.load() & kQvImageA_Locked);

    ImageRef compressed(qv_Image_CreateEmpty(4, 4, QV_IMAGE_DXT1, "dxt"));
    EXPECT_EQ(qv_Image_FillColour(compressed.Get(), 0xFFFFFFFFu), 69);
    EXPECT_FALSE(compressed->flagsA.load() & kQvImageA_Locked);
    EXPECT_EQ(qv_Image_FillColour(nullptr, 0), 24);
}

TEST(ImageOps, LineDrawing) {
    ImageRef image(CpuImage(4, 2, QV_IMAGE_8888));
    // CPU pixels start uninitialised, so they are cleared before the untouched ones are compared
    // with 0.
    std::memset(image->cpuPixels, 0, 32);
    qv_Image_DrawLine(image.Get(), 0, 0, 3, 1, 0x11, 0x22, 0x33, 0x44);
    // The line's colour arguments run red, green, blue, alpha, unlike qv_Image_SetPixel, which
    // takes alpha first.
    const std::uint32_t c = 0x44112233;
    EXPECT_EQ(Word(image.Get(), 0, 0), c);
    EXPECT_EQ(Word(image.Get(), 1, 0), c);
    // The line drops one row over three columns. At x = 1 it is a third of the way down and still
    // rounds to row 0; at x = 2 it is two thirds down and rounds to row 1.
    EXPECT_EQ(Word(image.Get(), 2, 1), c);
    EXPECT_EQ(Word(image.Get(), 3, 1), 0u) << "the end of the major axis is not written";
    EXPECT_EQ(Word(image.Get(), 2, 0), 0u);

    ImageRef untouched(CpuImage(4, 2, QV_IMAGE_8888));
    std::memset(untouched->cpuPixels, 0, 32);
    // Column 4 is one past the last. The line is dropped whole, not cut at the edge.
    qv_Image_DrawLine(untouched.Get(), 0, 0, 4, 1, 1, 1, 1, 1);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_EQ(Word(untouched.Get(), x, y), 0u) << "an endpoint outside draws nothing";

    // A 16-bit image is written with 16-bit stores: its last column's store stays inside the row.
    ImageRef narrow(CpuImage(3, 3, QV_IMAGE_88));
    // This line climbs, from row 2 to row 0, and passes through (1, 1). An 88 pixel keeps only its
    // red and alpha.
    qv_Image_DrawLine(narrow.Get(), 0, 2, 2, 0, 0xAB, 0, 0, 0xCD);
    std::uint8_t a, r;
    // Outputs the caller does not need may be null.
    qv_Image_GetPixel(narrow.Get(), 1, 1, &a, &r, nullptr, nullptr);
    EXPECT_EQ(a, 0xCD);
    EXPECT_EQ(r, 0xAB);
}

TEST(ImageOps, SwizzlesCopiesAndDuplicates) {
    qv_ImageMaps_Open();
    ImageRef source(CpuImage(2, 2, QV_IMAGE_8888, "source"));
    std::memset(source->cpuPixels, 0, 16);  // CPU pixels start uninitialised
    SetWord(source.Get(), 1, 0, 0x80112233);
    // The three numbers name the source channel for red, green and blue, with 0 for red and 2 for
    // blue. Thus 2, 1, 0 swaps red and blue, and alpha stays.
    ImageRef swizzled(qv_Image_SwizzleTo8888(source.Get(), 2, 1, 0, kQvImageCreate_CpuOnly, "swizzled"));
    ASSERT_TRUE(swizzled);
    EXPECT_EQ(swizzled->format, QV_IMAGE_8888);
    EXPECT_EQ(swizzled->creationFlags, kQvImageCreate_CpuOnly | 0xEu);
    EXPECT_EQ(Word(swizzled.Get(), 1, 0), 0x80332211u);
    ImageRef nibbles(qv_Image_SwizzleTo4444(source.Get(), 2, 1, 0, kQvImageCreate_CpuOnly, "nibbles"));
    ASSERT_TRUE(nibbles);
    const std::uint8_t* p = qv_Image_PixelAddress(nibbles.Get(), 1, 0);
    // Each channel keeps its high four bits. The first byte holds red 3 above alpha 8, the second
    // blue 1 above green 2.
    EXPECT_EQ(p[0], 0x38);
    EXPECT_EQ(p[1], 0x12);
    ImageRef back(qv_Image_SwizzleTo8888(nibbles.Get(), 0, 1, 2, kQvImageCreate_CpuOnly, "back"));
    ASSERT_TRUE(back);
    // A nibble widens by repeating itself, so alpha 0x80 was cut to 8 and comes back as 0x88: the
    // way through 4444 loses the low bits.
    EXPECT_EQ(Word(back.Get(), 1, 0), 0x88332211u) << "a 4444 source is read from its nibbles";
    EXPECT_EQ(qv_Image_SwizzleTo8888(nullptr, 0, 1, 2, kQvImageCreate_CpuOnly, "none"), nullptr);

    ImageRef target(CpuImage(3, 3, QV_IMAGE_8888, "target"));
    std::memset(target->cpuPixels, 0, 36);
    qv_Image_CopyRect(target.Get(), source.Get(), 1, 0, 2, 1, 2, 2);
    // Source pixel (1, 0) lands at the position given by the last two arguments.
    EXPECT_EQ(Word(target.Get(), 2, 2), 0x80112233u);
    qv_Image_CopyRect(target.Get(), source.Get(), 0, 0, 2, 2, 2, 2);  // mostly outside the target
    // Source (0, 0) is zero, so the earlier 0x80112233 at this place disappears only if the one
    // pixel that fits was really copied.
    EXPECT_EQ(Word(target.Get(), 2, 2), 0u) << "source (0, 0) landed at (2, 2); the rest was skipped";
    ImageRef wrongFormat(CpuImage(2, 2, QV_IMAGE_88, "88"));
    std::memset(wrongFormat->cpuPixels, 0, 8);
    qv_Image_Copy(wrongFormat.Get(), source.Get());
    EXPECT_EQ(qv_Image_PixelAddress(wrongFormat.Get(), 1, 0)[0], 0) << "88 is not copied into";
    EXPECT_FALSE(wrongFormat->flagsA & kQvImageA_Locked) << "both images unlocked again";
    EXPECT_FALSE(source->flagsA & kQvImageA_Locked);

    ImageRef copy(qv_Image_Duplicate32(source.Get(), kQvImageCreate_CpuOnly, true, "copy"));
    ASSERT_TRUE(copy);
    EXPECT_EQ(Word(copy.Get(), 1, 0), 0x80112233u);
}

TEST(ImageLock, CpuOnlyImagesHandOutTheirBuffer) {
    ImageRef image(CpuImage(4, 4, QV_IMAGE_8888));
    struct Case {
        qvImage* image;
        int mode, face, result;
    } cases[] = {
        {image.Get(), 0, -1, kQvImageErrorInvalid},
        {nullptr, 2, -1, kQvImageErrorNoImage},
    };
    for (const Case& c : cases) EXPECT_EQ(qv_Image_Lock(c.image, c.mode, c.face), c.result);
    // Succeeds only if the refused lock with mode 0 above did not leave the image marked as
    // locked.
    EXPECT_EQ(qv_Image_Lock(image.Get(), 2, -1), 0);
    // Locks do not nest: a second one is refused, and a single unlock then releases the image.
    EXPECT_EQ(qv_Image_Lock(image.Get(), 2, -1), kQvImageErrorLocked);
    EXPECT_EQ(qv_Image_Unlock(image.Get(), -1), 0);
    EXPECT_EQ(qv_Image_Unlock(image.Get(), -1), kQvImageErrorNotLocked);
    EXPECT_EQ(qv_Image_Unlock(nullptr, -1), kQvImageErrorNoImage);

    ImageRef cube(qv_Image_Create(4, 4, QV_IMAGE_8888, kQvImageCreate_Cube | kQvImageCreate_CpuOnly, "cube", nullptr));
    // Locking a face moves cpuPixels, so the start of the buffer is noted first.
    std::uint8_t* base = cube->cpuPixels;
    EXPECT_EQ(qv_Image_Lock(cube.Get(), 2, -1), kQvImageErrorInvalid) << "a cube is locked face by face";
    ASSERT_EQ(qv_Image_Lock(cube.Get(), 2, 3), 0);
    // The faces lie one after another, each 4 x 4 pixels of four bytes, so face 3 starts 192 bytes
    // in. The pointer stands at that face only until the unlock puts it back.
    EXPECT_EQ(cube->cpuPixels, base + 3 * 4 * 4 * 4);
    ASSERT_EQ(qv_Image_Unlock(cube.Get(), 3), 0);
    EXPECT_EQ(cube->cpuPixels, base);
    // With an invalid format even a proper mode and face are refused. The real format is put back
    // afterwards, so the cube is not released under the invalid one.
    cube->format = QV_IMAGE_INVALID;
    EXPECT_EQ(qv_Image_Lock(cube.Get(), 2, 0), kQvImageErrorInvalid);
    cube->format = QV_IMAGE_8888;
}

}  // namespace pixel_format_test

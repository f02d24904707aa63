// JPEG around images: the encoder and its quality scale, the packed RGB copy, the file decoder, the TDX
// header byte swap and the zlib allocators.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/files/io/qv_FileIO.h"
#include "engine/graphics/data/image/qv_DataStream.h"
#include "engine/graphics/data/image/qv_Image.h"
#include "engine/graphics/data/image/qv_ImageJpeg.h"
#include "engine/graphics/data/image/qv_ImageLock.h"
#include "engine/graphics/data/image/qv_Jpeg.h"
#include "engine/graphics/data/image/qv_PixelAccess.h"
#include "engine/graphics/data/texture/qv_Tdx.h"
#include "engine/graphics/data/texture/qv_TdxFormat.h"
#include "engine/system/memory/qv_Memory.h"
#include "tests/engine/graphics/data/image_test_support.h"
#include "tests/support/temp_folder.h"

namespace {

using qv_image_test::HeadlessGraphics;
using qv_image_test::ImageRef;

// Exercises the image JPEG code mostly by round trip: a small CPU-only picture with a known colour
// formula is encoded, decoded again and compared within the loss JPEG brings. The same formula
// gives the bytes expected of the packed RGB copy. Decoding from a file starts at the current read
// position and checks the header, the image and the coded picture against each other. The last
// tests cover two helpers, the TDX header byte swap and the zlib allocation callbacks.
TEST(ImageJpegQuality, TheScaleOfEachQuality) {
    struct Case {
        int quality;
        int scale;
    };
    // Below 50 the scale is 5000 / quality in whole numbers, so 49 gives 102; from 50 on it is 200
    // - 2 * quality, so 75 gives 50. Both rules meet at 100 for quality 50. Qualities outside 1 to
    // 100 are clamped first, so -3 acts as 1 and 120 as 100.
    for (const Case& c : {Case{75, 50}, Case{10, 500}, Case{0, 5000}, Case{-3, 5000}, Case{120, 0}, Case{50, 100},
                          Case{49, 102}, Case{100, 0}, Case{1, 5000}})
        EXPECT_EQ(qv_Jpeg_QualityScale(c.quality), c.scale) << c.quality;
}

// A CPU-only image of a colour pattern set through its layout.
qvImage* Pattern(int width, int height, int format) {
    qvImage* image = qv_Image_Create(width, height, format, kQvImageCreate_CpuOnly, "pattern", nullptr);
    // The four values are alpha, red, green and blue. With sides up to 64 they stay within a byte:
    // red and green reach 252, blue runs from 65 to 191. Larger sides would overflow red, and the
    // tests' expected values would no longer hold.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            qv_Image_SetPixel(image, x, y, static_cast<std::uint32_t>((x * 3) & 255), static_cast<std::uint32_t>(x * 4),
                              static_cast<std::uint32_t>(y * 4), static_cast<std::uint32_t>(128 + (x - y)));
    // The caller owns the one reference, which the tests hand to an ImageRef.
    return image;
}

TEST(ImageJpeg, PackedCopyIsRgbWhateverTheLayout) {
    qv_ImageMaps_Open();
    ImageRef image(Pattern(3, 2, QV_IMAGE_888));
    // The CPU layout of 888 keeps blue first.
    EXPECT_EQ(image->cpuPixels[0], 128);
    // The copy has no row padding and three bytes a pixel, so 3 x 2 pixels take 18 bytes. Pixel
    // (1, 0) gives 4, 0, 129 and pixel (0, 1), the fourth triple, gives 0, 4, 127.
    std::uint8_t* packed = qv_Image_PackRgb(image.Get());
    ASSERT_NE(packed, nullptr);
    const std::vector<std::uint8_t> expected = {0, 0, 128, 4, 0, 129, 8, 0, 130, 0, 4, 127, 4, 4, 128, 8, 4, 129};
    EXPECT_EQ(std::vector<std::uint8_t>(packed, packed + 18), expected);
    // The packed copy belongs to the caller and goes back to the engine heap, while coded and
    // decoded JPEG blocks go through qv_Jpeg_Free.
    qv_Mem_Free(packed);
    EXPECT_EQ(qv_Image_PackRgb(nullptr), nullptr);
}

// Follows each format through the encoder: 888 becomes three components, alpha becomes one, and
// 8888 is turned down.
TEST(ImageJpeg, EncodesColourAndAlphaImagesAndRefusesOthers) {
    qv_ImageMaps_Open();
    ImageRef colour(Pattern(64, 64, QV_IMAGE_888));
    std::size_t size = 0;
    std::uint8_t* coded = qv_Image_EncodeJpeg(colour.Get(), &size);
    ASSERT_NE(coded, nullptr);
    qvJpegImage decoded{};
    char message[kQvJpegMessageChars];
    ASSERT_TRUE(qv_Jpeg_Decode(coded, size, &decoded, message)) << message;
    EXPECT_EQ(decoded.width, 64u);
    EXPECT_EQ(decoded.components, 3u);
    // JPEG is lossy, so the test keeps the largest error of any channel over the whole picture
    // instead of comparing bytes.
    int worst = 0;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            // Decoded rows follow each other without padding, so pixel (x, y) starts at (y * 64 +
            // x) * 3.
            const std::uint8_t* p = decoded.pixels + (y * 64 + x) * 3;
            const int expected[3] = {x * 4, y * 4, 128 + (x - y)};
            for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(p[c] - expected[c]));
        }
    EXPECT_LE(worst, 24) << "within the usual JPEG error";
    qv_Jpeg_Free(decoded.pixels);
    qv_Jpeg_Free(coded);

    // The image's own quality decides the tables: a low one codes smaller.
    colour->jpegQuality = 95;
    std::size_t fine = 0;
    // Only the size matters here, so the coded block is freed as soon as it is returned.
    qv_Jpeg_Free(qv_Image_EncodeJpeg(colour.Get(), &fine));
    colour->jpegQuality = 10;
    std::size_t coarse = 0;
    qv_Jpeg_Free(qv_Image_EncodeJpeg(colour.Get(), &coarse));
    EXPECT_LT(coarse, fine);

    // A picture smaller than the headers of its own file still codes: the block grows.
    ImageRef tiny(Pattern(2, 2, QV_IMAGE_888));
    coded = qv_Image_EncodeJpeg(tiny.Get(), &size);
    ASSERT_NE(coded, nullptr);
    // The raw pixels are 12 bytes, fewer than the JPEG headers alone, so a block sized from the
    // pixels has to be enlarged.
    EXPECT_GT(size, 2u * 2 * 3);
    ASSERT_TRUE(qv_Jpeg_Decode(coded, size, &decoded, message)) << message;
    EXPECT_EQ(decoded.width, 2u);
    qv_Jpeg_Free(decoded.pixels);
    qv_Jpeg_Free(coded);

    ImageRef alpha(Pattern(16, 16, QV_IMAGE_ALPHA));
    coded = qv_Image_EncodeJpeg(alpha.Get(), &size);
    ASSERT_NE(coded, nullptr);
    ASSERT_TRUE(qv_Jpeg_Decode(coded, size, &decoded, message)) << message;
    EXPECT_EQ(decoded.components, 1u);
    // With one component a pixel is one byte, so index 5 is pixel (5, 0), whose alpha is 5 * 3 =
    // 15.
    EXPECT_NEAR(decoded.pixels[5], 15, 8);  // alpha of (5, 0)
    qv_Jpeg_Free(decoded.pixels);
    qv_Jpeg_Free(coded);

    ImageRef rgba(Pattern(8, 8, QV_IMAGE_8888));
    // A non-zero start value shows that the refusal itself writes 0 to the size.
    size = 99;
    EXPECT_EQ(qv_Image_EncodeJpeg(rgba.Get(), &size), nullptr);
    EXPECT_EQ(size, 0u);
}

TEST(ImageJpeg, DecodesTheRestOfAnOpenFileIntoAnImageOfItsSides) {
    HeadlessGraphics graphics;
    qv_File_Init();
    qv_test::TempFolder folder;
    // A flat grey of 200 survives JPEG almost unchanged, which allows the narrow tolerance of 3
    // below.
    std::vector<std::uint8_t> pixels(32 * 16 * 3, 200);
    const qvJpegImage picture{pixels.data(), 32, 16, 3};
    std::uint8_t* coded = nullptr;
    std::size_t size = 0;
    ASSERT_TRUE(qv_Jpeg_EncodeScaled(&picture, 10, &coded, &size, nullptr));
    // Four foreign bytes stand before the JPEG data, so decoding works only if it begins at the
    // handle's position and not at the start of the file.
    std::vector<std::uint8_t> file = {'h', 'e', 'a', 'd'};
    file.insert(file.end(), coded, coded + size);
    qv_Jpeg_Free(coded);
    qv_test::WriteBytes(folder / "picture.bin", file);

    qvTextureHeader header{kQvTdxVersion, 32, 16, 1, 0, kQvTdxFlags2_Jpeg, 0, kQvTdxFormatA8R8G8B8};
    const std::string path = folder / "picture.bin";
    {
        qvFileHandle* handle = qv_FOpen(path.c_str(), "rb");
        ASSERT_NE(handle, nullptr);
        qv_FSeek(handle, 4, SEEK_SET);
        // The image has been given no sides of its own, so it can take those of the header.
        ImageRef image(qv_Image_Allocate("decoded"));
        image->flagsC |= kQvImageC_CpuOnly;
        EXPECT_EQ(qv_Image_DecodeJpegFromFile(header, image.Get(), handle), image.Get());
        qv_FClose(handle);
        EXPECT_EQ(image->format, QV_IMAGE_888);
        ASSERT_NE(image->cpuPixels, nullptr);
        std::uint32_t word = 0;
        // The last pixel, (31, 15), lies at 4 * 511 = 2044 bytes, so this also proves that the
        // picture was filled to its end. Each pixel takes four bytes: the top byte is filled with
        // 0xFF and red sits in bits 16 to 23.
        std::memcpy(&word, image->cpuPixels + 4 * (32 * 15 + 31), 4);
        EXPECT_EQ(word >> 24, 0xFFu);
        EXPECT_NEAR(static_cast<int>((word >> 16) & 0xFF), 200, 3);
    }
    {
        // An image of other sides, or a header of other sides than the picture, is refused.
        qvFileHandle* handle = qv_FOpen(path.c_str(), "rb");
        qv_FSeek(handle, 4, SEEK_SET);
        ImageRef other(qv_Image_Allocate("other"));
        other->width = 16;
        other->height = 16;
        EXPECT_EQ(qv_Image_DecodeJpegFromFile(header, other.Get(), handle), nullptr);
        // The seek is repeated so that the second refusal comes from the wrong width and not from
        // where the first attempt left the handle.
        qv_FSeek(handle, 4, SEEK_SET);
        qvTextureHeader wrong = header;
        wrong.width = 64;
        // A blank image has no sides that could disagree, so what refuses here is the header's 64
        // against the picture's 32.
        ImageRef blank(qv_Image_Allocate("blank"));
        EXPECT_EQ(qv_Image_DecodeJpegFromFile(wrong, blank.Get(), handle), nullptr);
        qv_FClose(handle);
    }
}

TEST(ImageCodecSupport, SwappingATdxHeaderTwiceRestoresIt) {
    std::uint8_t header[kQvTdxHeaderSize];
    // Sixteen different values make a byte that lands in the wrong place visible.
    for (int i = 0; i < 16; ++i) header[i] = static_cast<std::uint8_t>(i + 1);
    std::uint8_t original[kQvTdxHeaderSize];
    std::memcpy(original, header, sizeof header);
    qv_Tdx_SwapHeader(header);
    // The header is swapped field by field: five 16-bit words, two single bytes that stay put,
    // then one 32-bit word. Reversing bytes within a field undoes itself, so the same call
    // converts both ways.
    const std::uint8_t swapped[kQvTdxHeaderSize] = {2, 1, 4, 3, 6, 5, 8, 7, 10, 9, 11, 12, 16, 15, 14, 13};
    EXPECT_EQ(std::memcmp(header, swapped, sizeof header), 0);
    qv_Tdx_SwapHeader(header);
    EXPECT_EQ(std::memcmp(header, original, sizeof header), 0);
}

TEST(ImageCodecSupport, ZlibAllocatesFromTheEngineHeap) {
    void* block = qv_Zlib_Alloc(nullptr, 10, 24);
    ASSERT_NE(block, nullptr);
    // The callback gets a count and an item size, so the block must hold 10 * 24 = 240 bytes. The
    // heap can report its size because the block is its own.
    EXPECT_GE(qv_Mem_GetSize(block), 240u);
    std::memset(block, 0xAB, 240);
    qv_Zlib_Free(nullptr, block);
    // Freeing null is accepted and does nothing.
    qv_Zlib_Free(nullptr, nullptr);
}

}  // namespace

// The GPU side of images over the headless device: creation from a description, finalisation formats
// and sizes, locking (codes, cube faces, staging maps), mip rebuilds at unlock, palettes, read-back
// checks, swaps and texture roles.
#include "engine/graphics/data/image/qv_Image.h"
#include "engine/graphics/data/image/qv_ImageErrors.h"
#include "engine/graphics/data/image/qv_ImageFormatChoice.h"
#include "engine/graphics/data/image/qv_ImageGpu.h"
#include "engine/graphics/data/image/qv_ImageLock.h"
#include "engine/graphics/data/image/qv_ImageMaps.h"
#include "engine/graphics/data/image/qv_ImageOps.h"
#include "engine/graphics/data/image/qv_PixelAccess.h"
#include "engine/graphics/data/image/qv_TextureRole.h"
#include "platform/d3d11/qvDXGI_FormatInfo.h"
#include "tests/engine/files/files_test_support.h"
#include "tests/engine/graphics/data/image_test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace image_gpu_test {

using qv_image_test::DescOf;
using qv_image_test::HeadlessGraphics;
using qv_image_test::ImageRef;
using qv_image_test::ReadBack;

TEST(ImageGpu, WithoutDeviceOrWithAnotherKindNothingIsMade) {
    qv_ImageMaps_Open();
    {
        // The inner scope ends this image's life before the headless device below is set up, so
        // the no-device answer is tested on an image that shares nothing with the later cases.
        ImageRef image(qv_Image_Allocate("nodevice"));
        image->width = image->height = 4;
        image->format = QV_IMAGE_8888;
        EXPECT_EQ(qv_Image_CreateGpuTexture(image.Get()), kQvImageErrorNoDevice);
    }
    HeadlessGraphics graphics(QVD3D_FEATURE_LEVEL_9_3);
    ImageRef volume(qv_Image_Allocate("volume"));
    volume->width = volume->height = 4;
    volume->format = QV_IMAGE_8888;
    // Sides and format repeat the no-device case, which leaves the kind set by hand as the thing
    // being refused. The answer is the same code as for an image without a matching format.
    volume->kind = 5;
    EXPECT_EQ(qv_Image_CreateGpuTexture(volume.Get()), kQvImageErrorNoFormat);
    ImageRef odd(qv_Image_Allocate("odd"));
    odd->width = 4;
    odd->height = 4;
    odd->format = QV_IMAGE_DXT1;  // no hardware format of its own
    EXPECT_EQ(qv_Image_CreateGpuTexture(odd.Get()), kQvImageErrorNoFormat);
    // Below level 10_0 a mip-mapped texture needs power-of-two sides: the device refuses.
    qv_Image_SetError(0);
    // Creation hands back just a pointer, so the reason for a refusal has to be read from the
    // error slot. The slot is cleared first because a code left there by an earlier failure could
    // otherwise satisfy the check. Flags of 0 leave the mip chain requested, and neither 100 nor
    // 60 is a power of two.
    EXPECT_EQ(qv_Image_Create(100, 60, QV_IMAGE_8888, 0, "refused", nullptr), nullptr);
    EXPECT_EQ(qv_Image_GetError(), kQvImageErrorCreateFailed);
}

// The three creations reuse one description, so a field set for one case carries into the next:
// the 2 x 2 sides also serve the 565 case, and the NoMips flag set there still holds for the
// oversized one. Keep that in mind when reordering or inserting cases.
TEST(ImageGpu, PixelsGoIntoTheStagingTextureWidenedAndPadded) {
    HeadlessGraphics graphics;
    // 888 pixels are three bytes each on the way in.
    std::vector<std::uint8_t> rgb(2 * 2 * 3);
    // Twelve different byte values make a swapped channel, a skipped byte or a wrong row step
    // visible in the comparison below.
    for (std::size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<std::uint8_t>(i + 1);
    qvTextureDesc desc;
    qv_TextureDesc_Init(&desc);
    desc.width = desc.height = 2;
    desc.format = QV_IMAGE_888;
    desc.initialPixels = rgb.data();
    desc.name = "rgb";
    ImageRef image(qv_Image_CreateFromDesc(&desc, nullptr));
    ASSERT_TRUE(image);
    ASSERT_NE(image->staging, nullptr);
    EXPECT_EQ(image->cpuPixels, nullptr) << "the caller's pixels are not kept";
    EXPECT_EQ(image->mipCount, 2) << "the full chain of a 2 x 2 image";
    const auto top = ReadBack(image->staging, 0);
    // A source row is 6 bytes and a stored row 8: the pixel 1, 2, 3 becomes 1, 2, 3, 255, with the
    // channel order kept and the added alpha opaque. The second row must therefore start at source
    // byte 7, not at 9.
    EXPECT_EQ(top, (std::vector<std::uint8_t>{1, 2, 3, 255, 4, 5, 6, 255, 7, 8, 9, 255, 10, 11, 12, 255}));
    EXPECT_EQ(ReadBack(image->staging, 1), (std::vector<std::uint8_t>{0, 0, 0, 0})) << "lower levels start as zeros";

    // 565 pixels on a device without B5G6R5: the 4-byte rows of the fallback format are filled from the
    // 2-byte rows given, never read past them.
    graphics.Device()->SetFormatSupport(QVDXGI_FORMAT_B5G6R5_UNORM, 0);
    // Both bytes of a word are equal, so the expected bytes do not depend on byte order. A given
    // row is 4 bytes and a stored one 8: 0x1111, 0x2222 fill the first half as they are, zeros
    // fill the rest, and 0x3333 opens the second row. Stepping the source by the stored row size
    // would skip the second row and run off the end.
    std::vector<std::uint16_t> words = {0x1111, 0x2222, 0x3333, 0x4444};
    desc.format = QV_IMAGE_565;
    desc.initialPixels = words.data();
    desc.flags = kQvImageCreate_NoMips;
    desc.name = "565";
    ImageRef narrow(qv_Image_CreateFromDesc(&desc, nullptr));
    ASSERT_TRUE(narrow);
    EXPECT_EQ(DescOf(narrow->staging).Format, QVDXGI_FORMAT_R8G8B8A8_UNORM);
    EXPECT_EQ(ReadBack(narrow->staging, 0),
              (std::vector<std::uint8_t>{0x11, 0x11, 0x22, 0x22, 0, 0, 0, 0, 0x33, 0x33, 0x44, 0x44, 0, 0, 0, 0}));

    // Sides beyond the device's limit are refused before the pixels are widened (gigabytes) or read.
    const std::uint8_t never = 0;
    desc.width = desc.height = 32767;
    desc.format = QV_IMAGE_888;
    desc.initialPixels = &never;
    desc.name = "huge";
    qv_Image_SetError(0);
    EXPECT_EQ(qv_Image_CreateFromDesc(&desc, nullptr), nullptr);
    EXPECT_EQ(qv_Image_GetError(), kQvImageErrorCreateFailed);
}

TEST(ImageGpu, FinalisationFormats) {
    HeadlessGraphics graphics;
    // Here format is what the caller asks for, hardware the DXGI format the finished texture must
    // have, and engineFormat what image->format must say afterwards. The last two can move apart:
    // an 888 image ends as BC1 and still reports 888, while a compressed normal map changes its
    // engine format too. The name is an input as well, since car_N with 8888 pixels is what leads
    // to BC5. 254 and 510 both leave a remainder of 2 when divided by 4, so those images stay
    // uncompressed.
    struct Case {
        const char* what;
        const char* name;
        int width, height, format;
        std::uint32_t flags;
        bool b5g6r5;
        std::uint32_t hardware;
        int engineFormat;
    } cases[] = {
        {"colour with alpha", "a", 256, 256, QV_IMAGE_8888, 0, true, QVDXGI_FORMAT_BC3_UNORM, QV_IMAGE_8888},
        {"sRGB colour with alpha", "b", 256, 256, QV_IMAGE_8888, kQvImageCreate_SRGB, true, QVDXGI_FORMAT_BC3_UNORM_SRGB,
         QV_IMAGE_8888},
        {"colour without alpha", "c", 256, 256, QV_IMAGE_888, 0, true, QVDXGI_FORMAT_BC1_UNORM, QV_IMAGE_888},
        {"sides not whole blocks", "d", 254, 254, QV_IMAGE_8888, kQvImageCreate_NoMips, true,
         QVDXGI_FORMAT_R8G8B8A8_UNORM, QV_IMAGE_8888},
        {"a normal map", "car_N", 512, 512, QV_IMAGE_8888, 0, true, QVDXGI_FORMAT_BC5_UNORM, QV_IMAGE_NORMALMAP},
        {"a normal map not whole blocks", "car_N", 510, 512, QV_IMAGE_8888, kQvImageCreate_NoMips, true,
         QVDXGI_FORMAT_R8G8B8A8_UNORM, QV_IMAGE_8888},
        {"565 kept uncompressed, device without B5G6R5", "e", 64, 64, QV_IMAGE_565, kQvImageCreate_KeepUncompressed, false,
         QVDXGI_FORMAT_R8G8B8A8_UNORM, QV_IMAGE_565},
        {"565 kept uncompressed", "f", 64, 64, QV_IMAGE_565, kQvImageCreate_KeepUncompressed, true,
         QVDXGI_FORMAT_B5G6R5_UNORM, QV_IMAGE_565},
    };
    for (const Case& c : cases) {
        // The support table belongs to the device, which outlives the single case. Without this
        // reset the case that turns B5G6R5 off would spoil the one after it, which expects that
        // very format.
        graphics.Device()->ResetFormatSupport();
        if (!c.b5g6r5) graphics.Device()->SetFormatSupport(QVDXGI_FORMAT_B5G6R5_UNORM, 0);
        ImageRef image(qv_Image_Create(c.width, c.height, c.format, c.flags, c.name, nullptr));
        ASSERT_TRUE(image) << c.what;
        ASSERT_NE(image->staging, nullptr) << c.what;
        const auto pixels = qv_Image_FinaliseTexture(image.Get());
        ASSERT_NE(image->texture, nullptr) << c.what;
        EXPECT_EQ(image->hardwareFormat, c.hardware) << c.what;
        EXPECT_EQ(DescOf(image->texture).Format, c.hardware) << c.what;
        EXPECT_EQ(image->format, c.engineFormat) << c.what;
        ASSERT_TRUE(pixels) << c.what;
        EXPECT_EQ(pixels->GetMetadata().format, c.hardware) << c.what << ": the final texels come back";
        // Comparing the two truth values tests both directions: block-compressed results must have
        // lost their staging texture, and uncompressed ones must still have it.
        EXPECT_EQ(image->staging == nullptr, qvDXGI_IsBlockCompressed(c.hardware))
            << c.what << ": a compressed transfer releases the staging texture";
        EXPECT_NE(image->GetView(), nullptr) << c.what << ": a shader view";
    }
}

TEST(ImageGpu, CompressedTransferKeepsTheColours) {
    HeadlessGraphics graphics;
    // Two flat colours exactly representable in 5:6:5 survive BC1 unchanged.
    std::vector<std::uint8_t> pixels(8 * 4 * 3);
    for (int i = 0; i < 32; ++i) {
        // The remainder by 8 is the column: columns 0 to 3 are red and 4 to 7 blue. The colour
        // edge falls on the block border, so no block has to mix the two.
        const bool red = i % 8 < 4;
        pixels[i * 3 + 0] = red ? 0xFF : 0x00;
        pixels[i * 3 + 2] = red ? 0x00 : 0xFF;
    }
    qvTextureDesc desc;
    qv_TextureDesc_Init(&desc);
    desc.width = 8;
    desc.height = 4;
    desc.format = QV_IMAGE_888;
    desc.flags = kQvImageCreate_NoMips;
    desc.initialPixels = pixels.data();
    desc.name = "flat";
    ImageRef image(qv_Image_CreateFromDesc(&desc, nullptr));
    ASSERT_TRUE(image);
    const auto result = qv_Image_FinaliseTexture(image.Get());
    ASSERT_TRUE(result);
    ASSERT_EQ(image->hardwareFormat, QVDXGI_FORMAT_BC1_UNORM);
    const auto blocks = ReadBack(image->texture, 0);
    // BC1 stores a 4 x 4 block in 8 bytes, two 16-bit endpoints followed by four bytes of indices,
    // so two blocks take 16.
    ASSERT_EQ(blocks.size(), 16u);
    // Each block is one colour: both endpoints the same, every index 0.
    EXPECT_EQ((std::vector<std::uint8_t>(blocks.begin(), blocks.begin() + 8)),
              (std::vector<std::uint8_t>{0x00, 0xF8, 0x00, 0xF8, 0, 0, 0, 0}));
    // Endpoints are stored low byte first. Full blue in 5:6:5 is 0x001F and reads 1F 00, just as
    // full red, 0xF800, reads 00 F8 in the first block.
    EXPECT_EQ((std::vector<std::uint8_t>(blocks.begin() + 8, blocks.end())),
              (std::vector<std::uint8_t>{0x1F, 0x00, 0x1F, 0x00, 0, 0, 0, 0}));
}

TEST(ImageGpu, TextureSizeRecordsTheMipChainShare) {
    HeadlessGraphics graphics;
    ImageRef image(qv_Image_Create(1024, 1024, QV_IMAGE_888, 0, "big", nullptr));
    ASSERT_TRUE(image);
    // 1024 is 2 to the power 10, so ten halvings lead down to 1 x 1 and the top level makes
    // eleven.
    EXPECT_EQ(image->mipCount, 11);
    qv_Image_Finalise(image.Get());
    EXPECT_EQ(image->hardwareFormat, QVDXGI_FORMAT_BC1_UNORM);
    // BC1 needs half a byte a texel, hence 524,288 for the top level. The recorded size is an
    // estimate from a fixed factor, not a sum over the levels: adding up the eleven levels gives
    // 699,064, because the 2 x 2 and 1 x 1 levels still occupy a whole 8-byte block. Changing to
    // an exact sum would change this number.
    EXPECT_EQ(image->textureBytes, 699050u) << "524,288 x 1.333333, truncated";
    ImageRef single(qv_Image_Create(64, 64, QV_IMAGE_8888, kQvImageCreate_NoMips | kQvImageCreate_KeepUncompressed, "one",
                                    nullptr));
    qv_Image_Finalise(single.Get());
    // With a single level the mip factor must not be applied, so the size is the plain 16,384
    // bytes.
    EXPECT_EQ(single->textureBytes, 64u * 64u * 4u);
}

TEST(ImageGpu, LockCodes) {
    HeadlessGraphics graphics;
    ImageRef image(qv_Image_Create(4, 4, QV_IMAGE_8888, kQvImageCreate_CpuOnly, "lock", nullptr));
    ImageRef cube(qv_Image_Create(4, 4, QV_IMAGE_8888, kQvImageCreate_CpuOnly | kQvImageCreate_Cube, "cube", nullptr));
    ImageRef invalid(qv_Image_Allocate("invalid"));
    invalid->format = QV_IMAGE_INVALID;
    struct Case {
        const char* what;
        qvImage* image;
        int mode, face, code;
    } cases[] = {
        {"mode 0", image.Get(), 0, -1, kQvImageErrorInvalid},
        {"no image", nullptr, kQvImageLockWrite, -1, kQvImageErrorNoImage},
        {"format QV_IMAGE_INVALID", invalid.Get(), kQvImageLockWrite, -1, kQvImageErrorInvalid},
        {"a cube as a whole", cube.Get(), kQvImageLockWrite, -1, kQvImageErrorInvalid},
    };
    // Face -1 asks for the image as a whole. That is refused for a cube, whose faces are locked
    // one at a time, as the end of this test does.
    for (const Case& c : cases) EXPECT_EQ(qv_Image_Lock(c.image, c.mode, c.face), c.code) << c.what;
    ASSERT_EQ(qv_Image_LockWhole(image.Get(), kQvImageLockWrite), 0);
    // The refused second lock must leave the first one intact: the unlock that follows still
    // answers 0, and it is the unlock after that which finds nothing to release.
    EXPECT_EQ(qv_Image_LockWhole(image.Get(), kQvImageLockWrite), kQvImageErrorLocked);
    EXPECT_EQ(qv_Image_UnlockWhole(image.Get()), 0);
    EXPECT_EQ(qv_Image_UnlockWhole(image.Get()), kQvImageErrorNotLocked);
    EXPECT_EQ(qv_Image_UnlockWhole(nullptr), kQvImageErrorNoImage);

    // A CPU-only cube hands out face 3 and gets its base back at unlock.
    std::uint8_t* base = cube->cpuPixels;
    ASSERT_EQ(qv_Image_Lock(cube.Get(), kQvImageLockWrite, 3), 0);
    EXPECT_EQ(cube->cpuPixels, base + 3 * 4 * 4 * 4);
    EXPECT_EQ(qv_Image_Unlock(cube.Get(), 3), 0);
    EXPECT_EQ(cube->cpuPixels, base);
}

TEST(ImageGpu, LockedStagingPixelsAreWrittenInTheDeviceLayout) {
    HeadlessGraphics graphics;
    ImageRef image(qv_Image_Create(4, 4, QV_IMAGE_8888, kQvImageCreate_NoMips, "write", nullptr));
    ASSERT_TRUE(image);
    // The pointer is kept to show that the request below answers success and leaves the existing
    // staging texture in place, rather than replacing it with another.
    qvD3D11Texture2D* staging = image->staging;
    EXPECT_EQ(qv_Image_CreateStagingCopy(image.Get()), 0);
    EXPECT_EQ(image->staging, staging) << "a second staging request makes nothing";
    ASSERT_EQ(qv_Image_LockWhole(image.Get(), kQvImageLockWrite), 0);
    EXPECT_EQ(image->pitch, 16u);
    EXPECT_EQ(image->bytesPerPixel, 4);
    // After x and y the arguments run alpha, red, green, blue, whereas the texture holds red,
    // green, blue, alpha. Pixel (1, 2) lies at byte 2 x 16 + 1 x 4 = 36, where 10 20 30 80 is
    // expected.
    EXPECT_EQ(qv_Image_SetPixel(image.Get(), 1, 2, 0x80, 0x10, 0x20, 0x30), 0);
    EXPECT_EQ(qv_Image_SetPixel(image.Get(), 4, 0, 0x80, 0x10, 0x20, 0x30), kQvImageErrorInvalid) << "outside";
    ASSERT_EQ(qv_Image_UnlockWhole(image.Get()), 0);
    // The pixel pointer belongs to the mapping and must be gone once the lock ends. What was
    // written is therefore checked through the staging texture.
    EXPECT_EQ(image->cpuPixels, nullptr);
    const auto bytes = ReadBack(image->staging, 0);
    EXPECT_EQ((std::vector<std::uint8_t>(bytes.begin() + 2 * 16 + 4, bytes.begin() + 2 * 16 + 8)),
              (std::vector<std::uint8_t>{0x10, 0x20, 0x30, 0x80}));

    // A GPU-only image locked for reading needs C 0x20.
    ImageRef gpu(qv_Image_Create(4, 4, QV_IMAGE_8888, kQvImageCreate_GpuOnly | kQvImageCreate_KeepUncompressed, "gpu",
                                 nullptr));
    ASSERT_TRUE(gpu);
    // It is the read mode that is refused: the mip rebuild test locks an image made with the same
    // creation flags for writing, and that succeeds.
    EXPECT_EQ(qv_Image_LockWhole(gpu.Get(), kQvImageLockRead), kQvImageErrorInvalid);
}

TEST(ImageGpu, CpuOperationsWriteGpuImagesThroughTheirLock) {
    HeadlessGraphics graphics;
    ImageRef source(qv_Image_Create(2, 1, QV_IMAGE_8888, kQvImageCreate_CpuOnly, "source", nullptr));
    ASSERT_TRUE(source);
    // On a little-endian machine this word lies in memory as 33 22 11 80, the same run of bytes
    // the staging texture is expected to hold for both texels.
    const std::uint32_t word = 0x80112233;
    std::memcpy(source->cpuPixels, &word, 4);
    std::memcpy(source->cpuPixels + 4, &word, 4);
    ImageRef swizzled(qv_Image_SwizzleTo8888(source.Get(), 2, 1, 0, 0, "swizzled"));
    ASSERT_TRUE(swizzled);
    ASSERT_NE(swizzled->staging, nullptr) << "a device image now";
    // The swizzle takes and ends the lock on its result by itself. A flag still set here would
    // make the caller's next lock fail with kQvImageErrorLocked.
    EXPECT_FALSE(swizzled->flagsA & kQvImageA_Locked);
    // Red 0x33, green 0x22, blue 0x11, alpha 0x80 in the texture's own byte order.
    EXPECT_EQ(ReadBack(swizzled->staging, 0), (std::vector<std::uint8_t>{0x33, 0x22, 0x11, 0x80, 0x33, 0x22, 0x11, 0x80}));
}

TEST(ImageGpu, UnlockingAGpuOnlyImageRebuildsItsMips) {
    HeadlessGraphics graphics;
    ImageRef image(qv_Image_Create(256, 256, QV_IMAGE_8888, kQvImageCreate_GpuOnly | kQvImageCreate_KeepUncompressed,
                                   "mips", nullptr));
    ASSERT_TRUE(image);
    ASSERT_NE(image->texture, nullptr);
    EXPECT_EQ(image->staging, nullptr);
    // 256 is 2 to the power 8, which gives nine levels, numbered 0 to 8.
    EXPECT_EQ(DescOf(image->texture).MipLevels, 9u);
    ASSERT_EQ(qv_Image_LockWhole(image.Get(), kQvImageLockWrite), 0);
    // The GPU-only image had no staging texture until now. The lock makes one for its own
    // duration, and the unlock copies from it, rebuilds the chain and lets it go.
    ASSERT_NE(image->staging, nullptr);
    // Every 2 x 2 square holds 0, 255 / 255, 0 in each channel.
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x) std::memset(image->cpuPixels + y * image->pitch + x * 4, (x + y) % 2 ? 255 : 0, 4);
    ASSERT_EQ(qv_Image_UnlockWhole(image.Get()), 0);
    EXPECT_EQ(image->staging, nullptr) << "released after the copy";
    const auto level1 = ReadBack(image->texture, 1);
    ASSERT_EQ(level1.size(), 128u * 128u * 4u);
    // The mean of two 0s and two 255s is 127.5. Doubling avoids the fraction, and the limit of 2
    // admits exactly 127 and 128: both give a difference of 1, while 126 and 129 give 3.
    for (std::size_t i = 0; i < level1.size(); ++i) ASSERT_LE(std::abs(2 * int(level1[i]) - 255), 2) << "texel byte " << i;
    const auto level8 = ReadBack(image->texture, 8);
    ASSERT_EQ(level8.size(), 4u);
    // Level 8 is a single texel, seven halvings below level 1. The same limit applies, so rounding
    // errors may not add up along the chain.
    EXPECT_LE(std::abs(2 * int(level8[0]) - 255), 2);

    // A chain the kit cannot rebuild ends the lock all the same and answers 14.
    ImageRef half(qv_Image_Create(8, 8, QV_IMAGE_G16R16F, kQvImageCreate_GpuOnly | kQvImageCreate_KeepUncompressed,
                                  "half", nullptr));
    ASSERT_TRUE(half);
    ASSERT_EQ(qv_Image_LockWhole(half.Get(), kQvImageLockWrite), 0);
    EXPECT_EQ(qv_Image_UnlockWhole(half.Get()), kQvImageErrorOutOfMemory);
    EXPECT_FALSE(half->flagsA & kQvImageA_Locked);
    EXPECT_EQ(half->staging, nullptr);
    // The failure concerns the mip rebuild alone and leaves no lasting mark on the image. A new
    // lock succeeds, and its unlock meets the same failure again.
    EXPECT_EQ(qv_Image_LockWhole(half.Get(), kQvImageLockWrite), 0) << "it can be locked again";
    EXPECT_EQ(qv_Image_UnlockWhole(half.Get()), kQvImageErrorOutOfMemory);
}

TEST(ImageGpu, ReleasingALockedImageDropsItsMapping) {
    HeadlessGraphics graphics;
    // A plain pointer is used in place of ImageRef so that the release can happen by hand while
    // the lock is still held. No check follows it: the test passes if the release runs through,
    // and the pointer must not be used afterwards.
    qvImage* image = qv_Image_Create(4, 4, QV_IMAGE_8888, kQvImageCreate_NoMips, "dropped", nullptr);
    ASSERT_NE(image, nullptr);
    ASSERT_EQ(qv_Image_LockWhole(image, kQvImageLockWrite), 0);
    qv_Image_Release(image);  // must not free the mapped texels as CPU pixels
}

TEST(ImageGpu, PalettesReadBackAndSwaps) {
    HeadlessGraphics graphics;
    ImageRef image(qv_Image_Create(4, 4, QV_IMAGE_CLUT8, kQvImageCreate_CpuOnly, "clut", nullptr));
    ASSERT_TRUE(image);
    ASSERT_TRUE(image->flagsA & kQvImageA_OneBitAlpha);
    // Both colours come with a zero top byte. For this one-bit-alpha image, entry 0 becomes fully
    // zero, dropping even its colour 0x123456, while entry 1 is made opaque: 0x00ABCDEF turns into
    // 0xFFABCDEF. Two colours are given, yet the palette has all 256 entries, the rest being
    // opaque white.
    const std::uint32_t colours[2] = {0x00123456, 0x00ABCDEF};
    EXPECT_EQ(qv_Image_SetPalette(image.Get(), colours, 2), 0);
    ASSERT_NE(image->palette, nullptr);
    EXPECT_EQ(image->palette[0], 0u);
    EXPECT_EQ(image->palette[1], 0xFFABCDEFu);
    for (int i = 2; i < 256; ++i) ASSERT_EQ(image->palette[i], 0xFFFFFFFFu) << i;

    ImageRef staging(qv_Image_Create(4, 4, QV_IMAGE_8888, kQvImageCreate_Staging | kQvImageCreate_KeepUncompressed,
                                     "readback", nullptr));
    ASSERT_TRUE(staging);
    EXPECT_TRUE(qv_Image_IsCpuReadableTexture(staging.Get()));
    ImageRef gpu(qv_Image_Create(4, 4, QV_IMAGE_8888, kQvImageCreate_GpuOnly | kQvImageCreate_KeepUncompressed, "gpu",
                                 nullptr));
    ASSERT_TRUE(gpu);
    EXPECT_FALSE(qv_Image_IsCpuReadableTexture(gpu.Get())) << "a default-usage texture";
    EXPECT_FALSE(qv_Image_IsCpuReadableTexture(image.Get())) << "no texture";

    // Texture and view are noted before the swap so that the checks can prove the very same
    // objects changed hands, with nothing created anew. The palette image had no texture, which is
    // why the other one ends with null.
    qvD3D11Texture2D* texture = gpu->texture;
    auto* view = gpu->GetView();
    qv_Image_SwapGpuResources(gpu.Get(), image.Get());
    EXPECT_EQ(image->texture, texture);
    EXPECT_EQ(image->GetView(), view);
    EXPECT_EQ(gpu->texture, nullptr);
    EXPECT_NE(gpu->palette, nullptr) << "the palette went the other way";
}

TEST(ImageGpu, FormatChoiceAndSupportMasks) {
    HeadlessGraphics graphics;
    QV::Graphics::RenderDevice* device = QV::GraphicSystem::Instance()->GetRenderDevice();
    ImageRef image(qv_Image_Allocate("choice"));
    // The format choice is driven by fields set by hand on one allocated image, with no texture
    // behind it. Later steps build on what earlier ones left, so their order matters.
    image->format = QV_IMAGE_A16B16G16R16;
    EXPECT_EQ(qv_Image_ChooseFormatTypeless(device, image.Get(), false, 0x20), QVDXGI_FORMAT_R16G16B16A16_TYPELESS);
    EXPECT_EQ(qv_Image_ChooseFormat(device, image.Get(), false, 0x20), QVDXGI_FORMAT_R16G16B16A16_UNORM);
    image->format = QV_IMAGE_8888;
    image->flagsA = kQvImageA_HasAlpha;
    EXPECT_EQ(qv_Image_ChooseFormat(device, image.Get(), false, 0x20), QVDXGI_FORMAT_BC3_UNORM);
    graphics.Device()->SetFormatSupport(QVDXGI_FORMAT_BC3_UNORM, 0);
    EXPECT_EQ(qv_Image_ChooseFormat(device, image.Get(), false, 0x20), QVDXGI_FORMAT_R8G8B8A8_UNORM) << "BC3 off";
    graphics.Device()->ResetFormatSupport();
    // Alpha alone led to BC3 above. Adding the keep-uncompressed flag overrides that, even though
    // BC3 support has just been restored.
    image->flagsA = kQvImageA_HasAlpha | kQvImageA_KeepUncompressed;
    EXPECT_EQ(qv_Image_ChooseFormat(device, image.Get(), false, 0x20), QVDXGI_FORMAT_R8G8B8A8_UNORM);
    image->format = QV_IMAGE_DXT1;
    EXPECT_EQ(qv_Image_ChooseFormat(device, image.Get(), true, 0x20), 0u);

    image->kind = kQvImageKind2D;
    image->flagsA = kQvImageA_RenderTarget;
    EXPECT_EQ(qv_Image_BasicFormatSupport(image.Get()), 0x7020u);
    // The full mask is the basic one plus 0x200, here and in the cube case below: 0x7020 becomes
    // 0x7220, and 0x4080 becomes 0x4280.
    EXPECT_EQ(qv_Image_FullFormatSupport(image.Get()), 0x7220u);
    image->flagsB = kQvImageB_NoMips;
    image->kind = kQvImageKindCube;
    // Without mips and as a cube, the mask loses 0x3000 and has 0x80 in place of 0x20. The 0x4000
    // stays, as does the render target flag set above.
    EXPECT_EQ(qv_Image_BasicFormatSupport(image.Get()), 0x4080u);
    EXPECT_EQ(qv_Image_FullFormatSupport(image.Get()), 0x4280u);
}

TEST(ImageGpu, TextureRoles) {
    // The suffix is looked for ahead of any extension, so x_D.tdx counts as diffuse. It needs
    // something before the underscore: _N alone gives no role. Without a suffix the normal map
    // format decides, as for plain, but an image with no name gets no role even in that format.
    struct Case {
        const char* name;
        int format;
        int role;
    } cases[] = {
        {"car_N", QV_IMAGE_8888, kQvTextureRoleNormal},  {"x_D.tdx", QV_IMAGE_8888, kQvTextureRoleDiffuse},
        {"x_s", QV_IMAGE_8888, kQvTextureRoleSpecular}, {"ab", QV_IMAGE_8888, kQvTextureRoleNone},
        {"_N", QV_IMAGE_8888, kQvTextureRoleNone},      {"plain", QV_IMAGE_NORMALMAP, kQvTextureRoleNormal},
        {nullptr, QV_IMAGE_NORMALMAP, kQvTextureRoleNone},
    };
    for (const Case& c : cases) {
        ImageRef image(qv_Image_Allocate(c.name));
        image->format = static_cast<std::uint8_t>(c.format);
        EXPECT_EQ(qv_Image_GetTextureRole(image.Get()), c.role) << (c.name ? c.name : "no name");
    }
    EXPECT_EQ(qv_Image_GetTextureRole(nullptr), kQvTextureRoleNone);
}

}  // namespace image_gpu_test

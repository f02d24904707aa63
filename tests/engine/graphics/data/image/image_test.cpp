// Images: GPU images, image objects, pictures and the image report.
#include "engine/files/io/qv_FileIO.h"
#include "engine/graphics/data/image/qv_Image.h"
#include "engine/graphics/data/image/qv_ImageErrors.h"
#include "engine/graphics/data/image/qv_ImageFormatChoice.h"
#include "engine/graphics/data/image/qv_ImageGpu.h"
#include "engine/graphics/data/image/qv_ImageLock.h"
#include "engine/graphics/data/image/qv_ImageMaps.h"
#include "engine/graphics/data/image/qv_ImageOps.h"
#include "engine/graphics/data/image/qv_ImagePictures.h"
#include "engine/graphics/data/image/qv_ImageReport.h"
#include "engine/graphics/data/image/qv_Jpeg.h"
#include "engine/graphics/data/image/qv_PixelAccess.h"
#include "engine/graphics/data/image/qv_TextureRole.h"
#include "engine/graphics/data/texture/qv_TdxFormat.h"
#include "engine/system/console/qv_Console.h"
#include "engine/system/console/qv_ConsoleCommands.h"
#include "engine/system/hash/qv_Hash.h"
#include "platform/d3d11/qvDXGI_FormatInfo.h"
#include "tests/engine/files/files_test_support.h"
#include "tests/engine/graphics/data/image_test_support.h"
#include "tests/support/png_picture.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <png.h>
#include <string>
#include <thread>
#include <vector>

// The GPU side of images over the headless device: creation from a description, finalisation formats
// and sizes, locking (codes, cube faces, staging maps), mip rebuilds at unlock, palettes, read-back
// checks, swaps and texture roles.
namespace image_gpu_test {

using qv_image_test::DescOf;
using qv_image_test::HeadlessGraphics;
using qv_image_test::ImageRef;
using qv_image_test::ReadBack;

TEST(ImageGpu, WithoutDeviceOrWithAnotherKindNothingIsMade) {
    qv_ImageMaps_Open();
    {
        // Runs before the headless device is constructed below, which is what makes this the case
        // without a device.
        ImageRef image(qv_Image_Allocate("nodevice"));
        image->width = image->height = 4;
        image->format = QV_IMAGE_8888;
        EXPECT_EQ(qv_Image_CreateGpuTexture(image.Get()), kQvImageErrorNoDevice);
    }
    HeadlessGraphics graphics(QVD3D_FEATURE_LEVEL_9_3);
    ImageRef volume(qv_Image_Allocate("volume"));
    volume->width = volume->height = 4;
    volume->format = QV_IMAGE_8888;
    // A kind that texture creation has no branch for is answered like a missing format, even
    // though 8888 itself is fine.
    volume->kind = 5;
    EXPECT_EQ(qv_Image_CreateGpuTexture(volume.Get()), kQvImageErrorNoFormat);
    ImageRef odd(qv_Image_Allocate("odd"));
    odd->width = 4;
    odd->height = 4;
    odd->format = QV_IMAGE_DXT1;  // no hardware format of its own
    EXPECT_EQ(qv_Image_CreateGpuTexture(odd.Get()), kQvImageErrorNoFormat);
    // Below level 10_0 a mip-mapped texture needs power-of-two sides: the device refuses.
    qv_Image_SetError(0);
    // Returning null says only that creation failed; the reason is read from the stored error,
    // which is cleared first so that an old code can't pass for the new one.
    EXPECT_EQ(qv_Image_Create(100, 60, QV_IMAGE_8888, 0, "refused", nullptr), nullptr);
    EXPECT_EQ(qv_Image_GetError(), kQvImageErrorCreateFailed);
}

TEST(ImageGpu, PixelsGoIntoTheStagingTextureWidenedAndPadded) {
    HeadlessGraphics graphics;
    // 888 pixels are three bytes each on the way in.
    std::vector<std::uint8_t> rgb(2 * 2 * 3);
    // The twelve bytes 1 to 12 are all different, so a swapped channel or a misplaced row would
    // show in the read-back.
    for (std::size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<std::uint8_t>(i + 1);
    qvTextureDesc desc;
    // Fills in the defaults, such as a depth of 1, so it must come before the fields are set.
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
    // Each three bytes gain a fourth of 255: 1, 2, 3 becomes 1, 2, 3, 255. Two pixels make a row
    // of 8 bytes where the caller supplied 6.
    EXPECT_EQ(top, (std::vector<std::uint8_t>{1, 2, 3, 255, 4, 5, 6, 255, 7, 8, 9, 255, 10, 11, 12, 255}));
    EXPECT_EQ(ReadBack(image->staging, 1), (std::vector<std::uint8_t>{0, 0, 0, 0})) << "lower levels start as zeros";

    // 565 pixels on a device without B5G6R5: the 4-byte rows of the fallback format are filled from the
    // 2-byte rows given, never read past them.
    graphics.Device()->SetFormatSupport(QVDXGI_FORMAT_B5G6R5_UNORM, 0);
    // Both bytes of each word are equal, so the expected bytes don't depend on byte order.
    std::vector<std::uint16_t> words = {0x1111, 0x2222, 0x3333, 0x4444};
    desc.format = QV_IMAGE_565;
    desc.initialPixels = words.data();
    desc.flags = kQvImageCreate_NoMips;
    desc.name = "565";
    ImageRef narrow(qv_Image_CreateFromDesc(&desc, nullptr));
    ASSERT_TRUE(narrow);
    EXPECT_EQ(DescOf(narrow->staging).Format, QVDXGI_FORMAT_R8G8B8A8_UNORM);
    // The device's row is 2 x 4 = 8 bytes, the caller's 2 x 2 = 4. Each given row fills the first
    // half of its target row and the rest stays zero, so the second row starts at byte 8, not at
    // byte 4.
    EXPECT_EQ(ReadBack(narrow->staging, 0),
              (std::vector<std::uint8_t>{0x11, 0x11, 0x22, 0x22, 0, 0, 0, 0, 0x33, 0x33, 0x44, 0x44, 0, 0, 0, 0}));

    // Sides beyond the device's limit are refused before the pixels are widened (gigabytes) or read.
    const std::uint8_t never = 0;
    // 32767 is the largest side that a signed 16-bit field holds. At 4 bytes a pixel the widened
    // copy would need 4,294,705,156 bytes.
    desc.width = desc.height = 32767;
    desc.format = QV_IMAGE_888;
    // Points at a single byte, so any attempt to read pixels before the size check would run past
    // it.
    desc.initialPixels = &never;
    desc.name = "huge";
    qv_Image_SetError(0);
    EXPECT_EQ(qv_Image_CreateFromDesc(&desc, nullptr), nullptr);
    EXPECT_EQ(qv_Image_GetError(), kQvImageErrorCreateFailed);
}

TEST(ImageGpu, FinalisationFormats) {
    HeadlessGraphics graphics;
    // The table pairs each request with two results: the format that the device texture gets and
    // the format that the image itself reports afterwards. The two change independently, as the
    // normal map rows show.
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
        // All cases share one device, so the support that an earlier case switched off has to be
        // restored first.
        graphics.Device()->ResetFormatSupport();
        if (!c.b5g6r5) graphics.Device()->SetFormatSupport(QVDXGI_FORMAT_B5G6R5_UNORM, 0);
        ImageRef image(qv_Image_Create(c.width, c.height, c.format, c.flags, c.name, nullptr));
        ASSERT_TRUE(image) << c.what;
        ASSERT_NE(image->staging, nullptr) << c.what;
        // Finalising turns the staging pixels into the final texture and returns the texels it put
        // there, in the hardware format.
        const auto pixels = qv_Image_FinaliseTexture(image.Get());
        ASSERT_NE(image->texture, nullptr) << c.what;
        EXPECT_EQ(image->hardwareFormat, c.hardware) << c.what;
        EXPECT_EQ(DescOf(image->texture).Format, c.hardware) << c.what;
        EXPECT_EQ(image->format, c.engineFormat) << c.what;
        ASSERT_TRUE(pixels) << c.what;
        EXPECT_EQ(pixels->GetMetadata().format, c.hardware) << c.what << ": the final texels come back";
        // The comparison works both ways: block formats must have dropped the staging texture, and
        // uncompressed ones must still have it.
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
        // Pixels 0 to 3 of each 8-pixel row are red and 4 to 7 are blue, so each 4 x 4 block has
        // one colour. Green is never written and keeps the zero from the vector.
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
    // 8 x 4 texels are two blocks, and a BC1 block takes 8 bytes.
    ASSERT_EQ(blocks.size(), 16u);
    // Each block is one colour: both endpoints the same, every index 0.
    EXPECT_EQ((std::vector<std::uint8_t>(blocks.begin(), blocks.begin() + 8)),
              (std::vector<std::uint8_t>{0x00, 0xF8, 0x00, 0xF8, 0, 0, 0, 0}));
    // Pure blue in 5:6:5 is 0x001F, stored low byte first as 1F 00; red in the block before it is
    // 0xF800, stored as 00 F8. The four zero bytes are the sixteen 2-bit indices.
    EXPECT_EQ((std::vector<std::uint8_t>(blocks.begin() + 8, blocks.end())),
              (std::vector<std::uint8_t>{0x1F, 0x00, 0x1F, 0x00, 0, 0, 0, 0}));
}

TEST(ImageGpu, TextureSizeRecordsTheMipChainShare) {
    HeadlessGraphics graphics;
    ImageRef image(qv_Image_Create(1024, 1024, QV_IMAGE_888, 0, "big", nullptr));
    ASSERT_TRUE(image);
    // Halving 1024 down to 1 gives 11 levels: 1024, 512 and so on to 2 and 1.
    EXPECT_EQ(image->mipCount, 11);
    qv_Image_Finalise(image.Get());
    EXPECT_EQ(image->hardwareFormat, QVDXGI_FORMAT_BC1_UNORM);
    // BC1 takes half a byte a texel, so the top level is 1024 * 1024 / 2 = 524,288 bytes. The
    // lower levels are added as a factor, not summed one by one.
    EXPECT_EQ(image->textureBytes, 699050u) << "524,288 x 1.333333, truncated";
    ImageRef single(qv_Image_Create(64, 64, QV_IMAGE_8888, kQvImageCreate_NoMips | kQvImageCreate_KeepUncompressed, "one",
                                    nullptr));
    qv_Image_Finalise(single.Get());
    // Without mips no factor is applied: 64 * 64 * 4 = 16,384 bytes.
    EXPECT_EQ(single->textureBytes, 64u * 64u * 4u);
}

TEST(ImageGpu, LockCodes) {
    HeadlessGraphics graphics;
    ImageRef image(qv_Image_Create(4, 4, QV_IMAGE_8888, kQvImageCreate_CpuOnly, "lock", nullptr));
    ImageRef cube(qv_Image_Create(4, 4, QV_IMAGE_8888, kQvImageCreate_CpuOnly | kQvImageCreate_Cube, "cube", nullptr));
    ImageRef invalid(qv_Image_Allocate("invalid"));
    invalid->format = QV_IMAGE_INVALID;
    // A face of -1 stands for the whole image, as the cube row shows: a cube can only be locked
    // one face at a time.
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
    for (const Case& c : cases) EXPECT_EQ(qv_Image_Lock(c.image, c.mode, c.face), c.code) << c.what;
    ASSERT_EQ(qv_Image_LockWhole(image.Get(), kQvImageLockWrite), 0);
    // A lock isn't counted. The second request is refused, and the single unlock below ends the
    // first one.
    EXPECT_EQ(qv_Image_LockWhole(image.Get(), kQvImageLockWrite), kQvImageErrorLocked);
    EXPECT_EQ(qv_Image_UnlockWhole(image.Get()), 0);
    EXPECT_EQ(qv_Image_UnlockWhole(image.Get()), kQvImageErrorNotLocked);
    EXPECT_EQ(qv_Image_UnlockWhole(nullptr), kQvImageErrorNoImage);

    // A CPU-only cube hands out face 3 and gets its base back at unlock.
    std::uint8_t* base = cube->cpuPixels;
    // Locking a face moves cpuPixels itself: a 4 x 4 face of 4-byte pixels takes 64 bytes, so face
    // 3 starts at 192. Unlocking with the same face number moves the pointer back, so it must not
    // be taken for the base in between.
    ASSERT_EQ(qv_Image_Lock(cube.Get(), kQvImageLockWrite, 3), 0);
    EXPECT_EQ(cube->cpuPixels, base + 3 * 4 * 4 * 4);
    EXPECT_EQ(qv_Image_Unlock(cube.Get(), 3), 0);
    EXPECT_EQ(cube->cpuPixels, base);
}

TEST(ImageGpu, LockedStagingPixelsAreWrittenInTheDeviceLayout) {
    HeadlessGraphics graphics;
    ImageRef image(qv_Image_Create(4, 4, QV_IMAGE_8888, kQvImageCreate_NoMips, "write", nullptr));
    ASSERT_TRUE(image);
    qvD3D11Texture2D* staging = image->staging;
    // Creation already made a staging texture, so this request succeeds and keeps the same one.
    EXPECT_EQ(qv_Image_CreateStagingCopy(image.Get()), 0);
    EXPECT_EQ(image->staging, staging) << "a second staging request makes nothing";
    ASSERT_EQ(qv_Image_LockWhole(image.Get(), kQvImageLockWrite), 0);
    EXPECT_EQ(image->pitch, 16u);
    EXPECT_EQ(image->bytesPerPixel, 4);
    // The arguments are column, row, and then alpha, red, green and blue. Writing goes through the
    // mapped pixels, so the image has to be locked.
    EXPECT_EQ(qv_Image_SetPixel(image.Get(), 1, 2, 0x80, 0x10, 0x20, 0x30), 0);
    // Column 4 is the first one outside a width of 4, and it is refused rather than wrapped into
    // the next row.
    EXPECT_EQ(qv_Image_SetPixel(image.Get(), 4, 0, 0x80, 0x10, 0x20, 0x30), kQvImageErrorInvalid) << "outside";
    ASSERT_EQ(qv_Image_UnlockWhole(image.Get()), 0);
    // The pixels belonged to the mapping, so the pointer is cleared when the mapping ends and must
    // not be kept by callers.
    EXPECT_EQ(image->cpuPixels, nullptr);
    const auto bytes = ReadBack(image->staging, 0);
    // Pixel (1, 2) lies at 2 * 16 + 1 * 4 = byte 36. The bytes there are red, green, blue, alpha,
    // although the call took alpha first.
    EXPECT_EQ((std::vector<std::uint8_t>(bytes.begin() + 2 * 16 + 4, bytes.begin() + 2 * 16 + 8)),
              (std::vector<std::uint8_t>{0x10, 0x20, 0x30, 0x80}));

    // A GPU-only image locked for reading needs C 0x20.
    ImageRef gpu(qv_Image_Create(4, 4, QV_IMAGE_8888, kQvImageCreate_GpuOnly | kQvImageCreate_KeepUncompressed, "gpu",
                                 nullptr));
    ASSERT_TRUE(gpu);
    EXPECT_EQ(qv_Image_LockWhole(gpu.Get(), kQvImageLockRead), kQvImageErrorInvalid);
}

TEST(ImageGpu, CpuOperationsWriteGpuImagesThroughTheirLock) {
    HeadlessGraphics graphics;
    ImageRef source(qv_Image_Create(2, 1, QV_IMAGE_8888, kQvImageCreate_CpuOnly, "source", nullptr));
    ASSERT_TRUE(source);
    // Both source pixels get the same word, so the check is about the order of channels and not
    // about position.
    const std::uint32_t word = 0x80112233;
    std::memcpy(source->cpuPixels, &word, 4);
    std::memcpy(source->cpuPixels + 4, &word, 4);
    ImageRef swizzled(qv_Image_SwizzleTo8888(source.Get(), 2, 1, 0, 0, "swizzled"));
    ASSERT_TRUE(swizzled);
    ASSERT_NE(swizzled->staging, nullptr) << "a device image now";
    // The operation locked its result to write it and must have unlocked it again, or the caller's
    // first lock would be refused.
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
    // A GPU-only image carries no staging texture at rest. The write lock below makes one, and the
    // unlock uses it and lets it go.
    EXPECT_EQ(image->staging, nullptr);
    // A side of 256 gives levels of 256, 128 and so on down to 1, which is nine.
    EXPECT_EQ(DescOf(image->texture).MipLevels, 9u);
    ASSERT_EQ(qv_Image_LockWhole(image.Get(), kQvImageLockWrite), 0);
    ASSERT_NE(image->staging, nullptr);
    // Every 2 x 2 square holds 0, 255 / 255, 0 in each channel.
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x) std::memset(image->cpuPixels + y * image->pitch + x * 4, (x + y) % 2 ? 255 : 0, 4);
    ASSERT_EQ(qv_Image_UnlockWhole(image.Get()), 0);
    EXPECT_EQ(image->staging, nullptr) << "released after the copy";
    const auto level1 = ReadBack(image->texture, 1);
    ASSERT_EQ(level1.size(), 128u * 128u * 4u);
    // The average of 0, 255, 255 and 0 is 127.5, which a byte can't hold. Doubling avoids the
    // fraction: 127 gives 1 and 128 gives 1, while 126 and 129 both give 3 and fail.
    for (std::size_t i = 0; i < level1.size(); ++i) ASSERT_LE(std::abs(2 * int(level1[i]) - 255), 2) << "texel byte " << i;
    // Level 8 is the last, a single texel of 4 bytes. It still has to be about half, since
    // averaging equal greys changes nothing.
    const auto level8 = ReadBack(image->texture, 8);
    ASSERT_EQ(level8.size(), 4u);
    EXPECT_LE(std::abs(2 * int(level8[0]) - 255), 2);

    // A chain the kit cannot rebuild ends the lock all the same and answers 14.
    ImageRef half(qv_Image_Create(8, 8, QV_IMAGE_G16R16F, kQvImageCreate_GpuOnly | kQvImageCreate_KeepUncompressed,
                                  "half", nullptr));
    ASSERT_TRUE(half);
    ASSERT_EQ(qv_Image_LockWhole(half.Get(), kQvImageLockWrite), 0);
    EXPECT_EQ(qv_Image_UnlockWhole(half.Get()), kQvImageErrorOutOfMemory);
    // The failure concerns the mip chain only. The lock flag and the staging texture are cleaned
    // up as on success, otherwise the image could never be locked again.
    EXPECT_FALSE(half->flagsA & kQvImageA_Locked);
    EXPECT_EQ(half->staging, nullptr);
    EXPECT_EQ(qv_Image_LockWhole(half.Get(), kQvImageLockWrite), 0) << "it can be locked again";
    EXPECT_EQ(qv_Image_UnlockWhole(half.Get()), kQvImageErrorOutOfMemory);
}

TEST(ImageGpu, ReleasingALockedImageDropsItsMapping) {
    HeadlessGraphics graphics;
    // A plain pointer is used because the test drops the last reference itself while the lock is
    // still held.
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
    // Only two of the 256 entries are supplied, and both have an alpha of 0 in the input.
    const std::uint32_t colours[2] = {0x00123456, 0x00ABCDEF};
    EXPECT_EQ(qv_Image_SetPalette(image.Get(), colours, 2), 0);
    ASSERT_NE(image->palette, nullptr);
    // With one-bit alpha, entry 0 turns into fully transparent black whatever colour was given.
    // Entry 1 keeps its colour and is made opaque, and entries without a colour are filled with
    // opaque white.
    EXPECT_EQ(image->palette[0], 0u);
    EXPECT_EQ(image->palette[1], 0xFFABCDEFu);
    for (int i = 2; i < 256; ++i) ASSERT_EQ(image->palette[i], 0xFFFFFFFFu) << i;

    ImageRef staging(qv_Image_Create(4, 4, QV_IMAGE_8888, kQvImageCreate_Staging | kQvImageCreate_KeepUncompressed,
                                     "readback", nullptr));
    ASSERT_TRUE(staging);
    // Readable here depends on the kind of texture, not on whether the image has pixels: a staging
    // image passes, while a default-usage texture and a CPU-only image without a texture do not.
    EXPECT_TRUE(qv_Image_IsCpuReadableTexture(staging.Get()));
    ImageRef gpu(qv_Image_Create(4, 4, QV_IMAGE_8888, kQvImageCreate_GpuOnly | kQvImageCreate_KeepUncompressed, "gpu",
                                 nullptr));
    ASSERT_TRUE(gpu);
    EXPECT_FALSE(qv_Image_IsCpuReadableTexture(gpu.Get())) << "a default-usage texture";
    EXPECT_FALSE(qv_Image_IsCpuReadableTexture(image.Get())) << "no texture";

    // Plain pointers without references, kept only to compare after the swap. The swap must move
    // the objects rather than make new ones.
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
    // Allocating gives a bare record. The choice is made from its format and flags together with
    // the device's support table, so no texture is needed.
    ImageRef image(qv_Image_Allocate("choice"));
    image->format = QV_IMAGE_A16B16G16R16;
    // The same image yields the typeless member of the format family from one call and the
    // concrete one from the next.
    EXPECT_EQ(qv_Image_ChooseFormatTypeless(device, image.Get(), false, 0x20), QVDXGI_FORMAT_R16G16B16A16_TYPELESS);
    EXPECT_EQ(qv_Image_ChooseFormat(device, image.Get(), false, 0x20), QVDXGI_FORMAT_R16G16B16A16_UNORM);
    image->format = QV_IMAGE_8888;
    image->flagsA = kQvImageA_HasAlpha;
    EXPECT_EQ(qv_Image_ChooseFormat(device, image.Get(), false, 0x20), QVDXGI_FORMAT_BC3_UNORM);
    // With support for the block format removed, the choice drops to the uncompressed format
    // instead of failing.
    graphics.Device()->SetFormatSupport(QVDXGI_FORMAT_BC3_UNORM, 0);
    EXPECT_EQ(qv_Image_ChooseFormat(device, image.Get(), false, 0x20), QVDXGI_FORMAT_R8G8B8A8_UNORM) << "BC3 off";
    graphics.Device()->ResetFormatSupport();
    image->flagsA = kQvImageA_HasAlpha | kQvImageA_KeepUncompressed;
    EXPECT_EQ(qv_Image_ChooseFormat(device, image.Get(), false, 0x20), QVDXGI_FORMAT_R8G8B8A8_UNORM);
    image->format = QV_IMAGE_DXT1;
    // 0 means that no format fits. It is the same DXT1 case for which texture creation answers
    // kQvImageErrorNoFormat.
    EXPECT_EQ(qv_Image_ChooseFormat(device, image.Get(), true, 0x20), 0u);

    image->kind = kQvImageKind2D;
    image->flagsA = kQvImageA_RenderTarget;
    // The full mask is the basic one plus 0x200. When the image below becomes a cube without mips,
    // 0x20 changes to 0x80 and the bits 0x3000 drop out, so 0x7020 turns into 0x4080.
    EXPECT_EQ(qv_Image_BasicFormatSupport(image.Get()), 0x7020u);
    EXPECT_EQ(qv_Image_FullFormatSupport(image.Get()), 0x7220u);
    image->flagsB = kQvImageB_NoMips;
    image->kind = kQvImageKindCube;
    EXPECT_EQ(qv_Image_BasicFormatSupport(image.Get()), 0x4080u);
    EXPECT_EQ(qv_Image_FullFormatSupport(image.Get()), 0x4280u);
}

TEST(ImageGpu, TextureRoles) {
    // The role comes from the end of the name, in either case, with the extension ignored. A name
    // that consists only of the suffix has no role. The normal-map format gives the normal role
    // without a suffix, but not to an image without a name.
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

// The image record and the image list: names, creation flags, CPU pixels, chains and views, the leak
// report, and the descriptions that are refused.
namespace image_object_test {

using qv_image_test::ImageRef;

class ImageObject : public ::testing::Test {
protected:
    void SetUp() override {
        qv_ImageMaps_Open();
        // The count is taken as found instead of being assumed to be 0, because images of other
        // tests may still be listed.
        m_listed = qv_ImageMaps_GetCount();
    }
    // Runs after the body's image references are gone, so a reference that a test forgets to
    // release shows up here as a difference.
    void TearDown() override { EXPECT_EQ(qv_ImageMaps_GetCount(), m_listed) << "every image of the test was released"; }
    int m_listed = 0;
};

TEST_F(ImageObject, NamesAndHashes) {
    // The extension is cut before the name is stored, and the hash is taken from the cut name.
    // Hashing the full file name would give another value.
    ImageRef body(qv_Image_Allocate("textures\\car\\body.img"));
    EXPECT_STREQ(body->name, "textures\\car\\body");
    EXPECT_EQ(body->nameHash, qv_HashNameRotXor("textures\\car\\body"));
    ImageRef plain(qv_Image_Allocate("dir.x\\plain"));
    EXPECT_STREQ(plain->name, "dir.x\\plain") << "a dot in a folder is no extension";
    ImageRef unnamed(qv_Image_Allocate(nullptr));
    EXPECT_EQ(unnamed->name, nullptr);
    // An image without a name gets a hash of all ones.
    EXPECT_EQ(unnamed->nameHash, 0xFFFFFFFFu);

    qv_Image_SetRequestedName(body.Get(), "BODY.IMG");
    // The requested name isn't a copy: it points into the full name, at the tail that matches
    // without regard to case or extension. It is therefore valid only as long as the full name is.
    EXPECT_EQ(body->requestedName, body->name + std::strlen("textures\\car\\"));
    qv_Image_SetRequestedName(body.Get(), "wheel.img");
    EXPECT_STREQ(body->requestedName, "body") << "no matching tail leaves it unchanged";
    // Lookup ignores case but needs the whole name; one letter less finds nothing.
    EXPECT_EQ(qv_ImageMaps_FindByName("TEXTURES\\CAR\\BODY"), body.Get());
    EXPECT_EQ(qv_ImageMaps_FindByName("textures\\car\\bod"), nullptr);
    // This works because the requested name was set to the tail "body" above, and the refused
    // "wheel.img" left it there.
    EXPECT_EQ(qv_ImageMaps_FindByRequestedName("Body"), body.Get());
    EXPECT_EQ(qv_Image_GetName(nullptr), nullptr);
}

TEST_F(ImageObject, CreationFlagsBecomeFlagBytes) {
    qvTextureDesc desc;
    qv_TextureDesc_Init(&desc);
    EXPECT_EQ(desc.depth, 1);
    EXPECT_EQ(desc.sampleWord, 1);

    // A CPU-only render target: its flag bytes gain 0x1, 0x4 and 0x8, its creation flags stay as given.
    ImageRef target(qv_Image_Create(8, 8, QV_IMAGE_8888, kQvImageCreate_RenderTarget | kQvImageCreate_CpuOnly, "rt", nullptr));
    ASSERT_TRUE(target);
    EXPECT_EQ(target->creationFlags, kQvImageCreate_RenderTarget | kQvImageCreate_CpuOnly);
    // The alpha flag comes from the 8888 format; the remaining ones follow from the request for a
    // render target. The 888 staging image below gets no alpha flag.
    EXPECT_EQ(target->flagsA, kQvImageA_GpuOnly | kQvImageA_KeepUncompressed | kQvImageA_Flag80 |
                                  kQvImageA_RenderTarget | kQvImageA_HasAlpha);
    ImageRef staging(qv_Image_Create(8, 8, QV_IMAGE_888, kQvImageCreate_Staging | kQvImageCreate_CpuOnly, "s", nullptr));
    ASSERT_TRUE(staging);
    EXPECT_EQ(staging->flagsA, kQvImageA_GpuOnly);
    EXPECT_EQ(staging->flagsE, kQvImageE_Staging);

    ImageRef cube(qv_Image_Create(256, 64, QV_IMAGE_8888, kQvImageCreate_Cube | kQvImageCreate_CpuOnly, "cube", nullptr));
    ASSERT_TRUE(cube);
    EXPECT_EQ(cube->kind, kQvImageKindCube);
    // The faces of a cube are square, so the height of 64 that was asked for is replaced by the
    // width.
    EXPECT_EQ(cube->height, 256);

    ImageRef rgb(qv_Image_Create(10, 3, QV_IMAGE_888, kQvImageCreate_CpuOnly, "rgb", nullptr));
    ASSERT_TRUE(rgb);
    // In CPU memory an 888 pixel takes 4 bytes, as bytesPerPixel says, so a row of 10 is 40 bytes
    // and not 30.
    EXPECT_EQ(rgb->pitch, 40u);
    EXPECT_EQ(rgb->bytesPerPixel, 4);
    EXPECT_NE(rgb->cpuPixels, nullptr);

    ImageRef alpha(qv_Image_Create(4, 4, QV_IMAGE_ALPHA, kQvImageCreate_CpuOnly | kQvImageCreate_SRGB | kQvImageCreate_Array,
                                   "a", nullptr));
    ASSERT_TRUE(alpha);
    EXPECT_EQ(alpha->flagsD, kQvImageD_AlphaOnly | kQvImageD_SRGB);
    EXPECT_EQ(alpha->flagsE, kQvImageE_Array);

    // The global switch adds 0x8 to every creation.
    qv_Image_SetAddFlag8ToAll(true);
    ImageRef switched(qv_Image_Create(4, 4, QV_IMAGE_8888, kQvImageCreate_CpuOnly, "w", nullptr));
    // Switched off again before anything is asserted. A fatal failure leaves the test at once and
    // would otherwise carry the global switch into later tests.
    qv_Image_SetAddFlag8ToAll(false);
    ASSERT_TRUE(switched);
    EXPECT_TRUE(switched->flagsA & kQvImageA_Flag80);
}

TEST_F(ImageObject, RefusedDescriptions) {
    // The overflow row needs the cube flag: 32767 * 32767 * 4 is 4,294,705,156 and still fits in
    // 32 bits, and only the six faces take it beyond them.
    struct Case {
        const char* what;
        int width, height, format;
        std::uint32_t flags;
        int error;
    } cases[] = {
        {"a CPU-only format without CPU size", 16, 16, QV_IMAGE_DXT1, kQvImageCreate_CpuOnly, kQvImageErrorNoFormat},
        {"a size whose bytes overflow 32 bits", 32767, 32767, QV_IMAGE_8888, kQvImageCreate_Cube | kQvImageCreate_CpuOnly,
         kQvImageErrorNoFormat},
        {"a side beyond 16 bits", 40000, 4, QV_IMAGE_8888, kQvImageCreate_CpuOnly, kQvImageErrorNoFormat},
        {"no side", 0, 4, QV_IMAGE_8888, kQvImageCreate_CpuOnly, kQvImageErrorNoFormat},
        {"a GPU image without device", 4, 4, QV_IMAGE_8888, 0, kQvImageErrorNoDevice},
    };
    for (const Case& c : cases) {
        // The error is stored globally and may hold the previous case's code, so it is cleared
        // before each creation.
        qv_Image_SetError(0);
        const int before = qv_Image_GetCount();
        EXPECT_EQ(qv_Image_Create(c.width, c.height, c.format, c.flags, "refused", nullptr), nullptr) << c.what;
        EXPECT_EQ(qv_Image_GetError(), c.error) << c.what;
        EXPECT_EQ(qv_Image_GetCount(), before) << c.what << ": the image made for it is freed";
        EXPECT_EQ(qv_ImageMaps_FindByName("refused"), nullptr) << c.what;
    }
    // An existing image is left to its caller.
    ImageRef existing(qv_Image_Allocate("existing"));
    // When an image is passed in, failure still returns null, but the image isn't released: the
    // caller's reference stays good and the image stays listed.
    EXPECT_EQ(qv_Image_Create(16, 16, QV_IMAGE_DXT1, kQvImageCreate_CpuOnly, nullptr, existing.Get()), nullptr);
    EXPECT_EQ(qv_ImageMaps_FindByName("existing"), existing.Get());
    // Null images give null, false or nothing.
    EXPECT_EQ(qv_Image_TryAddRef(nullptr), nullptr);
    EXPECT_EQ(qv_Image_Release(nullptr), nullptr);
    EXPECT_FALSE(qv_Image_IsReady(nullptr));
    EXPECT_FALSE(qv_Image_UploadIfNeeded(nullptr));
    EXPECT_FALSE(qv_Image_InitFromDesc(nullptr, nullptr));
    EXPECT_EQ(qv_Image_CreateFromDesc(nullptr, nullptr), nullptr);
    // There is no result to compare; the call only has to return.
    qv_Image_SetName(nullptr, "x");
}

TEST_F(ImageObject, ChainsCountOnTheirRoot) {
    // Plain pointers, since the chain is owned as a whole through its root. One reference holder
    // per member would release the root three times.
    qvImage* root = qv_Image_Allocate("chain");
    qvImage* second = qv_Image_Allocate("chain #1");
    qvImage* third = qv_Image_Allocate("chain #2");
    // The links are set in both directions: releasing a member has to walk back to the root, and
    // freeing the root has to walk forward to the others.
    root->next = second;
    second->previous = root;
    second->next = third;
    third->previous = second;
    EXPECT_EQ(qv_Image_TryAddRef(third), root);
    EXPECT_EQ(root->GetRefCount(), 2);
    EXPECT_EQ(qv_Image_Release(third), root) << "releasing any member counts on the root";
    EXPECT_EQ(root->GetRefCount(), 1);
    // The members' own counts stay at 1 throughout and decide nothing; only the root's count
    // moves.
    EXPECT_EQ(second->GetRefCount(), 1);
    const int before = qv_Image_GetCount();
    // This drops the root from 1 to 0 although the second member is the one passed. All three
    // images go, so none of the pointers may be used afterwards.
    EXPECT_EQ(qv_Image_Release(second), nullptr) << "the chain dies with its root's last reference";
    EXPECT_EQ(qv_Image_GetCount(), before - 3);
    EXPECT_EQ(qv_ImageMaps_FindByName("chain #2"), nullptr);
}

TEST_F(ImageObject, ViewsHoldTheirPage) {
    ImageRef page(qv_Image_Allocate("page"));
    qvImage* view = qv_Image_Allocate("view");
    view->parent = page.Get();
    // Setting the parent alone takes no reference, so the test adds it by hand. The view's end
    // gives it back, and without it the page's count would drop one too far.
    page->AddRef();  // the view's own reference on its page, taken when a view is made
    EXPECT_EQ(page->GetRefCount(), 2);
    EXPECT_EQ(qv_Image_TryAddRef(view), view);
    EXPECT_EQ(qv_Image_TryAddRef(view), view);
    // The page's count goes from 2 to 4 with the two references above, back to 2 with the two
    // releases, and to 1 when the view itself dies.
    EXPECT_EQ(page->GetRefCount(), 4) << "each reference on the view adds one on the page";
    qv_Image_Release(view);
    qv_Image_Release(view);
    EXPECT_EQ(page->GetRefCount(), 2);
    EXPECT_EQ(qv_Image_Release(view), nullptr);
    EXPECT_EQ(page->GetRefCount(), 1) << "the page is back at its own count";
}

TEST_F(ImageObject, WhatMaterialsReadThroughTheResourceFace) {
    ImageRef page(qv_Image_Allocate("page.tga"));
    // The same object seen through its base class, so the calls below go through the interface
    // that every GPU resource has.
    QV::Graphics::GpuResource* resource = page.Get();
    EXPECT_STREQ(resource->GetResourceName(), "page");
    EXPECT_EQ(resource->GetAtlasRectangle(), nullptr);
    page->atlasRect = new qvAtlasRect{1, 2, 3, 4, 0.5f, 0.25f, 0.125f, 0.0625f};
    ASSERT_NE(resource->GetAtlasRectangle(), nullptr);
    // The rectangle is handed out as a row of floats over the whole record, so its fifth member is
    // index 4 and its eighth is index 7.
    EXPECT_EQ(resource->GetAtlasRectangle()[4], 0.5f);
    EXPECT_EQ(resource->GetAtlasRectangle()[7], 0.0625f);
    page->width = 64;
    page->height = 32;
    EXPECT_EQ(resource->GetImageHeight(), 32);
    // A newly allocated image counts as ready, so the wait below can't block.
    EXPECT_TRUE(resource->IsReadyForUse());
    resource->WaitUntilReadyForUse();  // ready: returns at once
}

TEST_F(ImageObject, TryAddRefRefusesAnImageOnItsWayOut) {
    // An image whose count reached 0 is still listed while its destructor waits for it to be ready;
    // nobody may take it back meanwhile.
    qvImage* image = qv_Image_Allocate("leaving");
    // Marking the image as not ready holds its destructor back, which keeps the moment between
    // count 0 and destruction open for as long as the test needs.
    qv_Image_SetReady(image, false);
    image->width = 0;
    // The release needs a thread of its own, because it doesn't return until the image becomes
    // ready.
    std::thread releaser([image] { qv_Image_Release(image); });
    while (qv_ImageMaps_FindByName("leaving") != nullptr) std::this_thread::yield();
    // Removed from the list at count 0; the destructor now waits for readiness.
    EXPECT_EQ(qv_Image_TryAddRef(image), nullptr);
    // Must come before the join: the releasing thread waits for this, and joining first would
    // block forever. After it the image may be gone at any time and must not be touched.
    qv_Image_SetReady(image, true);
    releaser.join();
}

TEST_F(ImageObject, LeakReport) {
    char buffer[kQvImageMapsReportChars];
    qv_files_test::LogCapture log;
    // With the library closed there is nothing to walk, so the report answers 0 and says why in
    // the caller's buffer.
    qv_ImageMaps_Close();
    EXPECT_EQ(qv_ImageMaps_ReportLeaks(buffer), 0);
    EXPECT_STREQ(buffer, "ImageMaps::Image map library not open.");
    qv_ImageMaps_Open();
    EXPECT_EQ(qv_ImageMaps_ReportLeaks(buffer), 0);
    EXPECT_EQ(log.Lines(), "") << "nothing listed, nothing logged";
    {
        ImageRef named(qv_Image_Allocate("a"));
        ImageRef unnamed(qv_Image_Allocate(nullptr));
        // The return value is the number of images still listed, and an image without a name
        // counts as well.
        EXPECT_EQ(qv_ImageMaps_ReportLeaks(buffer), 2);
    }
    // The count in the text is exact, so any other image still listed at that moment would change
    // it. Named images come out by name, the others with a fixed sentence.
    EXPECT_EQ(log.Lines(), "ImageMaps::Not all image maps were deleted. qvgImage_count == 2\n"
                           "Image map not deleted, name[a].\n"
                           "Image map not deleted, there was no name availble.\n"
                           "\n");
}

TEST_F(ImageObject, ForEachLockedMayReleaseTheImagesItVisits) {
    // The returned pointers are dropped on purpose: the single reference of each image is released
    // later by the callback, which finds the images through the list.
    for (int i = 0; i < 4; ++i) qv_Image_Allocate(("walked " + std::to_string(i)).c_str());
    std::vector<std::string> seen;
    // The callback drops the last reference of every walked image: each leaves the list under the same
    // write lock, and the walk carries on with the next.
    qv_ImageMaps_ForEachLocked(
        [](qvImage* image, void* user) {
            // The name is checked for null first, since unnamed images are listed too. The prefix
            // keeps the callback from releasing images that aren't this test's.
            if (image->name && std::strncmp(image->name, "walked", 6) == 0) {
                static_cast<std::vector<std::string>*>(user)->push_back(image->name);
                qv_Image_Release(image);
            }
            // 0 keeps the walk going; any other value ends it and becomes the result.
            return 0;
        },
        &seen);
    // The images are visited in the order in which they were made, and none is skipped although
    // each one leaves the list during its own visit.
    EXPECT_EQ(seen, (std::vector<std::string>{"walked 0", "walked 1", "walked 2", "walked 3"}));
    ImageRef one(qv_Image_Allocate("one"));
    // Needs at least one image in the list, otherwise the callback would never run and there would
    // be no answer to pass on.
    EXPECT_EQ(qv_ImageMaps_ForEachLocked([](qvImage*, void*) { return 7; }, nullptr), 7) << "the first non-zero answer";
}

TEST_F(ImageObject, ListChurnFromSeveralThreads) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < 200; ++i) {
                // Thread number and counter make each of the 4 * 200 = 800 names unique, so a
                // lookup must find this thread's own image and never another's.
                const std::string name = "churn " + std::to_string(t) + " " + std::to_string(i);
                qvImage* image = qv_Image_Allocate(name.c_str());
                EXPECT_EQ(qv_ImageMaps_FindByName(name.c_str()), image);
                // Walks the list while the other threads add and remove images, which is the
                // overlap that the locking has to withstand.
                qv_ImageMaps_Accumulate();
                qv_Image_Release(image);
            }
        });
    }
    // Every thread must have ended before the body does, since the fixture's TearDown then
    // compares the number of listed images.
    for (std::thread& thread : threads) thread.join();
}

}  // namespace image_object_test

// PNG and JPEG pictures into images, and images written as PNG files, over the headless device.
namespace {

using qv_image_test::HeadlessGraphics;
using qv_image_test::ImageRef;

// ---- PNG files made here with libpng ---------------------------------------------------------------------

using qv_test::EncodePng;
using qv_test::PngPicture;

struct Rgba {
    std::uint8_t r, g, b, a;
    // The pixel lists are compared as whole vectors, which needs this operator for their elements.
    bool operator==(const Rgba& other) const {
        return r == other.r && g == other.g && b == other.b && a == other.a;
    }
};

// Every pixel of an image through its lock and its layout.
std::vector<Rgba> PixelsOf(qvImage* image) {
    std::vector<Rgba> out;
    // If the lock is refused the list stays empty. It then can't equal the expected pixels, and
    // the calling test reports the failure.
    if (qv_Image_LockWhole(image, kQvImageLockRead) != 0) return out;
    for (int y = 0; y < image->height; ++y)
        for (int x = 0; x < image->width; ++x) {
            Rgba p{};
            qv_Image_GetPixel(image, x, y, &p.a, &p.r, &p.g, &p.b);
            // Pixels are collected row by row from the top, the same order in which the tests
            // write their samples and expectations.
            out.push_back(p);
        }
    qv_Image_UnlockWhole(image);
    return out;
}

class ImagePictures : public ::testing::Test {
protected:
    // Made before each test body and destroyed after it, so pictures created with default flags
    // find a device to finalise their texture on.
    HeadlessGraphics graphics;
};

TEST_F(ImagePictures, ARedRgbPngBecomesAn888ImageOfOpaqueRed) {
    PngPicture picture;
    for (int i = 0; i < 4; ++i) picture.samples.insert(picture.samples.end(), {255, 0, 0});
    const std::vector<std::uint8_t> file = EncodePng(picture);
    ImageRef image(qv_Image_CreateFromPngMemory(file.data(), file.size(), 0, nullptr));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->format, QV_IMAGE_888);
    EXPECT_EQ(image->width, 2);
    EXPECT_EQ(image->height, 2);
    EXPECT_STREQ(image->requestedName.load(), "png");
    EXPECT_NE(image->texture, nullptr) << "the texture is finalised";
    ASSERT_EQ(qv_Image_LockWhole(image.Get(), kQvImageLockRead), 0);
    for (int y = 0; y < 2; ++y) {
        // Rows are stepped by the image's own pitch, because a mapped texture may have rows longer
        // than its pixels.
        const std::uint8_t* row = image->cpuPixels + y * image->pitch;
        EXPECT_EQ(std::vector<std::uint8_t>(row, row + 8), (std::vector<std::uint8_t>{255, 0, 0, 255, 255, 0, 0, 255}));
    }
    qv_Image_UnlockWhole(image.Get());
}

TEST_F(ImagePictures, EveryKindOfPngIsExpandedToEightBitRgbOrRgba) {
    // Each case gives a picture to encode, the engine format it must become and its pixels.
    // Pictures without any alpha become 888 and the others 8888, while the pixels always read back
    // with four channels.
    struct Case {
        const char* name;
        PngPicture picture;
        int format;
        std::vector<Rgba> expected;
    };
    PngPicture grey;
    grey.colourType = PNG_COLOR_TYPE_GRAY;
    grey.samples = {0, 85, 170, 255};
    PngPicture greyAlpha;
    greyAlpha.colourType = PNG_COLOR_TYPE_GRAY_ALPHA;
    // Grey and alpha alternate, so the first pixel is grey 10 with alpha 20, and the grey value is
    // repeated in red, green and blue.
    greyAlpha.samples = {10, 20, 30, 40, 50, 60, 70, 80};
    PngPicture palette;
    palette.colourType = PNG_COLOR_TYPE_PALETTE;
    palette.bitDepth = 2;
    palette.palette = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {9, 9, 9}};
    // At 2 bits a pixel a row of two fills only the upper half of its byte, and the encoder's
    // division gives 2 samples / 2 rows = 1 byte a row.
    palette.samples = {0x10, 0xB0};  // indices 0, 1 | 2, 3 in the top bits
    // Copies the palette picture, so this case differs only in the transparency list and shows
    // that the list alone changes 888 to 8888.
    PngPicture keyed = palette;
    keyed.transparency = {255, 128};
    PngPicture deep;
    deep.bitDepth = 16;
    deep.colourType = PNG_COLOR_TYPE_RGB_ALPHA;
    deep.width = 1;
    deep.height = 1;
    // A single pixel: the low bytes 0x34, 0x78 and 0xBC are dropped, leaving 0x12, 0x56 and 0x9A
    // with full alpha.
    deep.samples = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xFF, 0xFF};
    PngPicture deepGrey;
    deepGrey.bitDepth = 16;
    deepGrey.colourType = PNG_COLOR_TYPE_GRAY;
    // The values tell cutting from rounding: 0x00FF is closest to 1 in 8 bits, but the expected
    // result is 0x00, the high byte. In the same way 0x2001 gives 0x20 and 0xC03F gives 0xC0.
    deepGrey.samples = {0x00, 0xFF, 0x20, 0x01, 0x80, 0x80, 0xC0, 0x3F};
    PngPicture interlaced;
    interlaced.width = interlaced.height = 9;
    interlaced.interlaced = true;
    // The red value equals y * 9 + x, so every pixel is different and any mix-up between the
    // interlace passes becomes visible.
    for (int i = 0; i < 81; ++i) interlaced.samples.insert(interlaced.samples.end(), {std::uint8_t(i), 7, 200});

    std::vector<Rgba> interlacedPixels;
    for (int i = 0; i < 81; ++i) interlacedPixels.push_back({std::uint8_t(i), 7, 200, 255});
    const std::vector<Case> cases = {
        {"grey", grey, QV_IMAGE_888, {{0, 0, 0, 255}, {85, 85, 85, 255}, {170, 170, 170, 255}, {255, 255, 255, 255}}},
        {"grey and alpha", greyAlpha, QV_IMAGE_8888, {{10, 10, 10, 20}, {30, 30, 30, 40}, {50, 50, 50, 60}, {70, 70, 70, 80}}},
        {"palette", palette, QV_IMAGE_888, {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {9, 9, 9, 255}}},
        {"palette with transparency", keyed, QV_IMAGE_8888,
         {{255, 0, 0, 255}, {0, 255, 0, 128}, {0, 0, 255, 255}, {9, 9, 9, 255}}},
        {"16-bit", deep, QV_IMAGE_8888, {{0x12, 0x56, 0x9A, 0xFF}}},
        {"16-bit grey", deepGrey, QV_IMAGE_888,
         {{0x00, 0x00, 0x00, 255}, {0x20, 0x20, 0x20, 255}, {0x80, 0x80, 0x80, 255}, {0xC0, 0xC0, 0xC0, 255}}},
        {"interlaced", interlaced, QV_IMAGE_888, interlacedPixels},
    };
    for (const Case& c : cases) {
        const std::vector<std::uint8_t> file = EncodePng(c.picture);
        // An empty file means that libpng refused the picture, which is a mistake in the table and
        // not in the decoder being tested.
        ASSERT_FALSE(file.empty()) << c.name;
        ImageRef image(qv_Image_CreateFromPngMemory(file.data(), file.size(), 0, "picture"));
        ASSERT_TRUE(image) << c.name;
        EXPECT_EQ(image->format, c.format) << c.name;
        EXPECT_EQ(PixelsOf(image.Get()), c.expected) << c.name;
    }
}

TEST_F(ImagePictures, ACpuOnlyPictureGetsItsColoursInItsOwnLayout) {
    PngPicture picture;
    picture.samples = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    const std::vector<std::uint8_t> file = EncodePng(picture);
    ImageRef image(qv_Image_CreateFromPngMemory(file.data(), file.size(), kQvImageCreate_CpuOnly, "cpu"));
    ASSERT_TRUE(image);
    // Without a texture the pixels come from CPU memory, whose byte order may differ from the
    // device's. Reading them through GetPixel keeps the expected values free of that order.
    EXPECT_EQ(image->texture, nullptr);
    EXPECT_EQ(PixelsOf(image.Get()), (std::vector<Rgba>{{1, 2, 3, 255}, {4, 5, 6, 255}, {7, 8, 9, 255}, {10, 11, 12, 255}}));
}

TEST_F(ImagePictures, DataCutShortOrNotAPngLeavesNothing) {
    PngPicture picture;
    picture.width = picture.height = 16;
    // The samples step by 13 and are cut to a byte, so they run through all 256 values before
    // repeating.
    for (int i = 0; i < 16 * 16 * 3; ++i) picture.samples.push_back(static_cast<std::uint8_t>(i * 13));
    const std::vector<std::uint8_t> file = EncodePng(picture);
    const int before = qv_Image_GetCount();
    // The last size leaves out a single byte, the end of the closing chunk's checksum. Even with
    // all the pixel data present, such a file is refused.
    for (std::size_t size : {std::size_t{0}, std::size_t{8}, std::size_t{40}, file.size() / 2, file.size() - 1})
        EXPECT_EQ(qv_Image_CreateFromPngMemory(file.data(), size, 0, nullptr), nullptr) << size;
    const std::string junk(200, 'x');
    // 200 bytes are long enough for a signature and a header, so this is refused for its content
    // and not for its length.
    EXPECT_EQ(qv_Image_CreateFromPngMemory(junk.data(), junk.size(), 0, nullptr), nullptr);
    EXPECT_EQ(qv_Image_CreateFromPngMemory(nullptr, 10, 0, nullptr), nullptr);
    EXPECT_EQ(qv_Image_GetCount(), before);

    // A header claiming more pixels than its bytes could ever hold is refused before anything is made.
    PngPicture claim;
    claim.width = 16384;
    claim.height = 1;
    claim.colourType = PNG_COLOR_TYPE_GRAY;
    claim.bitDepth = 1;
    // 16384 pixels of one bit are 2048 bytes a row, all zero, which compresses to very little.
    claim.samples.assign(16384 / 8, 0);
    std::vector<std::uint8_t> big = EncodePng(claim);
    ASSERT_FALSE(big.empty());
    // The IHDR's height (offset 20) raised to the largest side: 16384 x 16384 pixels in a few bytes.
    big[20] = 0;
    big[21] = 0;
    // The only byte that isn't 0: 0x40 in the third place of a big-endian number is 0x4000, or
    // 16384 rows where the data holds one.
    big[22] = 0x40;
    big[23] = 0;
    EXPECT_EQ(qv_Image_CreateFromPngMemory(big.data(), big.size(), 0, nullptr), nullptr);
    EXPECT_EQ(qv_Image_GetCount(), before);
}

// Makes a flat picture of one or three components. A flat picture is predictable after lossy
// coding, so tests can compare against the value within a small margin.
std::vector<std::uint8_t> Jpeg(std::uint32_t width, std::uint32_t height, std::uint32_t components, std::uint8_t value) {
    std::vector<std::uint8_t> pixels(std::size_t{width} * height * components, value);
    const qvJpegImage picture{pixels.data(), width, height, components};
    std::uint8_t* coded = nullptr;
    std::size_t size = 0;
    EXPECT_TRUE(qv_Jpeg_Encode(&picture, 95, &coded, &size, nullptr));
    // The bytes are copied before the coder's buffer is released on the next line; the returned
    // vector is independent of it.
    std::vector<std::uint8_t> out(coded, coded + size);
    qv_Jpeg_Free(coded);
    return out;
}

TEST_F(ImagePictures, JpegPicturesInMemory) {
    const std::vector<std::uint8_t> colour = Jpeg(64, 32, 3, 120);
    // Size first and data second, unlike the PNG function, so a call copied from one to the other
    // needs its arguments swapped.
    ImageRef image(qv_Image_CreateFromJpegMemory(colour.size(), colour.data(), 0, nullptr));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->format, QV_IMAGE_888);
    EXPECT_STREQ(image->requestedName.load(), "jpg");
    // No creation flags were passed; the loader itself makes the image GPU-only.
    EXPECT_TRUE(image->flagsA & kQvImageA_GpuOnly);

    const std::vector<std::uint8_t> grey = Jpeg(64, 64, 1, 77);
    ImageRef greyImage(qv_Image_CreateFromJpegMemory(grey.size(), grey.data(), kQvImageCreate_CpuOnly, "grey"));
    ASSERT_TRUE(greyImage);
    EXPECT_EQ(greyImage->format, QV_IMAGE_8888);
    for (const Rgba& p : PixelsOf(greyImage.Get())) {
        EXPECT_NEAR(p.r, 77, 2);
        // Grey is spread evenly over the three channels, so they must match each other exactly
        // even where the level itself is slightly off.
        EXPECT_EQ(p.r, p.g);
        EXPECT_EQ(p.r, p.b);
        EXPECT_EQ(p.a, 255);
    }

    const int before = qv_Image_GetCount();
    // A JPEG cut in half is refused as a whole; no partly decoded image comes back, and the count
    // below shows that none is left over.
    EXPECT_EQ(qv_Image_CreateFromJpegMemory(colour.size() / 2, colour.data(), 0, nullptr), nullptr);
    EXPECT_EQ(qv_Image_GetCount(), before);
}

// ---- PNG files ----------------------------------------------------------------------------------------------

struct ReadBackPng {
    std::uint32_t width = 0, height = 0;
    // Starts at a value that no PNG has, so a failed read can't be mistaken for a grey picture,
    // whose colour type is 0.
    int colourType = -1;
    std::vector<std::uint8_t> samples;
    std::vector<std::string> chunks;  // in file order
};

ReadBackPng ReadPngFile(const std::filesystem::path& path) {
    ReadBackPng out;
    const std::vector<std::uint8_t> bytes = qv_test::ReadBytes(path);
    // The chunk order, straight from the file.
    for (std::size_t at = 8; at + 8 <= bytes.size();) {
        // The file is walked by hand because libpng doesn't tell in which order the chunks stood.
        // Each step is the length plus 12 for the length field, the type and the checksum, and the
        // walk starts behind the 8-byte signature.
        const std::uint32_t length = (bytes[at] << 24) | (bytes[at + 1] << 16) | (bytes[at + 2] << 8) | bytes[at + 3];
        out.chunks.emplace_back(reinterpret_cast<const char*>(&bytes[at + 4]), 4);
        at += 12 + length;
    }
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return out;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // On a libpng error the read struct is destroyed and the file closed here, since the lines at
    // the end of the function are then never reached.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(file);
        return out;
    }
    png_init_io(png, file);
    png_read_info(png, info);
    out.width = png_get_image_width(png, info);
    out.height = png_get_image_height(png, info);
    out.colourType = png_get_color_type(png, info);
    const std::size_t rowBytes = png_get_rowbytes(png, info);
    // The row size comes from libpng for the format as stored: 2 RGBA pixels give 8 bytes and 2
    // RGB pixels give 6, with no padding between rows.
    out.samples.resize(rowBytes * out.height);
    for (std::uint32_t y = 0; y < out.height; ++y) png_read_row(png, out.samples.data() + rowBytes * y, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    return out;
}

class ImagePngFiles : public ImagePictures {
protected:
    // The PNG writer goes through the engine's file layer, which is started here before each test.
    void SetUp() override { qv_File_Init(); }
    qv_test::TempFolder folder;
};

TEST_F(ImagePngFiles, AnImageIsWrittenWithItsOwnPixelsLeftAsTheyWere) {
    PngPicture picture;
    picture.colourType = PNG_COLOR_TYPE_RGB_ALPHA;
    // Sixteen different values, so that swapped channels, swapped rows or a lost alpha can't go
    // unnoticed in the saved file.
    picture.samples = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    const std::vector<std::uint8_t> file = EncodePng(picture);
    ImageRef image(qv_Image_CreateFromPngMemory(file.data(), file.size(), 0, nullptr));
    ASSERT_TRUE(image);
    // Taken before saving, so that the comparison afterwards shows whether the writer changed the
    // image while converting it for the file.
    const std::vector<Rgba> before = PixelsOf(image.Get());
    const std::string path = folder / "saved";
    ASSERT_EQ(qv_Image_SavePng(image.Get(), path.c_str()), 0);
    EXPECT_EQ(PixelsOf(image.Get()), before) << "the image's pixels are not converted in place";
    const ReadBackPng saved = ReadPngFile(path + ".png");
    EXPECT_EQ(saved.width, 2u);
    EXPECT_EQ(saved.colourType, PNG_COLOR_TYPE_RGB_ALPHA);
    EXPECT_EQ(saved.samples, picture.samples);
    // Checked with ASSERT because the lines below index the first two chunks and the last.
    ASSERT_GE(saved.chunks.size(), 3u);
    EXPECT_EQ(saved.chunks[0], "IHDR");
    // The engine's own chunk stands directly behind the header. Its lower-case first letter marks
    // it as ancillary, so other readers may ignore it.
    EXPECT_EQ(saved.chunks[1], "qvBi");
    EXPECT_EQ(saved.chunks.back(), "IEND");
    // The same image written twice gives the same file.
    ASSERT_EQ(qv_Image_SavePng(image.Get(), (folder / "again").c_str()), 0);
    // Comparing all bytes also shows that nothing that varies from one save to the next, such as
    // the file's name, gets into the file.
    EXPECT_EQ(qv_test::ReadBytes(folder / "again.png"), qv_test::ReadBytes(path + ".png"));

    // An 888 image is written as RGB.
    PngPicture rgb;
    rgb.samples = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120};
    const std::vector<std::uint8_t> rgbFile = EncodePng(rgb);
    ImageRef rgbImage(qv_Image_CreateFromPngMemory(rgbFile.data(), rgbFile.size(), kQvImageCreate_CpuOnly, nullptr));
    ASSERT_EQ(qv_Image_SavePng(rgbImage.Get(), (folder / "rgb").c_str()), 0);
    const ReadBackPng savedRgb = ReadPngFile(folder / "rgb.png");
    // The CPU image holds 4 bytes a pixel, but the file gets three channels, and its samples equal
    // the twelve bytes that went in.
    EXPECT_EQ(savedRgb.colourType, PNG_COLOR_TYPE_RGB);
    EXPECT_EQ(savedRgb.samples, rgb.samples);
}

TEST_F(ImagePngFiles, RefusalsAndTheirCodes) {
    ImageRef alpha(qv_Image_Create(4, 4, QV_IMAGE_ALPHA, kQvImageCreate_CpuOnly, "alpha", nullptr));
    ASSERT_TRUE(alpha);
    const std::string alphaPath = folder / "alpha";
    EXPECT_EQ(qv_Image_SavePng(alpha.Get(), alphaPath.c_str()), 30);
    // The format is refused before the file is made, or the file is removed again; in either case
    // nothing is left on disk.
    EXPECT_FALSE(std::filesystem::exists(alphaPath + ".png"));

    ImageRef colour(qv_Image_Create(4, 4, QV_IMAGE_8888, kQvImageCreate_CpuOnly, "colour", nullptr));
    ASSERT_TRUE(colour);
    EXPECT_EQ(qv_Image_SavePng(colour.Get(), (folder / "missing/x").c_str()), 57);
    // A name of 511 characters or more with ".png" is refused; one character less is written.
    std::string longName = folder.Path() + "/";
    // Counting the folder and ".png", this comes to kQvPngMaxPathChars + 1 characters, the
    // shortest name that is refused. Removing one character afterwards gives the longest that is
    // accepted.
    longName += std::string(kQvPngMaxPathChars - 4 - longName.size() + 1, 'n');
    EXPECT_EQ(qv_Image_SavePng(colour.Get(), longName.c_str()), 57);
    longName.pop_back();
    // The name is cut into folders, since a file system keeps 255 characters a name.
    for (std::size_t at = folder.Path().size() + 200; at < longName.size() - 10; at += 200) {
        // The separator replaces a character and is not inserted, so the length stays at the limit
        // while no part of the path gets longer than about 200 characters.
        longName[at] = '/';
        // The folders have to exist before saving, since a missing folder is answered with the
        // same 57 as a long name and would hide the result.
        std::filesystem::create_directories(longName.substr(0, at));
    }
    EXPECT_EQ(qv_Image_SavePng(colour.Get(), longName.c_str()), 0);
}

}  // namespace

// Diagnostics of the image system: format names, the trace file and the texture report.
namespace {

TEST(ImageFormatNames, DxgiAndDirect3D9) {
    EXPECT_STREQ(qv_DxgiFormat_Name(0), "DXGI_FORMAT_UNKNOWN");
    EXPECT_STREQ(qv_DxgiFormat_Name(28), "DXGI_FORMAT_R8G8B8A8_UNORM");
    EXPECT_STREQ(qv_DxgiFormat_Name(71), "DXGI_FORMAT_BC1_UNORM");
    EXPECT_STREQ(qv_DxgiFormat_Name(99), "DXGI_FORMAT_BC7_UNORM_SRGB");
    EXPECT_STREQ(qv_DxgiFormat_Name(0xFFFFFFFFu), "DXGI_FORMAT_FORCE_UINT");
    // One past the highest BC7 number; the name table must stop there. The next line tries the
    // value just below FORCE_UINT for the same reason.
    EXPECT_STREQ(qv_DxgiFormat_Name(100), "UNKNOWN");
    EXPECT_STREQ(qv_DxgiFormat_Name(static_cast<std::uint32_t>(-2)), "UNKNOWN");

    EXPECT_STREQ(qv_D3DFormat_Name(21), "D3DFMT_A8R8G8B8");
    EXPECT_STREQ(qv_D3DFormat_Name(63), "D3DFMT_Q8W8V8U8");
    EXPECT_STREQ(qv_D3DFormat_Name(102), "D3DFMT_INDEX32");
    EXPECT_STREQ(qv_D3DFormat_Name(kQvTdxFormatDXT1), "D3DFMT_DXT1");
    // Some Direct3D 9 formats are numbered by four characters instead of a small index, so the
    // lookup has to know both kinds.
    EXPECT_STREQ(qv_D3DFormat_Name(qv_FourCC('U', 'Y', 'V', 'Y')), "D3DFMT_UYVY");
    // The Direct3D 9 numbering has gaps, and a number inside a gap gets the unknown name, not that
    // of the nearest format.
    EXPECT_STREQ(qv_D3DFormat_Name(30), "D3DFMT_UNKNOWN");
    EXPECT_STREQ(qv_D3DFormat_Name(62), "D3DFMT_UNKNOWN");

    EXPECT_STREQ(qv_Image_HardwareFormatName(nullptr), "NULL pointer");
    qv_image_test::ImageRef image(qv_Image_Allocate("named"));
    // Set by hand on a bare record: the name is looked up from this field alone, so neither a
    // device nor a texture is needed.
    image->hardwareFormat = 28;
    EXPECT_STREQ(qv_Image_HardwareFormatName(image.Get()), "DXGI_FORMAT_R8G8B8A8_UNORM");
}

// The test's own current folder, with the file layer started.
class ImageReportFiles : public ::testing::Test {
protected:
    void SetUp() override {
        qv_File_Init();
        qv_ImageMaps_Open();
        m_previous = std::filesystem::current_path();
        std::filesystem::current_path(m_folder.path);
        // Whether a trace is the first one is remembered across tests. Without this reset, the
        // first trace of a test would append to a file left from before instead of emptying it.
        qv_ImageTrace_Reset();
    }
    // The temporary folder is a member and is destroyed after this, so the process must step out
    // of it here.
    void TearDown() override { std::filesystem::current_path(m_previous); }
    std::string Read(const char* name) const { return qv_test::ReadAll(m_folder.path / name); }
    bool Exists(const char* name) const { return std::filesystem::exists(m_folder.path / name); }

    qv_test::TempFolder m_folder;
    std::filesystem::path m_previous;
};

TEST_F(ImageReportFiles, TheFirstTraceEmptiesTheFileAndLaterOnesAppend) {
    // Stands for the trace of an earlier run, which the first message must replace.
    qv_test::WriteBytes(m_folder.path / "Trace.txt", {'o', 'l', 'd'});
    qv_ImageTrace("%s %d", "first", 1);
    EXPECT_EQ(Read("Trace.txt"), "IMAGE: first 1");
    qv_ImageTrace("then %s", "more");
    EXPECT_EQ(Read("Trace.txt"), "IMAGE: first 1IMAGE: then more");
}

// An image as the report sees it.
qvImage* ReportImage(const char* name, std::uint32_t bytes, int side, std::uint8_t mips) {
    // The image comes back with one reference that belongs to the caller. The size in bytes is set
    // directly, so the report's figures don't depend on a real texture.
    qvImage* image = qv_Image_Allocate(name);
    image->textureBytes = bytes;
    image->width = static_cast<std::int16_t>(side);
    image->height = static_cast<std::int16_t>(side);
    image->mipCount = mips;
    image->hardwareFormat = 71;
    return image;
}

TEST_F(ImageReportFiles, ListsEveryImageOnceLargestFirst) {
    // Images of earlier tests may still be listed: each test counts its own lines only.
    qv_image_test::ImageRef small(ReportImage("small", 699050, 1024, 11));
    // The larger image is created second, so a report in creation order would fail the position
    // check.
    qv_image_test::ImageRef large(ReportImage("large", 4194304, 1024, 1));
    qv_TextureReport_Write("dump.txt");
    EXPECT_FALSE(Exists("dump.txt"));
    const std::string report = Read("dump.csv");
    const std::string header = "Size (MB), Name, Width, Height, Mips, Texture Format\n";
    ASSERT_EQ(report.compare(0, header.size(), header), 0) << report;
    // 4194304 / 1048576 is exactly 4.00, and 699050 / 1048576 is 0.6667, which two decimals show
    // as 0.67.
    const std::size_t largeAt = report.find("4.00, large, 1024, 1024, 1, DXGI_FORMAT_BC1_UNORM\n");
    const std::size_t smallAt = report.find("0.67, small, 1024, 1024, 11, DXGI_FORMAT_BC1_UNORM\n");
    ASSERT_NE(largeAt, std::string::npos) << report;
    ASSERT_NE(smallAt, std::string::npos) << report;
    EXPECT_LT(largeAt, smallAt);
    // The search starts behind the name in the line already found, so a hit can only come from
    // listing the image twice.
    EXPECT_EQ(report.find(", large,", largeAt + 10), std::string::npos);

    // The report's own references are gone again.
    EXPECT_EQ(large->GetRefCount(), 1);
}

TEST_F(ImageReportFiles, UnnamedReportsTakeTheNextFreeNumberAndTheConsoleWritesThem) {
    // Both calls name no file: null and an empty string each lead to a numbered report, and the
    // second must step over the file that the first one made.
    qv_TextureReport_Write(nullptr);
    qv_TextureReport_Write("");
    EXPECT_TRUE(Exists("TextureReport000000.csv"));
    EXPECT_TRUE(Exists("TextureReport000001.csv"));

    qv_Console_Init();
    // The console doesn't know the report itself; it passes the command's argument to whatever
    // function is hooked in here.
    qv_Console_SetTexDumpHook(qv_TextureReport_ConsoleCommand);
    EXPECT_TRUE(qv_Console_ExecuteCommand("TexDump", "console.txt"));
    EXPECT_TRUE(Exists("console.csv"));
    EXPECT_TRUE(qv_Console_ExecuteCommand("TexDump", ""));
    // The named console report doesn't count, so the next free number after 0 and 1 is 2.
    EXPECT_TRUE(Exists("TextureReport000002.csv"));
    qv_Console_ResetState();
}

}  // namespace

// The list's guards: the write guard is re-entrant and lets its own thread read at once; every guard
// needs its release before another thread can write.
TEST(ImageMapsGuards, WriteGuardIsReentrantAndItsThreadReadsAtOnce) {
    // Two write guards are taken and one is released before the other thread starts, so this
    // thread still holds the list once.
    qv_ImageMaps_AcquireWriteGuard();
    qv_ImageMaps_AcquireWriteGuard();
    qv_ImageMaps_AcquireReadGuard();
    EXPECT_EQ(qv_ImageMaps_FindByName("no such image"), nullptr) << "a walk inside the guards";
    // Guards are given back in the reverse order of taking them, the read guard first.
    qv_ImageMaps_ReleaseReadGuard();
    qv_ImageMaps_ReleaseWriteGuard();
    bool otherWrote = false;
    std::thread other([&] {
        // Blocks until the last release below, then gets the list for itself.
        qv_ImageMaps_AcquireWriteGuard();
        // A plain bool is enough: this thread reads it only after the join, which orders the write
        // before the read.
        otherWrote = true;
        qv_ImageMaps_ReleaseWriteGuard();
    });
    // The outermost release. Only now can the other thread get its guard, so joining before this
    // line would never end.
    qv_ImageMaps_ReleaseWriteGuard();
    other.join();
    EXPECT_TRUE(otherWrote);
    // Read guards nest as well, with no write guard around them this time, and each one needs its
    // own release.
    qv_ImageMaps_AcquireReadGuard();
    qv_ImageMaps_AcquireReadGuard();
    qv_ImageMaps_ReleaseReadGuard();
    qv_ImageMaps_ReleaseReadGuard();
}

// Generated content: the checkerboard's cells follow the running counter (b first, one column and row
// is all b, block formats are refused), and "No_texture" is 32 x 32 of opaque mid grey.
namespace image_procedural_test {

using qv_image_test::HeadlessGraphics;
using qv_image_test::ImageRef;
using qv_image_test::ReadBack;

TEST(ImageProcedural, CheckerCellsAndTheGreyFallback) {
    HeadlessGraphics graphics;
    EXPECT_EQ(qv_Image_FillChecker(nullptr, 0, 0, 1, 1), kQvImageErrorNoImage);
    ImageRef blocks(qv_Image_Allocate("blocks"));
    // A record is enough here, since the format is refused before any pixels would be touched.
    blocks->width = blocks->height = 8;
    blocks->format = QV_IMAGE_DXT1;
    EXPECT_EQ(qv_Image_FillChecker(blocks.Get(), 0, 0, 1, 1), kQvImageErrorUnsupported) << "no pixel writes into blocks";
    ImageRef image(qv_Image_Create(8, 4, QV_IMAGE_8888, kQvImageCreate_NoMips | kQvImageCreate_KeepUncompressed,
                                   "checker", nullptr));
    ASSERT_TRUE(image);
    // The two colours differ in every channel, alpha included, so a cell with the wrong colour or
    // a swapped channel is noticed.
    const std::uint32_t a = 0x80102030u;
    const std::uint32_t b = 0xFF405060u;
    // Puts the channels back into one word with alpha on top, so 0x80, 0x10, 0x20, 0x30 reads as
    // 0x80102030. It has to be called while the image is locked.
    const auto pixel = [&](int x, int y) {
        std::uint8_t pa, pr, pg, pb;
        EXPECT_EQ(qv_Image_GetPixel(image.Get(), x, y, &pa, &pr, &pg, &pb), 0);
        return std::uint32_t{pa} << 24 | std::uint32_t{pr} << 16 | std::uint32_t{pg} << 8 | pb;
    };
    // Rows 0 and 1 are enough to see the cell height. With 2 rows over 4 texels both lie in the
    // same cell row and look alike; with 4 rows each texel row is its own cell row, so the colours
    // change places. Three columns end at 8 / 3 = 2, 16 / 3 = 5 and 8.
    struct Case {
        int columns, rows;
        std::vector<std::uint32_t> firstRow, secondRow;
    } cases[] = {
        {1, 1, {b, b, b, b, b, b, b, b}, {b, b, b, b, b, b, b, b}},
        {4, 2, {b, b, a, a, b, b, a, a}, {b, b, a, a, b, b, a, a}},
        {4, 4, {b, b, a, a, b, b, a, a}, {a, a, b, b, a, a, b, b}},
        {3, 4, {b, b, a, a, a, b, b, b}, {a, a, b, b, b, a, a, a}},  // 8 / 3: cells of 2, 3 and 3 texels
    };
    for (const Case& c : cases) {
        // The same image is refilled for each case, so every texel must be written again or the
        // previous pattern would shine through.
        ASSERT_EQ(qv_Image_FillChecker(image.Get(), a, b, c.columns, c.rows), 0);
        ASSERT_EQ(qv_Image_LockWhole(image.Get(), kQvImageLockRead), 0);
        for (int x = 0; x < 8; ++x) {
            EXPECT_EQ(pixel(x, 0), c.firstRow[x]) << c.columns << "x" << c.rows << " at " << x << ",0";
            EXPECT_EQ(pixel(x, 1), c.secondRow[x]) << c.columns << "x" << c.rows << " at " << x << ",1";
        }
        qv_Image_UnlockWhole(image.Get());
    }

    ImageRef grey(qv_Image_CreateNoTexture());
    ASSERT_TRUE(grey);
    EXPECT_STREQ(grey->name, "No_texture");
    EXPECT_EQ(grey->width.load(), 32);
    EXPECT_EQ(grey->height.load(), 32);
    // Read from the finished texture and not from staging, because that is what shaders would see.
    const std::vector<std::uint8_t> top = ReadBack(grey->texture, 0);
    ASSERT_EQ(top.size(), 32u * 32u * 4u);
    for (std::size_t i = 0; i < top.size(); i += 4) {
        // Bytes 0 and 3 of a texel are red and alpha, which gives 0x80 for mid grey and 0xFF for
        // opaque.
        ASSERT_EQ(top[i + 3], 0xFF) << "texel " << i / 4;
        ASSERT_EQ(top[i], 0x80) << "texel " << i / 4;
    }
}

}  // namespace image_procedural_test


// Views of a render-target image that shaders also read: one full view, a render-target view per
// (slice, mip) with the slice outer, and a per-subresource shader view each; cube subresource views are
// cube views of one mip. A second staging request makes nothing.
namespace image_views_test {

using qv_image_test::HeadlessGraphics;
using qv_image_test::ImageRef;

// Makes a square render target that shaders can read as well; the caller owns the result. The
// slice count goes into the depth field, and block compression is ruled out because Direct3D 11
// can't render into block formats.
qvImage* MakeTarget(int side, int mips, int slices, std::uint32_t extraFlags, const char* name) {
    qvTextureDesc desc;
    qv_TextureDesc_Init(&desc);
    desc.width = desc.height = side;
    desc.depth = slices;
    desc.format = QV_IMAGE_8888;
    desc.mipCount = static_cast<std::uint8_t>(mips);
    desc.flags = kQvImageCreate_GpuOnly | kQvImageCreate_RenderTarget | kQvImageCreate_KeepUncompressed | extraFlags;
    desc.name = name;
    return qv_Image_CreateFromDesc(&desc, nullptr);
}

TEST(ImageViews, TargetsGetFullPerTargetAndPerSubresourceViews) {
    HeadlessGraphics graphics;
    ImageRef flat(MakeTarget(256, 9, 1, 0, "views_flat"));
    ASSERT_TRUE(flat);
    EXPECT_NE(flat->GetView(), nullptr);
    // 256 down to 1 is nine levels, and a single slice gives one view of each kind for each of
    // them.
    EXPECT_EQ(flat->renderTargetViews.size(), 9u);
    EXPECT_EQ(flat->subresourceViews.size(), 9u);

    ImageRef array(MakeTarget(16, 2, 4, kQvImageCreate_Array, "views_array"));
    ASSERT_TRUE(array);
    // 4 slices of 2 levels make 8 views.
    ASSERT_EQ(array->renderTargetViews.size(), 8u);
    for (std::uint32_t i = 0; i < 8; ++i) {
        qvD3D11ViewDesc desc{};
        ASSERT_NE(array->renderTargetViews[i], nullptr);
        array->renderTargetViews[i]->GetDesc(&desc);
        // The mip is the inner index: view 5 is slice 5 / 2 = 2 and mip 5 % 2 = 1. Code that picks
        // a view by number depends on this order.
        EXPECT_EQ(desc.FirstArraySlice, i / 2) << "view " << i;
        EXPECT_EQ(desc.MostDetailedMip, i % 2) << "view " << i;
    }

    ImageRef cube(MakeTarget(16, 3, 1, kQvImageCreate_Cube, "views_cube"));
    ASSERT_TRUE(cube);
    // A cube has six faces, but shaders sample it as a whole, so there is one view for each of the
    // three levels and not one for each face.
    ASSERT_EQ(cube->subresourceViews.size(), 3u);
    for (std::uint32_t mip = 0; mip < 3; ++mip) {
        qvD3D11ViewDesc desc{};
        cube->subresourceViews[mip]->GetView()->GetDesc(&desc);
        EXPECT_EQ(desc.ViewDimension, QVD3D11_SRV_DIMENSION_TEXTURECUBE);
        EXPECT_EQ(desc.MostDetailedMip, mip);
        // Each view is limited to its own level, so one level can be read while another is being
        // drawn.
        EXPECT_EQ(desc.MipLevels, 1u);
    }

    ASSERT_EQ(qv_Image_CreateStagingCopy(flat.Get()), 0);
    // Counted after the first request, which may create a texture. Only what the second one adds
    // is measured.
    const std::int32_t live = graphics.Device()->GetLiveObjectCount();
    EXPECT_EQ(qv_Image_CreateStagingCopy(flat.Get()), 0);
    EXPECT_EQ(graphics.Device()->GetLiveObjectCount(), live) << "the second request makes nothing";
}

}  // namespace image_views_test

TEST(ImageSampler, TheFiveFieldsPackIntoTheirBitsAndReadBack) {
    qvImage* image = qv_Image_CreateEmpty(4, 4, QV_IMAGE_8888, nullptr);
    ASSERT_NE(image, nullptr);
    // The bits set beforehand are bit 31 and the two lowest; the fields start at bit 2.
    image->samplerState = 0x80000003u;  // bits outside the fields are kept
    qv_Image_SetSamplerState(image, 3, 5, 2, 1, 9);
    // With the numbers put in, the fields add 0xC, 0x50, 0x100, 0x800 and 0x12000, which together
    // with the kept bits makes 0x8001295F.
    EXPECT_EQ(image->samplerState, 0x80000003u | (3u << 2) | (5u << 4) | (2u << 7) | (1u << 11) | (9u << 13));
    std::uint32_t a = 0, b = 0, c = 0, d = 0, e = 0;
    qv_Image_GetSamplerState(image, &a, &b, &c, &d, &e);
    EXPECT_EQ((std::vector<std::uint32_t>{a, b, c, d, e}), (std::vector<std::uint32_t>{3, 5, 2, 1, 9}));
    // The first field has two bits, from bit 2 up to the next field at bit 4. 7 is binary 111, and
    // only the lower 11 is stored, so the neighbouring field isn't disturbed.
    qv_Image_SetSamplerState(image, 7, 0, 0, 0, 0);  // a value wider than its field is cut to it
    // Outputs that aren't wanted may be null.
    qv_Image_GetSamplerState(image, &a, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(a, 3u);
    // The image is held by a plain pointer, so its single reference is given back by hand.
    qv_Image_Release(image);
    qv_Image_GetSamplerState(nullptr, &a, &b, &c, &d, &e);  // nothing for no image
}

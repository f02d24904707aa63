// Images made through the texture kit: the placeholder textures and cube maps from DDS data.
#include "engine/graphics/data/image/qv_Image.h"
#include "engine/graphics/data/image/qv_ImageMaps.h"
#include "engine/graphics/data/texture/qv_TextureKit.h"
#include "tests/engine/files/files_test_support.h"
#include "tests/engine/graphics/data/image_test_support.h"

#include <gtest/gtest.h>

#include <vector>

namespace texture_kit_test {

using qv_image_test::DescOf;
using qv_image_test::HeadlessGraphics;
using qv_image_test::ImageRef;
using qv_image_test::ReadBack;

// A DDS file in the older layout: B8G8R8A8 pixels, a cube map when cube is set.
std::vector<std::uint8_t> Dds(std::uint32_t side, bool cube, std::uint32_t mips) {
    std::vector<std::uint8_t> out;
    auto u32 = [&out](std::uint32_t v) {
        // DDS fields are little-endian, so the low byte goes first whatever the byte order of the
        // machine.
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    };
    u32(0x20534444);
    // The header's own size, 124, counts 31 fields of 4 bytes: 7 here, 11 reserved, 8 of pixel
    // format and 5 of capabilities. With the magic word the pixels start at byte 128.
    u32(124); u32(0x1007); u32(side); u32(side); u32(0); u32(1); u32(mips);
    for (int i = 0; i < 11; ++i) u32(0);
    // The red mask 0x00FF0000 puts blue in the lowest byte, which makes the layout B8G8R8A8.
    u32(32); u32(0x41); u32(0); u32(32); u32(0x00FF0000); u32(0x0000FF00); u32(0x000000FF); u32(0xFF000000);
    // 0xFE00 is the cube map bit 0x200 plus the six face bits 0xFC00.
    u32(0x1000); u32(cube ? 0xFE00 : 0); u32(0); u32(0); u32(0);
    const int faces = cube ? 6 : 1;
    // A face's whole mip chain precedes the next face. Each level is filled with face * 10 + mip,
    // so one byte read back tells where it came from, as long as there are at most 10 levels.
    for (int face = 0; face < faces; ++face)
        for (std::uint32_t mip = 0, s = side; mip < mips; ++mip, s = s > 1 ? s / 2 : 1)
            out.insert(out.end(), static_cast<std::size_t>(s) * s * 4, static_cast<std::uint8_t>(face * 10 + mip));
    return out;
}

TEST(TextureKit, Placeholders) {
    HeadlessGraphics graphics;
    struct Case {
        int role;
        std::vector<std::uint8_t> pixel;
    } cases[] = {{kQvTextureRoleSpecular, {0x55, 0x55, 0x55, 0xFF}}, {kQvTextureRoleNormal, {0x80, 0x80, 0xFF, 0x00}}};
    for (const Case& c : cases) {
        ImageRef image(qv_Image_Allocate("car_S"));
        // Success returns the very image passed in, which the ImageRef goes on holding.
        ASSERT_EQ(qv_Image_CreatePlaceholderTexture(image.Get(), c.role), image.Get());
        EXPECT_EQ(image->width, 4);
        EXPECT_EQ(image->format, QV_IMAGE_8888);
        EXPECT_EQ(image->hardwareFormat, QVDXGI_FORMAT_R8G8B8A8_UNORM);
        EXPECT_TRUE(image->flagsA & kQvImageA_KeepUncompressed);
        const auto texels = ReadBack(image->texture);
        ASSERT_EQ(texels.size(), 64u);
        for (std::size_t i = 0; i < 64; i += 4)
            EXPECT_EQ(std::vector<std::uint8_t>(texels.begin() + i, texels.begin() + i + 4), c.pixel) << c.role;
    }
    ImageRef other(qv_Image_Allocate("other"));
    // A role without a placeholder gives null, and the image stays with its ImageRef.
    EXPECT_EQ(qv_Image_CreatePlaceholderTexture(other.Get(), 3), nullptr);
}

TEST(TextureKit, CubeMapsFromDdsData) {
    HeadlessGraphics graphics;
    const auto cube = Dds(4, true, 2);
    ImageRef image(qv_Image_CreateFromDDSMemory("sky", cube.data(), cube.size()));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->kind, kQvImageKindCube);
    EXPECT_EQ(image->mipCount, 2);
    EXPECT_EQ(image->hardwareFormat, QVDXGI_FORMAT_B8G8R8A8_UNORM);
    EXPECT_EQ(image->format, QV_IMAGE_ILLEGAL) << "only the hardware format is set";
    EXPECT_EQ(image->hardwareEngineFormat, QV_IMAGE_A8R8G8B8);
    const auto desc = DescOf(image->texture);
    EXPECT_EQ(desc.ArraySize, 6u);
    // Subresources are numbered levels * face + level, here 2 * 5 + 1 = 11, and the fill is 5 * 10
    // + 1 = 51.
    EXPECT_EQ(ReadBack(image->texture, 2 * 5 + 1)[0], 51) << "face 5, level 1";

    qv_files_test::LogCapture log;
    const auto flat = Dds(4, false, 1);
    ImageRef picture(qv_Image_CreateFromDDSMemory("flat", flat.data(), flat.size()));
    // A picture that is no cube map still yields an image, only without a texture, so callers
    // cannot take a non-null result as proof of one.
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->texture, nullptr);
    EXPECT_EQ(picture->kind, kQvImageKind2D);
    EXPECT_EQ(log.Count("flat"), 1) << "logged once";

    std::vector<std::uint8_t> cut(cube.begin(), cube.end() - 10);
    // Truncated data give no image at all: the last level has 16 bytes and only 6 of them are
    // left.
    EXPECT_EQ(qv_Image_CreateFromDDSMemory("cut", cut.data(), cut.size()), nullptr);
}

}  // namespace texture_kit_test

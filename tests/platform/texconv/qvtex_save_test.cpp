// The B8G8R8X8 conversion and the TGA and DDS writers: bytes on disk, and DDS files that read back.
#include "platform/d3d11/qvDXGI_Formats.h"
#include "platform/texconv/qvTex_DDS.h"
#include "platform/texconv/qvTex_Save.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

namespace {

// A 3 x 2 image of the format, every pixel the four bytes given.
qvTex::ScratchImage Filled(std::uint32_t format, const std::uint8_t pixel[4]) {
    qvTex::ScratchImage image;
    EXPECT_EQ(image.Initialize2D(format, 3, 2, 1, 1), QV_S_OK);
    // Rows are addressed through rowPitch, and four bytes are written for each pixel, so only
    // formats of 32 bits a pixel fit.
    const qvTex::Image& at = *image.GetImage(0, 0, 0);
    for (std::size_t y = 0; y < at.height; ++y)
        for (std::size_t x = 0; x < at.width; ++x)
            for (int c = 0; c < 4; ++c) at.pixels[y * at.rowPitch + 4 * x + c] = pixel[c];
    return image;
}

TEST(TexSave, EightBitColourConvertsToBgrxInBothOrders) {
    // These are bytes in memory order whatever the format. In the RGBA formats 0x10 is red and
    // must move to the third place; in the BGRA and BGRX ones it is already blue and stays first.
    const std::uint8_t rgba[4] = {0x10, 0x20, 0x30, 0x40};
    struct Case {
        std::uint32_t format;
        std::uint8_t b, g, r;
    } cases[] = {{QVDXGI_FORMAT_R8G8B8A8_UNORM, 0x30, 0x20, 0x10},
                 {QVDXGI_FORMAT_R8G8B8A8_UNORM_SRGB, 0x30, 0x20, 0x10},
                 {QVDXGI_FORMAT_R8G8B8A8_TYPELESS, 0x30, 0x20, 0x10},
                 {QVDXGI_FORMAT_B8G8R8A8_TYPELESS, 0x10, 0x20, 0x30},
                 {QVDXGI_FORMAT_B8G8R8A8_UNORM, 0x10, 0x20, 0x30},
                 {QVDXGI_FORMAT_B8G8R8X8_UNORM, 0x10, 0x20, 0x30}};
    for (const Case& c : cases) {
        qvTex::ScratchImage source = Filled(c.format, rgba);
        qvTex::ScratchImage converted;
        // The format is printed on failure because the loop runs the same checks for every case.
        ASSERT_EQ(qvTex::ConvertToBGRX(*source.GetImage(0, 0, 0), converted), QV_S_OK) << c.format;
        const qvTex::Image& out = *converted.GetImage(0, 0, 0);
        EXPECT_EQ(out.format, QVDXGI_FORMAT_B8G8R8X8_UNORM);
        // This is pixel (2, 1), the last of the 3 x 2 image. Reaching it shows that both the width
        // and the step from row to row were followed.
        const std::uint8_t* last = out.pixels + out.rowPitch + 8;
        EXPECT_EQ(last[0], c.b) << c.format;
        EXPECT_EQ(last[1], c.g) << c.format;
        EXPECT_EQ(last[2], c.r) << c.format;
        // The fourth byte must be filled with 0xFF and not carried over, as the source has 0x40
        // there.
        EXPECT_EQ(last[3], 0xFF) << c.format;
    }
    // A float image has no 8-bit form here: the caller falls back to a DDS file.
    qvTex::ScratchImage floats;
    ASSERT_EQ(floats.Initialize2D(QVDXGI_FORMAT_R16G16B16A16_FLOAT, 2, 2, 1, 1), QV_S_OK);
    qvTex::ScratchImage none;
    EXPECT_EQ(qvTex::ConvertToBGRX(*floats.GetImage(0, 0, 0), none), QV_E_FAIL);
    // A refused conversion leaves the target without images, so a caller cannot take it for a
    // result.
    EXPECT_EQ(none.GetImageCount(), 0u);
}

TEST(TexSave, TgaIsAnUncompressedTopDownBgrxPicture) {
    qv_test::TempFolder folder("qv_tex_save");
    const std::uint8_t bgrx[4] = {0x11, 0x22, 0x33, 0x00};
    qvTex::ScratchImage image = Filled(QVDXGI_FORMAT_B8G8R8X8_UNORM, bgrx);
    const std::string path = folder / "shot.tga";
    ASSERT_EQ(qvTex::SaveToTGAFile(*image.GetImage(0, 0, 0), path.c_str()), QV_S_OK);
    const std::vector<std::uint8_t> bytes = qv_test::ReadBytes(path);
    // The file is the 18-byte header and 24 bytes of pixels, 42 in all: rows are not padded and
    // nothing follows the picture.
    ASSERT_EQ(bytes.size(), 18u + 3 * 2 * 4);
    const std::vector<std::uint8_t> header(bytes.begin(), bytes.begin() + 18);
    // The header is compared as a whole, so a change to any field fails. The width 3 and height 2
    // stand in it as two-byte values, low byte first.
    EXPECT_EQ(header, (std::vector<std::uint8_t>{0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 2, 0, 32, 0x20}));
    // Only the three colour bytes of each pixel are checked; what the writer puts in the unused
    // fourth is left open.
    for (std::size_t i = 18; i < bytes.size(); i += 4) {
        EXPECT_EQ(bytes[i], 0x11);
        EXPECT_EQ(bytes[i + 1], 0x22);
        EXPECT_EQ(bytes[i + 2], 0x33);
    }
    // Another format, or a folder that does not exist, writes nothing.
    const std::uint8_t rgba[4] = {1, 2, 3, 4};
    qvTex::ScratchImage other = Filled(QVDXGI_FORMAT_R8G8B8A8_UNORM, rgba);
    const std::string refused = folder / "refused.tga";
    // The writer does not convert: an RGBA image has to go through ConvertToBGRX first. The
    // refusal must also leave no file behind, not even an empty one.
    EXPECT_EQ(qvTex::SaveToTGAFile(*other.GetImage(0, 0, 0), refused.c_str()), QV_E_INVALIDARG);
    EXPECT_FALSE(std::filesystem::exists(refused));
    const std::string nowhere = folder / "missing/shot.tga";
    // The writer does not create the folder. The status differs from the one for a wrong format,
    // so a caller can tell a bad image from a path that cannot be written.
    EXPECT_EQ(qvTex::SaveToTGAFile(*image.GetImage(0, 0, 0), nowhere.c_str()), QV_E_FAIL);
}

TEST(TexSave, DdsFilesReadBackAsTheImageTheyHold) {
    qv_test::TempFolder folder("qv_tex_save");
    qvTex::ScratchImage floats;
    ASSERT_EQ(floats.Initialize2D(QVDXGI_FORMAT_R16G16B16A16_FLOAT, 12, 2, 1, 1), QV_S_OK);
    const qvTex::Image& source = *floats.GetImage(0, 0, 0);
    // Since 7 is odd, the pattern runs through all 256 byte values before it repeats, so shifted
    // or swapped rows cannot match by chance. The bytes are not meant as sensible floats; they are
    // only compared as bytes.
    for (std::size_t i = 0; i < source.slicePitch; ++i) source.pixels[i] = static_cast<std::uint8_t>(i * 7);
    const std::string path = folder / "cube.dds";
    ASSERT_EQ(qvTex::SaveToDDSFile(source, path.c_str()), QV_S_OK);
    const std::vector<std::uint8_t> bytes = qv_test::ReadBytes(path);
    qvTex::TexMetadata metadata;
    qvTex::ScratchImage read;
    // The metadata comes from the file alone, so the checks below test what the writer put in the
    // header and not what the source image says.
    ASSERT_EQ(qvTex::LoadFromDDSMemory(bytes.data(), bytes.size(), qvTex::DDS_FLAGS_NONE, &metadata, read), QV_S_OK);
    EXPECT_EQ(metadata.width, 12u);
    EXPECT_EQ(metadata.height, 2u);
    EXPECT_EQ(metadata.format, QVDXGI_FORMAT_R16G16B16A16_FLOAT);
    EXPECT_EQ(metadata.mipLevels, 1u);
    const qvTex::Image& back = *read.GetImage(0, 0, 0);
    // Equal sizes are required before the contents are compared, as each vector is built from its
    // own image's slicePitch.
    ASSERT_EQ(back.slicePitch, source.slicePitch);
    EXPECT_EQ(std::vector<std::uint8_t>(back.pixels, back.pixels + back.slicePitch),
              std::vector<std::uint8_t>(source.pixels, source.pixels + source.slicePitch));
}

}  // namespace

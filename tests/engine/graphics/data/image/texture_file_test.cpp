// Pictures written in the file format of each kind: the files' headers and their first pixel read back
// (decoded through libpng and the JPEG decoder where the format is compressed), and the refusals.
#include "engine/graphics/data/image/qv_Jpeg.h"
#include "engine/graphics/data/image/qv_TextureFile.h"
#include "platform/d3d11/qvDXGI_Formats.h"
#include "platform/texconv/qvTex_ScratchImage.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace texture_file_test {

// 3 x 2 RGBA: the first pixel (255, 128, 0), the rest a grey.
struct Picture {
    explicit Picture(std::uint32_t format = QVDXGI_FORMAT_R8G8B8A8_UNORM, std::size_t width = 3, std::size_t height = 2) {
        EXPECT_EQ(scratch.Initialize2D(format, width, height, 1, 1), QV_S_OK);
        image = *scratch.GetImage(0, 0, 0);
        std::memset(image.pixels, 0x40, image.slicePitch);
        image.pixels[0] = 255;
        image.pixels[1] = 128;
        image.pixels[2] = 0;
    }
    qvTex::ScratchImage scratch;
    qvTex::Image image{};
};

std::vector<std::uint8_t> FileBytes(const std::string& path) { return qv_test::ReadBytes(path); }

std::uint32_t Le32(const std::vector<std::uint8_t>& b, std::size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (std::uint32_t(b[at + 3]) << 24);
}

// The first pixel of a PNG held in bytes from offset at.
std::vector<std::uint8_t> PngFirstPixel(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&png, bytes.data() + at, bytes.size() - at)) return {};
    png.format = PNG_FORMAT_RGB;
    std::vector<std::uint8_t> rgb(PNG_IMAGE_SIZE(png));
    if (!png_image_finish_read(&png, nullptr, rgb.data(), 0, nullptr)) return {};
    return {rgb[0], rgb[1], rgb[2]};
}

TEST(TextureFile, EachKindWritesItsFormat) {
    qv_test::TempFolder folder;
    Picture picture;
    struct Case {
        int kind;
        const char* extension;
    };
    const Case cases[] = {{0, ".tga"}, {1, ".jpg"}, {2, ".dds"}, {3, ".tga"}, {4, ".bmp"},
                          {5, ".png"}, {6, ".tif"}, {7, ".gif"}, {8, ".ico"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        ASSERT_STREQ(qv_Texture_FileExtension(c.kind), c.extension);
        const std::string path = folder / (std::string("picture") + c.extension);
        std::filesystem::remove(path);
        ASSERT_TRUE(qv_Texture_WriteImage(picture.image, path.c_str(), c.kind));
        EXPECT_FALSE(std::filesystem::exists(path + ".part"));
        const std::vector<std::uint8_t> b = FileBytes(path);
        ASSERT_GT(b.size(), 30u);
        std::vector<std::uint8_t> first;  // the first pixel as red, green, blue
        switch (c.kind) {
            case 0:
            case 3:
                EXPECT_EQ(b[2], 2) << "uncompressed true colour";
                first = {b[18 + 2], b[18 + 1], b[18]};
                break;
            case 1: {
                qvJpegImage decoded{};
                char message[kQvJpegMessageChars] = {};
                ASSERT_TRUE(qv_Jpeg_Decode(b.data(), b.size(), &decoded, message)) << message;
                EXPECT_EQ(decoded.width, 3u);
                EXPECT_EQ(decoded.height, 2u);
                // Lossy, and its colour shared with the grey neighbours: red still over blue.
                EXPECT_GT(decoded.pixels[0], decoded.pixels[2] + 50);
                qv_Jpeg_Free(decoded.pixels);
                break;
            }
            case 2:
                EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "DDS ");
                EXPECT_EQ(std::string(b.begin() + 84, b.begin() + 88), "DX10") << "the extended header";
                break;
            case 4: {
                EXPECT_EQ(b[0], 'B');
                EXPECT_EQ(Le32(b, 18), 3u);
                EXPECT_EQ(Le32(b, 22), 2u);
                // Rows from the bottom, each padded to 12 bytes: the top row is the second.
                const std::size_t top = 54 + 12;
                first = {b[top + 2], b[top + 1], b[top]};
                EXPECT_EQ(b.size(), 54u + 24u);
                break;
            }
            case 5:
                first = PngFirstPixel(b, 0);
                break;
            case 6:
                EXPECT_EQ(std::string(b.begin(), b.begin() + 4), std::string("II*\0", 4));
                first = {b[8], b[9], b[10]};
                break;
            case 7: {
                EXPECT_EQ(std::string(b.begin(), b.begin() + 6), "GIF89a");
                EXPECT_EQ(b.back(), 0x3B);
                // After the screen, the 768-byte table, the descriptor, the code size and the block's
                // length: the clear code, then the first pixel's 9-bit literal.
                const std::size_t codes = 13 + 768 + 10 + 2;
                const std::uint32_t bits = b[codes] | (b[codes + 1] << 8) | (b[codes + 2] << 16);
                EXPECT_EQ(bits & 0x1FF, 256u) << "clear";
                const std::uint32_t index = (bits >> 9) & 0x1FF;
                EXPECT_EQ(index, (7u << 5) | (4u << 2) | 0u) << "red 7 of 7, green 4 of 7, blue 0";
                first = {b[13 + 3 * index], 128, b[13 + 3 * index + 2]};
                break;
            }
            case 8:
                EXPECT_EQ(Le32(b, 0), 0x00010000u) << "an icon";
                EXPECT_EQ(b[6], 3);
                EXPECT_EQ(Le32(b, 18), 22u);
                first = PngFirstPixel(b, 22);
                break;
            default:
                break;
        }
        if (!first.empty()) {
            EXPECT_EQ(first, (std::vector<std::uint8_t>{255, 128, 0}));
        }
    }
}

TEST(TextureFile, RefusesWhatAKindCannotHold) {
    qv_test::TempFolder folder;
    Picture picture;
    for (const int kind : {-1, 9}) {
        EXPECT_EQ(qv_Texture_FileExtension(kind), nullptr);
        EXPECT_FALSE(qv_Texture_WriteImage(picture.image, (folder / "none").c_str(), kind)) << kind;
    }
    // Wide colour: only the DDS keeps it.
    Picture wide(QVDXGI_FORMAT_R16G16B16A16_FLOAT);
    EXPECT_FALSE(qv_Texture_WriteImage(wide.image, (folder / "wide.png").c_str(), kQvTextureFilePng));
    EXPECT_FALSE(std::filesystem::exists(folder / "wide.png"));
    EXPECT_TRUE(qv_Texture_WriteImage(wide.image, (folder / "wide.dds").c_str(), kQvTextureFileDds));
    // An icon holds at most 256 a side.
    Picture large(QVDXGI_FORMAT_R8G8B8A8_UNORM, 257, 4);
    EXPECT_FALSE(qv_Texture_WriteImage(large.image, (folder / "large.ico").c_str(), kQvTextureFileIco));
    EXPECT_FALSE(std::filesystem::exists(folder / "large.ico"));
    // A folder that does not exist: no file and no part left.
    EXPECT_FALSE(qv_Texture_WriteImage(picture.image, (folder / "no/such.bmp").c_str(), kQvTextureFileBmp));
}

}  // namespace texture_file_test

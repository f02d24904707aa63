// PNG and JPEG pictures into images, and images written as PNG files, over the headless device.
#include <gtest/gtest.h>
#include <png.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/files/io/qv_FileIO.h"
#include "engine/graphics/data/image/qv_Image.h"
#include "engine/graphics/data/image/qv_ImageLock.h"
#include "engine/graphics/data/image/qv_ImageMaps.h"
#include "engine/graphics/data/image/qv_ImagePictures.h"
#include "engine/graphics/data/image/qv_Jpeg.h"
#include "engine/graphics/data/image/qv_PixelAccess.h"
#include "tests/engine/graphics/data/image_test_support.h"
#include "tests/support/temp_folder.h"

namespace {

using qv_image_test::HeadlessGraphics;
using qv_image_test::ImageRef;

// ---- PNG files made here with libpng ---------------------------------------------------------------------

struct PngPicture {
    // Left at its defaults this is a 2 x 2 picture of 8-bit RGB, so a test that sets nothing else
    // supplies 2 * 2 * 3 = 12 sample bytes.
    std::uint32_t width = 2, height = 2;
    int colourType = PNG_COLOR_TYPE_RGB;
    int bitDepth = 8;
    std::vector<std::uint8_t> samples;  // rows packed as the colour type and depth say (16-bit big-endian)
    std::vector<png_color> palette;
    std::vector<png_byte> transparency;
    bool interlaced = false;
};

// libpng's write callback. It may be called many times for one picture, so each piece goes on the
// end of the vector that EncodePng registered as the io pointer.
void AppendBytes(png_structp png, png_bytep data, png_size_t size) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + size);
}

// Encodes the picture in memory through libpng. An empty result means that libpng reported an
// error, so callers that alter or depend on the bytes check for it first.
std::vector<std::uint8_t> EncodePng(const PngPicture& picture) {
    std::vector<std::uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports errors by jumping back here. The write struct is then destroyed and an empty
    // vector stands for the failure.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(png, &out, AppendBytes, nullptr);
    png_set_IHDR(png, info, picture.width, picture.height, picture.bitDepth, picture.colourType,
                 picture.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    // Palette and transparency are set before png_write_info, because that call writes the chunks
    // that must stand ahead of the pixel data.
    if (!picture.palette.empty())
        png_set_PLTE(png, info, picture.palette.data(), static_cast<int>(picture.palette.size()));
    if (!picture.transparency.empty())
        png_set_tRNS(png, info, picture.transparency.data(), static_cast<int>(picture.transparency.size()), nullptr);
    png_write_info(png, info);
    // The row size comes from the samples, not from the colour type: 243 bytes over 9 rows give
    // 27, and two packed 2-bit rows of one byte each give 1. The height must not be 0, and the
    // samples must fill every row equally.
    const std::size_t rowBytes = picture.samples.size() / picture.height;
    std::vector<png_bytep> rows(picture.height);
    for (std::uint32_t y = 0; y < picture.height; ++y)
        rows[y] = const_cast<png_bytep>(picture.samples.data() + rowBytes * y);
    // Handing over all rows at once lets libpng run the seven Adam7 passes itself when the picture
    // is interlaced; for a plain picture it is one pass.
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

struct Rgba {
    std::uint8_t r, g, b, a;
    bool operator==(const Rgba& other) const {
        return r == other.r && g == other.g && b == other.b && a == other.a;
    }
};

// Every pixel of an image through its lock and its layout.
std::vector<Rgba> PixelsOf(qvImage* image) {
    std::vector<Rgba> out;
    // A failed lock gives an empty vector, which differs from any expected pixel list, so the
    // comparison in the calling test fails.
    if (qv_Image_LockWhole(image, kQvImageLockRead) != 0) return out;
    for (int y = 0; y < image->height; ++y)
        for (int x = 0; x < image->width; ++x) {
            Rgba p{};
            // The accessor hands out alpha first, then red, green and blue. Passing the members in
            // the order of the struct would shift every channel.
            qv_Image_GetPixel(image, x, y, &p.a, &p.r, &p.g, &p.b);
            out.push_back(p);
        }
    qv_Image_UnlockWhole(image);
    return out;
}

class ImagePictures : public ::testing::Test {
protected:
    // As a fixture member the device is there before a test body starts and outlives the image
    // references held in that body.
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
    // With no name given, the requested name falls back to the kind of picture.
    EXPECT_STREQ(image->requestedName.load(), "png");
    EXPECT_NE(image->texture, nullptr) << "the texture is finalised";
    ASSERT_EQ(qv_Image_LockWhole(image.Get(), kQvImageLockRead), 0);
    for (int y = 0; y < 2; ++y) {
        const std::uint8_t* row = image->cpuPixels + y * image->pitch;
        // Each 3-byte red pixel of the file is 4 bytes in the locked image, with 255 as the
        // fourth, so a row of two pixels is compared over 8 bytes.
        EXPECT_EQ(std::vector<std::uint8_t>(row, row + 8), (std::vector<std::uint8_t>{255, 0, 0, 255, 255, 0, 0, 255}));
    }
    qv_Image_UnlockWhole(image.Get());
}

TEST_F(ImagePictures, EveryKindOfPngIsExpandedToEightBitRgbOrRgba) {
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
    greyAlpha.samples = {10, 20, 30, 40, 50, 60, 70, 80};
    PngPicture palette;
    palette.colourType = PNG_COLOR_TYPE_PALETTE;
    palette.bitDepth = 2;
    palette.palette = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {9, 9, 9}};
    // Each row fills one byte from the top: 0x10 is 00 01 and then padding, 0xB0 is 10 11 and then
    // padding. The four pixels therefore use each palette entry once.
    palette.samples = {0x10, 0xB0};  // indices 0, 1 | 2, 3 in the top bits
    PngPicture keyed = palette;
    // The transparency list may be shorter than the palette. Entry 1 gets alpha 128, while entries
    // 2 and 3 have no value and come out opaque.
    keyed.transparency = {255, 128};
    PngPicture deep;
    deep.bitDepth = 16;
    deep.colourType = PNG_COLOR_TYPE_RGB_ALPHA;
    deep.width = 1;
    deep.height = 1;
    // One pixel of four big-endian 16-bit samples. The expected result keeps the high byte of
    // each: 0x1234 becomes 0x12, 0x5678 becomes 0x56 and 0x9ABC becomes 0x9A.
    deep.samples = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xFF, 0xFF};
    PngPicture interlaced;
    // Nine is one more than the 8 x 8 square that Adam7 repeats, so the passes also have to deal
    // with partly filled squares at the right and bottom.
    interlaced.width = interlaced.height = 9;
    interlaced.interlaced = true;
    // Red carries the pixel's index, 0 to 80, so a pixel put in the wrong place by an interlace
    // pass shows up as a wrong value.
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
        {"interlaced", interlaced, QV_IMAGE_888, interlacedPixels},
    };
    for (const Case& c : cases) {
        const std::vector<std::uint8_t> file = EncodePng(c.picture);
        // Stops here if the encoder failed, so that a broken input isn't taken for a decoder
        // fault.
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
    // A CPU-only picture has no texture, so the pixel comparison that follows reads its CPU
    // pixels.
    EXPECT_EQ(image->texture, nullptr);
    EXPECT_EQ(PixelsOf(image.Get()), (std::vector<Rgba>{{1, 2, 3, 255}, {4, 5, 6, 255}, {7, 8, 9, 255}, {10, 11, 12, 255}}));
}

TEST_F(ImagePictures, DataCutShortOrNotAPngLeavesNothing) {
    PngPicture picture;
    picture.width = picture.height = 16;
    for (int i = 0; i < 16 * 16 * 3; ++i) picture.samples.push_back(static_cast<std::uint8_t>(i * 13));
    const std::vector<std::uint8_t> file = EncodePng(picture);
    const int before = qv_Image_GetCount();
    // The cuts fall at different stages: nothing at all, the 8-byte signature alone, the signature
    // and header (33 bytes) with 7 bytes of the next chunk, half the file, and all but the last
    // byte of the closing chunk.
    for (std::size_t size : {std::size_t{0}, std::size_t{8}, std::size_t{40}, file.size() / 2, file.size() - 1})
        EXPECT_EQ(qv_Image_CreateFromPngMemory(file.data(), size, 0, nullptr), nullptr) << size;
    const std::string junk(200, 'x');
    EXPECT_EQ(qv_Image_CreateFromPngMemory(junk.data(), junk.size(), 0, nullptr), nullptr);
    EXPECT_EQ(qv_Image_CreateFromPngMemory(nullptr, 10, 0, nullptr), nullptr);
    // Every refusal above must also have freed whatever image it had begun, so the count is back
    // where it was.
    EXPECT_EQ(qv_Image_GetCount(), before);

    // A header claiming more pixels than its bytes could ever hold is refused before anything is made.
    PngPicture claim;
    claim.width = 16384;
    claim.height = 1;
    claim.colourType = PNG_COLOR_TYPE_GRAY;
    claim.bitDepth = 1;
    claim.samples.assign(16384 / 8, 0);
    std::vector<std::uint8_t> big = EncodePng(claim);
    ASSERT_FALSE(big.empty());
    // The IHDR's height (offset 20) raised to the largest side: 16384 x 16384 pixels in a few bytes.
    big[20] = 0;
    // The height is big-endian, so the bytes 00 00 40 00 make 0x4000 = 16384. It sits at 20
    // because the signature, chunk length, chunk type and width take 8 + 4 + 4 + 4 bytes.
    big[21] = 0;
    big[22] = 0x40;
    big[23] = 0;
    EXPECT_EQ(qv_Image_CreateFromPngMemory(big.data(), big.size(), 0, nullptr), nullptr);
    EXPECT_EQ(qv_Image_GetCount(), before);
}

// Codes a picture in which every sample has the same value. Only EXPECT can be used here, since
// the fatal ASSERT macros need a function that returns void.
std::vector<std::uint8_t> Jpeg(std::uint32_t width, std::uint32_t height, std::uint32_t components, std::uint8_t value) {
    std::vector<std::uint8_t> pixels(std::size_t{width} * height * components, value);
    const qvJpegImage picture{pixels.data(), width, height, components};
    std::uint8_t* coded = nullptr;
    std::size_t size = 0;
    EXPECT_TRUE(qv_Jpeg_Encode(&picture, 95, &coded, &size, nullptr));
    std::vector<std::uint8_t> out(coded, coded + size);
    // The coder allocated this buffer, so it goes back through the coder's own release function
    // once the bytes are copied.
    qv_Jpeg_Free(coded);
    return out;
}

TEST_F(ImagePictures, JpegPicturesInMemory) {
    const std::vector<std::uint8_t> colour = Jpeg(64, 32, 3, 120);
    // The JPEG entry takes the size before the data, the reverse of the PNG entry.
    ImageRef image(qv_Image_CreateFromJpegMemory(colour.size(), colour.data(), 0, nullptr));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->format, QV_IMAGE_888);
    EXPECT_STREQ(image->requestedName.load(), "jpg");
    EXPECT_TRUE(image->flagsA & kQvImageA_GpuOnly);

    const std::vector<std::uint8_t> grey = Jpeg(64, 64, 1, 77);
    ImageRef greyImage(qv_Image_CreateFromJpegMemory(grey.size(), grey.data(), kQvImageCreate_CpuOnly, "grey"));
    ASSERT_TRUE(greyImage);
    EXPECT_EQ(greyImage->format, QV_IMAGE_8888);
    for (const Rgba& p : PixelsOf(greyImage.Get())) {
        // JPEG is lossy, so the grey level may be off by up to 2, but the three channels must
        // still agree exactly.
        EXPECT_NEAR(p.r, 77, 2);
        EXPECT_EQ(p.r, p.g);
        EXPECT_EQ(p.r, p.b);
        EXPECT_EQ(p.a, 255);
    }

    const int before = qv_Image_GetCount();
    EXPECT_EQ(qv_Image_CreateFromJpegMemory(colour.size() / 2, colour.data(), 0, nullptr), nullptr);
    EXPECT_EQ(qv_Image_GetCount(), before);
}

// ---- PNG files ----------------------------------------------------------------------------------------------

struct ReadBackPng {
    std::uint32_t width = 0, height = 0;
    // No PNG colour type is negative, so a file that could not be opened or read up to its header
    // matches no expected type.
    int colourType = -1;
    std::vector<std::uint8_t> samples;
    std::vector<std::string> chunks;  // in file order
};

ReadBackPng ReadPngFile(const std::filesystem::path& path) {
    ReadBackPng out;
    const std::vector<std::uint8_t> bytes = qv_test::ReadBytes(path);
    // The chunk order, straight from the file.
    for (std::size_t at = 8; at + 8 <= bytes.size();) {
        // A chunk is a 4-byte big-endian length, a 4-byte type, the data and a 4-byte checksum,
        // hence the step of 12 + length. The 13-byte IHDR at offset 8 takes 25 bytes, so the next
        // chunk starts at 33.
        const std::uint32_t length = (bytes[at] << 24) | (bytes[at + 1] << 16) | (bytes[at + 2] << 8) | bytes[at + 3];
        out.chunks.emplace_back(reinterpret_cast<const char*>(&bytes[at + 4]), 4);
        at += 12 + length;
    }
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return out;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // A libpng error lands here. The chunk names collected before it are still returned, with
    // whatever header values had been read.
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
    // No libpng conversions are requested, so these are the samples as the file stores them and
    // can be compared directly with the ones put in.
    out.samples.resize(rowBytes * out.height);
    for (std::uint32_t y = 0; y < out.height; ++y) png_read_row(png, out.samples.data() + rowBytes * y, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    return out;
}

class ImagePngFiles : public ImagePictures {
protected:
    // The base fixture defines no SetUp of its own, so nothing is lost by not calling it.
    void SetUp() override { qv_File_Init(); }
    qv_test::TempFolder folder;
};

TEST_F(ImagePngFiles, AnImageIsWrittenWithItsOwnPixelsLeftAsTheyWere) {
    PngPicture picture;
    picture.colourType = PNG_COLOR_TYPE_RGB_ALPHA;
    picture.samples = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    const std::vector<std::uint8_t> file = EncodePng(picture);
    ImageRef image(qv_Image_CreateFromPngMemory(file.data(), file.size(), 0, nullptr));
    ASSERT_TRUE(image);
    const std::vector<Rgba> before = PixelsOf(image.Get());
    // The path is given without an extension; the writer adds ".png" itself.
    const std::string path = folder / "saved";
    ASSERT_EQ(qv_Image_SavePng(image.Get(), path.c_str()), 0);
    EXPECT_EQ(PixelsOf(image.Get()), before) << "the image's pixels are not converted in place";
    const ReadBackPng saved = ReadPngFile(path + ".png");
    EXPECT_EQ(saved.width, 2u);
    EXPECT_EQ(saved.colourType, PNG_COLOR_TYPE_RGB_ALPHA);
    EXPECT_EQ(saved.samples, picture.samples);
    ASSERT_GE(saved.chunks.size(), 3u);
    EXPECT_EQ(saved.chunks[0], "IHDR");
    // The lower-case first letter marks the chunk as ancillary under the PNG naming rules, so
    // readers that don't know it can skip it.
    EXPECT_EQ(saved.chunks[1], "qvBi");
    EXPECT_EQ(saved.chunks.back(), "IEND");
    // The same image written twice gives the same file.
    ASSERT_EQ(qv_Image_SavePng(image.Get(), (folder / "again").c_str()), 0);
    EXPECT_EQ(qv_test::ReadBytes(folder / "again.png"), qv_test::ReadBytes(path + ".png"));

    // An 888 image is written as RGB.
    PngPicture rgb;
    rgb.samples = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120};
    const std::vector<std::uint8_t> rgbFile = EncodePng(rgb);
    ImageRef rgbImage(qv_Image_CreateFromPngMemory(rgbFile.data(), rgbFile.size(), kQvImageCreate_CpuOnly, nullptr));
    ASSERT_EQ(qv_Image_SavePng(rgbImage.Get(), (folder / "rgb").c_str()), 0);
    const ReadBackPng savedRgb = ReadPngFile(folder / "rgb.png");
    EXPECT_EQ(savedRgb.colourType, PNG_COLOR_TYPE_RGB);
    EXPECT_EQ(savedRgb.samples, rgb.samples);
}

TEST_F(ImagePngFiles, RefusalsAndTheirCodes) {
    ImageRef alpha(qv_Image_Create(4, 4, QV_IMAGE_ALPHA, kQvImageCreate_CpuOnly, "alpha", nullptr));
    ASSERT_TRUE(alpha);
    const std::string alphaPath = folder / "alpha";
    // The alpha-only format is refused with its own code, and no empty file may be left behind.
    EXPECT_EQ(qv_Image_SavePng(alpha.Get(), alphaPath.c_str()), 30);
    EXPECT_FALSE(std::filesystem::exists(alphaPath + ".png"));

    ImageRef colour(qv_Image_Create(4, 4, QV_IMAGE_8888, kQvImageCreate_CpuOnly, "colour", nullptr));
    ASSERT_TRUE(colour);
    // The writer doesn't create folders: a missing one gives the same code as a name that is too
    // long.
    EXPECT_EQ(qv_Image_SavePng(colour.Get(), (folder / "missing/x").c_str()), 57);
    // A name of 511 characters or more with ".png" is refused; one character less is written.
    std::string longName = folder.Path() + "/";
    // The subtraction makes the name plus ".png" exactly one character longer than
    // kQvPngMaxPathChars. Dropping one character below then lands on the limit itself.
    longName += std::string(kQvPngMaxPathChars - 4 - longName.size() + 1, 'n');
    EXPECT_EQ(qv_Image_SavePng(colour.Get(), longName.c_str()), 57);
    longName.pop_back();
    // The name is cut into folders, since a file system keeps 255 characters a name.
    for (std::size_t at = folder.Path().size() + 200; at < longName.size() - 10; at += 200) {
        // Overwriting a character with a separator keeps the total length, which is what is being
        // tested. The loop stops short of the end so that a file name remains.
        longName[at] = '/';
        std::filesystem::create_directories(longName.substr(0, at));
    }
    EXPECT_EQ(qv_Image_SavePng(colour.Get(), longName.c_str()), 0);
}

}  // namespace

// Textures: the TDX cache, TDX files and the texture kit.
#include "engine/content/context/qv_ContentContext.h"
#include "engine/content/front/qv_Content.h"
#include "engine/files/io/qv_FileIO.h"
#include "engine/graphics/data/image/qv_DataStream.h"
#include "engine/graphics/data/image/qv_Image.h"
#include "engine/graphics/data/image/qv_ImageMaps.h"
#include "engine/graphics/data/image/qv_Jpeg.h"
#include "engine/graphics/data/image/qv_PixelAccess.h"
#include "engine/graphics/data/loading/qv_ImageByName.h"
#include "engine/graphics/data/loading/qv_PendingWork.h"
#include "engine/graphics/data/qv_ModelFile.h"
#include "engine/graphics/data/texture/qv_Tdx.h"
#include "engine/graphics/data/texture/qv_TdxCache.h"
#include "engine/graphics/data/texture/qv_TdxFormat.h"
#include "engine/graphics/data/texture/qv_TdxUpload.h"
#include "engine/graphics/data/texture/qv_TextureKit.h"
#include "engine/system/diag/qv_Debug.h"
#include "engine/system/memory/qv_Memory.h"
#include "tests/engine/files/files_test_support.h"
#include "tests/engine/graphics/data/image_test_support.h"
#include "tests/support/child_process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <jpeglib.h>
#include <string>
#include <thread>
#include <vector>
#include <zlib.h>

// The developer texture cache: format codes and headers of converted images, cache paths, and IMG
// pictures converted on load into TDX files whose bytes rebuild the very texture a later load makes.
namespace {

using qv_image_test::HeadlessGraphics;
using qv_image_test::ImageRef;
using qv_image_test::ReadBack;

// The choice is made from format and flagsA alone. A 24-bit picture goes to DXT1 because it has no
// alpha to keep, an 8888 one to DXT5 unless its alpha is one bit, and KeepUncompressed turns both
// to 21. The 0 for 565 means that there is no code to store it under.
TEST(TdxCacheHeader, FormatCodesOfEngineFormats) {
    qv_ImageMaps_Open();
    struct Case {
        int format;
        std::uint8_t flagsA;
        std::uint32_t code;
    };
    for (const Case& c : {Case{QV_IMAGE_888, 0, kQvTdxFormatDXT1}, Case{QV_IMAGE_888, kQvImageA_KeepUncompressed, 21},
                          Case{QV_IMAGE_X8R8G8B8, 0, kQvTdxFormatDXT1}, Case{QV_IMAGE_8888, 0, kQvTdxFormatDXT5},
                          Case{QV_IMAGE_8888, kQvImageA_OneBitAlpha, kQvTdxFormatDXT1},
                          Case{QV_IMAGE_8888, kQvImageA_KeepUncompressed | kQvImageA_OneBitAlpha, 21},
                          Case{QV_IMAGE_ALPHA, 0, 28}, Case{QV_IMAGE_A8, 0, 28}, Case{QV_IMAGE_NORMALMAP, 0, kQvTdxFormatATI2},
                          Case{QV_IMAGE_565, 0, 0}}) {
        // A new image per row keeps flags of the previous row from leaking into the next.
        ImageRef image(qv_Image_Allocate("code"));
        image->format = static_cast<std::uint8_t>(c.format);
        image->flagsA = c.flagsA;
        EXPECT_EQ(qv_Image_GetTdxFormatCode(image.Get()), c.code) << c.format << " " << int(c.flagsA);
    }
}

TEST(TdxCacheHeader, TheHeaderCarriesTheImagesFlags) {
    qv_ImageMaps_Open();
    ImageRef image(qv_Image_Allocate("header"));
    image->width = 1024;
    image->height = 512;
    image->format = QV_IMAGE_8888;
    image->flagsA = kQvImageA_HasAlpha | kQvImageA_Flag80;
    qvTextureHeader header;
    qv_Image_FillTdxHeader(image.Get(), &header);
    EXPECT_EQ(header.version, kQvTdxVersion);
    EXPECT_EQ(header.width, 1024);
    EXPECT_EQ(header.height, 512);
    // 1024 halves ten times before it reaches 1, which makes 11 levels with the top one.
    EXPECT_EQ(header.levels, 11);
    EXPECT_EQ(header.formatCode, kQvTdxFormatDXT5);
    EXPECT_EQ(header.flags1, kQvTdxFlags1_HasAlpha | kQvTdxFlags1_Flag80 | 0x20);
    EXPECT_EQ(header.flags2, 0);
    // Without the ExtraBlock flag not even a length field is stored, hence 0 rather than 4.
    EXPECT_EQ(qv_TdxHeader_ExtraSize(image.Get(), header), 0u);

    // The second fill reuses image and header. Values of the first that survived in the header,
    // such as the 11 levels or HasAlpha, would fail the checks below.
    image->format = QV_IMAGE_ALPHA;
    image->flagsA = kQvImageA_KeepUncompressed;
    image->flagsB = kQvImageB_NoMips | kQvImageB_NonPowerOfTwoOk;
    image->flagsD = kQvImageD_SRGB;
    image->kind = kQvImageKindCube;
    image->extra = qv_Mem_Alloc(6, 0);
    image->extraSize = 6;
    qv_Image_FillTdxHeader(image.Get(), &header);
    EXPECT_EQ(header.levels, 1);
    EXPECT_EQ(header.formatCode, 28u);
    // flagsA holds nothing but KeepUncompressed here, so that is where Flag40 comes from;
    // AlphaOnly follows from the format.
    EXPECT_EQ(header.flags1, kQvTdxFlags1_Flag40 | kQvTdxFlags1_AlphaOnly);
    EXPECT_EQ(header.flags2, kQvTdxFlags2_NonPowerOfTwoOk | kQvTdxFlags2_ExtraBlock | kQvTdxFlags2_NoMips |
                                 kQvTdxFlags2_Cube | kQvTdxFlags2_SRGB);
    // 4 bytes of length and the 6 bytes of the block itself.
    EXPECT_EQ(qv_TdxHeader_ExtraSize(image.Get(), header), 10u);
}

// A content source over a temporary folder mounted at the content root, on a headless device, with the
// cache folder "cache" in it.
class TdxCache : public ::testing::Test {
protected:
    // Mounting needs a content system that is already running, so the folder comes after the init
    // and startup calls. The cache folder is only named, not created, which lets a test tell from
    // its absence that nothing was written.
    void SetUp() override {
        qv_File_Init();
        qv_ImageMaps_Open();
        qv_PendingWork_Reset(std::thread::id());
        qv_Content_Init(0);
        qv_Content_SetEnabled(true);
        qv_GraphicsData_Startup();
        ASSERT_EQ(qv_Content_AddLooseFolder(dir.Path().c_str(), "", true, 1), 0);
        qv_Content_SetTdxCacheFolder(Path("cache").c_str());
    }
    // The members outlive this call, so device and folder are still there during the shutdown.
    void TearDown() override {
        qv_Content_SetEnabled(false);
        qv_Content_Shutdown();
    }
    std::string Path(const std::string& relative) const { return dir / relative; }
    // The path is relative to the temporary folder. Without the rebuild at the end the content
    // trees would still describe the folder as it was before the write.
    void Write(const std::string& relative, const std::vector<std::uint8_t>& bytes) {
        std::filesystem::create_directories(std::filesystem::path(Path(relative)).parent_path());
        // The string is built from iterators, so zero bytes in the data do not end it.
        qv_files_test::WriteBytes(Path(relative), std::string(bytes.begin(), bytes.end()));
        qv_Content_RebuildTrees();
    }

    HeadlessGraphics graphics;
    qv_files_test::TempFolder dir;
};

// An 8888 IMAGEMAP picture of a pattern (not one colour, so the block encoder has work to do).
std::vector<std::uint8_t> Picture(int w, int h) {
    const std::string img = qv_image_test::ImgFile(w, h);
    std::vector<std::uint8_t> out(img.begin(), img.end());
    // Starts behind the short header, which must stay readable. Neighbouring bytes differ by 7, or
    // by 8 where i / 64 steps up, modulo 256.
    for (std::size_t i = kQvImgShortHeaderSize; i < out.size(); ++i) out[i] = static_cast<std::uint8_t>(i * 7 + i / 64);
    return out;
}

TEST_F(TdxCache, CachePathsStayBelowTheRootAndInsideTheCache) {
    const std::string cache = qv_Content_GetTdxCacheFolder();
    // Must end the test on failure, as back() on an empty string is undefined.
    ASSERT_FALSE(cache.empty());
    EXPECT_EQ(cache.back(), '\\');
    // Keeps a copy of the root for the last line, which puts it back because the setting is not
    // part of the fixture.
    const std::string root = qv_Content_GetRootPath() ? qv_Content_GetRootPath() : "";
    qv_Content_SetRootPath("Q:");
    std::string path;
    EXPECT_TRUE(qv_Image_TdxCachePath("Q:\\tex\\body", &path));
    EXPECT_EQ(path, cache + "tex\\body.TDX");
    EXPECT_TRUE(qv_Image_TdxCachePath("tex\\body", &path));
    EXPECT_EQ(path, cache + "tex\\body.TDX");
    // Dots are resolved before the path is judged, so a name that merely contains .. is accepted
    // if it stays below the root.
    EXPECT_TRUE(qv_Image_TdxCachePath("tex\\..\\body", &path));
    EXPECT_EQ(path, cache + "body.TDX");
    EXPECT_FALSE(qv_Image_TdxCachePath("R:\\tex\\body", &path)) << "an absolute name elsewhere";
    // The last case shows that the root itself is the limit: Q:\.. is already one step too far.
    for (const char* escaping : {"..\\..\\etc\\body", "tex\\..\\..\\body", "Q:\\..\\body"})
        EXPECT_FALSE(qv_Image_TdxCachePath(escaping, &path)) << escaping;

    // Not converted: false, and nothing written.
    ImageRef image(qv_Image_Create(8, 8, QV_IMAGE_8888, 0, "elsewhere", nullptr));
    ASSERT_TRUE(image);
    // Tdxify has to refuse the same names as the path function does, and do so before it creates a
    // folder or file.
    EXPECT_FALSE(qv_Image_Tdxify(image.Get(), "R:\\tex\\body", nullptr));
    EXPECT_FALSE(qv_Image_Tdxify(image.Get(), "..\\..\\outside", nullptr));
    EXPECT_FALSE(std::filesystem::exists(Path("cache")) && !std::filesystem::is_empty(Path("cache")));
    qv_Content_SetRootPath(root.c_str());
}

TEST_F(TdxCache, ALoadedPictureIsConvertedAndRebuiltFromTheCachedBytes) {
    Write("tex/body.img", Picture(8, 8));
    // Nothing is in the cache yet, so this load takes the IMG file, converts it and leaves the TDX
    // file that the rest of the test examines.
    ImageRef image(qv_Image_Load("tex\\body", nullptr));
    ASSERT_TRUE(image);
    const std::string file = Path("cache/tex/body.TDX");
    ASSERT_TRUE(std::filesystem::exists(file));
    const std::vector<std::uint8_t> bytes = qv_test::ReadBytes(file);
    ASSERT_GE(bytes.size(), kQvTdxHeaderSize);
    const qvTextureHeader header = qv_Tdx_ParseHeader(bytes.data());
    EXPECT_EQ(header.formatCode, kQvTdxFormatDXT5);
    EXPECT_EQ(header.levels, 4);
    std::size_t levels = 0;
    for (int level = 0; level < 4; ++level) levels += qv_TdxFormat_LevelSize(kQvTdxFormatDXT5, 8u >> level, 8u >> level);
    // The header is followed by the levels and nothing else: 64 + 16 + 16 + 16 bytes of DXT5
    // blocks for the sides 8, 4, 2 and 1.
    EXPECT_EQ(bytes.size(), kQvTdxHeaderSize + levels);
    EXPECT_EQ(image->staging, nullptr);

    // A fresh load of the cache file makes the same texture, level for level.
    ImageRef fresh(qv_Image_Allocate("fresh"));
    // Reads the cached bytes directly, past the content system, so the comparison covers the file
    // and not a second conversion.
    ASSERT_TRUE(qv_Tdx_ReadFromMemory(fresh.Get(), bytes.data(), bytes.size(), 0));
    ASSERT_NE(image->texture, nullptr);
    EXPECT_EQ(image->hardwareFormat, fresh->hardwareFormat);
    for (std::uint32_t level = 0; level < 4; ++level)
        EXPECT_EQ(ReadBack(image->texture, level), ReadBack(fresh->texture, level)) << level;
}

TEST_F(TdxCache, SidesNotMultiplesOfFourKeepTheirPixelsUncompressed) {
    // 302 = 75 * 4 + 2 does not fill whole 4 x 4 blocks, so the picture must be stored with its
    // pixels as they are.
    Write("tex/wide.img", Picture(302, 200));
    ImageRef image(qv_Image_Load("tex\\wide", nullptr));
    ASSERT_TRUE(image);
    const std::vector<std::uint8_t> bytes = qv_test::ReadBytes(Path("cache/tex/wide.TDX"));
    ASSERT_GE(bytes.size(), kQvTdxHeaderSize);
    const qvTextureHeader header = qv_Tdx_ParseHeader(bytes.data());
    EXPECT_EQ(header.formatCode, 21u);
    EXPECT_EQ(header.width, 302);
    // Halving with rounding down: 302, 151, 75, 37, 18, 9, 4, 2, 1.
    EXPECT_EQ(header.levels, 9);
    // The top level is the picture as it was read.
    const std::vector<std::uint8_t> top = ReadBack(image->texture, 0);
    ASSERT_GE(top.size(), 302u * 4);
    // 4 bytes per pixel, so one row of 302 pixels is 1208 bytes; only this first row is compared.
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin() + kQvTdxHeaderSize, bytes.begin() + kQvTdxHeaderSize + 302 * 4),
              std::vector<std::uint8_t>(top.begin(), top.begin() + 302 * 4));
}

}  // namespace

// TDX texture files and their upload: dropped levels, hardware formats, 16-bit expansion, header flags,
// the follower image, JPEG payloads, the three byte sources, and the data they refuse.
namespace tdx_test {

using qv_image_test::DescOf;
using qv_image_test::HeadlessGraphics;
using qv_image_test::ImageRef;
using qv_image_test::ReadBack;
using qv_image_test::TdxBuilder;

constexpr std::uint32_t kDXT1 = kQvTdxFormatDXT1;

// Reads TDX bytes from memory into a new image named name; null when the read fails.
qvImage* ReadTdx(const std::vector<std::uint8_t>& bytes, const char* name = "tex", std::uint8_t shift = 0,
                 std::uint32_t loadFlags = 0) {
    qvImage* image = qv_Image_Allocate(name);
    // The shift must be on the image before the read, since it decides how many top levels are
    // left out: 1 turns a 1024 file into a 512 texture.
    image->qualityProfile = shift;
    if (qv_Tdx_ReadFromMemory(image, bytes.data(), bytes.size(), loadFlags)) return image;
    // A failed read does not release the image, so it is done here; otherwise the image count
    // checked by the Tdx fixture would be off. A returned image belongs to the caller, usually
    // through an ImageRef.
    qv_Image_Release(image);
    return nullptr;
}

// Compresses data in a single step for the stream source. The negative window size makes zlib
// write bare deflate data without its header and checksum.
std::vector<std::uint8_t> RawDeflate(const std::vector<std::uint8_t>& data) {
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
    // deflateBound gives the worst case for these settings, so it is asked after deflateInit2. A
    // buffer of that size lets the one Z_FINISH call below reach Z_STREAM_END.
    std::vector<std::uint8_t> out(deflateBound(&z, static_cast<uLong>(data.size())));
    // zlib's input pointer may be declared non-const; deflate only reads through it.
    z.next_in = const_cast<Bytef*>(data.data());
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// A JPEG of an RGB picture, written with libjpeg's own memory destination (the engine's encoder sizes
// its output for large pictures, which an 8 x 8 one with its tables is not).
std::vector<std::uint8_t> EncodeJpeg(const std::vector<std::uint8_t>& rgb, unsigned width, unsigned height) {
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    // The error manager has to be in place before jpeg_create_compress, which may already report
    // through it. The standard one ends the process on a fatal error, so no return codes are
    // checked here.
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    // A null buffer and a size of 0 tell libjpeg to allocate the output itself and to grow it as
    // needed; the caller then has to free it.
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &out, &size);
    info.image_width = width;
    info.image_height = height;
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    // The best quality keeps the loss small enough for the tolerance of 3 in the test that decodes
    // the picture.
    jpeg_set_quality(&info, 100, TRUE);
    jpeg_start_compress(&info, TRUE);
    // libjpeg advances next_scanline with each row written, which is what ends the loop. Rows are
    // packed, width * 3 bytes apart.
    while (info.next_scanline < height) {
        JSAMPROW row = const_cast<JSAMPROW>(rgb.data() + static_cast<std::size_t>(info.next_scanline) * width * 3);
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    // out and size are final only after jpeg_finish_compress. The bytes are copied before the
    // free, and destroying the compressor does not free the buffer.
    std::vector<std::uint8_t> bytes(out, out + size);
    std::free(out);
    return bytes;
}

// Guards against leaked images: the number of listed images after a test must equal the number
// before it. Images held by ImageRefs in the test body are gone by the time TearDown counts. A
// test that fails to release one, on a refused read for instance, fails here even if its own
// checks pass.
class Tdx : public ::testing::Test {
protected:
    void SetUp() override { m_listed = qv_ImageMaps_GetCount(); }
    void TearDown() override { EXPECT_EQ(qv_ImageMaps_GetCount(), m_listed) << "every image of the test was released"; }
    int m_listed = 0;
};

TEST_F(Tdx, DroppedTopLevels) {
    HeadlessGraphics graphics(QVD3D_FEATURE_LEVEL_9_3);
    TdxBuilder dxt1;
    dxt1.width = dxt1.height = 1024;
    dxt1.levels = 11;
    dxt1.formatCode = kDXT1;
    const auto file = dxt1.Build();

    ImageRef full(ReadTdx(file));
    ASSERT_TRUE(full);
    EXPECT_EQ(DescOf(full->texture).MipLevels, 11u);
    // DXT1 takes 8 bytes per 4 x 4 block: 524288 for the top level, a quarter of that for each
    // next one down to 8 at 4 x 4, and again 8 for each of 2 x 2 and 1 x 1.
    EXPECT_EQ(full->textureBytes, 699064u) << "the sum of every level's slice, a block at least";

    ImageRef halved(ReadTdx(file, "halved", 1));
    ASSERT_TRUE(halved);
    EXPECT_EQ(halved->width, 512);
    EXPECT_EQ(halved->height, 512);
    EXPECT_EQ(DescOf(halved->texture).MipLevels, 10u);
    const auto top = ReadBack(halved->texture);
    // DXT1 comes to half a byte per pixel. The builder fills a level with its index plus 1, so a
    // texture whose top is the file's level 1 holds the byte 2.
    ASSERT_EQ(top.size(), 512u * 512 / 2);
    EXPECT_TRUE(std::all_of(top.begin(), top.end(), [](std::uint8_t b) { return b == 2; })) << "the file's second level";

    TdxBuilder dx4u = dxt1;
    dx4u.formatCode = kQvTdxFormatDX4U;
    // This format ignores the requested shift of 3 and keeps its 11 levels.
    ImageRef neverDropped(ReadTdx(dx4u.Build(), "dx4u", 3));
    ASSERT_TRUE(neverDropped);
    EXPECT_EQ(DescOf(neverDropped->texture).MipLevels, 11u);

    // With no shift, the cap alone drops two levels, 1024 to 512 to 256. It is a global setting
    // and goes back to 0 before the ASSERT, which could leave the test early.
    qv_SetTextureSizeCap(256);
    ImageRef capped(ReadTdx(file, "capped"));
    qv_SetTextureSizeCap(0);
    ASSERT_TRUE(capped);
    EXPECT_EQ(capped->width, 256);

    TdxBuilder cube;
    cube.width = cube.height = 8;
    cube.levels = 4;
    cube.flags2 = kQvTdxFlags2_Cube;
    cube.faces = 6;
    ImageRef cubeImage(ReadTdx(cube.Build(), "cube", 2));
    ASSERT_TRUE(cubeImage);
    EXPECT_EQ(cubeImage->kind, kQvImageKindCube);
    const auto desc = DescOf(cubeImage->texture);
    EXPECT_EQ(desc.ArraySize, 6u);
    EXPECT_EQ(desc.MipLevels, 4u) << "cubes drop nothing";
    // Subresource 4 * 5 + 1 = 21. For cubes the fill adds 16 per face, so the byte is 5 * 16 + 1 +
    // 1 = 82.
    EXPECT_EQ(ReadBack(cubeImage->texture, 4 * 5 + 1)[0], 5 * 16 + 2) << "face 5, level 1";

    // Before the device is set up the largest side is 0: a mip chain keeps only its last level.
    qv_SetMaxTextureDimension(0);
    TdxBuilder chain;
    chain.width = chain.height = 8;
    chain.levels = 4;
    ImageRef last(ReadTdx(chain.Build(), "last"));
    ASSERT_TRUE(last);
    EXPECT_EQ(last->width, 1);
    EXPECT_EQ(DescOf(last->texture).MipLevels, 1u);
    // The 1 x 1 level is the file's fourth, with index 3, so its fill is 4.
    EXPECT_EQ(ReadBack(last->texture)[0], 4);
}

// A level may become the top only if both its sides are multiples of 4. Halving 1000 x 600 gives
// 500 x 300 and is done; halving 1000 x 602 gives 500 x 301, so the request is ignored and the
// full 1000 stays.
TEST_F(Tdx, NonPowerOfTwoDropsOnlyToMultiplesOfFour) {
    HeadlessGraphics graphics(QVD3D_FEATURE_LEVEL_11_0);
    struct Case {
        std::uint16_t width, height;
        int keptWidth;
    } cases[] = {{1000, 600, 500}, {1000, 602, 1000}};
    for (const Case& c : cases) {
        TdxBuilder npot;
        npot.width = c.width;
        npot.height = c.height;
        npot.levels = 3;
        npot.formatCode = 28;  // A8: one byte per pixel
        ImageRef image(ReadTdx(npot.Build(), "npot", 1));
        ASSERT_TRUE(image) << c.height;
        EXPECT_EQ(image->width, c.keptWidth) << c.height;
        EXPECT_TRUE(image->flagsD & kQvImageD_NonPowerOfTwo);
    }
}

// At this feature level a 3 x 2 picture gets a 4 x 2 texture, since 3 is rounded up to a power of
// two. The data keep their own width, and the column they do not reach must be zero rather than
// leftover memory.
TEST_F(Tdx, RoundedTexturesBelowLevel10HoldTheDataInZeroedRows) {
    HeadlessGraphics graphics(QVD3D_FEATURE_LEVEL_9_3);
    TdxBuilder npot;
    npot.width = 3;
    npot.height = 2;
    npot.levels = 2;
    ImageRef image(ReadTdx(npot.Build(), "rounded"));
    ASSERT_TRUE(image);
    EXPECT_TRUE(image->flagsC & kQvImageC_RoundedToPow2);
    const auto desc = DescOf(image->texture);
    EXPECT_EQ(desc.Width, 4u);
    EXPECT_EQ(desc.Height, 2u);
    const auto top = ReadBack(image->texture);
    ASSERT_EQ(top.size(), 32u);
    for (int row = 0; row < 2; ++row) {
        // A row holds 4 texels of 4 bytes, so row * 16 + x * 4 is the first byte of a texel.
        // Columns 0 to 2 hold the fill 1 of the top level, column 3 holds 0.
        for (int x = 0; x < 4; ++x) EXPECT_EQ(top[row * 16 + x * 4], x < 3 ? 1 : 0) << row << "," << x;
    }
}

// The second and third columns are DXGI format numbers, and 0 says that the code has none in that
// column. ATI2 maps to a BC5 format, which has no sRGB variant; code 40 has no format at all.
TEST_F(Tdx, HardwareFormats) {
    struct Case {
        std::uint32_t code, linear, srgb;
    } cases[] = {
        {21, 28, 91}, {22, 88, 93}, {23, 88, 93}, {26, 87, 29}, {28, 65, 0}, {51, 28, 29},
        {kDXT1, 71, 72}, {kQvTdxFormatDXT3, 74, 75}, {kQvTdxFormatDXT5, 77, 78}, {kQvTdxFormatATI2, 83, 0},
        {kQvTdxFormatDX4U, 80, 0}, {kQvTdxFormatDX7U, 98, 99}, {40, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(qv_TdxFormat_ToHardwareFormat(c.code), c.linear) << c.code;
        EXPECT_EQ(qv_TdxFormat_ToHardwareFormatSRGB(c.code), c.srgb) << c.code;
    }
    std::uint32_t bits = 0, side = 0;
    // Gives bits per pixel and the side of a block. With 4 bits and blocks of 8 x 8, one DX4U
    // block is 32 bytes.
    qv_TdxFormat_BlockInfo(kQvTdxFormatDX4U, &bits, &side);
    EXPECT_EQ(bits, 4u);
    EXPECT_EQ(side, 8u);
    // Sizes round up to whole blocks: 1 x 1 still costs a DXT1 block of 8 bytes, and 9 x 4 in DXT5
    // is 3 blocks of 16, or 48 bytes.
    EXPECT_EQ(qv_TdxFormat_LevelSize(kDXT1, 1, 1), 8u);
    EXPECT_EQ(qv_TdxFormat_LevelSize(kQvTdxFormatDXT5, 9, 4), 48u);
    EXPECT_TRUE(qv_TdxFormat_IsBlockCompressed(kQvTdxFormatATI2));
    EXPECT_FALSE(qv_TdxFormat_IsBlockCompressed(kQvTdxFormatDX7U));

    HeadlessGraphics graphics;
    qv_files_test::LogCapture log;
    TdxBuilder ati2;
    ati2.formatCode = kQvTdxFormatATI2;
    ati2.flags2 = kQvTdxFlags2_SRGB;
    // The sRGB flag selects the column where ATI2 has 0, so the read fails and says why in the
    // log. The same data without the flag load below.
    EXPECT_EQ(ReadTdx(ati2.Build(), "x"), nullptr);
    EXPECT_EQ(log.Lines(), "TEXTURE ERROR:: cannot figure out hardware format for 'x' (sRGB issues maybe )\n");
    ati2.flags2 = 0;
    ImageRef linear(ReadTdx(ati2.Build(), "x"));
    ASSERT_TRUE(linear);
    EXPECT_EQ(linear->hardwareFormat, 83u);
    EXPECT_EQ(linear->format, QV_IMAGE_NORMALMAP);
    EXPECT_TRUE(linear->flagsA & kQvImageA_BlockCompressed);
}

// These codes are stored with 16 bits per pixel but uploaded with 32. Code 26 repeats each nibble,
// lowest first: 0x1234 becomes 44 33 22 11. Code 51 puts the low byte first and the high byte in
// the other three. Code 23 has no alpha and gets 255 even for a zero pixel; its full green comes
// out as 254.
TEST_F(Tdx, SixteenBitLevelsAreExpanded) {
    struct Case {
        std::uint32_t code;
        std::uint16_t pixel;
        std::vector<std::uint8_t> bytes;
    } cases[] = {
        {23, 0xFFFF, {255, 254, 255, 255}},
        {23, 0x0000, {0, 0, 0, 255}},
        {26, 0x1234, {0x44, 0x33, 0x22, 0x11}},
        {51, 0x8020, {0x20, 0x80, 0x80, 0x80}},
    };
    for (const Case& c : cases) {
        // Split by hand into low and high byte, the order in which the file holds them.
        const std::uint8_t source[2] = {static_cast<std::uint8_t>(c.pixel), static_cast<std::uint8_t>(c.pixel >> 8)};
        std::uint8_t out[4] = {};
        qv_Tdx_ExpandPixels(c.code, source, 1, out);
        EXPECT_EQ(std::vector<std::uint8_t>(out, out + 4), c.bytes) << c.code << " " << c.pixel;
    }
    // Through an upload: a 2 x 2 level of 4-4-4-4 pixels becomes 32-bit texels.
    HeadlessGraphics graphics;
    TdxBuilder nibbles;
    nibbles.width = nibbles.height = 2;
    nibbles.formatCode = 26;
    // Four times 0x1234 with the low byte first, the pixel from the table above, so both routes
    // must give the same four bytes.
    nibbles.payload = {0x34, 0x12, 0x34, 0x12, 0x34, 0x12, 0x34, 0x12};
    ImageRef image(ReadTdx(nibbles.Build()));
    ASSERT_TRUE(image);
    const auto texels = ReadBack(image->texture);
    EXPECT_EQ(std::vector<std::uint8_t>(texels.begin(), texels.begin() + 4), (std::vector<std::uint8_t>{0x44, 0x33, 0x22, 0x11}));
}

// The flags of the file header end up on several flag bytes of the image: this is the way back
// from what qv_Image_FillTdxHeader writes, for example Flag40 to KeepUncompressed.
TEST_F(Tdx, HeaderFlagsOnTheImage) {
    HeadlessGraphics graphics;
    TdxBuilder cube;
    cube.width = cube.height = 4;
    cube.flags2 = kQvTdxFlags2_Cube | kQvTdxFlags2_ExtraBlock;
    cube.extra = {1, 2, 3};
    cube.faces = 6;
    ImageRef image(ReadTdx(cube.Build()));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->kind, kQvImageKindCube);
    // The block's length comes from the file, and image->extra points at the 3 data bytes without
    // their length field.
    ASSERT_EQ(image->extraSize, 3);
    EXPECT_EQ(static_cast<const std::uint8_t*>(image->extra)[2], 3);
    EXPECT_TRUE(image->flagsA & kQvImageA_GpuOnly);
    EXPECT_TRUE(image->flagsB & kQvImageB_FromTdx);

    TdxBuilder npot;
    npot.width = 300;
    npot.height = 200;
    npot.flags1 = kQvTdxFlags1_HasAlpha | kQvTdxFlags1_AlphaOnly | kQvTdxFlags1_Flag40;
    ImageRef plain(ReadTdx(npot.Build()));
    ASSERT_TRUE(plain);
    // NonPowerOfTwo is worked out from the sides, 300 x 200, while NonPowerOfTwoOk needs its own
    // header flag, which this first version of the file leaves out.
    EXPECT_TRUE(plain->flagsD & kQvImageD_NonPowerOfTwo);
    EXPECT_FALSE(plain->flagsB & kQvImageB_NonPowerOfTwoOk);
    EXPECT_EQ(plain->flagsA & (kQvImageA_HasAlpha | kQvImageA_KeepUncompressed), kQvImageA_HasAlpha | kQvImageA_KeepUncompressed);
    EXPECT_TRUE(plain->flagsD & kQvImageD_AlphaOnly);
    npot.flags2 = kQvTdxFlags2_NonPowerOfTwoOk | kQvTdxFlags2_NoMips | kQvTdxFlags2_SRGB;
    ImageRef allowed(ReadTdx(npot.Build()));
    ASSERT_TRUE(allowed);
    EXPECT_TRUE(allowed->flagsB & kQvImageB_NonPowerOfTwoOk);
    EXPECT_TRUE(allowed->flagsB & kQvImageB_NoMips);
    EXPECT_EQ(allowed->hardwareFormat, 91u) << "sRGB column";

    // Exactly 16 bytes (a header and nothing more) fail quietly.
    TdxBuilder empty;
    auto bytes = empty.Build();
    bytes.resize(16);
    qv_files_test::LogCapture log;
    EXPECT_EQ(ReadTdx(bytes), nullptr);
    EXPECT_EQ(log.Lines(), "");
}

// No device is created, so the version must be judged before anything that needs one.
TEST_F(Tdx, OldVersionIsAFatalError) {
    TdxBuilder old;
    old.version = 0x100;
    const auto bytes = old.Build();
    // The expected message is an anchored pattern, so it must match to the end, number included.
    // Four backslashes in the literal stand for one in the message.
    QV_EXPECT_FATAL_ERROR(ReadTdx(bytes, "oldie"),
                          "^Old tex file format oldie\nSOURCE\\\\COMMON\\\\GRAPHICS\\\\DATA\\\\qvmulti_image 302$");
    // Configured to carry on, the reader fails instead.
    qv_SetContinueAfterError(true);
    EXPECT_EQ(ReadTdx(bytes, "oldie"), nullptr);
    // The switch is global and would otherwise turn fatal errors of later tests into plain
    // failures.
    qv_SetContinueAfterError(false);
}

// A second TDX file may follow the last level of the first without a gap. The reader then makes a
// further image of it and links the two through next and previous, marking both as chained.
TEST_F(Tdx, TheFollowerImage) {
    HeadlessGraphics graphics;
    TdxBuilder inner;
    inner.width = inner.height = 4;  // 16 + 64 bytes
    const auto follower = inner.Build();

    TdxBuilder outer;
    outer.width = outer.height = 2;
    // An extra block without data: the reader has to step over it correctly, or it would look for
    // the follower at the wrong place.
    outer.flags2 = kQvTdxFlags2_ExtraBlock;
    auto exact = outer.Build();
    ImageRef alone(ReadTdx(exact, "alone"));
    ASSERT_TRUE(alone);
    EXPECT_EQ(alone->next, nullptr) << "data ending after the last level make no follower";

    auto withFollower = exact;
    withFollower.insert(withFollower.end(), follower.begin(), follower.end());
    ImageRef first(ReadTdx(withFollower, "first"));
    ASSERT_TRUE(first);
    ASSERT_NE(first->next, nullptr);
    qvImage* second = first->next;
    EXPECT_STREQ(second->name, "multiimage");
    EXPECT_EQ(second->previous, first.Get());
    EXPECT_TRUE(first->flagsB & kQvImageB_Chained);
    EXPECT_TRUE(second->flagsB & kQvImageB_Chained);
    EXPECT_TRUE(second->flagsB & kQvImageB_NonPowerOfTwoOk) << "the opposite of the first's never-drop mark";
    EXPECT_EQ(second->width, 4);

    // A follower that is not TDX data is no follower (nor a fatal error: the leader read well).
    auto junk = exact;
    // 40 bytes are more than the 16 of a header, so the junk is not turned down for its length
    // alone.
    junk.insert(junk.end(), 40, 0xAB);
    ImageRef unlinked(ReadTdx(junk, "unlinked"));
    ASSERT_TRUE(unlinked);
    EXPECT_EQ(unlinked->next, nullptr);
}

// The pixels of this file are a JPEG stream that is decoded on load. CpuOnly keeps the result in
// main memory, which is why no device is needed here.
TEST_F(Tdx, JpegPayload) {
    std::vector<std::uint8_t> rgb(8 * 8 * 3);
    for (std::size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<std::uint8_t>(i % 3 == 0 ? 200 : i % 3 == 1 ? 100 : 50);
    TdxBuilder jpeg;
    jpeg.width = jpeg.height = 8;
    jpeg.flags2 = kQvTdxFlags2_Jpeg;
    jpeg.payload = EncodeJpeg(rgb, 8, 8);
    ASSERT_FALSE(jpeg.payload.empty());

    ImageRef image(ReadTdx(jpeg.Build(), "jpeg", 0, kQvTdxLoad_CpuOnly));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->format, QV_IMAGE_888);
    EXPECT_EQ(image->flagsB & 0x03, 0x03);
    EXPECT_EQ(image->flagsA & 0xC0, 0xC0);
    std::uint32_t word = 0;
    // The last pixel is read, so a wrong row length would show. An 888 image holds 4 bytes per
    // pixel: as a word, 0xFF on top, then red, green and blue. The colours may be off by 3 because
    // JPEG loses some precision.
    std::memcpy(&word, qv_Image_PixelAddress(image.Get(), 7, 7), 4);
    EXPECT_EQ(word >> 24, 0xFFu);
    EXPECT_NEAR(static_cast<int>(word >> 16 & 0xFF), 200, 3);
    EXPECT_NEAR(static_cast<int>(word >> 8 & 0xFF), 100, 3);
    EXPECT_NEAR(static_cast<int>(word & 0xFF), 50, 3);

    jpeg.formatCode = kQvTdxFormatL8;
    ImageRef alpha(ReadTdx(jpeg.Build(), "jpeg alpha", 0, kQvTdxLoad_CpuOnly));
    ASSERT_TRUE(alpha);
    // The same payload under the L8 code is kept as an alpha image; the header decides, not the
    // JPEG.
    EXPECT_EQ(alpha->format, QV_IMAGE_ALPHA);

    // A picture of another size than the header's is refused rather than written past the image.
    jpeg.width = 4;
    EXPECT_EQ(ReadTdx(jpeg.Build(), "mismatch", 0, kQvTdxLoad_CpuOnly), nullptr);
    // The width is put back first, so that the cut payload is the only reason left for the
    // refusal.
    jpeg.width = 8;
    jpeg.payload.resize(jpeg.payload.size() / 2);
    EXPECT_EQ(ReadTdx(jpeg.Build(), "cut", 0, kQvTdxLoad_CpuOnly), nullptr);
}

// Memory, deflated stream and file must give the same texture and extra block. The shift of 1
// makes each of them leave out the 64 x 64 level and go on at the right offset, so 6 of the 7
// levels remain.
TEST_F(Tdx, TheThreeSourcesAgree) {
    HeadlessGraphics graphics;
    TdxBuilder builder;
    builder.width = builder.height = 64;
    builder.levels = 7;
    builder.formatCode = kQvTdxFormatDXT5;
    builder.flags2 = kQvTdxFlags2_ExtraBlock;
    builder.extra = {9, 8, 7};
    std::vector<std::uint8_t> bytes = builder.Build();
    // The first 23 bytes stay: 16 of header, 4 of block length and the 3 extra bytes. The rest
    // becomes a pattern whose neighbouring bytes differ, so a source that is a few bytes off is
    // noticed.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i + 0] = i < 23 ? bytes[i] : static_cast<std::uint8_t>(i * 31);

    ImageRef fromMemory(ReadTdx(bytes, "memory", 1));
    ASSERT_TRUE(fromMemory);

    const auto packed = RawDeflate(bytes);
    auto stream = QV::DataStream::Create(packed.data(), packed.size(), bytes.size());
    ASSERT_NE(stream, nullptr);
    ImageRef fromStream(qv_Image_Allocate("stream"));
    // Set to the same shift as the memory image; with another one the levels would not line up in
    // the comparison.
    fromStream->qualityProfile = 1;
    ASSERT_TRUE(qv_Tdx_ReadFromStream(fromStream.Get(), *stream, 0));

    qv_File_Init();
    qv_files_test::TempFolder folder;
    qv_files_test::WriteBytes(folder / "t.tdx", std::string(bytes.begin(), bytes.end()));
    qvFileHandle* file = qv_FOpen((folder / "t.tdx").c_str(), "rb");
    ASSERT_NE(file, nullptr);
    ImageRef fromFile(qv_Image_Allocate("file"));
    fromFile->qualityProfile = 1;
    ASSERT_TRUE(qv_Tdx_ReadFromFile(fromFile.Get(), file, 0));
    // Reading leaves the handle open, so closing it is up to the caller.
    qv_FClose(file);

    const auto desc = DescOf(fromMemory->texture);
    EXPECT_EQ(desc.MipLevels, 6u);
    for (qvImage* other : {fromStream.Get(), fromFile.Get()}) {
        EXPECT_EQ(other->extraSize, 3);
        for (std::uint32_t level = 0; level < desc.MipLevels; ++level)
            EXPECT_EQ(ReadBack(other->texture, level), ReadBack(fromMemory->texture, level)) << other->name << " level " << level;
    }
}

// Starts from a valid 200-byte file, 16 of header and 184 of DXT1 levels, and breaks one thing at
// a time. Each version must be refused before a texture is made.
TEST_F(Tdx, DataThatLieAboutTheirSizesAreRefused) {
    HeadlessGraphics graphics;
    TdxBuilder good;
    good.width = good.height = 16;
    good.levels = 5;
    good.formatCode = kDXT1;
    const auto file = good.Build();

    std::vector<std::pair<const char*, std::vector<std::uint8_t>>> cases;
    cases.push_back({"a level running past the data", std::vector<std::uint8_t>(file.begin(), file.end() - 1)});
    auto longExtra = file;
    longExtra[9] = kQvTdxFlags2_ExtraBlock;
    // The length field right behind the header claims 0xFFFF = 65535 bytes, far more than the file
    // has.
    longExtra.insert(longExtra.begin() + 16, {0xFF, 0xFF, 0x00, 0x00});
    cases.push_back({"an extra block longer than the data", longExtra});
    auto levels = file;
    // Byte 6 is the level count; sides of 16 allow 5 levels at most.
    levels[6] = 40;
    cases.push_back({"more levels than the sides have", levels});
    auto zeroSide = file;
    zeroSide[2] = zeroSide[3] = 0;
    cases.push_back({"a side of 0", zeroSide});
    auto wide = file;
    // Byte 3 is the high half of the width, which turns 16 into 0x9010 = 36880, above the 32767
    // that a signed 16-bit value holds.
    wide[3] = 0x90;
    cases.push_back({"a side beyond 16 signed bits", wide});
    // Taken before the loop, so a texture left behind by a refused read would raise the count.
    const int textures = graphics.Device()->GetLiveObjectCount();
    for (auto& [what, bytes] : cases) {
        std::vector<std::uint8_t> exact(bytes);
        EXPECT_EQ(ReadTdx(exact, what), nullptr) << what;
    }
    EXPECT_EQ(graphics.Device()->GetLiveObjectCount(), textures) << "nothing was created";

    // Containers: the directory and its entries must lie inside the buffer.
    std::vector<std::uint8_t> container(file);
    // The directory follows the file data. An entry is an 8-byte tag, a size and an offset; the
    // end tag comes after it, and the last 4 bytes tell where the directory starts, here at 200.
    const auto entryAt = static_cast<std::uint32_t>(container.size());
    auto put32 = [&container](std::uint32_t v) {
        for (int i = 0; i < 4; ++i) container.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    };
    const char pc[] = "TDX_PC00";
    // Copies 8 characters and leaves out the terminating zero of the literal.
    container.insert(container.end(), pc, pc + 8);
    put32(static_cast<std::uint32_t>(file.size()));
    put32(0);
    const char end[] = "TDX_DATA";
    container.insert(container.end(), end, end + 8);
    put32(entryAt);
    const std::uint8_t* entry = nullptr;
    std::size_t entrySize = 0;
    ASSERT_TRUE(qv_Tdx_FindInContainer(container.data(), container.size(), &entry, &entrySize));
    // The entry points into the container itself, so the container has to outlive its use.
    EXPECT_EQ(entry, container.data());
    EXPECT_EQ(entrySize, file.size());
    auto badOffset = container;
    // Byte 12 of the entry is the low byte of the offset. 255 plus the size of 200 ends at 455,
    // beyond the 228 bytes of the container.
    badOffset[entryAt + 12] = 0xFF;
    EXPECT_FALSE(qv_Tdx_FindInContainer(badOffset.data(), badOffset.size(), &entry, &entrySize));
    auto badDirectory = container;
    // Changes the top byte of the directory position, which then lies far outside the buffer.
    badDirectory[badDirectory.size() - 1] = 0x7F;
    EXPECT_FALSE(qv_Tdx_FindInContainer(badDirectory.data(), badDirectory.size(), &entry, &entrySize));
    EXPECT_FALSE(qv_Tdx_FindInContainer(file.data(), file.size(), &entry, &entrySize));
}

TEST(TdxHelpers, SwapsAndFileTypes) {
    EXPECT_EQ(qv_SwapBytes32(0x11223344u), 0x44332211u);
    EXPECT_EQ(qv_SwapBytes16(0x1122), 0x2211);
    // Wrapped in u16string to compare the characters; two bare pointers would be compared by
    // address.
    EXPECT_EQ(std::u16string(qv_ImageFileType_GetExtension(4)), u".bmp");
    EXPECT_EQ(std::u16string(qv_ImageFileType_GetExtension(9)), u".bmp");
    EXPECT_EQ(std::u16string(qv_ImageFileType_GetExtension(5)), u".png");
    EXPECT_EQ(std::u16string(qv_ImageFileType_GetExtension(1)), u".jpg");
}

}  // namespace tdx_test

// Images made through the texture kit: the placeholder textures and cube maps from DDS data.
namespace texture_kit_test {

using qv_image_test::DescOf;
using qv_image_test::HeadlessGraphics;
using qv_image_test::ImageRef;
using qv_image_test::ReadBack;

// A DDS file in the older layout: B8G8R8A8 pixels, a cube map when cube is set.
std::vector<std::uint8_t> Dds(std::uint32_t side, bool cube, std::uint32_t mips) {
    // Writes the 4-byte magic, the 124-byte header and then the pixels, 4 bytes each. The reserved
    // and unused fields are zero, and mips must not exceed 10 if the fill bytes are to stay
    // distinct between faces.
    std::vector<std::uint8_t> out;
    auto u32 = [&out](std::uint32_t v) {
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    };
    u32(0x20534444);
    u32(124); u32(0x1007); u32(side); u32(side); u32(0); u32(1); u32(mips);
    for (int i = 0; i < 11; ++i) u32(0);
    u32(32); u32(0x41); u32(0); u32(32); u32(0x00FF0000); u32(0x0000FF00); u32(0x000000FF); u32(0xFF000000);
    // The second field is what tells a cube map from a flat picture: the cube bit together with
    // the bits of the six faces.
    u32(0x1000); u32(cube ? 0xFE00 : 0); u32(0); u32(0); u32(0);
    const int faces = cube ? 6 : 1;
    // The loops give the order the data need: face by face, and within a face from the largest
    // level down. A side never falls below 1.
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
        // The placeholder is put on the image that is passed in, whose pointer comes back on
        // success; the role alone decides the colour.
        ASSERT_EQ(qv_Image_CreatePlaceholderTexture(image.Get(), c.role), image.Get());
        EXPECT_EQ(image->width, 4);
        EXPECT_EQ(image->format, QV_IMAGE_8888);
        EXPECT_EQ(image->hardwareFormat, QVDXGI_FORMAT_R8G8B8A8_UNORM);
        EXPECT_TRUE(image->flagsA & kQvImageA_KeepUncompressed);
        const auto texels = ReadBack(image->texture);
        // 4 x 4 texels of 4 bytes, so one level without padding.
        ASSERT_EQ(texels.size(), 64u);
        for (std::size_t i = 0; i < 64; i += 4)
            EXPECT_EQ(std::vector<std::uint8_t>(texels.begin() + i, texels.begin() + i + 4), c.pixel) << c.role;
    }
    ImageRef other(qv_Image_Allocate("other"));
    EXPECT_EQ(qv_Image_CreatePlaceholderTexture(other.Get(), 3), nullptr);
}

TEST(TextureKit, CubeMapsFromDdsData) {
    HeadlessGraphics graphics;
    // Each face has 4 x 4 and 2 x 2 texels, 64 + 16 = 80 bytes, which makes 608 bytes with the
    // headers.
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
    // Index 11 of 12 is the last subresource, so a loader that mixed up the order of faces and
    // levels would return another byte than 5 * 10 + 1.
    EXPECT_EQ(ReadBack(image->texture, 2 * 5 + 1)[0], 51) << "face 5, level 1";

    qv_files_test::LogCapture log;
    const auto flat = Dds(4, false, 1);
    ImageRef picture(qv_Image_CreateFromDDSMemory("flat", flat.data(), flat.size()));
    ASSERT_TRUE(picture);
    // For flat data the call logs and returns an image without a texture, whereas the cut data
    // below give null; callers have to check both.
    EXPECT_EQ(picture->texture, nullptr);
    EXPECT_EQ(picture->kind, kQvImageKind2D);
    EXPECT_EQ(log.Count("flat"), 1) << "logged once";

    // Takes 10 of the 16 bytes of the last level away, while the header still promises the whole
    // cube.
    std::vector<std::uint8_t> cut(cube.begin(), cube.end() - 10);
    EXPECT_EQ(qv_Image_CreateFromDDSMemory("cut", cut.data(), cut.size()), nullptr);
}

}  // namespace texture_kit_test

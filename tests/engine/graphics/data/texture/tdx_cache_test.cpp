// The developer texture cache: format codes and headers of converted images, cache paths, and IMG
// pictures converted on load into TDX files whose bytes rebuild the very texture a later load makes.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "engine/content/context/qv_ContentContext.h"
#include "engine/content/front/qv_Content.h"
#include "engine/files/io/qv_FileIO.h"
#include "engine/graphics/data/image/qv_Image.h"
#include "engine/graphics/data/image/qv_ImageMaps.h"
#include "engine/graphics/data/loading/qv_ImageByName.h"
#include "engine/graphics/data/loading/qv_PendingWork.h"
#include "engine/graphics/data/qv_ModelFile.h"
#include "engine/graphics/data/texture/qv_Tdx.h"
#include "engine/graphics/data/texture/qv_TdxCache.h"
#include "engine/graphics/data/texture/qv_TdxFormat.h"
#include "engine/system/memory/qv_Memory.h"
#include "tests/engine/files/files_test_support.h"
#include "tests/engine/graphics/data/image_test_support.h"

namespace {

using qv_image_test::HeadlessGraphics;
using qv_image_test::ImageRef;
using qv_image_test::ReadBack;

// Only format and flagsA are set on each fresh image, so the code depends on these two alone.
// KeepUncompressed outranks OneBitAlpha: an 8888 image with both gets 21, with OneBitAlpha alone
// DXT1, with neither DXT5. A format without a TDX counterpart, such as 565, gives 0.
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
    // The count follows the longer side down to 1: 1024, 512, 256 and so on to 1 is 11 levels,
    // with the shorter side held at 1 at the end.
    EXPECT_EQ(header.levels, 11);
    EXPECT_EQ(header.formatCode, kQvTdxFormatDXT5);
    // 0x20 comes on top of the two flags the image carries; the second fill below comes out
    // without it.
    EXPECT_EQ(header.flags1, kQvTdxFlags1_HasAlpha | kQvTdxFlags1_Flag80 | 0x20);
    EXPECT_EQ(header.flags2, 0);
    EXPECT_EQ(qv_TdxHeader_ExtraSize(image.Get(), header), 0u);

    // Image and header are both reused, so the fill has to overwrite what the first one left:
    // HasAlpha and Flag80 must be gone from flags1 afterwards.
    image->format = QV_IMAGE_ALPHA;
    image->flagsA = kQvImageA_KeepUncompressed;
    image->flagsB = kQvImageB_NoMips | kQvImageB_NonPowerOfTwoOk;
    image->flagsD = kQvImageD_SRGB;
    image->kind = kQvImageKindCube;
    image->extra = qv_Mem_Alloc(6, 0);
    image->extraSize = 6;
    qv_Image_FillTdxHeader(image.Get(), &header);
    // NoMips beats the size: the image is still 1024 x 512, yet a single level is announced.
    EXPECT_EQ(header.levels, 1);
    EXPECT_EQ(header.formatCode, 28u);
    // KeepUncompressed travels as Flag40, and AlphaOnly comes from the ALPHA format, since no flag
    // of the image asks for it.
    EXPECT_EQ(header.flags1, kQvTdxFlags1_Flag40 | kQvTdxFlags1_AlphaOnly);
    EXPECT_EQ(header.flags2, kQvTdxFlags2_NonPowerOfTwoOk | kQvTdxFlags2_ExtraBlock | kQvTdxFlags2_NoMips |
                                 kQvTdxFlags2_Cube | kQvTdxFlags2_SRGB);
    // The block is stored behind a 4-byte length, so 6 bytes of data take 4 + 6 = 10.
    EXPECT_EQ(qv_TdxHeader_ExtraSize(image.Get(), header), 10u);
}

// A content source over a temporary folder mounted at the content root, on a headless device, with the
// cache folder "cache" in it.
class TdxCache : public ::testing::Test {
protected:
    // The content system is started and enabled before the folder is mounted, and the cache folder
    // is named last. Nothing here creates that folder on disk. A failed mount ends SetUp with a
    // fatal failure, and the test body is then not run.
    void SetUp() override {
        qv_File_Init();
        qv_ImageMaps_Open();
        // A default-constructed id stands for no thread of execution.
        qv_PendingWork_Reset(std::thread::id());
        qv_Content_Init(0);
        qv_Content_SetEnabled(true);
        qv_GraphicsData_Startup();
        ASSERT_EQ(qv_Content_AddLooseFolder(dir.Path().c_str(), "", true, 1), 0);
        qv_Content_SetTdxCacheFolder(Path("cache").c_str());
    }
    // Runs after the images local to a test body are released and before the members go, so the
    // content system shuts down while the device and the folder still exist.
    void TearDown() override {
        qv_Content_SetEnabled(false);
        qv_Content_Shutdown();
    }
    std::string Path(const std::string& relative) const { return dir / relative; }
    // Creates the parent folders first, because writing a file does not make them, and rebuilds
    // the content trees last, so that a following load by name can find the new file.
    void Write(const std::string& relative, const std::vector<std::uint8_t>& bytes) {
        std::filesystem::create_directories(std::filesystem::path(Path(relative)).parent_path());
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
    // The header bytes stay as they are. The i / 64 term breaks the repeat that i * 7 alone has
    // every 256 bytes: i = 64 gives 448 + 1 = 449, stored as 193.
    for (std::size_t i = kQvImgShortHeaderSize; i < out.size(); ++i) out[i] = static_cast<std::uint8_t>(i * 7 + i / 64);
    return out;
}

TEST_F(TdxCache, CachePathsStayBelowTheRootAndInsideTheCache) {
    const std::string cache = qv_Content_GetTdxCacheFolder();
    ASSERT_FALSE(cache.empty());
    EXPECT_EQ(cache.back(), '\\');
    // The root is copied before it is replaced, and a null root becomes an empty string, as
    // std::string cannot be built from null.
    const std::string root = qv_Content_GetRootPath() ? qv_Content_GetRootPath() : "";
    qv_Content_SetRootPath("Q:");
    std::string path;
    // A name below the root loses the root, so it shares its cache file with the relative name
    // tested next.
    EXPECT_TRUE(qv_Image_TdxCachePath("Q:\\tex\\body", &path));
    EXPECT_EQ(path, cache + "tex\\body.TDX");
    EXPECT_TRUE(qv_Image_TdxCachePath("tex\\body", &path));
    EXPECT_EQ(path, cache + "tex\\body.TDX");
    // Going up is allowed as long as it stays inside: tex\.. cancels out and leaves body.
    EXPECT_TRUE(qv_Image_TdxCachePath("tex\\..\\body", &path));
    EXPECT_EQ(path, cache + "body.TDX");
    EXPECT_FALSE(qv_Image_TdxCachePath("R:\\tex\\body", &path)) << "an absolute name elsewhere";
    // Each of these steps up more often than it has stepped down, counted from the root, so it
    // would end outside the cache folder.
    for (const char* escaping : {"..\\..\\etc\\body", "tex\\..\\..\\body", "Q:\\..\\body"})
        EXPECT_FALSE(qv_Image_TdxCachePath(escaping, &path)) << escaping;

    // Not converted: false, and nothing written.
    ImageRef image(qv_Image_Create(8, 8, QV_IMAGE_8888, 0, "elsewhere", nullptr));
    ASSERT_TRUE(image);
    EXPECT_FALSE(qv_Image_Tdxify(image.Get(), "R:\\tex\\body", nullptr));
    EXPECT_FALSE(qv_Image_Tdxify(image.Get(), "..\\..\\outside", nullptr));
    // The existence test has to come first, since is_empty throws for a path that does not exist.
    EXPECT_FALSE(std::filesystem::exists(Path("cache")) && !std::filesystem::is_empty(Path("cache")));
    qv_Content_SetRootPath(root.c_str());
}

TEST_F(TdxCache, ALoadedPictureIsConvertedAndRebuiltFromTheCachedBytes) {
    Write("tex/body.img", Picture(8, 8));
    // The name has no extension and uses backslashes, yet finds tex/body.img. With the cache
    // folder set in SetUp, this one call both fills the image and writes the TDX file.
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
    // DXT5 stores 16 bytes per 4 x 4 block and at least one block per level: the sides 8, 4, 2 and
    // 1 take 64 + 16 + 16 + 16 = 112 bytes.
    for (int level = 0; level < 4; ++level) levels += qv_TdxFormat_LevelSize(kQvTdxFormatDXT5, 8u >> level, 8u >> level);
    EXPECT_EQ(bytes.size(), kQvTdxHeaderSize + levels);
    EXPECT_EQ(image->staging, nullptr);

    // A fresh load of the cache file makes the same texture, level for level.
    ImageRef fresh(qv_Image_Allocate("fresh"));
    ASSERT_TRUE(qv_Tdx_ReadFromMemory(fresh.Get(), bytes.data(), bytes.size(), 0));
    ASSERT_NE(image->texture, nullptr);
    EXPECT_EQ(image->hardwareFormat, fresh->hardwareFormat);
    for (std::uint32_t level = 0; level < 4; ++level)
        EXPECT_EQ(ReadBack(image->texture, level), ReadBack(fresh->texture, level)) << level;
}

// One bad side is enough: 200 divides by 4, but 302 leaves 2. The same kind of picture at 8 x 8
// becomes DXT5.
TEST_F(TdxCache, SidesNotMultiplesOfFourKeepTheirPixelsUncompressed) {
    Write("tex/wide.img", Picture(302, 200));
    ImageRef image(qv_Image_Load("tex\\wide", nullptr));
    ASSERT_TRUE(image);
    const std::vector<std::uint8_t> bytes = qv_test::ReadBytes(Path("cache/tex/wide.TDX"));
    ASSERT_GE(bytes.size(), kQvTdxHeaderSize);
    const qvTextureHeader header = qv_Tdx_ParseHeader(bytes.data());
    EXPECT_EQ(header.formatCode, 21u);
    EXPECT_EQ(header.width, 302);
    // Odd sides round down on the way: 302, 151, 75, 37, 18, 9, 4, 2, 1 are 9 levels.
    EXPECT_EQ(header.levels, 9);
    // The top level is the picture as it was read.
    const std::vector<std::uint8_t> top = ReadBack(image->texture, 0);
    ASSERT_GE(top.size(), 302u * 4);
    // Compares the first row only, 302 pixels of 4 bytes, or 1208 bytes right behind the header.
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin() + kQvTdxHeaderSize, bytes.begin() + kQvTdxHeaderSize + 302 * 4),
              std::vector<std::uint8_t>(top.begin(), top.begin() + 302 * 4));
}

}  // namespace

// The sample textures: the checked-in files are what the generator makes, and the engine loads both by
// name from the sample data root.
#include "engine/content/front/qv_Content.h"
#include "engine/files/io/qv_FileIO.h"
#include "engine/graphics/data/image/qv_Image.h"
#include "engine/graphics/data/image/qv_ImageFlags.h"
#include "engine/graphics/data/image/qv_ImageMaps.h"
#include "engine/graphics/data/loading/qv_ImageByName.h"
#include "engine/graphics/data/loading/qv_PendingWork.h"
#include "tests/engine/files/files_test_support.h"
#include "tests/engine/graphics/data/image_test_support.h"
#include "tools/datagen/qv_SampleTextures.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

// Both the byte comparisons and the loads by name start from this folder, so the two tests speak
// of the same checked-in files.
const std::string kDataRoot = std::string(QV_SAMPLE_DATA_DIR) + "/Data_Core/Content";

// The path is taken below kDataRoot. The text that ReadBytes gives is copied byte for byte into a
// vector, because the generators return vectors and EXPECT_EQ needs the same type on both sides.
std::vector<std::uint8_t> CheckedIn(const std::string& relative) {
    const std::string text = qv_files_test::ReadBytes(kDataRoot + "/" + relative);
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

TEST(SampleTextures, CheckedInFilesAreWhatTheGeneratorMakes) {
    // The generators run with the image maps open, as the datagen tool also has them around its
    // texture writer.
    qv_ImageMaps_Open();
    const std::vector<std::uint8_t> img = qv_Datagen_SampleImg();
    const std::vector<std::uint8_t> tdx = qv_Datagen_SampleTdx();
    // An empty result has to stop the test here, since comparing it with another empty vector
    // would count as a match.
    ASSERT_FALSE(img.empty());
    // Sixteen bytes come ahead of the texels, then four bytes for each texel of six levels from 32
    // by 32 down to 1 by 1: 1024 + 256 + 64 + 16 + 4 + 1 = 1365 texels, so 16 + 5460 = 5476 bytes.
    EXPECT_EQ(tdx.size(), 16u + 4u * (32 * 32 + 16 * 16 + 8 * 8 + 4 * 4 + 2 * 2 + 1));
    // Whole files are compared, so any change to a generator's output, even of one byte, fails
    // here until the checked-in file is made again.
    EXPECT_EQ(img, CheckedIn("TEXTURES/sample_checker.img")) << "run: datagen data/sample";
    EXPECT_EQ(tdx, CheckedIn("TEXTURES/sample_grid.tdx")) << "run: datagen data/sample";
    EXPECT_EQ(qv_Datagen_SampleSmoke(), CheckedIn("TEXTURES/sample_smoke.img")) << "run: datagen data/sample";
    EXPECT_EQ(qv_Datagen_SampleShadow(), CheckedIn("TEXTURES/vehicle_ambient_shadow.img")) << "run: datagen data/sample";
    EXPECT_EQ(qv_Datagen_SampleRoad(), CheckedIn("TEXTURES/sample_road.tdx")) << "run: datagen data/sample";
    EXPECT_EQ(qv_Datagen_SampleVerge(), CheckedIn("TEXTURES/sample_verge.tdx")) << "run: datagen data/sample";
    EXPECT_EQ(qv_Datagen_SampleBarrier(), CheckedIn("TEXTURES/sample_barrier.tdx")) << "run: datagen data/sample";
    EXPECT_EQ(qv_Datagen_SamplePaint(), CheckedIn("TEXTURES/sample_paint.img")) << "run: datagen data/sample";
    EXPECT_EQ(qv_Datagen_SampleTyre(), CheckedIn("TEXTURES/sample_tyre.img")) << "run: datagen data/sample";
    EXPECT_EQ(qv_Datagen_SampleRim(), CheckedIn("TEXTURES/sample_rim.img")) << "run: datagen data/sample";
    EXPECT_EQ(qv_Datagen_SampleSkySide(), CheckedIn("TEXTURES/sample_sky_side.tdx")) << "run: datagen data/sample";
    EXPECT_EQ(qv_Datagen_SampleSkyTop(), CheckedIn("TEXTURES/sample_sky_top.tdx")) << "run: datagen data/sample";
    EXPECT_EQ(qv_Datagen_SampleDecalsDiffuse(), CheckedIn("TEXTURES/vehicle_decals_diffuse.img")) << "run: datagen data/sample";
    EXPECT_EQ(qv_Datagen_SampleDecalsNormal(), CheckedIn("TEXTURES/vehicle_decals_normal.img")) << "run: datagen data/sample";

    // The writer gets a temporary folder, so the test leaves the checked-in data alone. Reading
    // one file back shows that the writer puts the generator's bytes under TEXTURES.
    qv_files_test::TempFolder folder;
    EXPECT_TRUE(qv_Datagen_WriteSampleTextures(folder.Path()));
    EXPECT_EQ(qv_files_test::ReadBytes(folder.Path() + "/TEXTURES/sample_grid.tdx"), std::string(tdx.begin(), tdx.end()));
    // No folder can be made below /proc, so the writer has to report false. The datagen tool
    // depends on that result to stop with exit status 1.
    EXPECT_FALSE(qv_Datagen_WriteSampleTextures("/proc/no/such/root"));
}

TEST(SampleTextures, TheEngineLoadsThemByName) {
    // Declared first and therefore destroyed last, after the image references made further down
    // have gone.
    qv_image_test::HeadlessGraphics graphics;
    qv_File_Init();
    // A default-constructed id stands for no thread at all.
    qv_PendingWork_Reset(std::thread::id());
    qv_Content_Init(0);
    qv_Content_SetEnabled(true);
    // The names below are looked up through this mounted folder, so if it fails every load after
    // it would fail too, and the test stops.
    ASSERT_EQ(qv_Content_AddLooseFolder(kDataRoot.c_str(), "", true, 1), 0);
    // One texture to load: its content name, the width and height expected of it (all are square),
    // and whether it must be marked as coming from a TDX file.
    struct Case {
        const char* name;
        int side;
        bool fromTdx;
    };
    for (const Case& c : {Case{kQvSampleImgName, kQvSampleImgSide, false}, Case{kQvSampleTdxName, kQvSampleTdxSide, true},
                          Case{kQvSampleSmokeName, kQvSampleSmokeSide, false},
                          Case{kQvSampleShadowName, kQvSampleShadowSide, false},
                          Case{kQvSampleRoadTexture, kQvSampleSurfaceSide, true},
                          Case{kQvSampleVergeTexture, kQvSampleSurfaceSide, true},
                          Case{kQvSampleBarrierTexture, kQvSampleSurfaceSide, true},
                          Case{kQvSamplePaintTexture, kQvSampleSurfaceSide, false},
                          Case{kQvSampleTyreTexture, kQvSampleSurfaceSide, false},
                          Case{kQvSampleRimTexture, kQvSampleSurfaceSide, false},
                          Case{kQvSampleSkySideTexture, kQvSampleSurfaceSide, true},
                          Case{kQvSampleSkyTopTexture, kQvSampleSurfaceSide, true},
                          Case{kQvSampleDecalsDiffuse, kQvSampleDecalTile * kQvSampleDecalTiles, false},
                          Case{kQvSampleDecalsNormal, kQvSampleDecalTile * kQvSampleDecalTiles, false}}) {
        qv_image_test::ImageRef image(qv_Image_Load(c.name, nullptr));
        // The assertion comes before the members are read, because a failed load leaves nothing to
        // read them from.
        ASSERT_TRUE(image) << c.name;
        EXPECT_EQ(image->width, c.side) << c.name;
        EXPECT_EQ(image->height, c.side) << c.name;
        EXPECT_NE(image->texture, nullptr) << c.name;
        // Comparing the flag as a bool checks both directions: a TDX texture without the mark
        // fails, and so does an IMG texture that carries it.
        EXPECT_EQ((image->flagsB & kQvImageB_FromTdx) != 0, c.fromTdx) << c.name;
    }
    // Width and height describe the top level only, so the loop above would not notice lost mips.
    // The level count is therefore read from the texture's own description.
    qv_image_test::ImageRef grid(qv_Image_Load(kQvSampleTdxName, nullptr));
    ASSERT_TRUE(grid);
    EXPECT_EQ(qv_image_test::DescOf(grid->texture).MipLevels, static_cast<std::uint32_t>(kQvSampleTdxLevels));
    // The track's surfaces are seen far off: their whole mip chains load, down to one texel.
    for (const char* surface : {kQvSampleRoadTexture, kQvSampleVergeTexture, kQvSampleBarrierTexture}) {
        qv_image_test::ImageRef image(qv_Image_Load(surface, nullptr));
        ASSERT_TRUE(image) << surface;
        EXPECT_EQ(qv_image_test::DescOf(image->texture).MipLevels, static_cast<std::uint32_t>(kQvSampleSurfaceLevels)) << surface;
    }
    // The content calls take no handle, so what they set up is shared by the whole process and
    // would otherwise outlast this test.
    qv_Content_SetEnabled(false);
    qv_Content_Shutdown();
}

}  // namespace

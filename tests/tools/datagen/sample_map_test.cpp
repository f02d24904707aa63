// The sample level's map image: the checked-in file is what the generator makes, it shows the loop where
// the loop is, it covers the area the level's minimap definition names, and the engine loads it by the name
// the race asks for.
#include "engine/content/front/qv_Content.h"
#include "engine/files/io/qv_FileIO.h"
#include "engine/graphics/data/image/qv_Image.h"
#include "engine/graphics/data/image/qv_ImageFlags.h"
#include "engine/graphics/data/image/qv_ImageMaps.h"
#include "engine/graphics/data/loading/qv_ImageByName.h"
#include "engine/graphics/data/loading/qv_PendingWork.h"
#include "tests/engine/files/files_test_support.h"
#include "tests/engine/graphics/data/image_test_support.h"
#include "tools/datagen/qv_SampleMap.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace {

// The generated image is compared byte for byte with the file on disk, the layout is probed at
// world points through qv_SampleMap_GroundAt without decoding a pixel, and the covered area is
// parsed out of the level's Lua text with a regular expression. The last test alone brings up the
// content system and loads the image as a texture. The tests share only this path, and each opens
// for itself what it needs.
const std::string kDataRoot = std::string(QV_SAMPLE_DATA_DIR) + "/Data_Core/Content";

TEST(SampleMap, TheCheckedInImageIsWhatTheGeneratorMakes) {
    qv_ImageMaps_Open();
    const std::vector<std::uint8_t> made = qv_Datagen_SampleMapImage();
    ASSERT_FALSE(made.empty());
    EXPECT_EQ(std::string(made.begin(), made.end()), qv_files_test::ReadBytes(kDataRoot + "/map_image.img"))
        << "run: datagen data/sample";
    qv_files_test::TempFolder folder;
    EXPECT_TRUE(qv_Datagen_WriteSampleMap(folder.Path()));
    EXPECT_EQ(qv_files_test::ReadBytes(folder.Path() + "/map_image.img"), std::string(made.begin(), made.end()));
    // No folder can be made under /proc, so the writer has to return false there instead of
    // claiming success.
    EXPECT_FALSE(qv_Datagen_WriteSampleMap("/proc/no/such/root"));
    qv_ImageMaps_Close();
}

// The start straight runs along z = -60 heading +x from x = -110 (its inside, the infield, towards +z); the
// back straight runs along z = 160; the finish line is 20 along the loop.
TEST(SampleMap, ItShowsTheLoopWhereTheLoopIs) {
    struct Case {
        float x, z;
        SampleMapGround ground;
        const char* what;
    };
    // The points follow from the centre lines. The finish line is at x = -110 + 20 = -90. A
    // barrier stands 11.8 from a centre line: -60 - 11.8 = -71.8 outside the start straight, and
    // 160 - 11.8 = 148.2 inside the back straight. The mirrored point -60 + 11.8 = -48.2 must be
    // plain ground.
    for (const Case& c : {Case{0.0f, -60.0f, SampleMapGround::Road, "the start straight"},
                          Case{0.0f, 160.0f, SampleMapGround::Road, "the back straight"},
                          Case{-90.0f, -60.0f, SampleMapGround::FinishLine, "the finish line"},
                          Case{0.0f, -51.0f, SampleMapGround::Verge, "the start straight's inner verge"},
                          Case{0.0f, -71.8f, SampleMapGround::Barrier, "the start straight's outer barrier"},
                          Case{0.0f, -48.2f, SampleMapGround::Ground, "the open infield, where no barrier stands"},
                          Case{0.0f, 148.2f, SampleMapGround::Barrier, "the back straight's inner barrier"},
                          Case{-10.0f, 50.0f, SampleMapGround::Ground, "the infield's middle"},
                          Case{-205.0f, 180.0f, SampleMapGround::Ground, "the area's corner"}}) {
        EXPECT_EQ(qv_SampleMap_GroundAt(c.x, c.z), c.ground) << c.what;
    }
}

TEST(SampleMap, ItCoversTheAreaOfTheLevelsMinimapDefinition) {
    const std::string definition = qv_files_test::ReadBytes(kDataRoot + "/Levels/sample/minimap_definition.lua");
    // Groups 1 to 4 are min x, min z, max x and max z. Spacing is free, but max_bound must
    // directly follow min_bound after one comma, so reordering the definition makes the search
    // fail.
    const std::regex bounds(R"(min_bound\s*=\s*\{\s*(-?[0-9.]+)\s*,\s*(-?[0-9.]+)\s*\}\s*,\s*)"
                            R"(max_bound\s*=\s*\{\s*(-?[0-9.]+)\s*,\s*(-?[0-9.]+)\s*\})");
    std::smatch found;
    ASSERT_TRUE(std::regex_search(definition, found, bounds)) << definition;
    // The floats are compared exactly, with no tolerance, so the definition has to spell the same
    // values as the generator's constants.
    EXPECT_EQ(std::stof(found[1].str()), kQvSampleMapMinX);
    EXPECT_EQ(std::stof(found[2].str()), kQvSampleMapMinZ);
    EXPECT_EQ(std::stof(found[3].str()), kQvSampleMapMaxX);
    EXPECT_EQ(std::stof(found[4].str()), kQvSampleMapMaxZ);
    // Both axes share one scale, so a change to the area, the pixel size or the units per pixel
    // must keep both products exact.
    EXPECT_EQ(static_cast<float>(kQvSampleMapWidth) * kQvSampleMapUnitsPerPixel, kQvSampleMapMaxX - kQvSampleMapMinX);
    EXPECT_EQ(static_cast<float>(kQvSampleMapHeight) * kQvSampleMapUnitsPerPixel, kQvSampleMapMaxZ - kQvSampleMapMinZ);
}

TEST(SampleMap, TheEngineLoadsItByTheNameTheRaceAsksFor) {
    // Declared first, so it is destroyed last: the image reference below goes before the graphics
    // it was made on.
    qv_image_test::HeadlessGraphics graphics;
    qv_File_Init();
    qv_PendingWork_Reset(std::thread::id());
    qv_Content_Init(0);
    qv_Content_SetEnabled(true);
    ASSERT_EQ(qv_Content_AddLooseFolder(kDataRoot.c_str(), "", true, 1), 0);
    qv_image_test::ImageRef image(qv_Image_Load(kQvSampleMapImageName, nullptr));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, kQvSampleMapWidth);
    EXPECT_EQ(image->height, kQvSampleMapHeight);
    EXPECT_NE(image->texture, nullptr);
    EXPECT_NE(image->flagsA & kQvImageA_HasAlpha, 0u);
    qv_Content_SetEnabled(false);
    qv_Content_Shutdown();
}

}  // namespace

// The sample level's virtual texture: the checked-in archives are what the generator makes, and its layout
// reads back with the page layout the race's set-up relies on.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/graphics/data/image/qv_ImageMaps.h"
#include "engine/graphics/data/image/qv_VtLayoutMetadata.h"
#include "engine/graphics/render/vt/qv_VtLayerLoader.h"
#include "tests/engine/files/files_test_support.h"
#include "tools/datagen/qv_SampleVirtualTexture.h"

namespace {

std::vector<std::uint8_t> CheckedIn(const char* name) {
    const std::string text = qv_files_test::ReadBytes(std::string(QV_SAMPLE_DATA_DIR) + "/" + kQvSampleVtFolder + "/" + name);
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

TEST(SampleVirtualTexture, CheckedInArchivesAreWhatTheGeneratorMakes) {
    qv_ImageMaps_Open();
    const std::vector<std::uint8_t> environments = qv_Datagen_SampleVtEnvironments();
    const std::vector<std::uint8_t> pages = qv_Datagen_SampleVtPages();
    ASSERT_FALSE(environments.empty());
    ASSERT_FALSE(pages.empty());
    EXPECT_EQ(environments, CheckedIn("Environments.ZAD")) << "run: datagen data/sample";
    EXPECT_EQ(pages, CheckedIn("Pages_0.ZAD")) << "run: datagen data/sample";
    qv_ImageMaps_Close();
}

TEST(SampleVirtualTexture, TheLayoutGivesFourByFourPagesAndHashesEveryPage) {
    QV::VtLayoutMetadata layout;
    ASSERT_TRUE(layout.Read(qv_Datagen_SampleVtLayout()));
    EXPECT_EQ(QV::qv_Vt_PagesFor(layout.firstSize, layout.tileSize, layout.levelCount), 4u);
    EXPECT_EQ(layout.GetTileMap().size(), 16u + 4u + 1u);
    // The table names the textures the sample level's materials draw with, so that they stream.
    std::vector<std::string> names;
    for (const QV::VtRegion& region : layout.GetRegions()) names.push_back(region.name);
    EXPECT_EQ(names, (std::vector<std::string>{"sample_road", "sample_verge", "sample_barrier"}));
}

}  // namespace

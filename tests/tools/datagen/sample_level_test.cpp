// The sample level: the checked-in lumps are what the generator makes, and the level's lump loads with its
// ground and its ramp through the content system from the sample's content folder.
#include "engine/content/front/qv_Content.h"
#include "engine/content/lump/qv_Lump.h"
#include "engine/content/model/qv_Model.h"
#include "engine/files/io/qv_FileIO.h"
#include "engine/graphics/data/qv_ModelFile.h"
#include "engine/physics/octree/qv_Octree.h"
#include "tests/engine/files/files_test_support.h"
#include "tools/datagen/qv_SampleLevel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

const std::string kLevelDataRoot = std::string(QV_SAMPLE_DATA_DIR) + "/Data_Core/Content";

std::string LevelSlashed(std::string path) {
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

class SampleLevel : public ::testing::Test {
protected:
    void SetUp() override {
        qv_File_Init();
        qv_GraphicsData_Startup();
        // The level stores its octree; the physics start-up installs the hooks that read it.
        qv_Octree_InstallLumpHooks();
    }
    void TearDown() override {
        qv_Content_SetEnabled(false);
        qv_Content_Shutdown();
    }
};

TEST_F(SampleLevel, CheckedInFilesAreWhatTheGeneratorMakes) {
    qv_files_test::TempFolder folder;
    ASSERT_TRUE(qv_Datagen_WriteSampleLevel(folder.Path()));
    for (const std::string& file : qv_Datagen_SampleLevelFiles()) {
        const std::string made = qv_files_test::ReadBytes(folder.Path() + "/" + LevelSlashed(file));
        EXPECT_FALSE(made.empty()) << file;
        EXPECT_EQ(made, qv_files_test::ReadBytes(kLevelDataRoot + "/" + LevelSlashed(file))) << file << ": run datagen data/sample";
    }
}

TEST_F(SampleLevel, TheLevelLoadsWithItsGroundAndARampRisingAlongTheLoop) {
    qv_Content_Init(0);
    qv_Content_SetEnabled(true);
    ASSERT_EQ(qv_Content_AddLooseFolder(kLevelDataRoot.c_str(), "", true, 1), 0);
    QV::LumpContext context;
    QV::Lump* level = QV::Lump::LoadFromFile("Levels\\sample\\ground", context);
    ASSERT_NE(level, nullptr);
    const QV::Lump* ground = QV::Lump::FindByName(level, "ground");
    const QV::Lump* ramp = QV::Lump::FindByName(level, "ramp");
    ASSERT_NE(ground, nullptr);
    ASSERT_NE(ramp, nullptr);
    ASSERT_NE(ground->object, nullptr);
    EXPECT_EQ(ground->object->GetModel()->boundMax.y, 0.0f) << "the ground's top is height 0";
    // The loop drives -x on the far side: the ramp's x axis tips down, so it rises towards -x.
    EXPECT_LT(ramp->localMatrix.m[0][1], 0.0f);
    EXPECT_EQ(ramp->localMatrix.m[3][2], 60.0f);
    delete level;
    for (const char* type : {"Accessories\\checkpoint\\accessory", "Accessories\\starting_grid\\accessory"}) {
        QV::Lump* marker = QV::Lump::LoadFromFile(type, context);
        ASSERT_NE(marker, nullptr) << type;
        EXPECT_NE(marker->firstChild, nullptr) << type;
        delete marker;
    }
}

}  // namespace

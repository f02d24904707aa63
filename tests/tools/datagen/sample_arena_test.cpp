// The arena and the power-up pick-ups: the checked-in files are what the generator makes; the arena's lump
// loads through the content system from the sample's content folder with its collision octree, its floor
// carrying the tufts' shrubbery lump, its four camera-aligned signboards and its water over the pool; and both
// levels' power-up modules place a pick-up of every power-up type.
#include "engine/content/front/qv_Content.h"
#include "engine/content/lump/qv_Lump.h"
#include "engine/content/model/qv_ModelCameraAligned.h"
#include "engine/graphics/effects/qv_VFXShrubbery.h"
#include "engine/physics/octree/qv_Octree.h"
#include "tests/tools/datagen/datagen_test_support.h"
#include "tools/datagen/qv_SampleArena.h"
#include "tools/datagen/qv_SamplePowerups.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

namespace {

using qv_datagen_test::kContentRoot;

class SampleArena : public qv_datagen_test::SampleDataTest {
protected:
    void SetUp() override {
        SampleDataTest::SetUp();
        qv_Octree_InstallLumpHooks();
        // The shrubbery's chunk reader (the effects' start-up registers it in the game).
        qv_VFXShrubbery_RegisterReader();
    }
};

TEST_F(SampleArena, CheckedInFilesAreWhatTheGeneratorMakes) {
    qv_datagen_test::ExpectCheckedInFilesAreWhatItMakes(qv_Datagen_WriteSampleArena, qv_Datagen_SampleArenaFiles());
    qv_datagen_test::ExpectCheckedInFilesAreWhatItMakes(qv_Datagen_WriteSamplePowerups, qv_Datagen_SamplePowerupFiles());
}

// The name of the lump a ray from `from` along `direction` hits first ("" for none).
std::string Hit(QV::Lump* level, const qvV3& from, const qvV3& direction) {
    QV::LumpRay ray{from, direction, 0};
    QV::Lump* hit = nullptr;
    int face = -1;
    qvV3 point{};
    if (!QV::Lump::RayIntersect(level, ray, nullptr, nullptr, &hit, &face, &point, nullptr, nullptr) || !hit) return "";
    return hit->GetName();
}

TEST_F(SampleArena, TheBowlLoadsWithItsOctreeTuftsSignboardsAndPool) {
    qv_Content_Init(0);
    qv_Content_SetEnabled(true);
    ASSERT_EQ(qv_Content_AddLooseFolder(kContentRoot.c_str(), "", true, 1), 0);
    QV::LumpContext context;
    QV::Lump* level = QV::Lump::LoadFromFile("Levels\\arena\\ground", context);
    ASSERT_NE(level, nullptr);
    EXPECT_TRUE(level->flags & QV::Lump::HAS_OCTREE) << "the collision octree is stored with the level";
    int signs = 0;
    QV::Lump* tufts = nullptr;
    for (QV::Lump* lump = level; lump; lump = lump->NextInSubtree(level)) {
        lump->UpdateWorldMatrix();
        lump->UpdateWorldBounds();
        const std::string name = lump->GetName() ? lump->GetName() : "";
        if (name.rfind("sign_", 0) == 0 && dynamic_cast<QV::ModelCameraAligned*>(lump->GetObject())) ++signs;
        if (name == "tufts") tufts = lump;
    }
    EXPECT_EQ(signs, 4) << "the rim's corners carry camera-aligned boards";
    ASSERT_NE(tufts, nullptr);
    ASSERT_NE(tufts->parent, nullptr);
    EXPECT_STREQ(tufts->parent->GetName(), "floor") << "the tufts grow on the floor";
    // Its object needs the effects' manager to find its definition; without one the lump stays bare.
    if (tufts->GetObject()) {
        EXPECT_STREQ(tufts->GetObject()->GetName(), "VFXShrubbery");
    }
    // Straight down: the floor in the middle, the ramp's deck, the water over the pool, the bank beyond the
    // floor's end.
    const qvV3 down{0.0f, -20.0f, 0.0f};
    EXPECT_EQ(Hit(level, {-10.0f, 10.0f, 0.0f}, down), "floor");
    EXPECT_EQ(Hit(level, {6.0f, 10.0f, -18.0f}, down), "ramp");
    EXPECT_EQ(Hit(level, {32.0f, 10.0f, 17.0f}, down), "water");
    EXPECT_EQ(Hit(level, {55.0f, 10.0f, 0.0f}, down), "banks");
    delete level;
}

std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

TEST_F(SampleArena, BothLevelsPlaceAPickUpOfEveryPowerupType) {
    for (const char* level : {"sample", "arena"}) {
        const std::string module = qv_files_test::ReadBytes(kContentRoot + "/Levels/" + level + "/powerups.lua");
        ASSERT_FALSE(module.empty()) << level;
        for (const std::string& type : qv_Datagen_SamplePowerupTypes()) {
            // The loop's nitros are its level module's.
            if (std::string(level) == "sample" && type == "NITRO") continue;
            EXPECT_NE(module.find("type = \"pup_" + Lower(type) + "\""), std::string::npos) << level << " " << type;
        }
    }
    EXPECT_EQ(qv_Datagen_SamplePowerupTypes().size(), 10u);
}

}  // namespace

// The sample level's lights: the checked-in files are what the generator makes, the light files read back
// as the sun (casting the scene's shadows) and the lamps, and the accessory's object file holds a lump for
// each, the sun's far enough back along its light that the level lies inside its shadow map's depth range.
#include "engine/content/front/qv_Content.h"
#include "engine/content/lump/qv_Lump.h"
#include "engine/graphics/data/light/qv_Light.h"
#include "engine/graphics/data/light/qv_LightFile.h"
#include "engine/system/platform/qv_ByteCursor.h"
#include "tests/engine/files/files_test_support.h"
#include "tests/tools/datagen/datagen_test_support.h"
#include "tools/datagen/qv_SampleLights.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using qv_datagen_test::kContentRoot;
using qv_datagen_test::Slashed;

class SampleLights : public qv_datagen_test::SampleDataTest {};

TEST_F(SampleLights, CheckedInFilesAreWhatTheGeneratorMakes) {
    qv_datagen_test::ExpectCheckedInFilesAreWhatItMakes(qv_Datagen_WriteSampleLights, qv_Datagen_SampleLightFiles());
}

TEST_F(SampleLights, TheSunAndTheLampsReadBackFromTheirFilesAndHangInTheAccessory) {
    const std::string folder = kContentRoot + "/" + Slashed(kQvSampleLightsType);
    const struct {
        const char* file;
        std::int32_t kind;
        float range;
        bool shadows;
    } rows[] = {{"sun.light", QV::kLightDirectional, 500.0f, true}, {"lamp.light", QV::kLightPoint, 20.0f, false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.file);
        const std::string bytes = qv_files_test::ReadBytes(folder + "/" + row.file);
        QV::ByteCursor cursor(bytes.data(), bytes.size());
        ASSERT_EQ(qv_Light_CheckFileHeader(cursor, bytes.size()), kQvLightFileVersion);
        QV::Light* light = qv_Light_ReadRecord(nullptr, cursor, 2, nullptr);
        ASSERT_NE(light, nullptr);
        EXPECT_EQ(light->GetKind(), row.kind);
        EXPECT_FLOAT_EQ(light->GetRange(), row.range);
        EXPECT_GT(light->GetIntensity(), 0.0f);
        EXPECT_EQ((light->GetFlags() & QV::F_LIGHT_CASTS_SHADOWS) != 0, row.shadows);
        light->Release();
    }
    // The object file: the sun facing down, half its reach back along its light from the level's middle (so
    // the level, 250 round that middle, lies between its shadow view's near and far planes), and the four
    // lamps.
    qv_Content_Init(0);
    qv_Content_SetEnabled(true);
    ASSERT_EQ(qv_Content_AddLooseFolder(kContentRoot.c_str(), "", true, 1), 0);
    QV::LumpContext context;
    QV::Lump* root = QV::Lump::LoadFromFile((std::string(kQvSampleLightsType) + "\\accessory").c_str(), context);
    ASSERT_NE(root, nullptr);
    const QV::Lump* sun = QV::Lump::FindByName(root, "sun");
    ASSERT_NE(sun, nullptr);
    EXPECT_LT(sun->localMatrix.m[2][1], -0.5f) << "the sun shines downwards";
    const qvV3 middle{-10.0f, 0.0f, 50.0f};
    float along = 0.0f;
    for (int i = 0; i < 3; ++i) along += ((&middle.x)[i] - sun->localMatrix.m[3][i]) * sun->localMatrix.m[2][i];
    EXPECT_NEAR(along, 250.0f, 0.5f);
    for (const char* lamp : {"lamp_1", "lamp_2", "lamp_3", "lamp_4"}) EXPECT_NE(QV::Lump::FindByName(root, lamp), nullptr) << lamp;
    delete root;
}

}  // namespace

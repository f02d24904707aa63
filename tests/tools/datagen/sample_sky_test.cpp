// The sample sky: the checked-in files are what the generator makes, and the environment hierarchy loads
// by name as the engine's skybox grown round the whole level, its six sides in the sky's materials (the
// sky effect, unlit, casting no shadow, over the sky's textures).
#include "engine/content/front/qv_Content.h"
#include "engine/content/lump/qv_Lump.h"
#include "engine/content/model/qv_Material.h"
#include "engine/content/model/qv_Model.h"
#include "tests/tools/datagen/datagen_test_support.h"
#include "tools/datagen/qv_SampleSky.h"
#include "tools/datagen/qv_SampleTextures.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

using qv_datagen_test::kContentRoot;

class SampleSky : public qv_datagen_test::SampleDataTest {};

TEST_F(SampleSky, CheckedInFilesAreWhatTheGeneratorMakes) {
    qv_datagen_test::ExpectCheckedInFilesAreWhatItMakes(qv_Datagen_WriteSampleSky, qv_Datagen_SampleSkyFiles());
}

TEST_F(SampleSky, TheSkyLoadsAsASkyboxRoundTheLevelInUnlitSkyMaterials) {
    qv_Content_Init(0);
    qv_Content_SetEnabled(true);
    ASSERT_EQ(qv_Content_AddLooseFolder(kContentRoot.c_str(), "", true, 1), 0);
    QV::LumpContext context;
    QV::Lump* root =
        QV::Lump::LoadFromFile((std::string(kQvSampleEnvironmentFolder) + "\\" + kQvSampleSkyName).c_str(), context);
    ASSERT_NE(root, nullptr);
    const QV::Lump* box = QV::Lump::FindByName(root, "SB");
    ASSERT_NE(box, nullptr);
    // The box (half-size 50) grown so that it holds the loop (x from -190 to 170, z from -60 to 160) with
    // room to spare: a camera anywhere over the level stays inside it.
    EXPECT_FLOAT_EQ(box->localMatrix.m[0][0], 10.0f);
    const QV::Model* model = box->GetObject() ? box->GetObject()->GetModel() : nullptr;
    ASSERT_NE(model, nullptr);
    ASSERT_NE(model->geometry, nullptr);
    std::set<std::string> sides;
    for (const QV::ModelPart& part : model->geometry->parts) {
        ASSERT_NE(part.material, nullptr);
        const QV::Material& material = *part.material;
        SCOPED_TRACE(material.GetName());
        sides.insert(material.GetName().substr(material.GetName().find_last_of('\\') + 1));
        EXPECT_EQ(material.GetEffectName(), "sky");
        EXPECT_FALSE(material.mFlags & QV::kMaterialFlag_Lit) << "drawn after the lights, unlit";
        EXPECT_TRUE(material.mFlags & QV::kMaterialFlag_Marked) << "casts no shadow";
    }
    EXPECT_EQ(sides, (std::set<std::string>{"skybox0", "skybox1", "skybox2", "skybox3", "skybox4", "skybox5"}));
    delete root;
}

}  // namespace

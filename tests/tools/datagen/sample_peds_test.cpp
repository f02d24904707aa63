// The sample pedestrians: the checked-in body form, figure and stance are what the generator makes, and the
// body form loads through the content system as a skinned figure whose skeleton the stance's tracks name.
#include "engine/content/front/qv_Content.h"
#include "engine/content/lump/qv_Lump.h"
#include "engine/content/model/qv_Model.h"
#include "engine/content/model/qv_Skeleton.h"
#include "engine/content/skin/qv_Animation.h"
#include "engine/content/skin/qv_SkinnedModel.h"
#include "engine/files/io/qv_FileIO.h"
#include "engine/graphics/data/qv_ModelFile.h"
#include "tests/engine/files/files_test_support.h"
#include "tests/tools/datagen/datagen_test_support.h"
#include "tools/datagen/qv_SamplePeds.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

using qv_datagen_test::kContentRoot;

// The body form is loaded by its content name and followed from lump to skinned model to mesh to
// skeleton, with each pointer asserted before the next step uses it. The stance is loaded on its
// own and matched to the skeleton by count, 16 tracks for 16 bones. Both loads need the content
// system enabled and the sample root mounted first.
class SamplePeds : public qv_datagen_test::SampleDataTest {};

TEST_F(SamplePeds, CheckedInFilesAreWhatTheGeneratorMakes) {
    qv_datagen_test::ExpectCheckedInFilesAreWhatItMakes(qv_Datagen_WriteSamplePeds, qv_Datagen_SamplePedFiles());
}

TEST_F(SamplePeds, TheBodyFormIsASkinnedStandingFigureAndTheStanceDrivesItsBones) {
    qv_Content_Init(0);
    qv_Content_SetEnabled(true);
    ASSERT_EQ(qv_Content_AddLooseFolder(kContentRoot.c_str(), "", true, 1), 0);
    QV::LumpContext context;
    QV::Lump* body = QV::Lump::LoadFromFile("peds\\bodyforms\\sample\\bodyform", context);
    ASSERT_NE(body, nullptr);
    // The model is reached through the lump and not freed separately, so the lump is kept until
    // the checks are done.
    QV::SkinnedModel* skinned = qv_Lump_GetSkinnedModel(body);
    ASSERT_NE(skinned, nullptr) << "the body form's root draws a skinned figure";
    ASSERT_NE(skinned->mesh, nullptr);
    const QV::ModelSkeleton* skeleton = qv_Model_GetSkeleton(skinned->mesh);
    ASSERT_NE(skeleton, nullptr);
    // Heights run along y: the lowest point lies at 0 and the top at 1.78.
    EXPECT_NEAR(skinned->mesh->boundMin.y, 0.0f, 1e-4f) << "feet on the ground";
    EXPECT_NEAR(skinned->mesh->boundMax.y, 1.78f, 1e-4f);
    ASSERT_EQ(skeleton->bones.size(), 16u);
    // The indices are fixed here, so reordering the generator's bones means changing both this
    // index and the parent below.
    EXPECT_STREQ(skeleton->bones[3].name, "Head");
    EXPECT_EQ(skeleton->bones[3].parent, 2) << "the head hangs under the upper spine";

    qvAnimation* stance = qv_Animation_Load("peds\\animations\\ped_stand");
    ASSERT_NE(stance, nullptr);
    EXPECT_EQ(stance->trackCount, 16u);
    EXPECT_GE(stance->frameCount, 2u);
    // The animation has its own destroy function, while the lump is deleted directly.
    qv_Animation_Destroy(stance);
    delete body;
}

}  // namespace

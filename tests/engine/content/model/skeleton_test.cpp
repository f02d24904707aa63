// Skeletons: bone look-up by name, subtree walks, bind queries, copies, scaling, the bone limit and the
// bone map a built binding interns.
#include "engine/content/model/qv_BoneMaps.h"
#include "engine/content/model/qv_Model.h"
#include "engine/content/model/qv_Skeleton.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace qv_skeleton_test {

using QV::Model;
using QV::ModelSkeleton;
using QV::ModelSkeletonBone;

struct ModelReleaser {
    void operator()(Model* model) const {
        if (model) model->Release();
    }
};
using ModelPtr = std::unique_ptr<Model, ModelReleaser>;

struct BoneSpec {
    const char* name;
    int parent;
};

// A skeleton from (name, parent) rows; children linked in row order, positions (i, 0, 0).
std::unique_ptr<ModelSkeleton> Skeleton(const std::vector<BoneSpec>& rows) {
    auto skeleton = std::make_unique<ModelSkeleton>();
    skeleton->bones.resize(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        ModelSkeletonBone& bone = skeleton->bones[i];
        bone = ModelSkeletonBone{};
        std::strncpy(bone.name, rows[i].name, 32);
        bone.parent = static_cast<std::int8_t>(rows[i].parent);
        bone.firstChild = bone.nextSibling = -1;
        bone.rotation[3] = 1.0f;
        bone.position = {static_cast<float>(i), 0, 0};
        bone.offset = {1, 0, 0};
        bone.attachment = 255;
    }
    // Link children in reverse so that they come out in row order.
    for (std::size_t k = rows.size(); k-- > 0;) {
        if (rows[k].parent < 0) continue;
        ModelSkeletonBone& parent = skeleton->bones[static_cast<std::size_t>(rows[k].parent)];
        skeleton->bones[k].nextSibling = parent.firstChild;
        parent.firstChild = static_cast<std::int8_t>(k);
    }
    return skeleton;
}

ModelPtr Skinned(const std::vector<BoneSpec>& rows) {
    Model* model = qv_Model_Create(0, 0, nullptr, "skinned", 0);
    qv_Model_NewGeometry(model)->skeleton = Skeleton(rows);
    return ModelPtr(model);
}

TEST(Skeleton, FindBonePrefersTheShortestNameContainingTheWantedOne) {
    ModelPtr model = Skinned({{"L_UpperArm", -1}, {"Arm_Twist", 0}, {"L_Arm", 0}, {"Head", 0}});
    EXPECT_EQ(qv_Skeleton_FindBone(model.get(), "arm"), 2);
    EXPECT_EQ(qv_Skeleton_FindBone(model.get(), "HEAD"), 3);
    EXPECT_EQ(qv_Skeleton_FindBone(model.get(), ""), -1);
    EXPECT_EQ(qv_Skeleton_FindBone(model.get(), "tail"), -1);
    EXPECT_EQ(qv_Skeleton_FindBoneEither(model.get(), "tail", "twist"), 1);

    // Without a skeleton the source skin's bones are searched.
    Model* plain = qv_Model_Create(3, 1, nullptr, "plain", 0);
    ModelPtr owner(plain);
    plain->appData->skin = new QV::ModelSkinData();
    plain->appData->skin->bones.resize(2);
    std::strcpy(plain->appData->skin->bones[0].name, "Spine_Long");
    std::strcpy(plain->appData->skin->bones[1].name, "Spine");
    EXPECT_EQ(qv_Skeleton_FindBone(plain, "spine"), 1);
    EXPECT_EQ(qv_Skeleton_FindBone(nullptr, "spine"), -1);
}

TEST(Skeleton, SubtreeWalksStopAtTheSubtreeEnd) {
    //  0 root ── 1 spine ── 2 neck ── 3 head
    //        │          └── 4 arm
    //        └── 5 leg
    ModelPtr model = Skinned({{"root", -1}, {"spine", 0}, {"neck", 1}, {"head", 2}, {"arm", 1}, {"leg", 0}});
    std::vector<int> walk;
    for (int bone = 1; bone >= 0; bone = qv_Skeleton_NextInSubtree(model.get(), bone, 1)) walk.push_back(bone);
    EXPECT_EQ(walk, (std::vector<int>{1, 2, 3, 4}));  // the subtree root's sibling (leg) is not reached
    EXPECT_EQ(qv_Skeleton_NextInSubtree(model.get(), 3, 2), -1);
    walk.clear();
    for (int bone = 0; bone >= 0; bone = qv_Skeleton_NextInSubtree(model.get(), bone, 0)) walk.push_back(bone);
    EXPECT_EQ(walk, (std::vector<int>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(qv_Skeleton_GetFirstChild(model.get(), 1), 2);
    EXPECT_EQ(qv_Skeleton_GetParent(model.get(), 4), 1);
    EXPECT_EQ(qv_Skeleton_GetParent(model.get(), 40), -1);
    ModelPtr bare(qv_Model_Create(0, 0, nullptr, "bare", 0));
    EXPECT_EQ(qv_Skeleton_GetFirstChild(bare.get(), 0), -1);
    EXPECT_EQ(qv_Skeleton_NextInSubtree(bare.get(), 0, 0), -1);

    // Damaged parent links that loop end the climb instead of circling.
    model->geometry->skeleton->bones[2].parent = 3;
    model->geometry->skeleton->bones[2].nextSibling = -1;
    model->geometry->skeleton->bones[3].parent = 2;
    EXPECT_EQ(qv_Skeleton_NextInSubtree(model.get(), 3, 0), -1);
}

TEST(Skeleton, BindQueriesAndPoseTransforms) {
    ModelPtr model = Skinned({{"root", -1}, {"tip", 0}});
    ModelSkeletonBone& tip = model->geometry->skeleton->bones[1];
    const float h = std::sqrt(0.5f);
    tip.rotation[0] = 0, tip.rotation[1] = 0, tip.rotation[2] = h, tip.rotation[3] = h;  // a quarter turn about Z
    tip.position = {1, 2, 3};
    qvM34 m{};
    ASSERT_TRUE(qv_Skeleton_GetBindMatrix(model.get(), 1, &m));
    EXPECT_EQ(m.m[3][2], 3.0f);
    EXPECT_NEAR(std::fabs(m.m[0][1]), 1.0f, 1e-6f);
    qvV3 position{};
    ASSERT_TRUE(qv_Skeleton_GetBindPosition(&position, 1, model.get()));
    EXPECT_EQ(position.y, 2.0f);
    EXPECT_FALSE(qv_Skeleton_GetBindMatrix(model.get(), 2, &m));

    std::vector<qvBonePose> pose;
    qv_Skeleton_CopyBindPose(model->geometry->skeleton.get(), &pose);
    ASSERT_EQ(pose.size(), 2u);
    const qvV3 point{1, 0, 0};
    qvV3 out{};
    qv_BonePose_TransformPoint(&out, pose.data(), true, &point, 1);
    EXPECT_NEAR(out.x, 1.0f, 1e-6f);
    EXPECT_NEAR(std::fabs(out.y - 2.0f), 1.0f, 1e-6f);
    qv_BonePose_TransformPoint(&out, pose.data(), true, nullptr, 1);
    EXPECT_EQ(out.z, 3.0f);
    qv_BonePose_TransformPoint(&out, pose.data(), false, &point, 1);
    EXPECT_EQ(out.x, 0.0f);
}

TEST(Skeleton, CopiesDropAttachmentsAndScalingTouchesPositionsOnly) {
    auto source = Skeleton({{"root", -1}, {"tip", 0}});
    source->bones[1].attachment = 3;
    source->restPositions = {{1, 1, 1}};
    source->influenceWeights = {0.5f, 0.5f};
    ModelSkeleton copy;
    qv_Skeleton_Copy(&copy, *source);
    EXPECT_EQ(copy.bones.size(), 2u);
    EXPECT_EQ(copy.bones[1].attachment, 255);
    EXPECT_TRUE(copy.restPositions.empty());
    EXPECT_EQ(copy.influenceWeights, source->influenceWeights);

    source->bones[1].boxMax = {1, 1, 1};
    qv_Skeleton_Scale(source.get(), 2.0f);
    EXPECT_EQ(source->bones[1].position.x, 2.0f);
    EXPECT_EQ(source->bones[1].offset.x, 2.0f);
    EXPECT_EQ(source->restPositions[0].y, 2.0f);
    EXPECT_EQ(source->bones[1].boxMax.x, 1.0f);      // boxes are not scaled
    EXPECT_EQ(source->influenceWeights[0], 0.5f);

    std::vector<qvV3> offsets;
    qv_Skeleton_CopyBoneOffsets(source.get(), &offsets);
    EXPECT_EQ(offsets.size(), 2u);
    qv_Skeleton_CopyBoneOffsets(nullptr, &offsets);
    EXPECT_TRUE(offsets.empty());
}

TEST(Skeleton, BuiltBindingsRefuseTooManyBonesOrSingularBindsAndInternTheirBoneMap) {
    qv_BoneMap_ResetState();
    QV::ModelSkinData skin;
    std::vector<QV::ModelAppVertex> vertices(1);
    skin.vertices.resize(1);
    const auto bones = [&](int count) {
        skin.bones.assign(static_cast<std::size_t>(count), QV::ModelSkinBone{});
        for (int i = 0; i < count; ++i) {
            std::snprintf(skin.bones[static_cast<std::size_t>(i)].name, 32, "bone%d", i);
            skin.bones[static_cast<std::size_t>(i)].parentOffset = static_cast<std::int8_t>(i == 0 ? -1 : 0);
            skin.bones[static_cast<std::size_t>(i)].matrix.m[0][0] = skin.bones[static_cast<std::size_t>(i)].matrix.m[1][1] =
                skin.bones[static_cast<std::size_t>(i)].matrix.m[2][2] = 1.0f;
        }
    };
    bones(128);
    EXPECT_EQ(ModelSkeleton::Build(skin, vertices, 0, nullptr), nullptr);
    // A bind matrix without an inverse (as a damaged file may give) binds nothing and raises nothing.
    bones(3);
    skin.bones[1].matrix = qvM34{};
    EXPECT_EQ(ModelSkeleton::Build(skin, vertices, 0, nullptr), nullptr);
    bones(3);
    auto binding = ModelSkeleton::Build(skin, vertices, 0, nullptr);
    ASSERT_NE(binding, nullptr);
    ASSERT_GE(binding->boneMapSlot, 0);
    EXPECT_STREQ(qv_Skeleton_GetBoneMapName(binding->boneMapSlot, 2), "bone2");
    // The parents were kept: a clip without bone2 maps it to its parent, bone0.
    const char clip[2][32] = {"bone1", "bone0"};
    const int clipSlot = qv_Skeleton_InternBoneMap(clip[0], 2, 32, nullptr);
    const std::uint8_t* table = qv_Skeleton_GetRemapTable(clipSlot, binding->boneMapSlot);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table[2], 1);
    qv_BoneMap_ResetState();
}

}  // namespace qv_skeleton_test

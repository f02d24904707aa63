// Bones read and edited directly: pose queries, bone matrices with their palette entries, subtree edits on
// the pose and on bone-matrix arrays, the blend towards the bind orientation and the two-bone solver.
#include "skin_fixtures.h"

#include "engine/content/skin/qv_BoneEditing.h"
#include "engine/content/skin/qv_Pose.h"
#include "engine/content/skin/qv_SkinPalette.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/maths/vector/qv_Vector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace qv_skin_test {
// A namespace of its own: the unity build puts several test files in one translation unit.
namespace bone_editing {
namespace {

using QV::Lump;
using QV::SkinnedModel;

// Root, Spine above it, the arms off the spine, a hand below the left arm.
const std::vector<BoneRow> kFigure = {{"Root", -1, {0, 0, 0}},
                                      {"Spine", 0, {0, 1, 0}},
                                      {"ArmL", 1, {-1, 1, 0}},
                                      {"ArmR", 1, {1, 1, 0}},
                                      {"HandL", 2, {-2, 1, 0}}};
constexpr int kRoot = 0;
constexpr int kSpine = 1;
constexpr int kArmL = 2;
constexpr int kArmR = 3;
constexpr int kHandL = 4;

void ExpectNear(const qvV3& got, const qvV3& want, float tolerance = 1e-5f) {
    EXPECT_NEAR(got.x, want.x, tolerance);
    EXPECT_NEAR(got.y, want.y, tolerance);
    EXPECT_NEAR(got.z, want.z, tolerance);
}

qvV3 At(const qvM34& m) { return {m.m[3][0], m.m[3][1], m.m[3][2]}; }

qvM34 Placed(const qvQuat& q, const qvV3& at) {
    qvM34 m{};
    qv_M34_FromQuat(&m, q, false);
    m.m[3][0] = at.x, m.m[3][1] = at.y, m.m[3][2] = at.z;
    return m;
}

struct Figure {
    Figure() : lump("figure") {
        skinned = AttachSkinned(&lump, mesh.get());
        // Binding leaves the bind pose pending with no frame; evaluating takes it as the current pose.
        qv_Animation_ApplyPendingPose(&lump, nullptr);
    }
    const float* Entry(int bone) const { return skinned->palette.get() + bone * QV::kSkinPaletteEntryFloats; }
    ModelPtr mesh = MakeMesh("figure", kFigure);
    Lump lump;
    SkinnedModel* skinned;
};

TEST(BoneEditing, SettingABoneWritesItsPaletteEntryUnlessADirectPoseIsPending) {
    Figure figure;
    qvM34 bind;
    ASSERT_TRUE(qv_Skeleton_GetBindMatrix(figure.mesh.get(), kArmR, &bind));
    qv_Skeleton_SetBoneMatrix(&figure.lump, figure.mesh.get(), kArmR, bind);
    const float identity[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    for (int i = 0; i < 12; ++i) EXPECT_NEAR(figure.Entry(kArmR)[i], identity[i], 1e-6f) << i;

    // A directly set pose still waiting: only the pose entry changes.
    figure.skinned->frame = -1;
    figure.skinned->skinFlags.fetch_or(kQvSkin_PosePending);
    const qvM34 moved = Placed(TurnZ(90), {3, 4, 5});
    qv_Skeleton_SetBoneMatrix(&figure.lump, figure.mesh.get(), kArmR, moved);
    EXPECT_EQ(figure.Entry(kArmR)[3], 0.0f);
    ExpectNear(figure.skinned->pose[kArmR].position, {3, 4, 5});
    qvM34 read;
    ASSERT_TRUE(Lump::GetBoneMatrix(&figure.lump, kArmR, &read));
    EXPECT_TRUE(qv_M34_Equal(read, Placed(figure.skinned->pose[kArmR].rotation, {3, 4, 5})));

    // Bones the skeleton lacks change and answer nothing.
    qvM34 untouched = *qv_M34_Identity();
    qv_Skeleton_SetBoneMatrix(&figure.lump, figure.mesh.get(), 9, moved);
    EXPECT_FALSE(Lump::GetBoneMatrix(&figure.lump, 9, &untouched));
    EXPECT_FALSE(Lump::GetBoneMatrix(&figure.lump, -1, &untouched));
    EXPECT_TRUE(qv_M34_IsIdentity(untouched));
}

TEST(BoneEditing, EvaluatedQueriesEvaluateAPendingClipPose) {
    Figure figure;
    ClipPtr clip = MakeClip({"Root", "Spine", "ArmL", "ArmR", "HandL"}, {{Identity(), TurnZ(90), Identity(), Identity(), Identity()}});
    figure.skinned->animation = clip.get();
    figure.skinned->frame = 0;
    figure.skinned->skinFlags.fetch_or(kQvSkin_PosePending);
    qvQuat rotation;
    ASSERT_TRUE(Lump::GetBoneRotation(&figure.lump, kSpine, &rotation));
    EXPECT_EQ(rotation.z, 0.0f) << "the plain query reads the pose as it stands";
    qvM34 m;
    ASSERT_TRUE(Lump::GetBoneMatrixEvaluated(&figure.lump, nullptr, kSpine, &m));
    qvBonePose pose;
    ASSERT_TRUE(Lump::GetBonePose(&figure.lump, kSpine, &pose));
    EXPECT_NEAR(pose.rotation.z, TurnZ(90).z, 1e-6f);
    EXPECT_NEAR(m.m[0][1], 1.0f, 1e-6f) << "a quarter turn about Z takes X onto Y";
}

TEST(BoneEditing, BindRelativeTransformsAreTakenBackThroughTheBind) {
    Figure figure;
    qvM34 bind;
    ASSERT_TRUE(qv_Skeleton_GetBindMatrix(figure.mesh.get(), kArmR, &bind));
    qv_Skeleton_SetBoneFromBindRelative(&figure.lump, figure.mesh.get(), kArmR, bind);
    ExpectNear(figure.skinned->pose[kArmR].position, {0, 0, 0});
    EXPECT_NEAR(figure.skinned->pose[kArmR].rotation.w, 1.0f, 1e-6f);

    figure.skinned->frame = -1;
    figure.skinned->skinFlags.fetch_or(kQvSkin_PosePending);
    qv_Skeleton_SetBoneFromBindRelative(&figure.lump, figure.mesh.get(), kArmR, bind);
    ExpectNear(figure.skinned->pose[kArmR].position, {1, 1, 0});  // stored as given
}

TEST(BoneEditing, SubtreeEditsMoveTheBoneAndWhatHangsBelowIt) {
    Figure figure;
    qvM34 shift = *qv_M34_Identity();
    shift.m[3][2] = 2.0f;
    Lump::TransformBoneSubtree(&figure.lump, figure.mesh.get(), kArmL, shift);
    ExpectNear(figure.skinned->pose[kArmL].position, {-1, 1, 2});
    ExpectNear(figure.skinned->pose[kHandL].position, {-2, 1, 2});
    ExpectNear(figure.skinned->pose[kArmR].position, {1, 1, 0});

    std::vector<qvM34> matrices(kFigure.size());
    for (std::size_t b = 0; b < kFigure.size(); ++b) matrices[b] = Placed(Identity(), kFigure[b].position);
    qv_BoneMatrices_TranslateSubtree(figure.mesh.get(), kHandL, matrices.data(), {0, 5, 0});
    ExpectNear(At(matrices[kHandL]), {-2, 6, 0});
    ExpectNear(At(matrices[kArmL]), {-1, 1, 0});
    qv_BoneMatrices_TranslateSubtree(figure.mesh.get(), 99, matrices.data(), {0, 5, 0});  // no such bone

    // A quarter turn about Z around the spine: the right arm swings up above it, the root stays.
    qv_BoneMatrices_TransformSubtree(figure.mesh.get(), kSpine, matrices.data(), Placed(TurnZ(90), {0, 0, 0}));
    ExpectNear(At(matrices[kSpine]), {0, 1, 0});
    ExpectNear(At(matrices[kArmR]), {0, 2, 0});
    ExpectNear(At(matrices[kRoot]), {0, 0, 0});
    EXPECT_NEAR(matrices[kArmR].m[0][1], 1.0f, 1e-6f);
    EXPECT_TRUE(qv_M34_IsIdentity(matrices[kRoot]));
}

TEST(BoneEditing, BlendingTowardsTheBindKeepsRotationsAtZeroAndReplacesTheBonesBelow) {
    Figure figure;
    figure.skinned->pose[kArmL].rotation = TurnZ(30);
    figure.skinned->pose[kHandL].position = {7, 7, 7};  // knocked off its arm
    qv_Skeleton_BlendSubtreeToBind(&figure.lump, figure.mesh.get(), kArmL, 0.0f);
    const qvQuat arm = figure.skinned->pose[kArmL].rotation;
    EXPECT_NEAR(arm.z, TurnZ(30).z, 1e-6f);
    EXPECT_NEAR(arm.w, TurnZ(30).w, 1e-6f);
    ExpectNear(figure.skinned->pose[kArmL].position, {-1, 1, 0});
    // The hand is back at its bind offset (-1, 0, 0), turned by the arm's 30 degrees.
    ExpectNear(figure.skinned->pose[kHandL].position, {-1.0f - std::cos(0.5235988f), 1.0f - std::sin(0.5235988f), 0});
}

TEST(BoneEditing, TwoBoneSolverReachesBendsAndStretches) {
    // An arm of two unit bones along +Y: upper at the origin, lower at (0, 1, 0), the end at (0, 2, 0).
    const qvV3 endInLower{0, 1, 0};
    struct Case {
        const char* name;
        qvV3 target;
        bool reachable;
        qvV3 finalTarget;
    } cases[] = {{"out of reach", {2.5f, 0, 0}, false, {2, 0, 0}},
                 {"bent", {1, 0, 0}, true, {1, 0, 0}},
                 {"in line with the straight arm", {0, 1, 0}, true, {0, 1, 0}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qvM34 upper = *qv_M34_Identity();
        qvM34 lower = Placed(Identity(), {0, 1, 0});
        qvV3 target = c.target;
        EXPECT_EQ(qv_Skeleton_SolveTwoBoneIK(&upper, &lower, 1.0f, 1.0f, {0, 2, 0}, &target), c.reachable);
        ExpectNear(target, c.finalTarget);
        qvV3 end;
        qv_V3_MulM34To(&end, endInLower, lower);
        ExpectNear(end, target);
        const qvV3 elbow = At(lower);
        EXPECT_NEAR(qv_V3_Length(elbow), 1.0f, 1e-5f) << "the upper bone keeps its length";
        qvV3 elbowByUpper;
        qv_V3_MulM34To(&elbowByUpper, {0, 1, 0}, upper);
        ExpectNear(elbowByUpper, elbow);
        if (c.target.y == 0.0f && c.reachable) {
            // Distance 1: the elbow 0.5 along the line and 0.866 off it.
            EXPECT_NEAR(elbow.x, 0.5f, 1e-5f);
            EXPECT_NEAR(std::fabs(elbow.y), 0.8660254f, 1e-5f);
        }
        if (c.target.x == 0.0f) {
            EXPECT_NEAR(elbow.x, 0.0f, 1e-5f) << "no bend plane: it is the one across (1, 0, 0)";
            EXPECT_NEAR(std::fabs(elbow.z), 0.8660254f, 1e-5f);
        }
    }
    qvM34 upper = *qv_M34_Identity();
    qvM34 lower = Placed(Identity(), {0, 1, 0});
    qvV3 onRoot{0, 0, 0};
    EXPECT_FALSE(qv_Skeleton_SolveTwoBoneIK(&upper, &lower, 1.0f, 1.0f, {0, 2, 0}, &onRoot));
    EXPECT_TRUE(qv_M34_IsIdentity(upper));
}

}  // namespace
}  // namespace bone_editing
}  // namespace qv_skin_test

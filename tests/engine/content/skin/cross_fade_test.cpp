// Cross-fades held at one moment (plain, with root motion, pinned to a point) and turning a figure
// towards a point.
#include "skin_fixtures.h"

#include "engine/content/skin/qv_AnimationPlayback.h"
#include "engine/content/skin/qv_CrossFade.h"
#include "engine/content/skin/qv_Pose.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/maths/vector/qv_Vector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace qv_skin_test {
// A namespace of its own: the unity build puts several test files in one translation unit.
namespace cross_fade {
namespace {

using QV::Lump;
using QV::SkinnedModel;

const std::vector<BoneRow> kFigure = {{"Root", -1, {0, 0, 0}}, {"Spine", 0, {0, 1, 0}}, {"Head", 1, {0, 2, 0}}};
constexpr int kSpine = 1;
constexpr int kHead = 2;

void ExpectNear(const qvV3& got, const qvV3& want, float tolerance = 1e-5f) {
    EXPECT_NEAR(got.x, want.x, tolerance);
    EXPECT_NEAR(got.y, want.y, tolerance);
    EXPECT_NEAR(got.z, want.z, tolerance);
}

qvV3 At(const qvM34& m) { return {m.m[3][0], m.m[3][1], m.m[3][2]}; }

struct Figure {
    Figure() : lump("figure") {
        skinned = AttachSkinned(&lump, mesh.get());
        // Clip A bends the spine 30 degrees in frame 1; clip B bends it -50 in frame 2.
        a = MakeClip({"Root", "Spine", "Head"}, {{Identity(), Identity(), Identity()}, {Identity(), TurnZ(30), Identity()}});
        b = MakeClip({"Root", "Spine", "Head"},
                     {{Identity(), Identity(), Identity()}, {Identity(), Identity(), Identity()}, {Identity(), TurnZ(-50), Identity()}});
    }
    ModelPtr mesh = MakeMesh("figure", kFigure);
    Lump lump;
    SkinnedModel* skinned;
    ClipPtr a;
    ClipPtr b;
};

TEST(CrossFade, HeldBlendsShowEitherEndAndPlaybackReplacesThem) {
    Figure figure;
    struct Case {
        float t;
        qvQuat spine;
    } cases[] = {{0.0f, TurnZ(30)}, {1.0f, TurnZ(-50)}};
    for (const Case& c : cases) {
        qv_Animation_SetBlendPose(&figure.lump, figure.a.get(), figure.b.get(), 1, 2, c.t);
        EXPECT_EQ(figure.skinned->frame, -1);
        EXPECT_TRUE(figure.skinned->skinFlags.load() & kQvSkin_PosePending);
        EXPECT_NEAR(figure.skinned->pose[kSpine].rotation.z, c.spine.z, 1e-6f) << c.t;
        // Evaluation samples nothing: the held pose stays.
        qv_Animation_ApplyPendingPose(&figure.lump, nullptr);
        EXPECT_NEAR(figure.skinned->pose[kSpine].rotation.z, c.spine.z, 1e-6f) << c.t;
    }
    qv_Animation_Attach(&figure.lump, figure.a.get(), false, false);
    qv_Animation_SetTime(&figure.lump, figure.a.get(), 0.0f, false);
    qv_Animation_ApplyPendingPose(&figure.lump, nullptr);
    EXPECT_NEAR(figure.skinned->pose[kSpine].rotation.z, 0.0f, 1e-6f) << "playback replaced the held pose";
}

TEST(CrossFade, RootMotionBlendsPlaceTheLump) {
    Figure figure;
    for (qvAnimation* clip : {figure.a.get(), figure.b.get()}) {
        clip->rootMotionRotations.assign(clip->frameCount, Identity());
        clip->rootMotionPositions.assign(clip->frameCount, qvV3{0, 0, 0});
    }
    figure.a->rootMotionPositions[1] = {0, 0, 1};
    figure.b->rootMotionPositions[2] = {0, 0, 3};
    qv_Animation_SetBlendPoseWithRootMotion(&figure.lump, figure.a.get(), figure.b.get(), 1, 2, 0.5f);
    ExpectNear(At(figure.lump.localMatrix), {0, 0, 2});
    EXPECT_EQ(figure.skinned->frame, -1);
}

TEST(CrossFade, PinningPutsTheBoneOrTheOriginOnTheTarget) {
    Figure figure;
    qvM34 m = *qv_M34_Identity();
    m.m[3][0] = 2.0f;
    figure.lump.SetMatrix(m);
    // Where the head is with the spine bent 30 degrees, through the lump's matrix.
    qv_Animation_SetBlendPose(&figure.lump, figure.a.get(), figure.b.get(), 1, 2, 0.0f);
    qvV3 head;
    qv_V3_MulM34To(&head, figure.skinned->pose[kHead].position, figure.lump.localMatrix);
    const qvV3 hat{0, 0.5f, 0};  // a point above the head, in the head's frame
    qvV3 hatAt;
    qv_Quat_Rotate(&hatAt, hat, figure.skinned->pose[kHead].rotation);
    const qvV3 hatWorld{head.x + hatAt.x, head.y + hatAt.y, head.z + hatAt.z};

    qv_Animation_SetBlendPosePinned(&figure.lump, figure.a.get(), figure.b.get(), 1, 2, 0.0f, head, true, nullptr, kHead);
    ExpectNear(At(figure.lump.localMatrix), {2, 0, 0});  // already on the target
    qv_Animation_SetBlendPosePinnedSlerp(&figure.lump, figure.a.get(), figure.b.get(), 1, 2, 0.0f, {hatWorld.x + 1, hatWorld.y, hatWorld.z},
                                         true, &hat, kHead);
    ExpectNear(At(figure.lump.localMatrix), {3, 0, 0});
    EXPECT_EQ(figure.skinned->frame, -1);
    qv_Animation_SetBlendPosePinned(&figure.lump, figure.a.get(), figure.b.get(), 1, 2, 0.5f, {5, 6, 7}, false, nullptr, kHead);
    ExpectNear(At(figure.lump.localMatrix), {5, 6, 7});
}

TEST(CrossFade, TurningTowardsAPointHeadsTheChosenAxisAtIt) {
    struct Case {
        const char* name;
        int axis;
        qvV3 point;  // from the figure at (1, 0, 1)
        float degrees;
    } cases[] = {{"ahead along Z", 2, {1, 0, 5}, 0.0f},
                 {"behind", 2, {1, 0, -3}, 180.0f},
                 {"to the side", 2, {4, 0, 1}, 90.0f},
                 {"to the other side", 2, {-2, 0, 1}, -90.0f},
                 {"ahead along X", 0, {6, 0, 1}, 0.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Figure figure;
        qvM34 m = *qv_M34_Identity();
        m.m[3][0] = 1.0f, m.m[3][2] = 1.0f;
        qv_Animation_SetBaseTransform(&figure.lump, m);
        figure.lump.SetMatrix(m);
        figure.skinned->animation = figure.a.get();  // a clip is current: the base turns too
        qv_Animation_TurnTowards(&figure.lump, c.point, c.axis);
        const float r = c.degrees * 0.017453292f;
        EXPECT_NEAR(figure.lump.localMatrix.m[2][0], std::sin(r), 1e-5f);
        EXPECT_NEAR(figure.lump.localMatrix.m[2][2], std::cos(r), 1e-5f);
        // The chosen axis now heads for the point, and the figure turned on the spot.
        qvV3 heading{figure.lump.localMatrix.m[c.axis][0], 0, figure.lump.localMatrix.m[c.axis][2]};
        qvV3 towards{c.point.x - 1, 0, c.point.z - 1};
        qv_V3_NormaliseTo(&towards, towards);
        ExpectNear(heading, towards);
        ExpectNear(At(figure.lump.localMatrix), {1, 0, 1});
        EXPECT_TRUE(qv_M34_Equal(figure.skinned->baseTransform, figure.lump.localMatrix));
    }
}

}  // namespace
}  // namespace cross_fade
}  // namespace qv_skin_test

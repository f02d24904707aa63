// Pose evaluation: sampling through shared and remapped bone maps, frame wrapping, positions following
// parents, the rotation blends, overlays, the bone-rotation offset, and the lazy evaluation that exactly
// one of several threads performs.
#include "skin_fixtures.h"

#include "engine/content/skin/qv_Pose.h"
#include "tests/support/system/log_capture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <thread>
#include <vector>

namespace qv_skin_test {
namespace {

using QV::Lump;
using QV::SkinnedModel;

// Root at the origin, Spine above it, two arms off the spine.
const std::vector<BoneRow> kFigure = {
    {"Root", -1, {0, 0, 0}}, {"Spine", 0, {0, 1, 0}}, {"ArmL", 1, {-1, 1, 0}}, {"ArmR", 1, {1, 1, 0}}};

void ExpectQuat(const qvQuat& q, const qvQuat& e, float tolerance = 1e-6f) {
    EXPECT_NEAR(q.x, e.x, tolerance);
    EXPECT_NEAR(q.y, e.y, tolerance);
    EXPECT_NEAR(q.z, e.z, tolerance);
    EXPECT_NEAR(q.w, e.w, tolerance);
}

std::vector<qvBonePose> BindPose(const QV::Model* mesh) {
    std::vector<qvBonePose> pose(mesh->geometry->skeleton->bones.size());
    qv_Skeleton_GetBindPose(mesh, pose.data());
    return pose;
}

TEST(Pose, SamplingWithTheSkeletonsBoneMapCopiesTracksAndPlacesChildren) {
    ModelPtr mesh = MakeMesh("figure", kFigure);
    // Five frames; the spine turns 90 degrees about Z in frame 2.
    std::vector<std::vector<qvQuat>> frames(5, {Identity(), Identity(), Identity(), Identity()});
    frames[2] = {Identity(), TurnZ(90), TurnZ(10), TurnZ(20)};
    ClipPtr clip = MakeClip({"Root", "Spine", "ArmL", "ArmR"}, frames);
    ASSERT_EQ(clip->boneMapSlot, mesh->geometry->skeleton->boneMapSlot);
    clip->rootTranslations[2] = {0, 3, 0};

    std::vector<qvBonePose> pose = BindPose(mesh.get());
    qv_Animation_SampleFrame(clip.get(), nullptr, mesh.get(), 7, pose.data());  // wraps to frame 2
    for (int b = 0; b < 4; ++b) ExpectQuat(pose[static_cast<std::size_t>(b)].rotation, frames[2][static_cast<std::size_t>(b)]);
    EXPECT_EQ(pose[0].position.y, 3.0f);
    EXPECT_NEAR(pose[1].position.y, 4.0f, 1e-6f) << "the spine sits its offset above the root";
    // The left arm's offset (-1, 0, 0) turned by the spine's quarter turn about Z is (0, -1, 0).
    EXPECT_NEAR(pose[2].position.x, 0.0f, 1e-6f);
    EXPECT_NEAR(pose[2].position.y, 3.0f, 1e-6f);

    const std::vector<qvBonePose> before = pose;
    qv_Animation_SampleFrame(clip.get(), nullptr, mesh.get(), -1, pose.data());
    EXPECT_EQ(pose[2].position.y, before[2].position.y) << "a negative frame changes nothing";
}

TEST(Pose, BonesMissingFromTheClipTakeTheirNearestAncestorsTrack) {
    ModelPtr mesh = MakeMesh("remapped", kFigure);
    // The clip names Spine and Root in another order and lacks both arms.
    ClipPtr clip = MakeClip({"Spine", "Root"}, {{TurnZ(45), TurnZ(5)}});
    ASSERT_NE(clip->boneMapSlot, mesh->geometry->skeleton->boneMapSlot);
    std::vector<qvBonePose> pose = BindPose(mesh.get());
    qv_Animation_SampleFrame(clip.get(), nullptr, mesh.get(), 0, pose.data());
    ExpectQuat(pose[0].rotation, TurnZ(5));
    ExpectQuat(pose[1].rotation, TurnZ(45));
    ExpectQuat(pose[2].rotation, TurnZ(45));  // ArmL takes Spine's track
    ExpectQuat(pose[3].rotation, TurnZ(45));
}

TEST(Pose, RotationBlends) {
    ModelPtr mesh = MakeMesh("blended", {{"Root", -1, {0, 0, 0}}});
    const qvQuat negated{0, 0, 0, -1};
    ClipPtr clip = MakeClip({"Root"}, {{Identity()}, {negated}});
    clip->rootTranslations[1] = {2, 0, 0};
    std::vector<qvBonePose> pose = BindPose(mesh.get());
    qv_Animation_SampleLerp(clip.get(), nullptr, mesh.get(), 0, 0.5f, pose.data());
    ExpectQuat(pose[0].rotation, Identity());
    EXPECT_EQ(pose[0].position.x, 1.0f);

    ClipPtr same = MakeClip({"Root"}, {{TurnZ(30)}, {TurnZ(30)}});
    qv_Animation_SampleSlerp(same.get(), nullptr, mesh.get(), 0, 0.3f, pose.data());
    ExpectQuat(pose[0].rotation, TurnZ(30));

    // Interpolation past the last frame is skipped; the last frame itself only with t = 0.
    pose[0].rotation = {1, 0, 0, 0};
    qv_Animation_SampleLerp(same.get(), nullptr, mesh.get(), 1, 0.5f, pose.data());
    ExpectQuat(pose[0].rotation, {1, 0, 0, 0});
    qv_Animation_SampleLerp(same.get(), nullptr, mesh.get(), 1, 0.0f, pose.data());
    ExpectQuat(pose[0].rotation, TurnZ(30));

    // Two clips on the skeleton's map: the spherical blend is the quaternion slerp.
    ClipPtr a = MakeClip({"Root"}, {{TurnZ(0)}});
    ClipPtr b = MakeClip({"Root"}, {{TurnZ(90)}});
    qv_Animation_BlendSlerp(a.get(), nullptr, mesh.get(), b.get(), 0, 0, 0.5f, pose.data());
    qvQuat expected;
    qv_Quat_Slerp(&expected, TurnZ(0), TurnZ(90), 0.5f, 0);
    ExpectQuat(pose[0].rotation, expected);
    ExpectQuat(pose[0].rotation, TurnZ(45), 1e-5f);
    qv_Animation_BlendLerp(a.get(), nullptr, mesh.get(), b.get(), 0, 0, 1.0f, pose.data());
    ExpectQuat(pose[0].rotation, TurnZ(90), 1e-6f);
}

TEST(Pose, TheBoneRotationOffsetAppliesToMaskedBonesAndNotUnderAnOverlay) {
    // 37 bones in a chain, so that bone 35 shares bit 3 with bone 3.
    std::vector<BoneRow> rows;
    std::vector<const char*> names;
    static char text[37][16];
    for (int i = 0; i < 37; ++i) {
        std::snprintf(text[i], sizeof text[i], "b%d", i);
        rows.push_back({text[i], i - 1, {0, static_cast<float>(i), 0}});
        names.push_back(text[i]);
    }
    ModelPtr mesh = MakeMesh("chain", rows);
    ClipPtr clip = MakeClip(names, {std::vector<qvQuat>(37, Identity())});
    Lump lump("chain");
    SkinnedModel* skinned = AttachSkinned(&lump, mesh.get());
    skinned->modifiedBoneMask = 1u << 3;
    skinned->boneRotationOffset = TurnZ(90);
    qv_Animation_SampleFrame(clip.get(), &lump, mesh.get(), 0, skinned->pose.data());
    ExpectQuat(skinned->pose[3].rotation, TurnZ(90));
    ExpectQuat(skinned->pose[35].rotation, TurnZ(90));
    ExpectQuat(skinned->pose[4].rotation, Identity());

    // An overlay blends towards its own frame and places bones without the offset, then restores the mask.
    ClipPtr overlay = MakeClip(names, {std::vector<qvQuat>(37, TurnZ(20))});
    qv_Animation_ApplyOverlay(overlay.get(), &lump, mesh.get(), skinned->pose.data(), 0, 1.0f);
    ExpectQuat(skinned->pose[4].rotation, TurnZ(20));
    ExpectQuat(skinned->pose[3].rotation, TurnZ(20));  // the overlay's frame is sampled without the offset
    EXPECT_EQ(skinned->modifiedBoneMask, 1u << 3);
}

TEST(Pose, APendingPoseIsEvaluatedOnceWhoeverAsks) {
    ModelPtr mesh = MakeMesh("lazy", kFigure);
    ClipPtr clip = MakeClip({"Root", "Spine", "ArmL", "ArmR"}, {{Identity(), TurnZ(60), Identity(), Identity()}});
    Lump lump("lazy");
    SkinnedModel* skinned = AttachSkinned(&lump, mesh.get());
    skinned->animation = clip.get();
    skinned->frame = 0;
    skinned->skinFlags.store(kQvSkin_PosePending);

    constexpr int kThreads = 8;
    std::atomic<int> ready{0};
    std::atomic<int> evaluated{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&] {
            ready.fetch_add(1);
            while (ready.load() < kThreads) std::this_thread::yield();
            if (qv_Animation_ApplyPendingPose(&lump, mesh.get())) evaluated.fetch_add(1);
        });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(evaluated.load(), 1);
    EXPECT_EQ(skinned->skinFlags.load(), kQvSkin_PaletteDirty);
    ExpectQuat(skinned->pose[1].rotation, TurnZ(60));
    EXPECT_FALSE(qv_Animation_ApplyPendingPose(&lump, mesh.get())) << "nothing is pending any more";

    // Without a frame the pose stays as set, but the palette is still due.
    skinned->frame = -1;
    skinned->pose[1].rotation = TurnZ(7);
    skinned->skinFlags.store(kQvSkin_PosePending);
    EXPECT_TRUE(qv_Animation_ApplyPendingPose(&lump, nullptr));
    ExpectQuat(skinned->pose[1].rotation, TurnZ(7));
    EXPECT_EQ(skinned->skinFlags.load(), kQvSkin_PaletteDirty);
}

TEST(Pose, SkeletonsBeyondTheEvaluationLimitAreRefusedOnce) {
    std::vector<BoneRow> rows;
    static char text[101][16];
    for (int i = 0; i < 101; ++i) {
        std::snprintf(text[i], sizeof text[i], "n%d", i);
        rows.push_back({text[i], i - 1, {0, static_cast<float>(i), 0}});
    }
    ModelPtr mesh = MakeMesh("too many", rows);
    Lump lump("big");
    SkinnedModel* skinned = AttachSkinned(&lump, mesh.get());
    skinned->pose[5].rotation = TurnZ(1);
    qv_test::LogCapture log;
    for (int i = 0; i < 2; ++i) {
        skinned->skinFlags.store(kQvSkin_PosePending);
        EXPECT_FALSE(qv_Animation_ApplyPendingPose(&lump, mesh.get()));
    }
    ExpectQuat(skinned->pose[5].rotation, TurnZ(1));
    EXPECT_EQ(qv_test::LogCapture::Count("too many"), 1);
}

}  // namespace
}  // namespace qv_skin_test

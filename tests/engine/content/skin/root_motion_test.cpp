// Root motion: extraction from the root or named bones (with and without height), the round trip through
// a saved file, the editing operations, blending two clips' root motion and bind frames.
#include "skin_fixtures.h"

#include "engine/content/skin/qv_AnimationPlayback.h"
#include "engine/content/skin/qv_RootMotion.h"
#include "engine/files/io/qv_FileIO.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace qv_skin_test {
namespace {

// Checks how a clip's travel and heading move out of its bone tracks into separate root motion
// arrays, and what is then done with them. The tests mostly make a walking clip, extract from it
// in place against a two-bone model, and then save, edit or blend the result. Root motion has to
// exist before the edits, which have no effect on a clip without it. The model's root stands at
// height 1 and its chest at height 2, and the averages and bone frames expected below rest on
// those heights.
const std::vector<BoneRow> kBody = {{"Root", -1, {0, 1, 0}}, {"Chest", 0, {0, 2, 0}}};

// A clip walking along +Z (0.1 per frame) at height 1, optionally turning about Y as it goes.
ClipPtr Walking(int frames, float turnPerFrame = 0.0f) {
    std::vector<std::vector<qvQuat>> rotations;
    for (int f = 0; f < frames; ++f) {
        // A quaternion holds half the angle, here in radians: 15 degrees per frame is 75 degrees
        // at frame 5, so y = sin(37.5 degrees) = 0.609 and w = 0.793.
        const float half = turnPerFrame * static_cast<float>(f) * 0.5f * 3.14159265f / 180.0f;
        const qvQuat heading{0, std::sin(half), 0, std::cos(half)};
        // A track holds the bone's rotation in the model, not relative to its parent, so the chest
        // needs the same heading as the root to turn with it.
        rotations.push_back({heading, heading});
    }
    ClipPtr clip = MakeClip({"Root", "Chest"}, rotations);
    // MakeClip is given rotations alone, so the root's path is written afterwards; frame 4 stands
    // at z = 0.4.
    for (int f = 0; f < frames; ++f) clip->rootTranslations[static_cast<std::size_t>(f)] = {0, 1, 0.1f * static_cast<float>(f)};
    return clip;
}

// The root's path is split by axis: z = 0.1 * f goes to the root motion and leaves 0 in the clip,
// while y = 1 stays in the clip and leaves 0 in the root motion. A share kept on both sides would
// count twice when the two are put together.
TEST(RootMotion, ExtractionFromTheRootLeavesTheHeightInTheClip) {
    ModelPtr mesh = MakeMesh("walker", kBody);
    ClipPtr clip = Walking(5);
    ASSERT_TRUE(qv_Animation_ExtractRootMotionFromRoot(clip.get(), mesh.get()));
    ASSERT_TRUE(clip->HasRootMotion());
    for (std::uint32_t f = 0; f < 5; ++f) {
        EXPECT_NEAR(clip->rootMotionPositions[f].z, 0.1f * static_cast<float>(f), 1e-6f);
        EXPECT_EQ(clip->rootMotionPositions[f].y, 0.0f);
        EXPECT_NEAR(clip->rootMotionRotations[f].w, 1.0f, 1e-6f);
        EXPECT_NEAR(clip->rootTranslations[f].z, 0.0f, 1e-6f);
        EXPECT_NEAR(clip->rootTranslations[f].y, 1.0f, 1e-6f) << "only the height stays";
    }
    qvV3 travel{};
    // Travel is the last position less the first: 0.4 - 0 over five frames.
    ASSERT_TRUE(qv_Animation_GetRootMotionTravel(clip.get(), &travel));
    EXPECT_NEAR(travel.z, 0.4f, 1e-6f);

    // Kept height: the vertical travel goes into the root motion; without directions no rotation is made.
    ClipPtr climbing = Walking(3);
    // With height kept, frame 2 must carry its whole height of 3 into the root motion, not just
    // the rise of 2 since frame 0.
    climbing->rootTranslations[2].y = 3.0f;
    const int root = 0;
    const float weight = 1.0f;
    qvRootMotionBones bones;
    bones.count = 1;
    // The struct holds pointers to the caller's variables, so root and weight must stay alive for
    // as long as it is used.
    bones.bones = &root;
    bones.weights = &weight;
    ASSERT_TRUE(qv_Animation_ExtractRootMotion(climbing.get(), mesh.get(), true, bones));
    EXPECT_EQ(climbing->rootMotionPositions[2].y, 3.0f);
    EXPECT_EQ(climbing->rootMotionRotations[2].w, 1.0f);
    // Extracting again replaces the arrays.
    ASSERT_TRUE(qv_Animation_ExtractRootMotion(climbing.get(), mesh.get(), true, bones));
    // Three entries for three frames: a second run that appended would leave six.
    EXPECT_EQ(climbing->rootMotionPositions.size(), 3u);

    // The model has bones 0 and 1, so index 9 is out of range and the extraction reports failure.
    const int outside = 9;
    bones.bones = &outside;
    EXPECT_FALSE(qv_Animation_ExtractRootMotion(climbing.get(), mesh.get(), true, bones)) << "a bone the model lacks";
}

// Extraction changes the clip in place, so an identical second clip is kept as the reference. The
// trip through the file puts root motion and tracks together again: the 75 degree heading of frame
// 5 leaves the tracks on extraction and is back in the loaded ones.
TEST(RootMotion, ASavedExtractedClipReproducesTheClipBeforeExtraction) {
    qv_File_Init();
    qv_test::TempFolder folder("qv_rootmotion");
    ModelPtr mesh = MakeMesh("turner", kBody);
    ClipPtr before = Walking(6, 15.0f);
    ClipPtr clip = Walking(6, 15.0f);
    ASSERT_TRUE(qv_Animation_ExtractRootMotionFromRoot(clip.get(), mesh.get()));
    EXPECT_GT(std::fabs(clip->rootMotionRotations[5].y), 0.1f) << "the heading went into the root motion";
    EXPECT_NEAR(clip->Frame(5)[0].w, 1.0f, 1e-5f) << "and out of the tracks";
    const std::string path = folder / "turner.anm";
    ASSERT_EQ(qv_Animation_Save(clip.get(), path.c_str()), 1);
    ClipPtr loaded(qv_Animation_Load(path.c_str()));
    ASSERT_NE(loaded, nullptr);
    for (std::uint32_t f = 0; f < 6; ++f) {
        for (int axis = 0; axis < 3; ++axis) {
            EXPECT_NEAR((&loaded->rootTranslations[f].x)[axis], (&before->rootTranslations[f].x)[axis], 1e-5f) << f;
        }
        for (std::uint32_t k = 0; k < 2; ++k) {
            const qvQuat& a = loaded->Frame(f)[k];
            const qvQuat& b = before->Frame(f)[k];
            // A quaternion and its negative are the same rotation, so the absolute dot product is
            // compared with 1; comparing components could fail on a flipped sign.
            const float dot = std::fabs(a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w);
            EXPECT_NEAR(dot, 1.0f, 1e-5f) << f << " " << k;
        }
    }
}

TEST(RootMotion, Editing) {
    ModelPtr mesh = MakeMesh("edited", kBody);
    ClipPtr clip = Walking(26);
    ASSERT_TRUE(qv_Animation_ExtractRootMotionFromRoot(clip.get(), mesh.get()));
    const qvV3 p{3.3f, 0.7f, -1.9f};
    qv_Animation_MoveRootMotionStart(clip.get(), p);
    EXPECT_EQ(clip->rootMotionPositions[0].x, p.x);
    EXPECT_EQ(clip->rootMotionPositions[0].y, p.y);
    EXPECT_EQ(clip->rootMotionPositions[0].z, p.z);
    // The 9 is there to be ignored: the height stays 0.7 while x goes from 3.3 to 0.
    qv_Animation_MoveRootMotionStartFlat(clip.get(), {0, 9, 0});
    EXPECT_EQ(clip->rootMotionPositions[0].y, p.y) << "heights unchanged";
    EXPECT_EQ(clip->rootMotionPositions[0].x, 0.0f);

    // Copies are taken because the next call edits the array in place. The travel it adds grows
    // with time, from nothing at frame 0 to 1 at frame 25, one second in.
    const qvV3 before0 = clip->rootMotionPositions[0];
    const qvV3 before25 = clip->rootMotionPositions[25];
    qv_Animation_AddRootVelocity(clip.get(), {1, 0, 0});
    EXPECT_EQ(clip->rootMotionPositions[0].x, before0.x);
    EXPECT_EQ(clip->rootMotionPositions[25].x, before25.x + 1.0f) << "exactly one second's travel";
    EXPECT_EQ(clip->rootVelocity.x, 1.0f);

    // Facing the travel along +X turns the walk (now along +Z and +X) onto +X.
    qv_Animation_FaceRootMotionTravel(clip.get(), {1, 0, 0});
    qvV3 travel{};
    qv_Animation_GetRootMotionTravel(clip.get(), &travel);
    EXPECT_NEAR(travel.z, 0.0f, 1e-5f);
    EXPECT_GT(travel.x, 0.0f);

    // The three positions are made equal, so the travel has no length and gives no direction to
    // turn from.
    ClipPtr still = Walking(3);
    still->rootMotionPositions.assign(3, qvV3{1, 2, 3});
    still->rootMotionRotations.assign(3, Identity());
    qv_Animation_FaceRootMotionTravel(still.get(), {1, 0, 0});
    EXPECT_EQ(still->rootMotionRotations[2].w, 1.0f) << "no travel: nothing to face";
    EXPECT_EQ(still->rootMotionPositions[2].x, 1.0f);

    qv_Animation_SetRootMotionStartRotation(still.get(), qvM34{{{0, 0, -1}, {0, 1, 0}, {1, 0, 0}, {0, 0, 0}}});
    // A quarter turn about Y has y = sin(45 degrees) = sqrt(0.5). The absolute value is taken
    // because either sign of the whole quaternion gives the same rotation.
    EXPECT_NEAR(std::fabs(still->rootMotionRotations[0].y), std::sqrt(0.5f), 1e-6f);
    qv_Animation_ScaleTranslations(still.get(), 2.0f);
    EXPECT_EQ(still->rootMotionPositions[0].z, 6.0f);

    // A clip without root motion: every edit does nothing.
    ClipPtr plain = Walking(3);
    qv_Animation_TranslateRootMotion(plain.get(), {1, 1, 1});
    qv_Animation_AddRootVelocity(plain.get(), {1, 1, 1});
    qv_Animation_RotateRootMotion(plain.get(), TurnZ(10));
    EXPECT_FALSE(qv_Animation_GetRootMotionTravel(plain.get(), &travel));
    EXPECT_FALSE(plain->HasRootMotion());
    EXPECT_EQ(plain->rootVelocity.x, 0.0f);
}

TEST(RootMotion, NamedBonesAndBindFrames) {
    ModelPtr mesh = MakeMesh("named", kBody);
    ClipPtr clip = Walking(3);
    // Neither name is in the model, so the call returns 30 and adds no root motion. It runs before
    // the successful call, since afterwards HasRootMotion could no longer show that.
    EXPECT_EQ(qv_Animation_ExtractRootMotionFromBones(clip.get(), mesh.get(), {0, 0, 1}, "Tail", "Wing", nullptr, nullptr), 30);
    EXPECT_FALSE(clip->HasRootMotion());
    // The missing Tail is passed over and takes no share of the average: the height is (1 + 2) / 2
    // = 1.5, not (1 + 2) / 3 = 1.
    EXPECT_EQ(qv_Animation_ExtractRootMotionFromBones(clip.get(), mesh.get(), {0, 0, 1}, "Root", "Chest", "Tail", nullptr), 0);
    ASSERT_TRUE(clip->HasRootMotion());
    // Height kept: halfway between the root (height 1) and the chest (height 2).
    EXPECT_NEAR(clip->rootMotionPositions[0].y, 1.5f, 1e-6f);

    // The weights sum to 1, so the frame's origin lies at 0.5 * 1 + 0.5 * 2 = 1.5 in height.
    // Forward along Z and up along Y make its axes the identity.
    const int bones[2] = {0, 1};
    const float weights[2] = {0.5f, 0.5f};
    const qvV3 forward[2] = {{0, 0, 1}, {0, 0, 1}};
    const qvV3 up[2] = {{0, 1, 0}, {0, 1, 0}};
    qvM34 frame;
    qv_Skeleton_BuildBindFrame(&frame, mesh.get(), 2, bones, weights, nullptr, forward, up);
    const float expected[4][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 1.5f, 0}};
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(frame.m[r][c], expected[r][c], 1e-6f) << r << c;
    }
}

// The two full vertices span x from -1 to 1 and z from 0 to 1 at y = 2, so their centre is (0, 2,
// 0.5), against the chest at (0, 2, 0). If the vertex at (0, 9, 9) counted, the centre would be
// (0, 5.5, 4.5).
TEST(RootMotion, BoneFramesFindTheBonesByNameAndReachTheirRegions) {
    // The chest moves two vertices fully (their box centre 0.5 in front of it) and one only at 178/255.
    ModelPtr mesh = MakeMesh("framed", kBody,
                             {{{-1, 2, 1}, {{1, 1.0f}}}, {{1, 2, 0}, {{1, 1.0f}}}, {{0, 9, 9}, {{1, 178.0f / 255.0f}}}});
    qvM34 frame;
    EXPECT_EQ(qv_Skeleton_GetBoneFrame(&frame, mesh.get(), {0, 0, 1}, "Tail", nullptr, "Wing", nullptr), 30);
    qvV3 offsets[3];
    // Offsets are stored in the order of the bones found, not of the names given: Chest is the
    // second name, but its offset lands in entry 0. The array has room for all three names.
    ASSERT_EQ(qv_Skeleton_GetBoneFrame(&frame, mesh.get(), {0, 0, 1}, "Tail", "Chest", nullptr, offsets), 0);
    EXPECT_NEAR(offsets[0].x, 0.0f, 1e-6f);
    EXPECT_NEAR(offsets[0].y, 0.0f, 1e-6f);
    EXPECT_NEAR(offsets[0].z, 0.5f, 1e-6f);
    // Asking for offsets also moves the frame, to the chest's position plus its offset: (0, 2, 0)
    // + (0, 0, 0.5).
    const float expected[4][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 2, 0.5f}};
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(frame.m[r][c], expected[r][c], 1e-6f) << r << c;
    }
    ASSERT_EQ(qv_Skeleton_GetBoneFrame(&frame, mesh.get(), {0, 0, 1}, "Chest", nullptr, nullptr, nullptr), 0);
    EXPECT_NEAR(frame.m[3][2], 0.0f, 1e-6f) << "without offsets the frame sits on the bone";
}

TEST(RootMotion, BlendingTwoClipsContinuesTheFirstsTravel) {
    ModelPtr mesh = MakeMesh("blender", kBody);
    ClipPtr a = Walking(5);
    ClipPtr b = Walking(5);
    ASSERT_TRUE(qv_Animation_ExtractRootMotionFromRoot(a.get(), mesh.get()));
    ASSERT_TRUE(qv_Animation_ExtractRootMotionFromRoot(b.get(), mesh.get()));
    // Both clips walk alike, so a start 5 along X is what tells them apart. The move shifts the
    // whole path: frame 4 of b is at (5, 0, 0.4) while a's stays at (0, 0, 0.4), the places that
    // weights 1 and 0 must give.
    qv_Animation_MoveRootMotionStart(b.get(), {5, 0, 0});
    QV::Lump lump("blended");
    AttachSkinned(&lump, mesh.get());
    // At weight 1 the lump stands where clip A's frame 4 travel continues into clip B: B's start + 0.4.
    qv_Animation_BlendRootMotionLerp(&lump, a.get(), b.get(), 4, 1.0f);
    EXPECT_NEAR(lump.localMatrix.m[3][0], 5.0f, 1e-6f);
    EXPECT_NEAR(lump.localMatrix.m[3][2], 0.4f, 1e-6f);
    qv_Animation_BlendRootMotionSlerp(&lump, a.get(), b.get(), 4, 0.0f);
    EXPECT_NEAR(lump.localMatrix.m[3][0], 0.0f, 1e-6f);
    EXPECT_NEAR(lump.localMatrix.m[3][2], 0.4f, 1e-6f);
}

}  // namespace
}  // namespace qv_skin_test

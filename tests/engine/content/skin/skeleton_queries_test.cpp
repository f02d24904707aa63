// Skeleton queries: body-part boxes by weight threshold or bone boxes, skinned bounds, picking bones by
// ray and by face, and the debug skeleton lumps.
#include "skin_fixtures.h"

#include "engine/content/skin/qv_Pose.h"
#include "engine/content/skin/qv_SkeletonQueries.h"
#include "engine/content/skin/qv_SkinPalette.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <memory>
#include <vector>

namespace qv_skin_test {
namespace {

using QV::Lump;

// Checks the skeleton queries against small meshes whose influences, bone boxes and faces are set
// by hand, so each expected number can be worked out from the rows. The box and lump queries need
// just a mesh. Picking and skinned bounds also need a lump carrying a skinned model, whose pose
// starts out pending and is evaluated on demand. The shared chain climbs y one unit per bone, and
// the fixture gives each bone a box reaching 0.1 to every side.
const std::vector<BoneRow> kThreeBones = {{"Root", -1, {0, 0, 0}}, {"A", 0, {0, 1, 0}}, {"B", 1, {0, 2, 0}}};

// An empty box is inverted, min at FLT_MAX and max at -FLT_MAX, so the first point added would set
// both ends.
void ExpectEmpty(const qvBox& box) {
    EXPECT_EQ(box.min.x, FLT_MAX);
    EXPECT_EQ(box.min.z, FLT_MAX);
    EXPECT_EQ(box.max.y, -FLT_MAX);
}

TEST(SkeletonQueries, BonesBoxesByWeightOrByBoneBoxes) {
    // 0.7 * 255 is 178.5, so weights of 179 and 178 fall on either side of the threshold.
    ModelPtr mesh = MakeMesh("parts", kThreeBones,
                             {{{5, 0, 0}, {{1, 179.0f / 255.0f}, {2, 76.0f / 255.0f}}}, {{-5, 0, 0}, {{1, 178.0f / 255.0f}, {0, 77.0f / 255.0f}}}});
    const int listed[] = {1, 75};  // a bone past the marking table is ignored
    qvBox box;
    qv_Skeleton_GetBonesBox(&box, mesh.get(), 2, listed, 0.7f);
    EXPECT_EQ(box.max.x, 5.0f) << "179/255 reaches 0.7";
    EXPECT_EQ(box.min.x, 0.0f) << "178/255 does not";
    // Both vertices lie at y = 0, so the 1 can come only from bone A at (0, 1, 0).
    EXPECT_EQ(box.max.y, 1.0f) << "the bone's own bind position";

    // The box still holds the previous result here, so the call must reset it even when no listed
    // bone counts.
    const int none[] = {99};
    qv_Skeleton_GetBonesBox(&box, mesh.get(), 1, none, 0.7f);
    ExpectEmpty(box);

    // A threshold of 0 selects the bone boxes instead of the vertices: A at y = 1 with 0.1 to each
    // side gives 0.9 to 1.1.
    const int one[] = {1};
    qv_Skeleton_GetBonesBox(&box, mesh.get(), 1, one, 0.0f);
    EXPECT_NEAR(box.min.y, 0.9f, 1e-6f);
    EXPECT_NEAR(box.max.y, 1.1f, 1e-6f);
    EXPECT_NEAR(box.max.x, 0.1f, 1e-6f);

    Lump lump("bare");
    ModelPtr empty = MakeMesh("empty", kThreeBones);
    AttachSkinned(&lump, empty.get());
    Lump::GetSkinnedBounds(&lump, &box, empty.get());
    ExpectEmpty(box);
}

TEST(SkeletonQueries, RaysMissingTheFigureLeaveThePosePending) {
    ModelPtr mesh = MakeMesh("picked", kThreeBones, {}, 1.0f);
    Lump lump("picked");
    QV::SkinnedModel* skinned = AttachSkinned(&lump, mesh.get());
    ASSERT_TRUE(skinned->skinFlags.load() & kQvSkin_PosePending);
    float distance = -1.0f;
    EXPECT_EQ(qv_Skeleton_RayCastBones(&lump, mesh.get(), {{10, -5, 0}, {0, 10, 0}, false}, &distance), -1);
    EXPECT_TRUE(skinned->skinFlags.load() & kQvSkin_PosePending) << "missed the root sphere: nothing evaluated";
    // Through bone A's box (0.9 .. 1.1 high) from the side.
    EXPECT_EQ(qv_Skeleton_RayCastBones(&lump, mesh.get(), {{-1, 1, 0}, {2, 0, 0}, false}, &distance), 1);
    // The distance is a fraction of the ray's direction vector: from x = -1 to the box side at
    // -0.1 is 0.9, and 0.9 / 2 = 0.45.
    EXPECT_NEAR(distance, 0.45f, 1e-5f);
    EXPECT_FALSE(skinned->skinFlags.load() & kQvSkin_PosePending);
}

TEST(SkeletonQueries, FacesBelongToTheirHeaviestBonesAndBonesBehindCountHalf) {
    // One face at height 1 facing +z; bone A's box lies behind it, bone B's (moved forward) in front.
    std::vector<BoneRow> rows = kThreeBones;
    ModelPtr mesh = MakeMesh("faced", rows,
                             {{{0, 1, 0}, {{1, 0.5f}, {2, 0.5f}}}, {{1, 1, 0}, {{1, 0.5f}, {2, 0.5f}}}, {{0, 2, 0}, {{1, 0.6f}, {2, 0.4f}}}});
    QV::ModelSkeleton& skeleton = *mesh->geometry->skeleton;
    skeleton.bones[1].boxMin = {0, 0, -2};
    skeleton.bones[1].boxMax = {0, 0, -1};
    // Boxes are relative to their bone: B stands at y = 2, so -1 brings its box down to the face's
    // height.
    skeleton.bones[2].boxMin = {0, -1, 1};
    skeleton.bones[2].boxMax = {0, -1, 2};
    mesh->geometry->faces.push_back({{0, 1, 2}, 0, 0});
    Lump lump("faced");
    AttachSkinned(&lump, mesh.get());
    // A: 1.6, B: 1.4; B lies in front and counts half (0.7).
    int bones[kQvFaceBonesMax];
    ASSERT_EQ(qv_Skeleton_GetFaceBones(&lump, mesh.get(), 0, nullptr, bones), 2);
    EXPECT_EQ(bones[0], 1);
    EXPECT_EQ(bones[1], 2);
    EXPECT_EQ(qv_Skeleton_GetFaceBone(&lump, mesh.get(), 0, nullptr), 1);
    EXPECT_EQ(qv_Skeleton_GetFaceBone(&lump, mesh.get(), 5, nullptr), -1) << "a face the mesh lacks";

    // With a point, the nearest corner's influences decide.
    qv_Animation_ApplyPendingPose(&lump, mesh.get());
    qv_Skeleton_PoseToSkinning(&lump, mesh.get(), std::vector<qvBonePose>(lump.object->AsSkinnedModel()->pose).data());
    // Corner 2 at (0, 2, 0) is 0.1 away and corner 0 is 1.1 away, so weights 0.6 for A and 0.4 for
    // B apply.
    const qvV3 nearTop{0, 2.1f, 0};
    ASSERT_EQ(qv_Skeleton_GetFaceBones(&lump, mesh.get(), 0, &nearTop, bones), 2);
    EXPECT_EQ(bones[0], 1);
}

TEST(SkeletonQueries, SkeletonLumpsShowBonesWithTwoOrMorePoints) {
    // Root has only A's offset and A only its own origin, one point each, so neither gets a child
    // lump.
    ModelPtr two = MakeMesh("two", {{"Root", -1, {0, 0, 0}}, {"A", 0, {0, 1, 0}}});
    std::unique_ptr<Lump> none(Lump::CreateSkeletonLumps(two.get()));
    EXPECT_STREQ(none->name, "Skeleton");
    EXPECT_EQ(Lump::GetChildCount(none.get()), 0);

    ModelPtr three = MakeMesh("three", kThreeBones);
    std::unique_ptr<Lump> one(Lump::CreateSkeletonLumps(three.get()));
    ASSERT_EQ(Lump::GetChildCount(one.get()), 1) << "only A has two points: B's offset and its own origin";
    EXPECT_EQ(one->GetChild(0)->localMatrix.m[3][1], 1.0f) << "placed at A's bind position";

    // A bone with two children and a parent gets a rounded hull.
    ModelPtr forked = MakeMesh("forked", {{"Root", -1, {0, 0, 0}}, {"A", 0, {0, 1, 0}}, {"L", 1, {-1, 2, 0}}, {"R", 1, {1, 2, 0}}});
    std::unique_ptr<Lump> hull(Lump::CreateSkeletonLumps(forked.get()));
    EXPECT_EQ(Lump::GetChildCount(hull.get()), 1);
}

}  // namespace
}  // namespace qv_skin_test

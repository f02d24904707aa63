// The skinning palette and CPU skinning: the identity at the bind pose, weighted influences, the copied
// second half, modifiers' inverse binds, the palette hook, skinned vertices and the ray casts that use them.
#include "skin_fixtures.h"

#include "engine/content/lump/qv_LumpRay.h"
#include "engine/content/skin/qv_Pose.h"
#include "engine/content/skin/qv_SkinPalette.h"

#include <gtest/gtest.h>

#include <vector>

namespace qv_skin_test {
namespace {

using QV::Lump;
using QV::SkinnedModel;

// Two bones side by side; vertex 0 follows bone 1 alone, vertex 1 both halves, vertex 2 nothing.
const std::vector<BoneRow> kPair = {{"Root", -1, {0, 0, 0}}, {"Left", 0, {-1, 0, 0}}, {"Right", 0, {1, 0, 0}}};
const std::vector<VertexRow> kVertices = {
    {{-1, 1, 0}, {{1, 1.0f}}}, {{0, 1, 0}, {{1, 0.5f}, {2, 0.5f}}}, {{5, 5, 5}, {}}};

class PaletteHookCounter : public QV::SkinnedModelPaletteHook {
public:
    void OnBoneMatrices(Lump*, qvM34* matrices, int count) override {
        ++calls;
        lastCount = count;
        if (count > 0) firstY = matrices[0].m[1][1];
    }
    int calls = 0;
    int lastCount = 0;
    float firstY = 0.0f;
};

TEST(SkinPalette, TheBindPoseGivesIdentityEntriesAndStoredPositions) {
    ModelPtr mesh = MakeMesh("bound", kPair, kVertices);
    Lump lump("bound");
    SkinnedModel* skinned = AttachSkinned(&lump, mesh.get());
    PaletteHookCounter hook;
    skinned->paletteHook = &hook;
    ASSERT_TRUE(qv_Animation_ApplyPendingPose(&lump, mesh.get()));
    qv_SkinnedModel_UpdatePalette(skinned, &lump);
    EXPECT_EQ(hook.calls, 1);
    EXPECT_EQ(hook.lastCount, 3);
    EXPECT_TRUE(lump.flags & Lump::MATRIX_CHANGED);
    EXPECT_FALSE(skinned->skinFlags.load() & kQvSkin_PaletteDirty);
    const float identity[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    for (int bone = 0; bone < 6; ++bone) {  // both halves
        for (int i = 0; i < 12; ++i) EXPECT_NEAR(skinned->palette[static_cast<std::size_t>(bone * 12 + i)], identity[i], 1e-6f) << bone;
    }
    std::vector<qvV3> out(3);
    qv_Skeleton_SkinVertices(&lump, mesh.get(), out.data(), mesh->geometry->positions.data());
    EXPECT_NEAR(out[0].x, -1.0f, 1e-6f);
    EXPECT_NEAR(out[1].y, 1.0f, 1e-6f);
    EXPECT_EQ(out[2].x, 0.0f) << "a vertex without influences lands on the origin";

    // Nothing changed: the next update rebuilds nothing.
    qv_SkinnedModel_UpdatePalette(skinned, &lump);
    EXPECT_EQ(hook.calls, 1);
}

TEST(SkinPalette, WeightedInfluencesAndTheCopiedSecondHalf) {
    ModelPtr mesh = MakeMesh("moved", kPair, kVertices);
    Lump lump("moved");
    SkinnedModel* skinned = AttachSkinned(&lump, mesh.get());
    qv_Animation_ApplyPendingPose(&lump, mesh.get());
    // The left bone moves +1 along x, the right one -1, and the left one also turns about Z.
    skinned->pose[1].position.x += 1.0f;
    skinned->pose[2].position.x -= 1.0f;
    skinned->skinFlags.fetch_or(kQvSkin_PaletteDirty);
    qv_SkinnedModel_UpdatePalette(skinned, &lump);
    std::vector<qvV3> out(3);
    qv_Skeleton_SkinVertices(&lump, mesh.get(), out.data(), mesh->geometry->positions.data());
    EXPECT_NEAR(out[0].x, 0.0f, 1e-6f);
    EXPECT_NEAR(out[1].x, 0.0f, 1e-6f) << "+1 and -1 at half weight each keep x";
    for (int i = 0; i < 36; ++i) EXPECT_EQ(skinned->palette[static_cast<std::size_t>(i)], skinned->palette[static_cast<std::size_t>(36 + i)]) << i;

    // A modifier's inverse binds replace the skeleton's.
    auto* modifier = new QV::SkinnedModelModifier(mesh.get());
    modifier->inverseBinds[1].m[3][1] = -10.0f;
    qv_SkinnedModel_SetModifier(skinned, modifier);
    modifier->Release();
    skinned->skinFlags.fetch_or(kQvSkin_PaletteDirty);
    qv_SkinnedModel_UpdatePalette(skinned, &lump);
    qv_Skeleton_SkinVertices(&lump, mesh.get(), out.data(), mesh->geometry->positions.data());
    EXPECT_NEAR(out[0].y, -9.0f, 1e-6f);
}

TEST(SkinPalette, PoseToSkinningAndSingleVertices) {
    ModelPtr mesh = MakeMesh("single", kPair, kVertices);
    Lump lump("single");
    SkinnedModel* skinned = AttachSkinned(&lump, mesh.get());
    qv_Animation_ApplyPendingPose(&lump, mesh.get());
    std::vector<qvBonePose> pose(3);
    qv_Skeleton_GetBindPose(mesh.get(), pose.data());
    // The left bone turns a quarter about Z where it stands.
    pose[1].rotation = TurnZ(90);
    qv_Skeleton_PoseToSkinning(&lump, mesh.get(), pose.data());
    qvV3 p{};
    qv_Skeleton_SkinVertex(&lump, mesh.get(), 0, &p);
    // Vertex (-1, 1, 0) is (0, 1, 0) from the bone; turned it is (-1, 0, 0) from it: (-2, 0, 0).
    EXPECT_NEAR(p.x, -2.0f, 1e-5f);
    EXPECT_NEAR(p.y, 0.0f, 1e-5f);
    qv_Skeleton_SkinVertex(&lump, mesh.get(), 2, &p);
    EXPECT_EQ(p.x, 0.0f);
    qv_Skeleton_SkinVertex(&lump, mesh.get(), 99, &p);
    EXPECT_EQ(p.x, 0.0f) << "a vertex the mesh lacks";
    (void)skinned;
}

TEST(SkinPalette, RayCastsSeeTheFigureInItsPoseAndLeaveTheBindPositions) {
    // One triangle in the plane z = 0 around the left bone, which then moves 5 along z.
    const std::vector<VertexRow> triangle = {
        {{-2, -1, 0}, {{1, 1.0f}}}, {{0, -1, 0}, {{1, 1.0f}}}, {{-1, 1, 0}, {{1, 1.0f}}}};
    ModelPtr mesh = MakeMesh("target", kPair, triangle, 10.0f);
    mesh->boundMin = {-10, -10, -10};
    mesh->boundMax = {10, 10, 10};
    QV::ModelGeometry* g = mesh->geometry;
    g->faces.push_back({{0, 1, 2}, 0, 0});
    Lump* root = new Lump("root");
    root->flags |= Lump::ACTIVE;
    SkinnedModel* skinned = AttachSkinned(root, mesh.get());
    qv_Animation_ApplyPendingPose(root, mesh.get());
    skinned->pose[1].position.z += 5.0f;
    skinned->skinFlags.fetch_or(kQvSkin_PaletteDirty);
    root->UpdateWorldMatrix();

    QV::LumpRay ray{};
    ray.origin = {-1, 0, 20};
    ray.direction = {0, 0, -40};
    ray.infinite = 0;
    float distance = -1.0f;
    ASSERT_TRUE(Lump::RayIntersect(root, ray, nullptr, &distance, nullptr, nullptr, nullptr, nullptr, nullptr));
    EXPECT_NEAR(distance * 40.0f, 15.0f, 1e-3f) << "hit where the posed triangle is, z = 5";
    EXPECT_EQ(g->positions[0].z, 0.0f) << "the bind positions are back";

    // Begin refills when the stream is already the skinned one; End puts the bind positions back.
    Lump::BeginSkinnedVertices(root, mesh.get());
    EXPECT_EQ(g->positions[0].z, 5.0f);
    Lump::BeginSkinnedVertices(root, mesh.get());
    EXPECT_EQ(g->positions[0].z, 5.0f);
    Lump::EndSkinnedVertices(mesh.get());
    EXPECT_EQ(g->positions[0].z, 0.0f);
    EXPECT_EQ(g->positions.size(), 3u);
    delete root;
}

}  // namespace
}  // namespace qv_skin_test

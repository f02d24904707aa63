// Decal projection: top-down decals on floors and beside kerbs, decals in a frame clipped to their square,
// the polygon clipping pass, the refusals that change nothing, and the vehicle-state lock held once.
#include "engine/content/model/qv_Material.h"
#include "engine/graphics/data/decal/qv_DecalPools.h"
#include "engine/maths/vector/qv_Rotation.h"
#include "engine/physics/core/qv_VehicleStateLock.h"
#include "tests/engine/graphics/data/decal/decal_TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

namespace qv_decal_test {
namespace {

// Tests share one set of freshly initialised pools and lay decals on small floors built per test.
// A projection without a target takes the last lump of trianglePool, so a test that gets a lump
// back owns it: it wraps it in a unique_ptr or pushes it back by hand.
class DecalProjection : public ::testing::Test {
protected:
    // Fills trianglePool with the 50 lumps from which the later counts of 49 and 50 are reckoned.
    void SetUp() override { pools.Initialise(); }

    // The cast gives null for a lump that carries another kind of model, and callers use the
    // result unchecked, so pass triangle lumps only.
    static qvTriArrayModel* TrianglesOf(QV::Lump* lump) { return dynamic_cast<qvTriArrayModel*>(lump->GetObject()); }
    // Three indices make a triangle. This counts what the model draws, taken from its index count
    // and not from usedCount.
    static int Drawn(QV::Lump* lump) { return static_cast<int>(qv_ArrayModel_GetIndexCount(TrianglesOf(lump)) / 3); }

    // Projects and checks that the vehicle-state lock was entered exactly once and left again.
    QV::Lump* ProjectLocked(float size, const qvV3& position, QV::Lump* root, float threshold, const qvM33* frame,
                            QV::Lump* target = nullptr) {
        // The count is compared as a difference, so entries made before this call do not matter.
        const std::uint32_t entries = qv_VehicleStateLock_GetEntries();
        QV::Lump* lump = pools.Project(size, position, root, nullptr, threshold, frame, target, nullptr);
        EXPECT_EQ(qv_VehicleStateLock_GetEntries(), entries + 1) << "entered once";
        EXPECT_EQ(qv_VehicleStateLock_GetDepth(), 0) << "and left";
        return lump;
    }

    // Declared before the pools, so it is built first and destroyed last: the hooks are still in
    // place while the pools are torn down.
    RenderHooks hooks;
    qvDecalPools pools;
};

// The floor spans -2 to 2, wider than the decal's square (x from -0.5 to 1.5). Without a frame its
// two triangles are kept whole, so mapped coordinates may leave 0 to 1: the corner at x = 2 gets u
// = (2 - 0.5) / 2 + 0.5 = 1.25.
TEST_F(DecalProjection, AFloorPoolLiesJustAboveTheGroundMappedOntoItsSquare) {
    Scene scene;
    scene.Floor(4.0f, 0.0f);
    const qvV3 position = {0.5f, 0.3f, -0.25f};
    // Read before projecting, because the projection removes this lump from the pool.
    QV::Lump* expected = pools.trianglePool.back();
    std::unique_ptr<QV::Lump> lump(ProjectLocked(2.0f, position, scene.root.get(), 0.8f, nullptr));
    ASSERT_EQ(lump.get(), expected) << "the last Multitri lump";
    EXPECT_EQ(pools.trianglePool.size(), 49u);
    QV::Model* model = TrianglesOf(lump.get());
    ASSERT_EQ(Drawn(lump.get()), 2);
    for (int v = 0; v < 6; ++v) {
        const qvV3 p = PositionOf(model, v);
        EXPECT_NEAR(p.y, 0.01f, 1e-6f) << v;
        // u and v run from 0 to 1 across the decal square round the position.
        EXPECT_NEAR(UVOf(model, v).x, (p.x - position.x) / 2.0f + 0.5f, 1e-6f) << v;
        EXPECT_NEAR(UVOf(model, v).y, (p.z - position.z) / 2.0f + 0.5f, 1e-6f) << v;
        EXPECT_EQ(model->geometry->normals[static_cast<std::size_t>(v)].y, 1.0f);
    }
    // The bounds come from the decal and not from the triangles: radius 2 / 2 = 1, box edge 0.5 +
    // 1 = 1.5, although the floor reaches x = 2.
    EXPECT_EQ(model->boundCentre.x, position.x);
    EXPECT_EQ(model->boundRadius, 1.0f);
    EXPECT_EQ(model->boundMax.x, 1.5f) << "the query box";
    EXPECT_TRUE(lump->flags & QV::Lump::WORLD_DIRTY);
}

// The square runs from x = -2 to 1 and so overlaps both surfaces. Both face straight up, so it is
// their height that sets them apart: the kerb's top fails at threshold 0.8 and passes at 0.4.
TEST_F(DecalProjection, AGroundDecalDoesNotClimbAKerbAboveTheSurfacePoint) {
    Scene scene;
    scene.Floor(4.0f, 0.0f, -2.0f);      // the road, x from -4 to 0
    scene.Floor(4.0f, 0.3f, 2.0f, 0.0f);  // the kerb's top, x from 0 to 4
    const qvV3 position = {-0.5f, 0.5f, 0.0f};
    std::unique_ptr<QV::Lump> strict(ProjectLocked(3.0f, position, scene.root.get(), 0.8f, nullptr));
    ASSERT_NE(strict, nullptr);
    EXPECT_EQ(Drawn(strict.get()), 2) << "only the road";
    for (int v = 0; v < 6; ++v) EXPECT_LE(PositionOf(TrianglesOf(strict.get()), v).x, 0.0f);

    std::unique_ptr<QV::Lump> loose(ProjectLocked(3.0f, position, scene.root.get(), 0.4f, nullptr));
    ASSERT_NE(loose, nullptr);
    EXPECT_EQ(Drawn(loose.get()), 4) << "with a low threshold the kerb is taken too";
}

// The first query box spans x from -1 to 1, the second from 5 to 7; their union is -1 to 7. The
// sphere keeps its centre at 0 and only its radius grows.
TEST_F(DecalProjection, ASecondDecalKeepsTheCentreAndGrowsTheBounds) {
    Scene scene;
    scene.Floor(20.0f, 0.0f, 0.0f, 0.0f, 1);
    std::unique_ptr<QV::Lump> lump(ProjectLocked(2.0f, {0, 1, 0}, scene.root.get(), 0.8f, nullptr));
    ASSERT_NE(lump, nullptr);
    QV::Model* model = TrianglesOf(lump.get());
    const int first = Drawn(lump.get());
    ASSERT_GT(first, 0);
    // The target comes back as the result. It is compared but not wrapped again, which keeps the
    // unique_ptr above the single owner.
    ASSERT_EQ(ProjectLocked(2.0f, {6, 1, 0}, scene.root.get(), 0.8f, nullptr, lump.get()), lump.get());
    EXPECT_GT(Drawn(lump.get()), first);
    EXPECT_EQ(model->boundCentre.x, 0.0f) << "the first decal's centre stays";
    EXPECT_GE(model->boundRadius, 6.0f) << "the radius reaches the second decal";
    EXPECT_EQ(model->boundMax.x, 7.0f) << "the box encloses both query boxes";
    EXPECT_EQ(model->boundMin.x, -1.0f);
    EXPECT_EQ(pools.trianglePool.size(), 49u) << "a given target is not taken from the pool";
}

// The square covers x from -0.25 to 0.75 on a floor 200 wide, so all of its border is made by
// cutting. A square needs at least two triangles.
TEST_F(DecalProjection, InAFrameAHugeTriangleIsClippedToTheSquare) {
    Scene scene;
    scene.Floor(200.0f, 0.0f);
    const qvV3 position = {0.25f, 0.5f, 0.5f};
    std::unique_ptr<QV::Lump> lump(pools.ProjectAlongNormal(1.0f, position, {0, 1, 0}, 0.0f, scene.root.get(), nullptr, nullptr, 0.5f));
    ASSERT_NE(lump, nullptr);
    QV::Model* model = TrianglesOf(lump.get());
    const int drawn = Drawn(lump.get());
    ASSERT_GE(drawn, 2);
    bool atZero = false, atOne = false;
    for (int v = 0; v < 3 * drawn; ++v) {
        const qvV2 uv = UVOf(model, v);
        EXPECT_GE(uv.x, 0.0f) << v;
        EXPECT_LE(uv.x, 1.0f) << v;
        EXPECT_GE(uv.y, 0.0f) << v;
        EXPECT_LE(uv.y, 1.0f) << v;
        // Exact comparison is meant here: a cut vertex must carry the bound itself, not a value
        // that interpolation brought near it.
        atZero = atZero || uv.x == 0.0f;
        atOne = atOne || uv.x == 1.0f;
        EXPECT_NEAR(PositionOf(model, v).y, 0.01f, 1e-6f) << "lifted along the frame's Z";
        EXPECT_LE(std::fabs(PositionOf(model, v).x - position.x), 0.5f + 1e-5f) << "inside the square";
    }
    EXPECT_TRUE(atZero && atOne) << "coordinates exactly 0 and 1 at the cut edges";
}

// The first two arguments pick the coordinate (0 for u, 1 for v) and the bound (false for 0, true
// for 1). From u = -1 to u = 3 the bound 0 is met a quarter of the way along, which puts the point
// at x = 4 x 0.25 = 1.
TEST(DecalClipping, OnePassKeepsTheInsideAndPutsCrossingsOnTheBound) {
    const qvV3 points[3] = {{0, 0, 0}, {4, 0, 0}, {0, 4, 0}};
    const qvV2 uvs[3] = {{-1, 0}, {3, 0}, {-1, 4}};
    // Cutting a triangle by one line leaves at most four corners, so four slots are enough for one
    // pass.
    qvV3 outPoints[4];
    qvV2 outUVs[4];
    // u >= 0: the corner at u = 3 stays, two crossings at u = 0.
    int k = qv_ClipPolygonToTexRange(0, false, points, uvs, 3, outPoints, outUVs);
    ASSERT_EQ(k, 3);
    int onBound = 0;
    for (int i = 0; i < k; ++i) {
        EXPECT_GE(outUVs[i].x, 0.0f);
        if (outUVs[i].x == 0.0f) {
            ++onBound;
            EXPECT_NEAR(outPoints[i].x, 1.0f, 1e-6f) << "the position is interpolated with it";
        }
    }
    EXPECT_EQ(onBound, 2);
    // Walking from the last corner: the crossing into the inside, the inside corner, the crossing out; the
    // other coordinate is interpolated with the position.
    EXPECT_EQ(outUVs[1].x, 3.0f);
    // The edge from (4, 0) to (0, 4) leaves at u = 0, three quarters along: v and y are both 4 x
    // 0.75 = 3.
    EXPECT_NEAR(outUVs[2].y, 3.0f, 1e-6f);
    EXPECT_NEAR(outPoints[2].y, 3.0f, 1e-6f);
    // u < 1: the corner at 3 is cut, the two at -1 stay: a quadrilateral.
    EXPECT_EQ(qv_ClipPolygonToTexRange(0, true, points, uvs, 3, outPoints, outUVs), 4);
    // All outside: nothing.
    const qvV2 far[3] = {{5, 5}, {6, 5}, {5, 6}};
    // The v values 5, 5 and 6 all lie beyond 1, so no corner and no crossing survives.
    EXPECT_EQ(qv_ClipPolygonToTexRange(1, true, points, far, 3, outPoints, outUVs), 0);
    EXPECT_EQ(qv_ClipPolygonToTexRange(1, false, points, far, 0, outPoints, outUVs), 0);
}

// The blocks run in order on the same top lump, and each sets the triangle count it needs. After a
// refusal that lump must be back at the end of the pool with its count unchanged.
TEST_F(DecalProjection, RefusalsChangeNothingAndTheLockIsLeftOnEveryPath) {
    Scene scene;
    scene.Floor(20.0f, 0.0f, 0.0f, 0.0f, 6);  // 98 triangles
    QV::Lump* top = pools.trianglePool.back();
    EXPECT_EQ(ProjectLocked(30.0f, {0, 1, 0}, scene.root.get(), 0.8f, nullptr), nullptr) << "more than max(50 + 10, 40) hits";
    EXPECT_EQ(pools.trianglePool.size(), 50u);
    EXPECT_EQ(Drawn(top), 0);
    EXPECT_EQ(ProjectLocked(1.0f, {100, 1, 0}, scene.root.get(), 0.8f, nullptr), nullptr) << "an empty query";

    // Too few free triangles for the hits.
    TrianglesOf(top)->SetTriangleCount(49);
    // With 49 of 50 triangles used one is free, and a square 4 wide touches more than one triangle
    // of this floor.
    EXPECT_EQ(ProjectLocked(4.0f, {0, 1, 0}, scene.root.get(), 0.8f, nullptr), nullptr);
    EXPECT_EQ(Drawn(top), 49);
    EXPECT_EQ(pools.trianglePool.back(), top);

    // Every hit facing the wrong way: the lump goes back to the pool, without the decal's material.
    TrianglesOf(top)->SetTriangleCount(0);
    QV::Material* paint = QV::Material::MaterialWithColour("paint", 0xFF00FF00u);
    // ProjectLocked passes no material, so this block calls Project itself and checks the lock by
    // hand.
    const std::uint32_t entries0 = qv_VehicleStateLock_GetEntries();
    EXPECT_EQ(pools.Project(2.0f, {0, 1, 0}, scene.root.get(), paint, 1.5f, nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(qv_VehicleStateLock_GetEntries(), entries0 + 1);
    EXPECT_EQ(TrianglesOf(top)->geometry->parts.front().material, nullptr);
    paint->Release();
    EXPECT_EQ(pools.trianglePool.back(), top);
    EXPECT_EQ(pools.trianglePool.size(), 50u);

    // Without refusal, a model that fills up keeps what was written and is returned.
    pools.refuseOverflow = false;
    // Three triangles are free: they are filled from the hits and the remaining hits are dropped,
    // 47 + 3 = 50.
    TrianglesOf(top)->SetTriangleCount(47);
    ASSERT_EQ(ProjectLocked(4.0f, {0, 1, 0}, scene.root.get(), 0.8f, nullptr), top);
    EXPECT_EQ(Drawn(top), 50) << "full";
    pools.trianglePool.push_back(top);

    // No pool lump and no target: nothing is taken, not even the lock.
    pools.trianglePool.clear();
    // An unchanged count shows that the missing lump is noticed before the lock is entered.
    const std::uint32_t entries = qv_VehicleStateLock_GetEntries();
    EXPECT_EQ(pools.Project(1.0f, {0, 1, 0}, scene.root.get(), nullptr, 0.8f, nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(qv_VehicleStateLock_GetEntries(), entries);
    pools.trianglePool.push_back(top);
}

TEST_F(DecalProjection, AMaterialAndATileOffsetGoWithTheDecal) {
    Scene scene;
    scene.Floor(4.0f, 0.0f);
    QV::Material* blood = QV::Material::MaterialWithColour("blood", 0xFF800000u);
    const qvV2 offset = {0.5f, 0.25f};
    std::unique_ptr<QV::Lump> lump(pools.Project(2.0f, {0, 1, 0}, scene.root.get(), blood, 0.8f, nullptr, nullptr, &offset));
    ASSERT_NE(lump, nullptr);
    QV::Model* model = TrianglesOf(lump.get());
    EXPECT_EQ(model->geometry->parts.front().material, blood);
    EXPECT_EQ(model->geometry->uv1[4].x, 0.5f);
    EXPECT_EQ(model->geometry->uv1[4].y, 0.25f);
    // release() hands the lump to the pools; with get() the unique_ptr would delete a lump that
    // the pool still lists.
    pools.ReturnTriangleLump(lump.release());
    EXPECT_EQ(TrianglesOf(pools.trianglePool.back())->geometry->parts.front().material, nullptr);
    blood->Release();
}

}  // namespace
}  // namespace qv_decal_test

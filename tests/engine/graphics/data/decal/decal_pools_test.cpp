// Decal pools: set-up of the cards and both pools, returning lumps, single cards and scattered splats.
#include "engine/content/model/qv_Material.h"
#include "engine/graphics/data/decal/qv_DecalPools.h"
#include "engine/graphics/data/decal/qv_DecalQuery.h"
#include "engine/replay/qv_ActionReplay.h"
#include "tests/engine/graphics/data/decal/decal_TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

namespace qv_decal_test {
namespace {

// The members' order matters: the hooks are declared before the pools, so they are in place when
// SetUp builds the models and are removed only after the pools are destroyed.
class DecalPools : public ::testing::Test {
protected:
    void SetUp() override { pools.Initialise(); }

    RenderHooks hooks;
    qvDecalPools pools;
};

// Gives null when the lump carries another kind of model, so the callers check the result before
// they use it.
qvQuadArrayModel* QuadsOf(QV::Lump* lump) { return dynamic_cast<qvQuadArrayModel*>(lump->GetObject()); }
qvTriArrayModel* TrianglesOf(QV::Lump* lump) { return dynamic_cast<qvTriArrayModel*>(lump->GetObject()); }

TEST_F(DecalPools, InitialiseMakesTheCardsAndBothPools) {
    EXPECT_EQ(qvDecalPools::GetInstance(), &pools);
    ASSERT_EQ(pools.cards.size(), 16u);
    // Card 6: row 1, column 2 of the 4 x 4 atlas; its corners round the card from the top left.
    const QV::ModelAppFace& face = pools.cards[6]->appData->faces[0];
    EXPECT_STREQ(pools.cards[6]->name, "asplat");
    // Each corner has four texture numbers, so corner 0 starts at uv[0] and the opposite corner 2
    // at uv[8]. Card 6 spans (0.5, 0.25) to (0.75, 0.5), a quarter of the atlas each way.
    EXPECT_EQ(face.uv[0], 0.5f);
    EXPECT_EQ(face.uv[1], 0.25f);
    EXPECT_EQ(face.uv[8], 0.75f);
    EXPECT_EQ(face.uv[9], 0.5f);
    EXPECT_EQ(pools.cards[6]->appData->vertices[1].position.x, 1.0f) << "2 x 2 units";

    ASSERT_EQ(pools.quadPool.size(), 50u);
    ASSERT_EQ(pools.trianglePool.size(), 50u);
    // Collects the geometry pointers of both pools; since a set drops duplicates, 50 + 50 distinct
    // entries mean that nothing is shared.
    std::set<const QV::ModelGeometry*> geometries;
    for (QV::Lump* lump : pools.quadPool) {
        EXPECT_STREQ(lump->GetName(), "Multiquad");
        qvQuadArrayModel* quads = QuadsOf(lump);
        ASSERT_NE(quads, nullptr);
        EXPECT_EQ(quads->capacity, 50);
        EXPECT_EQ(quads->GetRefCount(), 1) << "the lump holds the only reference";
        geometries.insert(quads->geometry);
        for (int q = 0; q < 50; ++q) {
            const qvV2 a = UVOf(quads, 4 * q), c = UVOf(quads, 4 * q + 2);
            EXPECT_EQ(c.x - a.x, 0.25f);
            EXPECT_EQ(std::fmod(a.y * 4.0f, 1.0f), 0.0f) << "one of the 16 tiles";
        }
    }
    for (QV::Lump* lump : pools.trianglePool) {
        EXPECT_STREQ(lump->GetName(), "Multitri");
        qvTriArrayModel* triangles = TrianglesOf(lump);
        ASSERT_NE(triangles, nullptr);
        EXPECT_EQ(qv_ArrayModel_GetIndexCount(triangles), 0u);
        EXPECT_EQ(triangles->usedCount, 0);
        geometries.insert(triangles->geometry);
    }
    EXPECT_EQ(geometries.size(), 100u) << "no two clones share geometry";
}

TEST_F(DecalPools, CardsAreWholeRowsOfTheAtlas) {
    qvDecalPools other;
    // The count has to be set before Initialise, which makes the cards from it: 10 tiles in rows
    // of 4 round up to 3 rows, hence 12 cards.
    other.cardTiles.tileCount = 10;
    other.Initialise();
    EXPECT_EQ(other.cards.size(), 12u) << "three rows of four";
    EXPECT_EQ(qvDecalPools::GetInstance(), &other);
    // Initialise made the second object the singleton, so the fixture's pools are put back before
    // that object is destroyed.
    qvDecalPools::SetInstance(&pools);
}

TEST_F(DecalPools, ReturnedLumpsAreTakenFirstAndOnlyTheirKindIsTaken) {
    // Lumps are taken from the back of the pool and returned to the back. Popping only removes the
    // pointer, so the test holds the lump until it is returned.
    QV::Lump* quadLump = pools.quadPool.back();
    pools.quadPool.pop_back();
    qvQuadArrayModel* quads = QuadsOf(quadLump);
    // The lump is made visibly used, with one quad and a material, so that the clean-up on its
    // return can be seen.
    quads->AddQuad({0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}, {0, 1, 0});
    QV::Material* paint = QV::Material::MaterialWithColour("paint", 0xFFFF0000u);
    qv_Model_ReplaceMaterial(quads, paint, nullptr);
    ASSERT_EQ(quads->geometry->parts.front().material, paint);

    QV::Lump* triangleLump = pools.trianglePool.back();
    pools.trianglePool.pop_back();
    // The kind is judged by the model the lump carries. On a refusal the answer is 0, the pool
    // stays at 49 and the lump remains with the caller.
    EXPECT_EQ(pools.ReturnQuadLump(triangleLump), 0) << "a triangle array is not taken";
    EXPECT_EQ(pools.quadPool.size(), 49u);

    EXPECT_EQ(pools.ReturnQuadLump(quadLump), 1);
    EXPECT_EQ(pools.quadPool.back(), quadLump) << "reused first";
    EXPECT_EQ(quads->usedCount, 0);
    // A returned quad array draws nothing at all, unlike a fresh one, which starts at 3 indices.
    EXPECT_EQ(qv_ArrayModel_GetIndexCount(quads), 0u);
    EXPECT_EQ(quads->geometry->parts.front().material, nullptr) << "the material is removed";
    paint->Release();

    QV::Lump scene("scene");
    scene.AppendChild(triangleLump);
    // The lump must leave its parent before it is pooled; the scene owns its children and would
    // otherwise take a pooled lump down with it.
    pools.ReleaseTriangleLump(triangleLump);
    EXPECT_EQ(pools.trianglePool.back(), triangleLump);
    EXPECT_EQ(triangleLump->parent, nullptr) << "detached";
    pools.trianglePool.pop_back();
    // Gives the array 4 x 3 = 12 indices to draw, so the 0 after its return shows a real reset.
    TrianglesOf(triangleLump)->SetTriangleCount(4);
    pools.ReturnTriangleLump(triangleLump);
    EXPECT_EQ(qv_ArrayModel_GetIndexCount(TrianglesOf(triangleLump)), 0u);
    EXPECT_EQ(pools.trianglePool.size(), 50u);
}

TEST_F(DecalPools, ACardLiesFlatOnTheNearestTriangle) {
    Scene scene;
    scene.Floor(20.0f, 1.0f);
    qvDecalHits hits(10);
    // An untessellated floor is two triangles, and the box from -5 to 5 touches both.
    ASSERT_EQ(hits.Gather(scene.root.get(), {{-5, -5, -5}, {5, 5, 5}}, nullptr, 0, 0), 2);

    // The position hangs 0.3 above the floor at y = 1. The card drops onto the plane and ends at
    // 1.005. The returned lump belongs to the caller.
    std::unique_ptr<QV::Lump> card(pools.PlaceCard(3.0f, {2.0f, 1.3f, -1.0f}, hits.List()));
    ASSERT_NE(card, nullptr);
    EXPECT_STREQ(card->GetName(), "Decal");
    ASSERT_NE(card->GetObject(), nullptr);
    EXPECT_STREQ(card->GetObject()->GetModel()->name, "asplat");
    const qvM34& m = card->localMatrix;
    EXPECT_NEAR(m.m[3][1], 1.005f, 1e-6f) << "0.005 above the floor";
    EXPECT_NEAR(m.m[3][0], 2.0f, 1e-6f);
    EXPECT_NEAR(m.m[3][2], -1.0f, 1e-6f);
    // The first three rows of the matrix are the card's axes and row 3 is its position.
    const qvV3 x = {m.m[0][0], m.m[0][1], m.m[0][2]};
    const qvV3 y = {m.m[1][0], m.m[1][1], m.m[1][2]};
    const qvV3 z = {m.m[2][0], m.m[2][1], m.m[2][2]};
    EXPECT_NEAR(qv_V3_Length(x), 3.0f, 1e-5f) << "X scaled by the size";
    EXPECT_NEAR(qv_V3_Length(y), 1.0f, 1e-5f) << "Y' of unit length";
    EXPECT_NEAR(x.y, 0.0f, 1e-5f) << "the card's plane is the floor's";
    EXPECT_NEAR(y.y, 0.0f, 1e-5f);
    EXPECT_NEAR(z.y, -3.0f, 1e-5f) << "its Z faces into the floor, scaled by the size";
    // One reference is the pools' and the other is this lump's, so deleting the lump leaves the
    // card model alive.
    EXPECT_EQ(card->GetObject()->GetRefCount(), 2) << "the card model is shared with the pools";

    // The floor ends at x = 10, so this point lies in its plane but 20 units outside it.
    EXPECT_EQ(pools.PlaceCard(1.0f, {30.0f, 1.0f, 0.0f}, hits.List()), nullptr) << "off the triangle by more than 0.01";
    // The point is 5999 above the floor, beyond the limit.
    EXPECT_EQ(pools.PlaceCard(1.0f, {0.0f, 6000.0f, 0.0f}, hits.List()), nullptr) << "no triangle nearer than 5000";
    qvDecalHits none(4);
    EXPECT_EQ(pools.PlaceCard(1.0f, {0, 1, 0}, none.List()), nullptr);
}

TEST_F(DecalPools, WallSplatsNeedNearVerticalTrianglesWithLongEdges) {
    Scene open;
    open.Floor(20.0f, 0.0f);
    qvV3 position = {0, 0.5f, 0};
    // Remembers the lump that the next call will take, to see that a failed scatter returns that
    // one and leaves it empty.
    QV::Lump* before = pools.quadPool.back();
    EXPECT_EQ(pools.ScatterSplats(6.0f, 1.0f, &position, 0.0f, open.root.get(), true), nullptr) << "no wall on an open floor";
    EXPECT_EQ(pools.quadPool.size(), 50u) << "the lump went back";
    EXPECT_EQ(pools.quadPool.back(), before);
    EXPECT_EQ(QuadsOf(before)->usedCount, 0);

    Scene narrow;
    narrow.Wall(2.0f, 2.0f, 0.0f, 1.0f);  // edges of 2 and 2.8: too short
    position = {0, 0, 0};
    EXPECT_EQ(pools.ScatterSplats(6.0f, 1.0f, &position, 0.0f, narrow.root.get(), true), nullptr);

    Scene walled;
    walled.Wall(12.0f, 12.0f, 0.0f, 1.0f);
    // The position is passed by pointer and the call may move it, so it is set again before each
    // use.
    position = {0, 0, 0};
    std::unique_ptr<QV::Lump> lump(pools.ScatterSplats(6.0f, 1.0f, &position, 0.0f, walled.root.get(), true));
    ASSERT_NE(lump, nullptr);
    qvQuadArrayModel* quads = QuadsOf(lump.get());
    EXPECT_GE(quads->usedCount, 1);
    EXPECT_LE(quads->usedCount, 15);
    // On success the lump leaves the pool and passes to the caller, hence 49.
    EXPECT_EQ(pools.quadPool.size(), 49u);
    for (int q = 0; q < quads->usedCount; ++q) {
        // A 3 x 3 square on the wall's face (0.005 in front of it), reaching up from its hit corner.
        const qvV3 top = PositionOf(quads, 4 * q), hit = PositionOf(quads, 4 * q + 3);
        EXPECT_NEAR(hit.z, 1.0f - 0.005f, 1e-5f) << q;
        EXPECT_NEAR(top.y - hit.y, 3.0f, 1e-5f) << q;
        // Vertex 2 is the hit corner's neighbour on the outline, so this measures the other side
        // of the square.
        EXPECT_NEAR(qv_V3_Distance(PositionOf(quads, 4 * q + 2), hit), 3.0f, 1e-5f) << q;
        EXPECT_TRUE(DrawsWhole(quads, q, {0, 0, -1})) << q;
    }
    EXPECT_EQ(position.z, 0.0f) << "pushDistance 0 leaves the position";
    EXPECT_EQ(quads->boundCentre.z, 0.0f) << "the splats are bounded round the position";
    // The radius is half the first argument, 6 / 2 = 3, and does not depend on where the splats
    // landed.
    EXPECT_EQ(quads->boundRadius, 3.0f);
    EXPECT_EQ(quads->boundMax.x, 3.0f);
}

TEST_F(DecalPools, SurfaceSplatsShrinkWithDistanceAndThePositionIsPushedOff) {
    Scene floor;
    floor.Floor(40.0f, 0.0f);
    qvV3 position = {0, 0.2f, 0};
    std::unique_ptr<QV::Lump> lump(pools.ScatterSplats(10.0f, 1.0f, &position, 0.5f, floor.root.get(), false));
    ASSERT_NE(lump, nullptr);
    // The floor's normal is +Y, so 0.2 + 0.5 = 0.7. The bounds checked below are centred on this
    // moved position.
    EXPECT_NEAR(position.y, 0.7f, 1e-6f) << "pushed up along the floor's normal by pushDistance";
    qvQuadArrayModel* quads = QuadsOf(lump.get());
    ASSERT_GE(quads->usedCount, 1);
    EXPECT_LE(quads->usedCount, 50);
    EXPECT_EQ(quads->boundCentre.y, position.y);
    EXPECT_EQ(quads->boundRadius, 5.0f);
    for (int q = 0; q < quads->usedCount; ++q) {
        // The middle of the opposite corners 0 and 2 is the splat's centre, whatever its rotation;
        // y is the height of the splats above the floor.
        const qvV3 centre = {(PositionOf(quads, 4 * q).x + PositionOf(quads, 4 * q + 2).x) * 0.5f, 0.005f,
                             (PositionOf(quads, 4 * q).z + PositionOf(quads, 4 * q + 2).z) * 0.5f};
        const float halfDiagonal = qv_V3_Distance(PositionOf(quads, 4 * q), centre);
        // The half diagonal equals the requested size of 1 at no distance and falls to half of it
        // at the ray's end, so each splat lies between 0.5 and 1.
        EXPECT_LE(halfDiagonal, 1.0f + 1e-5f) << q;
        EXPECT_GE(halfDiagonal, 0.5f - 1e-5f) << "no smaller than at the ray's end";
        EXPECT_NEAR(PositionOf(quads, 4 * q + 1).y, 0.005f, 1e-5f) << "on the floor";
        EXPECT_TRUE(DrawsWhole(quads, q, {0, 1, 0})) << q;
        EXPECT_EQ(quads->geometry->normals[static_cast<std::size_t>(4 * q)].y, 1.0f);
    }

    qvV3 away = {100, 100, 100};
    EXPECT_EQ(pools.ScatterSplats(2.0f, 1.0f, &away, 0.0f, floor.root.get(), false), nullptr) << "nothing in the box";
    pools.quadPool.clear();
    EXPECT_EQ(pools.ScatterSplats(10.0f, 1.0f, &position, 0.0f, floor.root.get(), false), nullptr) << "an empty pool";
    // release() gives up the test's ownership, so the lump is not deleted while the pool holds it.
    pools.quadPool.push_back(lump.release());
}

// A plain test without the fixture, because it has to begin with the replay not yet set up, and
// the fixture would already have built pools.
TEST(DecalPoolsRegistration, TheConstructorAndInitialiseRegisterTheReplayTypes) {
    RenderHooks hooks;
    qv_AR_Construct();
    ModelRecord::ResetTypes();
    {
        qvDecalPools unset;
        EXPECT_EQ(ModelRecord::GetEditType(), nullptr) << "no replay set up: nothing registered";
    }
    ASSERT_EQ(qv_AR_Initialise(0x4000, 0), 0);
    {
        qvDecalPools pools;
        EXPECT_NE(ModelRecord::GetEditType(), nullptr);
        // Registration comes in two stages: the constructor registers the edit type, and the state
        // type follows only with Initialise.
        EXPECT_EQ(ModelRecord::GetStateType(), nullptr);
        pools.Initialise();
        EXPECT_NE(ModelRecord::GetStateType(), nullptr);
    }
    EXPECT_EQ(qvDecalPools::GetInstance(), nullptr) << "the destructor clears the singleton";
    qv_AR_PrintMemoryDiagnostics();
    // Forgets the types registered here, so that a later test does not find them.
    ModelRecord::ResetTypes();
}

}  // namespace
}  // namespace qv_decal_test

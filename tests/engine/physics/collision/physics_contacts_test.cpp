// Contacts: the collision cache, face tests, impacts, pair handlers, reports, targets and world contacts.
#include "engine/content/lump/qv_Lump.h"
#include "engine/content/model/qv_Material.h"
#include "engine/maths/form_test_util.h"
#include "engine/maths/forms/qv_FormPair.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/maths/vector/qv_MatrixInvert.h"
#include "engine/maths/vector/qv_Rotation.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/physics/collision/qv_CollideBodies.h"
#include "engine/physics/collision/qv_CollisionQuery.h"
#include "engine/physics/collision/qv_Contacts.h"
#include "engine/physics/collision/qv_DynCollisions.h"
#include "engine/physics/collision/qv_DynFaceCaches.h"
#include "engine/physics/collision/qv_FaceTests.h"
#include "engine/physics/collision/qv_OverlapQueries.h"
#include "engine/physics/collision/qv_PairHandlers.h"
#include "engine/physics/collision/qv_PhysicsContact.h"
#include "engine/physics/collision/qv_WorldCollide.h"
#include "engine/physics/collision/qv_WorldContacts.h"
#include "engine/physics/step/qv_PhysicsStep.h"
#include "engine/physics/core/qv_DynCollisionDelegate.h"
#include "engine/physics/core/qv_DynamicsServices.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/physics/core/qv_PhysicsRest.h"
#include "engine/physics/diagnostics/qv_IslandDiagnostics.h"
#include "engine/physics/solver/qv_ContactReports.h"
#include "engine/physics/solver/qv_Impacts.h"
#include "engine/physics/solver/qv_RowTargets.h"
#include "engine/physics/step/qv_IslandSolve.h"
#include "engine/physics/step/qv_MechanicsClock.h"
#include "engine/physics/step/qv_PhysicsHierarchy.h"
#include "engine/physics/step/qv_PhysicsStep.h"
#include "engine/physics/substances/qv_Substances.h"
#include "engine/system/diag/qv_Debug.h"
#include "engine/system/time/qv_TimerMechanics.h"
#include "physics_LevelFaces.h"
#include "physics_TestSupport.h"
#include "support/child_process.h"
#include "tests/support/child_process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <random>
#include <string>
#include <utility>
#include <vector>

// Collision parameters of bodies and worlds, face lists on rolling pages, private and indirect lists,
// vertex lists and collision cache updates.
namespace qv_collisioncache_test {

using qv_physics_test::PhysicsTest;

std::uint32_t Bits(float f) {
    std::uint32_t b;
    std::memcpy(&b, &f, 4);
    return b;
}

class CollisionParameterTest : public PhysicsTest {
protected:
    void TearDown() override {
        PhysicsTest::TearDown();
        qv_DynCache_FreeDefaultPage();
    }
    // A body whose shape spans (-h..h) on every axis.
    QV::Lump* Sized(float h) {
        QV::Lump* lump = new QV::Lump("sized");
        lumps.push_back(lump);
        qvForm* box = qv_Form_CreateBoxFromBounds({{-h, -h, -h}, {h, h, h}});
        qvShape* shape = qv_Shape_CreateFromForm(box);
        box->Release();
        shape->UpdateBounds(false);
        qv_Lump_CreatePhysicsForShape(lump, shape);
        shape->Release();
        return lump;
    }
    static qvCollisionValue Get(int n, QV::Lump* lump) {
        qvCollisionValue v = 77;
        EXPECT_EQ(GetCollisionParameter(n, lump, &v), 0);
        return v;
    }
};

TEST_F(CollisionParameterTest, ParametersStoreWhatTheTableSays) {
    QV::Lump* lump = BodyLump();
    qvPhysicsObject* body = Body(lump);
    ASSERT_EQ(SetCollisionParameter(2, lump, 0), 0);
    EXPECT_EQ(body->groupMasks[1], 0xFFFFFFFFu);
    EXPECT_EQ(Get(2, lump), 0u);
    SetCollisionParameter(1, lump, 0x30);
    EXPECT_EQ(body->groupMasks[0], 0x30u);
    // Flag bits 7, 14, 15, 23, 2 through 0, 9, 10, 16, 17.
    const int numbers[] = {0, 9, 10, 16, 17};
    const int bits[] = {7, 14, 15, 23, 2};
    for (int i = 0; i < 5; ++i) {
        SetCollisionParameter(numbers[i], lump, 1);
        EXPECT_TRUE(body->stateFlags & (1u << bits[i])) << numbers[i];
        EXPECT_EQ(Get(numbers[i], lump), 1u);
        SetCollisionParameter(numbers[i], lump, 0);
        EXPECT_EQ(Get(numbers[i], lump), 0u);
    }
    SetCollisionParameter(11, lump, 0x1FF);
    EXPECT_EQ(Get(11, lump), 0xFFu);
    SetCollisionParameter(8, lump, 5);
    EXPECT_EQ(Get(8, lump), 0u);
    // Without a cache, 3-6, 14 and 15 change nothing and read 0.
    for (int n : {3, 4, 5, 6, 14, 15}) {
        SetCollisionParameter(n, lump, 9);
        EXPECT_EQ(Get(n, lump), 0u) << n;
    }
    EXPECT_EQ(body->collisionCache, nullptr);
    // 12 on an unjointed body sets flag bit 0 only.
    SetCollisionParameter(12, lump, 1);
    EXPECT_EQ(body->stateFlags & 3u, 1u);
    EXPECT_EQ(Get(12, lump), 1u);
    // A lump without a body.
    QV::Lump bare("bare");
    EXPECT_EQ(SetCollisionParameter(1, &bare, 1), kQvCollisionNoBody);
}

TEST_F(CollisionParameterTest, TheCollisionBoxAndTheMarginHaveTheirDefaults) {
    QV::Lump* lump = Sized(1.0f);
    SetCollisionParameter(13, lump, 0);
    const qvBox& box = Body(lump)->collisionBox;
    EXPECT_FLOAT_EQ(box.min.x, -1.015f);
    EXPECT_FLOAT_EQ(box.max.z, 1.015f);
    QV::Lump* shapeless = BodyLump(0, false);
    SetCollisionParameter(13, shapeless, 0);
    EXPECT_EQ(Body(shapeless)->collisionBox.max.y, 0.0f);
    const qvBox given{{1, 2, 3}, {4, 5, 6}};
    SetCollisionParameter(13, lump, reinterpret_cast<qvCollisionValue>(&given));
    EXPECT_EQ(Body(lump)->collisionBox.max.z, 6.0f);

    QV::Lump root("level");
    SetCollisionParameter(7, lump, reinterpret_cast<qvCollisionValue>(&root));
    qvDynCache* cache = qv_Lump_GetCollisionCache(lump);
    ASSERT_NE(cache, nullptr);
    SetCollisionParameter(14, lump, 0);
    EXPECT_EQ(Bits(cache->margin.min.x), 0xBDCCCCCCu);
    EXPECT_EQ(Bits(cache->margin.max.y), 0x3DCCCCCCu);
    EXPECT_EQ(Get(14, lump), reinterpret_cast<qvCollisionValue>(&cache->margin));
    // Reading the root marks the cache not valid.
    cache->valid = 1;
    EXPECT_EQ(Get(7, lump), reinterpret_cast<qvCollisionValue>(&root));
    EXPECT_EQ(cache->valid, 0);
}

TEST_F(CollisionParameterTest, WorldDefaultsReachBodiesAndJointedChildrenUnlessOverridden) {
    QV::Lump* a = BodyLump(1);
    QV::Lump* b = BodyLump(2);
    QV::Lump* child = BodyLump(3);
    QV::Lump* grandchild = BodyLump(4);
    ASSERT_EQ(qv_Physics_AddToWorld(world, a, nullptr, nullptr, 0), 0);
    ASSERT_EQ(qv_Physics_AddToWorld(world, b, nullptr, nullptr, 0), 0);
    ASSERT_EQ(qv_Physics_AttachChild(a, child, nullptr, nullptr, 0, -1), 0);
    ASSERT_EQ(qv_Physics_AttachChild(child, grandchild, nullptr, nullptr, 0, -1), 0);
    qv_Lump_OverrideCollisionParameter(b, 1, 0x7);
    ASSERT_EQ(qv_World_SetCollisionParameter(1, world, 0x40), 0);
    EXPECT_EQ(Body(a)->groupMasks[0], 0x40u);
    EXPECT_EQ(Body(child)->groupMasks[0], 0x40u);
    EXPECT_EQ(Body(grandchild)->groupMasks[0], 0x40u);
    EXPECT_EQ(Body(b)->groupMasks[0], 0x7u);
    qvCollisionValue v = 0;
    EXPECT_EQ(qv_World_GetCollisionParameter(world, 1, &v), 0);
    EXPECT_EQ(v, 0x40u);
    EXPECT_EQ(qv_World_GetCollisionParameter(nullptr, 1, &v), -1);
    // A tree override marks every jointed body.
    qv_Lump_OverrideCollisionParameterTree(a, 0, 1);
    EXPECT_TRUE(qv_Bit_IsSet(Body(grandchild)->overriddenParameters, 0));
    EXPECT_TRUE(Body(grandchild)->stateFlags & 0x80);
    // Copying: an overridden value is copied and overridden; otherwise the world's default is taken.
    qv_Lump_CopyCollisionParameter(b, 1, child);
    EXPECT_EQ(Body(child)->groupMasks[0], 0x7u);
    EXPECT_TRUE(qv_Bit_IsSet(Body(child)->overriddenParameters, 1));
    qv_Lump_CopyCollisionParameter(a, 1, b);
    EXPECT_EQ(Body(b)->groupMasks[0], 0x40u);
    // The world box default is stored in the world.
    const qvBox big{{-9, -9, -9}, {9, 9, 9}};
    qv_World_SetCollisionParameter(13, world, reinterpret_cast<qvCollisionValue>(&big));
    EXPECT_EQ(world->parameters[13], &world->box13);
    qvBox got;
    qv_Lump_GetCollisionBox(a, &got);
    EXPECT_EQ(got.max.x, 9.0f);
    qv_World_SetCollisionParameter(13, world, 0);
    qv_Physics_Unjoin(grandchild);
    qv_Physics_Unjoin(child);
}

TEST_F(CollisionParameterTest, ApplyingWorldDefaultsTakesEveryNumberInOrder) {
    QV::Lump* lump = BodyLump();
    ASSERT_EQ(qv_Physics_AddToWorld(world, lump, nullptr, nullptr, 0), 0);
    QV::Lump root("level");
    world->parameters[7] = &root;
    world->parameters[1] = reinterpret_cast<void*>(std::uintptr_t{5});
    world->parameters[5] = reinterpret_cast<void*>(std::uintptr_t{0xFF});
    ASSERT_EQ(qv_Lump_ApplyWorldCollisionDefaults(lump), 0);
    EXPECT_EQ(Body(lump)->groupMasks[0], 5u);
    qvDynCache* cache = qv_Lump_GetCollisionCache(lump);
    ASSERT_NE(cache, nullptr);  // parameter 7 made the cache; 5 came from the new cache's defaults
    EXPECT_EQ(cache->root, &root);
    EXPECT_EQ(cache->ownerMask, 0xFFu);
    // Releasing that root falls back to the world's, or to none when it is the world's.
    qv_Lump_ReleaseCollisionCacheRoot(lump, &root);
    EXPECT_EQ(cache->root, nullptr);
    world->parameters[7] = nullptr;
}

TEST_F(CollisionParameterTest, JointedBodiesShareTheirRootsCacheButNeverLoseTheirOwn) {
    QV::Lump* root = BodyLump(1);
    QV::Lump* child = BodyLump(2);
    ASSERT_EQ(qv_Physics_AttachChild(root, child, nullptr, nullptr, 0, -1), 0);
    QV::Lump level("level");
    qv_Lump_SetCollisionCacheRoot(root, &level);
    qvDynCache* shared = qv_Lump_GetCollisionCache(root);
    SetCollisionParameter(12, child, 1);
    EXPECT_EQ(qv_Lump_GetCollisionCache(child), shared);
    EXPECT_EQ(Body(child)->stateFlags & 3u, 2u);
    EXPECT_EQ(Get(12, child), 1u);
    SetCollisionParameter(12, child, 0);
    EXPECT_EQ(qv_Lump_GetCollisionCache(child), nullptr);
    // A child with a cache of its own: a fatal error, and (errors continuing) the own cache stays.
    qv_Lump_SetCollisionCacheRoot(child, &level);
    qvDynCache* own = qv_Lump_GetCollisionCache(child);
    QV_EXPECT_FATAL_ERROR(SetCollisionParameter(12, child, 1), "Object already has a cache");
    qv_SetContinueAfterError(true);
    SetCollisionParameter(12, child, 1);
    qv_SetContinueAfterError(false);
    EXPECT_EQ(qv_Lump_GetCollisionCache(child), own);
    qv_Physics_Unjoin(child);
}

TEST_F(CollisionParameterTest, UnknownNumbersAreProgrammingErrors) {
    QV::Lump* lump = BodyLump();
    QV_EXPECT_FATAL_ERROR(SetCollisionParameter(18, lump, 1), "Unknown parameter");
    qv_SetContinueAfterError(true);
    qvCollisionValue v = 5;
    GetCollisionParameter(18, lump, &v);
    qv_SetContinueAfterError(false);
    EXPECT_EQ(v, 0u);
}

// ---- Face lists ----------------------------------------------------------------------------------------

qvFace FaceNumbered(int n) {
    qvFace face{};
    face.triangle = n;
    return face;
}

void Fill(qvFaceList* list, int n) {
    qv_FaceList_BeginFill(list);
    for (int i = 0; i < n; ++i) ASSERT_EQ(qv_FaceList_Append(list, FaceNumbered(i)), 0);
    qv_FaceList_EndFill(list);
}

TEST(FaceLists, PagesStartANewRoundNearTheirEndAndStaleListsAreSeen) {
    qvFaceList* page = qv_FaceList_Create(1000, 0);
    qvFaceList* early = qv_FaceList_CreateOnPage(nullptr, page);
    qvFaceList* late = qv_FaceList_CreateOnPage(nullptr, page);
    qvFaceList* empty = qv_FaceList_CreateOnPage(nullptr, page);
    qvFaceList* next = qv_FaceList_CreateOnPage(nullptr, page);
    Fill(early, 10);   // slots 0-9, round 0
    Fill(empty, 0);
    page->count = 990;
    Fill(late, 6);     // slots 990-995
    EXPECT_EQ(page->count, 996);
    EXPECT_TRUE(qv_FaceList_IsCurrent(early));
    Fill(next, 20);    // 996 > 1000 - 5: a new round at slot 0
    EXPECT_EQ(page->stamp, 1u);
    EXPECT_EQ(page->count, 20);
    EXPECT_EQ(next->entries, page->entries);
    EXPECT_FALSE(qv_FaceList_IsCurrent(early));  // before the new write position
    EXPECT_TRUE(qv_FaceList_IsCurrent(late));    // not reached yet
    EXPECT_TRUE(qv_FaceList_IsCurrent(empty));
    EXPECT_EQ(qv_FaceList_Resize(late, 50), kQvFaceError_ResizePage);
    EXPECT_EQ(late->count, 6);
    qv_FaceList_Invalidate(next);
    EXPECT_FALSE(qv_FaceList_IsCurrent(next));
    for (qvFaceList* l : {early, late, empty, next, page}) qv_FaceList_Free(l);
}

TEST(FaceLists, AListOutgrowingTheRingMovesToItsStartAndLimitsHold) {
    qvFaceList* page = qv_FaceList_Create(100, 0);
    qvFaceList* before = qv_FaceList_CreateOnPage(nullptr, page);
    qvFaceList* list = qv_FaceList_CreateOnPage(nullptr, page);
    Fill(before, 10);
    page->count = 80;
    qv_FaceList_BeginFill(list);
    for (int i = 0; i < 30; ++i) ASSERT_EQ(qv_FaceList_Append(list, FaceNumbered(i)), 0);
    qv_FaceList_EndFill(list);
    EXPECT_EQ(list->entries, page->entries);
    EXPECT_EQ(qv_FaceList_At(list, 29)->triangle, 29);
    EXPECT_TRUE(qv_FaceList_IsCurrent(list));
    EXPECT_FALSE(qv_FaceList_IsCurrent(before));
    // A limited list that is full reports 211 and keeps what it has.
    qvFaceList* limited = qv_FaceList_CreateOnPage(nullptr, page);
    limited->limit = 3;
    qv_FaceList_BeginFill(limited);
    for (int i = 0; i < 3; ++i) ASSERT_EQ(qv_FaceList_Append(limited, FaceNumbered(i)), 0);
    EXPECT_EQ(qv_FaceList_Append(limited, FaceNumbered(3)), kQvFaceError_ListFull);
    EXPECT_EQ(limited->count, 3);
    qv_FaceList_EndFill(limited);
    for (qvFaceList* l : {before, list, limited, page}) qv_FaceList_Free(l);
}

TEST(FaceLists, PrivateListsGrowByTheirStepFixedOnesReportFull) {
    qvFaceList* growing = qv_FaceList_Create(2, 10);
    for (int i = 0; i < 3; ++i) ASSERT_EQ(qv_FaceList_Append(growing, FaceNumbered(i)), 0);
    EXPECT_EQ(growing->capacity, 12);
    qvFaceList* fixed = qv_FaceList_CreateFixed(nullptr, 2);
    EXPECT_EQ(qv_FaceList_Append(fixed, FaceNumbered(0)), 0);
    EXPECT_EQ(qv_FaceList_Append(fixed, FaceNumbered(1)), 0);
    EXPECT_EQ(qv_FaceList_Append(fixed, FaceNumbered(2)), kQvFaceError_ListFull);
    EXPECT_EQ(fixed->count, 2);
    // Copies: truncation reports 208 after copying what fits.
    EXPECT_EQ(qv_FaceList_Copy(fixed, growing), kQvFaceError_CopyFaces);
    EXPECT_EQ(fixed->count, 2);
    EXPECT_EQ(qv_FaceList_At(fixed, 1)->triangle, 1);
    EXPECT_EQ(qv_FaceList_Resize(growing, 1), 0);
    EXPECT_EQ(growing->count, 1);
    EXPECT_EQ(growing->stamp, 2u);
    qvVertexList* a = qv_VertexList_Create(4, 0);
    qvVertexList* b = qv_VertexList_Create(2, 0);
    a->count = 3;
    EXPECT_EQ(qv_VertexList_Copy(b, a), kQvFaceError_CopyVertices);
    EXPECT_EQ(b->count, 2);
    EXPECT_NE(qv_VertexList_Grow(b), 0);
    // Carving from a bump buffer: the record, then entries only while they fit.
    alignas(16) std::uint8_t bytes[512];
    qvBumpBuffer buffer{bytes, 0, sizeof bytes};
    qvFaceList* carved = qv_FaceList_AllocFrom(&buffer, 2);
    ASSERT_NE(carved, nullptr);
    EXPECT_NE(carved->entries, nullptr);
    qvFaceList* tooBig = qv_FaceList_AllocFrom(&buffer, 100);
    ASSERT_NE(tooBig, nullptr);
    EXPECT_EQ(tooBig->entries, nullptr);
    EXPECT_STREQ(qv_FaceCache_ErrorText(211), "dynamics: Face list full");
    qv_FaceList_Free(growing);
    qv_FaceList_Free(fixed);
    qv_VertexList_Free(a);
    qv_VertexList_Free(b);
}

// ---- Cache updates ------------------------------------------------------------------------------------

TEST(CollisionCaches, UpdatesGatherWhenTheBoxLeavesTheRegionAndGrowItAlongTheDisplacement) {
    QV::Lump level("level");
    qvFaceList* page = qv_FaceList_Create(1000, 0);
    qvDynCache* cache = qv_DynCache_CreateOnPage(&level, page);
    const qvBox body{{-1, -1, -1}, {1, 1, 1}};
    qvM34 at;
    qv_M34_SetIdentity(&at);
    const qvV3 down{0, 0, -2};
    int refreshed = -1;
    ASSERT_EQ(qv_DynCache_Update(cache, body, at, nullptr, &down, nullptr, &refreshed, false), 0);
    EXPECT_EQ(refreshed, 1);
    EXPECT_TRUE(qv_DynCache_IsCurrent(cache));
    EXPECT_EQ(cache->gatherBox.min.z, -3.0f);  // no margin set: the displacement alone
    EXPECT_EQ(cache->gatherBox.max.z, 1.0f);
    EXPECT_EQ(cache->gatherBox.min.x, -1.0f);
    // Strictly inside: no gather.
    const qvBox inside{{-0.5f, -0.5f, -2}, {0.5f, 0.5f, 0.5f}};
    qv_DynCache_Update(cache, inside, at, nullptr, nullptr, nullptr, &refreshed, false);
    EXPECT_EQ(refreshed, 0);
    // Touching the boundary forces a gather.
    const qvBox touching{{-0.5f, -0.5f, -3}, {0.5f, 0.5f, 0.5f}};
    qv_DynCache_Update(cache, touching, at, nullptr, nullptr, nullptr, &refreshed, false);
    EXPECT_EQ(refreshed, 1);
    // A changed setting makes the next update gather again.
    qv_DynCache_SetMargin(cache, {{-0.1f, -0.1f, -0.1f}, {0.1f, 0.1f, 0.1f}});
    qv_DynCache_Update(cache, inside, at, nullptr, nullptr, nullptr, &refreshed, false);
    EXPECT_EQ(refreshed, 1);
    EXPECT_FLOAT_EQ(cache->gatherBox.min.x, -0.6f);
    qv_DynCache_Free(cache);
    qv_FaceList_Free(page);
}

TEST(CollisionCaches, SubListsKeepTheFacesNearTheBox) {
    qvDynCache* cache = qv_DynCache_Create(nullptr, nullptr, 4, false, 2, true, 0, 0, 0, 0);
    qvFace near{}, far{};
    near.vertices[0] = {0, 0, 0};
    near.vertices[1] = {0, 0, 1};
    near.vertices[2] = {1, 0, 0};
    far = near;
    for (qvV3& v : far.vertices) v.x += 50;
    qv_FaceList_Append(cache->faces, near);
    qv_FaceList_Append(cache->faces, far);
    qv_FaceList_Append(cache->faces, near);
    qvM34 at;
    qv_M34_SetIdentity(&at);
    const qvBox box{{-1, -1, -1}, {1, 1, 1}};
    EXPECT_FALSE(qv_DynCache_BuildSubList(cache->faces, box, at, cache->subList));
    ASSERT_EQ(cache->subList->count, 2);
    EXPECT_EQ(qv_FaceList_At(cache->subList, 0), qv_FaceList_At(cache->faces, 0));
    EXPECT_EQ(qv_FaceList_At(cache->subList, 1), qv_FaceList_At(cache->faces, 2));
    qv_DynCache_Free(cache);
}

}  // namespace qv_collisioncache_test

// Face tests: rays, segments and lines against faces and lists (culling, limits, edge tolerances, filters),
// spheres, capsules, polyhedra and boxes against faces, the form and shape dispatch and the plane tests.
namespace qv_facetests_test {

qvFace MakeFace(const qvV3& a, const qvV3& b, const qvV3& c, QV::Material* material = nullptr) {
    qvFace face = qv_physics_test::TriangleFace(a, b, c);
    face.material = material;
    return face;
}

// The ground: a right triangle in y = 0 facing +y, legs of 4 along x and z.
qvFace Ground(QV::Material* material = nullptr) { return MakeFace({0, 0, 0}, {0, 0, 4}, {4, 0, 0}, material); }

TEST(FaceRays, CullingLimitsAndEdgeTolerances) {
    const qvFace ground = Ground();
    const struct {
        const char* what;
        qvV3 start, direction;
        bool twoSided;
        bool hit;
        float t;
    } cases[] = {
        {"straight down", {1, 1, 1}, {0, -2, 0}, false, true, 0.5f},
        {"parallel", {1, 1e-7f, 1}, {1, -2e-7f, 0}, true, false, 0},
        {"from behind, one side", {1, -1, 1}, {0, 2, 0}, false, false, 0},
        {"from behind, two sides", {1, -1, 1}, {0, 2, 0}, true, true, 0.5f},
        {"ending on the face", {1, 1, 1}, {0, -1, 0}, false, true, 1.0f},
        {"0.00005 short", {1, 1, 1}, {0, -1.0f / 1.00005f, 0}, false, true, 1.00005f},
        {"0.0002 short", {1, 1, 1}, {0, -1.0f / 1.0002f, 0}, false, false, 0},
        {"on an edge", {0, 1, 2}, {0, -2, 0}, false, true, 0.5f},
        {"on the slanted edge", {2, 1, 2}, {0, -2, 0}, false, true, 0.5f},
        {"on a corner", {4, 1, 0}, {0, -2, 0}, false, true, 0.5f},
        {"just beside an edge", {-0.01f, 1, 2}, {0, -2, 0}, false, false, 0},
        {"beyond the slanted edge", {2.1f, 1, 2.1f}, {0, -2, 0}, false, false, 0},
    };
    for (const auto& c : cases) {
        float limit = kQvFaceRay_SegmentLimit;
        qvV3 point{};
        const int hit = qv_Face_RayIntersect(c.start, c.direction, ground, &point, &limit, c.twoSided);
        EXPECT_EQ(hit != 0, c.hit) << c.what;
        if (hit && c.hit) {
            EXPECT_NEAR(limit, c.t, 1e-5f) << c.what;
            EXPECT_NEAR(point.y, 0.0f, 1e-5f) << c.what;
        }
    }
    // A double-sided material is hit from behind without the switch.
    QV::Material twoSided("two sided");
    twoSided.mFlags = QV::kMaterialFlag_DoubleSided;
    float limit = kQvFaceRay_SegmentLimit;
    EXPECT_NE(qv_Face_RayIntersect({1, -1, 1}, {0, 2, 0}, Ground(&twoSided), nullptr, &limit), 0);
    // Ray records: segments end at 1.0001, infinite rays do not.
    const qvFaceRay far{{1, 10, 1}, {0, -1, 0}, 0};
    EXPECT_EQ(qv_Face_RayRecordIntersect(ground, far), 0);
    EXPECT_NE(qv_Face_RayRecordHits(ground, {far.start, far.direction, 1}), 0);
}

TEST(FaceRays, ListsGiveTheNearestAcceptedHitAndLinesTheFirstInOrder) {
    QV::Material one("one"), two("two");
    one.mRayFilter = 1;
    two.mRayFilter = 2;
    qvFaceList* list = qv_FaceList_Create(4, 0);
    qvFace high = Ground(&one);
    for (qvV3& v : high.vertices) v.y = 1.0f;
    high.planeDistance = 1.0f;
    const qvFace low = Ground(&two);
    qv_FaceList_Append(list, low);
    qv_FaceList_Append(list, high);
    const qvFaceRay down{{1, 3, 1}, {0, -4, 0}, 0};
    qvFace* hit = nullptr;
    float limit = 0;
    qvV3 point{};
    ASSERT_NE(qv_FaceList_RayIntersect(list, down, nullptr, &hit, &limit, &point), 0);
    EXPECT_EQ(hit, qv_FaceList_At(list, 1));
    EXPECT_FLOAT_EQ(limit, 0.5f);
    EXPECT_FLOAT_EQ(point.y, 1.0f);
    // A material filter rejects the nearer face: the limit goes back to the last accepted hit.
    const qvFaceRayFilter onlyTwo{kQvFaceFilter_Material, 3, 2, 0, 0};
    ASSERT_NE(qv_FaceList_RayIntersect(list, down, &onlyTwo, &hit, &limit, &point), 0);
    EXPECT_EQ(hit, qv_FaceList_At(list, 0));
    EXPECT_FLOAT_EQ(limit, 0.75f);
    // The owner filter reads the owner lump's word.
    QV::Lump owner("owner");
    owner.ownerType = 32;
    qv_FaceList_At(list, 0)->owner = &owner;
    const qvFaceRayFilter vehicles{kQvFaceFilter_Owner | kQvFaceFilter_Material, 3, 2, 0xFF, 17};
    EXPECT_EQ(qv_FaceList_RayIntersect(list, down, &vehicles, &hit, &limit, &point), 0);
    // From below the faces are culled, unless a filter flag word (any) makes the test two-sided.
    const qvFaceRay up{{1, -1, 1}, {0, 4, 0}, 0};
    EXPECT_EQ(qv_FaceList_RayIntersectSimple(up, list, &hit, &limit), 0);
    const qvFaceRayFilter twoSided{4, 0, 0, 0, 0};
    ASSERT_NE(qv_FaceList_RayIntersect(list, up, &twoSided, &hit, &limit, nullptr), 0);
    EXPECT_EQ(hit, qv_FaceList_At(list, 0));
    EXPECT_TRUE(qv_FaceList_SegmentHit({1, -1, 1}, list, {1, 3, 1}, &point));
    EXPECT_FLOAT_EQ(point.y, 0.0f);
    // Lines run both ways, and the list answer is the first face in list order.
    float t = 0;
    ASSERT_TRUE(qv_Face_LineIntersect({1, 3, 1}, {0, 1, 0}, high, &point, &t));
    EXPECT_FLOAT_EQ(t, -2.0f);
    EXPECT_EQ(qv_FaceList_LineIntersect({1, 3, 1}, list, {0, 1, 0}, &point), qv_FaceList_At(list, 0));
    EXPECT_EQ(qv_FaceList_LineIntersect({1, 3, 1}, list, {1, 0, 0}, &point), nullptr);
    qv_FaceList_Free(list);
}

TEST(FacePrimitives, SpheresMeetTheFaceItsEdgesAndItsCorners) {
    const qvFace ground = Ground();
    const struct {
        qvV3 centre;
        float radius;
        bool contact;
    } cases[] = {
        {{1, 0.5f, 1}, 0.5f, true},     {{1, 0.5f, 1}, 0.49f, false},  // over the middle
        {{-0.3f, 0, 1}, 0.5f, true},    {{-0.3f, 0, 1}, 0.25f, false}, // beside an edge
        {{-0.3f, 0, -0.3f}, 0.45f, true}, {{-0.3f, 0, -0.3f}, 0.4f, false},  // beside a corner
        {{3, 0.1f, 3}, 0.5f, false},                                   // beyond the slanted edge
    };
    for (const auto& c : cases) {
        EXPECT_EQ(qv_Face_IntersectsSphere(ground, c.centre, c.radius), c.contact)
            << c.centre.x << " " << c.centre.y << " " << c.centre.z << " r " << c.radius;
    }
    float distance = -1;
    EXPECT_TRUE(qv_Face_IntersectsSphereDistance({1, -0.25f, 1}, ground, 0.5f, &distance));
    EXPECT_FLOAT_EQ(distance, 0.25f);
    // The looser test takes each edge plane alone: the corner case above passes it.
    EXPECT_TRUE(qv_Face_IntersectsSphereDistance({-0.3f, 0, -0.3f}, ground, 0.4f, nullptr));
    EXPECT_FALSE(qv_Face_IntersectsSphereDistance({-0.6f, 0, 1}, ground, 0.5f, nullptr));
}

TEST(FacePrimitives, BoxSeparatingAxesAgreeWithTheClippedBoxTest) {
    // Two exact tests of a triangle against a placed box: the separating axes of one face and the clipping
    // of the face-list test must give the same answers.
    std::mt19937 random(11);
    std::uniform_real_distribution<float> coordinate(-2.0f, 2.0f);
    std::uniform_real_distribution<float> angle(0.0f, 180.0f);
    qvFaceList* list = qv_FaceList_Create(1, 0);
    int contacts = 0;
    for (int i = 0; i < 2000; ++i) {
        const qvFace face = MakeFace({coordinate(random), coordinate(random), coordinate(random)},
                                     {coordinate(random), coordinate(random), coordinate(random)},
                                     {coordinate(random), coordinate(random), coordinate(random)});
        if (!std::isfinite(face.normal.x)) continue;
        const qvM34 placement = Placement({coordinate(random), coordinate(random), coordinate(random) + 0.1f}, angle(random),
                                          {coordinate(random) * 0.5f, coordinate(random) * 0.5f, coordinate(random) * 0.5f});
        const qvBox box{{-0.5f, -0.3f, -0.7f}, {0.5f, 0.3f, 0.7f}};
        list->count = 0;
        qv_FaceList_Append(list, face);
        const bool axes = qv_Face_IntersectsBox(face, box, placement);
        EXPECT_EQ(axes, qv_FaceList_IntersectsBox(box, list, &placement)) << i;
        contacts += axes ? 1 : 0;
    }
    EXPECT_GT(contacts, 100);
    EXPECT_LT(contacts, 1900);
    qv_FaceList_Free(list);
}

TEST(FacePrimitives, CapsulesMeetByEdgesAxisAndEnds) {
    const qvFace ground = Ground();
    const struct {
        const char* what;
        qvV3 end0, end1;
        float margin;
        bool contact;
    } cases[] = {
        {"lying on it, within the radius", {1, 0.2f, 1}, {2, 0.2f, 1}, 0, true},
        {"lying above it", {1, 0.6f, 1}, {2, 0.6f, 1}, 0, false},
        {"above it, within the margin", {1, 0.6f, 1}, {2, 0.6f, 1}, 0.2f, true},
        {"its axis through the face", {1, -3, 1}, {1, 3, 1}, 0, true},
        {"across an edge, beside the face", {-0.3f, -2, 2}, {-0.3f, 2, 2}, 0, true},
        {"far beside the face", {-1, -2, 2}, {-1, 2, 2}, 0, false},
    };
    for (const auto& c : cases) {
        FormPtr capsule = MakeCapsuleForm(c.end0, c.end1, 0.5f);
        const qvM34 identity = Translation({0, 0, 0});
        EXPECT_EQ(qv_Face_IntersectsCapsule(ground, *capsule, nullptr, identity, c.margin), c.contact) << c.what;
        EXPECT_EQ(qv_Face_IntersectsCapsule(ground, *capsule, &identity, identity, c.margin), c.contact) << c.what;
        // Placed elsewhere by the placement, the same capsule in its own frame.
        const qvM34 moved = Translation({0, 5, 0});
        FormPtr lifted = MakeCapsuleForm({c.end0.x, c.end0.y - 5, c.end0.z}, {c.end1.x, c.end1.y - 5, c.end1.z}, 0.5f);
        EXPECT_EQ(qv_Face_IntersectsCapsule(ground, *lifted, nullptr, moved, c.margin), c.contact) << c.what << " placed";
    }
}

TEST(FaceForms, DispatchByKindWithPlacementsAndMargins) {
    const qvFace ground = Ground();
    qvFaceList* list = qv_FaceList_Create(2, 0);
    qv_FaceList_Append(list, MakeFace({10, 0, 10}, {10, 0, 11}, {11, 0, 10}));  // far away: never the answer
    qv_FaceList_Append(list, ground);
    const qvBox unit{{-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}};
    FormPtr box = MakeBoxForm(unit);
    FormPtr hull = MakeHullForm(BoxCornerPoints(unit));
    FormPtr sphere = MakeSphereForm({0, 0, 0}, 0.5f);
    FormPtr capsule = MakeCapsuleForm({-0.3f, 0, 0}, {0.3f, 0, 0}, 0.5f);
    FormPtr rounded = MakeHullForm(BoxCornerPoints({{-0.4f, -0.4f, -0.4f}, {0.4f, 0.4f, 0.4f}}), QV_FORM_ROUNDED_POLYHEDRON, 0.1f);
    const struct {
        const char* what;
        qvForm* form;
    } forms[] = {{"box", box.get()}, {"hull", hull.get()}, {"sphere", sphere.get()}, {"capsule", capsule.get()},
                 {"rounded", rounded.get()}};
    for (const auto& f : forms) {
        const qvM34 crossing = Translation({1, 0.25f, 1});
        const qvM34 above = Translation({1, 0.505f, 1});
        const qvM34 clear = Translation({1, 0.7f, 1});
        EXPECT_TRUE(qv_DynFace_IntersectsForm(ground, *f.form, &crossing)) << f.what;
        EXPECT_FALSE(qv_DynFace_IntersectsForm(ground, *f.form, &clear)) << f.what;
        EXPECT_TRUE(qv_FaceList_IntersectsForm(*f.form, list, &crossing, 0.0f)) << f.what;
        EXPECT_FALSE(qv_FaceList_IntersectsForm(*f.form, list, &clear, 0.0f)) << f.what;
        qvM34 inverse;
        qv_M34_Invert(&inverse, crossing);
        EXPECT_TRUE(FaceListToFormIntersection(list, *f.form, inverse, crossing)) << f.what;
        // 0.005 above the face: the list margin of shapes (0.01) reaches it where the form grows by it.
        ShapePtr shape(qv_Shape_Create(0));
        shape->AppendForm(f.form);
        shape->UpdateBounds(false);
        const bool grows = f.form == box.get() || f.form == sphere.get() || f.form == capsule.get();
        EXPECT_EQ(qv_FaceList_IntersectsShape(list, *shape, &above), grows) << f.what;
        EXPECT_TRUE(qv_DynFace_IntersectsShape(ground, *shape, &crossing)) << f.what;
    }
    // An oriented box works in the list dispatch only; planes in neither. Each answers false.
    FormPtr cuboid = MakeCuboidForm(unit, Translation({0, 0.2f, 0}));
    FormPtr plane = MakeHalfSpaceForm({0, 1, 0}, 0);
    FormPtr aligned = MakeAlignedHalfSpaceForm(QV_FORM_AXIS_Y_PLUS, 0);
    const qvM34 at = Translation({1, 0, 1});
    qvM34 back;
    qv_M34_Invert(&back, at);
    EXPECT_TRUE(FaceListToFormIntersection(list, *cuboid, back, at));
    EXPECT_FALSE(qv_DynFace_IntersectsForm(ground, *cuboid, &at));
    EXPECT_FALSE(FaceListToFormIntersection(list, *plane, back, at));
    EXPECT_FALSE(FaceListToFormIntersectionMargin(list, *aligned, back, at, 0.01f));
    EXPECT_FALSE(qv_DynFace_IntersectsForm(ground, *plane, &at));
    qv_FaceList_Free(list);
}

TEST(FaceForms, ActiveShapesLeaveOutDisabledFormsAndGroups) {
    qvFaceList* list = qv_FaceList_Create(1, 0);
    qv_FaceList_Append(list, Ground());
    ShapePtr shape(qv_Shape_Create(0));
    qvForm* near = qv_Form_CreateBoxFromBounds({{0.5f, -0.5f, 0.5f}, {1.5f, 0.5f, 1.5f}});
    qvForm* far = qv_Form_CreateBoxFromBounds({{0.5f, 5, 0.5f}, {1.5f, 6, 1.5f}});
    shape->AppendForm(far);
    shape->AppendForm(near);
    far->Release();  // the shape holds them now
    near->Release();
    shape->UpdateBounds(false);
    EXPECT_TRUE(qv_FaceList_IntersectsActiveShape(*shape, list, nullptr));
    near->disabled = 1;
    EXPECT_FALSE(qv_FaceList_IntersectsActiveShape(*shape, list, nullptr));
    EXPECT_TRUE(qv_FaceList_IntersectsShape(list, *shape, nullptr));  // the plain shape test takes every form
    near->disabled = 0;
    near->collision_exclusion_flags = 0x8000;
    EXPECT_TRUE(qv_FaceList_IntersectsActiveShape(*shape, list, nullptr));
    // The world collision mask cannot be turned off again in this process.
    QV_RUN_IN_CHILD({
        qv_Physics_SetWorldCollisionMask();
        QV_CHILD_CHECK(!qv_FaceList_IntersectsActiveShape(*shape, list, nullptr));
        near->collision_exclusion_flags = 0x4000;
        QV_CHILD_CHECK(qv_FaceList_IntersectsActiveShape(*shape, list, nullptr));
    });
    qv_FaceList_Free(list);
}

TEST(FacePlanes, BelowAndStraddling) {
    const qvFace ground = Ground();
    qvFace high = ground;
    for (qvV3& v : high.vertices) v.y = 2.0f;
    qvFace slanted = MakeFace({0, 0, 0}, {0, 2, 4}, {4, 2, 0});
    qvFaceList* list = qv_FaceList_Create(3, 0);
    qv_FaceList_Append(list, high);
    qv_FaceList_Append(list, slanted);
    const qvPlane at1{{0, 1, 0}, 1.0f};
    const qvPlane at0{{0, 1, 0}, 0.0f};
    EXPECT_FALSE(qv_Face_HasVertexBelowPlane(high, at1));
    EXPECT_TRUE(qv_Face_HasVertexBelowPlane(ground, at0));  // on the plane counts as below
    EXPECT_TRUE(qv_FaceList_HasVertexBelowPlane(list, at1));
    EXPECT_TRUE(qv_Face_StraddlesPlane(slanted, at1));
    EXPECT_TRUE(qv_Face_StraddlesPlane(ground, at0));
    EXPECT_FALSE(qv_Face_StraddlesPlane(high, at1));
    qvFace* found = nullptr;
    ASSERT_TRUE(qv_FaceList_FindStraddling(at1, list, &found));
    EXPECT_EQ(found, qv_FaceList_At(list, 1));
    const qvPlane at3{{0, 1, 0}, 3.0f};
    EXPECT_FALSE(qv_FaceList_FindStraddling(at3, list, &found));
    qv_FaceList_Free(list);
}

}  // namespace qv_facetests_test

// Impact records and bounces: the threshold, the keeper's ten records, bounces one pass later and bounce
// events for bodies whose state is recorded every step.
namespace {
using namespace qv_physics_test;

std::vector<qvBounceEvent> g_bounceEvents;

class ImpactsTest : public PhysicsTest {
protected:
    void SetUp() override {
        PhysicsTest::SetUp();
        qvSubstanceDesc d{};
        d.restitution = 0.5f;
        bouncy = qv_Substance_Add(d);
        g_bounceEvents.clear();
        qv_Physics_GetDynamicsServices().postBounceEvent = [](const qvBounceEvent* e) { g_bounceEvents.push_back(*e); };
        qv_PhysForce_ImpactsPending() = false;
    }
    void TearDown() override {
        qv_Physics_GetDynamicsServices().postBounceEvent = nullptr;
        qv_Substance_Remove(bouncy);
        PhysicsTest::TearDown();
    }
    qvPhysicsObject* Ball(std::uint32_t number, float mass = 1.0f) {
        qvPhysicsObject* body = Body(BodyLump(number));
        body->mass = mass;
        body->inverseMass = 1.0f / mass;
        body->flags |= kQvPhysAlwaysRunPasses;
        body->substance = bouncy;
        return body;
    }
    // A contact row of body a against the world (on a bouncy face) or against b.
    qvPhysicsContact Row(qvPhysicsObject* a, qvPhysicsObject* b = nullptr) {
        qvPhysicsContact row{};
        row.kind = kQvContactVertexFace;
        row.bodyA = a;
        row.bodyB = b;
        row.normalA = {0.0f, 1.0f, 0.0f};
        if (!b) row.worldSurface = static_cast<std::uint32_t>(bouncy);
        return row;
    }
    int bouncy = 0;
};

TEST_F(ImpactsTest, ARestingBodyNeverBouncesAndAHardHitBouncesInTheNextPass) {
    qvPhysicsObject* ball = Ball(1);
    ball->velocityChange = {0.0f, -0.4f, 0.0f};  // gravity over one step
    // Resting: each step's contact impulse is what holds it, below 1.5 times that.
    for (int step = 0; step < 3; ++step) {
        ASSERT_TRUE(qv_PhysForce_RecordImpulse(ball, nullptr, 0.4f, Row(ball)));
        EXPECT_EQ(ball->impactCount, 1);
        EXPECT_FLOAT_EQ(qv_PhysForce_Impacts(ball)[0].threshold, 0.6f);
        qv_PhysForce_ImpactPass(ball);
        EXPECT_EQ(ball->impactCount, 0);
        EXPECT_EQ(ball->velocity.y, 0.0f);
    }
    // A hard hit: an impact in this pass, its bounce in the next.
    ASSERT_TRUE(qv_PhysForce_RecordImpulse(ball, nullptr, 6.0f, Row(ball)));
    qv_PhysForce_ImpactPass(ball);
    ASSERT_EQ(ball->impactCount, 1);
    EXPECT_FLOAT_EQ(qv_PhysForce_Impacts(ball)[0].pending.y, 6.0f);
    EXPECT_EQ(ball->velocity.y, 0.0f);
    ASSERT_TRUE(qv_PhysForce_RecordImpulse(ball, nullptr, 0.4f, Row(ball)));
    qv_PhysForce_ImpactPass(ball);
    const float k = (6.0f - 0.6f) / 6.0f;
    EXPECT_NEAR(ball->velocity.y, 0.5f * (0.4f + 6.0f * k), 1e-5f);
    EXPECT_EQ(ball->impactCount, 1);  // kept, emptied
    EXPECT_EQ(qv_PhysForce_Impacts(ball)[0].pending.y, 0.0f);
}

TEST_F(ImpactsTest, TheLighterBodyKeepsTenPairsAndNothingWithoutRestitution) {
    qvPhysicsObject* light = Ball(1, 1.0f);
    std::vector<qvPhysicsObject*> heavy;
    for (std::uint32_t i = 0; i < 11; ++i) heavy.push_back(Ball(10 + i, 5.0f));
    for (qvPhysicsObject* other : heavy) EXPECT_TRUE(qv_PhysForce_RecordImpulse(other, light, 1.0f, Row(other, light)));
    EXPECT_EQ(light->impactCount, kQvImpactRecords);
    for (qvPhysicsObject* other : heavy) EXPECT_EQ(other->impactCount, 0);
    // The pair threshold: (|dvA| + |dvB|) / 2 x (mA + mB) / (mA mB) x 1.5.
    heavy[0]->velocityChange = light->velocityChange = {0.0f, 1.0f, 0.0f};
    qvPhysicsObject* fresh = Ball(40, 5.0f);
    fresh->velocityChange = {0.0f, 1.0f, 0.0f};
    qvPhysicsObject* keeper = Ball(41, 1.0f);
    keeper->velocityChange = {0.0f, 1.0f, 0.0f};
    ASSERT_TRUE(qv_PhysForce_RecordImpulse(fresh, keeper, 1.0f, Row(fresh, keeper)));
    EXPECT_FLOAT_EQ(qv_PhysForce_Impacts(keeper)[0].threshold, 1.0f * 6.0f / 5.0f * 1.5f);

    // Restitution 0 (DEFAULT on DEFAULT) is never recorded.
    qvPhysicsObject* dull = Ball(50);
    dull->substance = 0;
    qvPhysicsContact row = Row(dull);
    row.worldSurface = 0;
    EXPECT_FALSE(qv_PhysForce_RecordImpulse(dull, nullptr, 100.0f, row));
    EXPECT_EQ(dull->impactCount, 0);
}

TEST_F(ImpactsTest, ARecordedBodyBouncesThroughItsEvent) {
    qvPhysicsObject* ball = Ball(1);
    ball->flags |= kQvPhysRecordState;
    ball->velocityChange = {0.0f, -0.4f, 0.0f};
    ASSERT_TRUE(qv_PhysForce_RecordImpulse(ball, nullptr, 6.0f, Row(ball)));
    qv_PhysForce_ImpactPass(ball);
    ASSERT_EQ(g_bounceEvents.size(), 1u);
    EXPECT_EQ(ball->impactCount, 0);
    EXPECT_EQ(g_bounceEvents[0].keeper, ball->lump);
    EXPECT_FLOAT_EQ(g_bounceEvents[0].pending.y, 6.0f);

    qv_PhysForce_PlayBounceEvent(g_bounceEvents[0]);
    ASSERT_EQ(ball->impactCount, 1);
    EXPECT_TRUE(qv_PhysForce_ImpactsPending());
    qv_PhysForce_ImpactPass(ball);
    EXPECT_NEAR(ball->velocity.y, 0.5f * 6.0f * (6.0f - 0.6f) / 6.0f, 1e-5f);
    EXPECT_EQ(ball->impactCount, 0);  // bounced and dropped
    EXPECT_EQ(g_bounceEvents.size(), 1u);
}

}  // namespace

// Object pair handlers: outcodes, the intersection pass's edge test with its resting links, and the
// overlap queries (edge cuts, body pairs and hierarchies, segment crossings, box queries).
namespace {
using namespace qv_physics_test;

class PairHandlerTest : public PhysicsTest {
protected:
    void SetUp() override {
        PhysicsTest::SetUp();
        qv_Physics_SetCollisionMargin(0.0f);
        qv_Collide_GetPair() = qvCollisionPair{};
    }

    // A body whose shape holds the forms (derived here), placed at p.
    qvPhysicsObject* FormBody(std::initializer_list<qvForm*> forms, const qvV3& p = {0.0f, 0.0f, 0.0f}) {
        qvPhysicsObject* body = Body(FormsLump(forms));
        qvM34 pose;
        qv_M34_SetIdentity(&pose);
        pose.m[3][0] = p.x;
        pose.m[3][1] = p.y;
        pose.m[3][2] = p.z;
        Pose(body, pose);
        body->worldBounds = {{-100.0f, -100.0f, -100.0f}, {100.0f, 100.0f, 100.0f}};
        return body;
    }
    // The start pose, and the same end pose (the lump's matrix).
    static void Pose(qvPhysicsObject* body, const qvM34& m) {
        body->worldMatrix = m;
        *body->targetMatrix = m;
    }
    static qvForm* Box(const qvV3& lo, const qvV3& hi) { return qv_Form_CreateBoxFromBounds({lo, hi}); }
    static qvForm* Cube(float h) { return Box({-h, -h, -h}, {h, h, h}); }
    static qvForm* CubeHull(float h) {
        qvForm* form = qv_Form_New(QV_FORM_POLYHEDRON, 8, 0, 0);
        for (int i = 0; i < 8; ++i) form->poly.points[i] = {(i & 1) ? h : -h, (i & 2) ? h : -h, (i & 4) ? h : -h};
        return form;
    }
    static qvForm* Ball(float r) {
        qvForm* form = qv_Form_New(QV_FORM_SPHERE);
        form->sphere.radius = r;
        form->sphere.centre = {0.0f, 0.0f, 0.0f};
        return form;
    }
};

qvVertexPath Path(const qvV3& s, const qvV3& e) { return {s, e}; }

// ---- Outcodes -------------------------------------------------------------------------------------------

TEST_F(PairHandlerTest, OutcodesNeedBothPosesBeyondAFacePlane) {
    const qvBox box{{-1, -1, -1}, {1, 1, 1}};
    struct Case {
        qvVertexPath path;
        std::uint8_t code;
    };
    const Case cases[] = {
        {Path({-2, 0, 0}, {-3, 0, 0}), 1},
        {Path({0, -2, 0}, {0, -2, 0}), 2},
        {Path({0, 0, -2}, {0, 0, -5}), 4},
        {Path({2, 2, 2}, {3, 3, 3}), 8 | 16 | 32},
        {Path({-2, 0, 0}, {0, 0, 0}), 0},    // ends inside
        {Path({-2, 0, 0}, {2, 0, 0}), 0},    // passes through
        {Path({-2, 2, 0}, {-2, 0, 0}), 1},   // leaves the y slab only at the start
    };
    for (const Case& c : cases) EXPECT_EQ(qv_Collide_Outcode(c.path, box), c.code);

    // The pair's codes: each form's records against the other form's bounds grown by margin + radius.
    qvPhysicsObject* a = FormBody({Cube(1.0f)});
    qvPhysicsObject* b = FormBody({Cube(1.0f)});
    qvCollisionPair& pair = qv_Collide_GetPair();
    pair.first = a;
    pair.second = b;
    pair.firstForm = a->shape->forms;
    pair.secondForm = b->shape->forms;
    qv_Physics_SetCollisionMargin(0.015f);
    const qvVertexPath near_x[2] = {Path({1.2f, 0, 0}, {1.2f, 0, 0}), Path({1.3f, 0, 0}, {1.3f, 0, 0})};
    const qvVertexPath inside[1] = {Path({0, 0, 0}, {0, 0, 0})};
    std::uint8_t codes1[2], codes2[1];
    EXPECT_FALSE(qv_Collide_Outcodes(near_x, inside, 2, 1, codes1, codes2, 0.0f, 0.0f));
    EXPECT_TRUE(qv_Collide_Outcodes(near_x, inside, 2, 1, codes1, codes2, 0.3f, 0.0f));
    EXPECT_EQ(codes1[0], 0);
    EXPECT_EQ(codes1[1], 0);
    // 0.2 + 0.015 still falls short of 1.3 - 1: one record out, one in, so the set is not culled.
    EXPECT_TRUE(qv_Collide_Outcodes(near_x, inside, 2, 1, codes1, codes2, 0.2f, 0.0f));
    EXPECT_EQ(codes1[0], 0);
    EXPECT_EQ(codes1[1], 8);
    EXPECT_FALSE(qv_Collide_Outcodes(near_x, inside, 2, 0, codes1, codes2, 1.0f, 0.0f));
}

// ---- Intersection pass: static edges --------------------------------------------------------------------

// A box resting on another with an overlap of 0.01: its edges cut the lower box. Both bodies rest on each
// other; a contact of fraction 0 is made only while the upper box closes in.
TEST_F(PairHandlerTest, BoxesRestingOnEachOtherLinkAndContactOnlyWhileClosing) {
    struct Case {
        const char* name;
        float upper_speed;
        bool contacts;
    };
    const Case cases[] = {
        {"closing in", -1.0f, true},
        {"moving apart", 1.0f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qvPhysicsObject* lower = FormBody({Cube(0.5f)});
        qvPhysicsObject* upper = FormBody({Cube(0.5f)}, {0.0f, 0.99f, 0.0f});
        upper->stateFlags |= kQvStateGhost;
        upper->bodyVelocity = {0.0f, c.upper_speed, 0.0f};
        qvPhysicsContact rows[kQvPhysContactRows] = {};
        const int n = qv_PhysColl_ObjectPair(upper, lower, rows, 0);
        EXPECT_TRUE(upper->stateFlags & kQvStateGhostNext);
        EXPECT_EQ(upper->support, lower);
        EXPECT_EQ(lower->support, upper);
        EXPECT_EQ(n > 0, c.contacts);
        for (int i = 0; i < n; ++i) {
            EXPECT_EQ(rows[i].kind, kQvContactEdgeEdge);
            EXPECT_EQ(rows[i].fraction, 0.0f);
            // The normal pushes the upper body up, out of the lower one.
            const bool upper_is_a = rows[i].bodyA == upper;
            EXPECT_NEAR(rows[i].normalA.y, upper_is_a ? 1.0f : -1.0f, 1e-5f);
            const qvV3& on_lower = upper_is_a ? rows[i].pointB : rows[i].pointA;
            EXPECT_NEAR(on_lower.y, 0.5f, 1e-5f);
        }
    }
}

// The intersection pass copies each body's ghost bit into its ghost-next bit: set where it is a ghost, and
// cleared where it is not.
TEST_F(PairHandlerTest, OverlappingBodiesCarryTheirGhostBitIntoTheNextStep) {
    qvPhysicsObject* lower = FormBody({Cube(0.5f)});
    qvPhysicsObject* upper = FormBody({Cube(0.5f)}, {0.0f, 0.99f, 0.0f});
    upper->stateFlags |= kQvStateGhost;
    lower->stateFlags |= kQvStateGhostNext;
    upper->bodyVelocity = {0.0f, -1.0f, 0.0f};
    qvPhysicsContact rows[kQvPhysContactRows] = {};
    qv_PhysColl_ObjectPair(upper, lower, rows, 0);
    EXPECT_EQ(upper->stateFlags & (kQvStateGhost | kQvStateGhostNext), kQvStateGhost | kQvStateGhostNext);
    EXPECT_EQ(lower->stateFlags & (kQvStateGhost | kQvStateGhostNext), 0u);
}

// An edge that cuts the other box while the line from its body's centre of mass to the cut's middle meets
// no face (the centre of mass lies inside): the pair overlaps, but no support and no contact.
TEST_F(PairHandlerTest, CutWhoseCentreLineMissesOnlyFindsTheIntersection) {
    qvPhysicsObject* block = FormBody({Cube(0.5f)});
    qvPhysicsObject* rod = FormBody({Box({-0.2f, -0.2f, -2.0f}, {0.2f, 0.2f, 2.0f})});
    rod->stateFlags |= kQvStateGhost;
    rod->bodyVelocity = {0.0f, -1.0f, 0.0f};
    qvPhysicsContact rows[kQvPhysContactRows] = {};
    EXPECT_EQ(qv_PhysColl_ObjectPair(rod, block, rows, 0), 0);
    EXPECT_TRUE(rod->stateFlags & kQvStateGhostNext);
    EXPECT_EQ(rod->support, nullptr);
    EXPECT_EQ(block->support, nullptr);
}

TEST_F(PairHandlerTest, SupportMovesToAnotherBodyOnlyBetweenVehicles) {
    struct Case {
        const char* name;
        bool vehicles;
        bool old_owned_by_new;   // the old support's step root is the new partner
        bool old_is_parent;      // the old support is the new partner's active parent
        bool moves;
    };
    const Case cases[] = {
        {"plain bodies keep their support", false, false, false, false},
        {"vehicles move", true, false, false, true},
        {"old support stepped by the new partner", true, true, false, false},
        {"old support is the new partner's parent", true, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qvPhysicsObject* body = FormBody({Cube(0.5f)});
        qvPhysicsObject* child = FormBody({Cube(0.1f)});
        qvPhysicsObject* old = FormBody({Cube(0.5f)});
        qvPhysicsObject* on = FormBody({Cube(0.5f)});
        body->activeFirstChild = child;
        body->support = old;
        if (c.vehicles) {
            body->stateFlags |= kQvStateVehicle;
            on->stateFlags |= kQvStateVehicle;
        }
        if (c.old_owned_by_new) old->stepOwner = on;
        if (c.old_is_parent) on->activeParent = old;
        EXPECT_EQ(qv_Collide_LinkSupport(body, on), c.moves);
        EXPECT_EQ(body->support, c.moves ? on : old);
        EXPECT_EQ(child->support, c.moves ? on : nullptr);
        EXPECT_TRUE(qv_Collide_LinkSupport(on, body));  // no support yet: always linked
        EXPECT_EQ(on->support, body);
        body->activeFirstChild = nullptr;
        on->activeParent = nullptr;
    }
}

// ---- Overlap queries ------------------------------------------------------------------------------------

TEST_F(PairHandlerTest, BodiesOverlapThroughAnyPairOfFormsAfterTheFilters) {
    // Only the third form of p reaches q.
    qvPhysicsObject* p = FormBody({Cube(0.2f), Box({2, 0, 0}, {2.5f, 0.5f, 0.5f}), Box({4.8f, -0.2f, -0.2f},
                                                                                        {5.2f, 0.2f, 0.2f})});
    qvPhysicsObject* q = FormBody({CubeHull(0.5f)}, {5.5f, 0.0f, 0.0f});
    EXPECT_EQ(qv_Collide_BodiesOverlap(p, q), 1);
    EXPECT_EQ(qv_Collide_BodiesOverlap(q, p), 1);

    struct Case {
        const char* name;
        void (*apply)(qvPhysicsObject* p, qvPhysicsObject* q);
    };
    const Case filtered[] = {
        {"group masks", [](qvPhysicsObject* a, qvPhysicsObject* b) { a->groupMasks[0] = 2, b->groupMasks[1] = 2; }},
        {"no collision", [](qvPhysicsObject* a, qvPhysicsObject*) { a->stateFlags |= kQvStateNoCollide; }},
        {"world boxes apart",
         [](qvPhysicsObject* a, qvPhysicsObject* b) {
             a->worldBounds = {{-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}};
             b->worldBounds = {{0.6f, -0.5f, -0.5f}, {1.0f, 0.5f, 0.5f}};
         }},
    };
    for (const Case& c : filtered) {
        SCOPED_TRACE(c.name);
        qvPhysicsObject* a = FormBody({Cube(0.5f)});
        qvPhysicsObject* b = FormBody({Cube(0.5f)}, {0.5f, 0.0f, 0.0f});
        EXPECT_EQ(qv_Collide_BodiesOverlap(a, b), 1);
        c.apply(a, b);
        EXPECT_EQ(qv_Collide_BodiesOverlap(a, b), 0);
    }

    // 0.01 of growth: a gap of 0.005 counts, one of 0.02 does not, for boxes and hulls alike.
    for (bool hull : {false, true}) {
        SCOPED_TRACE(hull ? "hull" : "box");
        qvPhysicsObject* a = FormBody({hull ? CubeHull(0.5f) : Cube(0.5f)});
        qvPhysicsObject* near = FormBody({Cube(0.5f)}, {1.005f, 0.1f, 0.1f});
        qvPhysicsObject* far = FormBody({Cube(0.5f)}, {1.02f, 0.1f, 0.1f});
        EXPECT_EQ(qv_Collide_BodiesOverlap(a, near), 1);
        EXPECT_EQ(qv_Collide_BodiesOverlap(a, far), 0);
    }
}

// Spheres (and WireFrames) are tested as their bounding boxes: a box corner inside the sphere's bounds but
// outside the sphere still overlaps.
TEST_F(PairHandlerTest, SpheresAreTestedAsTheirBoxes) {
    qvPhysicsObject* ball = FormBody({Ball(0.5f)});
    qvPhysicsObject* box = FormBody({Cube(0.5f)}, {0.9f, 0.9f, 0.9f});
    EXPECT_EQ(qv_Collide_BodiesOverlap(ball, box), 1);
    qvPhysicsObject* clear = FormBody({Cube(0.5f)}, {1.1f, 1.1f, 1.1f});
    EXPECT_EQ(qv_Collide_BodiesOverlap(ball, clear), 0);
}

TEST_F(PairHandlerTest, PairAndHierarchyQueriesSkipParentsAndWalkChildren) {
    qvPhysicsObject* p = FormBody({Cube(0.5f)});
    qvPhysicsObject* q = FormBody({Cube(0.5f)}, {5.0f, 0.0f, 0.0f});
    qvPhysicsObject* child = FormBody({Cube(0.5f)}, {5.0f, 0.0f, 0.0f});
    qvPhysicsObject* grandchild = FormBody({Cube(0.5f)}, {0.5f, 0.0f, 0.0f});
    q->activeFirstChild = child;
    child->activeParent = q;
    child->activeFirstChild = grandchild;
    grandchild->activeParent = child;

    EXPECT_EQ(qv_Collide_BodyOverlapsPair(p, p), 0);
    EXPECT_EQ(qv_Collide_BodyOverlapsPair(q, child), 0);  // parent and child
    EXPECT_EQ(qv_Collide_BodyOverlapsPair(child, q), 0);
    EXPECT_EQ(qv_Collide_BodyOverlapsPair(p, q), 0);
    EXPECT_EQ(qv_Collide_BodyOverlapsPair(p, grandchild), 1);
    EXPECT_EQ(qv_Collide_BodyOverlapsHierarchy(p, q), 1);  // through the grandchild
    grandchild->worldMatrix.m[3][0] = 3.0f;  // the queries read the current pose
    EXPECT_EQ(qv_Collide_BodyOverlapsHierarchy(p, q), 0);

    q->activeFirstChild = child->activeFirstChild = nullptr;
    child->activeParent = grandchild->activeParent = nullptr;
}

TEST_F(PairHandlerTest, EdgeFormsOutsideTheBoxAndHullKindsAreFatal) {
    qvPhysicsObject* box = FormBody({Cube(0.5f)});
    qvForm* capsule = qv_Form_New(QV_FORM_TICTAC);
    capsule->tictac.end0 = {-1, 0, 0};
    capsule->tictac.end1 = {1, 0, 0};
    capsule->tictac.radius = 0.1f;
    QV_EXPECT_FATAL_ERROR(TestShapeEdgeIntersection(box, box, *capsule, *box->shape->forms), "Unsupported shape");
    // As the target form, an unsupported kind simply does not overlap.
    EXPECT_EQ(TestShapeEdgeIntersection(box, box, *box->shape->forms, *capsule), 0);
    capsule->Release();
}

TEST_F(PairHandlerTest, SegmentsCrossWithinOneHundredthInsideBoth) {
    struct Case {
        const char* name;
        qvV3 p0, p1, q0, q1;
        bool cross;
    };
    const Case cases[] = {
        {"0.009 apart", {-1, 0, 0}, {1, 0, 0}, {0, -1, 0.009f}, {0, 1, 0.009f}, true},
        {"0.011 apart", {-1, 0, 0}, {1, 0, 0}, {0, -1, 0.011f}, {0, 1, 0.011f}, false},
        {"parallel and touching", {-1, 0, 0}, {1, 0, 0}, {-1, 0, 0.001f}, {1, 0, 0.001f}, false},
        {"beyond the end of p", {-1, 0, 0}, {1, 0, 0}, {1.5f, -1, 0}, {1.5f, 1, 0}, false},
        {"beyond the end of q", {-1, 0, 0}, {1, 0, 0}, {0, 0.5f, 0}, {0, 2, 0}, false},
        {"skew, off the middle", {0, 0, 0}, {4, 0, 0}, {3, -1, -0.005f}, {3, 3, 0.005f}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(qv_Collide_SegmentsCross(c.p0, c.p1, c.q0, c.q1), c.cross);
        EXPECT_EQ(qv_Collide_SegmentsCross(c.q0, c.q1, c.p0, c.p1), c.cross);
    }
}

TEST_F(PairHandlerTest, BoxQueries) {
    // q is turned 45 degrees about z and stretched along z, so that its lowest edge lies across p's top.
    auto Diamond = [&](float lift) {
        qvPhysicsObject* q = FormBody({Box({-0.5f, -0.5f, -1.0f}, {0.5f, 0.5f, 1.0f})});
        qvM34 m;
        qv_M34_SetRotateZExact(&m, 45.0f);
        m.m[3][1] = 0.5f + std::sqrt(0.5f) + lift;
        Pose(q, m);
        return q;
    };
    qvPhysicsObject* p = FormBody({Cube(0.5f)});
    qvPhysicsObject* touching = Diamond(0.0f);
    qvPhysicsObject* above = Diamond(0.05f);
    EXPECT_TRUE(qv_Collide_BoxesCrossAtEnd(p, touching));
    EXPECT_FALSE(qv_Collide_BoxesCrossAtEnd(p, above));
    // The end pose counts: the lifted box comes down onto p.
    *above->targetMatrix = touching->worldMatrix;
    EXPECT_TRUE(qv_Collide_BoxesCrossAtEnd(p, above));
    EXPECT_FALSE(qv_Collide_BoxesOverlapAtStart(p, above));
    *above->targetMatrix = above->worldMatrix;

    const qvPhysicsObject* list[] = {p, above, FormBody({Cube(0.5f)}, {3, 0, 0}), touching};
    EXPECT_TRUE(qv_Collide_BoxListCrossAtEnd(list, 4));
    EXPECT_FALSE(qv_Collide_BoxListCrossAtEnd(list, 3));

    qvPhysicsObject* sunk = Diamond(-0.2f);
    EXPECT_TRUE(qv_Collide_BoxesOverlapAtStart(p, sunk));
    EXPECT_TRUE(qv_Collide_BoxesOverlapAtStart(sunk, p));

    // Only boxes: a hull as first form answers false.
    qvPhysicsObject* hull = FormBody({CubeHull(0.5f)});
    EXPECT_FALSE(qv_Collide_BoxesOverlapAtStart(hull, sunk));
    EXPECT_FALSE(qv_Collide_BoxesCrossAtEnd(hull, touching));
}

// Without the level in reach, the push-out direction comes from the first listed body overlapped: from the
// centre of its hierarchy box to the body's own.
TEST_F(PairHandlerTest, PushOutDirectionLeavesTheFirstBodyOverlapped) {
    qvPhysicsObject* body = FormBody({Cube(0.5f)});
    qvPhysicsObject* apart = FormBody({Cube(0.5f)}, {5.0f, 0.0f, 0.0f});
    qvPhysicsObject* under = FormBody({Cube(0.5f)}, {0.0f, -0.8f, 0.2f});
    body->hierarchyBounds = {{-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}};
    under->hierarchyBounds = {{-0.5f, -1.3f, -0.3f}, {0.5f, -0.3f, 0.7f}};
    qvPhysicsObject* list[] = {apart, under};
    qvV3 out{};
    ASSERT_EQ(qv_Collide_PushOutDirection(list, 2, body, &out), 0);
    EXPECT_NEAR(out.x, 0.0f, 1e-5f);
    EXPECT_NEAR(out.y, 0.8f / std::sqrt(0.68f), 1e-5f);
    EXPECT_NEAR(out.z, -0.2f / std::sqrt(0.68f), 1e-5f);
    // The world box was refreshed from the pose alone.
    EXPECT_FLOAT_EQ(body->worldBounds.max.x, 0.5f);
    EXPECT_EQ(qv_Collide_PushOutDirection(list, 1, body, &out), -1);
}

// The diagnostics count the siblings that touch a later sibling (or its children) at their current poses.
TEST_F(PairHandlerTest, SiblingsTouchingAreCountedOnce) {
    qvPhysicsObject* a = FormBody({Cube(0.5f)});
    qvPhysicsObject* b = FormBody({Cube(0.5f)}, {5.0f, 0.0f, 0.0f});
    qvPhysicsObject* c = FormBody({Cube(0.5f)}, {10.0f, 0.0f, 0.0f});
    qvPhysicsObject* child = FormBody({Cube(0.5f)}, {0.9f, 0.0f, 0.0f});
    a->activeNext = b;
    b->activeNext = c;
    EXPECT_EQ(qv_Siblings_CountTouching(a), 0);
    c->activeFirstChild = child;  // c's child reaches a
    child->activeParent = c;
    EXPECT_EQ(qv_Siblings_CountTouching(a), 1);
    b->worldMatrix.m[3][0] = 9.5f;  // b now touches c
    EXPECT_EQ(qv_Siblings_CountTouching(a), 2);
    EXPECT_EQ(qv_Siblings_CountTouching(c), 0);  // no next sibling
    a->activeNext = b->activeNext = nullptr;
    c->activeFirstChild = nullptr;
    child->activeParent = nullptr;
}

// ---- Swept pass: spheres and capsules --------------------------------------------------------------------

class SweptPairTest : public PairHandlerTest {
protected:
    void SetUp() override {
        PairHandlerTest::SetUp();
        qv_Physics_SetCollisionMargin(kQvCollisionMargin);  // the step's: outcodes keep paths ending nearby
    }
    // The end pose: the start pose moved to p.
    static void EndAt(qvPhysicsObject* body, const qvV3& p) {
        body->targetMatrix->m[3][0] = p.x;
        body->targetMatrix->m[3][1] = p.y;
        body->targetMatrix->m[3][2] = p.z;
    }
    static qvForm* Capsule(const qvV3& a, const qvV3& b, float r, bool open_end = false) {
        qvForm* form = qv_Form_New(QV_FORM_TICTAC);
        form->tictac.end0 = a;
        form->tictac.end1 = b;
        form->tictac.radius = r;
        form->tictac.flag_ds = open_end ? 1 : 0;
        return form;
    }
    // Lighter bodies come first in the pair.
    static void Mass(qvPhysicsObject* body, float inverse_mass) { body->inverseMass = inverse_mass; }
    int Collide(qvPhysicsObject* a, qvPhysicsObject* b) {
        for (qvPhysicsContact& row : rows) row = qvPhysicsContact{};
        return qv_PhysColl_ObjectPair(a, b, rows, 0);
    }
    qvPhysicsContact rows[kQvPhysContactRows] = {};
};

TEST_F(SweptPairTest, SpheresMeetWithinTheStepOrWithinTheSkinAtItsEnd) {
    struct Case {
        const char* name;
        float end_x;
        int contacts;
        float fraction;
    };
    const Case cases[] = {
        {"through", 0.0f, 1, 2.0f / 3.0f},
        {"0.005 short at the end", 1.005f, 1, 1.0f},
        {"0.05 short", 1.05f, 0, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qvPhysicsObject* s1 = FormBody({Ball(0.5f)});
        qvPhysicsObject* s2 = FormBody({Ball(0.5f)}, {3.0f, 0.0f, 0.0f});
        EndAt(s2, {c.end_x, 0.0f, 0.0f});
        ASSERT_EQ(Collide(s1, s2), c.contacts);
        if (c.contacts == 0) continue;
        EXPECT_EQ(rows[0].kind, kQvContactSpheres);
        EXPECT_NEAR(rows[0].fraction, c.fraction, 1e-4f);
        EXPECT_EQ(rows[0].bodyA, s1);
        EXPECT_NEAR(rows[0].normalA.x, -1.0f, 1e-4f);  // pushes s1 away from s2
        EXPECT_NEAR(rows[0].pointA.x, 0.5f, 1e-4f);
    }
}

// A sphere meeting a capsule beyond its second end meets that end's sphere, open end or not, and the
// capsule's body is A whichever body comes first.
TEST_F(SweptPairTest, SphereMeetsTheCapsulesEndSphereEvenAtAnOpenEnd) {
    for (bool capsule_first : {true, false}) {
        SCOPED_TRACE(capsule_first ? "capsule first" : "sphere first");
        qvPhysicsObject* capsule = FormBody({Capsule({-1, 0, 0}, {1, 0, 0}, 0.2f, true)});
        qvPhysicsObject* ball = FormBody({Ball(0.3f)}, {3.0f, 0.0f, 0.0f});
        EndAt(ball, {1.2f, 0.0f, 0.0f});
        Mass(capsule, capsule_first ? 2.0f : 1.0f);
        Mass(ball, 1.5f);
        ASSERT_EQ(Collide(capsule, ball), 1);
        EXPECT_EQ(rows[0].kind, kQvContactSpheres);
        EXPECT_EQ(rows[0].bodyA, capsule);
        EXPECT_NEAR(rows[0].fraction, 1.5f / 1.8f, 1e-4f);
        EXPECT_NEAR(rows[0].normalA.x, -1.0f, 1e-4f);
    }
}

// Two capsules in line, closing end to end: their end spheres meet, unless they are sibling limbs joined
// at those ends.
TEST_F(SweptPairTest, JoinedEndsOfSiblingCapsulesDoNotCollide) {
    for (bool siblings : {false, true}) {
        SCOPED_TRACE(siblings ? "siblings joined there" : "free");
        qvPhysicsObject* parent = FormBody({Cube(0.1f)}, {0.0f, 5.0f, 0.0f});
        qvPhysicsObject* p = FormBody({Capsule({0, 0, 0}, {1, 0, 0}, 0.1f)});
        qvPhysicsObject* q = FormBody({Capsule({1.25f, 0, 0}, {2.25f, 0, 0}, 0.1f)});
        EndAt(q, {-0.1f, 0.0f, 0.0f});
        qvPhysicsJoint joint_p, joint_q;
        joint_p.type = kQvJointBall;
        joint_q.type = kQvJointBall;
        joint_p.anchorA = {1.05f, 0.0f, 0.0f};
        joint_q.anchorA = {1.2f, 0.0f, 0.0f};
        if (siblings) {
            p->activeParent = q->activeParent = parent;
            p->joint = &joint_p;
            q->joint = &joint_q;
        }
        const int n = Collide(p, q);
        p->activeParent = q->activeParent = nullptr;
        p->joint = q->joint = nullptr;
        if (siblings) {
            EXPECT_EQ(n, 0);
        } else {
            ASSERT_EQ(n, 1);
            EXPECT_EQ(rows[0].kind, kQvContactSpheres);
            EXPECT_NEAR(rows[0].fraction, 0.5f, 1e-3f);
        }
    }
}

// A capsule whose axis already passes through a box: its end sphere reaching the box's face adds nothing,
// the pair started inside and the lighter body becomes a ghost.
TEST_F(SweptPairTest, CapsuleAxisThroughABoxStartsInside) {
    qvPhysicsObject* box = FormBody({Cube(0.5f)});
    qvPhysicsObject* capsule = FormBody({Capsule({0, 1.5f, 0}, {0, -1.5f, 0}, 0.1f)});
    EndAt(capsule, {0.0f, -1.0f, 0.0f});
    Mass(box, 0.5f);
    Mass(capsule, 1.0f);
    EXPECT_EQ(Collide(box, capsule), 0);
    EXPECT_EQ(qv_Collide_GetPair().startedInside, 1);
    EXPECT_EQ(capsule->stateFlags & (kQvStateGhost | kQvStateGhostNext), kQvStateGhost | kQvStateGhostNext);
    EXPECT_EQ(box->stateFlags & kQvStateGhost, 0u);

    // Beside the box the same end sphere lands on its top face.
    qvPhysicsObject* beside = FormBody({Capsule({0, 1.5f, 0}, {0, 3.5f, 0}, 0.1f)});
    EndAt(beside, {0.0f, -1.0f, 0.0f});
    Mass(beside, 1.0f);
    ASSERT_GE(Collide(box, beside), 1);
    EXPECT_EQ(rows[0].kind, kQvContactSphereOnForm);
    EXPECT_EQ(rows[0].bodyA, box);
    EXPECT_NEAR(rows[0].fraction, 0.9f, 1e-3f);
}

// A WireFrame has no faces: a sphere through the middle of a square loop meets nothing, one crossing an
// edge meets that edge.
TEST_F(SweptPairTest, WireFrameMeetsSpheresOnlyAtItsEdges) {
    auto Loop = [] {
        qvForm* form = qv_Form_New(QV_FORM_WIREFRAME, 4, 4);
        const qvV3 corners[4] = {{-1, 0, -1}, {1, 0, -1}, {1, 0, 1}, {-1, 0, 1}};
        for (int i = 0; i < 4; ++i) {
            form->poly.points[i] = corners[i];
            form->poly.edges[i] = {static_cast<std::uint16_t>(i), static_cast<std::uint16_t>((i + 1) % 4)};
        }
        form->poly.num_edges = 4;
        return form;
    };
    struct Case {
        const char* name;
        qvV3 at;
        int contacts;
    };
    const Case cases[] = {
        {"through the middle", {0, 2, 0}, 0},
        {"onto an edge", {1, 2, 0}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qvPhysicsObject* wire = FormBody({Loop()});
        qvPhysicsObject* ball = FormBody({Ball(0.3f)}, c.at);
        EndAt(ball, {c.at.x, 0.0f, c.at.z});
        ASSERT_EQ(Collide(wire, ball), c.contacts);
        if (c.contacts == 0) continue;
        EXPECT_EQ(rows[0].kind, kQvContactSphereOnForm);
        EXPECT_EQ(rows[0].bodyA, wire);
        EXPECT_NEAR(rows[0].fraction, 0.85f, 1e-3f);
        EXPECT_NEAR(rows[0].normalA.y, -1.0f, 1e-3f);
    }
}

// ---- Swept pass: vertex forms -------------------------------------------------------------------------------

TEST_F(SweptPairTest, BoxesFaceToFaceMeetAtTheirCorners) {
    struct Case {
        const char* name;
        float end_y;
        float fraction;
    };
    const Case cases[] = {
        {"through", 0.8f, 2.0f / 3.0f},
        {"ending 0.005 above", 0.905f, 1.05f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The upper box is the smaller: its corners land inside the lower box's top face.
        qvPhysicsObject* lower = FormBody({Cube(0.5f)});
        qvPhysicsObject* upper = FormBody({Cube(0.4f)}, {0.0f, 1.1f, 0.0f});
        EndAt(upper, {0.0f, c.end_y, 0.0f});
        Mass(lower, 0.5f);
        Mass(upper, 1.0f);
        ASSERT_EQ(Collide(lower, upper), 4);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(rows[i].kind, kQvContactVertexFace);
            EXPECT_EQ(rows[i].bodyA, upper);  // the lighter body's corners come first
            EXPECT_NEAR(rows[i].fraction, c.fraction, 1e-4f);
            EXPECT_NEAR(rows[i].normalA.y, 1.0f, 1e-4f);
            EXPECT_NEAR(rows[i].pointA.y, -0.4f, 1e-4f);
        }
    }
}

// The edge contacts take the orientation of the pair's first corner contact. A long bar turned across a
// box: two of the box's corners land on the bar's face (the box is A), and so is it for the edge contacts
// that follow. A short bar: no corner lands anywhere, and the edge contacts have the lighter bar as A.
TEST_F(SweptPairTest, EdgeContactsFollowTheFirstCornerContact) {
    struct Case {
        const char* name;
        float half_length;
        bool box_is_a;
    };
    const Case cases[] = {
        {"long bar", 1.0f, true},
        {"short bar", 0.6f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qvPhysicsObject* box = FormBody({Cube(0.5f)});
        qvPhysicsObject* bar = FormBody({Box({-c.half_length, -0.5f, -0.2f}, {c.half_length, 0.5f, 0.2f})});
        qvM34 m;
        qv_M34_SetRotateYExact(&m, 45.0f);
        m.m[3][1] = 1.2f;
        Pose(bar, m);
        EndAt(bar, {0.0f, 0.9f, 0.0f});
        Mass(box, 0.5f);
        Mass(bar, 1.0f);
        const int n = Collide(box, bar);
        ASSERT_GE(n, 2);
        int edges = 0;
        for (int i = 0; i < n; ++i) {
            EXPECT_EQ(rows[i].bodyA, c.box_is_a ? box : bar);
            EXPECT_NEAR(rows[i].fraction, 2.0f / 3.0f, 1e-3f);
            edges += rows[i].kind == kQvContactEdgeEdge;
            if (!c.box_is_a) {
                EXPECT_EQ(rows[i].kind, kQvContactEdgeEdge);
            }
        }
        EXPECT_GE(edges, 1);
    }
}

// A box whose corners already lie inside a hull at the start: those corners and their edges give no
// contact, and the lighter body becomes a ghost for this step and the next.
TEST_F(SweptPairTest, CornersStartingInsideMakeTheLighterBodyAGhost) {
    qvPhysicsObject* lower = FormBody({CubeHull(0.5f)});
    qvPhysicsObject* upper = FormBody({Cube(0.4f)}, {0.0f, 0.85f, 0.0f});
    EndAt(upper, {0.0f, 0.7f, 0.0f});
    Mass(lower, 0.5f);
    Mass(upper, 1.0f);
    EXPECT_EQ(Collide(lower, upper), 0);
    EXPECT_EQ(qv_Collide_GetPair().startedInside, 1);
    EXPECT_EQ(upper->stateFlags & (kQvStateGhost | kQvStateGhostNext), kQvStateGhost | kQvStateGhostNext);
    EXPECT_EQ(lower->stateFlags & kQvStateGhost, 0u);
}

// Two boxes already overlapping at the start (deeper than a resting pile sinks) get the contacts of their
// overlap instead: along the axis of least overlap, each knowing how deep it lies, and pushing the lighter
// box out. Neither becomes a ghost. Edges crossing at the start pose (no corner of either inside the other)
// are found as well as corners inside: the swept pass saw neither, and such boxes sank into one another.
TEST_F(SweptPairTest, BoxesAlreadyInsideOneAnotherGetTheContactsOfTheirOverlap) {
    // Turned by angle about the axis (0 x, 1 y, 2 z), at p.
    const auto placed = [](int axis, float degrees, const qvV3& p) {
        const float a = degrees * 3.14159265f / 180.0f, c = std::cos(a), s = std::sin(a);
        qvM34 m;
        qv_M34_SetIdentity(&m);
        const int u = (axis + 1) % 3, v = (axis + 2) % 3;
        m.m[u][u] = c;
        m.m[u][v] = s;
        m.m[v][u] = -s;
        m.m[v][v] = c;
        m.m[3][0] = p.x;
        m.m[3][1] = p.y;
        m.m[3][2] = p.z;
        return m;
    };
    struct Case {
        const char* name;
        qvM34 lower, upper;
        int contacts;
        std::int32_t kind;
        float depth;
    };
    const Case cases[] = {
        {"corners inside", placed(1, 0.0f, {}), placed(1, 0.0f, {0.0f, 0.95f, 0.0f}), 4, kQvContactVertexFace, 0.05f},
        {"turned 45 degrees about the normal", placed(1, 0.0f, {}), placed(1, 45.0f, {0.0f, 0.9f, 0.0f}), 4,
         kQvContactVertexFace, 0.1f},
        {"edge across edge", placed(0, 45.0f, {}), placed(2, 45.0f, {0.0f, 2.0f * 0.70710678f - 0.05f, 0.0f}), 1,
         kQvContactEdgeEdge, 0.05f},
        {"within the resting sink", placed(1, 0.0f, {}), placed(1, 0.0f, {0.0f, 0.997f, 0.0f}), -1, 0, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qvPhysicsObject* lower = FormBody({Cube(0.5f)});
        qvPhysicsObject* upper = FormBody({Cube(0.5f)});
        Pose(lower, c.lower);
        Pose(upper, c.upper);
        Mass(lower, 0.5f);
        Mass(upper, 1.0f);
        const int n = Collide(lower, upper);
        EXPECT_EQ(upper->stateFlags & (kQvStateGhost | kQvStateGhostNext), 0u);
        if (c.contacts < 0) {
            // The swept pass's own resting contacts hold it: none of them knows of an overlap deeper than
            // the sink.
            for (int i = 0; i < n; ++i) EXPECT_GT(rows[i].separation, -0.005f);
            continue;
        }
        ASSERT_EQ(n, c.contacts);
        for (int i = 0; i < n; ++i) {
            EXPECT_EQ(rows[i].bodyA, upper);
            EXPECT_EQ(rows[i].kind, c.kind);
            EXPECT_EQ(rows[i].fraction, 0.0f);
            ASSERT_TRUE(rows[i].separationKnown);
            EXPECT_NEAR(rows[i].separation, -c.depth, 1e-4f);
            // The world normal pushes the upper box up, out of the lower one.
            qvV3 up;
            qv_V3_MulM34RotationTo(&up, rows[i].normalA, upper->worldMatrix);
            EXPECT_NEAR(up.y, 1.0f, 1e-4f);
        }
    }
    // Parts of one hierarchy may overlap as they are built: their joints hold them, and the swept pass's own
    // rule applies (corners inside: no contact, the lighter a ghost).
    qvPhysicsObject* body = FormBody({Cube(0.5f)});
    qvPhysicsObject* part = FormBody({Cube(0.4f)}, {0.0f, 0.85f, 0.0f});
    Mass(body, 0.5f);
    Mass(part, 1.0f);
    part->activeParent = body;
    body->activeFirstChild = part;
    EXPECT_EQ(Collide(body, part), 0);
    EXPECT_EQ(part->stateFlags & (kQvStateGhost | kQvStateGhostNext), kQvStateGhost | kQvStateGhostNext);
    ClearActiveLinks();
}

// ---- Swept pass: rounded polyhedra ----------------------------------------------------------------------------

// A cube of half size 0.4 rounded by 0.1 behaves like a cube of half size 0.5 on its faces: it meets a box
// face first with its vertex spheres, and a sphere meets its top face where the rounding begins.
TEST_F(SweptPairTest, RoundedCubeMeetsBoxesAndSpheresAtItsRounding) {
    auto RoundedCube = [] {
        qvForm* form = qv_Form_New(QV_FORM_ROUNDED_POLYHEDRON, 8, 0, 0);
        for (int i = 0; i < 8; ++i) {
            form->poly.points[i] = {(i & 1) ? 0.4f : -0.4f, (i & 2) ? 0.4f : -0.4f, (i & 4) ? 0.4f : -0.4f};
        }
        form->poly.rounding = 0.1f;
        return form;
    };
    struct Case {
        const char* name;
        bool rounded_moves;   // the rounded cube falls onto a resting partner, else the partner onto it
        bool partner_is_ball;
        float fraction;
        std::int32_t kind;
    };
    const Case cases[] = {
        {"rounded onto a box", true, false, 2.0f / 3.0f, kQvContactVertexFace},
        {"box onto the rounded cube", false, false, 2.0f / 3.0f, kQvContactVertexFace},
        {"ball onto the rounded cube", false, true, 2.0f / 3.0f, kQvContactVertexFace},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The partner's lower or upper face lies 0.2 away and 0.1 past the rounded surface at the end.
        qvPhysicsObject* rounded = FormBody({RoundedCube()});
        qvPhysicsObject* partner = FormBody({c.partner_is_ball ? Ball(0.3f) : Cube(0.5f)});
        const float gap = c.partner_is_ball ? 0.8f : 1.0f;  // centre distance at first touch
        qvPhysicsObject* mover = c.rounded_moves ? rounded : partner;
        const float sign = c.rounded_moves ? 1.0f : -1.0f;  // the rounded cube sits above, or below
        qvM34 start;
        qv_M34_SetIdentity(&start);
        start.m[3][1] = sign * (gap + 0.2f);
        Pose(mover, start);
        EndAt(mover, {0.0f, sign * (gap - 0.1f), 0.0f});
        Mass(mover, 1.0f);
        Mass(c.rounded_moves ? partner : rounded, 0.5f);
        const int n = Collide(rounded, partner);
        ASSERT_GE(n, 1);
        EXPECT_EQ(rows[0].kind, c.kind);
        EXPECT_NEAR(rows[0].fraction, c.fraction, 2e-3f);
        // The normal pushes body A away from B along the falling line.
        const float up = rows[0].bodyA == mover ? sign : -sign;
        qvV3 world;
        qv_V3_MulM34RotationTo(&world, rows[0].normalA, rows[0].bodyA->worldMatrix);
        EXPECT_NEAR(world.y, up, 1e-3f);
    }
}

// ---- Property: first fractions against a sampled overlap ----------------------------------------------------

// Random pairs of spheres, capsules, boxes and hulls, turned at random, one resting and one moving straight
// through or past it: the first contact the pair handlers report lies within 0.01 of the step of the first
// of 1,000 sub-steps at which the two forms overlap (the overlap of two convex forms moving apart by a
// translation is one interval, sampled every 10 sub-steps and refined within the 10 before). Paths that
// only graze (an overlap shorter than the refinement step, or a touch within the contact skin at the end)
// may go either way, and a path grazing a form within the contact skin may be reported a little early.
TEST_F(SweptPairTest, FirstFractionAgreesWithASampledOverlap) {
    constexpr int kCases = 10000;
    constexpr int kSubSteps = 1000;
    constexpr int kCoarse = 10;
    std::mt19937 rng(20261217u);
    std::uniform_real_distribution<float> angle(0.0f, 360.0f);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    std::uniform_int_distribution<int> kind(0, 3);
    auto MakeForm = [](int k) -> qvForm* {
        switch (k) {
        case 0: return Ball(0.4f);
        case 1: return Capsule({0.0f, -0.4f, 0.0f}, {0.0f, 0.4f, 0.0f}, 0.25f);
        case 2: return Box({-0.5f, -0.3f, -0.4f}, {0.5f, 0.3f, 0.4f});
        default: {
            qvForm* form = qv_Form_New(QV_FORM_POLYHEDRON, 12, 0, 0);
            std::mt19937 points(7u);
            std::normal_distribution<float> normal(0.0f, 1.0f);
            for (int i = 0; i < 12; ++i) {
                qvV3 v{normal(points), normal(points), normal(points)};
                v.Normalise();
                form->poly.points[i] = {0.6f * v.x, 0.6f * v.y, 0.6f * v.z};
            }
            return form;
        }
        }
    };
    qvPhysicsObject* resting[4];
    qvPhysicsObject* moving[4];
    for (int k = 0; k < 4; ++k) {
        resting[k] = FormBody({MakeForm(k)});
        moving[k] = FormBody({MakeForm(k)});
        Mass(resting[k], 0.5f);
        Mass(moving[k], 1.0f);
    }
    auto Turn = [&](qvM34* m) {
        qv_M34_SetRotateXExact(m, angle(rng));
        qv_M34_PostRotateY(m, angle(rng));
        qv_M34_PostRotateZ(m, angle(rng));
    };
    int checked = 0, hits = 0, early = 0;
    for (int n = 0; n < kCases; ++n) {
        qvPhysicsObject* a = resting[kind(rng)];
        qvPhysicsObject* b = moving[kind(rng)];
        const qvForm& fa = *a->shape->forms;
        const qvForm& fb = *b->shape->forms;
        qvM34 ma, mb;
        Turn(&ma);
        Turn(&mb);
        qvV3 d{unit(rng), unit(rng), unit(rng)};
        d.Normalise();
        const qvV3 from{3.0f * d.x, 3.0f * d.y, 3.0f * d.z};
        const qvV3 to{-d.x + 0.9f * unit(rng), -d.y + 0.9f * unit(rng), -d.z + 0.9f * unit(rng)};
        qvM34 a_inverse;
        qv_M34_InvertOrthonormal(&a_inverse, ma);
        auto OverlapAt = [&](int step) {
            const float t = static_cast<float>(step) / kSubSteps;
            qvM34 at = mb, b_in_a;
            at.m[3][0] = from.x + t * (to.x - from.x);
            at.m[3][1] = from.y + t * (to.y - from.y);
            at.m[3][2] = from.z + t * (to.z - from.z);
            qv_M34_Mul(&b_in_a, at, a_inverse);
            return qv_Form_Intersects(fa, fb, b_in_a);
        };
        int first = -1;
        for (int k = 0; k <= kSubSteps && first < 0; k += kCoarse) {
            if (!OverlapAt(k)) continue;
            first = k;
            for (int j = k - 1; j >= 0 && j > k - kCoarse && OverlapAt(j); --j) first = j;
        }
        if (first == 0) continue;  // overlapping at the start: the intersection pass's case

        Pose(a, ma);
        mb.m[3][0] = from.x;
        mb.m[3][1] = from.y;
        mb.m[3][2] = from.z;
        Pose(b, mb);
        EndAt(b, to);
        a->stateFlags = b->stateFlags = 0;
        const int count = Collide(a, b);
        float reported = 2.0f;
        for (int i = 0; i < count; ++i) reported = std::min(reported, rows[i].fraction);
        if (reported <= 1.0f && first < 0) {
            // An overlap shorter than the coarse step: look for it around the reported fraction.
            const int around = static_cast<int>(reported * kSubSteps);
            for (int j = std::max(1, around - kCoarse); j <= std::min(kSubSteps, around + kCoarse); ++j) {
                if (OverlapAt(j)) {
                    first = j;
                    break;
                }
            }
        }
        ++checked;
        const float sampled = first < 0 ? 2.0f : static_cast<float>(first) / kSubSteps;
        const bool grazing_end = reported > 1.0f ? sampled >= 0.99f : (first < 0 && reported >= 0.99f);
        if (first >= 0) ++hits;
        if (grazing_end) continue;
        // A contact reported later than the forms overlap lets them pass through each other: never.
        if (first >= 0 && sampled <= 0.99f) {
            EXPECT_LE(reported, sampled + 0.01f)
                << "case " << n << " kinds " << fa.type << "/" << fb.type << ": first overlap at " << sampled;
        }
        // One reported earlier than the overlap (or without one) comes from a path grazing the other form
        // within the contact skin: rare.
        if (first < 0 ? reported <= 1.0f : reported < sampled - 0.01f) ++early;
        if (HasFailure()) break;
    }
    EXPECT_LE(early * 100, checked) << early << " early contacts in " << checked << " paths";
    EXPECT_GT(checked, kCases / 2);
    EXPECT_GT(hits, checked / 4);
}

}  // namespace

// Contact reports: merging rows into items by pair, direction and point, the table's limit, and the
// substance call-backs when the items are processed.
namespace {
using namespace qv_physics_test;

std::vector<std::string> g_reportCalls;

class ReportsTest : public PhysicsTest {
protected:
    void SetUp() override {
        PhysicsTest::SetUp();
        qv_Physics_ClearContactItems();
        g_reportCalls.clear();
        a = Reporting(1);
        b = Reporting(2);
    }
    void TearDown() override {
        qv_Physics_ClearContactItems();
        PhysicsTest::TearDown();
    }
    QV::Lump* Reporting(std::uint32_t number) {
        QV::Lump* lump = BodyLump(number);
        Body(lump)->flags |= kQvPhysContactReports;
        return lump;
    }
    // A solved row in the form the step's hook sees: lumps in the body fields.
    static qvPhysicsContact Row(QV::Lump* first, QV::Lump* second, qvV3 normal, qvV3 point, float impulse) {
        qvPhysicsContact row{};
        row.kind = kQvContactVertexFace;
        row.bodyA = reinterpret_cast<qvPhysicsObject*>(first);
        row.bodyB = reinterpret_cast<qvPhysicsObject*>(second);
        row.normalA = normal;
        row.normalB = {-normal.x, -normal.y, -normal.z};
        row.pointA = point;
        row.pointB = {point.x, point.y + 1.0f, point.z};
        row.impulse = impulse;
        return row;
    }
    static void Gather(std::vector<qvPhysicsContact>& rows) {
        std::vector<qvPhysicsContact*> pointers;
        for (qvPhysicsContact& row : rows) pointers.push_back(&row);
        qv_Physics_GatherContactReports(pointers.data(), static_cast<int>(pointers.size()));
    }
    static qvV3 Tilted(float degrees) {
        const float r = degrees * 3.14159265f / 180.0f;
        return {std::sin(r), std::cos(r), 0.0f};
    }
    QV::Lump* a = nullptr;
    QV::Lump* b = nullptr;
};

TEST_F(ReportsTest, RowsMergeByPairDirectionAndPoint) {
    std::vector<qvPhysicsContact> rows{Row(a, b, Tilted(0), {0, 0, 0}, 1.0f), Row(a, b, Tilted(9), {0.04f, 0, 0}, 2.0f),
                                       Row(a, b, Tilted(10), {0, 0, 0}, 1.0f), Row(a, b, Tilted(0), {0.1f, 0, 0}, 1.0f)};
    Gather(rows);
    ASSERT_EQ(qv_Physics_ContactItemCount(), 2);
    const qvContactItem& first = qv_Physics_ContactItems()[0];
    EXPECT_FLOAT_EQ(first.total, 4.0f);
    EXPECT_EQ(first.points, 2);  // 0.04 apart merged, 0.1 apart kept
    EXPECT_FLOAT_EQ(first.sumA.x, 0.04f * 2.0f + 0.1f);
    EXPECT_EQ(qv_Physics_ContactItems()[1].points, 1);

    // The pair the other way round, with the opposite normal, joins the first item reversed.
    std::vector<qvPhysicsContact> back{Row(b, a, Tilted(180), {0.5f, 0, 0}, 1.0f)};
    Gather(back);
    ASSERT_EQ(qv_Physics_ContactItemCount(), 2);
    EXPECT_EQ(first.points, 3);
    EXPECT_FLOAT_EQ(first.pointsB[2].x, 0.5f);
    EXPECT_FLOAT_EQ(first.total, 5.0f);

    // Up to 10 points; more only add to the totals.
    std::vector<qvPhysicsContact> many;
    for (int i = 0; i < 12; ++i) many.push_back(Row(a, b, Tilted(0), {1.0f + 0.1f * static_cast<float>(i), 0, 0}, 1.0f));
    Gather(many);
    EXPECT_EQ(first.points, kQvReportPoints);
    EXPECT_FLOAT_EQ(first.total, 17.0f);
}

TEST_F(ReportsTest, OnlyReportingBodiesAndAtMost200Items) {
    QV::Lump* quiet = BodyLump(3);
    std::vector<qvPhysicsContact> rows{Row(quiet, nullptr, Tilted(0), {0, 0, 0}, 1.0f)};
    Gather(rows);
    EXPECT_EQ(qv_Physics_ContactItemCount(), 0);
    rows.clear();
    std::vector<std::unique_ptr<QV::Lump>> partners;
    for (int i = 0; i < kQvReportItems + 1; ++i) {
        partners.push_back(std::make_unique<QV::Lump>("partner"));
        rows.push_back(Row(a, partners.back().get(), Tilted(0), {0, 0, 0}, 1.0f));
    }
    Gather(rows);
    ASSERT_EQ(qv_Physics_ContactItemCount(), kQvReportItems);
    EXPECT_EQ(qv_Physics_ContactItems()[kQvReportItems - 1].lumpB, partners[kQvReportItems - 1].get());
    qv_Physics_ClearContactItems();
}

int PairFirst(void*) { g_reportCalls.push_back("pair first"); return 0; }
int PairSecond(void*) { g_reportCalls.push_back("pair second"); return 0; }
int OwnA(void*) { g_reportCalls.push_back("own a"); return 0; }
int OwnB(void*) { g_reportCalls.push_back("own b"); return 0; }

TEST_F(ReportsTest, ProcessingCallsThePairOverrideOrTheSubstancesAndSkipsEmptyItems) {
    qvSubstanceDesc d{};
    d.callBack = OwnA;
    const int sa = qv_Substance_Add(d);
    d.callBack = OwnB;
    const int sb = qv_Substance_Add(d);
    Body(a)->substance = sa;
    Body(b)->substance = sb;

    std::vector<qvPhysicsContact> rows{Row(a, b, Tilted(0), {0, 0, 0}, 2.0f), Row(b, a, Tilted(90), {0, 0, 0}, 0.0f)};
    Gather(rows);
    ASSERT_EQ(qv_Physics_ContactItemCount(), 2);
    qv_Physics_ProcessContactReports();
    EXPECT_EQ(g_reportCalls, (std::vector<std::string>{"own a", "own b"}));  // the empty item is skipped
    EXPECT_EQ(qv_Physics_ContactItemCount(), 0);

    qvSubstanceDesc pair{};
    pair.callBack = PairFirst;
    pair.callBack2 = PairSecond;
    ASSERT_EQ(qv_Substance_SetPair(sa, sb, pair), 0);
    g_reportCalls.clear();
    std::vector<qvPhysicsContact> again{Row(a, b, Tilted(0), {0, 0, 0}, 2.0f)};
    Gather(again);
    qv_Physics_ProcessContactReports();
    EXPECT_EQ(g_reportCalls, (std::vector<std::string>{"pair first", "pair second"}));
    qv_Substance_Remove(sa);
    qv_Substance_Remove(sb);
}

TEST_F(ReportsTest, AShapeLetGoOfWhileItemsArePendingLivesUntilTheyAreProcessed) {
    qvSubstanceDesc d{};
    d.callBack = OwnA;
    const int own = qv_Substance_Add(d);
    // Body a's shape is one form of its own substance; the item names that form, as the step's rows do.
    const auto shaped = [this](int substance, bool* gone) {
        auto* shape = new WatchedShape(gone);
        qvForm* form = qv_Form_CreateBoxFromBounds({{-1, -1, -1}, {1, 1, 1}});
        form->substance = substance;
        shape->AppendForm(form);
        form->Release();
        qv_Physics_SetShape(Body(a), shape);
        shape->Release();  // the body holds the only reference
        return shape;
    };
    const auto gather_against = [this](qvShape* shape) {
        std::vector<qvPhysicsContact> rows{Row(a, b, Tilted(0), {0, 0, 0}, 2.0f)};
        rows[0].formA = shape->forms;
        Gather(rows);
    };
    struct Case {
        const char* what;
        bool process;  // processed, or the table cleared
    };
    for (const Case& c : {Case{"processed", true}, Case{"cleared", false}}) {
        SCOPED_TRACE(c.what);
        bool gone = false;
        qvShape* shape = shaped(own, &gone);
        gather_against(shape);
        // A rebuild after the world step hands the body a new shape before the reports are processed.
        bool later_gone = false;
        auto* replacement = new WatchedShape(&later_gone);
        qv_Physics_SetShape(Body(a), replacement);
        replacement->Release();
        EXPECT_FALSE(gone) << "the pending item still names its form";
        g_reportCalls.clear();
        if (c.process) {
            qv_Physics_ProcessContactReports();
            EXPECT_EQ(g_reportCalls, (std::vector<std::string>{"own a"})) << "the form's own substance";
        } else {
            qv_Physics_ClearContactItems();
        }
        EXPECT_TRUE(gone);
        EXPECT_FALSE(later_gone);
        qv_Physics_SetShape(Body(a), nullptr);
        EXPECT_TRUE(later_gone) << "with nothing pending a shape let go of is released at once";
    }
    qv_Substance_Remove(own);
}


// Hears reports into a shared log: its name, its own and the other body's numbers, the magnitude and the
// x of its own vector.
class SpyCollision : public qvIDynCollisionDelegate {
public:
    SpyCollision(const char* name, std::vector<std::string>* log) : m_name(name), m_log(log) {}
    void OnCollision(const qvDynCollisionReport& report) override {
        const auto number = [](const qvDynSimpleObject* o) { return o ? std::to_string(o->lump->lumpNumber) : "-"; };
        m_log->push_back(m_name + " " + number(report.object) + "/" + number(report.otherObject) + " " +
                         std::to_string(static_cast<int>(report.magnitude)) + " " +
                         std::to_string(static_cast<int>(report.vector.x)));
    }
    void OnBreakFree(qvPhysicsObject*, qvPhysicsObject*) override {}
    void OnStepContact(qvPhysicsObject*, qvPhysicsObject*, std::uintptr_t) override {}

private:
    std::string m_name;
    std::vector<std::string>* m_log;
};

TEST_F(ReportsTest, DelegatesHearSideAThenSideBSwappedAndNeverAnEmptyImpact) {
    std::vector<std::string> heard;
    SpyCollision spy_a("A", &heard), spy_b("B", &heard);
    for (auto [lump, spy] : {std::pair{a, &spy_a}, std::pair{b, &spy_b}}) {
        auto* simple = dynamic_cast<qvDynSimpleObject*>(Body(lump));
        ASSERT_NE(simple, nullptr);
        simple->extra = spy;
        simple->ownership |= kQvPhysBorrowedCollisionDelegate;  // the spies are the test's
    }
    std::vector<qvPhysicsContact> rows{Row(a, b, {1, 0, 0}, {0, 0, 0}, 3.0f), Row(b, a, {0, 1, 0}, {0, 0, 0}, 0.0f)};
    Gather(rows);
    ASSERT_EQ(qv_Physics_ContactItemCount(), 2);
    qv_Physics_ProcessContactReports();
    // One report per side of the impact with a magnitude, each in its receiver's order.
    EXPECT_EQ(heard, (std::vector<std::string>{"A 1/2 3 1", "B 2/1 3 -1"}));

    // A static-geometry impact reaches only the body's own delegate, with no other object.
    heard.clear();
    std::vector<qvPhysicsContact> level{Row(a, nullptr, {1, 0, 0}, {0, 0, 0}, 2.0f)};
    Gather(level);
    qv_Physics_ProcessContactReports();
    EXPECT_EQ(heard, (std::vector<std::string>{"A 1/- 2 1"}));
}

class Breakable : public qvIBreakHandler {
public:
    float Threshold(qvBreakTracker*, qvPhysicsObject*) override { return 5.0f; }
    bool ShouldBreak(qvBreakTracker* tracker, qvPhysicsObject*) override {
        asked = tracker->total;
        return true;
    }
    float asked = 0.0f;
};
Breakable g_breakable;

TEST_F(ReportsTest, BreakTrackersGatherLevelImpulsesUntilTheItemBreaks) {
    qv_Physics_GetDynamicsServices().breakHandlerOf = [](void*) -> void* { return &g_breakable; };
    g_breakable.asked = 0.0f;
    std::uint32_t item[4] = {1, 2, 3, 4};
    qvPhysicsObject* root = Body(a);
    auto level = [&](qvV3 normal, qvV3 point, float impulse) {
        qvPhysicsContact row = Row(a, nullptr, normal, point, impulse);
        row.worldItem = item;
        row.pointB = point;
        return row;
    };
    std::vector<qvPhysicsContact> rows{level(Tilted(0), {0, 0, 0}, 2.0f), level(Tilted(0), {0.01f, 0, 0}, 2.0f),
                                       level(Tilted(90), {0, 0, 0}, 1.0f)};
    Gather(rows);
    auto* first = static_cast<qvBreakTracker*>(root->breakTrackers);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(first->next, nullptr);  // the sideways row keeps a tracker of its own
    EXPECT_FLOAT_EQ(first->total, 1.0f);
    EXPECT_FLOAT_EQ(first->next->total, 4.0f);
    EXPECT_EQ(first->next->count, 1);  // the second row fell on the first point
    EXPECT_EQ(g_breakable.asked, 0.0f);

    std::vector<qvPhysicsContact> more{level(Tilted(0), {0.5f, 0, 0}, 2.0f)};
    Gather(more);
    EXPECT_FLOAT_EQ(g_breakable.asked, 6.0f);
    EXPECT_LE(qv_Physics_GetImpulseScale(), 5.0f / 6.0f + 1e-6f);
    ASSERT_NE(root->breakTrackers, nullptr);
    EXPECT_EQ(static_cast<qvBreakTracker*>(root->breakTrackers)->next, nullptr);  // the broken one is gone
    qv_Physics_GetDynamicsServices().breakHandlerOf = nullptr;
    qv_Physics_ClearContactItems();

    // A breaking object marks its hierarchy for rebuilding and asks for another solve.
    qvHierarchyRecord record{0, nullptr, 1, 0, nullptr};
    root->hierarchyRecord = &record;
    EXPECT_EQ(qv_Physics_MarkHierarchyStale(root), &record);
    EXPECT_EQ(record.state, -1);
    root->hierarchyRecord = nullptr;
    EXPECT_EQ(qv_Physics_MarkHierarchyStale(root), nullptr);
}

}  // namespace

// Row targets: joint-row speeds with drift correction, contact and limit targets, stuck-pair escalation.
namespace {
using namespace qv_physics_test;

class TargetsTest : public PhysicsTest {
protected:
    void SetUp() override {
        PhysicsTest::SetUp();
        step_before = qv_Time_GetMechanicsStep();
        qv_Time_SetMechanicsStep(0.04f);
        qv_PhysForce_ResetEscalation();
        a = Body(BodyLump(1));
        b = Body(BodyLump(2));
    }
    void TearDown() override {
        qv_Time_SetMechanicsStep(step_before);
        PhysicsTest::TearDown();
    }
    // A contact of a on b with normal +y (b below a).
    qvPhysicsContact Contact(float fraction, std::int32_t kind = kQvContactVertexFace) const {
        qvPhysicsContact row{};
        row.bodyA = a;
        row.bodyB = b;
        row.kind = kind;
        row.fraction = fraction;
        row.normalA = row.normalB = {0.0f, 1.0f, 0.0f};
        return row;
    }
    float step_before = 0.0f;
    qvPhysicsObject* a = nullptr;
    qvPhysicsObject* b = nullptr;
};

TEST_F(TargetsTest, LinearTargets) {
    struct Case {
        const char* name;
        float closing;   // a moving down onto b
        float fraction;
        float target;
        bool active;
    };
    const Case cases[] = {
        {"resting", 0.0f, 1.0f, 0.025f, true},
        {"closing fast, touching at once", 2.0f, 0.0f, 2.25f, true},
        {"closing fast, touching late", 2.0f, 0.95f, 0.54f, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        a->bodyVelocity = {0.0f, -c.closing, 0.0f};
        float target = -1.0f;
        EXPECT_EQ(qv_PhysForce_LinearTarget(Contact(c.fraction), &target), c.active);
        EXPECT_NEAR(target, c.target, 1e-5f);
    }
    qvPhysicsContact depth = Contact(0.0f, kQvContactLimitDepth);
    float target = -1.0f;
    EXPECT_FALSE(qv_PhysForce_LinearTarget(depth, &target));
    EXPECT_EQ(target, 0.0f);
    depth.impulse = 0.3f;
    EXPECT_TRUE(qv_PhysForce_LinearTarget(depth, &target));
    EXPECT_EQ(target, 0.3f);
}

TEST_F(TargetsTest, AngularLimitTarget) {
    qvPhysicsContact row = Contact(0.0f, kQvContactAngularRow);
    row.impulse = -0.01f;  // the depth word
    float target = 0.0f;
    EXPECT_TRUE(qv_PhysForce_AngularTarget(row, &target));
    EXPECT_NEAR(target, 0.126f, 1e-6f);
}

TEST_F(TargetsTest, AStuckPairEscalates) {
    // Moving apart slowly at the end pose: no row is active.
    a->bodyVelocity = {0.0f, 0.1f, 0.0f};
    qvPhysicsContact rows[2] = {Contact(1.0f), Contact(0.5f)};
    float targets[4] = {};
    const float expected[] = {0.0f, 0.5f, 1.0f, 2.0f, 2.0f};
    for (int solve = 0; solve < 5; ++solve) {
        EXPECT_EQ(qv_PhysForce_ContactTargets(targets, rows, 4, 2, 2), 1);
        if (solve == 0) {
            EXPECT_NE(targets[1], 0.25f);  // remembered, the target unchanged
        } else {
            EXPECT_FLOAT_EQ(targets[1], expected[solve]) << solve;  // on the earliest contact
        }
    }
    // An active row ends it.
    a->bodyVelocity = {0.0f, -2.0f, 0.0f};
    EXPECT_EQ(qv_PhysForce_ContactTargets(targets, rows, 4, 2, 2), 0);
    a->bodyVelocity = {0.0f, 0.1f, 0.0f};
    qv_PhysForce_ContactTargets(targets, rows, 4, 2, 2);
    qv_PhysForce_ContactTargets(targets, rows, 4, 2, 2);
    EXPECT_FLOAT_EQ(targets[1], 0.5f);
}

// The escalation belongs to one step and to the bodies of its pair: a new step, or a new body at a gone
// body's address, starts without it.
TEST_F(TargetsTest, TheEscalationEndsWithItsStepAndWithItsBodies) {
    a->bodyVelocity = {0.0f, 0.1f, 0.0f};  // parting slowly: no row is active
    float targets[2] = {};
    const auto escalates = [&] {
        qvPhysicsContact rows[1] = {Contact(1.0f)};
        qv_PhysForce_ContactTargets(targets, rows, 1, 1, 1);
        return targets[0] == 0.5f;
    };
    // A new step.
    ASSERT_FALSE(escalates());  // remembered
    QV::Lump* stepped = BodyLump(3);
    Body(stepped)->mass = 1.0f;
    qv_Physics_AddToWorld(world, stepped, nullptr, nullptr, kQvPhysDynamic);
    qv_World_Step(world);
    EXPECT_FALSE(escalates());
    EXPECT_TRUE(escalates());

    // A body of the pair goes, and another takes its place in memory.
    qv_PhysForce_ResetEscalation();
    alignas(qvPhysicsObject) unsigned char place[sizeof(qvPhysicsObject)];
    qvPhysicsObject* gone = new (place) qvPhysicsObject();
    gone->bodyVelocity = {0.0f, 0.1f, 0.0f};
    qvPhysicsObject* keep = a;
    a = gone;
    ASSERT_FALSE(escalates());
    gone->~qvPhysicsObject();
    a = new (place) qvPhysicsObject();
    a->bodyVelocity = {0.0f, 0.1f, 0.0f};
    EXPECT_FALSE(escalates());
    a->~qvPhysicsObject();
    a = keep;
}

// A secondary joint's anchors drifted apart: the joint rows' speed pulls them back, at most 0.25 per s
// of correction.
TEST_F(TargetsTest, SecondaryJointDriftCorrectionIsCapped) {
    struct Case {
        float drift;
        float speed;
    };
    const Case cases[] = {{0.02f, 0.5f}, {0.024f, 0.25f}};  // 0.02 / 0.04 = 0.5 kept; 0.6 cut to 0.25
    for (const Case& c : cases) {
        a->secondaryJoint = qv_PhysicsJoint_New();
        a->secondaryJoint->type = 3;
        a->secondaryJoint->anchorB = {c.drift, 0.0f, 0.0f};
        qvPhysicsContact row{};
        row.bodyA = a;
        row.bodyB = b;
        row.kind = kQvContactLinearRow;
        row.normalA = row.normalB = {1.0f, 0.0f, 0.0f};
        float speed = 0.0f;
        qv_PhysForce_JointRowSpeeds(&speed, &row, 1);
        EXPECT_NEAR(speed, c.speed, 1e-5f) << c.drift;
        qv_PhysicsJoint_Release(a->secondaryJoint);
        a->secondaryJoint = nullptr;
    }
}

}  // namespace

// Contact normal velocities, the stepping flag and leaving a contact ring.
namespace qv_worldcontacts_test {

using qv_physics_test::PhysicsTest;

TEST_F(PhysicsTest, ContactNormalVelocitiesTakeBothBodiesAndSkipFlaggedContacts) {
    qvPhysicsObject* a = Body(BodyLump(1));
    qvPhysicsObject* b = Body(BodyLump(2));
    a->velocity = {0, -2, 0};
    a->omega = {0, 0, 1};
    b->velocity = {0, 1, 0};
    qvPhysicsContact contacts[3] = {};
    contacts[0].bodyA = a;
    contacts[0].normalA = {0, 1, 0};
    contacts[0].pointA = {1, 0, 0};  // w x r = (0, 1, 0): the point moves down at 1
    contacts[0].kind = 12;
    contacts[1] = contacts[0];
    contacts[1].kind = 12 | kQvContactFlag_SkipVelocity;
    contacts[2] = contacts[0];
    contacts[2].bodyB = b;
    contacts[2].normalB = {0, -1, 0};
    EXPECT_FLOAT_EQ(qv_Contact_NormalVelocity(contacts[0]), 1.0f);
    EXPECT_FLOAT_EQ(qv_Contact_NormalVelocity(contacts[2]), 0.0f);
    // A turned body: its world velocity is taken into its own axes.
    a->worldMatrix = {{{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}, {0, 0, 0}}};
    a->omega = {0, 0, 0};
    EXPECT_FLOAT_EQ(qv_Contact_NormalVelocity(contacts[0]), 0.0f);  // the world's -y is the body's -x
    contacts[0].normalA = {1, 0, 0};
    EXPECT_FLOAT_EQ(qv_Contact_NormalVelocity(contacts[0]), 2.0f);
    ASSERT_EQ(qv_Contacts_NormalVelocities(contacts, 3), 2);
    EXPECT_FLOAT_EQ(qv_Contacts_GetNormalVelocityTable()[0], 2.0f);
    EXPECT_FALSE(qv_World_IsStepping());
}

// A body stepped again takes its whole ring of last step apart: a member that rests (it is not stepped)
// kept a link to the stepped body, and its own deletion followed that link after the body was deleted.
TEST_F(PhysicsTest, ABodySteppedAgainTakesItsWholeRingApart) {
    QV::Lump* gone = BodyLump(1);
    qvPhysicsObject* a = Body(gone);
    qvPhysicsObject* b = Body(BodyLump(2));
    qvPhysicsObject* c = Body(BodyLump(3));
    a->islandNext = b;
    b->islandNext = c;
    c->islandNext = a;
    a->mass = 1.0f;
    a->stepStamp = 12345;  // not this step's
    qv_Physics_PrepareBody(a, a);
    EXPECT_EQ(a->islandNext, a);
    EXPECT_EQ(b->islandNext, b);
    EXPECT_EQ(c->islandNext, c);
    // Deleted, it leaves nothing behind that points at it.
    ASSERT_EQ(qv_Lump_DestroyPhysics(gone, true), 0);
    EXPECT_EQ(qv_Body_GetRingNeighbour(b->lump), b->lump);
    EXPECT_EQ(qv_Body_GetRingNeighbour(c->lump), c->lump);
    // A ring that no longer closes through the body is taken apart up to a member standing alone.
    qvPhysicsObject* d = Body(BodyLump(4));
    d->islandNext = b;
    b->islandNext = c;
    d->mass = 1.0f;
    d->stepStamp = 12345;
    qv_Physics_PrepareBody(d, d);
    EXPECT_EQ(d->islandNext, d);
    EXPECT_EQ(b->islandNext, b);
    EXPECT_EQ(c->islandNext, c);
}

TEST_F(PhysicsTest, BodiesLeaveTheirContactRingAndClearTheirMarks) {
    qvPhysicsObject* a = Body(BodyLump(1));
    qvPhysicsObject* b = Body(BodyLump(2));
    qvPhysicsObject* c = Body(BodyLump(3));
    a->islandNext = b;
    b->islandNext = c;
    c->islandNext = a;
    a->islandNumber = b->islandNumber = c->islandNumber = 5;
    EXPECT_EQ(qv_Body_GetRingNeighbour(a->lump), b->lump);
    qv_Body_LeaveContactRing(b);
    EXPECT_EQ(a->islandNext, c);
    EXPECT_EQ(c->islandNext, a);
    EXPECT_EQ(b->islandNext, b);
    EXPECT_EQ(b->islandNumber, 0u);
    EXPECT_EQ(a->islandNumber, 5u);
    EXPECT_EQ(qv_Body_GetRingNeighbour(b->lump), b->lump);
    EXPECT_EQ(qv_Body_GetRingNeighbour(a->lump), c->lump);
    // A broken ring (it never comes back) is left as it is after the link limit.
    qvPhysicsObject* d = Body(BodyLump(4));
    d->islandNext = a;
    a->islandNext = c;
    c->islandNext = c;
    qv_Body_LeaveContactRing(d);
    EXPECT_EQ(d->islandNext, a);
    c->islandNext = c;
    a->islandNext = a;
    d->islandNext = d;
    // A body that is deleted leaves its ring, whatever removed it.
    QV::Lump* gone = BodyLump(5);
    qvPhysicsObject* e = Body(gone);
    a->islandNext = e;
    e->islandNext = c;
    c->islandNext = a;
    ASSERT_EQ(qv_Lump_DestroyPhysics(gone, true), 0);
    EXPECT_EQ(a->islandNext, c);
    EXPECT_EQ(c->islandNext, a);
    c->islandNext = c;
    a->islandNext = a;
}

TEST_F(PhysicsTest, TheFormsOfABodyMeetAFaceAtTheStartPose) {
    qvPhysicsObject* body = Body(BodyLump(1));  // a unit box
    qvFace floor{};
    floor.vertices[0] = {-10, 0, -10};
    floor.vertices[1] = {-10, 0, 10};
    floor.vertices[2] = {10, 0, 0};
    floor.normal = {0, 1, 0};
    body->worldMatrix = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0.3f, 0}}};  // straddling the floor
    EXPECT_TRUE(qv_Body_FormsMeetFace(body, floor));
    body->worldMatrix.m[3][1] = 0.6f;  // above it
    EXPECT_FALSE(qv_Body_FormsMeetFace(body, floor));
    body->worldMatrix.m[3][1] = 0.3f;
    body->shape->forms->disabled = 1;  // a form that takes no part
    EXPECT_FALSE(qv_Body_FormsMeetFace(body, floor));
    body->shape->forms->disabled = 0;
}

TEST_F(PhysicsTest, FacesWhollyBelowTheCutAreMarked) {
    qvPhysicsObject* body = Body(BodyLump(1));
    qvDynCache cache{};
    cache.faces = qv_FaceList_Create(4, 0);
    body->collisionCache = &cache;
    const float level = 2.0f;
    const struct {
        float y0, y1, y2;
        bool below;
    } cases[] = {
        {0, 0, 0, true},
        {0, 1.99f, 0, false},   // a vertex exactly at level - 0.01 is not below
        {0, 1.98f, 0, true},
        {0, 5, 0, false},
    };
    for (const auto& c : cases) {
        qvFace face{};
        face.vertices[0] = {0, c.y0, 0};
        face.vertices[1] = {0, c.y1, 1};
        face.vertices[2] = {1, c.y2, 0};
        face.flags = c.below ? 0u : kQvFace_BelowCut;  // a stale mark goes
        qv_FaceList_Append(cache.faces, face);
    }
    qv_Body_MarkFacesBelow(body, level);
    for (int i = 0; i < 4; ++i) EXPECT_EQ((qv_FaceList_At(cache.faces, i)->flags & kQvFace_BelowCut) != 0, cases[i].below) << i;
    EXPECT_EQ(qv_World_GetCutHeight(), level);
    EXPECT_FALSE(qv_World_GetAllFacesBelow());
    cache.faces->count = 1;
    qv_Body_MarkFacesBelow(body, level);
    EXPECT_TRUE(qv_World_GetAllFacesBelow());
    qv_Body_MarkFacesBelow(body, 0.0f);  // no offset: no cut
    EXPECT_EQ(qv_World_GetCutHeight(), 0.0f);
    body->collisionCache = nullptr;
    qv_FaceList_Free(cache.faces);
}

}  // namespace qv_worldcontacts_test

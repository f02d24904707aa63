// Collision parameters of bodies and worlds, face lists on rolling pages, private and indirect lists,
// vertex lists and collision cache updates.
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/physics/collision/qv_DynCollisions.h"
#include "engine/physics/collision/qv_DynFaceCaches.h"
#include "engine/system/diag/qv_Debug.h"
#include "physics_TestSupport.h"
#include "support/child_process.h"

#include <gtest/gtest.h>

#include <cstring>

namespace qv_collisioncache_test {

using qv_physics_test::PhysicsTest;

// Gives the raw bit pattern of a float, so that a test can tell neighbouring values apart. The
// copy goes through memcpy because reading a float through an integer pointer breaks the aliasing
// rule.
std::uint32_t Bits(float f) {
    std::uint32_t b;
    std::memcpy(&b, &f, 4);
    return b;
}

class CollisionParameterTest : public PhysicsTest {
protected:
    void TearDown() override {
        // The base teardown runs first and the default page goes last, so the page is still there
        // while the fixture's own objects are taken down.
        PhysicsTest::TearDown();
        qv_DynCache_FreeDefaultPage();
    }
    // A body whose shape spans (-h..h) on every axis.
    QV::Lump* Sized(float h) {
        QV::Lump* lump = new QV::Lump("sized");
        lumps.push_back(lump);
        qvForm* box = qv_Form_CreateBoxFromBounds({{-h, -h, -h}, {h, h, h}});
        qvShape* shape = qv_Shape_CreateFromForm(box);
        // The shape keeps the form alive from here on, and the body later does the same for the
        // shape, so each local reference is dropped once it has been handed over.
        box->Release();
        shape->UpdateBounds(false);
        qv_Lump_CreatePhysicsForShape(lump, shape);
        shape->Release();
        return lump;
    }
    static qvCollisionValue Get(int n, QV::Lump* lump) {
        // Starts at a value no test expects: a getter that reports success without writing its
        // result shows up as 77 and not as a believable 0.
        qvCollisionValue v = 77;
        EXPECT_EQ(GetCollisionParameter(n, lump, &v), 0);
        return v;
    }
};

TEST_F(CollisionParameterTest, ParametersStoreWhatTheTableSays) {
    QV::Lump* lump = BodyLump();
    qvPhysicsObject* body = Body(lump);
    // Zero is special for parameter 2: the body stores it as all ones, and the getter turns that
    // back into 0. Code that reads groupMasks directly must expect the stored form.
    ASSERT_EQ(SetCollisionParameter(2, lump, 0), 0);
    EXPECT_EQ(body->groupMasks[1], 0xFFFFFFFFu);
    EXPECT_EQ(Get(2, lump), 0u);
    SetCollisionParameter(1, lump, 0x30);
    EXPECT_EQ(body->groupMasks[0], 0x30u);
    // Flag bits 7, 14, 15, 23, 2 through 0, 9, 10, 16, 17.
    const int numbers[] = {0, 9, 10, 16, 17};
    const int bits[] = {7, 14, 15, 23, 2};
    for (int i = 0; i < 5; ++i) {
        // The getter answers 0 or 1, not the flag's own weight: parameter 9 sets bit 14, which is
        // 0x4000 in stateFlags, and still reads 1.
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
    // Masking with 3 looks at bits 0 and 1 together, so the check also shows that bit 1, which
    // marks a child sharing its root's cache, stays clear.
    EXPECT_EQ(body->stateFlags & 3u, 1u);
    EXPECT_EQ(Get(12, lump), 1u);
    // A lump without a body.
    QV::Lump bare("bare");
    EXPECT_EQ(SetCollisionParameter(1, &bare, 1), kQvCollisionNoBody);
}

TEST_F(CollisionParameterTest, TheCollisionBoxAndTheMarginHaveTheirDefaults) {
    QV::Lump* lump = Sized(1.0f);
    // A zero value asks for the default box, the shape's bounds widened by 0.015: -1 becomes
    // -1.015 and 1 becomes 1.015. A body without a shape has no bounds to start from and gets 0.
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
    // The default margin is one representable step short of a tenth: 0.1f is 0x3DCCCCCD, the
    // expected value 0x3DCCCCCC. EXPECT_FLOAT_EQ tolerates four such steps and would not notice,
    // so the bits are compared.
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
    // Besides storing 0x7, the override marks parameter 1 in b's overriddenParameters. That mark
    // makes the following world push pass b by, while a, child and grandchild take 0x40.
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
    // Parameter 1 is not overridden in a, so b gives up its own 0x7 and goes back to the world's
    // 0x40.
    qv_Lump_CopyCollisionParameter(a, 1, b);
    EXPECT_EQ(Body(b)->groupMasks[0], 0x40u);
    // The world box default is stored in the world.
    const qvBox big{{-9, -9, -9}, {9, 9, 9}};
    qv_World_SetCollisionParameter(13, world, reinterpret_cast<qvCollisionValue>(&big));
    // The world points at its own box13 and not at the caller's box, so big need not outlive the
    // call.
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
    // Number 5 is applied while the body has no cache, where it changes nothing, and 7 creates the
    // cache afterwards. The 0xFF found here must therefore have come in with the cache's creation.
    EXPECT_EQ(cache->ownerMask, 0xFFu);
    // Releasing that root falls back to the world's, or to none when it is the world's.
    qv_Lump_ReleaseCollisionCacheRoot(lump, &root);
    EXPECT_EQ(cache->root, nullptr);
    // The root is a local of this test, so the world has to let go of the pointer before the test
    // ends.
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
    // Sharing is recorded in bit 1 for a jointed child, where an unjointed body gets bit 0. The
    // two low bits therefore read 2, and the getter still answers 1.
    EXPECT_EQ(Body(child)->stateFlags & 3u, 2u);
    EXPECT_EQ(Get(12, child), 1u);
    SetCollisionParameter(12, child, 0);
    EXPECT_EQ(qv_Lump_GetCollisionCache(child), nullptr);
    // A child with a cache of its own: a fatal error, and (errors continuing) the own cache stays.
    qv_Lump_SetCollisionCacheRoot(child, &level);
    qvDynCache* own = qv_Lump_GetCollisionCache(child);
    // The same call is made twice: first to see the fatal error and its text, then with errors
    // allowed to continue, where it must return and leave the child's own cache pointer unchanged.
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
    // Preset to 5, so the final 0 shows that the getter writes a result even for a number it does
    // not know.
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

// Fills a list with n faces tagged 0 to n - 1 between a begin and an end call. ASSERT_EQ leaves
// this helper and not the calling test, so after a failed append the end call is not made and the
// test runs on.
void Fill(qvFaceList* list, int n) {
    qv_FaceList_BeginFill(list);
    for (int i = 0; i < n; ++i) ASSERT_EQ(qv_FaceList_Append(list, FaceNumbered(i)), 0);
    qv_FaceList_EndFill(list);
}

TEST(FaceLists, PagesStartANewRoundNearTheirEndAndStaleListsAreSeen) {
    qvFaceList* page = qv_FaceList_Create(1000, 0);
    // Lists made on a page keep their entries in the page. Its count is the shared write position,
    // and a later list can overwrite an earlier one.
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
    // The new round has written slots 0 to 19, over the 0 to 9 that early held. Slot 990, where
    // late begins, is beyond write position 20, so its faces are intact; empty has no slots to
    // lose.
    EXPECT_FALSE(qv_FaceList_IsCurrent(early));  // before the new write position
    EXPECT_TRUE(qv_FaceList_IsCurrent(late));    // not reached yet
    EXPECT_TRUE(qv_FaceList_IsCurrent(empty));
    EXPECT_EQ(qv_FaceList_Resize(late, 50), kQvFaceError_ResizePage);
    EXPECT_EQ(late->count, 6);
    qv_FaceList_Invalidate(next);
    EXPECT_FALSE(qv_FaceList_IsCurrent(next));
    // The page goes last because the other lists point into it.
    for (qvFaceList* l : {early, late, empty, next, page}) qv_FaceList_Free(l);
}

TEST(FaceLists, AListOutgrowingTheRingMovesToItsStartAndLimitsHold) {
    qvFaceList* page = qv_FaceList_Create(100, 0);
    qvFaceList* before = qv_FaceList_CreateOnPage(nullptr, page);
    qvFaceList* list = qv_FaceList_CreateOnPage(nullptr, page);
    Fill(before, 10);
    // From slot 80 there is room for 20 faces. The twenty-first finds no slot, so the list moves
    // to slot 0 together with the faces already written, and overwrites the slots that before was
    // using.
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
    // Capacity 2 with a step of 10: the third append finds the list full and grows it to 12.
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
    // Its step is 0, so there is no larger size to go to and growing fails.
    EXPECT_NE(qv_VertexList_Grow(b), 0);
    // Carving from a bump buffer: the record, then entries only while they fit.
    alignas(16) std::uint8_t bytes[512];
    qvBumpBuffer buffer{bytes, 0, sizeof bytes};
    qvFaceList* carved = qv_FaceList_AllocFrom(&buffer, 2);
    ASSERT_NE(carved, nullptr);
    EXPECT_NE(carved->entries, nullptr);
    // A hundred faces cannot fit in 512 bytes, as their corners alone take 3600. The record still
    // fits and is returned, so a caller must test entries as well as the list pointer.
    qvFaceList* tooBig = qv_FaceList_AllocFrom(&buffer, 100);
    ASSERT_NE(tooBig, nullptr);
    EXPECT_EQ(tooBig->entries, nullptr);
    EXPECT_STREQ(qv_FaceCache_ErrorText(211), "dynamics: Face list full");
    // The two carved lists are not freed here: they lie inside bytes, which goes away with the
    // function.
    qv_FaceList_Free(growing);
    qv_FaceList_Free(fixed);
    qv_VertexList_Free(a);
    qv_VertexList_Free(b);
}

// ---- Cache updates ------------------------------------------------------------------------------------

TEST(CollisionCaches, UpdatesGatherWhenTheBoxLeavesTheRegionAndGrowItAlongTheDisplacement) {
    // The level is empty, so these updates find no faces; what counts is whether a gather takes
    // place and which box it covers.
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
    // The displacement stretches the region on the side it points to: -1 plus -2 gives -3 at the
    // bottom, while the top stays at 1.
    EXPECT_EQ(cache->gatherBox.max.z, 1.0f);
    EXPECT_EQ(cache->gatherBox.min.x, -1.0f);
    // Strictly inside: no gather.
    const qvBox inside{{-0.5f, -0.5f, -2}, {0.5f, 0.5f, 0.5f}};
    qv_DynCache_Update(cache, inside, at, nullptr, nullptr, nullptr, &refreshed, false);
    EXPECT_EQ(refreshed, 0);
    // Touching the boundary forces a gather.
    const qvBox touching{{-0.5f, -0.5f, -3}, {0.5f, 0.5f, 0.5f}};
    // Its bottom at -3 equals the region's bottom, and the test for staying inside is strict.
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
    // Addresses are compared, not contents: the sub-list refers to the first and third face in
    // cache->faces, in their order. Its entries last no longer than the list they came from.
    EXPECT_EQ(qv_FaceList_At(cache->subList, 0), qv_FaceList_At(cache->faces, 0));
    EXPECT_EQ(qv_FaceList_At(cache->subList, 1), qv_FaceList_At(cache->faces, 2));
    qv_DynCache_Free(cache);
}

}  // namespace qv_collisioncache_test

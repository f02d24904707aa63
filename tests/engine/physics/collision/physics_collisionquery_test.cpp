// Collision geometry queries: the hierarchy walk into face lists (box clipping, filters, skipped and
// absolute lumps, octrees and their ordering, pool lumps), vertex gathers, face-list contact, and the
// collision cache gathering a level through them.
#include "engine/content/lump/qv_Lump.h"
#include "engine/content/lump/qv_LumpHooks.h"
#include "engine/content/model/qv_Material.h"
#include "engine/content/model/qv_Model.h"
#include "engine/content/model/qv_ModelFinalise.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/maths/forms/qv_Shape.h"
#include "engine/physics/collision/qv_CollisionQuery.h"
#include "engine/physics/collision/qv_DynFaceCaches.h"
#include "engine/physics/core/qv_DynamicsServices.h"
#include "engine/physics/octree/qv_Octree.h"
#include "tests/support/content/scene_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <set>
#include <utility>
#include <vector>

using QV::Lump;

namespace qv_collisionquery_test {

using qv_test::At;

// A model of the given triangles (three corners each), every face of the given material.
QV::Model* Mesh(const std::vector<qvV3>& corners, QV::Material* material = nullptr) {
    // A query names a face by the place of its corners in this list: corners 0 to 2 are triangle
    // 0, corners 3 to 5 are triangle 1.
    return qv_test::Mesh(corners, {.material = material, .name = "query mesh"});
}

// A triangle in the plane y = height, spanning x and z from lo to hi.
std::vector<qvV3> Floor(float lo, float hi, float height = 0.0f) {
    // The corners make half a square, the part where x + z is at most lo + hi. Floor(-2, 3)
    // therefore covers the half of the unit square with x + z up to 1, not the whole of it.
    return {{lo, height, lo}, {lo, height, hi}, {hi, height, lo}};
}

// Calls of the pool wake seen by the test, and what it answers.
struct PoolSpy {
    std::vector<std::pair<Lump*, qvPhysicsObject*>> calls;
    bool handled = true;
};
// The hook is a plain function pointer without a user argument, so SpyActivate finds the running
// test's spy here. SetUp points it at the fixture's member and TearDown clears it.
PoolSpy* g_pool_spy = nullptr;
bool SpyActivate(Lump* lump, qvPhysicsObject* body) {
    g_pool_spy->calls.emplace_back(lump, body);
    return g_pool_spy->handled;
}

class CollisionQueryTest : public ::testing::Test {
protected:
    void SetUp() override {
        qv_Octree_InstallLumpHooks();
        g_pool_spy = &spy;
        qv_Physics_GetDynamicsServices().poolActivate = SpyActivate;
        list = qv_FaceList_Create(8, 8);
    }
    void TearDown() override {
        // The hook, the lump test and the query box outlive a single test. They are taken back
        // before anything is deleted, since the spy and the counters they refer to belong to the
        // finished test.
        qv_Physics_GetDynamicsServices().poolActivate = nullptr;
        g_pool_spy = nullptr;
        qv_CollisionQuery_SetLumpTest(nullptr, nullptr);
        qv_CollisionQuery_SetBox(nullptr, nullptr);
        qv_FaceList_Free(list);
        // Lumps go before the materials their models use, and deleting the roots must bring the
        // number of live octrees back to 0.
        for (Lump* lump : roots) delete lump;
        for (QV::Material* material : materials) qv_Material_Release(material);
        EXPECT_EQ(qv_Octree_GetLiveCount(), 0);
    }
    Lump* Root() {
        roots.push_back(new Lump("root"));
        return roots.back();
    }
    Lump* Holder(Lump* parent, const std::vector<qvV3>& corners, const qvM34& matrix = At(0, 0, 0),
                 QV::Material* material = nullptr) {
        // An empty corner list gives a holder without a model, used as a mere parent or to provoke
        // the missing-model error.
        return qv_test::Holder(parent, "holder", corners.empty() ? nullptr : Mesh(corners, material), matrix);
    }
    // A terrain of n x n unit squares, two triangles each, random heights, in strips of lumps.
    std::vector<Lump*> Terrain(Lump* root, std::mt19937& random, int n, int strips) {
        std::uniform_real_distribution<float> height(0.0f, 1.5f);
        std::vector<float> h(static_cast<std::size_t>((n + 1) * (n + 1)));
        for (float& v : h) v = height(random);
        const auto p = [&](int i, int k) {
            // Heights lie row by row, n + 1 to a row: for n = 16, corner (2, 3) is entry 3 * 17 +
            // 2 = 53. Neighbouring squares read the same corners, so the strips meet without gaps.
            return qvV3{static_cast<float>(i), h[static_cast<std::size_t>(k * (n + 1) + i)], static_cast<float>(k)};
        };
        std::vector<Lump*> out;
        for (int s = 0; s < strips; ++s) {
            std::vector<qvV3> corners;
            // Integer division shares out the rows. Each strip ends where the next begins, so no
            // row is lost or doubled even if strips does not divide n. With 16 rows and 4 strips,
            // strip 1 has rows 4 to 7.
            for (int k = s * n / strips; k < (s + 1) * n / strips; ++k) {
                for (int i = 0; i < n; ++i) {
                    corners.insert(corners.end(), {p(i, k), p(i, k + 1), p(i + 1, k)});
                    corners.insert(corners.end(), {p(i + 1, k), p(i, k + 1), p(i + 1, k + 1)});
                }
            }
            out.push_back(Holder(root, corners));
        }
        return out;
    }
    QV::Material* Material(std::uint32_t flags, std::uint32_t collisionBits) {
        auto* material = new QV::Material("query material");
        material->mFlags = flags;
        material->mRayFilter = collisionBits;
        materials.push_back(material);
        return material;
    }
    int Gather(const qvBox* box, Lump* root, bool ordered = false, std::uint32_t materialMask = 0,
               std::uint32_t materialValue = 0, qvPhysicsObject* body = nullptr) {
        // A gather replaces what the list held, so tests can call this repeatedly and read the
        // count without clearing it.
        return qv_CollisionQuery_GatherFaces(box, root, nullptr, list, 0, 0, materialMask, materialValue, body, ordered);
    }

    PoolSpy spy;
    qvFaceList* list = nullptr;
    std::vector<Lump*> roots;
    std::vector<QV::Material*> materials;
};

const qvBox kUnit{{0, 0, 0}, {1, 1, 1}};

// ---- The walk into face lists ------------------------------------------------------------------------

TEST_F(CollisionQueryTest, TrianglesAreClippedAgainstTheBoxAndGatheredOnce) {
    Lump* root = Root();
    // A diagonal triangle beyond the box's x = y = 1 edge: its bounds touch the box, the triangle does not.
    Holder(root, {{1.2f, 1.0f, -1.0f}, {1.0f, 1.2f, -1.0f}, {1.1f, 1.1f, 2.0f}});
    // At each corner x + y is 2.2, while no point of the box gets past 2. The triangle misses the
    // edge although its x and y ranges both start at 1.
    ASSERT_EQ(Gather(&kUnit, root), 0);
    EXPECT_EQ(list->count, 0);
    // A large triangle through the middle of the box crosses four of its faces and is gathered once.
    Lump* crossing = Holder(root, {{-3, 0.5f, -3}, {-3, 0.5f, 6}, {6, 0.5f, -3}});
    ASSERT_EQ(Gather(&kUnit, root), 0);
    ASSERT_EQ(list->count, 1);
    // A copy, because the next gather writes over the list and the mirrored face is compared with
    // this one.
    const qvFace face = *qv_FaceList_At(list, 0);
    EXPECT_EQ(face.owner, crossing);
    EXPECT_EQ(face.triangle, 0);
    EXPECT_NEAR(std::fabs(face.normal.y), 1.0f, 1e-6f);
    // The distance is the normal times a point of the plane, so y = 0.5 gives 0.5 or -0.5
    // depending on which way the normal points. Mirroring turns both signs, and the plane stays in
    // place.
    EXPECT_FLOAT_EQ(face.planeDistance, face.normal.y * 0.5f);
    // A mirrored lump turns its faces over.
    crossing->flags |= Lump::MIRRORED;
    ASSERT_EQ(Gather(&kUnit, root), 0);
    EXPECT_FLOAT_EQ(qv_FaceList_At(list, 0)->normal.y, -face.normal.y);
    EXPECT_FLOAT_EQ(qv_FaceList_At(list, 0)->planeDistance, -face.planeDistance);
}

TEST_F(CollisionQueryTest, SkippedLumpsAbsoluteChildrenAndTheMissingBox) {
    Lump* root = Root();
    Lump* skipped = Holder(root, {});
    Holder(skipped, Floor(-2, 3, 0.5f));
    skipped->flags |= Lump::NO_RAY_CAST;
    Lump* moved = Holder(root, {}, At(100, 0, 0));
    Lump* relative = Holder(moved, Floor(-2, 3, 0.5f));
    Lump* absolute = Holder(moved, Floor(-2, 3, 0.5f));
    // The parent's offset of 100 no longer applies to this child, which stays at x = -2 and
    // reaches the box, while its sibling lands at 98.
    absolute->flags |= Lump::WORLD_ABSOLUTE;
    ASSERT_EQ(Gather(&kUnit, root), 0);
    ASSERT_EQ(list->count, 1);  // the skipped subtree gives nothing; the relative child sits at x = 100
    EXPECT_EQ(qv_FaceList_At(list, 0)->owner, absolute);
    EXPECT_FLOAT_EQ(qv_FaceList_At(list, 0)->vertices[0].x, -2.0f);
    // Without a box every triangle of the lumps that take part passes, placed where it is.
    ASSERT_EQ(Gather(nullptr, root), 0);
    ASSERT_EQ(list->count, 2);
    EXPECT_EQ(qv_FaceList_At(list, 0)->owner, relative);
    EXPECT_FLOAT_EQ(qv_FaceList_At(list, 0)->vertices[0].x, 98.0f);
    EXPECT_FALSE(qv_CollisionQuery_GetBox().bounded);
    EXPECT_GT(qv_CollisionQuery_GetBox().radius, 1e38f);
}

TEST_F(CollisionQueryTest, MaterialsFilterFacesAndGiveTheirFlags) {
    Lump* root = Root();
    const struct {
        std::uint32_t flags, bits, mask, value;
        bool gathered;
    } cases[] = {
        {0, 1, 0, 0, true},
        {0, 1, 1, 1, true},
        {0, 1, 1, 0, false},
        {kQvMaterial_NoCollision, 1, 0, 0, false},  // never, whatever the masks
        {kQvMaterial_NoCollision, 1, 1, 1, false},
    };
    // The rows fit the test (bits & mask) == value: 1 & 1 is 1, which passes for value 1 and fails
    // for value 0. Each holder is deleted again so that the next row meets a single triangle.
    for (const auto& c : cases) {
        Lump* holder = Holder(root, Floor(-2, 3, 0.5f), At(0, 0, 0), Material(c.flags, c.bits));
        ASSERT_EQ(Gather(&kUnit, root, false, c.mask, c.value), 0);
        EXPECT_EQ(list->count, c.gathered ? 1 : 0) << c.flags << " " << c.mask << " " << c.value;
        delete holder;
    }
    // A double-sided material marks its faces; triangles of a source mesh never count as special.
    Lump* holder = Holder(root, Floor(-2, 3, 0.5f), At(0, 0, 0),
                          Material(QV::kMaterialFlag_DoubleSided | kQvMaterial_Special, 0));
    ASSERT_EQ(Gather(&kUnit, root), 0);
    ASSERT_EQ(list->count, 1);
    EXPECT_EQ(qv_FaceList_At(list, 0)->flags & (kQvFace_DoubleSided | kQvFace_Special), kQvFace_DoubleSided);
    EXPECT_EQ(list->firstSpecial, 0u);
    delete holder;
}

TEST_F(CollisionQueryTest, ErrorsKeepWhatWasGathered) {
    Lump* root = Root();
    Lump* bare = Holder(root, {});
    EXPECT_EQ(qv_Model_GatherFaces(list, bare, nullptr, 0, 0, nullptr), kQvFaceError_NoModel);
    EXPECT_EQ(qv_Lump_QueryBox(nullptr, list, nullptr, 0, 0, 0, 0, nullptr, false), -1);
    // Four floors at 0.1, 0.3, 0.5 and 0.7 meet a list with room for two. The first two in child
    // order are kept, so the second entry lies at 0.3.
    for (int i = 0; i < 4; ++i) Holder(root, Floor(-2, 3, 0.1f + 0.2f * static_cast<float>(i)));
    qvFaceList* fixed = qv_FaceList_CreateFixed(nullptr, 2);
    EXPECT_EQ(qv_CollisionQuery_GatherFaces(&kUnit, root, nullptr, fixed, 0, 0, 0, 0, nullptr, false), kQvFaceError_ListFull);
    EXPECT_EQ(fixed->count, 2);
    EXPECT_FLOAT_EQ(qv_FaceList_At(fixed, 1)->vertices[0].y, 0.3f);
    qv_FaceList_Free(fixed);
}

TEST_F(CollisionQueryTest, OctreesGatherWhatTheWalkGathersAndOrderTheirFaces) {
    // Two generators with the same seed draw the same heights, so both roots carry the same
    // terrain and differ in the octree and the owners.
    std::mt19937 random(7);
    Lump* plain = Root();
    Lump* indexed = Root();
    std::vector<Lump*> plainStrips = Terrain(plain, random, 16, 4);
    std::mt19937 same(7);
    std::vector<Lump*> indexedStrips = Terrain(indexed, same, 16, 4);
    // Owners in an order unlike the strips' own.
    static int owners[4];
    // The addresses alone matter, and within one array their order is known: strip 0 gets the
    // highest and strip 3 the lowest, so faces left in the order of the strips would be caught.
    for (int s = 0; s < 4; ++s) indexedStrips[static_cast<std::size_t>(s)]->owner = &owners[3 - s];
    indexed->BuildOctree();
    ASSERT_TRUE(indexed->flags & Lump::HAS_OCTREE);

    const qvBox box{{3.2f, -1.0f, 2.7f}, {11.6f, 0.9f, 13.1f}};
    // Strip numbers replace lump pointers, since the two hierarchies have different lumps. A
    // multiset ignores the order but counts repeats, so a face gathered twice would show.
    const auto keys = [](const qvFaceList* faces, const std::vector<Lump*>& strips) {
        std::multiset<std::pair<long, int>> out;
        for (int i = 0; i < faces->count; ++i) {
            const qvFace* face = qv_FaceList_At(faces, i);
            out.emplace(std::find(strips.begin(), strips.end(), face->owner) - strips.begin(), face->triangle);
        }
        return out;
    };
    const auto order = [](const qvFaceList* faces) {
        std::vector<std::pair<Lump*, int>> out;
        for (int i = 0; i < faces->count; ++i) out.emplace_back(qv_FaceList_At(faces, i)->owner, qv_FaceList_At(faces, i)->triangle);
        return out;
    };
    ASSERT_EQ(Gather(&box, plain), 0);
    const auto expected = keys(list, plainStrips);
    // A minimum size keeps the comparison from passing on two empty lists.
    ASSERT_GT(expected.size(), 20u);
    ASSERT_EQ(Gather(&box, indexed, true), 0);
    EXPECT_EQ(keys(list, indexedStrips), expected);
    // No face may sort before the one in front of it. Put this way, equal keys may stand side by
    // side.
    for (int i = 1; i < list->count; ++i) {
        EXPECT_FALSE(qv_FaceKey_Less(*qv_FaceList_At(list, i), *qv_FaceList_At(list, i - 1))) << i;
    }
    EXPECT_EQ(qv_FaceList_At(list, 0)->owner, indexedStrips[3]);  // the lowest owner pointer first
    const auto first = order(list);
    ASSERT_EQ(Gather(&box, indexed, true), 0);
    EXPECT_EQ(order(list), first);
}

TEST(FaceKeys, OrderByTriangleWithinALumpAndByOwnerAcrossLumps) {
    Lump a("a"), b("b"), unowned("unowned");
    int ownerA = 0, ownerB = 0;
    a.owner = &ownerA;
    b.owner = &ownerB;
    qvFace fa{}, fa2{}, fb{}, fu{};
    fa.owner = &a;
    fa.triangle = 5;
    fa2.owner = &a;
    fa2.triangle = 2;
    fb.owner = &b;
    fu.owner = &unowned;
    EXPECT_TRUE(qv_FaceKey_Less(fa2, fa));
    EXPECT_FALSE(qv_FaceKey_Less(fa, fa2));
    // The two owners are separate locals whose addresses may lie either way round, so the expected
    // answer is worked out from the addresses themselves.
    EXPECT_EQ(qv_FaceKey_Less(fa, fb), &ownerA < &ownerB);
    EXPECT_TRUE(qv_FaceKey_Less(fb, fu));  // unowned lumps last
    EXPECT_FALSE(qv_FaceKey_Less(fu, fa));
}

// ---- Pool lumps ----------------------------------------------------------------------------------------

bool RefuseAll(Lump*, void* user) {
    ++*static_cast<int*>(user);
    return false;
}

TEST_F(CollisionQueryTest, PoolLumpsAreWokenForBodiesOrStopAnyPoolQueries) {
    Lump* root = Root();
    Lump* pool = Holder(root, Floor(0.2f, 0.8f, 0.5f));
    pool->poolIndex = 3;
    Lump* far = Holder(root, Floor(5, 6, 0.5f));
    far->poolIndex = 4;
    // There is no body behind this pointer. It is an address for the spy to recognise, so the
    // query must hand it on without reading it.
    auto* body = reinterpret_cast<qvPhysicsObject*>(&spy);
    ASSERT_EQ(Gather(&kUnit, root, false, 0, 0, body), 0);
    ASSERT_EQ(spy.calls.size(), 1u);  // only the touched lump; its faces are the pool's, not the level's
    EXPECT_EQ(spy.calls[0].first, pool);
    EXPECT_EQ(spy.calls[0].second, body);
    EXPECT_EQ(list->count, 0);
    // Without a body a pool lump is plain geometry.
    ASSERT_EQ(Gather(&kUnit, root), 0);
    EXPECT_EQ(list->count, 1);
    // The any-pool-lump marker stops at the first matching pool lump, unless the installed test refuses it.
    EXPECT_EQ(Gather(&kUnit, root, false, 0, 0, qv_CollisionQuery_AnyPoolLump()), kQvFaceError_QueryStopped);
    int asked = 0;
    qv_CollisionQuery_SetLumpTest(RefuseAll, &asked);
    EXPECT_EQ(Gather(&kUnit, root, false, 0, 0, qv_CollisionQuery_AnyPoolLump()), 0);
    // The second pool lump lies outside the box, so the test is asked once and not twice.
    EXPECT_EQ(asked, 1);
}

TEST_F(CollisionQueryTest, CachesWakeTheLumpsTheirGatherBoxReaches) {
    Lump* root = Root();
    Lump* near = Holder(root, Floor(0, 1, 0));
    near->poolIndex = 1;
    Lump* second = Holder(root, Floor(0, 1, 0));
    second->poolIndex = 2;
    Lump* bound = Holder(root, Floor(0, 1, 0));  // has a body already: never woken
    bound->poolIndex = 3;
    bound->physicsObject = reinterpret_cast<qvPhysicsObject*>(&spy);
    // The wake call follows listNext from the lump it is given, so the three are chained by hand.
    near->listNext = second;
    second->listNext = bound;
    qvDynCache* cache = qv_DynCache_Create(nullptr, nullptr, 4, false, 0, false, 0, 0, 0, 0);
    cache->gatherPlacement = At(0, 0, 30);  // 30 above both lumps' z range [0, 1]
    cache->gatherBox = {{-1, -1, -40}, {2, 2, 2}};
    // A reach of 28.5 falls short of the 29 between the placement and the lumps' top. 29.0 is just
    // enough, so the limit itself counts as reached.
    cache->verticalReach = 28.5f;  // 30 is 29 above the lumps' top
    qv_Dynamics_WakeLumpsInCaches(near, cache);
    EXPECT_TRUE(spy.calls.empty());
    cache->verticalReach = 29.0f;
    qv_Dynamics_WakeLumpsInCaches(near, cache);
    ASSERT_EQ(spy.calls.size(), 2u);
    EXPECT_EQ(spy.calls[0].first, near);
    EXPECT_EQ(spy.calls[0].second, nullptr);
    EXPECT_EQ(spy.calls[1].first, second);
    spy.calls.clear();
    // The reach is still 29, but the box begins at x = 1.5 and the lumps end at 1: height and box
    // both have to fit before a lump is woken.
    cache->gatherBox = {{1.5f, -1, -40}, {2, 2, 2}};  // beside the lumps
    qv_Dynamics_WakeLumpsInCaches(near, cache);
    EXPECT_TRUE(spy.calls.empty());
    // The chain and the made-up body pointer are removed before the teardown deletes the lumps,
    // which must not meet either.
    near->listNext = second->listNext = nullptr;
    bound->physicsObject = nullptr;
    qv_DynCache_Free(cache);
}

// ---- Vertices and face-list contact ---------------------------------------------------------------------

TEST_F(CollisionQueryTest, VertexGathersKeepTheVerticesInsideTheBox) {
    Lump* root = Root();
    Lump* holder = Holder(root, {{0.5f, 0.5f, 0.5f}, {3, 0.5f, 0.5f}, {0.5f, 0.5f, 3}}, At(0.25f, 0, 0));
    qvVertexList* vertices = qv_VertexList_Create(1, 4);
    // The holder's offset of 0.25 is added first: vertex 0 lands at x = 0.75 and is kept, while
    // vertex 1 at x = 3.25 and vertex 2 at z = 3 fall outside.
    EXPECT_EQ(qv_CollisionQuery_GatherVertices(&kUnit, root, nullptr, vertices, 0, 0), 1);
    ASSERT_EQ(vertices->count, 1);
    EXPECT_EQ(vertices->entries[0].owner, holder);
    EXPECT_EQ(vertices->entries[0].index, 0);
    EXPECT_FLOAT_EQ(vertices->entries[0].position.x, 0.75f);
    const qvBox away{{10, 10, 10}, {11, 11, 11}};
    EXPECT_EQ(qv_CollisionQuery_GatherVertices(&away, root, nullptr, vertices, 0, 0), 0);
    EXPECT_EQ(vertices->count, 0);
    // The owner filter leaves out whole subtrees.
    holder->ownerType = 32;
    // 32 & 0xFF is 32 and not 17, so the holder is passed over, although its vertex 0 still lies
    // in the box.
    EXPECT_EQ(qv_CollisionQuery_GatherVertices(&kUnit, root, nullptr, vertices, 0xFF, 17), 0);
    qv_VertexList_Free(vertices);
}

TEST_F(CollisionQueryTest, HierarchiesMeetFaceListsWhereTheirTrianglesCrossAFace) {
    // Built by hand, so the normal has to be given along with the corners; planeDistance stays 0,
    // which is right for a plane through the origin. The face covers x + z up to 4.
    qvFace ground{};
    ground.vertices[0] = {0, 0, 0};
    ground.vertices[1] = {0, 0, 4};
    ground.vertices[2] = {4, 0, 0};
    ground.normal = {0, 1, 0};
    qv_FaceList_Append(list, ground);
    const struct {
        std::vector<qvV3> triangle;
        bool meets;
    } cases[] = {
        {{{1, -1, 1}, {1, 1, 1}, {1.5f, 1, 1.5f}}, true},      // through the face
        {{{5, -1, 5}, {5, 1, 5}, {5.5f, 1, 5.5f}}, false},     // through the plane, beside the face
        {{{1, 0.5f, 1}, {1, 0.5f, 2}, {2, 0.5f, 1}}, false},   // above it
        {{{1, 0, 1}, {1, 2, 1}, {1, 2, 2}}, true},             // a vertex on it
        {{{0.5f, 0, 0.5f}, {1, 0, 0.5f}, {0.5f, 0, 1}}, true}, // lying in it
    };
    for (const auto& c : cases) {
        Lump* root = Root();
        Holder(root, c.triangle);
        EXPECT_EQ(qv_Lump_IntersectsFaceList(root, list, nullptr), c.meets) << c.triangle[0].x << " " << c.triangle[0].y;
        const qvM34 lifted = At(0, 10, 0);
        // The same triangles placed 10 higher must miss in each case, which shows that the matrix
        // is used.
        EXPECT_FALSE(qv_Lump_IntersectsFaceList(root, list, &lifted));
    }
}

TEST(PolygonClipping, KeepsTheSideAskedForAndCutsAtTheBound) {
    // The array has room for more than three points because clipping works in place and can add
    // some: cutting off the corner at x = 2 leaves (0, 0), (1, 0), (1, 1) and (0, 2).
    qvV3 polygon[kQvPolygonMaxPoints] = {{0, 0, 0}, {2, 0, 0}, {0, 2, 0}};
    int count = 3;
    qv_Polygon_ClipMax(polygon, &count, 1.0f, 0);
    ASSERT_EQ(count, 4);
    for (int i = 0; i < count; ++i) EXPECT_LE(polygon[i].x, 1.0f);
    // Of those four points, y from 1.5 up leaves the tip (0, 2), (0, 1.5) and (0.5, 1.5). The last
    // cut asks for z of at least 5 where z is 0 throughout, and an empty polygon is a valid
    // result.
    qv_Polygon_ClipMin(polygon, &count, 1.5f, 1);
    ASSERT_EQ(count, 3);
    for (int i = 0; i < count; ++i) EXPECT_GE(polygon[i].y, 1.5f);
    qv_Polygon_ClipMin(polygon, &count, 5.0f, 2);
    EXPECT_EQ(count, 0);
    EXPECT_FALSE(qv_Triangle_SurvivesBoxClip({2, 0, 0}, {3, 0, 0}, {2, 1, 0}, kUnit));
    // None of the three corners is inside the box, yet the triangle runs through its middle;
    // looking at corners alone would drop it.
    EXPECT_TRUE(qv_Triangle_SurvivesBoxClip({-1, 0.5f, -1}, {3, 0.5f, -1}, {-1, 0.5f, 3}, kUnit));
}

TEST_F(CollisionQueryTest, ShapesTestedAgainstAHierarchyThroughTheLumpHook) {
    Lump* root = Root();
    Holder(root, Floor(-2, 3, 0.0f));
    Holder(root, Floor(-2, 3, 9.0f), At(50, 0, 0));
    qvForm* form = qv_Form_CreateBoxFromBounds({{-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}});
    qvShape* shape = qv_Shape_CreateFromForm(form);
    form->Release();  // the shape holds it now
    shape->UpdateBounds(false);
    // The shape reaches 0.5 from its centre: at height 0.2 it spans -0.3 to 0.7 and cuts the floor
    // at 0, at 0.55 it begins at 0.05 and clears it. A margin of 0.1 closes that gap.
    const qvM34 crossing = At(0.5f, 0.2f, 0.5f);
    const qvM34 above = At(0.5f, 0.55f, 0.5f);
    // The hook does not belong to the fixture and may be set already, so it is cleared to show the
    // answer without one.
    qv_Lump_GetHooks().shapeOverlapsHierarchy = nullptr;
    EXPECT_FALSE(Lump::ShapeOverlapsHierarchy(root, shape, crossing, 0.0f, 0));  // no physics, no geometry
    qv_CollisionQuery_InstallLumpHooks();
    EXPECT_TRUE(Lump::ShapeOverlapsHierarchy(root, shape, crossing, 0.0f, 0));
    EXPECT_FALSE(Lump::ShapeOverlapsHierarchy(root, shape, above, 0.0f, 0));
    EXPECT_TRUE(Lump::ShapeOverlapsHierarchy(root, shape, above, 0.1f, 0));  // the margin reaches the floor
    // The shape spans 8.7 to 9.7 here and cuts the second floor at 9, far from the first one in x.
    const qvM34 besideTheFar = At(50.5f, 9.2f, 0.5f);
    EXPECT_TRUE(Lump::ShapeOverlapsHierarchy(root, shape, besideTheFar, 0.0f, 0));
    shape->Release();
}

// ---- The collision cache gathers through the query ------------------------------------------------------

TEST_F(CollisionQueryTest, CacheUpdatesGatherTheLevelAndGatherAgainOnlyWhenTheBodyLeaves) {
    Lump* level = Root();
    std::vector<qvV3> corners;
    for (int i = 0; i < 10; ++i) {
        // Triangle i spans x from i to i + 1, so the triangle numbers in the list tell how far a
        // gather reached.
        const auto x = static_cast<float>(i);
        corners.insert(corners.end(), {{x, 0, 0}, {x, 0, 1}, {x + 1, 0, 0}});
    }
    Holder(level, corners);
    // Lowered by 0.5, the floor lies level with the underside of the body's box.
    level->SetMatrix(At(0, -0.5f, 0));
    qvFaceList* page = qv_FaceList_Create(1000, 0);
    qvDynCache* cache = qv_DynCache_CreateOnPage(level, page);
    qv_DynCache_SetMargin(cache, {{-0.1f, -0.1f, -0.1f}, {0.1f, 0.1f, 0.1f}});
    const qvBox body{{-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}};
    int refreshed = -1;
    ASSERT_EQ(qv_DynCache_Update(cache, body, At(2.5f, 0, 0.25f), nullptr, nullptr, nullptr, &refreshed, false), 0);
    EXPECT_EQ(refreshed, 1);
    const qvFaceList* faces = qv_DynCache_GetFaces(cache);
    ASSERT_EQ(faces->count, 3);  // the gather box spans x 1.9 to 3.1: triangles 1, 2 and 3
    EXPECT_EQ(qv_FaceList_At(faces, 0)->triangle, 1);
    EXPECT_FLOAT_EQ(qv_FaceList_At(faces, 0)->vertices[0].y, -0.5f);  // world space: the level's matrix applied
    // The body now spans x 2.05 to 3.05, still strictly within 1.9 to 3.1, so the faces are kept.
    // At 4.0 it ends at 4.5 and leaves; the new region, 3.4 to 4.6, meets triangles 3 and 4.
    ASSERT_EQ(qv_DynCache_Update(cache, body, At(2.55f, 0, 0.25f), nullptr, nullptr, nullptr, &refreshed, false), 0);
    EXPECT_EQ(refreshed, 0);
    ASSERT_EQ(qv_DynCache_Update(cache, body, At(4.0f, 0, 0.25f), nullptr, nullptr, nullptr, &refreshed, false), 0);
    EXPECT_EQ(refreshed, 1);
    ASSERT_EQ(qv_DynCache_GetFaces(cache)->count, 2);
    EXPECT_EQ(qv_FaceList_At(qv_DynCache_GetFaces(cache), 0)->triangle, 3);
    // The cache gathers onto the page, so the cache is freed first.
    qv_DynCache_Free(cache);
    qv_FaceList_Free(page);
}

}  // namespace qv_collisionquery_test

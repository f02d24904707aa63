// Collision queries: the collision query, row queries, segment casts, sphere queries, sweeps and world overlap.
#include "engine/content/lump/qv_Lump.h"
#include "engine/content/lump/qv_LumpHooks.h"
#include "engine/content/model/qv_Material.h"
#include "engine/content/model/qv_Model.h"
#include "engine/content/model/qv_ModelFinalise.h"
#include "engine/maths/form_test_util.h"
#include "engine/maths/forms/qv_Form.h"
#include "engine/maths/forms/qv_Shape.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/maths/vector/qv_Rotation.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/physics/collision/qv_CollisionQuery.h"
#include "engine/physics/collision/qv_Contacts.h"
#include "engine/physics/collision/qv_DynFaceCaches.h"
#include "engine/physics/collision/qv_EdgeSweep.h"
#include "engine/physics/collision/qv_FormSweep.h"
#include "engine/physics/collision/qv_OverlapQueries.h"
#include "engine/physics/collision/qv_PhysicsContact.h"
#include "engine/physics/collision/qv_SegmentCast.h"
#include "engine/physics/collision/qv_WorldSphereQuery.h"
#include "engine/physics/core/qv_DynamicsServices.h"
#include "engine/physics/core/qv_PhysicsBody.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/physics/octree/qv_Octree.h"
#include "engine/physics/physics_TestSupport.h"
#include "engine/physics/solver/qv_RowQueries.h"
#include "tests/support/child_process.h"
#include "tests/support/content/scene_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <set>
#include <utility>
#include <vector>

// Collision geometry queries: the hierarchy walk into face lists (box clipping, filters, skipped and
// absolute lumps, octrees and their ordering, pool lumps), vertex gathers, face-list contact, and the
// collision cache gathering a level through them.
using QV::Lump;

namespace qv_collisionquery_test {

using qv_test::At;

// A model of the given triangles (three corners each), every face of the given material.
QV::Model* Mesh(const std::vector<qvV3>& corners, QV::Material* material = nullptr) {
    return qv_test::Mesh(corners, {.material = material, .name = "query mesh"});
}

// A triangle in the plane y = height, spanning x and z from lo to hi.
std::vector<qvV3> Floor(float lo, float hi, float height = 0.0f) {
    return {{lo, height, lo}, {lo, height, hi}, {hi, height, lo}};
}

// Calls of the pool wake seen by the test, and what it answers.
struct PoolSpy {
    std::vector<std::pair<Lump*, qvPhysicsObject*>> calls;
    bool handled = true;
};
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
        qv_Physics_GetDynamicsServices().poolActivate = nullptr;
        g_pool_spy = nullptr;
        qv_CollisionQuery_SetLumpTest(nullptr, nullptr);
        qv_CollisionQuery_SetBox(nullptr, nullptr);
        qv_FaceList_Free(list);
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
        return qv_test::Holder(parent, "holder", corners.empty() ? nullptr : Mesh(corners, material), matrix);
    }
    // A terrain of n x n unit squares, two triangles each, random heights, in strips of lumps.
    std::vector<Lump*> Terrain(Lump* root, std::mt19937& random, int n, int strips) {
        std::uniform_real_distribution<float> height(0.0f, 1.5f);
        std::vector<float> h(static_cast<std::size_t>((n + 1) * (n + 1)));
        for (float& v : h) v = height(random);
        const auto p = [&](int i, int k) {
            return qvV3{static_cast<float>(i), h[static_cast<std::size_t>(k * (n + 1) + i)], static_cast<float>(k)};
        };
        std::vector<Lump*> out;
        for (int s = 0; s < strips; ++s) {
            std::vector<qvV3> corners;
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
    ASSERT_EQ(Gather(&kUnit, root), 0);
    EXPECT_EQ(list->count, 0);
    // A large triangle through the middle of the box crosses four of its faces and is gathered once.
    Lump* crossing = Holder(root, {{-3, 0.5f, -3}, {-3, 0.5f, 6}, {6, 0.5f, -3}});
    ASSERT_EQ(Gather(&kUnit, root), 0);
    ASSERT_EQ(list->count, 1);
    const qvFace face = *qv_FaceList_At(list, 0);
    EXPECT_EQ(face.owner, crossing);
    EXPECT_EQ(face.triangle, 0);
    EXPECT_NEAR(std::fabs(face.normal.y), 1.0f, 1e-6f);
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
    for (int i = 0; i < 4; ++i) Holder(root, Floor(-2, 3, 0.1f + 0.2f * static_cast<float>(i)));
    qvFaceList* fixed = qv_FaceList_CreateFixed(nullptr, 2);
    EXPECT_EQ(qv_CollisionQuery_GatherFaces(&kUnit, root, nullptr, fixed, 0, 0, 0, 0, nullptr, false), kQvFaceError_ListFull);
    EXPECT_EQ(fixed->count, 2);
    EXPECT_FLOAT_EQ(qv_FaceList_At(fixed, 1)->vertices[0].y, 0.3f);
    qv_FaceList_Free(fixed);
}

TEST_F(CollisionQueryTest, OctreesGatherWhatTheWalkGathersAndOrderTheirFaces) {
    std::mt19937 random(7);
    Lump* plain = Root();
    Lump* indexed = Root();
    std::vector<Lump*> plainStrips = Terrain(plain, random, 16, 4);
    std::mt19937 same(7);
    std::vector<Lump*> indexedStrips = Terrain(indexed, same, 16, 4);
    // Owners and recorded ids in an order unlike the strips' own.
    static int owners[4];
    for (int s = 0; s < 4; ++s) {
        indexedStrips[static_cast<std::size_t>(s)]->owner = &owners[s];
        indexedStrips[static_cast<std::size_t>(s)]->uid = static_cast<std::uint32_t>(4 - s);
    }
    indexed->BuildOctree();
    ASSERT_TRUE(indexed->flags & Lump::HAS_OCTREE);

    const qvBox box{{3.2f, -1.0f, 2.7f}, {11.6f, 0.9f, 13.1f}};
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
    ASSERT_GT(expected.size(), 20u);
    ASSERT_EQ(Gather(&box, indexed, true), 0);
    EXPECT_EQ(keys(list, indexedStrips), expected);
    for (int i = 1; i < list->count; ++i) {
        EXPECT_FALSE(qv_FaceKey_Less(*qv_FaceList_At(list, i), *qv_FaceList_At(list, i - 1))) << i;
    }
    EXPECT_EQ(qv_FaceList_At(list, 0)->owner, indexedStrips[3]);  // the lowest recorded id first
    const auto first = order(list);
    ASSERT_EQ(Gather(&box, indexed, true), 0);
    EXPECT_EQ(order(list), first);
}

TEST(FaceKeys, OrderByWhatEveryProcessSharesNeverByAddress) {
    // Each pair of lumps and owners lies in the heap in the opposite order of its key: the second of
    // each pair sorts first.
    struct Case {
        const char* what;
        std::uint32_t uid[2];
        const char* name[2];
        bool owned[2];
        int triangle[2];
        float x[2];
    };
    const Case cases[] = {
        {"owned lumps before unowned ones", {1, 2}, {"a", "b"}, {false, true}, {0, 0}, {0, 0}},
        {"by recorded id", {7, 3}, {"a", "b"}, {true, true}, {0, 0}, {0, 0}},
        {"by name", {4, 4}, {"wall", "floor"}, {true, true}, {0, 0}, {0, 0}},
        {"by triangle", {0, 0}, {"holder", "holder"}, {false, false}, {9, 2}, {0, 0}},
        {"by where the face lies", {0, 0}, {nullptr, nullptr}, {false, false}, {3, 3}, {1.5f, -2.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Lump lumps[2];
        int owners[2] = {};
        qvFace faces[2] = {};
        for (int k = 0; k < 2; ++k) {
            lumps[k].uid = c.uid[k];
            if (c.name[k]) lumps[k].SetName(c.name[k]);
            lumps[k].owner = c.owned[k] ? &owners[1 - k] : nullptr;
            faces[k].owner = &lumps[k];
            faces[k].triangle = c.triangle[k];
            faces[k].vertices[0].x = c.x[k];
        }
        EXPECT_TRUE(qv_FaceKey_Less(faces[1], faces[0]));
        EXPECT_FALSE(qv_FaceKey_Less(faces[0], faces[1]));
    }
    // Within one lump, by triangle; a face is never before itself.
    Lump a("a");
    qvFace fa{}, fa2{};
    fa.owner = fa2.owner = &a;
    fa.triangle = 5;
    fa2.triangle = 2;
    EXPECT_TRUE(qv_FaceKey_Less(fa2, fa));
    EXPECT_FALSE(qv_FaceKey_Less(fa, fa2));
    EXPECT_FALSE(qv_FaceKey_Less(fa, fa));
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
    near->listNext = second;
    second->listNext = bound;
    qvDynCache* cache = qv_DynCache_Create(nullptr, nullptr, 4, false, 0, false, 0, 0, 0, 0);
    cache->gatherPlacement = At(0, 0, 30);  // 30 above both lumps' z range [0, 1]
    cache->gatherBox = {{-1, -1, -40}, {2, 2, 2}};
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
    cache->gatherBox = {{1.5f, -1, -40}, {2, 2, 2}};  // beside the lumps
    qv_Dynamics_WakeLumpsInCaches(near, cache);
    EXPECT_TRUE(spy.calls.empty());
    near->listNext = second->listNext = nullptr;
    bound->physicsObject = nullptr;
    qv_DynCache_Free(cache);
}

// ---- Vertices and face-list contact ---------------------------------------------------------------------

TEST_F(CollisionQueryTest, VertexGathersKeepTheVerticesInsideTheBox) {
    Lump* root = Root();
    Lump* holder = Holder(root, {{0.5f, 0.5f, 0.5f}, {3, 0.5f, 0.5f}, {0.5f, 0.5f, 3}}, At(0.25f, 0, 0));
    qvVertexList* vertices = qv_VertexList_Create(1, 4);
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
    EXPECT_EQ(qv_CollisionQuery_GatherVertices(&kUnit, root, nullptr, vertices, 0xFF, 17), 0);
    qv_VertexList_Free(vertices);
}

TEST_F(CollisionQueryTest, HierarchiesMeetFaceListsWhereTheirTrianglesCrossAFace) {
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
        EXPECT_FALSE(qv_Lump_IntersectsFaceList(root, list, &lifted));
    }
}

TEST(PolygonClipping, KeepsTheSideAskedForAndCutsAtTheBound) {
    qvV3 polygon[kQvPolygonMaxPoints] = {{0, 0, 0}, {2, 0, 0}, {0, 2, 0}};
    int count = 3;
    qv_Polygon_ClipMax(polygon, &count, 1.0f, 0);
    ASSERT_EQ(count, 4);
    for (int i = 0; i < count; ++i) EXPECT_LE(polygon[i].x, 1.0f);
    qv_Polygon_ClipMin(polygon, &count, 1.5f, 1);
    ASSERT_EQ(count, 3);
    for (int i = 0; i < count; ++i) EXPECT_GE(polygon[i].y, 1.5f);
    qv_Polygon_ClipMin(polygon, &count, 5.0f, 2);
    EXPECT_EQ(count, 0);
    EXPECT_FALSE(qv_Triangle_SurvivesBoxClip({2, 0, 0}, {3, 0, 0}, {2, 1, 0}, kUnit));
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
    const qvM34 crossing = At(0.5f, 0.2f, 0.5f);
    const qvM34 above = At(0.5f, 0.55f, 0.5f);
    qv_Lump_GetHooks().shapeOverlapsHierarchy = nullptr;
    EXPECT_FALSE(Lump::ShapeOverlapsHierarchy(root, shape, crossing, 0.0f, 0));  // no physics, no geometry
    qv_CollisionQuery_InstallLumpHooks();
    EXPECT_TRUE(Lump::ShapeOverlapsHierarchy(root, shape, crossing, 0.0f, 0));
    EXPECT_FALSE(Lump::ShapeOverlapsHierarchy(root, shape, above, 0.0f, 0));
    EXPECT_TRUE(Lump::ShapeOverlapsHierarchy(root, shape, above, 0.1f, 0));  // the margin reaches the floor
    const qvM34 besideTheFar = At(50.5f, 9.2f, 0.5f);
    EXPECT_TRUE(Lump::ShapeOverlapsHierarchy(root, shape, besideTheFar, 0.0f, 0));
    shape->Release();
}

// ---- The collision cache gathers through the query ------------------------------------------------------

TEST_F(CollisionQueryTest, CacheUpdatesGatherTheLevelAndGatherAgainOnlyWhenTheBodyLeaves) {
    Lump* level = Root();
    std::vector<qvV3> corners;
    for (int i = 0; i < 10; ++i) {
        const auto x = static_cast<float>(i);
        corners.insert(corners.end(), {{x, 0, 0}, {x, 0, 1}, {x + 1, 0, 0}});
    }
    Holder(level, corners);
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
    ASSERT_EQ(qv_DynCache_Update(cache, body, At(2.55f, 0, 0.25f), nullptr, nullptr, nullptr, &refreshed, false), 0);
    EXPECT_EQ(refreshed, 0);
    ASSERT_EQ(qv_DynCache_Update(cache, body, At(4.0f, 0, 0.25f), nullptr, nullptr, nullptr, &refreshed, false), 0);
    EXPECT_EQ(refreshed, 1);
    ASSERT_EQ(qv_DynCache_GetFaces(cache)->count, 2);
    EXPECT_EQ(qv_FaceList_At(qv_DynCache_GetFaces(cache), 0)->triangle, 3);
    qv_DynCache_Free(cache);
    qv_FaceList_Free(page);
}

}  // namespace qv_collisionquery_test

// Contact-list and body-tree queries.
namespace {
using namespace qv_physics_test;

class RowQueriesTest : public PhysicsTest {
protected:
    void TearDown() override {
        ClearActiveLinks();
        PhysicsTest::TearDown();
    }
    static qvPhysicsContact Row(qvPhysicsObject* a, qvPhysicsObject* b, std::int32_t kind, float fraction,
                                float impulse) {
        qvPhysicsContact row{};
        row.bodyA = a;
        row.bodyB = b;
        row.kind = kind;
        row.fraction = fraction;
        row.impulse = impulse;
        row.normalA = {0.0f, 1.0f, 0.0f};
        row.normalB = {1.0f, 0.0f, 0.0f};
        return row;
    }
};

TEST_F(RowQueriesTest, PartnersStrongestFractionAndImpulseSums) {
    qvPhysicsObject* a = Body(BodyLump(1));
    qvPhysicsObject* b = Body(BodyLump(2));
    qvPhysicsContact rows[4] = {Row(a, nullptr, 2, 0.1f, 5.0f), Row(a, b, kQvContactVertexFace, 0.4f, 2.0f),
                                Row(b, a, kQvContactVertexFace, 0.6f, 3.0f), Row(a, b, kQvContactAngularRow, 0.9f, 9.0f)};
    qvContactList world_only{nullptr, rows, 1};
    EXPECT_EQ(qv_ContactList_Partner(world_only, a), nullptr);
    qvContactList list{nullptr, rows, 4};
    EXPECT_EQ(qv_ContactList_Partner(list, a), b);
    EXPECT_EQ(qv_ContactList_Partner(list, b), a);
    EXPECT_EQ(qv_ContactList_PartnerLump(list, a), b->lump);
    qvPhysicsContact* pointers[2] = {&rows[2], &rows[1]};
    EXPECT_EQ(qv_Rows_Partner(2, pointers, b), a);

    // Angular rows are left out; the world row has the largest linear impulse.
    EXPECT_FLOAT_EQ(qv_ContactList_StrongestFraction(list, a), 0.1f);
    rows[0].impulse = 0.0f;
    EXPECT_FLOAT_EQ(qv_ContactList_StrongestFraction(list, a), 0.6f);
    rows[1].impulse = rows[2].impulse = -1.0f;
    EXPECT_FLOAT_EQ(qv_ContactList_StrongestFraction(list, a), 0.0f);

    rows[0].impulse = 1.0f;
    rows[1].impulse = 2.0f;
    rows[2].impulse = 3.0f;
    qvV3 total, from_bodies;
    qv_ContactList_ImpulseSums(list, a, &total, &from_bodies);
    EXPECT_FLOAT_EQ(total.y, 1.0f + 2.0f + 9.0f);  // a's normals (normalA) of the rows where it is bodyA
    EXPECT_FLOAT_EQ(total.x, 3.0f);                // and normalB where it is bodyB
    EXPECT_FLOAT_EQ(from_bodies.y, 2.0f + 9.0f);
}

TEST_F(RowQueriesTest, NextInTreeWalksDepthFirstAndStopsAtTheRoot) {
    qvPhysicsObject* r = Body(BodyLump(1));
    qvPhysicsObject* c1 = Body(BodyLump(2));
    qvPhysicsObject* g = Body(BodyLump(3));
    qvPhysicsObject* c2 = Body(BodyLump(4));
    qvPhysicsObject* other_root = Body(BodyLump(5));
    r->activeFirstChild = c1;
    c1->activeParent = c2->activeParent = r;
    c1->activeNext = c2;
    c1->activeFirstChild = g;
    g->activeParent = c1;
    r->activeNext = other_root;  // the next root of the world list is not part of the tree
    std::vector<qvPhysicsObject*> seen;
    for (qvPhysicsObject* at = r; at; at = qv_Body_NextInTree(at, r)) seen.push_back(at);
    EXPECT_EQ(seen, (std::vector<qvPhysicsObject*>{r, c1, g, c2}));
}

}  // namespace

// Segment casts against forms, containment tests, and edges sweeping against moving edges.
namespace {

FormPtr CubeHull(float h) { return MakeHullForm(BoxCornerPoints({{-h, -h, -h}, {h, h, h}})); }

void ExpectCastV3(const qvV3& v, const qvV3& expected, float tolerance = 1e-5f) {
    EXPECT_NEAR(v.x, expected.x, tolerance);
    EXPECT_NEAR(v.y, expected.y, tolerance);
    EXPECT_NEAR(v.z, expected.z, tolerance);
}

const qvBox kCastUnitBox{{-1.0f, -1.0f, -1.0f}, {1.0f, 1.0f, 1.0f}};
const qvV3 kCastUntouched{7.0f, 7.0f, 7.0f};

// ---- Boxes -------------------------------------------------------------------------------------------------

TEST(SegmentCastTest, BoxCodesFractionsAndNormals) {
    struct Case {
        const char* what;
        qvV3 s, e;
        int code;
        float fraction;
        qvV3 point, normal;
    };
    const Case cases[] = {
        {"down onto the top face", {0.0f, 3.0f, 0.0f}, {0.0f, -1.0f, 0.0f}, 2, 0.5f, {0, 1, 0}, {0, -1, 0}},
        {"into the minimum x face", {-3.0f, 0.5f, 0.0f}, {0.0f, 0.5f, 0.0f}, 5, 2.0f / 3.0f, {-1, 0.5f, 0}, {1, 0, 0}},
        {"on a face plane but outside the y range is not inside", {1.0f, 2.0f, 0.0f}, {1.0f, 0.0f, 0.0f}, 2, 0.5f,
         {1, 1, 0}, {0, -1, 0}},
        {"equal parameters choose the lower axis", {-2.0f, -2.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, 5, 0.5f, {-1, -1, 0},
         {1, 0, 0}},
        {"parallel outside the slab", {1.005f, -3.0f, 0.0f}, {1.005f, 0.0f, 0.0f}, 0, 9.0f, kCastUntouched, kCastUntouched},
        {"stops short", {0.0f, 3.0f, 0.0f}, {0.0f, 1.5f, 0.0f}, 0, 9.0f, kCastUntouched, kCastUntouched},
    };
    FormPtr box = MakeBoxForm(kCastUnitBox);
    for (const Case& c : cases) {
        qvV3 point = kCastUntouched, normal = kCastUntouched;
        float fraction = 9.0f;
        EXPECT_EQ(qv_Segment_CastForm(c.s, c.e, *box, &point, &fraction, &normal), c.code) << c.what;
        EXPECT_NEAR(fraction, c.fraction, 1e-6f) << c.what;
        ExpectCastV3(point, c.point);
        ExpectCastV3(normal, c.normal);
    }
}

TEST(SegmentCastTest, BoxStartInsideAndTouch) {
    qvV3 point, normal;
    float fraction = 9.0f;
    // Strictly inside all three ranges: -1 with the start point and the fraction untouched.
    EXPECT_EQ(qv_Segment_CastAlignedCuboid({0.9f, 0.9f, 0.9f}, {3.0f, 3.0f, 3.0f}, kCastUnitBox, &point, &fraction), -1);
    ExpectCastV3(point, {0.9f, 0.9f, 0.9f});
    EXPECT_EQ(fraction, 9.0f);
    EXPECT_EQ(qv_Segment_CastAlignedCuboidOrTouch({0, 0, 0}, {3, 0, 0}, kCastUnitBox, &point, &normal, &fraction), -1);
    ExpectCastV3(normal, {0.0f, 0.0f, 1.0f});
    // Ending within 0.01 of the box without crossing: touch, fraction 1, the clamped end.
    EXPECT_EQ(qv_Segment_CastAlignedCuboidOrTouch({1.005f, -3, 0}, {1.005f, 0, 0}, kCastUnitBox, &point, &normal, &fraction),
              kQvSegmentTouch);
    EXPECT_EQ(fraction, 1.0f);
    ExpectCastV3(point, {1.0f, 0.0f, 0.0f});
    ExpectCastV3(normal, {-1.0f, 0.0f, 0.0f});
    EXPECT_EQ(qv_Segment_CastAlignedCuboidOrTouch({1.02f, -3, 0}, {1.02f, 0, 0}, kCastUnitBox, &point, &normal, &fraction), 0);
    // Near an edge the normal leans on both faces.
    EXPECT_EQ(qv_Segment_CastAlignedCuboidOrTouch({3, 1.005f, 0}, {1.005f, 1.005f, 0}, kCastUnitBox, &point, &normal,
                                                  &fraction),
              kQvSegmentTouch);
    ExpectCastV3(normal, {-0.70710677f, -0.70710677f, 0.0f});
}

// A start on the surface touches the box without being inside it: the path enters at fraction 0 through
// the face it moves into (the one it moves into fastest at an edge or corner), or not at all when it
// moves out through a face it lies on.
TEST(SegmentCastTest, AStartOnTheSurfaceTouchesRatherThanStartsInside) {
    struct Case {
        const char* name;
        qvV3 s, e;
        int code;
        qvV3 normal;
    };
    const Case cases[] = {
        {"on the top face, moving in", {0.2f, 1.0f, 0.3f}, {0.2f, 0.6f, 0.3f}, 2, {0, -1, 0}},
        {"on the top face, moving out", {0.2f, 1.0f, 0.3f}, {0.2f, 1.4f, 0.3f}, 0, {}},
        {"on the minimum x face, moving in", {-1.0f, 0.0f, 0.0f}, {-0.5f, 0.1f, 0.0f}, 5, {1, 0, 0}},
        {"on a top corner, falling", {1.0f, 1.0f, 1.0f}, {1.0f, 0.6f, 1.0f}, 2, {0, -1, 0}},
        {"on a top corner, falling and drifting in", {1.0f, 1.0f, 1.0f}, {0.99f, 0.6f, 0.995f}, 2, {0, -1, 0}},
        {"on a side edge, pushed sideways", {1.0f, 0.0f, 1.0f}, {0.5f, 0.0f, 0.9f}, 1, {-1, 0, 0}},
        {"on a top corner, rising while drifting in", {1.0f, 1.0f, 1.0f}, {0.99f, 1.4f, 0.99f}, 0, {}},
        {"on an edge, moving along the face into the box", {-1.0f, 0.5f, 1.0f}, {1.0f, 0.5f, 1.0f}, 5, {1, 0, 0}},
    };
    for (const Case& c : cases) {
        qvV3 point{}, normal{};
        float fraction = 9.0f;
        EXPECT_EQ(qv_Segment_CastAlignedCuboidOrTouch(c.s, c.e, kCastUnitBox, &point, &normal, &fraction), c.code) << c.name;
        if (c.code <= 0) continue;
        EXPECT_EQ(fraction, 0.0f) << c.name;
        ExpectCastV3(point, c.s);
        ExpectCastV3(normal, c.normal);
    }
    // Lying on the face without moving into it: touching at the end of the path, not inside.
    qvV3 point{}, normal{};
    float fraction = 9.0f;
    EXPECT_EQ(qv_Segment_CastAlignedCuboidOrTouch({0, 1, 0}, {0.3f, 1, 0}, kCastUnitBox, &point, &normal, &fraction),
              kQvSegmentTouch);
    ExpectCastV3(normal, {0, -1, 0});
    EXPECT_EQ(qv_Segment_CastAlignedCuboidOrTouch({0, 1, 0}, {0, 1, 0}, kCastUnitBox, &point, &normal, &fraction),
              kQvSegmentTouch);
}

// ---- Hulls -------------------------------------------------------------------------------------------------

TEST(SegmentCastTest, HullCastEntersThroughAFace) {
    FormPtr hull = CubeHull(1.0f);
    qvV3 point, normal;
    float fraction = 9.0f;
    const int code = qv_Segment_CastForm({3, 0, 0}, {0, 0, 0}, *hull, &point, &fraction, &normal);
    ASSERT_GT(code, 0);
    EXPECT_NEAR(fraction, 2.0f / 3.0f, 1e-6f);
    ExpectCastV3(point, {1.0f, 0.0f, 0.0f});
    ExpectCastV3(normal, {-1.0f, 0.0f, 0.0f});
    ExpectCastV3(hull->poly.planes[code - 1].n, {1.0f, 0.0f, 0.0f});
    // Inflated by 0.5 the face is met earlier.
    EXPECT_EQ(qv_Segment_CastPolyhedron({3, 0, 0}, {0, 0, 0}, *hull, &point, 0.5f, &fraction), code);
    EXPECT_NEAR(fraction, 0.5f, 1e-6f);
    // A plane reached only after the segment's end, or a segment passing beside the hull: 0.
    EXPECT_EQ(qv_Segment_CastPolyhedron({5, 0, 0}, {3, 0, 0}, *hull, &point, 0.0f, &fraction), 0);
    EXPECT_EQ(qv_Segment_CastPolyhedron({3, 2, 0}, {-3, 2, 0}, *hull, &point, 0.0f, &fraction), 0);
}

TEST(SegmentCastTest, HullStartInsideAndTouch) {
    FormPtr hull = CubeHull(1.0f);
    qvV3 point, normal;
    float fraction = 9.0f;
    EXPECT_EQ(qv_Segment_CastPolyhedron({0.5f, 0, 0}, {3, 0, 0}, *hull, &point, 0.0f, &fraction), -1);
    EXPECT_EQ(fraction, 0.0f);
    EXPECT_EQ(qv_Segment_CastPolyhedronOrTouch({0.5f, 0, 0}, {3, 0, 0}, *hull, &point, &normal, &fraction), -1);
    ExpectCastV3(normal, {1.0f, 0.0f, 0.0f});
    EXPECT_EQ(qv_Segment_CastFormOrTouch({3, 0, 0}, {1.005f, 0, 0}, *hull, &point, &normal, &fraction), kQvSegmentTouch);
    EXPECT_EQ(fraction, 1.0f);
    ExpectCastV3(normal, {-1.0f, 0.0f, 0.0f});
    EXPECT_EQ(qv_Segment_CastFormOrTouch({3, 0, 0}, {1.02f, 0, 0}, *hull, &point, &normal, &fraction), 0);
    // A start on a face is not inside: moving in it enters there at once, moving out or along it it
    // crosses nothing (along it, it touches at the end).
    EXPECT_GT(qv_Segment_CastPolyhedron({1, 0.2f, 0}, {0.5f, 0.2f, 0}, *hull, &point, 0.0f, &fraction), 0);
    EXPECT_EQ(fraction, 0.0f);
    EXPECT_EQ(qv_Segment_CastPolyhedron({1, 0.2f, 0}, {1.5f, 0.2f, 0}, *hull, &point, 0.0f, &fraction), 0);
    EXPECT_EQ(qv_Segment_CastPolyhedron({1, 0.2f, 0}, {1, 0.5f, 0}, *hull, &point, 0.0f, &fraction), 0);
    EXPECT_EQ(qv_Segment_CastPolyhedronOrTouch({1, 0.2f, 0}, {1, 0.5f, 0}, *hull, &point, &normal, &fraction), kQvSegmentTouch);
    ExpectCastV3(normal, {-1.0f, 0.0f, 0.0f});
}

TEST(SegmentCastTest, PointInHullAndSphereOverlap) {
    FormPtr hull = CubeHull(1.0f);
    qvV3 point, normal;
    EXPECT_EQ(qv_Point_InPolyhedron(*hull, {1.008f, 0, 0}, &point, &normal), kQvSegmentTouch);
    ExpectCastV3(normal, {-1.0f, 0.0f, 0.0f});
    EXPECT_EQ(qv_Point_InPolyhedron(*hull, {1.02f, 0, 0}, &point, &normal), 0);
    EXPECT_EQ(qv_Point_InPolyhedron(*hull, {1.005f, 1.005f, 0}, &point, &normal), kQvSegmentTouch);
    ExpectCastV3(normal, {-0.70710677f, -0.70710677f, 0.0f});
    // Inside: the face with the smallest depth.
    EXPECT_EQ(qv_Point_InPolyhedron(*hull, {0, 0, -0.9f}, &point, &normal), kQvSegmentTouch);
    ExpectCastV3(normal, {0.0f, 0.0f, 1.0f});

    struct Case {
        qvV3 centre;
        int result;
        qvV3 normal;
    };
    const Case cases[] = {
        {{1.3f, 0, 0}, kQvSegmentTouch, {-1, 0, 0}},
        {{1.6f, 0, 0}, 0, {}},
        {{1.3f, 1.3f, 0}, kQvSegmentTouch, {-0.70710677f, -0.70710677f, 0}},  // 0.42 from the edge
        {{1.4f, 1.4f, 0}, 0, {}},                                             // 0.57 from the edge
        {{1.25f, 1.25f, 1.25f}, kQvSegmentTouch, {-0.57735026f, -0.57735026f, -0.57735026f}},
        {{1.3f, 1.3f, 1.3f}, 0, {}},  // 0.52 from the corner
    };
    for (const Case& c : cases) {
        const int result = qv_Sphere_OverlapPolyhedron(*hull, c.centre, 0.5f, &point, &normal);
        EXPECT_EQ(result, c.result) << c.centre.x << "," << c.centre.y << "," << c.centre.z;
        if (result) {
            ExpectCastV3(normal, c.normal);
            ExpectCastV3(point, c.centre);
        }
    }
}

TEST(SegmentCastTest, HullsWithMoreThan512FacesAreServedWhole) {
    // 400 points on the unit sphere: a hull of some 800 faces, beyond any fixed table of 512.
    FormPtr hull = MakeHullForm(SpherePoints(400, 5u, 1.0f));
    ASSERT_GT(hull->poly.num_planes, 512);
    qvV3 point, normal;
    float fraction = 9.0f;
    for (const qvV3& dir : {qvV3{1, 0, 0}, qvV3{0, -1, 0}, qvV3{0.6f, 0, 0.8f}}) {
        const qvV3 s{3 * dir.x, 3 * dir.y, 3 * dir.z};
        const int code = qv_Segment_CastPolyhedron(s, {0, 0, 0}, *hull, &point, 0.0f, &fraction);
        ASSERT_GT(code, 0);
        EXPECT_LE(code, hull->poly.num_planes);
        // The hull lies inside the sphere and close to it: the entry is a little under 1 from the centre.
        const float r = std::sqrt(qv_V3_Dot(point, point));
        EXPECT_GT(r, 0.9f);
        EXPECT_LE(r, 1.0001f);
        EXPECT_NEAR(qv_V3_Dot(hull->poly.planes[code - 1].n, point), hull->poly.planes[code - 1].d, 1e-4f);
    }
    EXPECT_EQ(qv_Sphere_OverlapPolyhedron(*hull, {1.2f, 0, 0}, 0.3f, &point, &normal), kQvSegmentTouch);
    EXPECT_EQ(qv_Sphere_OverlapPolyhedron(*hull, {1.5f, 0, 0}, 0.3f, &point, &normal), 0);
    EXPECT_EQ(qv_Point_InPolyhedron(*hull, {0.5f, 0.5f, 0}, &point, &normal), kQvSegmentTouch);
}

TEST(SegmentCastTest, SmallTests) {
    qvV3 closest;
    EXPECT_TRUE(qv_Sphere_OverlapAlignedCuboid({1.5f, 0, 0}, kCastUnitBox, 0.25f, &closest));
    ExpectCastV3(closest, {1.0f, 0.0f, 0.0f});
    EXPECT_FALSE(qv_Sphere_OverlapAlignedCuboid({1.5f, 0, 0}, kCastUnitBox, 0.2f, &closest));  // the limit is squared
    EXPECT_TRUE(qv_Point_NearSegment({0.5f, 0.1f, 0}, {0, 0, 0}, {1, 0, 0}, 0.2f));
    EXPECT_FALSE(qv_Point_NearSegment({0.5f, 0.3f, 0}, {0, 0, 0}, {1, 0, 0}, 0.2f));
    EXPECT_FALSE(qv_Point_NearSegment({1.1f, 0.0f, 0}, {0, 0, 0}, {1, 0, 0}, 0.2f));
}

// ---- Spheres and capsules ----------------------------------------------------------------------------------

TEST(SegmentCastTest, SphereCastAndTouch) {
    FormPtr sphere = MakeSphereForm({0, 0, 0}, 1.0f);
    qvV3 point = kCastUntouched, normal = kCastUntouched;
    float fraction = 9.0f;
    EXPECT_EQ(qv_Segment_CastSphere({0, 0, 0.5f}, {0, 0, 3}, *sphere, &point, &normal, &fraction), -1);
    EXPECT_EQ(fraction, 9.0f);
    ExpectCastV3(point, kCastUntouched);
    EXPECT_EQ(qv_Segment_CastForm({0, 0, 3}, {0, 0, 0}, *sphere, &point, &fraction, &normal), 1);
    EXPECT_NEAR(fraction, 2.0f / 3.0f, 1e-6f);
    ExpectCastV3(point, {0, 0, 1});
    ExpectCastV3(normal, {0, 0, -1});
    // A miss whose entry lies beyond the end still reports that entry.
    EXPECT_EQ(qv_Segment_CastSphere({0, 0, 5}, {0, 0, 4.5f}, *sphere, &point, nullptr, &fraction), 0);
    EXPECT_NEAR(fraction, 8.0f, 1e-5f);
    EXPECT_EQ(qv_Segment_CastSphere({3, 0, 0}, {3, 0, 0}, *sphere, &point, nullptr, &fraction), 0);
    // Ending 0.005 outside the surface touches; 0.011 outside does not.
    fraction = 9.0f;
    EXPECT_EQ(qv_Segment_CastSphereOrTouch({1.005f, 3, 0}, {1.005f, 0, 0}, *sphere, &point, &normal, &fraction),
              kQvSegmentSphereTouch);
    EXPECT_EQ(fraction, 1.0f);
    ExpectCastV3(point, {1, 0, 0});
    ExpectCastV3(normal, {-1, 0, 0});
    EXPECT_EQ(qv_Segment_CastFormOrTouch({1.011f, 3, 0}, {1.011f, 0, 0}, *sphere, &point, &normal, &fraction), 0);
}

TEST(SegmentCastTest, CapsuleCastSideAndCap) {
    FormPtr capsule = MakeCapsuleForm({0, -1, 0}, {0, 1, 0}, 0.5f);
    qvV3 point, normal = kCastUntouched;
    float fraction = 9.0f;
    EXPECT_EQ(qv_Segment_CastTicTac({2, 0, 0}, {0, 0, 0}, *capsule, &point, &normal, &fraction), 1);
    EXPECT_NEAR(fraction, 0.75f, 1e-6f);
    ExpectCastV3(point, {0.5f, 0, 0});
    ExpectCastV3(normal, kCastUntouched);  // the side leaves the normal alone
    // Entering the cylinder above its end: the cap sphere at (0, 1, 0).
    EXPECT_EQ(qv_Segment_CastTicTac({1, 3, 0}, {0, 1, 0}, *capsule, &point, &normal, &fraction), 1);
    EXPECT_NEAR(fraction, 1.0f - std::sqrt(0.05f), 1e-5f);
    ExpectCastV3(normal, {-0.4472136f, -0.8944272f, 0.0f});
    // Along the axis: inside the cylinder's line counts as a start inside.
    EXPECT_EQ(qv_Segment_CastTicTac({0.2f, 5, 0}, {0.2f, 3, 0}, *capsule, &point, &normal, &fraction), -1);
    EXPECT_EQ(qv_Segment_CastTicTac({0.7f, 5, 0}, {0.7f, 3, 0}, *capsule, &point, &normal, &fraction), 0);
}

TEST(SegmentCastTest, KindsTheDispatchersDoNotHandleRaiseAPhysicsError) {
    FormPtr capsule = MakeCapsuleForm({0, -1, 0}, {0, 1, 0}, 0.5f);
    qvV3 point, normal;
    float fraction;
    QV_EXPECT_FATAL_ERROR(qv_Segment_CastForm({2, 0, 0}, {0, 0, 0}, *capsule, &point, &fraction, &normal), "1\\) ");
    QV_EXPECT_FATAL_ERROR(qv_Segment_CastFormOrTouch({2, 0, 0}, {0, 0, 0}, *capsule, &point, &normal, &fraction),
                          "1\\) ");
}

// ---- Moving edges ------------------------------------------------------------------------------------------

class EdgeSweepTest : public ::testing::Test {
protected:
    void SetUp() override {
        record = qvPhysicsContact{};
        record.fraction = 2.0f;
        for (qvPhysicsObject* body : {&moving, &frame_body}) {
            body->worldMatrix = qvM34{};
            body->worldMatrix.m[0][0] = body->worldMatrix.m[1][1] = body->worldMatrix.m[2][2] = 1.0f;
        }
    }
    // Edge A along x through the origin (the level); edge B along z at height y0, moving by vy.
    void Sweep(float y0, float vy, float b_length = 2.0f, qvPhysicsObject* frame = nullptr) {
        a0 = {-1, 0, 0};
        da = {2, 0, 0};
        b0 = {0, y0, -1};
        pair = qvEdgePair{};
        pair.edgeAStart = &a0;
        pair.edgeADir = &da;
        pair.edgeBStart = &b0;
        pair.edgeBDir = {0, 0, b_length};
        pair.edgeBMotion = {0, vy, 0};
        pair.edgeBDirChange = {0, 0, 0};
        pair.contact = &record;
        pair.bodyOfB = &moving;
        pair.bodyOfA = frame;
        qv_Edge_SweepMovingEdge(&pair);
    }
    qvV3 a0, da, b0;
    qvEdgePair pair;
    qvPhysicsContact record;
    qvPhysicsObject moving, frame_body;
};

TEST_F(EdgeSweepTest, CrossingEdgesGiveTheCrossing) {
    Sweep(0.5f, -1.0f);
    EXPECT_NEAR(record.fraction, 0.5f, 1e-6f);
    ExpectCastV3(record.normalA, {0, 1, 0});  // from edge A towards where B came from
    ExpectCastV3(record.normalB, {0, 1, 0});
    ExpectCastV3(record.pointA, {0, 0.5f, 0});
    ExpectCastV3(record.pointB, {0, 0, 0});
    // Coming from below, the normal points down.
    SetUp();
    Sweep(-0.5f, 1.0f);
    ExpectCastV3(record.normalA, {0, -1, 0});
    // An earlier fraction in the record stays.
    SetUp();
    record.fraction = 0.3f;
    Sweep(0.5f, -1.0f);
    EXPECT_EQ(record.fraction, 0.3f);
}

TEST_F(EdgeSweepTest, RestingAtTheEndOfTheStep) {
    struct Case {
        const char* what;
        float y0, y1;
        bool frame;
        float fraction;
    };
    const Case cases[] = {
        {"ends 0.005 apart", 0.5f, 0.005f, false, 1.0f},
        {"ends 0.02 apart", 0.5f, 0.02f, false, 2.0f},
        {"started nearly coplanar with a level edge", 0.0002f, 0.005f, false, 1.1f},
        {"started nearly coplanar with a body's edge", 0.0002f, 0.005f, true, 1.0f},
    };
    for (const Case& c : cases) {
        SetUp();
        Sweep(c.y0, c.y1 - c.y0, 2.0f, c.frame ? &frame_body : nullptr);
        EXPECT_NEAR(record.fraction, c.fraction, 1e-6f) << c.what;
        if (record.fraction < 2.0f) {
            ExpectCastV3(record.pointB, {0, 0, 0});
            ExpectCastV3(record.normalA, {0, 1, 0});
        }
    }
}

TEST_F(EdgeSweepTest, CoplanarEdgesReachTheRestingTest) {
    // Both edges in the plane z = 0 the whole step: f is identically 0.
    a0 = {0, 0, 0};
    da = {1, 0, 0};
    b0 = {0.5f, -1, 0};
    pair = qvEdgePair{};
    pair.edgeAStart = &a0;
    pair.edgeADir = &da;
    pair.edgeBStart = &b0;
    pair.edgeBDir = {0, 1, 0};
    pair.edgeBMotion = {0.1f, 0, 0};
    pair.contact = &record;
    pair.bodyOfB = &moving;
    qv_Edge_SweepMovingEdge(&pair);
    EXPECT_NEAR(record.fraction, 1.1f, 1e-6f);
}

TEST_F(EdgeSweepTest, EndTolerances) {
    // B's crossing point lies 0.0005 past its end: bare edges refuse it, capsule axes take it.
    Sweep(0.5f, -1.0f, 1.0f / 1.0005f);
    EXPECT_EQ(record.fraction, 2.0f);
    const qvV3 db{0, 0, 1.0f / 1.0005f};
    const int result = qv_Axis_SweepMovingAxis(a0, da, 0.1f, 0.1f, b0, db, {0, -1, 0}, {0, 0, 0}, &record, nullptr,
                                               &moving);
    EXPECT_EQ(result, 1);
    EXPECT_NEAR(record.fraction, 0.3f, 1e-4f);
    ExpectCastV3(record.normalA, {0, 1, 0}, 1e-4f);  // from the level towards the moving body
    ExpectCastV3(record.pointA, {0, 0.4f, 0}, 1e-3f);  // B's material point, moved by the radius
}

TEST_F(EdgeSweepTest, CapsuleAxes) {
    const qvV3 a0{-1, 0, 0}, da{2, 0, 0}, b0{0, 0.5f, -1}, db{0, 0, 2};
    // Parallel axes: -1, the record untouched.
    EXPECT_EQ(qv_Axis_SweepMovingAxis(a0, da, 0.1f, 0.1f, {0, 0.5f, 0}, {1, 0, 0}, {0, -1, 0}, {0, 0, 0}, &record,
                                      nullptr, &moving),
              -1);
    EXPECT_EQ(record.fraction, 2.0f);
    // Ending just outside the reach (0.205 for 0.2): resting at 1.05; 0.22: nothing.
    EXPECT_EQ(qv_Axis_SweepMovingAxis(a0, da, 0.1f, 0.1f, b0, db, {0, -0.295f, 0}, {0, 0, 0}, &record, nullptr, &moving),
              1);
    EXPECT_NEAR(record.fraction, 1.05f, 1e-6f);
    record.fraction = 2.0f;
    EXPECT_EQ(qv_Axis_SweepMovingAxis(a0, da, 0.1f, 0.1f, b0, db, {0, -0.28f, 0}, {0, 0, 0}, &record, nullptr, &moving),
              0);
    EXPECT_EQ(record.fraction, 2.0f);
    // The lines meet beyond the segments: -1 for the caller's end spheres.
    EXPECT_EQ(qv_Axis_SweepMovingAxis(a0, da, 0.1f, 0.1f, {3, 0.5f, -1}, db, {0, -1, 0}, {0, 0, 0}, &record, nullptr,
                                      &moving),
              -1);
    // The skin variant reaches 0.21 by the end of the step.
    float roots[4], end_value;
    EXPECT_EQ(qv_Quartic_AxisDistanceSkin(b0, {0, -0.295f, 0}, 0.2f, a0, qv_V3_CrossOf(db, da), {0, 0, 0}, roots,
                                          &end_value),
              1);
    EXPECT_EQ(qv_Quartic_AxisDistance(b0, {0, -0.295f, 0}, 0.2f, a0, qv_V3_CrossOf(db, da), {0, 0, 0}, roots, &end_value),
              0);
    // Starting within reach gives the complement of the root count.
    EXPECT_EQ(qv_Quartic_AxisDistance({0, 0.1f, -1}, {0, 0.5f, 0}, 0.2f, a0, qv_V3_CrossOf(db, da), {0, 0, 0}, roots,
                                      &end_value),
              ~1);
}

}  // namespace

// The sphere query over the default world's bodies: which bodies' world boxes come within a radius.
namespace {

class SphereQueryTest : public qv_physics_test::PhysicsTest {};

TEST_F(SphereQueryTest, ListsTheBodiesWhoseWorldBoxesMeetTheSphere) {
    // Unit boxes at x = 0, 3 and 10; the one at 3 turned 45 degrees, so its box reaches 0.707 out.
    QV::Lump* near = BodyLump(1);
    QV::Lump* turned = BodyLump(2);
    QV::Lump* far = BodyLump(3);
    QV::Lump* shapeless = BodyLump(4, false);
    qvM34 m;
    qv_M34_SetRotateY(&m, 45.0f);
    m.m[3][0] = 3.0f;
    turned->SetMatrix(m);
    far->SetPosition(qvV3{10.0f, 0.0f, 0.0f});
    for (QV::Lump* lump : {near, turned, far, shapeless}) {
        ASSERT_EQ(qv_Physics_AddToWorld(world, lump, nullptr, nullptr, 0), 0);
    }
    struct Case {
        qvV3 centre;
        float radius;
        std::vector<QV::Lump*> found;
    };
    const Case cases[] = {
        {{0.0f, 0.0f, 0.0f}, 0.1f, {near}},            // inside a box
        {{1.5f, 0.0f, 0.0f}, 0.8f, {turned}},          // 0.79 from the turned box, 1.0 from the near one
        {{1.5f, 0.0f, 0.0f}, 0.75f, {}},               // short of both
        {{10.0f, 2.0f, 0.0f}, 1.5f, {far}},
        {{-50.0f, 0.0f, 0.0f}, 5.0f, {}},
    };
    for (const Case& c : cases) {
        std::vector<QV::Lump*> out;
        qv_World_QuerySphere(c.centre, c.radius, &out);
        std::vector<QV::Lump*> expected = c.found;
        std::sort(out.begin(), out.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(out, expected) << c.centre.x << " r " << c.radius;
    }
    // The output is appended to, not replaced.
    std::vector<QV::Lump*> out{far};
    qv_World_QuerySphere(qvV3{}, 0.1f, &out);
    EXPECT_EQ(out.size(), 2u);
}

}  // namespace

// Form sweep tests: the elementary time-of-impact tests and the dispatch over form pairs.
namespace {

ShapePtr SweepShape(std::initializer_list<qvForm*> forms) {
    ShapePtr shape(qv_Shape_Create(0));
    for (qvForm* form : forms) shape->AppendForm(form);
    shape->UpdateBounds(false);
    return shape;
}

// Runs a sweep of B over A and returns the fraction.
float SweepOf(qvForm* a, qvForm* b, const qvV3& d) {
    ShapePtr sa = SweepShape({a}), sb = SweepShape({b});
    return qv_Shape_SweepFraction(sa.get(), sb.get(), d);
}

TEST(FormSweep, SpheresMeetHalfWayOrNever) {
    FormPtr a = MakeSphereForm({4, 0, 0}, 1), b = MakeSphereForm({0, 0, 0}, 1);
    ShapePtr sa = SweepShape({a.get()}), sb = SweepShape({b.get()});
    float fraction = 0;
    EXPECT_TRUE(qv_Shape_Sweep(sa.get(), sb.get(), {4, 0, 0}, &fraction));
    EXPECT_FLOAT_EQ(fraction, 0.5f);
    EXPECT_FALSE(qv_Shape_Sweep(sa.get(), sb.get(), {-4, 0, 0}, &fraction));
    EXPECT_EQ(fraction, 2.0f);
    ShapePtr empty(qv_Shape_Create(0));
    EXPECT_FALSE(qv_Shape_Sweep(sa.get(), empty.get(), {4, 0, 0}, &fraction));
    EXPECT_EQ(fraction, 2.0f);
}

TEST(FormSweep, PointsAgainstAPlaneHitOnlyFromTheFront) {
    const qvV3 points[] = {{0, 1, 0}, {3, -1, 0}};
    float t = 2.0f;
    qv_FormSweep_PlanePoints({0, 1, 0}, 0, points, 2, {0, -2, 0}, &t);
    EXPECT_FLOAT_EQ(t, 0.5f) << "the point 1 in front, moving twice its distance";
    t = 2.0f;
    qv_FormSweep_PlanePoints({0, 1, 0}, 0, points + 1, 1, {0, -2, 0}, &t);
    EXPECT_EQ(t, 2.0f) << "behind the plane";
    t = 2.0f;
    qv_FormSweep_PlanePoints({0, 1, 0}, 0, points, 1, {0, 2, 0}, &t);
    EXPECT_EQ(t, 2.0f) << "moving away";

    FormPtr plane = MakeHalfSpaceForm({0, 1, 0}, 0);
    FormPtr box = MakeBoxForm({{-0.5f, 1, -0.5f}, {0.5f, 2, 0.5f}});
    EXPECT_FLOAT_EQ(SweepOf(plane.get(), box.get(), {0, -2, 0}), 0.5f);
    EXPECT_FLOAT_EQ(SweepOf(box.get(), plane.get(), {0, 2, 0}), 0.5f) << "the same pair the other way round";
    FormPtr ball = MakeSphereForm({0, 3, 0}, 1);
    EXPECT_FLOAT_EQ(SweepOf(plane.get(), ball.get(), {0, -4, 0}), 0.5f);
    FormPtr aligned = MakeAlignedHalfSpaceForm(QV_FORM_AXIS_Y_PLUS, 0);
    EXPECT_FLOAT_EQ(SweepOf(aligned.get(), box.get(), {0, -2, 0}), 0.5f);
}

TEST(FormSweep, PairsWithoutARoutineAddNothing) {
    FormPtr crushable(qv_Form_New(QV_FORM_CRUSHABLE_CUBOID));
    FormPtr sphere = MakeSphereForm({0, 0, 0}, 1);
    FormPtr plane = MakeHalfSpaceForm({0, 1, 0}, 0), plane2 = MakeAlignedHalfSpaceForm(QV_FORM_AXIS_Y_MINUS, 5);
    FormPtr null_form(new qvForm());
    EXPECT_EQ(SweepOf(crushable.get(), sphere.get(), {0, -10, 0}), 2.0f);
    EXPECT_EQ(SweepOf(plane.get(), plane2.get(), {0, -10, 0}), 2.0f);
    EXPECT_EQ(SweepOf(null_form.get(), sphere.get(), {0, -10, 0}), 2.0f);
}

TEST(FormSweep, PairsOfEachFamilyFindTheFirstContact) {
    // Every case: B starts 2 above A's top (gap 2) and moves down by 4: fraction 0.5.
    FormPtr box = MakeBoxForm({{-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}});
    FormPtr box_above = MakeBoxForm({{-0.5f, 2.5f, -0.5f}, {0.5f, 3.5f, 0.5f}});
    FormPtr hull_above = MakeHullForm(BoxCornerPoints({{-0.4f, 2.5f, -0.4f}, {0.4f, 3.5f, 0.4f}}));
    FormPtr hull = MakeHullForm(BoxCornerPoints({{-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}}));
    FormPtr sphere = MakeSphereForm({0, 0, 0}, 0.5f);
    FormPtr sphere_above = MakeSphereForm({0, 3.0f, 0}, 0.5f);
    FormPtr capsule = MakeCapsuleForm({-1, 0, 0}, {1, 0, 0}, 0.5f);
    FormPtr capsule_above = MakeCapsuleForm({0, 3, -1}, {0, 3, 1}, 0.5f);
    FormPtr cuboid = MakeCuboidForm({{-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}}, Translation({0, 0, 0}));
    FormPtr cuboid_above = MakeCuboidForm({{-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}}, Translation({0, 3, 0}));
    const struct {
        const char* what;
        qvForm* a;
        qvForm* b;
    } cases[] = {
        {"box-box", box.get(), box_above.get()},           {"hull-box", hull.get(), box_above.get()},
        {"box-hull", box.get(), hull_above.get()},         {"hull-hull", hull.get(), hull_above.get()},
        {"sphere-box", sphere.get(), box_above.get()},     {"box-sphere", box.get(), sphere_above.get()},
        {"sphere-hull", sphere.get(), hull_above.get()},   {"sphere-sphere", sphere.get(), sphere_above.get()},
        {"capsule-box", capsule.get(), box_above.get()},   {"box-capsule", box.get(), capsule_above.get()},
        {"capsule-hull", capsule.get(), hull_above.get()}, {"capsule-sphere", capsule.get(), sphere_above.get()},
        {"capsule-capsule", capsule.get(), capsule_above.get()},
        {"cuboid-box", cuboid.get(), box_above.get()},     {"box-cuboid", box.get(), cuboid_above.get()},
        {"cuboid-hull", cuboid.get(), hull_above.get()},   {"cuboid-sphere", cuboid.get(), sphere_above.get()},
        {"cuboid-capsule", cuboid.get(), capsule_above.get()}, {"cuboid-cuboid", cuboid.get(), cuboid_above.get()},
    };
    for (const auto& c : cases) EXPECT_NEAR(SweepOf(c.a, c.b, {0, -4, 0}), 0.5f, 1e-5f) << c.what;
    for (const auto& c : cases) EXPECT_EQ(SweepOf(c.a, c.b, {0, 4, 0}), 2.0f) << c.what << " moving away";
}

TEST(FormSweep, RoundedPolyhedraTouchAtTheirRounding) {
    FormPtr rounded = MakeHullForm(BoxCornerPoints({{-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}}),
                                   QV_FORM_ROUNDED_POLYHEDRON, 0.5f);
    FormPtr box_above = MakeBoxForm({{-0.5f, 3.0f, -0.5f}, {0.5f, 4.0f, 0.5f}});  // gap 2 over the rounding
    FormPtr sphere_above = MakeSphereForm({0, 3.5f, 0}, 0.5f);
    FormPtr plane = MakeHalfSpaceForm({0, 1, 0}, -3.0f);
    EXPECT_NEAR(SweepOf(rounded.get(), box_above.get(), {0, -4, 0}), 0.5f, 1e-5f);
    EXPECT_NEAR(SweepOf(rounded.get(), sphere_above.get(), {0, -4, 0}), 0.5f, 1e-5f);
    EXPECT_NEAR(SweepOf(plane.get(), rounded.get(), {0, -4, 0}), 0.5f, 1e-5f) << "rounding 0.5 over y = -3";
}

TEST(FormSweep, AlreadyOverlappingFeaturesGiveNoCandidate) {
    FormPtr a = MakeBoxForm({{-1, -1, -1}, {1, 1, 1}});
    FormPtr b = MakeBoxForm({{-0.5f, 0.5f, -0.5f}, {0.5f, 1.5f, 0.5f}});
    EXPECT_EQ(SweepOf(a.get(), b.get(), {0, 4, 0}), 2.0f);
}

TEST(FormSweep, ParallelCapsulesSideBySideGiveNoSegmentCandidate) {
    float t = 2.0f;
    EXPECT_EQ(qv_FormSweep_SegmentSegment({0, 0, 0}, {1, 0, 0}, 0.5f, {0, 3, 0}, {1, 0, 0}, 0.5f, {0, -4, 0}, &t), 0);
    EXPECT_EQ(t, 2.0f);
    // Crossing segments: an interior hit is accepted (code 0, result 1).
    EXPECT_EQ(qv_FormSweep_SegmentSegment({-1, 0, 0}, {2, 0, 0}, 0.5f, {0, 3, -1}, {0, 0, 2}, 0.5f, {0, -4, 0}, &t), 1);
    EXPECT_NEAR(t, 0.5f, 1e-6f);
}

TEST(FormSweep, ElementaryTestsOnlyLowerTheFraction) {
    float t = 0.25f;
    qv_FormSweep_SphereSphere({0, 0, 0}, {0, 3, 0}, 0.5f, 0.5f, {0, -4, 0}, &t);
    EXPECT_EQ(t, 0.25f) << "a later contact leaves an earlier fraction";
    t = 2.0f;
    qv_FormSweep_PointBox({0, 3, 0}, {0, -4, 0}, {-1, -1, -1}, {1, 1, 1}, &t);
    EXPECT_FLOAT_EQ(t, 0.5f);
    t = 2.0f;
    qv_FormSweep_EdgeEdge({-1, 0, 0}, {2, 0, 0}, {0, 2, -1}, {0, 0, 2}, {0, -4, 0}, &t);
    EXPECT_FLOAT_EQ(t, 0.5f);
    t = 2.0f;
    qv_FormSweep_SphereSegment({0, 0, 0}, {-1, 3, 0}, 1.0f, {2, 0, 0}, {0, -4, 0}, &t);
    EXPECT_FLOAT_EQ(t, 0.5f);
}

}  // namespace

// The world overlap query: whether a shape placed at a pose overlaps a body of the world, with the probe's
// own body, the bodies that ignore its group and the filter's refusals passed over.
namespace {

class WorldOverlapTest : public qv_physics_test::PhysicsTest {
protected:
    void TearDown() override {
        if (probe) probe->Release();
        PhysicsTest::TearDown();
    }
    // A unit box centred at (x, 0, 0).
    static qvM34 At(float x) {
        qvM34 m;
        qv_M34_SetIdentity(&m);
        m.m[3][0] = x;
        return m;
    }
    qvShape* Probe() {
        if (!probe) {
            qvForm* box = qv_Form_CreateBoxFromBounds({{-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}});
            probe = qv_Shape_CreateFromForm(box);
            box->Release();
            probe->UpdateBounds(false);
        }
        return probe;
    }
    qvShape* probe = nullptr;
};

TEST_F(WorldOverlapTest, FindsABodyTheShapeCutsAtThePose) {
    // Unit boxes at x = 0 and 10, and one at x = 3 turned 45 degrees (its corner reaches out to 2.29).
    QV::Lump* near = BodyLump(1);
    QV::Lump* turned = BodyLump(2);
    QV::Lump* far = BodyLump(3);
    qvM34 m;
    qv_M34_SetRotateY(&m, 45.0f);
    m.m[3][0] = 3.0f;
    turned->SetMatrix(m);
    far->SetPosition(qvV3{10.0f, 0.0f, 0.0f});
    for (QV::Lump* lump : {near, turned, far}) {
        ASSERT_EQ(qv_Physics_AddToWorld(world, lump, nullptr, nullptr, 0), 0);
    }
    // The far box ignores the probe's group 2.
    far->physicsObject->groupMasks[1] = 2;
    struct Case {
        float x;
        std::uint32_t mask;
        bool overlaps;
    };
    const Case cases[] = {
        {0.9f, 7, true},    // the boxes share 0.4 to 0.5
        {1.5f, 7, false},   // between the near box and the turned box's corner
        {2.0f, 7, true},    // the turned box's corner inside the probe
        {10.0f, 1, true},
        {10.0f, 2, false},  // the far box ignores group 2
        {10.0f, 7, false},
        {-5.0f, 7, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(qv_World_OverlapQuery(world, *Probe(), At(c.x), nullptr, nullptr, c.mask, nullptr), c.overlaps)
            << c.x << " mask " << c.mask;
    }
    // The probe's own body is not something it overlaps; the filter may turn a body down.
    EXPECT_FALSE(qv_World_OverlapQuery(world, *Probe(), At(0.0f), nullptr, nullptr, 7, near->physicsObject));
    const auto refuse_near = [](const qvPhysicsObject* other, void* user) {
        return other != static_cast<const QV::Lump*>(user)->physicsObject;
    };
    EXPECT_FALSE(qv_World_OverlapQuery(world, *Probe(), At(0.0f), refuse_near, near, 7, nullptr));
    EXPECT_TRUE(qv_World_OverlapQuery(world, *Probe(), At(2.0f), refuse_near, near, 7, nullptr));
    EXPECT_FALSE(qv_World_OverlapQuery(nullptr, *Probe(), At(0.0f), nullptr, nullptr, 7, nullptr));
}

}  // namespace

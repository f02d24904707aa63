// Hierarchy bounds and ray casts: limits, nearest and first hits, face sides, degenerate faces, octrees,
// filters, the hit hook and the detailed hit record.
#include "engine/content/lump/lump_TestSupport.h"
#include "engine/content/lump/qv_LumpRay.h"
#include "engine/content/model/qv_Material.h"
#include "engine/content/model/qv_Model.h"
#include "engine/content/model/qv_ModelFinalise.h"
#include "engine/maths/maths_test_util.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "tests/support/content/scene_fixtures.h"

#include <gtest/gtest.h>

#include <vector>

using QV::Lump;
using QV::LumpRay;
using QV::LumpRayFilter;

namespace qv_lumpraycast_test {

using qv_test::At;
using qv_test::Holder;

// A model of the given triangles whose hits carry barycentric UVs.
QV::Model* Mesh(const std::vector<qvV3>& corners, QV::Material* material = nullptr) {
    return qv_test::Mesh(corners, {.material = material, .cornerUvs = true});
}

// The unit floor triangle in y = 0 facing up: corners (0,0,0), (0,0,1), (1,0,0).
QV::Model* Floor(QV::Material* material = nullptr) { return Mesh({{0, 0, 0}, {0, 0, 1}, {1, 0, 0}}, material); }

// The direction has length 1. With infinite off, the ray is a segment that ends at origin plus
// direction, one unit down.
LumpRay Down(float x, float y, float z, bool infinite = true) { return {{x, y, z}, {0, -1, 0}, static_cast<std::uint8_t>(infinite)}; }

struct Cast {
    bool hit;
    float distance;
    Lump* lump;
    int face;
    qvV3 point;
};

// Runs a cast and gathers its outputs. The lump and face start as values that no cast here gives
// back, so a test can see that they are written even on a miss; the made-up lump pointer is not to
// be followed.
Cast CastRay(Lump* lump, const LumpRay& ray, const LumpRayFilter* filter = nullptr) {
    Cast c{};
    c.lump = reinterpret_cast<Lump*>(1);
    c.face = 99;
    c.hit = Lump::RayIntersect(lump, ray, filter, &c.distance, &c.lump, &c.face, &c.point, nullptr, nullptr);
    return c;
}

}  // namespace qv_lumpraycast_test

using namespace qv_lumpraycast_test;

TEST(LumpRayCast, SegmentsReachTheirEndPointAndMissesLeaveTheEntryValues) {
    Lump root("r");
    Lump* floor = Holder(&root, "f", Floor());
    // From y = 1 the one-unit segment ends at y = 0, in the plane of the floor.
    Cast c = CastRay(&root, Down(0.25f, 1.0f, 0.25f, false));
    EXPECT_TRUE(c.hit) << "the segment ends exactly on the face";
    EXPECT_FLOAT_EQ(c.distance, 1.0f);
    EXPECT_EQ(c.lump, floor);
    EXPECT_EQ(c.face, 0);
    EXPECT_TRUE(QvV3Near(c.point, {0.25f, 0, 0.25f}, 1e-6f));

    c = CastRay(&root, {{0.25f, 2.0f, 0.25f}, {0, -1, 0}, 0});
    EXPECT_FALSE(c.hit) << "a segment ending one unit short";
    // On a miss the distance is the starting limit. For a segment that is slightly over 1, which
    // leaves room for a hit right at its end.
    EXPECT_FLOAT_EQ(c.distance, 1.00001f);
    EXPECT_EQ(c.lump, nullptr);
    EXPECT_EQ(c.face, 0);
    EXPECT_TRUE(QvV3Exact(c.point, {0, 0, 0}));

    // Inside the triangle x + z is at most 1; here it is 1.8.
    c = CastRay(&root, Down(0.9f, 1.0f, 0.9f));
    EXPECT_FALSE(c.hit) << "outside the triangle";
    // An infinite ray starts with the largest float as its limit, so a miss gives that back. Test
    // the result, not the distance.
    EXPECT_EQ(c.distance, 3.4028235e38f);
}

TEST(LumpRayCast, TheNearestHitWinsUnlessTheFirstIsAskedFor) {
    Lump root("r");
    // The farther floor is added first, so the walk finds it at distance 5 and must then replace
    // it with the one at distance 1.
    Holder(&root, "low", Floor(), At(0, -5, 0));
    Lump* high = Holder(&root, "high", Floor(), At(0, -1, 0));
    Cast c = CastRay(&root, Down(0.25f, 0, 0.25f));
    EXPECT_EQ(c.lump, high);
    EXPECT_FLOAT_EQ(c.distance, 1.0f);
    EXPECT_TRUE(QvV3Near(c.point, {0.25f, -1, 0.25f}, 1e-6f));

    // The fields after the mode are mask and value pairs for material, owner and shape owner. They
    // have no effect unless the mode has the matching bit.
    const LumpRayFilter first{QV::kRayFilter_FirstHit, 0, 0, 0, 0, 0, 0};
    c = CastRay(&root, Down(0.25f, 0, 0.25f), &first);
    EXPECT_STREQ(c.lump->name, "low") << "walk order: the first child is tested first";
    EXPECT_FLOAT_EQ(c.distance, 5.0f);
}

TEST(LumpRayCast, FaceSidesFollowTheMaterialOrTheFilter) {
    // The test holds its own reference to each material. The inner block destroys the lumps before
    // these references are released.
    QV::Material* twoSided = new QV::Material("two");
    twoSided->mFlags |= QV::kMaterialFlag_DoubleSided;
    QV::Material* unpickable = new QV::Material("ghost");
    unpickable->mFlags |= QV::kMaterialFlag_Unpickable;
    {
        Lump plain("p");
        Holder(&plain, "f", Floor());
        Lump doubled("d");
        Holder(&doubled, "f", Floor(twoSided));
        Lump ghost("g");
        Holder(&ghost, "f", Floor(unpickable));
        const LumpRay fromBelow{{0.25f, -1, 0.25f}, {0, 1, 0}, 1};
        // With the cull bit the filter decides which sides count, in place of the material.
        // Without the second bit it accepts front faces alone, even on a double-sided material.
        const LumpRayFilter bothSides{QV::kRayFilter_CullByFilter | QV::kRayFilter_BothSides, 0, 0, 0, 0, 0, 0};
        const LumpRayFilter frontOnly{QV::kRayFilter_CullByFilter, 0, 0, 0, 0, 0, 0};
        // From below, the ray meets the back of the floor. The last case shows that an unpickable
        // material overrules a filter that takes both sides.
        const struct {
            Lump* lump;
            const LumpRayFilter* filter;
            bool hit;
        } cases[] = {
            {&plain, nullptr, false},   {&plain, &bothSides, true},    {&doubled, nullptr, true},
            {&doubled, &frontOnly, false}, {&ghost, &bothSides, false},
        };
        for (const auto& c : cases) EXPECT_EQ(CastRay(c.lump, fromBelow, c.filter).hit, c.hit) << c.lump->name << " " << (c.filter ? c.filter->mode : 0);
        EXPECT_FALSE(CastRay(&ghost, Down(0.25f, 1, 0.25f)).hit) << "unpickable faces are ignored from the front too";
    }
    qv_Material_Release(twoSided);
    qv_Material_Release(unpickable);
}

TEST(LumpRayCast, ATinyFaceTakesTheXAxisAsItsNormal) {
    // True normal -X; below the length limit the face counts as facing +X.
    Lump root("r");
    // The edges are 1e-4 long, so their cross product is about (-1e-8, 0, 0), too short to
    // normalise reliably. The rays pass at y = z = 2e-5, well inside the triangle.
    Holder(&root, "tiny", Mesh({{0, 0, 0}, {0, 0, 1e-4f}, {0, 1e-4f, 0}}));
    EXPECT_TRUE(CastRay(&root, {{1, 2e-5f, 2e-5f}, {-1, 0, 0}, 1}).hit);
    EXPECT_FALSE(CastRay(&root, {{-1, 2e-5f, 2e-5f}, {1, 0, 0}, 1}).hit);
}

TEST(LumpRayCast, MaterialAndOwnerFiltersAndSkippedLumps) {
    QV::Material* tagged = new QV::Material("tagged");
    tagged->mRayFilter = 0x30;
    {
        Lump root("r");
        Lump* a = Holder(&root, "a", Floor(tagged), At(0, -1, 0));
        a->ownerType = 32;
        // A face passes when its tag under the mask equals the value: 0x30 & 0xF0 is 0x30, which
        // matches here but not the 0x10 of the next filter.
        const LumpRayFilter wantTag{QV::kRayFilter_Material, 0xF0, 0x30, 0, 0, 0, 0};
        const LumpRayFilter otherTag{QV::kRayFilter_Material, 0xF0, 0x10, 0, 0, 0, 0};
        // The owner type is compared in the same way, under its own mask: 32 & 0xFF is 32, so this
        // one matches and 48 does not.
        const LumpRayFilter vehicles{QV::kRayFilter_Owner, 0, 0, 0xFF, 32, 0, 0};
        const LumpRayFilter peds{QV::kRayFilter_Owner, 0, 0, 0xFF, 48, 0, 0};
        EXPECT_TRUE(CastRay(&root, Down(0.25f, 0, 0.25f), &wantTag).hit);
        EXPECT_FALSE(CastRay(&root, Down(0.25f, 0, 0.25f), &otherTag).hit);
        EXPECT_TRUE(CastRay(&root, Down(0.25f, 0, 0.25f), &vehicles).hit);
        EXPECT_FALSE(CastRay(&root, Down(0.25f, 0, 0.25f), &peds).hit);
        // Each flag is set alone and cleared again, which shows that any one of them is enough to
        // keep the lump out of a cast.
        for (std::uint32_t skip : {std::uint32_t(Lump::NO_RAY_CAST), std::uint32_t(Lump::RAY_SKIP_OBJECT), std::uint32_t(Lump::RAY_SKIP_MODEL)}) {
            a->flags |= skip;
            EXPECT_FALSE(CastRay(&root, Down(0.25f, 0, 0.25f)).hit) << skip;
            a->flags &= ~skip;
        }
        a->flags &= ~Lump::ACTIVE;
        EXPECT_FALSE(CastRay(&root, Down(0.25f, 0, 0.25f)).hit);
    }
    qv_Material_Release(tagged);
}

TEST(LumpRayCast, AnOctreeAnswersForItsWholeSubtree) {
    qv_lumptest::HookSpy spy;
    // The hook is a lambda without captures, so what it records has to be static, and the count is
    // set back for a repeated run.
    static int casts = 0;
    static LumpRayFilter passed{};
    casts = 0;
    qv_Lump_GetHooks().octreeRayCast = [](qvOctree*, const LumpRay&, const LumpRayFilter* filter, float*, Lump**, int*,
                                          float*) {
        ++casts;
        // The odd mode marks a call that came with no filter, telling it apart from a filter whose
        // mode is 0.
        passed = filter ? *filter : LumpRayFilter{0xDEAD, 0, 0, 0, 0, 0, 0};
        return false;
    };
    Lump root("r");
    Lump* holder = Holder(&root, "o", nullptr, At(0, -1, 0));
    Holder(holder, "f", Floor());
    // Any address that is not null will do, because the replaced hook does not look at the octree
    // it is given.
    holder->octree = reinterpret_cast<qvOctree*>(&casts);
    holder->flags |= Lump::HAS_OCTREE;
    EXPECT_FALSE(CastRay(&root, Down(0.25f, 0, 0.25f)).hit) << "the octree missed, the child is not tested";
    EXPECT_EQ(casts, 1);
    EXPECT_EQ(passed.mode, 0xDEADu) << "no filter: none is passed on";
    // The octree's filter is the cast's own, masks and all (not just its mode bits).
    const LumpRayFilter masked{QV::kRayFilter_Material | QV::kRayFilter_Owner, 0xF0, 0x30, 0x0F, 0x02, 0x300, 0x100};
    EXPECT_FALSE(CastRay(&root, Down(0.25f, 0, 0.25f), &masked).hit);
    EXPECT_EQ(casts, 2);
    EXPECT_EQ(std::vector<std::uint32_t>({passed.mode, passed.materialMask, passed.materialValue, passed.ownerMask,
                                          passed.ownerValue, passed.shapeOwnerMask, passed.shapeOwnerValue}),
              std::vector<std::uint32_t>({masked.mode, 0xF0, 0x30, 0x0F, 0x02, 0x300, 0x100}));
    const LumpRayFilter noOctrees{QV::kRayFilter_NoOctrees, 0, 0, 0, 0, 0, 0};
    // With octrees turned off, the walk goes on to the child and finds the floor; the hook's count
    // stays at 2.
    EXPECT_TRUE(CastRay(&root, Down(0.25f, 0, 0.25f), &noOctrees).hit);
    EXPECT_EQ(casts, 2);

    // An octree hit reports the filed lump, placed relative to the starting lump.
    qv_Lump_GetHooks().octreeRayCast = [](qvOctree*, const LumpRay& ray, const LumpRayFilter*, float* limit, Lump** hit,
                                          int* face, float*) {
        *limit = ray.origin.y;  // the ray arrives in the holder's space: (.., 1, ..)
        *hit = nullptr;
        *face = 3;
        return true;
    };
    // The hook leaves the hit lump null, and the cast then reports the octree's holder. The ray
    // starts at y = 0 and the holder is at -1, so in the holder's space it starts at y = 1, which
    // the hook gives as the distance.
    Cast c = CastRay(&root, Down(0.25f, 0, 0.25f));
    EXPECT_TRUE(c.hit);
    EXPECT_EQ(c.lump, holder);
    EXPECT_EQ(c.face, 3);
    EXPECT_FLOAT_EQ(c.distance, 1.0f);
    // The pointer is not a real octree, so flag and pointer are removed before the lumps are
    // destroyed.
    holder->flags &= ~Lump::HAS_OCTREE;
    holder->octree = nullptr;
}

TEST(LumpRayCast, TheHitHookVetoesAndTextureCoordinatesFollowTheWeights) {
    Lump root("r");
    Holder(&root, "f", Floor());
    static int calls = 0;
    calls = 0;
    // The hook is shared by all casts, so the previous one is kept and put back at the end.
    // Returning false rejects a hit: here those with u of 0.5 or more.
    const QV::LumpRayHitHook previous = Lump::SetRayHitHook([](Lump*, int, float, const qvV3&, qvM34*, const qvV2& uv) {
        ++calls;
        return uv.x < 0.5f;
    });
    // Corner 1 (0,0,1) has u = 1, corner 2 (1,0,0) has v = 1.
    qvV2 uv{-1, -1};
    float distance = 0;
    // On this floor u equals z and v equals x. The point (0.25, 0.125) gives u = 0.125, which the
    // hook accepts.
    EXPECT_TRUE(Lump::RayIntersect(&root, Down(0.25f, 1, 0.125f), nullptr, &distance, nullptr, nullptr, nullptr, nullptr, &uv));
    EXPECT_NEAR(uv.x, 0.125f, 1e-6f);
    EXPECT_NEAR(uv.y, 0.25f, 1e-6f);
    // Here z = 0.75 makes u 0.75, so the hook turns down the only face and the cast misses.
    EXPECT_FALSE(Lump::RayIntersect(&root, Down(0.125f, 1, 0.75f), nullptr, &distance, nullptr, nullptr, nullptr, nullptr, &uv));
    EXPECT_EQ(calls, 2);
    const QV::LumpRayHitHook installed = Lump::GetRayHitHook();
    EXPECT_EQ(Lump::SetRayHitHook(previous), installed);
}

TEST(LumpRayCast, DetailedHitsGiveCornersAndNormalsInTheStartingSpace) {
    Lump root("r");
    // The floor stood on its side: its local +Y becomes world +X (rows: X->(0,-1,0), Y->(1,0,0)).
    qvM34 side = At(-2, 0, 0);
    // These four entries replace the X and Y rows and leave Z alone, which makes a plain quarter
    // turn about Z without mirroring.
    side.m[0][0] = 0;
    side.m[0][1] = -1;
    side.m[1][0] = 1;
    side.m[1][1] = 0;
    Lump* wall = Holder(&root, "w", Floor(), side);
    QV::LumpRayHit hit{};
    float distance = 0;
    // The ray meets the wall's plane x = -2 at (-2, -0.25, 0.25). In the wall's space that is x =
    // 0.25, z = 0.25, inside the triangle.
    ASSERT_TRUE(Lump::RayIntersectDetailed(&root, {{0, -0.25f, 0.25f}, {-1, 0, 0}, 1}, nullptr, &hit, &distance));
    EXPECT_EQ(hit.lump, wall);
    EXPECT_EQ(hit.face, 0);
    EXPECT_FLOAT_EQ(distance, 2.0f);
    EXPECT_TRUE(QvV3Near(hit.normal, {1, 0, 0}, 1e-6f));
    // The normal times a point on the plane: 1 * -2.
    EXPECT_NEAR(hit.planeDistance, -2.0f, 1e-6f);
    // Local X becomes world -Y, so (1, 0, 0) turns into (0, -1, 0), and the wall's offset of -2 in
    // X is added.
    EXPECT_TRUE(QvV3Near(hit.points[2], {-2, -1, 0}, 1e-6f)) << "corner (1,0,0) carried to the wall's place";

    // With the shape bit the model's box is hit instead: the +Y face of the box, code -2.
    Lump flat("flat");
    Holder(&flat, "f", Floor());
    const LumpRayFilter shapes{QV::kRayFilter_Shape, 0, 0, 0, 0, 0, 0};
    // The point (0.9, 0.9) is outside the triangle but inside its box, so a hit here must come
    // from the box. No face is involved, and the material is null.
    ASSERT_TRUE(Lump::RayIntersectDetailed(&flat, Down(0.9f, 1, 0.9f), &shapes, &hit, &distance));
    EXPECT_EQ(hit.face, -2);
    EXPECT_EQ(hit.material, nullptr);
    EXPECT_TRUE(QvV3Near(hit.normal, {0, 1, 0}, 1e-6f));
    EXPECT_TRUE(QvV3Near(hit.points[0], {0.9f, 0.001f, 0.9f}, 1e-5f)) << "the box is the model's, padded by finalising";
}

TEST(LumpBounds, HierarchyBoxesFiltersAndAbsoluteChildren) {
    Lump root("r");
    qvBox box{};
    // With nothing to bound, the result is not 0 and the box is left inside out; check the result
    // before using the box.
    EXPECT_EQ(Lump::GetHierarchyBounds(&root, &box, nullptr), 78);
    EXPECT_EQ(box.min.x, 3.4028235e38f);
    EXPECT_EQ(box.max.y, -3.4028235e38f);

    Lump* a = Holder(&root, "a", nullptr, At(10, 0, 0));
    Holder(a, "ax", Floor());
    Lump* w = Holder(&root, "w", Floor(), At(0, 50, 0));
    w->flags |= Lump::WORLD_ABSOLUTE;
    root.SetMatrix(At(0, 20, 0));
    ASSERT_EQ(Lump::GetHierarchyBounds(&root, &box, nullptr), 0);
    EXPECT_TRUE(QvV3Near(box.min, {-0.001f, -0.001f, -0.001f}, 1e-6f)) << "the absolute child sits at y 50 in the world, 30 above r";
    // X ends at a's 10 plus the floor's 1. Y ends at 50 - 20 = 30 plus the padding, from the
    // absolute child.
    EXPECT_TRUE(QvV3Near(box.max, {11.0f, 30.001f, 1.0f}, 1e-4f));

    // A lump that the filter refuses takes its whole subtree with it, so what remains is the
    // absolute child, whose box starts just under 30.
    ASSERT_EQ(Lump::GetHierarchyBounds(&root, &box, [](const Lump* l) { return l->name[0] != 'a'; }), 0);
    EXPECT_TRUE(QvV3Near(box.min, {-0.001f, 29.999f, -0.001f}, 1e-5f)) << "a's subtree left out, even its model child";

    ASSERT_EQ(Lump::GetHierarchyBoundsInParent(&root, &box, nullptr), 0);
    // The root's own matrix is now applied too, which puts its 20 back: 30.001 becomes 50.001.
    EXPECT_NEAR(box.max.y, 50.001f, 1e-4f);
    w->flags |= Lump::NO_RAY_CAST;
    ASSERT_EQ(Lump::GetRayCastBounds(&root, &box), 0);
    // Ray cast bounds leave out lumps that casts ignore, so the top is that of the floor below a,
    // in the root's own space.
    EXPECT_NEAR(box.max.y, 0.001f, 1e-5f);
}

TEST(LumpBounds, TheBoundingRadiusAddsTheModelRadiusToItsDistance) {
    Lump root("r");
    root.SetMatrix(At(100, 0, 0));
    // A model of radius 1: the vertices (±1, 0, 0) and (0, 0, 1) around the origin, centred by finalising.
    QV::Model* model = Mesh({{-1, 0, 0}, {0, 0, 1}, {1, 0, 0}});
    // Set by hand so that the expected sum does not depend on the radius that building the model
    // gave it.
    model->boundRadius = 1.0f;
    Holder(&root, "c", model, At(0, 3, 0));
    // The model is 3 from the root's origin and has radius 1, which makes 4. The root's own offset
    // of 100 does not count.
    EXPECT_FLOAT_EQ(Lump::GetBoundingRadius(&root), 4.0f);
    EXPECT_EQ(Lump::GetBoundingRadius(nullptr), 0.0f);
}

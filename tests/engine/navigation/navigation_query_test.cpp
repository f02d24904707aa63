// Navigation map queries: point in triangle, locating over overlapping ground, moves and their results,
// positions and the node pools, dynamic obstacles and their queues.
#include "engine/content/model/qv_Model.h"
#include "engine/maths/geometry/qv_Box.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/navigation/qv_NavBuild.h"
#include "engine/navigation/qv_NavObstacles.h"
#include "engine/navigation/qv_NavQuery.h"
#include "engine/system/memory/qv_Memory.h"
#include "tests/engine/navigation/navigation_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

using namespace qv_nav_test;

// A position placed at the point.
struct Place {
    qvNavPosition p;
    Place(const qvNavMap* map, const qvV3& at) {
        qv_Nav_InitPosition(&p);
        EXPECT_TRUE(qv_Nav_PlacePosition(&p, map, at, {0, 0, 0}, nullptr));
    }
    ~Place() { qv_Nav_ReleasePosition(&p); }
};

// An accessory lump carrying a box model (owner type 17, pool-owned), placed by its local matrix.
struct Accessory {
    QV::Lump* lump;
    explicit Accessory(const qvBox& box) : lump(QV::Lump::CreateBox("prop", box, 0, nullptr)) {
        lump->ownerType = kQvNavObstacleOwnerType;
        lump->flags |= QV::Lump::POOL_OWNED;
    }
    ~Accessory() { delete lump; }
};

int Obstacles(const qvNavMap* map) {
    int n = 0;
    for (const qvNavRegion& r : map->regions) {
        for (const qvNavFace& f : r.faces) n += f.obstacleCount;
    }
    return n;
}

class NavQueryTest : public NavTest {};

TEST_F(NavQueryTest, PointInTriangleExcludesTheLineV1V2Only) {
    const qvV3 v0{0, 0, 0}, v1{0, 0, 2}, v2{2, 0, 0};
    struct Case {
        qvV3 p;
        bool inside;
    } cases[] = {
        {{0.5f, 0, 0.5f}, true},
        {{1, 0, 1}, false},    // on v1-v2
        {{0, 0, 1}, true},     // on v0-v1
        {{3, 0, 3}, false},
        {{-0.1f, 0, 0.5f}, false},
    };
    for (const Case& c : cases) EXPECT_EQ(qv_Nav_PointInTriangleXZ(v0, v1, v2, c.p), c.inside) << c.p.x << "," << c.p.z;
}

TEST_F(NavQueryTest, LocatePicksTheTriangleNearestInHeightUnderABridge) {
    NavWorld world;
    world.Add("road", Quad(0, 0, 4, 4, 0));
    world.Add("bridge", Quad(0, 0, 4, 4, 6));
    MapPtr map = BuildMap(world);
    ASSERT_GE(map->regions.size(), 2u);
    const auto heightAt = [&](float y) {
        int region = -1, face = -1, triangle = -1;
        EXPECT_EQ(qv_Nav_Locate({1, y, 1}, map.get(), -1, -1, -1, &region, &face, &triangle, nullptr, nullptr),
                  kQvNavLocate_OtherRegion);
        qvV3 v;
        qv_Nav_GetTriangle(map.get(), region, face, triangle, &v, nullptr, nullptr);
        return v.y;
    };
    EXPECT_EQ(heightAt(5.0f), 6.0f);
    EXPECT_EQ(heightAt(1.0f), 0.0f);
    // Equally far from both: the first found stays.
    int first = -1;
    qv_Nav_Locate({1, 3, 1}, map.get(), -1, -1, -1, &first, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(qv_Nav_Locate({9, 0, 9}, map.get(), -1, -1, -1, nullptr, nullptr, nullptr, nullptr, nullptr),
              kQvNavLocate_NotFound);
}

TEST_F(NavQueryTest, IndicesOutsideTheirArraysFindNothing) {
    NavWorld world;
    world.Add("floor", Quad(0, 0, 1, 1, 0));
    MapPtr map = BuildMap(world);
    for (const auto& [r, f, t] : {std::tuple{-1, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 2}, {0, -1, 0}}) {
        EXPECT_EQ(qv_Nav_GetTriangle(map.get(), r, f, t, nullptr, nullptr, nullptr), nullptr);
        EXPECT_EQ(qv_Nav_GetHeightOnTriangle({0.2f, 0, 0.2f}, map.get(), r, f, t, nullptr), 0.0f);
        EXPECT_EQ(qv_Nav_GetTopOfTriangle(map.get(), r, f, t), 0.0f);
    }
    qvNavPosition p;
    qv_Nav_InitPosition(&p);
    p.region = 3;
    EXPECT_EQ(qv_Nav_RefreshPosition(&p, map.get(), false), 0);
    EXPECT_EQ(qv_Nav_Locate({0.2f, 0, 0.2f}, nullptr, 0, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr),
              kQvNavLocate_NotFound);
}

// A trace looks a face's records up once and fetches each triangle it crosses to through them: every
// triangle must come out as a full look-up gives it, and one the face does not have as nothing.
TEST_F(NavQueryTest, AFacesRecordsFetchItsTrianglesAsAFullLookUpDoes) {
    NavWorld world;
    world.Add("floor", Grid(0, 0, 3, 2, 0.5f));
    MapPtr map = BuildMap(world);
    qvNavTriangleFetch records;
    ASSERT_TRUE(qv_Nav_ResolveFace(map.get(), 0, 0, &records));
    EXPECT_EQ(records.triangle, nullptr);
    ASSERT_NE(records.model, nullptr);
    const int count = static_cast<int>(records.face->triangles.size());
    ASSERT_GT(count, 1);
    for (int t = 0; t < count; ++t) {
        qvV3 full[3], viaFace[3];
        qvNavTriangleFetch fetch, again = records;
        ASSERT_TRUE(qv_Nav_FetchTriangle(map.get(), 0, 0, t, full, &fetch));
        ASSERT_TRUE(qv_Nav_FetchTriangleOfFace(&again, t, viaFace));
        EXPECT_EQ(again.triangle, fetch.triangle);
        EXPECT_EQ(again.lump, fetch.lump);
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(viaFace[k].x, full[k].x);
            EXPECT_EQ(viaFace[k].y, full[k].y);
            EXPECT_EQ(viaFace[k].z, full[k].z);
        }
    }
    for (const int t : {-1, count}) {
        qvV3 v[3] = {{7, 7, 7}, {7, 7, 7}, {7, 7, 7}};
        qvNavTriangleFetch again = records;
        EXPECT_FALSE(qv_Nav_FetchTriangleOfFace(&again, t, v));
        EXPECT_EQ(again.triangle, nullptr);
        EXPECT_EQ(v[0].x, 7.0f);  // untouched
    }
    qvNavTriangleFetch none;
    EXPECT_FALSE(qv_Nav_ResolveFace(map.get(), 0, 1, &none));
    EXPECT_FALSE(qv_Nav_FetchTriangleOfFace(&none, 0, nullptr));
}

// Corners are worked out through the world matrix three components at a time: each must come out bit for
// bit as the one-component transform gives it, under a matrix whose products all round (turned, scaled and
// moved by values with long fractions), whether fetched alone or by a move's trace crossing the face.
TEST_F(NavQueryTest, FetchedCornersAreTheWorldMatrixsImageOfTheModelsToTheBit) {
    NavWorld world;
    const float c = std::cos(0.7137f) * 1.0371f, s = std::sin(0.7137f) * 1.0371f;
    const qvM34 turned = {{{c, 0.0f, -s}, {0.0f, 0.9833f, 0.0f}, {s, 0.0f, c}, {13.377f, 0.2113f, -7.931f}}};
    QV::Lump* lump = world.Add("floor", Grid(0.13f, 0.29f, 4, 3, 0.37f), nullptr, turned);
    MapPtr map = BuildMap(world);
    ASSERT_EQ(map->regions.size(), 1u);
    const qvNavFace& face = map->regions[0].faces[0];
    const QV::Model* model = lump->object->AsModel();
    const auto image = [&](int triangle, qvV3 out[3]) {
        const qvNavTriangle& t = face.triangles[static_cast<std::size_t>(triangle)];
        qvV3 v[3];
        const int modelTriangle = static_cast<int>(t.modelTriangle & kQvNavTriangle_IndexMask);
        qv_Model_GetTriangleVertices(model, modelTriangle, &v[0], &v[1], &v[2]);
        for (int k = 0; k < 3; ++k) qv_V3_MulM34To(&out[k], v[k], lump->worldMatrix);
    };
    const auto same = [](const qvV3& a, const qvV3& b) { return std::memcmp(&a, &b, sizeof(qvV3)) == 0; };
    const int count = static_cast<int>(face.triangles.size());
    // The face's world corners, made when the map was finalised, are the same images: a move reads them.
    ASSERT_EQ(face.worldCorners.corners.size(), 3 * face.triangles.size());
    EXPECT_EQ(std::memcmp(&face.worldCorners.matrix, &lump->worldMatrix, sizeof(qvM34)), 0);
    for (int t = 0; t < count; ++t) {
        qvV3 expected[3], fetched[3];
        image(t, expected);
        ASSERT_NE(qv_Nav_GetTriangle(map.get(), 0, 0, t, &fetched[0], &fetched[1], &fetched[2]), nullptr);
        for (int k = 0; k < 3; ++k) {
            EXPECT_TRUE(same(fetched[k], expected[k])) << "triangle " << t << " corner " << k;
            EXPECT_TRUE(same(face.worldCorners.corners[static_cast<std::size_t>(3 * t + k)], expected[k]))
                << "kept corner of triangle " << t << " corner " << k;
        }
    }
    // A move's trace reads the corners through the face's matrix rows, taken once: each step that crosses
    // must end in a triangle that holds its end point by the one-component corners.
    qvV3 first[3];
    image(0, first);
    qvV3 at = {(first[0].x + first[1].x + first[2].x) / 3.0f, 0.0f, (first[0].z + first[1].z + first[2].z) / 3.0f};
    Place place(map.get(), at);
    int reached = 0;
    for (const qvV3& step : {qvV3{0.9f, 0, 0.4f}, qvV3{-0.3f, 0, 1.1f}, qvV3{1.2f, 0, -0.2f}, qvV3{0.2f, 0, 0.9f}}) {
        qvNavMoveResult result;
        const int r = qv_Nav_Move(map.get(), &place.p, 0.3f, at, step, false, &result, nullptr, nullptr, 0);
        if (r != kQvNavMove_SameRegion) continue;
        ++reached;
        at = {at.x + step.x, at.y, at.z + step.z};
        qvV3 expected[3];
        image(result.triangle, expected);
        EXPECT_TRUE(qv_Nav_PointInTriangleXZ(expected[0], expected[1], expected[2], at)) << "step " << reached;
        place.p.region = result.region;
        place.p.face = result.face;
        place.p.triangle = result.triangle;
        qv_Nav_RefreshPosition(&place.p, map.get(), false);
        for (int k = 0; k < 3; ++k) EXPECT_TRUE(same(place.p.vertices[k], expected[k])) << "corner " << k;
    }
    EXPECT_GT(reached, 0);
}

// The kept world corners stand for a source only while its lump keeps the matrix they were made with: once
// the lump moves, its faces' triangles (fetched alone, by a refresh or by a move's trace) are its model's
// image through the new matrix, until the corners are made again; a source whose model has fewer triangles
// than the map names keeps none, and its faces fetch what the model has.
TEST_F(NavQueryTest, KeptCornersGiveWayToTheModelOnceItsLumpMoves) {
    NavWorld world;
    QV::Lump* lump = world.Add("floor", Grid(0.0f, 0.0f, 4, 3, 0.0f));
    MapPtr map = BuildMap(world);
    ASSERT_EQ(map->regions.size(), 1u);
    const qvNavFace& face = map->regions[0].faces[0];
    ASSERT_FALSE(face.worldCorners.corners.empty());
    const QV::Model* model = lump->object->AsModel();
    const auto image = [&](int triangle, qvV3 out[3]) {
        const qvNavTriangle& t = face.triangles[static_cast<std::size_t>(triangle)];
        qvV3 v[3];
        qv_Model_GetTriangleVertices(model, static_cast<int>(t.modelTriangle & kQvNavTriangle_IndexMask), &v[0], &v[1], &v[2]);
        for (int k = 0; k < 3; ++k) qv_V3_MulM34To(&out[k], v[k], lump->worldMatrix);
    };
    const auto same = [](const qvV3& a, const qvV3& b) { return std::memcmp(&a, &b, sizeof(qvV3)) == 0; };
    const int count = static_cast<int>(face.triangles.size());
    const auto fetchesFollow = [&](const char* when) {
        for (int t = 0; t < count; ++t) {
            qvV3 expected[3], fetched[3];
            image(t, expected);
            ASSERT_NE(qv_Nav_GetTriangle(map.get(), 0, 0, t, &fetched[0], &fetched[1], &fetched[2]), nullptr);
            for (int k = 0; k < 3; ++k) EXPECT_TRUE(same(fetched[k], expected[k])) << when << ": triangle " << t;
        }
    };
    // Moved a little and turned: the kept corners no longer fit it (a move small enough that the walk
    // below stays inside the face's box, which a position is placed by).
    const float c = std::cos(0.05f), s = std::sin(0.05f);
    lump->SetMatrix({{{c, 0.0f, -s}, {0.0f, 1.0f, 0.0f}, {s, 0.0f, c}, {0.3f, 0.0f, 0.2f}}});
    qv_Nav_RefreshWorldMatrices(world.root);
    fetchesFollow("moved");
    // A trace over the moved floor crosses its triangles where they now are: from the middle of the first
    // quad, steps that end in the triangles of the moved model by its new corners.
    qvV3 first[3];
    image(0, first);
    qvV3 at = {(first[0].x + first[1].x + first[2].x) / 3.0f, 0.0f, (first[0].z + first[1].z + first[2].z) / 3.0f};
    Place place(map.get(), at);
    int reached = 0;
    for (const qvV3& step : {qvV3{0.9f, 0, 0.4f}, qvV3{0.3f, 0, 1.1f}, qvV3{1.2f, 0, -0.2f}, qvV3{0.2f, 0, 0.9f}}) {
        qvNavMoveResult result;
        const int r = qv_Nav_Move(map.get(), &place.p, 0.3f, at, step, false, &result, nullptr, nullptr, 0);
        ASSERT_LT(r, kQvNavMove_Precipice) << "step " << reached;
        at = {at.x + step.x, at.y, at.z + step.z};
        if (r == kQvNavMove_Stayed) continue;
        ++reached;
        qvV3 expected[3];
        image(result.triangle, expected);
        EXPECT_TRUE(qv_Nav_PointInTriangleXZ(expected[0], expected[1], expected[2], at)) << "step " << reached;
        place.p.region = result.region;
        place.p.face = result.face;
        place.p.triangle = result.triangle;
        qv_Nav_RefreshPosition(&place.p, map.get(), false);
        for (int k = 0; k < 3; ++k) EXPECT_TRUE(same(place.p.vertices[k], expected[k])) << "corner " << k;
    }
    EXPECT_GT(reached, 0);
    // Made again, they are the moved model's images and stand for it.
    qv_Nav_MakeFaceCorners(map.get());
    EXPECT_EQ(std::memcmp(&face.worldCorners.matrix, &lump->worldMatrix, sizeof(qvM34)), 0);
    for (int t = 0; t < count; ++t) {
        qvV3 expected[3];
        image(t, expected);
        for (int k = 0; k < 3; ++k) {
            EXPECT_TRUE(same(face.worldCorners.corners[static_cast<std::size_t>(3 * t + k)], expected[k])) << "triangle " << t;
        }
    }
    fetchesFollow("made again");
    // A map that names a triangle its source does not have keeps no corners for that face, and a fetch of
    // the missing triangle still fails.
    map->regions[0].faces[0].triangles.push_back(face.triangles.back());
    map->regions[0].faces[0].triangles.back().modelTriangle = 999;
    qvV3 v[3];
    // Until the corners are made again they no longer cover the face, and its triangles are fetched from
    // the model (the one added, which the model lacks, fails).
    EXPECT_EQ(qv_Nav_GetTriangle(map.get(), 0, 0, count, &v[0], &v[1], &v[2]), nullptr);
    fetchesFollow("a triangle added");
    qv_Nav_MakeFaceCorners(map.get());
    EXPECT_TRUE(face.worldCorners.corners.empty());
    EXPECT_EQ(qv_Nav_GetTriangle(map.get(), 0, 0, count, &v[0], &v[1], &v[2]), nullptr);
    fetchesFollow("without kept corners");
}

TEST_F(NavQueryTest, MovesWithinAndAcrossTrianglesOfOneRegion) {
    NavWorld world;
    world.Add("floor", Grid(0, 0, 3, 1, 0));
    MapPtr map = BuildMap(world);
    Place place(map.get(), {0.2f, 0, 0.3f});
    const qvNavPosition& p = place.p;
    qvNavMoveResult result;
    // The end inside the start triangle: 0, the result the position.
    EXPECT_EQ(qv_Nav_Move(map.get(), &place.p, 0.3f, {0.2f, 0, 0.3f}, {0.05f, 0, 0.05f}, false, &result, nullptr, nullptr, 0),
              kQvNavMove_Stayed);
    EXPECT_EQ(result.region, p.region);
    EXPECT_EQ(result.face, p.face);
    EXPECT_EQ(result.triangle, p.triangle);
    // Across shared edges to the far quad: 1, naming the triangle under the end point.
    qvNavMoveInfo info{};
    EXPECT_EQ(qv_Nav_Move(map.get(), &place.p, 0.3f, {0.2f, 0, 0.3f}, {2.5f, 0, 0.2f}, false, &result, nullptr, &info, 0),
              kQvNavMove_SameRegion);
    EXPECT_TRUE(qv_Nav_TestTriangle(map.get(), result.region, result.face, result.triangle, {2.7f, 0, 0.5f}, nullptr, nullptr));
    EXPECT_NEAR(info.direction.x * info.direction.x + info.direction.z * info.direction.z, 1.0f, 1e-5f);
    // The caller's position is not moved by a move.
    EXPECT_TRUE(qv_Nav_TestTriangle(map.get(), p.region, p.face, p.triangle, {0.2f, 0, 0.3f}, nullptr, nullptr));
    // A zero displacement crosses nothing.
    EXPECT_EQ(qv_Nav_Move(map.get(), &place.p, 0.3f, {0.2f, 0, 0.3f}, {0, 0, 0}, false, &result, nullptr, nullptr, 0),
              kQvNavMove_Stayed);
}

TEST_F(NavQueryTest, EarlyCrossingsFarFromTheOriginDoNotSwingBack) {
    // Around x = 216 a float's step is 1.5e-5, more than the stretch past the diagonal that these moves
    // cross about 4% along their length: the start can stay on the diagonal it has just crossed.
    NavWorld world;
    world.Add("floor", Grid(215, 217, 3, 3, 0));
    MapPtr map = BuildMap(world);
    int failed = 0;
    for (int k = 0; k < 6; ++k) {
        const float t = 0.005f * static_cast<float>(k);
        const qvV3 start{216.2f + t, 0, 218.78f - t};  // 0.02 short of the diagonal x + z = 435
        const qvV3 d{0.3f, 0, 0.25f};
        Place place(map.get(), start);
        qvNavMoveResult result;
        const int r = qv_Nav_Move(map.get(), &place.p, 0.3f, start, d, false, &result, nullptr, nullptr, 0);
        if (r != kQvNavMove_SameRegion ||
            !qv_Nav_TestTriangle(map.get(), result.region, result.face, result.triangle, {start.x + d.x, 0, start.z + d.z},
                                 nullptr, nullptr)) {
            ++failed;
        }
    }
    EXPECT_EQ(failed, 0);
}

TEST_F(NavQueryTest, AnOpenEdgeStopsTheMoveInTheCurrentTriangle) {
    NavWorld world;
    world.Add("floor", Quad(0, 0, 1, 1, 0));
    MapPtr map = BuildMap(world);
    Place place(map.get(), {0.2f, 0, 0.2f});
    qvNavMoveResult result;
    const int r = qv_Nav_Move(map.get(), &place.p, 0.3f, {0.2f, 0, 0.2f}, {-1.0f, 0, 0}, false, &result, nullptr, nullptr, 0);
    EXPECT_TRUE(r == kQvNavMove_Precipice || r == kQvNavMove_Bar) << r;
    EXPECT_EQ(result.triangle, place.p.triangle);
    EXPECT_EQ(result.face, place.p.face);
}

TEST_F(NavQueryTest, CrossingIntoAnotherRegionHonoursTheAvoidMask) {
    NavWorld world;
    world.Add("floor", Quad(0, 0, 1, 1, 0));
    world.Add("grass", Quad(1, 0, 2, 1, 0), world.Material("grass", kWalkable | 0x4));
    MapPtr map = BuildMap(world);
    ASSERT_EQ(map->regions.size(), 2u);
    Place place(map.get(), {0.7f, 0, 0.5f});
    qvNavMoveResult result;
    EXPECT_EQ(qv_Nav_Move(map.get(), &place.p, 0.3f, {0.7f, 0, 0.5f}, {0.8f, 0, 0}, false, &result, nullptr, nullptr, 0),
              kQvNavMove_NewRegion);
    EXPECT_NE(result.region, place.p.region);
    place.p.avoidMask = 0x4;
    EXPECT_EQ(qv_Nav_Move(map.get(), &place.p, 0.3f, {0.7f, 0, 0.5f}, {0.8f, 0, 0}, false, &result, nullptr, nullptr, 0),
              kQvNavMove_Avoided);
    EXPECT_NE(result.region, place.p.region) << "the crossing still happens";
}

TEST_F(NavQueryTest, TwentyCrossingsWithoutSettlingFail) {
    NavWorld world;
    world.Add("floor", Grid(0, 0, 30, 1, 0));
    MapPtr map = BuildMap(world);
    Place place(map.get(), {0.2f, 0, 0.5f});
    const qvNavPosition before = place.p;
    qvNavMoveResult result;
    EXPECT_EQ(qv_Nav_Move(map.get(), &place.p, 0.3f, {0.2f, 0, 0.5f}, {29.0f, 0, 0}, false, &result, nullptr, nullptr, 0),
              kQvNavMove_Failed);
    EXPECT_EQ(place.p.triangle, before.triangle);
    EXPECT_EQ(place.p.edges, before.edges);
    EXPECT_EQ(qv_Nav_Move(nullptr, &place.p, 0.3f, {0, 0, 0}, {1, 0, 0}, false, &result, nullptr, nullptr, 0), kQvNavMove_Failed);
}

TEST_F(NavQueryTest, AnInvalidPositionIsPlacedByItsFirstMove) {
    NavWorld world;
    world.Add("floor", Quad(0, 0, 1, 1, 0.5f));
    MapPtr map = BuildMap(world);
    qvNavPosition p;
    qv_Nav_InitPosition(&p);
    qvNavMoveResult result;
    EXPECT_EQ(qv_Nav_Move(map.get(), &p, 0.3f, {5, 0, 5}, {0, 0, 0}, false, &result, nullptr, nullptr, 0), kQvNavMove_NotPlaced);
    EXPECT_EQ(qv_Nav_Move(map.get(), &p, 0.3f, {0.5f, 0, 0.2f}, {0, 0, 0}, false, &result, nullptr, nullptr, 0), kQvNavMove_Stayed);
    EXPECT_TRUE(p.valid);
    EXPECT_EQ(result.triangle, p.triangle);
    EXPECT_FLOAT_EQ(qv_Nav_GetHeightOnPosition(&p, {0.3f, 9, 0.3f}), 0.5f);
    EXPECT_FLOAT_EQ(p.meanHeight, 0.5f);
    EXPECT_NEAR(p.normal.y, 1.0f, 1e-6f);
    qv_Nav_ReleasePosition(&p);
}

TEST_F(NavQueryTest, CopiedAndReleasedPositionsGiveTheirNodesBack) {
    NavWorld world;
    world.Add("floor", Quad(0, 0, 1, 1, 0));
    MapPtr map = BuildMap(world);
    const qvNavState& state = qv_NavState_Get();
    const int edgesBefore = qv_MemPool_GetInUse(state.edgePool);
    {
        Place place(map.get(), {0.2f, 0, 0.2f});
        EXPECT_EQ(qv_MemPool_GetInUse(state.edgePool), edgesBefore + 3);
        qvNavPosition copy;
        qv_Nav_InitPosition(&copy);
        qv_Nav_CopyPosition(&copy, &place.p);
        EXPECT_EQ(qv_MemPool_GetInUse(state.edgePool), edgesBefore + 6);
        int i = 0;
        for (const qvNavEdge *a = place.p.edges, *b = copy.edges; a || b; a = a->next, b = b->next, ++i) {
            ASSERT_TRUE(a && b);
            EXPECT_NE(a, b);
            EXPECT_EQ(a->type, b->type) << i;
            EXPECT_EQ(a->targetTriangle, b->targetTriangle) << i;
        }
        qv_Nav_ReleasePosition(&copy);
    }
    EXPECT_EQ(qv_MemPool_GetInUse(state.edgePool), edgesBefore);
}

// A move traces on a place of its own, and a refresh rebuilds a position's lists on the nodes it holds: once
// a position has its three edge nodes, crossing moves and the refreshes that take their results neither
// take nor give back pool nodes, and the refreshed list is the one a fresh position gets there.
TEST_F(NavQueryTest, CrossingMovesAndRefreshesKeepThePositionsNodes) {
    NavWorld world;
    world.Add("floor", Grid(0, 0, 6, 1, 0));
    MapPtr map = BuildMap(world);
    const qvNavState& state = qv_NavState_Get();
    Place place(map.get(), {0.2f, 0, 0.5f});
    const int edgesHeld = qv_MemPool_GetInUse(state.edgePool);
    qvV3 at{0.2f, 0, 0.5f};
    int crossings = 0;
    for (int step = 0; step < 10; ++step) {
        qvNavMoveResult result;
        const qvV3 d{0.55f, 0, 0};
        const int r = qv_Nav_Move(map.get(), &place.p, 0.3f, at, d, false, &result, nullptr, nullptr, 0);
        ASSERT_GE(r, kQvNavMove_Stayed) << step;
        ASSERT_LE(r, kQvNavMove_NewRegion) << step;
        EXPECT_EQ(qv_MemPool_GetInUse(state.edgePool), edgesHeld) << "the move's trace took pool nodes, step " << step;
        at.x += d.x;
        if (r == kQvNavMove_Stayed) continue;
        ++crossings;
        place.p.region = result.region;
        place.p.face = result.face;
        place.p.triangle = result.triangle;
        qv_Nav_RefreshPosition(&place.p, map.get(), false);
        EXPECT_EQ(qv_MemPool_GetInUse(state.edgePool), edgesHeld) << "the refresh took or gave back nodes, step " << step;
    }
    EXPECT_GT(crossings, 3);
    Place fresh(map.get(), at);
    EXPECT_EQ(fresh.p.triangle, place.p.triangle);
    int i = 0;
    for (const qvNavEdge *a = place.p.edges, *b = fresh.p.edges; a || b; a = a->next, b = b->next, ++i) {
        ASSERT_TRUE(a && b) << i;
        EXPECT_EQ(a->type, b->type) << i;
        EXPECT_EQ(a->targetTriangle, b->targetTriangle) << i;
        EXPECT_EQ(a->start.x, b->start.x) << i;
        EXPECT_EQ(a->end.z, b->end.z) << i;
    }
}

TEST_F(NavQueryTest, ObstaclesStandOnFacesWithinTheirHeightBand) {
    NavWorld world;
    world.Add("floor", Quad(0, 0, 4, 4, 0));
    world.Add("tower top", Quad(10, 10, 11, 11, 8));  // the world reaches up, so region boxes do too
    MapPtr map = BuildMap(world);
    map->obstacleOwnerType = kQvNavObstacleOwnerType;
    struct Case {
        float bottom, top;
        int added;
    } cases[] = {{0.0f, 1.0f, 1}, {2.4f, 3.0f, 1}, {3.0f, 4.0f, 0}, {-2.0f, -0.6f, 0}};
    for (const Case& c : cases) {
        Accessory prop({{1, c.bottom, 1}, {2, c.top, 2}});
        qv_Nav_AddObstacleNow(map.get(), prop.lump);
        EXPECT_EQ(Obstacles(map.get()), c.added) << c.bottom << ".." << c.top;
        qv_Nav_RemoveObstacle(map.get(), prop.lump);
        EXPECT_EQ(Obstacles(map.get()), 0);
    }
    // Only pool-owned accessories qualify.
    Accessory plain({{1, 0, 1}, {2, 1, 2}});
    plain.lump->flags &= ~QV::Lump::POOL_OWNED;
    qv_Nav_AddObstacleNow(map.get(), plain.lump);
    EXPECT_EQ(Obstacles(map.get()), 0);
}

TEST_F(NavQueryTest, TheQueuesApplyRemovalsFirstAndAreDiscardedAtTheMark) {
    NavWorld world;
    world.Add("floor", Quad(0, 0, 4, 4, 0));
    MapPtr map = BuildMap(world);
    Accessory prop({{1, 0, 1}, {2, 1, 2}});
    world.root->AttachChild(prop.lump);
    qv_Nav_RegisterObstacles(map.get(), world.root);
    EXPECT_EQ(map->obstacleRoot, world.root);
    EXPECT_EQ(Obstacles(map.get()), 1);
    qv_Nav_RemoveObstacle(map.get(), prop.lump);
    // Start-up set the mark: what was queued before the first update is dropped.
    qv_Nav_QueueObstacleAddition(prop.lump);
    qv_Nav_UpdateObstacles(map.get());
    EXPECT_EQ(Obstacles(map.get()), 0);
    EXPECT_FALSE(qv_Nav_AreObstacleQueuesDiscarded());
    qv_Nav_QueueObstacleAddition(prop.lump);
    qv_Nav_UpdateObstacles(nullptr);  // nothing without a map; the queue waits
    qv_Nav_UpdateObstacles(map.get());
    EXPECT_EQ(Obstacles(map.get()), 1);
    // Removed and re-added in one frame: present.
    qv_Nav_QueueObstacleAddition(prop.lump);
    qv_Nav_QueueObstacleRemoval(prop.lump);
    qv_Nav_UpdateObstacles(map.get());
    EXPECT_EQ(Obstacles(map.get()), 1);
    prop.lump->Detach();
}

TEST_F(NavQueryTest, APointWithinTwoTenthsOfAnObstacleIsNear) {
    NavWorld world;
    world.Add("floor", Quad(0, 0, 4, 4, 0));
    MapPtr map = BuildMap(world);
    map->obstacleOwnerType = kQvNavObstacleOwnerType;
    Accessory prop({{1, 0, 1}, {2, 1, 2}});
    qv_Nav_AddObstacleNow(map.get(), prop.lump);
    EXPECT_TRUE(qv_Nav_IsObstacleNear(map.get(), {2.0f + kQvNavObstacleNearMargin, 0, 1.5f}));
    EXPECT_FALSE(qv_Nav_IsObstacleNear(map.get(), {2.21f, 0, 1.5f}));
    EXPECT_TRUE(qv_Nav_IsObstacleNear(map.get(), {1.5f, 50, 1.5f})) << "heights do not matter";
    // A position on a triangle the obstacle overlaps references it.
    Place place(map.get(), {1.5f, 0, 1.2f});
    EXPECT_EQ(qv_Nav_RefreshPosition(&place.p, map.get(), false), 1);
    ASSERT_NE(place.p.obstacles, nullptr);
    EXPECT_EQ(place.p.obstacles->obstacle->lump, prop.lump);
    qv_Nav_ReleasePosition(&place.p);
    qv_Nav_RemoveObstacle(map.get(), prop.lump);
}

TEST_F(NavQueryTest, ObstacleBoxesMeetTrianglesInThePlane) {
    const qvV3 v0{0, 0, 0}, v1{0, 0, 4}, v2{4, 0, 0};
    struct Case {
        qvBox box;
        bool touches;
    } cases[] = {
        {{{-1, 0, -1}, {0.5f, 1, 0.5f}}, true},   // holds a vertex
        {{{1, 0, -1}, {2, 1, 5}}, true},          // crossed by edges
        {{{0.5f, 0, 0.5f}, {1, 1, 1}}, true},     // inside the triangle
        {{{3, 0, 3}, {4, 1, 4}}, false},
    };
    for (const Case& c : cases) EXPECT_EQ(qv_Nav_BoxTouchesTriangleXZ(c.box, v0, v1, v2), c.touches);
    // A triangle of no area is decided by its vertices and edges, without dividing by its area.
    EXPECT_TRUE(qv_Nav_BoxTouchesTriangleXZ({{0.4f, 0, 0.4f}, {0.6f, 1, 0.6f}}, v0, {1, 0, 1}, {2, 0, 2}));
    EXPECT_FALSE(qv_Nav_BoxTouchesTriangleXZ({{0.4f, 0, 0.6f}, {0.5f, 1, 0.9f}}, v0, {1, 0, 1}, {2, 0, 2}));
}

TEST_F(NavQueryTest, HeightsComeFromThePlane) {
    EXPECT_FLOAT_EQ(qv_Nav_GetHeightOnPlane({1, 1, 0}, {0, 2, 0}, {0, 0, 1}, {0.5f, 0, 3}), 2.5f);
    EXPECT_FLOAT_EQ(qv_Nav_GetHeightOnPlane({1, 1, 0}, {0, 2, 0}, {2, 5, 0}, {0.5f, 0, 3}), 2.0f) << "upright plane";
}

}  // namespace

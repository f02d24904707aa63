// The convex hull builder: tetrahedra, flat and degenerate sets, random clouds, capacities, the
// vertex-limited build and validation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "engine/maths/hull/qv_Hull.h"
#include "engine/maths/geometry/qv_Plane.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/system/memory/qv_Memory.h"
#include "form_test_util.h"
#include "maths_test_util.h"

namespace {

// A hull block over vectors the test owns, with the default capacities for its points.
struct HullBlock {
    std::vector<qvV3> points;
    std::vector<qvHullEdge> edges;
    std::vector<qvPlane> planes;
    std::vector<qvHullEdgePlanes> table;
    qvPolyhedron hull{};

    explicit HullBlock(std::vector<qvV3> in, int edge_capacity = -1, int plane_capacity = -1) : points(std::move(in)) {
        const int n = static_cast<int>(points.size());
        const int ec = edge_capacity >= 0 ? edge_capacity : qv_Hull_EdgeCapacity(n);
        const int pc = plane_capacity >= 0 ? plane_capacity : qv_Hull_PlaneCapacity(n);
        edges.resize(static_cast<size_t>(ec > 0 ? ec : 1));
        planes.resize(static_cast<size_t>(pc > 0 ? pc : 1));
        table.resize(edges.size());
        hull.num_points = static_cast<int16_t>(n);
        hull.num_edges = static_cast<int16_t>(ec);
        hull.num_planes = static_cast<int16_t>(pc);
        hull.points = points.data();
        hull.edges = edges.data();
        hull.planes = planes.data();
    }
    int Build(float tolerance = kQvHullModelTolerance) { return qv_Hull_Build(&hull, table.data(), tolerance); }
};

// Every point of the cloud lies behind or within margin of every face.
::testing::AssertionResult HullEncloses(const qvPolyhedron& hull, const std::vector<qvV3>& cloud, float margin) {
    for (size_t i = 0; i < cloud.size(); ++i) {
        for (int f = 0; f < hull.num_planes; ++f) {
            const float w = qv_Plane_SignedDistance(hull.planes[f], cloud[i]);
            if (w > margin) {
                return ::testing::AssertionFailure() << "point " << i << " is " << w << " outside face " << f;
            }
        }
    }
    return ::testing::AssertionSuccess();
}

std::vector<qvV3> CubeCorners(float size) {
    std::vector<qvV3> corners;
    for (int c = 0; c < 8; ++c) {
        corners.push_back({(c & 1) ? size : 0.0f, (c & 2) ? size : 0.0f, (c & 4) ? size : 0.0f});
    }
    return corners;
}

}  // namespace

TEST(HullBuild, SmallSetsGiveTheExpectedShapes) {
    struct Case {
        const char* name;
        std::vector<qvV3> points;
        int code, vertices, edges, planes;
    };
    const Case cases[] = {
        {"tetrahedron", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, QV_HULL_SOLID, 4, 6, 4},
        {"square", {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, QV_HULL_FLAT, 4, 4, 6},
        {"triangle with a point inside", {{0, 0, 0}, {2, 0, 0}, {0, 2, 0}, {0.5f, 0.5f, 0}}, QV_HULL_FLAT, 3, 3, 5},
        {"triangle", {{0, 0, 0}, {2, 0, 0}, {0, 2, 1}}, QV_HULL_FLAT, 3, 3, 5},
        {"three collinear points", {{0, 0, 0}, {1, 1, 1}, {3, 3, 3}}, QV_HULL_COLLINEAR, 2, 1, 0},
        {"five collinear points", {{1, 0, 0}, {4, 0, 0}, {2, 0, 0}, {-1, 0, 0}, {3, 0, 0}}, QV_HULL_COLLINEAR, 2, 1, 0},
        {"coincident points", {{1, 2, 3}, {1, 2, 3}, {1, 2, 3}, {1, 2, 3}, {1, 2, 3}}, QV_HULL_COINCIDENT, 1, 0, 0},
        {"one point", {{1, 2, 3}}, QV_HULL_COINCIDENT, 1, 0, 0},
    };
    for (const Case& c : cases) {
        HullBlock block(c.points);
        EXPECT_EQ(block.Build(), c.code) << c.name;
        EXPECT_EQ(block.hull.num_points, c.vertices) << c.name;
        EXPECT_EQ(block.hull.num_edges, c.edges) << c.name;
        EXPECT_EQ(block.hull.num_planes, c.planes) << c.name;
        EXPECT_TRUE(HullEncloses(block.hull, c.points, 1e-5f)) << c.name;
    }
}

TEST(HullBuild, CollinearSetKeepsItsFarthestPoints) {
    HullBlock block({{1, 0, 0}, {4, 0, 0}, {2, 0, 0}, {-1, 0, 0}, {3, 0, 0}});
    ASSERT_EQ(block.Build(), QV_HULL_COLLINEAR);
    const float ends[2] = {block.points[0].x, block.points[1].x};
    EXPECT_FLOAT_EQ(std::fmin(ends[0], ends[1]), -1.0f);
    EXPECT_FLOAT_EQ(std::fmax(ends[0], ends[1]), 4.0f);
}

TEST(HullBuild, TetrahedronIsValidWithItsTable) {
    HullBlock block({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}});
    ASSERT_EQ(block.Build(), QV_HULL_SOLID);
    EXPECT_EQ(qv_Hull_Validate(block.hull, block.table.data()), 0);
    // Every edge's endpoints lie on both of its faces.
    for (int e = 0; e < block.hull.num_edges; ++e) {
        for (const uint16_t f : block.table[e].plane) {
            ASSERT_LT(f, block.hull.num_planes);
            EXPECT_NEAR(qv_Plane_SignedDistance(block.planes[f], block.points[block.edges[e].a]), 0.0f, 1e-6f);
            EXPECT_NEAR(qv_Plane_SignedDistance(block.planes[f], block.points[block.edges[e].b]), 0.0f, 1e-6f);
        }
    }
}

TEST(HullBuild, CubeWithInnerAndRepeatedPointsKeepsItsCorners) {
    std::vector<qvV3> cloud = CubeCorners(2.0f);
    cloud.insert(cloud.begin() + 3, {1.0f, 1.0f, 1.0f});   // inside
    cloud.push_back({2.0f, 2.0f, 2.0f});                   // a corner again
    cloud.push_back({1.0f, 0.0f, 1.0f});                   // on a face
    cloud.push_back({2.0f, 1.0f, 0.0f});                   // on an edge
    cloud.push_back({1.0f, 1.0f, 2.0f + 1e-6f});           // outside by less than the tolerance
    HullBlock block(cloud);
    ASSERT_EQ(block.Build(), QV_HULL_SOLID);
    EXPECT_EQ(block.hull.num_points, 8);
    EXPECT_EQ(block.hull.num_points - block.hull.num_edges + block.hull.num_planes, 2);
    EXPECT_TRUE(HullEncloses(block.hull, cloud, 1e-4f));
    EXPECT_EQ(qv_Hull_Validate(block.hull, block.table.data()), 0);
}

TEST(HullBuild, RandomCloudsGiveClosedValidHulls) {
    for (unsigned seed = 1; seed <= 12; ++seed) {
        std::mt19937 rng(seed);
        std::uniform_real_distribution<float> u(-3.0f, 3.0f);
        std::vector<qvV3> cloud = SpherePoints(40 + static_cast<int>(seed) * 20, seed, 2.0f);
        for (int i = 0; i < 60; ++i) {
            cloud.push_back({u(rng) * 0.3f, u(rng) * 0.3f, u(rng) * 0.3f});  // interior points
        }
        HullBlock block(cloud);
        ASSERT_EQ(block.Build(), QV_HULL_SOLID) << seed;
        EXPECT_GE(block.hull.num_points, 4) << seed;
        EXPECT_EQ(block.hull.num_points - block.hull.num_edges + block.hull.num_planes, 2) << seed;
        EXPECT_TRUE(HullEncloses(block.hull, cloud, 2e-3f)) << seed;
        EXPECT_EQ(qv_Hull_Validate(block.hull, block.table.data()), 0) << seed;
    }
}

// Small clouds moved far from the origin build the hull they build near it, moved: the builder's margins
// are absolute, and sums of coordinates in the thousands round by more than they allow. The first cloud
// failed outright there (code 8); the second gave a hull with a vertex outside a face. Coordinates are
// multiples of 1/32, so every move below is exact.
TEST(HullBuild, FarFromTheOriginTheSameHull) {
    const std::vector<std::vector<qvV3>> clouds = {
        {{0, -0.03125f, 0.25f}, {0.25f, 0.125f, 0.21875f}, {-0.15625f, 0.09375f, -0.0625f},
         {-0.1875f, -0.21875f, 0.0625f}, {0.125f, 0.0625f, -0.0625f}, {-0.0625f, -0.09375f, 0.1875f},
         {0.09375f, 0.21875f, -0.1875f}},
        {{0.21875f, 0.25f, 0.25f}, {-0.21875f, -0.15625f, -0.125f}, {0.09375f, 0.0625f, 0.0625f},
         {0.15625f, -0.15625f, 0.1875f}, {0.1875f, 0.25f, -0.0625f}, {-0.25f, -0.0625f, -0.15625f},
         {0.125f, 0.1875f, -0.25f}, {0.1875f, 0.25f, -0.0625f}},
    };
    const qvV3 offsets[] = {{256, -256, 128}, {1024, -1024, 512}, {4096, -4096, 2048}};
    for (size_t k = 0; k < clouds.size(); ++k) {
        HullBlock near_block(clouds[k]);
        ASSERT_EQ(near_block.Build(), QV_HULL_SOLID) << "cloud " << k;
        for (const qvV3& offset : offsets) {
            SCOPED_TRACE(::testing::Message() << "cloud " << k << " at " << offset.x);
            std::vector<qvV3> moved = clouds[k];
            for (qvV3& p : moved) {
                qv_V3_Add(&p, offset);
            }
            HullBlock far_block(moved);
            ASSERT_EQ(far_block.Build(), QV_HULL_SOLID);
            EXPECT_EQ(qv_Hull_Validate(far_block.hull, far_block.table.data()), 0);
            ASSERT_EQ(far_block.hull.num_points, near_block.hull.num_points);
            ASSERT_EQ(far_block.hull.num_edges, near_block.hull.num_edges);
            ASSERT_EQ(far_block.hull.num_planes, near_block.hull.num_planes);
            for (int i = 0; i < near_block.hull.num_points; ++i) {
                qvV3 expected = near_block.points[static_cast<size_t>(i)];
                qv_V3_Add(&expected, offset);
                EXPECT_V3_EXACT(far_block.points[static_cast<size_t>(i)], expected) << "vertex " << i;
            }
            for (int f = 0; f < near_block.hull.num_planes; ++f) {
                const qvPlane& a = near_block.planes[static_cast<size_t>(f)];
                const qvPlane& b = far_block.planes[static_cast<size_t>(f)];
                EXPECT_V3_EXACT(b.n, a.n) << "plane " << f;
                EXPECT_NEAR(b.d, a.d + qv_V3_Dot(a.n, offset), 1e-3f) << "plane " << f;
            }
            EXPECT_TRUE(HullEncloses(far_block.hull, moved, 1e-3f));
        }
    }
}

TEST(HullBuild, FlatCloudGivesAPolygonOfItsOuterPoints) {
    std::vector<qvV3> cloud;
    for (int i = 0; i < 12; ++i) {
        const float a = static_cast<float>(i) * 0.5235988f;
        cloud.push_back({2.0f * std::cos(a), 1.0f, 2.0f * std::sin(a)});
        cloud.push_back({0.5f * std::cos(a), 1.0f, 0.5f * std::sin(a)});
    }
    HullBlock block(cloud);
    ASSERT_EQ(block.Build(), QV_HULL_FLAT);
    EXPECT_EQ(block.hull.num_points, 12);
    EXPECT_EQ(block.hull.num_edges, 12);
    EXPECT_EQ(block.hull.num_planes, 14);
    EXPECT_TRUE(HullEncloses(block.hull, cloud, 1e-5f));
    EXPECT_NEAR(std::fabs(block.planes[0].n.y), 1.0f, 1e-6f);
}

// A grid of points in a plane, turned out of the axes so that no coordinate is exact, and nudged off the
// plane by a little or not at all: the hull is the grid's outline (a polygon, or a hull a sliver thick)
// with every point inside every face, and its edges never cross. Building round the centre once made a
// 14-vertex polygon of crossing edges from the flat grid.
TEST(HullBuild, FlatAndNearlyFlatGridsGiveTheirOutline) {
    const qvV3 axisA = {0.8f, 0.36f, -0.48f};  // orthonormal pair, turned out of every axis
    const qvV3 axisB = {0.0f, 0.8f, 0.6f};
    const qvV3 normal = qv_V3_CrossOf(axisA, axisB);
    for (const float lift : {0.0f, 1e-6f, 1e-4f}) {
        for (const float scale : {1.0f, 37.0f}) {
            SCOPED_TRACE(::testing::Message() << "lift " << lift << " scale " << scale);
            std::vector<qvV3> grid;
            for (int i = 0; i < 6; ++i) {
                for (int j = 0; j < 6; ++j) {
                    const float u = scale * (static_cast<float>(i) - 2.5f);
                    const float v = scale * (static_cast<float>(j) - 2.5f);
                    const float w = ((i + j) % 2 ? lift : -lift) * scale;
                    grid.push_back({3.0f + u * axisA.x + v * axisB.x + w * normal.x, -1.0f + u * axisA.y + v * axisB.y + w * normal.y,
                                    2.0f + u * axisA.z + v * axisB.z + w * normal.z});
                }
            }
            HullBlock block(grid);
            const int code = block.Build();
            ASSERT_TRUE(code == QV_HULL_FLAT || code == QV_HULL_SOLID) << code;
            if (code == QV_HULL_FLAT) {
                // The outline: four corners, every point inside each side (a crossing polygon leaves
                // points far outside one) and off the two faces by no more than the coplanar tolerance.
                EXPECT_EQ(block.hull.num_points, 4);
                EXPECT_EQ(block.hull.num_edges, 4);
                qvPolyhedron sides = block.hull;
                sides.planes += 2;
                sides.num_planes = static_cast<std::int16_t>(sides.num_planes - 2);
                EXPECT_TRUE(HullEncloses(sides, grid, 1e-5f * scale));
                sides = block.hull;
                sides.num_planes = 2;
                EXPECT_TRUE(HullEncloses(sides, grid, kQvHullModelTolerance));
            } else {
                // A sliver: points are passed over within the builder's insertion tolerance, 2e-4 of the
                // diagonal.
                EXPECT_TRUE(HullEncloses(block.hull, grid, 2e-4f * 7.1f * scale));
                EXPECT_EQ(qv_Hull_Validate(block.hull, block.table.data()), 0);
                EXPECT_EQ(block.hull.num_points - block.hull.num_edges + block.hull.num_planes, 2);
            }
        }
    }
}

TEST(HullBuild, BlocksTooSmallFailCleanly) {
    HullBlock block(SpherePoints(50, 7, 1.0f), 12, 8);
    EXPECT_EQ(block.Build(), QV_HULL_INSERT_FAILED);
    EXPECT_EQ(block.hull.num_points, 0);
    EXPECT_EQ(block.hull.num_edges, 0);
    EXPECT_EQ(block.hull.num_planes, 0);
    EXPECT_EQ(block.edges.size(), 12u);  // nothing written past the blocks (the vectors would catch it)
}

TEST(HullBuild, LimitedBuildKeepsAtMostTheMaximum) {
    const std::vector<qvV3> cloud = SpherePoints(300, 3, 1.5f);
    for (const int limit : {6, 8, 16, 40}) {
        HullBlock block(cloud);
        ASSERT_EQ(qv_Hull_BuildLimited(&block.hull, block.table.data(), 0, 6, limit, 0.05f, kQvHullModelTolerance),
                  QV_HULL_SOLID)
            << limit;
        EXPECT_LE(block.hull.num_points, limit);
        EXPECT_GE(block.hull.num_points, 4);
        EXPECT_EQ(block.hull.num_points - block.hull.num_edges + block.hull.num_planes, 2);
        EXPECT_EQ(qv_Hull_Validate(block.hull, block.table.data()), 0) << limit;
    }
    // Few points: the plain build.
    HullBlock small({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0.1f, 0.1f, 0.1f}});
    EXPECT_EQ(qv_Hull_BuildLimited(&small.hull, nullptr, 0, 6, 16, 0.05f, kQvHullModelTolerance), QV_HULL_SOLID);
    EXPECT_EQ(small.hull.num_points, 4);
}

TEST(HullBuild, LimitedBuildOfAFlatSetStopsAtTheMaximum) {
    std::vector<qvV3> cloud;
    for (int i = 0; i < 30; ++i) {
        const float a = static_cast<float>(i) * 0.2094395f;
        cloud.push_back({std::cos(a), std::sin(a), 0.0f});
    }
    HullBlock block(cloud);
    EXPECT_EQ(qv_Hull_BuildLimited(&block.hull, nullptr, 0, 6, 10, 0.0f, kQvHullModelTolerance), QV_HULL_FLAT);
    EXPECT_LE(block.hull.num_points, 10);
    EXPECT_EQ(block.hull.num_planes, block.hull.num_points + 2);
}

TEST(HullBuild, ValidationCatchesBrokenHulls) {
    HullBlock block(CubeCorners(1.0f));
    ASSERT_EQ(block.Build(), QV_HULL_SOLID);
    EXPECT_EQ(qv_Hull_Validate(block.hull, block.table.data()), 0);
    block.points[0].x -= 0.5f;  // a vertex pulled outside its faces
    EXPECT_EQ(qv_Hull_Validate(block.hull, nullptr), QV_HULL_INVALID);
    block.points[0].x += 0.5f;
    block.table[0].plane[1] = kQvHullPlaneUnset;
    EXPECT_EQ(qv_Hull_Validate(block.hull, block.table.data()), QV_HULL_INVALID);
}

TEST(HullBuild, StandAloneBlockBuildsWithDefaultCapacities) {
    qvPolyhedron* hull = qv_Hull_Alloc(20);
    ASSERT_NE(hull, nullptr);
    EXPECT_EQ(hull->num_points, 0);
    EXPECT_EQ(hull->num_edges, 0);
    const std::vector<qvV3> cloud = SpherePoints(20, 11, 1.0f);
    for (int i = 0; i < 20; ++i) {
        hull->points[i] = cloud[static_cast<size_t>(i)];
    }
    hull->num_points = 20;
    EXPECT_EQ(qv_Hull_Build(hull, nullptr, kQvHullModelTolerance), QV_HULL_SOLID);
    EXPECT_EQ(hull->num_points, 20);  // every point of a sphere is a vertex
    EXPECT_EQ(qv_Hull_Validate(*hull, nullptr), 0);
    qv_Mem_Free(hull);
    EXPECT_EQ(qv_Hull_Alloc(-1), nullptr);
    EXPECT_EQ(qv_Hull_Alloc(40000), nullptr);
}

// Every bit of the builder's output (result code, vertices in order, edges, planes and the edge-plane
// table) over point sets that reach each of its paths: many vertices (every point of a sphere), inner
// points, coplanar and collinear points (lattices, where points extend faces and edges), points that
// tie on grid values, a cloud far from the origin and the vertex-limited build. The digests were taken
// before the builder was rewritten for speed; any change in its decisions or its numbering changes them.
namespace {

class HullDigest {
public:
    void Add(const void* data, size_t size) {
        const auto* bytes = static_cast<const unsigned char*>(data);
        for (size_t i = 0; i < size; ++i) {
            m_value = (m_value ^ bytes[i]) * 1099511628211ull;
        }
    }
    void AddBlock(int code, const HullBlock& block) {
        Add(&code, sizeof code);
        const qvPolyhedron& h = block.hull;
        Add(&h.num_points, sizeof h.num_points);
        Add(&h.num_edges, sizeof h.num_edges);
        Add(&h.num_planes, sizeof h.num_planes);
        Add(h.points, sizeof(qvV3) * static_cast<size_t>(std::max<int>(h.num_points, 0)));
        Add(h.edges, sizeof(qvHullEdge) * static_cast<size_t>(std::max<int>(h.num_edges, 0)));
        Add(h.planes, sizeof(qvPlane) * static_cast<size_t>(std::max<int>(h.num_planes, 0)));
        Add(block.table.data(), sizeof(qvHullEdgePlanes) * static_cast<size_t>(std::max<int>(h.num_edges, 0)));
    }
    unsigned long long Value() const { return m_value; }

private:
    unsigned long long m_value = 14695981039346656037ull;
};

std::vector<qvV3> LatticePoints(int side, float step, float jitter, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    std::vector<qvV3> points;
    for (int x = 0; x < side; ++x) {
        for (int y = 0; y < side; ++y) {
            for (int z = 0; z < side; ++z) {
                points.push_back({x * step + jitter * u(rng), y * step + jitter * u(rng), z * step + jitter * u(rng)});
            }
        }
    }
    std::shuffle(points.begin(), points.end(), rng);
    return points;
}

}  // namespace

TEST(HullBuild, ResultsAreUnchanged) {
    struct Case {
        const char* name;
        std::vector<qvV3> points;
        int maxVertices;  // 0: the plain build
        unsigned long long digest;
    };
    std::vector<qvV3> rounded = SpherePoints(1500, 7u, 1.0f);
    for (qvV3& p : rounded) {
        p = {std::round(p.x * 16.0f) / 16.0f, std::round(p.y * 16.0f) / 16.0f, std::round(p.z * 16.0f) / 16.0f};
    }
    std::vector<qvV3> cloud = SpherePoints(600, 3u, 2.0f);
    {
        std::mt19937 rng(5u);
        std::uniform_real_distribution<float> u(-2.0f, 2.0f);
        for (int i = 0; i < 1500; ++i) {
            cloud.push_back({u(rng), u(rng), u(rng)});
        }
    }
    std::vector<qvV3> far = SpherePoints(800, 11u, 3.0f);
    for (qvV3& p : far) {
        qv_V3_Add(&p, {2048.0f, -512.0f, 300.0f});
    }
    std::vector<qvV3> cylinder;
    for (int i = 0; i < 400; ++i) {
        const float a = static_cast<float>(i) * 0.0157f * 4.0f;
        cylinder.push_back({std::cos(a), std::sin(a), (i % 5) * 0.25f});
    }
    std::vector<Case> cases = {
        {"sphere", SpherePoints(4000, 21u, 1.0f), 0, 0xe64429ec77aaee55ull},
        {"small sphere", SpherePoints(300, 22u, 0.05f), 0, 0x99665b270f6c3906ull},
        {"rounded sphere", rounded, 0, 0xde1345f0df2e3fdbull},
        {"cloud", cloud, 0, 0x5105bec15995d3a3ull},
        {"lattice", LatticePoints(7, 0.25f, 0.0f, 1u), 0, 0x4c7811c512ec1531ull},
        {"jittered lattice", LatticePoints(8, 0.25f, 2e-6f, 2u), 0, 0x2efc0fe83b7801d5ull},
        {"cylinder", cylinder, 0, 0x4a2985f201e811a3ull},
        {"far sphere", far, 0, 0x5ab156c1897b2110ull},
        {"limited sphere", SpherePoints(900, 23u, 1.0f), 48, 0x5b0fb7729a9c2df3ull},
        {"limited lattice", LatticePoints(6, 0.5f, 0.0f, 3u), 30, 0x7e87050dd787145full},
    };
    for (const Case& c : cases) {
        HullBlock block(c.points);
        const int code = c.maxVertices > 0
                             ? qv_Hull_BuildLimited(&block.hull, block.table.data(), 0, c.maxVertices / 2,
                                                    c.maxVertices, 0.001f, kQvHullModelTolerance)
                             : block.Build();
        HullDigest digest;
        digest.AddBlock(code, block);
        EXPECT_EQ(digest.Value(), c.digest) << c.name;
    }
}

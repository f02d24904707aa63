// The level octree against Bullet's BVH triangle mesh, and the coarse spatial grid against a
// Boost.Geometry R-tree. Both sides get the same level (a 199,712-triangle bumpy terrain in four lumps
// of 49,928 triangles each, since a part holds at most 65,281), the same boxes and the same rays:
//   build        qv_Octree_BuildFromLump  vs  btBvhTriangleMeshShape construction
//   box queries  10,000 boxes; ours lists the triangles meeting each box exactly, Bullet's
//                processAllTriangles lists those whose bounds meet it and the callback runs the same
//                exact test; both exact counts must agree
//   ray casts    100,000 segments, nearest hit; btCollisionWorld::rayTest with the closest-hit callback;
//                both sides' hit fractions are compared (a few rays grazing an edge may differ)
//   grid         10,000 regions in a coarse grid, 10,000 box queries; the regions met must be the
//                R-tree's intersecting boxes (counts compared)
#include "engine/content/lump/qv_Lump.h"
#include "engine/content/model/qv_Model.h"
#include "engine/content/model/qv_ModelFinalise.h"
#include "engine/content/model/qv_ModelMesh.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/physics/octree/qv_Octree.h"
#include "engine/physics/octree/qv_SpatialGrid.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#ifdef QV_HAVE_BULLET
#include <btBulletCollisionCommon.h>
#endif
#include <boost/geometry/geometries/box.hpp>
#include <boost/geometry/geometries/point.hpp>
#include <boost/geometry/index/rtree.hpp>
#include <boost/iterator/function_output_iterator.hpp>

namespace {

// Times each engine query and its peer over data built once, on first use, and shared by the whole
// process: TheLevel and TheOctree for triangles, TheRegions for the grid. An engine query stores
// the answers of its first run in a global, and the peer compares its own with them. That relies
// on the engine benchmarks being registered first, since Google Benchmark runs them in
// registration order; while the global is still empty, the peer is timed without a comparison. The
// two build benchmarks compare no results with each other.
constexpr int kQuads = 158;  // per lump side: 2 x 158 x 158 = 49,928 triangles
constexpr float kCell = 4.0f;
constexpr int kBoxes = 10000;
constexpr int kRays = 100000;

struct Level {
    QV::Lump* owner = nullptr;
    std::vector<std::vector<qvV3>> lumpTriangles;  // tree space, per lump
    std::vector<qvBox> boxes;
    // direction spans the whole segment, so origin + direction is its end and hit fractions run
    // from 0 to 1 along it.
    std::vector<QV::LumpRay> rays;
};

// corners must come in empty, as the face count is taken from its size. It goes back in model
// space, before the lump's matrix, and the caller has to release the returned model. Heights come
// from the caller's generator, so each lump gets its own bumps.
QV::Model* TerrainModel(std::mt19937& random, std::vector<qvV3>* corners) {
    std::uniform_real_distribution<float> bump(0.0f, 3.0f);
    std::vector<float> h(static_cast<std::size_t>((kQuads + 1) * (kQuads + 1)));
    for (float& v : h) v = bump(random);
    const auto p = [&](int i, int k) {
        return qvV3{static_cast<float>(i) * kCell, h[static_cast<std::size_t>(k * (kQuads + 1) + i)], static_cast<float>(k) * kCell};
    };
    for (int k = 0; k < kQuads; ++k) {
        for (int i = 0; i < kQuads; ++i) {
            corners->insert(corners->end(), {p(i, k), p(i, k + 1), p(i + 1, k), p(i + 1, k), p(i, k + 1), p(i + 1, k + 1)});
        }
    }
    const int faces = static_cast<int>(corners->size() / 3);
    QV::Model* model = qv_Model_Create(faces * 3, faces, nullptr, "terrain", 0);
    for (int i = 0; i < faces * 3; ++i) model->appData->vertices[static_cast<std::size_t>(i)].position = (*corners)[static_cast<std::size_t>(i)];
    for (int f = 0; f < faces; ++f) {
        for (int c = 0; c < 3; ++c) model->appData->faces[static_cast<std::size_t>(f)].vertices[c] = f * 3 + c;
    }
    qv_Model_Finalise(model, kModelFinalise_All, nullptr);
    return model;
}

// The fixed seed and the order of the draws (four terrains, then boxes, then rays) decide the
// whole level; a draw added early changes everything after it. The first caller pays for the
// building, so benchmarks call this ahead of their timed loop.
Level& TheLevel() {
    static Level level = [] {
        Level made;
        std::mt19937 random(1234);
        made.owner = new QV::Lump("level");
        const float side = kQuads * kCell;
        for (int l = 0; l < 4; ++l) {
            std::vector<qvV3> corners;
            QV::Model* model = TerrainModel(random, &corners);
            auto* lump = new QV::Lump("part");
            qvM34 at;
            qv_M34_SetIdentity(&at);
            // Row 3 of the matrix is the translation. The lumps form a 2 by 2 square with sides of
            // 158 * 4 = 632: l = 0 to 3 sit at x, z of (0, 0), (632, 0), (0, 632) and (632, 632).
            at.m[3][0] = static_cast<float>(l % 2) * side;
            at.m[3][2] = static_cast<float>(l / 2) * side;
            lump->SetMatrix(at);
            lump->SetObject(model);
            model->Release();
            made.owner->AppendChild(lump);
            // The model keeps its own coordinates and is placed by the lump's matrix. The Bullet
            // mesh is filled from plain corners without a matrix, so this copy has to be moved by
            // the same offset.
            for (qvV3& c : corners) {
                c.x += at.m[3][0];
                c.z += at.m[3][2];
            }
            made.lumpTriangles.push_back(std::move(corners));
        }
        std::uniform_real_distribution<float> where(0.0f, 2 * side), size(0.5f, 12.0f), up(-2.0f, 8.0f), unit(-1.0f, 1.0f);
        for (int i = 0; i < kBoxes; ++i) {
            // Terrain heights lie between 0 and 3 while boxes start at y from -2 to 8, so about
            // half of them start above the ground and count no triangles. Braces evaluate left to
            // right, which keeps the order of the draws fixed.
            const qvV3 lo{where(random), up(random), where(random)};
            made.boxes.push_back({lo, {lo.x + size(random), lo.y + size(random), lo.z + size(random)}});
        }
        for (int i = 0; i < kRays; ++i) {
            // Rays start at y from 18 to 28 and drop by 40, so each passes through the terrain's
            // whole height range: a hit lies between 15 / 40 = 0.375 and 28 / 40 = 0.7. A ray that
            // drifts past the outer edge first can miss.
            const qvV3 o{where(random), 20.0f + up(random), where(random)};
            made.rays.push_back({o, {unit(random) * 60.0f, -40.0f, unit(random) * 60.0f}, 0});
        }
        return made;
    }();
    return level;
}

// Owns the tree that the query benchmarks share. Its constructor calls TheLevel, so the level's
// static is complete first and is destroyed only after the tree is released.
struct OctreeHolder {
    qvOctree* tree = nullptr;
    OctreeHolder() { tree = qv_Octree_BuildFromLump(TheLevel().owner); }
    ~OctreeHolder() { qv_Octree_Release(tree); }
};

OctreeHolder& TheOctree() {
    static OctreeHolder holder;
    return holder;
}

// Results both sides must reproduce: exact triangle counts per box and nearest hit fractions per ray.
std::vector<int> g_box_counts;
std::vector<float> g_ray_fractions;

// user points to the count of the current box. The total can match the peer's only if the query
// goes on after each null return.
void* CountTriangle(qvOctreePart*, int, void* user) {
    ++*static_cast<int*>(user);
    return nullptr;
}

void BM_OctreeBuild_Engine(benchmark::State& state) {
    Level& level = TheLevel();
    for (auto _ : state) {
        qvOctree* tree = qv_Octree_BuildFromLump(level.owner);
        if (!tree || tree->partCount != 4) state.SkipWithError("build failed");
        // The release is inside the timed loop, just as the destruction of the shape is in the
        // Bullet build.
        qv_Octree_Release(tree);
    }
}
BENCHMARK(BM_OctreeBuild_Engine)->Unit(benchmark::kMillisecond);

void BM_OctreeBoxQueries_Engine(benchmark::State& state) {
    Level& level = TheLevel();
    qvOctree* tree = TheOctree().tree;
    std::vector<int> counts(level.boxes.size());
    for (auto _ : state) {
        for (std::size_t i = 0; i < level.boxes.size(); ++i) {
            // The callback only adds, and the same boxes are queried on every pass, so the count
            // has to restart here.
            counts[i] = 0;
            qv_Octree_QueryBox(tree, level.boxes[i], nullptr, nullptr, nullptr, CountTriangle, nullptr, nullptr, &counts[i], 0, 0);
        }
    }
    // Google Benchmark may call this function several times with different iteration counts: the
    // first call sets the reference and later ones must repeat it.
    if (g_box_counts.empty()) g_box_counts = counts;
    if (counts != g_box_counts) state.SkipWithError("box query counts differ from the first run");
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(level.boxes.size()));
}
BENCHMARK(BM_OctreeBoxQueries_Engine)->Unit(benchmark::kMillisecond);

void BM_OctreeRayCasts_Engine(benchmark::State& state) {
    Level& level = TheLevel();
    qvOctree* tree = TheOctree().tree;
    std::vector<float> fractions(level.rays.size());
    for (auto _ : state) {
        for (std::size_t i = 0; i < level.rays.size(); ++i) {
            // t goes in as 1.00001 and comes out as the fraction of the hit. Setting it anew for
            // each ray keeps an earlier hit out of the next cast.
            float t = 1.00001f;
            fractions[i] = qv_Octree_RayIntersect(tree, level.rays[i], nullptr, true, false, &t, nullptr, nullptr, nullptr) ? t : -1.0f;
        }
    }
    if (g_ray_fractions.empty()) g_ray_fractions = fractions;
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(level.rays.size()));
}
BENCHMARK(BM_OctreeRayCasts_Engine)->Unit(benchmark::kMillisecond);

#ifdef QV_HAVE_BULLET
struct BulletLevel {
    std::unique_ptr<btTriangleMesh> mesh;
    std::unique_ptr<btBvhTriangleMeshShape> shape;
};

std::unique_ptr<btTriangleMesh> MakeMesh() {
    // With three vertices of its own per triangle the level has 3 * 199,712 = 599,136, beyond
    // 16-bit indices, hence the first argument. Shapes refer to this mesh without owning it, so it
    // has to outlive them.
    auto mesh = std::make_unique<btTriangleMesh>(true, false);
    for (const auto& corners : TheLevel().lumpTriangles) {
        for (std::size_t i = 0; i + 2 < corners.size(); i += 3) {
            mesh->addTriangle(btVector3(corners[i].x, corners[i].y, corners[i].z),
                              btVector3(corners[i + 1].x, corners[i + 1].y, corners[i + 1].z),
                              btVector3(corners[i + 2].x, corners[i + 2].y, corners[i + 2].z), false);
        }
    }
    return mesh;
}

void BM_OctreeBuild_Bullet(benchmark::State& state) {
    auto mesh = MakeMesh();
    for (auto _ : state) {
        btBvhTriangleMeshShape shape(mesh.get(), true, true);
        benchmark::DoNotOptimize(shape.getOptimizedBvh());
    }
}
BENCHMARK(BM_OctreeBuild_Bullet)->Unit(benchmark::kMillisecond);

// Bullet calls this for triangles whose bounds meet the box, which can include some that miss it.
// The exact test drops those, so the count means the same as the engine's.
struct ExactCounter : btTriangleCallback {
    qvBox box{};
    int count = 0;
    void processTriangle(btVector3* t, int, int) override {
        const qvV3 a{t[0].x(), t[0].y(), t[0].z()}, b{t[1].x(), t[1].y(), t[1].z()}, c{t[2].x(), t[2].y(), t[2].z()};
        if (qv_Triangle_OverlapsBoxPoints(a, b, c, box)) ++count;
    }
};

void BM_OctreeBoxQueries_Bullet(benchmark::State& state) {
    Level& level = TheLevel();
    auto mesh = MakeMesh();
    btBvhTriangleMeshShape shape(mesh.get(), true, true);
    std::vector<int> counts(level.boxes.size());
    for (auto _ : state) {
        for (std::size_t i = 0; i < level.boxes.size(); ++i) {
            ExactCounter counter;
            counter.box = level.boxes[i];
            const qvBox& b = level.boxes[i];
            shape.processAllTriangles(&counter, btVector3(b.min.x, b.min.y, b.min.z), btVector3(b.max.x, b.max.y, b.max.z));
            counts[i] = counter.count;
        }
    }
    if (!g_box_counts.empty() && counts != g_box_counts) state.SkipWithError("exact counts differ from the engine's");
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(level.boxes.size()));
}
BENCHMARK(BM_OctreeBoxQueries_Bullet)->Unit(benchmark::kMillisecond);

void BM_OctreeRayCasts_Bullet(benchmark::State& state) {
    Level& level = TheLevel();
    auto mesh = MakeMesh();
    btBvhTriangleMeshShape shape(mesh.get(), true, true);
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher(&configuration);
    btDbvtBroadphase broadphase;
    btCollisionWorld world(&dispatcher, &broadphase, &configuration);
    btCollisionObject object;
    object.setCollisionShape(&shape);
    world.addCollisionObject(&object);
    world.updateAabbs();
    std::vector<float> fractions(level.rays.size());
    for (auto _ : state) {
        for (std::size_t i = 0; i < level.rays.size(); ++i) {
            const QV::LumpRay& r = level.rays[i];
            const btVector3 from(r.origin.x, r.origin.y, r.origin.z);
            const btVector3 to(r.origin.x + r.direction.x, r.origin.y + r.direction.y, r.origin.z + r.direction.z);
            btCollisionWorld::ClosestRayResultCallback hit(from, to);
            world.rayTest(from, to, hit);
            fractions[i] = hit.hasHit() ? hit.m_closestHitFraction : -1.0f;
        }
    }
    // The world still points to object, which is destroyed before the world is, so it has to be
    // taken out first.
    world.removeCollisionObject(&object);
    if (!g_ray_fractions.empty()) {
        int differ = 0;
        for (std::size_t i = 0; i < fractions.size(); ++i) {
            // Two misses are both -1 and count as equal. A hit on one side only, or fractions more
            // than 0.001 apart, count as a difference; 100,000 / 1000 = 100 such rays are
            // accepted.
            if ((fractions[i] < 0) != (g_ray_fractions[i] < 0) || std::fabs(fractions[i] - g_ray_fractions[i]) > 1e-3f) ++differ;
        }
        state.counters["differing_rays"] = differ;
        if (differ > static_cast<int>(fractions.size() / 1000)) state.SkipWithError("hits differ from the engine's");
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(level.rays.size()));
}
BENCHMARK(BM_OctreeRayCasts_Bullet)->Unit(benchmark::kMillisecond);
#endif

// ---- Coarse grid against an R-tree ------------------------------------------------------------------------

struct Regions {
    // The grid is handed pointers to these elements, so the vector must not be resized once it is
    // filled.
    std::vector<qvSpatialRegion> regions;
    std::vector<qvBox> queries;
};

Regions& TheRegions() {
    static Regions made = [] {
        Regions r;
        std::mt19937 random(99);
        std::uniform_real_distribution<float> where(0.0f, 10000.0f), size(1.0f, 60.0f);
        r.regions.resize(10000);
        for (auto& region : r.regions) {
            const qvV3 lo{where(random), 0.0f, where(random)};
            // Regions and queries all span y from 0 to 10, so x and z alone decide whether two of
            // them meet; that is what lets a two-dimensional R-tree serve as the peer.
            region = {nullptr, nullptr, 0, {lo, {lo.x + size(random), 10.0f, lo.z + size(random)}}};
        }
        for (int i = 0; i < kBoxes; ++i) {
            const qvV3 lo{where(random), 0.0f, where(random)};
            r.queries.push_back({lo, {lo.x + size(random) * 2, 10.0f, lo.z + size(random) * 2}});
        }
        return r;
    }();
    return made;
}

std::vector<int> g_grid_counts;

// Each call adds one, so a region reported twice for the same query would break the match with the
// R-tree.
void CountRegion(qvSpatialRegion*, const qvBox&, void* user) { ++*static_cast<int*>(user); }

void BM_CoarseGridQueries_Engine(benchmark::State& state) {
    Regions& r = TheRegions();
    auto* grid = new qvSpatialGrid;
    qvSpatialGrid_Construct(grid);
    // Regions start below 10000 and are at most 60 wide, so they end by 10060, inside these
    // bounds. A query can reach 10120, where no region lies.
    qvSpatialGrid_InitCoarse(grid, {{0, 0, 0}, {10100, 10, 10100}});
    for (auto& region : r.regions) qvSpatialGrid_InsertBox(grid, &region);
    std::vector<int> counts(r.queries.size());
    for (auto _ : state) {
        for (std::size_t i = 0; i < r.queries.size(); ++i) {
            counts[i] = 0;
            qvSpatialGrid_QueryBoxes(grid, r.queries[i], CountRegion, &counts[i]);
        }
    }
    qvSpatialGrid_Delete(grid);
    if (g_grid_counts.empty()) g_grid_counts = counts;
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(r.queries.size()));
}
BENCHMARK(BM_CoarseGridQueries_Engine)->Unit(benchmark::kMillisecond);

void BM_CoarseGridQueries_BoostRtree(benchmark::State& state) {
    namespace bg = boost::geometry;
    namespace bgi = boost::geometry::index;
    using Point = bg::model::point<float, 2, bg::cs::cartesian>;
    using Box = bg::model::box<Point>;
    Regions& r = TheRegions();
    std::vector<Box> boxes;
    for (const auto& region : r.regions) boxes.emplace_back(Point(region.box.min.x, region.box.min.z), Point(region.box.max.x, region.box.max.z));
    const bgi::rtree<Box, bgi::rstar<16>> tree(boxes);
    std::vector<int> counts(r.queries.size());
    for (auto _ : state) {
        for (std::size_t i = 0; i < r.queries.size(); ++i) {
            const qvBox& q = r.queries[i];
            int n = 0;
            // intersects also accepts boxes that only touch, so the grid has to report touching
            // regions too for the counts to agree. The output iterator adds to n instead of
            // storing the boxes found.
            tree.query(bgi::intersects(Box(Point(q.min.x, q.min.z), Point(q.max.x, q.max.z))),
                       boost::make_function_output_iterator([&n](const Box&) { ++n; }));
            counts[i] = n;
        }
    }
    if (!g_grid_counts.empty() && counts != g_grid_counts) state.SkipWithError("region counts differ from the grid's");
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(r.queries.size()));
}
BENCHMARK(BM_CoarseGridQueries_BoostRtree)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

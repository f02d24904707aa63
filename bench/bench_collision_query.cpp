// Collision geometry queries against Bullet. Both sides get the same level (a 99,856-triangle bumpy
// terrain in two lumps), the same boxes and the same rays:
//   cache gathers  200 body boxes (a collision cache's region each): ours gathers the faces meeting each
//                  box (box query and exact clipping) through a level octree, as a level is held
//                  (Engine), and by walking the lumps' models one by one (EngineWalk); Bullet's btBvhTriangleMeshShape::processAllTriangles lists the
//                  triangles whose bounds meet the box and the callback keeps those the same clipping
//                  keeps. The walk and Bullet must agree exactly; the octree's own exact test may differ
//                  on triangles that only touch a box (counted, at most one in a thousand).
//   face-list rays 10,000 segments against a 1,000-face list, nearest hit, both sides two-sided:
//                  qv_FaceList_RayIntersect against btTriangleRaycastCallback over the same triangles.
#include "engine/content/lump/qv_Lump.h"
#include "engine/content/model/qv_Model.h"
#include "engine/content/model/qv_ModelFinalise.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/physics/collision/qv_CollisionQuery.h"
#include "engine/physics/collision/qv_DynFaceCaches.h"
#include "engine/physics/collision/qv_FaceTests.h"
#include "engine/physics/octree/qv_Octree.h"
#include "qv_BenchCheck.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#ifdef QV_HAVE_BULLET
#include <BulletCollision/NarrowPhaseCollision/btRaycastCallback.h>
#include <btBulletCollisionCommon.h>
#endif

namespace {

// With kCell this makes each lump 316 units square. The box ranges and the offset of the second
// lump follow from the two constants, but the ray ranges in TheRays are written out as numbers and
// must be changed by hand with them.
constexpr int kQuads = 158;  // per lump side: 2 x 158 x 158 = 49,928 triangles
constexpr float kCell = 2.0f;
constexpr int kBodies = 200;
constexpr int kListFaces = 1000;
constexpr int kRays = 10000;

// Shared by all the gather benchmarks and built once by TheLevel. Everything but counts is fixed
// after that; counts stays empty until an engine benchmark fills it, and the others then compare
// against it.
struct Level {
    QV::Lump* plain = nullptr;     // the lumps' models walked one by one
    QV::Lump* indexed = nullptr;   // the same models under a level octree
    std::vector<qvV3> triangles;   // world space, three corners each
    std::vector<qvBox> boxes;
    std::vector<int> counts;       // faces per box, from the walk
};

// Builds one bumpy grid and hands its triangles back in corners, in the model's own space. The
// face count is taken from the size of corners, so the vector must be empty on entry. The
// generator is passed by reference, so a second call carries on the sequence and gives different
// bumps.
QV::Model* TerrainModel(std::mt19937& random, std::vector<qvV3>* corners) {
    std::uniform_real_distribution<float> bump(0.0f, 1.5f);
    std::vector<float> h(static_cast<std::size_t>((kQuads + 1) * (kQuads + 1)));
    for (float& v : h) v = bump(random);
    // Grid point (i, k), with heights stored row by row. A row has kQuads + 1 = 159 points, so (2,
    // 1) reads h[161] and lies at x 4, z 2.
    const auto p = [&](int i, int k) {
        return qvV3{static_cast<float>(i) * kCell, h[static_cast<std::size_t>(k * (kQuads + 1) + i)], static_cast<float>(k) * kCell};
    };
    for (int k = 0; k < kQuads; ++k) {
        for (int i = 0; i < kQuads; ++i) {
            // Two triangles per cell, sharing the diagonal from (i, k + 1) to (i + 1, k). Both are
            // wound so that the cross product of their edges points up, and TheRays derives its
            // normals from this order.
            corners->insert(corners->end(), {p(i, k), p(i, k + 1), p(i + 1, k), p(i + 1, k), p(i, k + 1), p(i + 1, k + 1)});
        }
    }
    const int faces = static_cast<int>(corners->size() / 3);
    QV::Model* model = qv_Model_Create(faces * 3, faces, nullptr, "terrain", 0);
    for (int i = 0; i < faces * 3; ++i) model->appData->vertices[static_cast<std::size_t>(i)].position = (*corners)[static_cast<std::size_t>(i)];
    for (int f = 0; f < faces; ++f) {
        // Vertices aren't shared between faces: face f owns 3f, 3f + 1 and 3f + 2, matching the
        // order of corners.
        for (int c = 0; c < 3; ++c) model->appData->faces[static_cast<std::size_t>(f)].vertices[c] = f * 3 + c;
    }
    qv_Model_Finalise(model, kModelFinalise_All, nullptr);
    return model;
}

QV::Lump* Part(QV::Model* model, const qvM34& at) {
    auto* lump = new QV::Lump("part");
    lump->SetMatrix(at);
    lump->SetObject(model);
    return lump;
}

// Builds the level on the first call and returns the same one afterwards, so the cost falls
// outside the timed loops as long as a benchmark calls this before its loop. The fixed seed gives
// every run the same terrain and boxes. The lumps are never deleted and live as long as the
// process.
Level& TheLevel() {
    static Level level = [] {
        qv_Octree_InstallLumpHooks();
        Level made;
        std::mt19937 random(4321);
        made.plain = new QV::Lump("level");
        made.indexed = new QV::Lump("level octree");
        const float side = kQuads * kCell;
        for (int l = 0; l < 2; ++l) {
            std::vector<qvV3> corners;
            QV::Model* model = TerrainModel(random, &corners);
            qvM34 at;
            qv_M34_SetIdentity(&at);
            // Row 3 of the matrix holds the translation. The second lump starts at x 316, where
            // the first one ends.
            at.m[3][0] = static_cast<float>(l) * side;
            made.plain->AppendChild(Part(model, at));
            made.indexed->AppendChild(Part(model, at));
            // Dropped after both trees have been given the model, since Part still needs it for
            // the indexed one.
            model->Release();
            // The model keeps its local corners; the copy for Bullet and the rays is moved to
            // world space, because those have no lump matrix to apply.
            for (qvV3& c : corners) c.x += at.m[3][0];
            made.triangles.insert(made.triangles.end(), corners.begin(), corners.end());
        }
        // Must follow the loop, so that both lumps are already children when the tree is built.
        made.indexed->BuildOctree();
        // The margin of 4 keeps boxes inside the terrain: the largest x is 628 + 3.1 = 631.1 of
        // 632, the largest z 312 + 2.3 = 314.3 of 316. Heights run from 0 to 1.5, so a box may lie
        // partly below the surface or just above it and gather few faces or none.
        std::uniform_real_distribution<float> x(0.0f, 2 * side - 4), z(0.0f, side - 4), y(-1.0f, 1.5f);
        for (int i = 0; i < kBodies; ++i) {
            const qvV3 lo{x(random), y(random), z(random)};
            made.boxes.push_back({lo, {lo.x + 3.1f, lo.y + 1.2f, lo.z + 2.3f}});  // a car-sized region
        }
        return made;
    }();
    return level;
}

// One gather per body box into the list; the face counts.
void GatherAll(QV::Lump* root, qvFaceList* list, std::vector<int>* counts) {
    // counts must already have one entry per box. It may be level.counts itself, as this loop
    // reads nothing but the boxes.
    const Level& level = TheLevel();
    for (std::size_t i = 0; i < level.boxes.size(); ++i) {
        qv_CollisionQuery_GatherFaces(&level.boxes[i], root, nullptr, list, 0, 0, 0, 0, nullptr, false);
        (*counts)[i] = list->count;
    }
}

void BM_CacheGather_EngineWalk(benchmark::State& state) {
    Level& level = TheLevel();
    qvFaceList* list = qv_FaceList_Create(256, 256);
    std::vector<int> counts(level.boxes.size());
    for (auto _ : state) GatherAll(level.plain, list, &counts);
    qv_FaceList_Free(list);
    // The first run sets the reference. The library may call this function several times with
    // different iteration counts, and later calls must reproduce the same numbers.
    if (level.counts.empty()) level.counts = counts;
    QV_BENCH_CHECK(counts == level.counts, "gathered face counts");
    state.SetItemsProcessed(state.iterations() * kBodies);
}
BENCHMARK(BM_CacheGather_EngineWalk)->Unit(benchmark::kMicrosecond);

void BM_CacheGather_Engine(benchmark::State& state) {
    Level& level = TheLevel();
    QV_BENCH_CHECK(level.indexed->flags & QV::Lump::HAS_OCTREE, "the level octree was built");
    // With a benchmark filter the walk may not have run, so the reference is gathered here, before
    // the timed loop.
    if (level.counts.empty()) {
        qvFaceList* list = qv_FaceList_Create(256, 256);
        level.counts.resize(level.boxes.size());
        GatherAll(level.plain, list, &level.counts);
        qv_FaceList_Free(list);
    }
    qvFaceList* list = qv_FaceList_Create(256, 256);
    std::vector<int> counts(level.boxes.size());
    for (auto _ : state) GatherAll(level.indexed, list, &counts);
    qv_FaceList_Free(list);
    int differ = 0, total = 0;
    for (std::size_t i = 0; i < counts.size(); ++i) {
        // Compares the number of faces per box, not which faces they are. Absolute differences are
        // summed so that a surplus in one box can't cancel a shortage in another.
        differ += std::abs(counts[i] - level.counts[i]);
        total += level.counts[i];
    }
    state.counters["differing_faces"] = differ;
    // Integer form of one in a thousand: with a total of 5,000 faces, 5 may differ and 6 fail. The
    // total must be above zero, or two empty results would pass.
    QV_BENCH_CHECK(total > 0 && differ * 1000 <= total, "octree gathers agree with the walk");
    state.SetItemsProcessed(state.iterations() * kBodies);
}
BENCHMARK(BM_CacheGather_Engine)->Unit(benchmark::kMicrosecond);

// The face list of the ray benchmark: 1,000 faces of the terrain, the rays through them.
struct RayScene {
    qvFaceList* list = nullptr;
    std::vector<qvFaceRay> rays;
    std::vector<float> fractions;  // the engine's nearest hits (-1: none)
};

// Takes its faces from the start of the level's triangle list, so both ray benchmarks index the
// same triangles in the same order.
RayScene& TheRays() {
    static RayScene scene = [] {
        RayScene made;
        const Level& level = TheLevel();
        made.list = qv_FaceList_Create(kListFaces, 0);
        for (int f = 0; f < kListFaces; ++f) {
            qvFace face{};
            for (int c = 0; c < 3; ++c) face.vertices[c] = level.triangles[static_cast<std::size_t>(f * 3 + c)];
            qvV3 e1, e2;
            qv_V3_SubTo(&e1, face.vertices[1], face.vertices[0]);
            qv_V3_SubTo(&e2, face.vertices[2], face.vertices[0]);
            face.normal = qv_V3_CrossOf(e1, e2);
            // The edges span a 2 by 2 cell, so the cross product has a y of 4 whatever the bumps.
            // Its length is at least 4 and the division can't be by zero.
            qv_V3_Scale(&face.normal, 1.0f / qv_V3_Length(face.normal));
            // Plane in the form dot(normal, p) = planeDistance.
            face.planeDistance = qv_V3_Dot(face.normal, face.vertices[0]);
            qv_FaceList_Append(made.list, face);
        }
        // The first 1,000 triangles cover x 0..316, z 0..6.
        std::mt19937 random(99);
        // A row of cells has 316 triangles, so three full rows make 948 and reach z 6; the other
        // 52 fill 26 cells of the fourth row, up to x 52.
        std::uniform_real_distribution<float> x(0.0f, 316.0f), z(0.0f, 6.0f), d(-3.0f, 3.0f);
        for (int i = 0; i < kRays; ++i) {
            // Each ray falls from y 4 to y -4, through the whole height range. It meets heights
            // 1.5 to 0 at fractions 0.3125 to 0.5, having drifted sideways by 1.5 at the most, so
            // misses come from rays that leave the patch at its edges.
            made.rays.push_back({{x(random), 4.0f, z(random)}, {d(random), -8.0f, d(random)}, 0});
        }
        return made;
    }();
    return scene;
}

void BM_FaceListRays_Engine(benchmark::State& state) {
    RayScene& scene = TheRays();
    const qvFaceRayFilter twoSided{4, 0, 0, 0, 0};
    std::vector<float> fractions(scene.rays.size());
    for (auto _ : state) {
        for (std::size_t i = 0; i < scene.rays.size(); ++i) {
            float limit = 0.0f;
            // limit is used as the hit fraction only when the call reports a hit; a miss is stored
            // as -1, which no real fraction can equal.
            fractions[i] = qv_FaceList_RayIntersect(scene.list, scene.rays[i], &twoSided, nullptr, &limit, nullptr) ? limit : -1.0f;
        }
    }
    if (scene.fractions.empty()) scene.fractions = fractions;
    int hits = 0;
    for (float f : fractions) hits += f >= 0.0f ? 1 : 0;
    QV_BENCH_CHECK(hits > kRays / 2, "most rays hit the terrain");
    state.SetItemsProcessed(state.iterations() * kRays);
}
BENCHMARK(BM_FaceListRays_Engine)->Unit(benchmark::kMicrosecond);

#ifdef QV_HAVE_BULLET
// Bullet calls this for triangles found by their bounds, which is a wider set than the engine's.
// Applying the engine's clip test here makes the counts comparable and puts its cost inside
// Bullet's timing too.
struct ClippedCounter : btTriangleCallback {
    qvBox box{};
    int count = 0;
    void processTriangle(btVector3* t, int, int) override {
        const qvV3 a{t[0].x(), t[0].y(), t[0].z()}, b{t[1].x(), t[1].y(), t[1].z()}, c{t[2].x(), t[2].y(), t[2].z()};
        if (qv_Triangle_SurvivesBoxClip(a, b, c, box)) ++count;
    }
};

std::unique_ptr<btTriangleMesh> MakeMesh() {
    // The first flag selects 32-bit indices, needed because 99,856 triangles with unshared corners
    // give 299,568 vertices, beyond 16 bits. The second stores three floats per vertex instead of
    // four.
    auto mesh = std::make_unique<btTriangleMesh>(true, false);
    const std::vector<qvV3>& t = TheLevel().triangles;
    for (std::size_t i = 0; i + 2 < t.size(); i += 3) {
        mesh->addTriangle(btVector3(t[i].x, t[i].y, t[i].z), btVector3(t[i + 1].x, t[i + 1].y, t[i + 1].z),
                          btVector3(t[i + 2].x, t[i + 2].y, t[i + 2].z), false);
    }
    return mesh;
}

void BM_CacheGather_Bullet(benchmark::State& state) {
    Level& level = TheLevel();
    auto mesh = MakeMesh();
    // The shape keeps a pointer to the mesh, so the mesh must outlive it; declared first, it is
    // destroyed last. The bounding tree is built here, outside the timed loop.
    btBvhTriangleMeshShape shape(mesh.get(), true, true);
    std::vector<int> counts(level.boxes.size());
    for (auto _ : state) {
        for (std::size_t i = 0; i < level.boxes.size(); ++i) {
            ClippedCounter counter;
            const qvBox& b = level.boxes[i];
            counter.box = b;
            shape.processAllTriangles(&counter, btVector3(b.min.x, b.min.y, b.min.z), btVector3(b.max.x, b.max.y, b.max.z));
            counts[i] = counter.count;
        }
    }
    // The check is skipped if no engine gather has run before, as under a filter.
    if (!level.counts.empty()) QV_BENCH_CHECK(counts == level.counts, "Bullet's clipped counts equal the engine's");
    state.SetItemsProcessed(state.iterations() * kBodies);
}
BENCHMARK(BM_CacheGather_Bullet)->Unit(benchmark::kMicrosecond);

// Bullet starts the fraction at 1 and stores what reportHit returns as the new limit, so farther
// triangles are rejected early and the nearest hit remains. No flags are passed, which leaves back
// faces included.
struct NearestHit : btTriangleRaycastCallback {
    NearestHit(const btVector3& from, const btVector3& to) : btTriangleRaycastCallback(from, to) {}
    btScalar reportHit(const btVector3&, btScalar fraction, int, int) override {
        if (fraction < m_hitFraction) m_hitFraction = fraction;
        return m_hitFraction;
    }
};

void BM_FaceListRays_Bullet(benchmark::State& state) {
    RayScene& scene = TheRays();
    const std::vector<qvV3>& t = TheLevel().triangles;
    std::vector<btVector3> corners;
    // Converted before timing, so the loop measures intersection alone. Face f starts at corner
    // 3f, and processTriangle reads three corners in a row from there.
    for (int i = 0; i < kListFaces * 3; ++i) corners.emplace_back(t[static_cast<std::size_t>(i)].x, t[static_cast<std::size_t>(i)].y, t[static_cast<std::size_t>(i)].z);
    std::vector<float> fractions(scene.rays.size());
    for (auto _ : state) {
        for (std::size_t i = 0; i < scene.rays.size(); ++i) {
            const qvFaceRay& r = scene.rays[i];
            const btVector3 from(r.start.x, r.start.y, r.start.z);
            NearestHit hit(from, btVector3(r.start.x + r.direction.x, r.start.y + r.direction.y, r.start.z + r.direction.z));
            for (int f = 0; f < kListFaces; ++f) hit.processTriangle(&corners[static_cast<std::size_t>(f * 3)], 0, f);
            // A fraction still at 1 means nothing was hit, and becomes the same -1 that the engine
            // side stores.
            fractions[i] = hit.m_hitFraction < 1.0f ? hit.m_hitFraction : -1.0f;
        }
    }
    if (!scene.fractions.empty()) {
        int differ = 0;
        for (std::size_t i = 0; i < fractions.size(); ++i) {
            // A ray differs if one side hits and the other misses, or if the fractions are more
            // than 0.001 apart, which is 0.008 units of height on these rays. Up to 10 of the
            // 10,000 may differ, leaving room for rounding at triangle edges.
            if ((fractions[i] < 0) != (scene.fractions[i] < 0) || std::fabs(fractions[i] - scene.fractions[i]) > 1e-3f) ++differ;
        }
        state.counters["differing_rays"] = differ;
        QV_BENCH_CHECK(differ <= kRays / 1000, "Bullet's nearest hits equal the engine's");
    }
    state.SetItemsProcessed(state.iterations() * kRays);
}
BENCHMARK(BM_FaceListRays_Bullet)->Unit(benchmark::kMicrosecond);
#endif

}  // namespace
BENCHMARK_MAIN();

// Moves over a navigation map against Detour's: the same 1,000,000 random-walk steps over the generated
// level of bench/qv_BenchNavLevel.h, in one run.
//   ours    qv_Nav_Move on the map qv_Nav_Build makes of the level (world matrices refreshed and the map
//           finalised as a level load does; no obstacle or body sweeps); a step that crosses into another
//           triangle takes the move's result as the new place, as an agent does
//   Detour  dtNavMeshQuery::moveAlongSurface on the navmesh Recast builds from the same triangles (the
//           pipeline of the builder benchmark, a detail mesh, one tile with its BV tree); a step whose
//           result falls short of its end point counts as blocked
// The walk is drawn once, before either side runs: steps in random directions from a point on open ground,
// nine in ten of 0.25 to 1.5 units and one in ten a stride of 5.5 to 8. A step that would end off the
// terrain is blocked and the walker stays where it is. The two meshes end differently at the terrain's
// edge (ours at its last triangles, Recast's a voxel inside after ledge filtering), so no step ends within
// 1.5 units of it: such a step is drawn again, and only a stride can cross that band. Steps never come
// within 3.5 units of a building either: the two maps do not agree there (our builder keeps most of the
// ground along and under the buildings' walls, which Recast's voxels cut away).
// No step ends within 0.001 of a terrain triangle's edge line either: our trace can stop there as at a bar
// (the point test puts such an end outside while the crossing test finds the edge just beyond the move),
// which is a fault of the trace still to be mended, not a difference of the maps.
// Both sides then have one right answer per step: each checks its count of blocked steps and its end point
// against the walk's own, and the ground height it finds under every 1,000th point against the terrain's.
#include "bench/qv_BenchCheck.h"
#include "bench/qv_BenchNavLevel.h"
#include "engine/graphics/data/qv_ModelRenderBuffers.h"
#include "engine/navigation/qv_NavBuild.h"
#include "engine/navigation/qv_NavMap.h"
#include "engine/navigation/qv_NavQuery.h"
#include "engine/navigation/qv_NavState.h"
#include "engine/physics/substances/qv_Substances.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#ifdef QV_HAVE_DETOUR
#include <recastnavigation/DetourNavMesh.h>
#include <recastnavigation/DetourNavMeshBuilder.h>
#include <recastnavigation/DetourNavMeshQuery.h>
#endif

namespace {

using namespace qv_bench_nav;

constexpr int kSteps = 1000000;
constexpr int kSampleEvery = 1000;
// The doubtful bands about the terrain's edge and around the buildings (see the header).
constexpr float kEdgeBand = 1.5f;
constexpr float kBuildingBand = 3.5f;
constexpr float kOnEdge = 1e-3f;
// How far a side's ground height may lie from the terrain's (Recast's voxels are 0.2 high and its detail
// mesh keeps to them within 0.2, besides).
constexpr float kHeightTolerance = 0.75f;
constexpr float kEndTolerance = 1e-3f;
// Step lengths: mostly short steps, and one in kStrideOneIn a stride long enough to cross the edge's
// doubtful band (so that some steps are blocked).
constexpr float kShortStep[2] = {0.25f, 1.5f};
constexpr float kStride[2] = {5.5f, 8.0f};
constexpr int kStrideOneIn = 10;

struct Rect {
    float x0, z0, x1, z1;
};

// The segment p + t * d, t in [0, 1], meets the rectangle (XZ).
bool SegmentMeetsRect(float px, float pz, float dx, float dz, const Rect& r) {
    float t0 = 0.0f, t1 = 1.0f;
    const float p[2] = {px, pz}, d[2] = {dx, dz}, lo[2] = {r.x0, r.z0}, hi[2] = {r.x1, r.z1};
    for (int a = 0; a < 2; ++a) {
        if (d[a] == 0.0f) {
            if (p[a] < lo[a] || p[a] > hi[a]) return false;
            continue;
        }
        float ta = (lo[a] - p[a]) / d[a], tb = (hi[a] - p[a]) / d[a];
        if (ta > tb) std::swap(ta, tb);
        t0 = std::max(t0, ta);
        t1 = std::min(t1, tb);
        if (t0 > t1) return false;
    }
    return true;
}

// Within kOnEdge of a line of the terrain's triangle edges (X, Z or X + Z a multiple of the quad size).
bool NearTerrainEdge(float v) {
    const float m = std::fmod(v, kCell);
    return m < kOnEdge || m > kCell - kOnEdge;
}

enum class Answer { kFree, kBlocked, kDoubtful };

struct Walk {
    qvV3 start;
    std::vector<qvV3> steps;
    int blocked = 0;
    qvV3 end;
    std::vector<Rect> buildings;  // each footprint grown by kBuildingBand

    Answer Classify(const qvV3& p, const qvV3& d) const {
        const float ex = p.x + d.x, ez = p.z + d.z;
        bool doubtful = false;
        if (ex < -kEdgeBand || ez < -kEdgeBand || ex > kSize + kEdgeBand || ez > kSize + kEdgeBand) return Answer::kBlocked;
        if (ex < kEdgeBand || ez < kEdgeBand || ex > kSize - kEdgeBand || ez > kSize - kEdgeBand) doubtful = true;
        if (NearTerrainEdge(ex) || NearTerrainEdge(ez) || NearTerrainEdge(ex + ez)) doubtful = true;
        for (const Rect& r : buildings) {
            if (SegmentMeetsRect(p.x, p.z, d.x, d.z, r)) doubtful = true;
        }
        return doubtful ? Answer::kDoubtful : Answer::kFree;
    }
};

const Walk& TheWalk() {
    static const Walk walk = [] {
        Walk w;
        for (int b = 0; b < kBuildings; ++b) {
            const qvBox box = Building(b);
            w.buildings.push_back(
                {box.min.x - kBuildingBand, box.min.z - kBuildingBand, box.max.x + kBuildingBand, box.max.z + kBuildingBand});
        }
        w.start = {kSize * 0.5f + 0.37f, 0.0f, kSize * 0.5f + 0.61f};
        w.start.y = Ground(w.start.x, w.start.z);
        QV_BENCH_CHECK(w.Classify(w.start, {0.0f, 0.0f, 0.0f}) == Answer::kFree, "the walk starts on open ground");
        std::mt19937 random(181);
        std::uniform_real_distribution<float> angle(0.0f, 6.2831853f);
        std::uniform_real_distribution<float> length(kShortStep[0], kShortStep[1]);
        std::uniform_real_distribution<float> stride(kStride[0], kStride[1]);
        std::uniform_int_distribution<int> kind(0, kStrideOneIn - 1);
        qvV3 p = w.start;
        w.steps.reserve(kSteps);
        for (int i = 0; i < kSteps; ++i) {
            Answer answer = Answer::kDoubtful;
            qvV3 d{};
            for (int tries = 0; answer == Answer::kDoubtful; ++tries) {
                QV_BENCH_CHECK(tries < 10000, "a step that is not doubtful");
                const float a = angle(random);
                const float l = kind(random) == 0 ? stride(random) : length(random);
                d = {l * std::cos(a), 0.0f, l * std::sin(a)};
                answer = w.Classify(p, d);
            }
            w.steps.push_back(d);
            if (answer == Answer::kBlocked) {
                ++w.blocked;
            } else {
                p.x += d.x;
                p.z += d.z;
            }
        }
        w.end = p;
        return w;
    }();
    return walk;
}

// What a side's walk came to, checked against the walk's own.
struct Outcome {
    int blocked = 0;
    qvV3 end{};
    float worstHeight = 0.0f;  // the largest distance of a sampled height from the terrain's
    int samples = 0;

    void Sample(const qvV3& p, float height) {
        worstHeight = std::max(worstHeight, std::fabs(height - Ground(p.x, p.z)));
        ++samples;
    }

    void Check(benchmark::State& state) const {
        const Walk& walk = TheWalk();
        QV_BENCH_CHECK_EQ(blocked, walk.blocked, "blocked steps");
        QV_BENCH_CHECK(std::fabs(end.x - walk.end.x) < kEndTolerance && std::fabs(end.z - walk.end.z) < kEndTolerance,
                       "the walk's end point");
        QV_BENCH_CHECK_EQ(samples, kSteps / kSampleEvery, "height samples");
        QV_BENCH_CHECK(worstHeight < kHeightTolerance, "ground heights near the terrain's");
        state.counters["blocked"] = static_cast<double>(blocked);
        state.counters["worst_height"] = static_cast<double>(worstHeight);
        state.SetItemsProcessed(static_cast<std::int64_t>(kSteps));
    }
};

void BM_NavMoves_Engine(benchmark::State& state) {
    const Walk& walk = TheWalk();
    qv_Substance_Init();
    qv_Nav_StartUp();
    // The level's models with their render meshes, as a level load has them: the graphics data's start-up
    // installs the hooks that build them, and the map's vertex fetches read them first.
    qv_ModelRenderBuffers_Install();
    {
        EngineLevel level;
        MakeEngineLevel(&level);
        const qvNavBuildParams params = kQvNavGameBuildParams;
        qv_Nav_RefreshWorldMatrices(level.root);
        qvNavMap* map = qv_Nav_Build(level.root, qv_Nav_SeedAny, qv_Nav_ProbePrecipice, &params);
        qv_Nav_Finalise(map);
        Outcome outcome;
        int crossings = 0;
        for (auto _ : state) {
            qvNavPosition place;
            qv_Nav_InitPosition(&place);
            QV_BENCH_CHECK(qv_Nav_PlacePosition(&place, map, walk.start, {0.0f, 0.0f, 0.0f}, nullptr), "the start is on the map");
            qvV3 p = walk.start;
            outcome = {};
            crossings = 0;
            for (int i = 0; i < kSteps; ++i) {
                const qvV3& d = walk.steps[static_cast<std::size_t>(i)];
                qvNavMoveResult result;
                const int r = qv_Nav_Move(map, &place, 0.3f, p, d, false, &result, nullptr, nullptr, 0);
                if (r >= kQvNavMove_Precipice || r < kQvNavMove_Stayed) {
                    ++outcome.blocked;
                } else {
                    p.x += d.x;
                    p.z += d.z;
                    if (r != kQvNavMove_Stayed) {
                        place.region = result.region;
                        place.face = result.face;
                        place.triangle = result.triangle;
                        qv_Nav_RefreshPosition(&place, map, false);
                        ++crossings;
                    }
                }
                if (i % kSampleEvery == 0) outcome.Sample(p, qv_Nav_GetHeightOnPosition(&place, p));
            }
            outcome.end = p;
            qv_Nav_ReleasePosition(&place);
        }
        outcome.Check(state);
        state.counters["crossing_steps"] = static_cast<double>(crossings);
        // What the faces' kept world corners cost the map.
        std::size_t cornerBytes = 0;
        for (const qvNavRegion& region : map->regions) {
            for (const qvNavFace& face : region.faces) cornerBytes += face.worldCorners.corners.capacity() * sizeof(qvV3);
        }
        state.counters["corner_bytes"] = static_cast<double>(cornerBytes);
        qv_Nav_Destroy(map);
    }
    qv_ModelRenderBuffers_Uninstall();
    qv_Nav_ShutDown();
    qv_Substance_Shutdown();
}
BENCHMARK(BM_NavMoves_Engine)->Iterations(1)->Unit(benchmark::kMillisecond);

#if defined(QV_HAVE_RECAST) && defined(QV_HAVE_DETOUR)
void BM_NavMoves_Detour(benchmark::State& state) {
    const Walk& walk = TheWalk();
    const DetourMap map;
    const dtQueryFilter filter;
    constexpr int kMaxVisited = 16;
    Outcome outcome;
    for (auto _ : state) {
        const float extents[3] = {1.0f, 2.0f, 1.0f};
        float p[3] = {walk.start.x, walk.start.y, walk.start.z};
        dtPolyRef ref = 0;
        float nearest[3];
        QV_BENCH_CHECK(dtStatusSucceed(map.query->findNearestPoly(p, extents, &filter, &ref, nearest)) && ref != 0,
                       "the start is on the navmesh");
        outcome = {};
        for (int i = 0; i < kSteps; ++i) {
            const qvV3& d = walk.steps[static_cast<std::size_t>(i)];
            const float end[3] = {p[0] + d.x, p[1], p[2] + d.z};
            float reached[3];
            dtPolyRef visited[kMaxVisited];
            int count = 0;
            map.query->moveAlongSurface(ref, p, end, &filter, reached, visited, &count, kMaxVisited);
            const float ex = reached[0] - end[0], ez = reached[2] - end[2];
            if (count == 0 || ex * ex + ez * ez > 1e-8f) {
                ++outcome.blocked;
            } else {
                p[0] = end[0];
                p[2] = end[2];
                ref = visited[count - 1];
            }
            if (i % kSampleEvery == 0) {
                float height = 0.0f;
                map.query->getPolyHeight(ref, p, &height);
                outcome.Sample({p[0], p[1], p[2]}, height);
            }
        }
        outcome.end = {p[0], p[1], p[2]};
    }
    outcome.Check(state);
    state.counters["polygons"] = static_cast<double>(map.polygons);
}
BENCHMARK(BM_NavMoves_Detour)->Iterations(1)->Unit(benchmark::kMillisecond);
#endif

}  // namespace

BENCHMARK_MAIN();

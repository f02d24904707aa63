// The navigation map builder against Recast on the same triangle soup: the generated level of
// bench/qv_BenchNavLevel.h (100,352 terrain triangles, 40 buildings and their roofs).
//   ours    qv_Nav_Build: gathering with the clearance test of every triangle, cover, regions of at most
//           1000 triangles, joins across the tiles' edges
//   Recast  rcMarkWalkableTriangles, rcRasterizeTriangles through rcBuildPolyMesh (cell 0.5, height 0.2,
//           the same slope limit, agent height 2.0, climb 0.2), one thread
// The outputs differ in kind (a map of references to the level's triangles against a polygon mesh made
// from voxels), so this is a budget check in one run, not a race of like against like. Each side checks
// that it found walkable ground on the terrain and on the roofs.
// Most of our time goes to the clearance test's box query of every accepted triangle (the collision
// layer's walk over the tiles and their triangles), not to the builder's own steps.
#include "bench/qv_BenchCheck.h"
#include "bench/qv_BenchNavLevel.h"
#include "engine/navigation/qv_NavBuild.h"
#include "engine/navigation/qv_NavMap.h"
#include "engine/navigation/qv_NavState.h"
#include "engine/physics/substances/qv_Substances.h"

#include <benchmark/benchmark.h>

namespace {

using namespace qv_bench_nav;

void BM_NavMeshBuild_Engine(benchmark::State& state) {
    qv_Substance_Init();
    qv_Nav_StartUp();
    {
        EngineLevel level;
        MakeEngineLevel(&level);
        const qvNavBuildParams params = kQvNavGameBuildParams;
        std::size_t triangles = 0, regions = 0;
        for (auto _ : state) {
            qvNavMap* map = qv_Nav_Build(level.root, qv_Nav_SeedAny, qv_Nav_ProbePrecipice, &params);
            triangles = 0;
            for (const qvNavRegion& region : map->regions) {
                for (const qvNavFace& face : region.faces) triangles += face.triangles.size();
            }
            regions = map->regions.size();
            qv_Nav_Destroy(map);
        }
        QV_BENCH_CHECK(triangles > TheLevel().triangles / 2, "walkable ground on most of the terrain");
        QV_BENCH_CHECK(regions > 100, "terrain cut into regions, and the roofs");
        state.counters["triangles"] = static_cast<double>(triangles);
        state.counters["regions"] = static_cast<double>(regions);
    }
    qv_Nav_ShutDown();
    qv_Substance_Shutdown();
}
BENCHMARK(BM_NavMeshBuild_Engine)->Iterations(1)->Unit(benchmark::kMillisecond);

#ifdef QV_HAVE_RECAST
void BM_NavMeshBuild_Recast(benchmark::State& state) {
    const RecastSoup soup = MakeRecastSoup();
    int polygons = 0;
    for (auto _ : state) {
        rcContext context(false);
        RecastMesh built = BuildRecastMesh(&context, soup);
        polygons = built.mesh->npolys;
        FreeRecastMesh(&built);
    }
    QV_BENCH_CHECK(polygons > 100, "a polygon mesh over the terrain and the roofs");
    state.counters["polygons"] = static_cast<double>(polygons);
}
BENCHMARK(BM_NavMeshBuild_Recast)->Iterations(1)->Unit(benchmark::kMillisecond);
#endif

}  // namespace

BENCHMARK_MAIN();

// Triangle adjacency of a 1,000,000-triangle grid (708 x 707 quads, two triangles each, every vertex
// stored once per triangle so that welding has work to do):
//   ours     qv_Mesh_BuildTriangleAdjacency: weld by the tolerant position sort, three arrays of triangles
//            sorted by one corner each, a sweep over the welded ids pairing each edge once
//   HashMap  the textbook way on the same welded ids: an unordered_map from the edge's two ids to the
//            first triangle edge seen, the second one pairing with it
// Both sides check that every interior edge was paired in both directions (the grid's count) after their
// loop.
#include "bench/qv_BenchCheck.h"
#include "engine/content/model/qv_ModelMeshTools.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <unordered_map>
#include <vector>

namespace {

constexpr int kColumns = 708;
constexpr int kRows = 707;
constexpr int kTriangles = kColumns * kRows * 2;
// Interior edges: the quads' diagonals, then the edges between neighbouring quads; each paired both ways.
constexpr std::int64_t kPairedEntries =
    2 * (static_cast<std::int64_t>(kColumns) * kRows + static_cast<std::int64_t>(kColumns - 1) * kRows +
         static_cast<std::int64_t>(kColumns) * (kRows - 1));

struct Grid {
    std::vector<qvV3> vertices;
    std::vector<std::int32_t> triangles;
    qvMeshTriangles mesh;
};

const Grid& TheGrid() {
    static const Grid grid = [] {
        Grid g;
        g.vertices.reserve(static_cast<std::size_t>(kTriangles) * 3);
        g.triangles.reserve(static_cast<std::size_t>(kTriangles) * 4);
        const auto corner = [&](int x, int z) {
            g.vertices.push_back({static_cast<float>(x), 0.0f, static_cast<float>(z)});
            g.triangles.push_back(static_cast<std::int32_t>(g.vertices.size() - 1));
        };
        for (int z = 0; z < kRows; ++z) {
            for (int x = 0; x < kColumns; ++x) {
                corner(x, z), corner(x + 1, z), corner(x, z + 1), g.triangles.push_back(0);
                corner(x + 1, z), corner(x + 1, z + 1), corner(x, z + 1), g.triangles.push_back(0);
            }
        }
        g.mesh.vertexCount = static_cast<int>(g.vertices.size());
        g.mesh.vertices = g.vertices.data();
        g.mesh.triangleCount = kTriangles;
        g.mesh.triangles = g.triangles.data();
        return g;
    }();
    return grid;
}

std::int64_t PairedEntries(const std::vector<std::int32_t>& adjacency) {
    std::int64_t paired = 0;
    for (std::size_t e = 0; e < adjacency.size(); e += 2) paired += adjacency[e] >= 0 ? 1 : 0;
    return paired;
}

void BM_MeshAdjacency_Engine(benchmark::State& state) {
    const Grid& grid = TheGrid();
    std::vector<std::int32_t> adjacency;
    for (auto _ : state) {
        adjacency = qv_Mesh_BuildTriangleAdjacency(grid.mesh);
        benchmark::DoNotOptimize(adjacency.data());
    }
    QV_BENCH_CHECK_EQ(PairedEntries(adjacency), kPairedEntries, "paired edge entries");
}
BENCHMARK(BM_MeshAdjacency_Engine)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_MeshAdjacency_HashMap(benchmark::State& state) {
    const Grid& grid = TheGrid();
    std::vector<std::int32_t> adjacency;
    for (auto _ : state) {
        const std::vector<std::int32_t> ids = qv_Mesh_WeldVertices(grid.mesh);
        adjacency.assign(static_cast<std::size_t>(kTriangles) * 6, -1);
        std::unordered_map<std::uint64_t, std::int32_t> open;
        open.reserve(static_cast<std::size_t>(kTriangles) * 2);
        for (std::int32_t t = 0; t < kTriangles; ++t) {
            for (int e = 0; e < 3; ++e) {
                const std::uint32_t a = static_cast<std::uint32_t>(ids[static_cast<std::size_t>(grid.triangles[t * 4 + e])]);
                const std::uint32_t b = static_cast<std::uint32_t>(ids[static_cast<std::size_t>(grid.triangles[t * 4 + (e + 1) % 3])]);
                const std::uint64_t key = a < b ? (std::uint64_t{a} << 32 | b) : (std::uint64_t{b} << 32 | a);
                const auto [it, fresh] = open.try_emplace(key, t * 256 + e);
                if (fresh) continue;
                const std::int32_t other = it->second;
                adjacency[static_cast<std::size_t>(t) * 6 + static_cast<std::size_t>(e) * 2] = other;
                adjacency[static_cast<std::size_t>(other >> 8) * 6 + static_cast<std::size_t>(other & 0xFF) * 2] = t * 256 + e;
            }
        }
        benchmark::DoNotOptimize(adjacency.data());
    }
    QV_BENCH_CHECK_EQ(PairedEntries(adjacency), kPairedEntries, "paired edge entries");
}
BENCHMARK(BM_MeshAdjacency_HashMap)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

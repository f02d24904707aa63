// Model render-data benchmarks.
//  - Triangle strips of a 100,000-triangle grid (250 x 200 quads): the engine's strip builder against
//    meshoptimizer's stripifier, on the same triangle list. Both sides check that their strips expand back
//    to all 100,000 triangles; the index counts are reported.
//  - Vertex sharing of the render batches over the same grid as source geometry (every corner with the same
//    normal, texture coordinates and colour as its vertex's other corners), against meshoptimizer's vertex
//    remap over the 300,000 unindexed corners of the same attributes. Meshoptimizer checks 50,451 distinct
//    vertices; the engine checks, batch by batch (5,461 faces each, never sharing vertices), the distinct
//    vertices of each batch's faces, counted independently.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "bench/qv_BenchCheck.h"
#include "engine/content/model/qv_Model.h"
#include "engine/graphics/data/qv_ModelBatches.h"
#include "engine/graphics/data/qv_ModelStrips.h"

#if defined(QV_HAVE_MESHOPTIMIZER)
#include <meshoptimizer.h>
#endif

namespace {

constexpr std::uint32_t kBenchGridColumns = 250;
constexpr std::uint32_t kBenchGridRows = 200;
constexpr std::uint32_t kBenchGridWidth = kBenchGridColumns + 1;
constexpr int kBenchTriangles = static_cast<int>(kBenchGridColumns * kBenchGridRows * 2);
constexpr int kBenchDistinct = static_cast<int>(kBenchGridWidth * (kBenchGridRows + 1));

const std::vector<std::uint32_t>& GridTriangles() {
    static const std::vector<std::uint32_t> triangles = [] {
        std::vector<std::uint32_t> out;
        out.reserve(static_cast<std::size_t>(kBenchTriangles) * 3);
        for (std::uint32_t row = 0; row < kBenchGridRows; ++row) {
            for (std::uint32_t column = 0; column < kBenchGridColumns; ++column) {
                const std::uint32_t v = row * kBenchGridWidth + column;
                out.insert(out.end(), {v, v + kBenchGridWidth, v + 1, v + 1, v + kBenchGridWidth, v + kBenchGridWidth + 1});
            }
        }
        return out;
    }();
    return triangles;
}

// Non-degenerate triangles of the engine's strips plus its loose triangles.
int EngineTriangleCount(const std::vector<std::vector<std::uint32_t>>& strips, int loose) {
    int count = loose;
    for (const auto& s : strips) {
        for (std::size_t k = 0; k + 2 < s.size(); ++k) {
            if (s[k] != s[k + 1] && s[k + 1] != s[k + 2] && s[k] != s[k + 2]) ++count;
        }
    }
    return count;
}

void BM_Strips_Engine(benchmark::State& state) {
    std::vector<std::vector<std::uint32_t>> strips;
    int loose = 0;
    std::size_t indices = 0;
    for (auto _ : state) {
        std::vector<std::uint32_t> triangles = GridTriangles();
        strips.clear();
        loose = qv_Model_BuildStrips(triangles, strips);
        benchmark::DoNotOptimize(strips.data());
    }
    for (const auto& s : strips) indices += s.size();
    indices += static_cast<std::size_t>(loose) * 3;
    QV_BENCH_CHECK_EQ(EngineTriangleCount(strips, loose), kBenchTriangles, "triangles in the strips");
    state.counters["indices"] = static_cast<double>(indices);
}
BENCHMARK(BM_Strips_Engine)->Unit(benchmark::kMillisecond);

#if defined(QV_HAVE_MESHOPTIMIZER)
void BM_Strips_Meshoptimizer(benchmark::State& state) {
    const std::size_t vertexCount = static_cast<std::size_t>(kBenchDistinct);
    std::vector<unsigned int> strip;
    std::size_t size = 0;
    for (auto _ : state) {
        std::vector<std::uint32_t> triangles = GridTriangles();
        strip.resize(meshopt_stripifyBound(triangles.size()));
        size = meshopt_stripify(strip.data(), triangles.data(), triangles.size(), vertexCount, 0);
        benchmark::DoNotOptimize(strip.data());
    }
    std::vector<unsigned int> back(meshopt_unstripifyBound(size));
    const std::size_t listed = meshopt_unstripify(back.data(), strip.data(), size, 0);
    QV_BENCH_CHECK_EQ(static_cast<int>(listed / 3), kBenchTriangles, "triangles in the strip");
    state.counters["indices"] = static_cast<double>(size);
}
BENCHMARK(BM_Strips_Meshoptimizer)->Unit(benchmark::kMillisecond);
#endif

// The grid as source geometry: every corner carries its vertex's attributes.
QV::Model* GridModel() {
    const std::vector<std::uint32_t>& triangles = GridTriangles();
    QV::Model* model = qv_Model_Create(kBenchDistinct, kBenchTriangles, nullptr, "grid", 0);
    for (int v = 0; v < kBenchDistinct; ++v) {
        model->appData->vertices[static_cast<std::size_t>(v)].position = {static_cast<float>(v % kBenchGridWidth), 0.0f,
                                                                          static_cast<float>(v / kBenchGridWidth)};
    }
    for (int f = 0; f < kBenchTriangles; ++f) {
        QV::ModelAppFace& face = model->appData->faces[static_cast<std::size_t>(f)];
        for (int c = 0; c < 3; ++c) {
            const std::uint32_t v = triangles[static_cast<std::size_t>(f) * 3 + static_cast<std::size_t>(c)];
            face.vertices[c] = static_cast<std::int32_t>(v);
            face.cornerNormals[c] = {0.0f, 1.0f, 0.0f};
            face.colours[c] = 0xFFFFFFFFu;
            face.uv[c * 4] = static_cast<float>(v % kBenchGridWidth) / kBenchGridWidth;
            face.uv[c * 4 + 1] = static_cast<float>(v / kBenchGridWidth) / kBenchGridWidth;
        }
    }
    return model;
}

// The distinct vertices of each run of kQvBatchMaxCorners / 3 consecutive faces, summed.
int PerBatchDistinct() {
    const std::vector<std::uint32_t>& triangles = GridTriangles();
    const std::size_t perBatch = kQvBatchMaxCorners / 3;
    std::vector<std::size_t> stamp(static_cast<std::size_t>(kBenchDistinct), 0);
    int total = 0;
    for (std::size_t f = 0; f < static_cast<std::size_t>(kBenchTriangles); ++f) {
        const std::size_t batch = f / perBatch + 1;
        for (int c = 0; c < 3; ++c) {
            const std::uint32_t v = triangles[f * 3 + static_cast<std::size_t>(c)];
            if (stamp[v] != batch) {
                stamp[v] = batch;
                ++total;
            }
        }
    }
    return total;
}

void BM_BatchVertices_Engine(benchmark::State& state) {
    QV::Model* model = GridModel();
    for (auto _ : state) {
        delete model->geometry;  // a first build each time (no previous batch order to keep)
        model->geometry = nullptr;
        qv_Model_BuildBatches(model);
        benchmark::DoNotOptimize(model->geometry);
    }
    QV_BENCH_CHECK_EQ(static_cast<int>(model->geometry->VertexCount()), PerBatchDistinct(), "distinct vertices per batch");
    model->Release();
}
BENCHMARK(BM_BatchVertices_Engine)->Unit(benchmark::kMillisecond);

#if defined(QV_HAVE_MESHOPTIMIZER)
// The corner record meshoptimizer compares: position, normal, colour and the four texture floats.
struct BenchCorner {
    float position[3];
    float normal[3];
    std::uint32_t colour;
    float uv[4];
};

void BM_BatchVertices_Meshoptimizer(benchmark::State& state) {
    QV::Model* model = GridModel();
    std::vector<BenchCorner> corners;
    corners.reserve(static_cast<std::size_t>(kBenchTriangles) * 3);
    for (const QV::ModelAppFace& face : model->appData->faces) {
        for (int c = 0; c < 3; ++c) {
            const qvV3& p = model->appData->vertices[static_cast<std::size_t>(face.vertices[c])].position;
            corners.push_back({{p.x, p.y, p.z}, {face.cornerNormals[c].x, face.cornerNormals[c].y, face.cornerNormals[c].z},
                               face.colours[c], {face.uv[c * 4], face.uv[c * 4 + 1], face.uv[c * 4 + 2], face.uv[c * 4 + 3]}});
        }
    }
    model->Release();
    std::vector<unsigned int> remap(corners.size());
    std::size_t distinct = 0;
    for (auto _ : state) {
        distinct = meshopt_generateVertexRemap(remap.data(), nullptr, corners.size(), corners.data(), corners.size(), sizeof(BenchCorner));
        benchmark::DoNotOptimize(remap.data());
    }
    QV_BENCH_CHECK_EQ(static_cast<int>(distinct), kBenchDistinct, "distinct vertices");
}
BENCHMARK(BM_BatchVertices_Meshoptimizer)->Unit(benchmark::kMillisecond);
#endif

}  // namespace

BENCHMARK_MAIN();

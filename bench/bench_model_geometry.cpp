// Model geometry benchmarks.
//  - Distinct positions of a 1,000,002-vertex mesh in which every position appears twice (exact copies,
//    shuffled): the engine's duplicate-vertex count and its weld, against meshoptimizer's vertex remap over
//    the same positions. Every side checks the number of distinct positions (500,001).
//  - The hull of a model's 5,186 sphere vertices (no reduction asked for), against qhull building the hull of
//    the same points. Both sides check their hull's volume against qhull's within 0.1% (the vertex counts
//    differ: the engine's tolerance of 0.0005 drops points that lie almost in a face's plane).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <random>
#include <vector>

#include "bench/qv_BenchCheck.h"
#include "engine/content/model/qv_Model.h"
#include "engine/content/model/qv_ModelEdit.h"
#include "engine/content/model/qv_ModelHull.h"
#include "engine/content/model/qv_ModelMeshTools.h"
#include "engine/content/model/qv_ModelPrimitives.h"
#include "engine/maths/forms/qv_FormMeasure.h"
#include "engine/system/memory/qv_Memory.h"

#if defined(QV_HAVE_MESHOPTIMIZER)
#include <meshoptimizer.h>
#endif
#if defined(QV_HAVE_QHULL)
#include <libqhull_r/libqhull_r.h>
#include <libqhull_r/geom_r.h>
#endif

namespace {

constexpr int kBenchWeldVertices = 1000002;
constexpr int kBenchWeldDistinct = kBenchWeldVertices / 2;
constexpr std::uint32_t kBenchSphereLevel = 35;  // 4 (n + 1)^2 + 2 = 5,186 vertices
constexpr float kBenchSphereRadius = 100.0f;

// Distinct grid positions 0.01 apart (far beyond the weld tolerance), each twice, shuffled.
const std::vector<qvV3>& WeldPositions() {
    static const std::vector<qvV3> positions = [] {
        std::vector<qvV3> out;
        out.reserve(kBenchWeldVertices);
        for (int i = 0; i < kBenchWeldDistinct; ++i) {
            const qvV3 p{static_cast<float>(i % 100) * 0.01f, static_cast<float>((i / 100) % 100) * 0.01f,
                         static_cast<float>(i / 10000) * 0.01f};
            out.push_back(p);
            out.push_back(p);
        }
        std::mt19937 rng(7u);
        std::shuffle(out.begin(), out.end(), rng);
        return out;
    }();
    return positions;
}

// A model of the positions with faces over consecutive triples (so the weld sees every vertex).
QV::Model* WeldModel() {
    const std::vector<qvV3>& positions = WeldPositions();
    QV::Model* model = qv_Model_Create(kBenchWeldVertices, kBenchWeldVertices / 3, nullptr, "weld", 0);
    for (int i = 0; i < kBenchWeldVertices; ++i) model->appData->vertices[static_cast<std::size_t>(i)].position = positions[static_cast<std::size_t>(i)];
    for (int f = 0; f < kBenchWeldVertices / 3; ++f) {
        for (int c = 0; c < 3; ++c) model->appData->faces[static_cast<std::size_t>(f)].vertices[c] = 3 * f + c;
    }
    return model;
}

void BM_DuplicateVertexCount_Engine(benchmark::State& state) {
    QV::Model* model = WeldModel();
    int duplicates = 0;
    for (auto _ : state) {
        qv_Model_CountDuplicateVertices(model, &duplicates);
        benchmark::DoNotOptimize(duplicates);
    }
    QV_BENCH_CHECK_EQ(kBenchWeldVertices - duplicates, kBenchWeldDistinct, "distinct positions");
    model->Release();
}
BENCHMARK(BM_DuplicateVertexCount_Engine)->Unit(benchmark::kMillisecond);

void BM_WeldRemap_Engine(benchmark::State& state) {
    QV::Model* model = WeldModel();
    const std::vector<QV::ModelAppVertex> original = model->appData->vertices;
    const std::vector<QV::ModelAppFace> faces = model->appData->faces;
    int distinct = 0;
    for (auto _ : state) {
        state.PauseTiming();
        model->appData->vertices = original;
        model->appData->faces = faces;
        state.ResumeTiming();
        qv_Model_WeldVertices(model);
        distinct = model->appData->VertexCount();
    }
    QV_BENCH_CHECK_EQ(distinct, kBenchWeldDistinct, "distinct positions after the weld");
    model->Release();
}
BENCHMARK(BM_WeldRemap_Engine)->Unit(benchmark::kMillisecond);

#if defined(QV_HAVE_MESHOPTIMIZER)
void BM_WeldRemap_Meshoptimizer(benchmark::State& state) {
    const std::vector<qvV3>& positions = WeldPositions();
    std::vector<unsigned int> remap(positions.size());
    std::size_t distinct = 0;
    for (auto _ : state) {
        distinct = meshopt_generateVertexRemap(remap.data(), nullptr, positions.size(), positions.data(), positions.size(), sizeof(qvV3));
        benchmark::DoNotOptimize(remap.data());
    }
    QV_BENCH_CHECK_EQ(static_cast<int>(distinct), kBenchWeldDistinct, "distinct positions");
}
BENCHMARK(BM_WeldRemap_Meshoptimizer)->Unit(benchmark::kMillisecond);
#endif

// The engine's hull of the sphere model's vertices (no reduction asked for): its volume, vertex count and code.
double EngineSphereHull(QV::Model* sphere, int* vertices, int* code) {
    const int n = sphere->appData->VertexCount();
    std::vector<int> indices(static_cast<std::size_t>(n));
    qvPolyhedron* hull = qv_Hull_Alloc(n);
    int count = 0;
    *code = qv_Hull_FromModelInto(hull, sphere, n, n, indices.data(), &count);
    *vertices = hull->num_points;
    const double volume = *code == QV_HULL_SOLID ? qv_Poly_Volume(*hull) : 0.0;
    qv_Mem_Free(hull);
    return volume;
}

std::vector<double> SphereCoordinates(QV::Model* sphere) {
    std::vector<double> coordinates;
    for (const QV::ModelAppVertex& v : sphere->appData->vertices) {
        coordinates.push_back(v.position.x);
        coordinates.push_back(v.position.y);
        coordinates.push_back(v.position.z);
    }
    return coordinates;
}

#if defined(QV_HAVE_QHULL)
// qhull's hull of the same points: its volume and vertex count.
double QhullVolume(std::vector<coordT>& coordinates, int* vertices) {
    char options[] = "qhull";
    double volume = 0.0;
    qhT qh_storage;
    qhT* qh = &qh_storage;
    qh_zero(qh, stderr);
    if (qh_new_qhull(qh, 3, static_cast<int>(coordinates.size() / 3), coordinates.data(), False, options, nullptr, stderr) == 0) {
        qh_getarea(qh, qh->facet_list);
        volume = qh->totvol;
        *vertices = qh->num_vertices;
    }
    int current_long = 0, total_long = 0;
    qh_freeqhull(qh, !qh_ALL);
    qh_memfreeshort(qh, &current_long, &total_long);
    return volume;
}
#endif

// The reference both sides check: qhull's volume of the points when qhull is there, else the engine's own
// (then only its code and a non-empty hull are checked).
double ReferenceVolume(QV::Model* sphere) {
#if defined(QV_HAVE_QHULL)
    std::vector<double> coordinates = SphereCoordinates(sphere);
    int vertices = 0;
    return QhullVolume(coordinates, &vertices);
#else
    int vertices = 0, code = 0;
    return EngineSphereHull(sphere, &vertices, &code);
#endif
}

bool SameVolume(double a, double b) { return a > 0.0 && std::fabs(a - b) <= 1e-3 * a; }

void BM_ModelHull_Engine(benchmark::State& state) {
    QV::Model* sphere = qv_Model_CreateSphere("ball", kBenchSphereLevel, kBenchSphereRadius);
    int vertices = 0, code = 0;
    double volume = 0.0;
    for (auto _ : state) volume = EngineSphereHull(sphere, &vertices, &code);
    QV_BENCH_CHECK_EQ(code, 0, "hull code");
    QV_BENCH_CHECK(SameVolume(ReferenceVolume(sphere), volume), "the hull volumes differ");
    state.counters["vertices"] = vertices;
    sphere->Release();
}
BENCHMARK(BM_ModelHull_Engine)->Unit(benchmark::kMillisecond);

#if defined(QV_HAVE_QHULL)
void BM_ModelHull_Qhull(benchmark::State& state) {
    QV::Model* sphere = qv_Model_CreateSphere("ball", kBenchSphereLevel, kBenchSphereRadius);
    std::vector<coordT> coordinates = SphereCoordinates(sphere);
    int vertices = 0;
    double volume = 0.0;
    for (auto _ : state) volume = QhullVolume(coordinates, &vertices);
    int engineVertices = 0, code = 0;
    QV_BENCH_CHECK(SameVolume(volume, EngineSphereHull(sphere, &engineVertices, &code)), "the hull volumes differ");
    state.counters["vertices"] = vertices;
    sphere->Release();
}
BENCHMARK(BM_ModelHull_Qhull)->Unit(benchmark::kMillisecond);
#endif

}  // namespace

BENCHMARK_MAIN();

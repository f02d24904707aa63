// The particle kernels against a particle system of the same job:
//  - ParticleQuads: 1,024 camera-facing particles, all in view, turned into quads for one view: the
//    engine's world-space unrotated render kernel (32-byte vertices) against Irrlicht 1.8's particle
//    system node rendering its billboards on the null driver. The engine checks that every particle was
//    written, Irrlicht that its driver drew two triangles per particle. Counters: vertices per second.
//    RenderKernels/<n> runs each of the 36 render kernels over the same particles (own rows, no peer).
//  - ParticleUpdate: 64 emitters of 1,024 particles moved by one step under gravity: the engine's update
//    kernel (world space, force, no drag) against Irrlicht's gravity affector followed by its particle
//    system's position step over the same particle count. Each side checks that every particle fell.
//  - MeshPoints: 100,000 points drawn on a mesh of 100,000 triangles by area: the emitter shape's mesh
//    sampling against CGAL 5.5's Random_points_in_triangle_mesh_3 on a Surface_mesh of the same grid.
//    Each side checks that every point lies on the grid's plane within its square and that the points'
//    mean is near the centre.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "bench/qv_BenchCheck.h"
#include "engine/content/model/qv_Model.h"
#include "engine/graphics/effects/qv_VFXBehaviour.h"
#include "engine/graphics/effects/qv_VFXInstance.h"
#include "engine/graphics/effects/qv_VFXParticleGeometry.h"
#include "engine/graphics/effects/qv_VFXParticleRuntime.h"
#include "engine/graphics/effects/qv_VFXRenderKernels.h"
#include "engine/graphics/effects/qv_VFXUpdateKernels.h"
#include "engine/maths/random/qv_Random.h"

#if defined(QV_HAVE_IRRLICHT)
#include "bench/qv_BenchIrrlicht.h"
#endif
#if defined(QV_HAVE_CGAL)
#include <CGAL/Simple_cartesian.h>
#include <CGAL/Surface_mesh.h>
#include <CGAL/point_generators_3.h>
#endif

namespace qv_bench_particle_kernels {

constexpr std::uint32_t kParticles = 1024;
constexpr int kEmitters = 64;
constexpr float kStep = 1.0f / 60.0f;
constexpr int kGrid = 224;  // 224 x 224 squares of two triangles: 100,352 triangles
constexpr int kPoints = 100000;

// ---- Quads for one view -------------------------------------------------------------------------------

constexpr qvM34 kCamera{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}}};  // at the origin, looking along +Z

// 1,024 particles on a 32 x 32 grid 50 units in front of the camera.
QV::VFXParticleSet& Particles() {
    static QV::VFXParticleSet set = [] {
        QV::VFXParticleSet s(kParticles);
        s.Resize(kParticles);
        for (std::uint32_t i = 0; i < kParticles; ++i) {
            s.position[i] = {static_cast<float>(i % 32) - 16.0f, static_cast<float>(i / 32) - 16.0f, 50.0f};
            s.size[i] = 0.5f;
            s.aspect[i] = {1.0f, 1.0f};
            s.colour[i] = 0x80FF8040u;
            s.lifeFraction[i] = 0.5f;
        }
        s.count = static_cast<std::int32_t>(kParticles);
        return s;
    }();
    return set;
}

int Kernel(int layout, bool world, int kind) { return 6 * (2 * layout + (world ? 0 : 1)) + kind; }
constexpr int kUnrotated = 2;

void RunKernel(benchmark::State& state, int kernel) {
    QV::VFXBehaviour behaviour("bench");
    const QV::VFXParticleSet& set = Particles();
    std::vector<QV::VFXVertex32> block(static_cast<std::size_t>(kParticles) * 6);
    std::uint32_t written = 0;
    for (auto _ : state) {
        written = qv_VFX_RunRenderKernel(kernel, behaviour, set, kCamera, kParticles, nullptr, block.data());
        benchmark::DoNotOptimize(block.data());
        benchmark::ClobberMemory();
    }
    QV_BENCH_CHECK_EQ(written, kParticles, "particles written");
    state.counters["vertices/s"] = benchmark::Counter(static_cast<double>(written) * 6.0, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_ParticleQuads_Engine(benchmark::State& state) { RunKernel(state, Kernel(0, true, kUnrotated)); }
BENCHMARK(BM_ParticleQuads_Engine);

void BM_RenderKernels_Engine(benchmark::State& state) { RunKernel(state, static_cast<int>(state.range(0))); }
BENCHMARK(BM_RenderKernels_Engine)->DenseRange(1, 36);

#if defined(QV_HAVE_IRRLICHT)
void BM_ParticleQuads_Irrlicht(benchmark::State& state) {
    qv_bench_irrlicht::Scene* scene = qv_bench_irrlicht::MakeScene(kParticles);
    for (auto _ : state) qv_bench_irrlicht::DrawFrame(scene);
    qv_bench_irrlicht::DrawFrame(scene);
    QV_BENCH_CHECK_EQ(qv_bench_irrlicht::TrianglesDrawn(scene), 2 * kParticles, "triangles drawn");
    qv_bench_irrlicht::FreeScene(scene);
    state.counters["vertices/s"] = benchmark::Counter(static_cast<double>(kParticles) * 4.0, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ParticleQuads_Irrlicht);
#endif

// ---- One update step ----------------------------------------------------------------------------------

struct Emitters {
    Emitters() : runtime(kEmitters, kParticles), transforms(kEmitters) {
        behaviour.flags = QV::kVFXBehaviourUseWorldSpace;
        behaviour.forceVector = {0.0f, -9.8f, 0.0f};
        for (int e = 0; e < kEmitters; ++e) {
            QV::VFXEmitterBinding binding;
            binding.transform = &transforms[static_cast<std::size_t>(e)];
            runtime.GetEmitterTable().AttachEmitter(e, &instance, 0, binding);
        }
        Reset();
    }
    void Reset() {
        for (int e = 0; e < kEmitters; ++e) {
            QV::VFXParticleSet& set = *runtime.GetParticleSet(e);
            for (std::uint32_t i = 0; i < kParticles; ++i) {
                set.position[i] = {static_cast<float>(i % 32), 10.0f, static_cast<float>(i / 32)};
                set.velocity[i] = {0.1f, 0.0f, 0.0f};
                set.spawnForce[i] = behaviour.forceVector;
                set.stepTime[i] = kStep;
                set.life[i] = 100.0f;
                set.size[i] = 0.5f;
            }
            set.count = static_cast<std::int32_t>(kParticles);
        }
    }
    bool AllFell() {
        for (int e = 0; e < kEmitters; ++e) {
            const QV::VFXParticleSet& set = *runtime.GetParticleSet(e);
            for (std::uint32_t i = 0; i < kParticles; ++i)
                if (!(set.velocity[i].y < 0.0f) || !(set.position[i].y < 10.0f)) return false;
        }
        return true;
    }
    QV::VFXBehaviour behaviour{"bench"};
    QV::VFXInstance instance;
    QV::VFXParticleRuntime runtime;
    std::vector<QV::VFXTransform> transforms;
};

void BM_ParticleUpdate_Engine(benchmark::State& state) {
    Emitters emitters;
    const int member = qv_VFX_SelectUpdateKernel(emitters.behaviour);
    for (auto _ : state) qv_VFX_RunUpdateKernel(member, emitters.behaviour, emitters.runtime);
    QV_BENCH_CHECK(emitters.AllFell(), "every engine particle fell");
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kEmitters * kParticles);
}
BENCHMARK(BM_ParticleUpdate_Engine);

#if defined(QV_HAVE_IRRLICHT)
void BM_ParticleUpdate_Irrlicht(benchmark::State& state) {
    qv_bench_irrlicht::Particles* particles = qv_bench_irrlicht::MakeParticles(kEmitters, kParticles, -9.8f);
    std::uint32_t now = 1000;
    for (auto _ : state) {
        now += 16;
        qv_bench_irrlicht::Step(particles, now, kStep * 1000.0f);  // the particle system steps in milliseconds
        benchmark::ClobberMemory();
    }
    QV_BENCH_CHECK(qv_bench_irrlicht::AllFell(particles), "every Irrlicht particle fell");
    qv_bench_irrlicht::FreeParticles(particles);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kEmitters * kParticles);
}
BENCHMARK(BM_ParticleUpdate_Irrlicht);
#endif

// ---- Points on a mesh ------------------------------------------------------------------------------------

// The unit square in the plane y = 0 as a grid of kGrid x kGrid squares, two triangles each.
QV::Model* GridModel() {
    QV::Model* model = qv_Model_Create(0, 0, nullptr, "grid", 0);
    auto* g = new QV::ModelGeometry();
    for (int z = 0; z <= kGrid; ++z)
        for (int x = 0; x <= kGrid; ++x) g->positions.push_back({x / float(kGrid), 0.0f, z / float(kGrid)});
    g->normals.assign(g->positions.size(), qvV3{0, 1, 0});
    for (int z = 0; z < kGrid; ++z) {
        for (int x = 0; x < kGrid; ++x) {
            const auto a = static_cast<std::uint32_t>(z * (kGrid + 1) + x);
            const std::uint32_t b = a + 1, c = a + kGrid + 1, d = c + 1;
            g->faces.push_back({{a, b, c}, 0, 0});
            g->faces.push_back({{b, d, c}, 0, 0});
        }
    }
    g->model = model;
    model->geometry = g;
    return model;
}

// Every point on the plane within the square, and the points' mean near its centre.
template <class Point>
void CheckPoints(const std::vector<Point>& points, const char* side) {
    double sx = 0.0, sz = 0.0;
    for (const Point& p : points) {
        QV_BENCH_CHECK(std::fabs(p[1]) < 1e-6 && p[0] >= -1e-6 && p[0] <= 1.0 + 1e-6 && p[2] >= -1e-6 && p[2] <= 1.0 + 1e-6, side);
        sx += p[0];
        sz += p[2];
    }
    QV_BENCH_CHECK(std::fabs(sx / points.size() - 0.5) < 0.01 && std::fabs(sz / points.size() - 0.5) < 0.01, side);
}

struct V3 {
    qvV3 v;
    double operator[](int i) const { return i == 0 ? v.x : i == 1 ? v.y : v.z; }
};

void BM_MeshPoints_Engine(benchmark::State& state) {
    QV::VFXEmitterShape shape;
    shape.SetMesh(GridModel());
    shape.kind = QV::kVFXShapeMesh;
    QV::Random generator(99);
    std::vector<V3> points(kPoints);
    for (auto _ : state) {
        for (V3& p : points) {
            std::uint32_t triangle = 0;
            p.v = shape.SampleMeshPoint(generator, &triangle);
        }
        benchmark::DoNotOptimize(points.data());
    }
    CheckPoints(points, "engine points on the grid");
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kPoints);
}
BENCHMARK(BM_MeshPoints_Engine);

#if defined(QV_HAVE_CGAL)
void BM_MeshPoints_Cgal(benchmark::State& state) {
    using Kernel = CGAL::Simple_cartesian<double>;
    using Point = Kernel::Point_3;
    using Mesh = CGAL::Surface_mesh<Point>;
    Mesh mesh;
    std::vector<Mesh::Vertex_index> vertices;
    for (int z = 0; z <= kGrid; ++z)
        for (int x = 0; x <= kGrid; ++x) vertices.push_back(mesh.add_vertex(Point(x / double(kGrid), 0.0, z / double(kGrid))));
    for (int z = 0; z < kGrid; ++z) {
        for (int x = 0; x < kGrid; ++x) {
            const int a = z * (kGrid + 1) + x, b = a + 1, c = a + kGrid + 1, d = c + 1;
            mesh.add_face(vertices[a], vertices[c], vertices[b]);
            mesh.add_face(vertices[b], vertices[c], vertices[d]);
        }
    }
    CGAL::Random random(99);
    CGAL::Random_points_in_triangle_mesh_3<Mesh> generator(mesh, random);
    std::vector<Point> points(kPoints);
    for (auto _ : state) {
        // Pre-increment: the generator's copy (which post-increment makes) holds every triangle's weight.
        for (Point& p : points) {
            p = *generator;
            ++generator;
        }
        benchmark::DoNotOptimize(points.data());
    }
    CheckPoints(points, "CGAL points on the grid");
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kPoints);
}
BENCHMARK(BM_MeshPoints_Cgal);
#endif

}  // namespace qv_bench_particle_kernels

BENCHMARK_MAIN();

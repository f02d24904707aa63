// The particle geometry's hot arithmetic: the fast reciprocal square root and normalisation over the same
// 4,096 random inputs, against glm's fast forms and the exact 1 / std::sqrt, each side checked to stay
// within 0.2 % of the exact reciprocal root (normals: of unit length); and the three quad writers over
// 1,024 particles per iteration into a scratch block (informational throughput in bytes per second, each
// block checked for its first and last corner).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "bench/qv_BenchCheck.h"
#include "engine/graphics/effects/qv_VFXParticleGeometry.h"
#include "engine/maths/vector/qv_ScalarMaths.h"

#if defined(QV_HAVE_GLM)
#define GLM_ENABLE_EXPERIMENTAL
#include <glm/glm.hpp>
#include <glm/gtx/fast_square_root.hpp>
#endif

namespace qv_bench_particle_geometry {

constexpr std::size_t kValues = 4096;
constexpr std::uint32_t kParticles = 1024;
// Relative for reciprocal roots and absolute for lengths: a square of 10,000 has the root 0.01, so
// the result may be off by 0.00002, while a normal's length may run from 0.998 to 1.002.
constexpr double kTolerance = 0.002;

// Built on the first call and kept. The fixed seed gives every contender the same inputs, and the
// lower bound of 1e-4 keeps the exact reciprocal root finite, at about 100 or less.
const std::vector<float>& Squares() {
    static const std::vector<float> values = [] {
        std::mt19937 random(2026);
        std::uniform_real_distribution<float> range(1e-4f, 1e4f);
        std::vector<float> out(kValues);
        for (float& v : out) v = range(random);
        return out;
    }();
    return values;
}

const std::vector<qvV3>& Vectors() {
    static const std::vector<qvV3> values = [] {
        std::mt19937 random(77);
        std::uniform_real_distribution<float> range(-100.0f, 100.0f);
        std::vector<qvV3> out(kValues);
        // The braces fix the order of the draws as x, y, z, so the seed gives the same vectors on
        // every run with the same library. The shift moves z to about -99.5 to 100.5.
        for (qvV3& v : out) v = {range(random), range(random), range(random) + 0.5f};
        return out;
    }();
    return values;
}

// Every reciprocal root within the tolerance of the exact one.
void CheckRoots(const std::vector<float>& roots, const char* side) {
    const std::vector<float>& squares = Squares();
    for (std::size_t i = 0; i < kValues; ++i) {
        // Worked out in double, so rounding in the reference hardly counts against the float
        // result under test.
        const double exact = 1.0 / std::sqrt(static_cast<double>(squares[i]));
        // A NaN makes this comparison false, so it can't pass as being within tolerance.
        QV_BENCH_CHECK(std::fabs(roots[i] - exact) <= kTolerance * exact, side);
    }
}

void CheckNormals(const std::vector<qvV3>& normals, const char* side) {
    for (const qvV3& n : normals) {
        const double length = std::sqrt(static_cast<double>(n.x) * n.x + static_cast<double>(n.y) * n.y +
                                        static_cast<double>(n.z) * n.z);
        QV_BENCH_CHECK(std::fabs(length - 1.0) <= kTolerance, side);
    }
}

template <class Root>
void RunRoots(benchmark::State& state, Root root, const char* side) {
    // Fetched before the timed loop, so generating the inputs is not measured.
    const std::vector<float>& squares = Squares();
    std::vector<float> out(kValues);
    for (auto _ : state) {
        for (std::size_t i = 0; i < kValues; ++i) out[i] = root(squares[i]);
        // Passing out the pointer and then clobbering memory makes the compiler treat the results
        // as read. Without the pair it could drop the stores or merge the identical iterations.
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    // Checked once, outside the timing: each iteration overwrites the same results from the same
    // inputs, so the last one stands for all.
    CheckRoots(out, side);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(kValues));
}

template <class Normalise>
void RunNormals(benchmark::State& state, Normalise normalise, const char* side) {
    const std::vector<qvV3>& vectors = Vectors();
    std::vector<qvV3> out(kValues);
    for (auto _ : state) {
        for (std::size_t i = 0; i < kValues; ++i) out[i] = normalise(vectors[i]);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    CheckNormals(out, side);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(kValues));
}

void BM_InvSqrt_Engine(benchmark::State& state) {
    RunRoots(state, [](float s) { return qv_FastInvSqrt(s); }, "engine");
}
BENCHMARK(BM_InvSqrt_Engine);

void BM_InvSqrt_Std(benchmark::State& state) {
    // The float argument and 1.0f keep the whole expression in single precision, like the
    // contenders it is compared with.
    RunRoots(state, [](float s) { return 1.0f / std::sqrt(s); }, "std");
}
BENCHMARK(BM_InvSqrt_Std);

void BM_Normalise_Engine(benchmark::State& state) {
    RunNormals(state, [](const qvV3& v) { return qv_FastNormalise(v); }, "engine");
}
BENCHMARK(BM_Normalise_Engine);

void BM_Normalise_Std(benchmark::State& state) {
    RunNormals(
        state,
        [](const qvV3& v) {
            // One root and one division serve all three components, which are then only
            // multiplied.
            const float k = 1.0f / std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
            return qvV3{v.x * k, v.y * k, v.z * k};
        },
        "std");
}
BENCHMARK(BM_Normalise_Std);

#if defined(QV_HAVE_GLM)
void BM_InvSqrt_Glm(benchmark::State& state) {
    RunRoots(state, [](float s) { return glm::fastInverseSqrt(s); }, "glm");
}
BENCHMARK(BM_InvSqrt_Glm);

void BM_Normalise_Glm(benchmark::State& state) {
    RunNormals(
        state,
        [](const qvV3& v) {
            // The conversions to and from glm's vector type fall inside the timed loop and are
            // part of this side's figure.
            const glm::vec3 n = glm::fastNormalize(glm::vec3(v.x, v.y, v.z));
            return qvV3{n.x, n.y, n.z};
        },
        "glm");
}
BENCHMARK(BM_Normalise_Glm);
#endif

// ---- Quad writes ---------------------------------------------------------------------------------------

struct Quads {
    Quads() : positions(kParticles) {
        for (std::uint32_t i = 0; i < kParticles; ++i)
            positions[i] = {static_cast<float>(i), static_cast<float>(i % 7), 10.0f};
        // CheckQuads holds the matching corner offsets, 0.5 in x and 1.0 in y, as literals, so
        // change the two together.
        size = {1.0f, 2.0f, 0.5f};
    }
    std::vector<qvV3> positions;
    QV::VFXQuadBasis basis;
    QV::VFXSizeTriple size;
    QV::VFXHalfPair uv{};
};

// The block's first corner (bottom left of particle 0) and last (top right of the last particle).
template <class Vertex>
void CheckQuads(const std::vector<Vertex>& block, const Quads& quads) {
    // Exact equality works because these values have exact float forms. Particle 0 sits at x 0, y
    // 0, giving -0.5 and -1. Particle 1023 sits at x 1023, y 1023 % 7 = 1, giving 1023.5 and 2.
    QV_BENCH_CHECK_EQ(block.front().position[0], -0.5f, "first corner x");
    QV_BENCH_CHECK_EQ(block.front().position[1], -1.0f, "first corner y");
    const qvV3& last = quads.positions.back();
    QV_BENCH_CHECK_EQ(block.back().position[0], last.x + 0.5f, "last corner x");
    QV_BENCH_CHECK_EQ(block.back().position[1], last.y + 1.0f, "last corner y");
}

// Vertex appears in no parameter that could deduce it, so callers name it; Write is deduced from
// the lambda.
template <class Vertex, class Write>
void RunQuads(benchmark::State& state, Write write) {
    const Quads quads;
    // Six vertices per particle, 6,144 in all, allocated once so that the loop times only the
    // writing.
    std::vector<Vertex> block(static_cast<std::size_t>(kParticles) * 6);
    for (auto _ : state) {
        // Rewound for each iteration. The writer takes it by reference and must move it on six
        // vertices per particle; otherwise the last corner would not land in the block's final
        // element and the check would fail.
        Vertex* cursor = block.data();
        for (std::uint32_t i = 0; i < kParticles; ++i) write(cursor, quads, quads.positions[i]);
        benchmark::DoNotOptimize(block.data());
        benchmark::ClobberMemory();
    }
    CheckQuads(block, quads);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(block.size() * sizeof(Vertex)));
}

void BM_QuadWrite32_Engine(benchmark::State& state) {
    const qvV3 normal{0.0f, 0.0f, -1.0f};
    RunQuads<QV::VFXVertex32>(state, [&](QV::VFXVertex32*& cursor, const Quads& q, const qvV3& p) {
        qv_VFX_WriteQuad32(cursor, q.basis, p, 0x80FF0000u, 0x01020300u, normal, q.uv, q.size);
    });
}
BENCHMARK(BM_QuadWrite32_Engine);

void BM_QuadWrite28_Engine(benchmark::State& state) {
    RunQuads<QV::VFXVertex28>(state, [](QV::VFXVertex28*& cursor, const Quads& q, const qvV3& p) {
        qv_VFX_WriteQuad28(cursor, q.basis, p, 0x80FF0000u, 0x01020300u, q.uv, q.size);
    });
}
BENCHMARK(BM_QuadWrite28_Engine);

void BM_QuadWrite20_Engine(benchmark::State& state) {
    RunQuads<QV::VFXVertex20>(state, [](QV::VFXVertex20*& cursor, const Quads& q, const qvV3& p) {
        qv_VFX_WriteQuad20(cursor, q.basis, p, 0x80FF0000u, q.uv, q.size);
    });
}
BENCHMARK(BM_QuadWrite20_Engine);

}  // namespace qv_bench_particle_geometry

// Defines main, so it has to stay outside the namespace.
BENCHMARK_MAIN();

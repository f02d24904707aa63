// Effect instances placing their emitters: 10,000 instances of an effect with 4 components, each frame
// every component's matrix (local transform turned about X, Y and Z by the component's degrees, moved to
// its position, then through the lump's world matrix), its normalised rotation and inverse, and its
// box grown into the instance's bounds. The same work written with glm is the peer. Both check the sum of
// the emitter positions and of the bounds against each other.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "bench/qv_BenchCheck.h"
#include "engine/content/lump/qv_Lump.h"
#include "engine/graphics/effects/qv_VFXEffect.h"
#include "engine/graphics/effects/qv_VFXInstance.h"
#include "engine/maths/vector/qv_Matrix.h"

#if defined(QV_HAVE_GLM)
#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>
#endif

namespace qv_bench_vfx_instances {

constexpr int kInstances = 10000;
constexpr int kComponents = 4;
constexpr float kHalf = 0.5f;  // each emitter's local half extent

QV::VFXEffect& BenchEffect() {
    static QV::VFXEffect effect("effects.bench");
    static const bool made = [] {
        std::vector<QV::VFXComponentEntry> entries(kComponents);
        for (int i = 0; i < kComponents; ++i) {
            entries[i].name = "part";
            entries[i].rotation = {10.0f * static_cast<float>(i), 25.0f + 5.0f * static_cast<float>(i), 40.0f};
            entries[i].position = {static_cast<float>(i), 0.5f, -static_cast<float>(i)};
        }
        effect.SetComponents(entries);
        return true;
    }();
    (void)made;
    return effect;
}

qvM34 WorldOf(int n) {
    qvM34 m;
    qv_M34_SetIdentity(&m);
    m.m[3][0] = static_cast<float>(n % 100);
    m.m[3][2] = static_cast<float>(n / 100);
    return m;
}

// The instances on their lumps, their emitters bound (as the manager would) and their boxes set.
struct Scene {
    std::vector<QV::Lump*> lumps;
    Scene() {
        const QV::VFXEffect& effect = BenchEffect();
        for (int n = 0; n < kInstances; ++n) {
            auto* lump = new QV::Lump("bench");
            auto* instance = new QV::VFXInstance();
            lump->SetObject(instance);
            instance->Release();
            lump->worldMatrix = WorldOf(n);
            instance->effect = &effect;
            for (int c = 0; c < kComponents; ++c) {
                instance->emitters[c] = c;
                QV::VFXEmitterRecord& record = instance->GetRecord(c);
                record.bounds.minimum = {-kHalf, -kHalf, -kHalf};
                record.bounds.maximum = {kHalf, kHalf, kHalf};
            }
            lumps.push_back(lump);
        }
    }
    ~Scene() {
        for (QV::Lump* lump : lumps) {
            QV::VFXInstance* instance = lump->GetObject()->AsVFXInstance();
            instance->emitters.clear();  // no manager holds these
            delete lump;
        }
    }
};

struct Sums {
    double positions = 0.0;
    double bounds = 0.0;
};

Sums EngineSums(Scene& scene) {
    Sums sums;
    for (QV::Lump* lump : scene.lumps) {
        QV::VFXInstance* instance = lump->GetObject()->AsVFXInstance();
        for (int c = 0; c < kComponents; ++c) {
            const qvV3& p = instance->GetRecord(c).world.translation;
            sums.positions += p.x + p.y + p.z;
        }
        const qvBox& b = instance->GetBounds();
        sums.bounds += b.min.x + b.min.y + b.min.z + b.max.x + b.max.y + b.max.z;
    }
    return sums;
}

bool Near(double a, double b) { return std::fabs(a - b) <= 1e-3 * (1.0 + std::fabs(b)); }

void BM_InstanceTransforms_Engine(benchmark::State& state) {
    Scene scene;
    for (auto _ : state) {
        for (QV::Lump* lump : scene.lumps) {
            const float* box = nullptr;
            lump->GetObject()->UpdateTransform(0, lump, &box);
            benchmark::DoNotOptimize(box);
        }
    }
    const Sums sums = EngineSums(scene);
    QV_BENCH_CHECK(sums.positions != 0.0 && sums.bounds != 0.0, "the emitters were placed");
    state.SetItemsProcessed(state.iterations() * kInstances * kComponents);
}
BENCHMARK(BM_InstanceTransforms_Engine)->Unit(benchmark::kMillisecond);

#if defined(QV_HAVE_GLM)
// The engine's row-vector matrices are the transposes of glm's column-vector ones, with the same storage.
glm::mat4 ToGlm(const qvM34& m) {
    glm::mat4 g(1.0f);
    for (int i = 0; i < 4; ++i) g[i] = glm::vec4(m.m[i][0], m.m[i][1], m.m[i][2], i == 3 ? 1.0f : 0.0f);
    return g;
}

void BM_InstanceTransforms_Glm(benchmark::State& state) {
    const QV::VFXEffect& effect = BenchEffect();
    std::vector<glm::mat4> worlds(kInstances);
    for (int n = 0; n < kInstances; ++n) worlds[n] = ToGlm(WorldOf(n));
    std::vector<glm::vec3> positions(static_cast<std::size_t>(kInstances) * kComponents);
    std::vector<glm::quat> rotations(positions.size()), inverses(positions.size());
    std::vector<glm::vec3> lows(kInstances), highs(kInstances);
    for (auto _ : state) {
        for (int n = 0; n < kInstances; ++n) {
            glm::vec3 low(3.4028235e38f), high(-3.4028235e38f);
            for (int c = 0; c < kComponents; ++c) {
                const QV::VFXComponentEntry& entry = effect.GetComponents()[static_cast<std::size_t>(c)];
                // Column vectors: the turn about X acts first, then Y, then Z, then the move.
                glm::mat4 local(1.0f);
                local = glm::rotate(local, glm::radians(entry.rotation.z), glm::vec3(0, 0, 1));
                local = glm::rotate(local, glm::radians(entry.rotation.y), glm::vec3(0, 1, 0));
                local = glm::rotate(local, glm::radians(entry.rotation.x), glm::vec3(1, 0, 0));
                local[3] = glm::vec4(entry.position.x, entry.position.y, entry.position.z, 1.0f);
                const glm::mat4 placed = worlds[n] * local;
                const std::size_t k = static_cast<std::size_t>(n) * kComponents + c;
                positions[k] = glm::vec3(placed[3]);
                rotations[k] = glm::normalize(glm::quat_cast(glm::mat3(placed)));
                inverses[k] = glm::conjugate(rotations[k]);
                // The box through the matrix: the centre moved, the extent through the absolute linear part.
                const glm::mat3 linear(placed);
                glm::vec3 extent(0.0f);
                for (int axis = 0; axis < 3; ++axis) extent += glm::abs(linear[axis]) * kHalf;
                low = glm::min(low, positions[k] - extent);
                high = glm::max(high, positions[k] + extent);
            }
            lows[n] = low;
            highs[n] = high;
        }
        benchmark::DoNotOptimize(positions.data());
        benchmark::DoNotOptimize(inverses.data());
    }
    Sums glmSums;
    for (const glm::vec3& p : positions) glmSums.positions += p.x + p.y + p.z;
    for (int n = 0; n < kInstances; ++n)
        glmSums.bounds += lows[n].x + lows[n].y + lows[n].z + highs[n].x + highs[n].y + highs[n].z;
    // The engine's answer for the same scene.
    Scene scene;
    for (QV::Lump* lump : scene.lumps) lump->GetObject()->UpdateTransform(0, lump, nullptr);
    const Sums engine = EngineSums(scene);
    QV_BENCH_CHECK(Near(glmSums.positions, engine.positions), "the emitter positions");
    QV_BENCH_CHECK(Near(glmSums.bounds, engine.bounds), "the instance bounds");
    state.SetItemsProcessed(state.iterations() * kInstances * kComponents);
}
BENCHMARK(BM_InstanceTransforms_Glm)->Unit(benchmark::kMillisecond);
#endif

}  // namespace qv_bench_vfx_instances

BENCHMARK_MAIN();

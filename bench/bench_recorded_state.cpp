// Recorded states and packed rotations.
//   RecordRestore: a 10-body hierarchy (a root and nine jointed children) with an 80-byte sub-state is
//   recorded at 60 mechanics times and each time restored, as network re-simulation does every step.
//   The check: the last restore puts back the velocities recorded for that time, and every time's record
//   hash equals the hash of a fresh object recording the same state. No peer library keeps such rings.
//   QuatPack: 1M unit quaternions packed into 16-bit components and unpacked again, by the engine's
//   qv_Quat_Pack16/Unpack16 and by meshoptimizer's meshopt_encodeFilterQuat/decodeFilterQuat (16 bits;
//   its format drops the largest component instead). Each side checks that every unpacked quaternion is
//   the same rotation as its input within the 16-bit step.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "bench/qv_BenchCheck.h"
#include "engine/content/lump/qv_Lump.h"
#include "engine/dynamics/recorded/qv_DynRecordedDynamicObject.h"
#include "engine/dynamics/substate/qv_DynSubState.h"
#include "engine/maths/random/qv_Random.h"
#include "engine/maths/vector/qv_Quat.h"
#include "engine/maths/vector/qv_RotationPack.h"
#include "engine/physics/core/qv_PhysicsBody.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/physics/startup/qv_PhysicsStartup.h"
#include "engine/system/time/qv_TimerMechanics.h"

#if defined(QV_HAVE_MESHOPTIMIZER)
#include <meshoptimizer.h>
#endif

namespace {

constexpr int kRecordBodies = 10;
constexpr int kRecordTimes = 60;
constexpr std::int32_t kRecordStepMs = 40;
constexpr int kQuatCount = 1 << 20;

class BenchVehicleState : public QV::DynSubStateBase {
public:
    int GetStateSize() override { return 80; }
    void WriteState(std::uint8_t* destination) override { std::memset(destination, value, 80); }
    void ReadState(const std::uint8_t* source) override { value = source[0]; }
    std::uint8_t value = 0;
};

// The recorded object takes the mechanics step when it is made: the step is set first.
struct BenchStep {
    BenchStep() { qv_Time_SetMechanicsStep(0.04f); }
};

struct RecordScene {
    RecordScene() {
        qv_Physics_Init();
        for (int i = 0; i < kRecordBodies; ++i) {
            auto* lump = new QV::Lump("body");
            qv_Lump_CreatePhysicsForShape(lump, nullptr);
            lumps.push_back(lump);
            if (i == 0) qv_Physics_AddToWorld(qv_Physics_GetDefaultWorld(), lump, nullptr, nullptr, 0);
            else qv_Physics_AttachChild(lumps[0], lump, nullptr, nullptr, 0, -1);
        }
        object.SetBody(lumps[0]->physicsObject);
        object.AddSubState(&state);
    }
    ~RecordScene() {
        object.RemoveSubState(&state);
        object.SetBody(nullptr);
        for (int i = kRecordBodies - 1; i >= 1; --i) qv_Physics_Unjoin(lumps[i]);
        qv_Physics_RemoveFromWorld(lumps[0], ~0u);
        for (QV::Lump* lump : lumps) {
            qv_Lump_DestroyPhysics(lump, true);
            delete lump;
        }
        qv_Physics_Shutdown();
    }
    // The state at step t: every body moving at t m/s along x.
    void Pose(int t) {
        state.value = static_cast<std::uint8_t>(t);
        for (QV::Lump* lump : lumps) lump->physicsObject->velocity = {static_cast<float>(t), 0.0f, 0.0f};
    }

    BenchStep step;
    std::vector<QV::Lump*> lumps;
    BenchVehicleState state;
    QV::DynStandardRecordedDynamicObject object;
};

void BM_RecordRestore_Engine(benchmark::State& bench) {
    RecordScene scene;
    for (auto _ : bench) {
        for (int t = 0; t < kRecordTimes; ++t) {
            scene.Pose(t);
            scene.object.Record(t * kRecordStepMs);
            scene.object.Restore(t * kRecordStepMs);
        }
        benchmark::DoNotOptimize(scene.state.value);
    }
    QV_BENCH_CHECK_EQ(static_cast<int>(scene.state.value), kRecordTimes - 1, "the sub-state restored last");
    QV_BENCH_CHECK(std::fabs(scene.lumps[9]->physicsObject->velocity.x - (kRecordTimes - 1)) < 0.006f, "a child's velocity");
    QV::DynStandardRecordedDynamicObject fresh;
    fresh.SetBody(scene.lumps[0]->physicsObject);
    fresh.AddSubState(&scene.state);
    for (int t = 0; t < kRecordTimes; ++t) {
        scene.object.Restore(t * kRecordStepMs);
        fresh.Record(t * kRecordStepMs);
        QV_BENCH_CHECK_EQ(fresh.GetRecordHash(t * kRecordStepMs), scene.object.GetRecordHash(t * kRecordStepMs), "a record hash");
    }
    fresh.RemoveSubState(&scene.state);
    bench.SetItemsProcessed(bench.iterations() * kRecordTimes);
}
BENCHMARK(BM_RecordRestore_Engine);

std::vector<qvQuat> QuatInputs() {
    QV::Random g(11u);
    std::vector<qvQuat> quats(kQuatCount);
    for (qvQuat& q : quats) {
        q = {QV::Random::GetFloat(&g, -1.0f, 1.0f), QV::Random::GetFloat(&g, -1.0f, 1.0f),
             QV::Random::GetFloat(&g, -1.0f, 1.0f), QV::Random::GetFloat(&g, -1.0f, 1.0f) + 0.01f};
        qv_Quat_NormaliseInPlace(&q);
    }
    return quats;
}

bool SameRotation(const qvQuat& a, float x, float y, float z, float w) {
    return std::fabs(std::fabs(a.x * x + a.y * y + a.z * z + a.w * w) - 1.0f) <= 1e-4f;
}

void BM_QuatPack_Engine(benchmark::State& bench) {
    const std::vector<qvQuat> in = QuatInputs();
    std::vector<qvQuat> out(in.size());
    for (auto _ : bench) {
        for (int i = 0; i < kQuatCount; ++i) out[i] = qv_Quat_Unpack16(qv_Quat_Pack16(in[i]));
        benchmark::DoNotOptimize(out.data());
    }
    for (int i = 0; i < kQuatCount; ++i)
        QV_BENCH_CHECK(SameRotation(in[i], out[i].x, out[i].y, out[i].z, out[i].w), "an engine round trip");
    bench.SetItemsProcessed(bench.iterations() * kQuatCount);
}
BENCHMARK(BM_QuatPack_Engine);

#if defined(QV_HAVE_MESHOPTIMIZER)
void BM_QuatPack_Meshoptimizer(benchmark::State& bench) {
    const std::vector<qvQuat> in = QuatInputs();
    std::vector<std::int16_t> packed(static_cast<std::size_t>(kQuatCount) * 4);
    std::vector<float> out(static_cast<std::size_t>(kQuatCount) * 4);
    for (auto _ : bench) {
        meshopt_encodeFilterQuat(packed.data(), kQuatCount, 8, 16, &in[0].x);
        meshopt_decodeFilterQuat(packed.data(), kQuatCount, 8);
        for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<float>(packed[i]) * (1.0f / 32767.0f);
        benchmark::DoNotOptimize(out.data());
    }
    for (int i = 0; i < kQuatCount; ++i) {
        const float* q = &out[static_cast<std::size_t>(i) * 4];
        QV_BENCH_CHECK(SameRotation(in[i], q[0], q[1], q[2], q[3]), "a meshoptimizer round trip");
    }
    bench.SetItemsProcessed(bench.iterations() * kQuatCount);
}
BENCHMARK(BM_QuatPack_Meshoptimizer);
#endif

}  // namespace

BENCHMARK_MAIN();

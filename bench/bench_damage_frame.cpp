// One damage frame of eight cars with six queued collisions each: the sample car of data/sample, each
// collision a square patch on its front, sides or back (crushed, settled, committed, the structure brought
// up to date), with multi-threaded damage on (the per-part and per-zone jobs on the structures' task
// groups) against the same frame with it off (every job at once on the calling thread). This is the
// damage cost a headless race pays; no peer library computes it.
//
// Both sides check the same result: every car's body crumpled (its crush amount above 0) and the crush
// amounts of the two sides agree, so the jobs changed nothing but the time.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "bench/qv_BenchCheck.h"
#include "game/vehicles/damage/DamageRecording.h"
#include "game/vehicles/damage/VehicleCollision.h"
#include "game/vehicles/damage/VehicleDamage.h"
#include "game/vehicles/structure/shape/CCrumpleModel.h"
#include "game/vehicles/structure/model/CVehiclePart.h"
#include "qv_BenchSampleCar.h"

namespace {

constexpr int kCars = 8;
constexpr int kCollisions = 6;
constexpr float kCrushForce = 30000.0f;

struct Hit {
    qvV3 centre;
    qvV3 normal;  // into the car
};
// The sample car's faces: nose (z 1.9 to 2.1), tail (z -2.0), left and right sides (x -+0.85).
const Hit kHits[kCollisions] = {
    {{0.0f, 0.75f, 2.1f}, {0, 0, -1}},  {{0.5f, 0.6f, 1.9f}, {0, 0, -1}},   {{0.0f, 0.75f, -2.0f}, {0, 0, 1}},
    {{-0.85f, 0.75f, 0.0f}, {1, 0, 0}}, {{0.85f, 0.75f, 1.0f}, {-1, 0, 0}}, {{0.85f, 0.75f, -1.0f}, {-1, 0, 0}},
};

// A square patch of half side 0.2 across the normal about the centre.
VehicleCollisionRecord Patch(CVehicle* car, const Hit& hit) {
    const qvV3 u = std::fabs(hit.normal.x) > 0.5f ? qvV3{0, 0, 1} : qvV3{1, 0, 0};
    const qvV3 v{0, 1, 0};
    const float h = 0.2f;
    const qvV3 points[4] = {
        {hit.centre.x - h * u.x - h * v.x, hit.centre.y - h * u.y - h * v.y, hit.centre.z - h * u.z - h * v.z},
        {hit.centre.x + h * u.x - h * v.x, hit.centre.y + h * u.y - h * v.y, hit.centre.z + h * u.z - h * v.z},
        {hit.centre.x + h * u.x + h * v.x, hit.centre.y + h * u.y + h * v.y, hit.centre.z + h * u.z + h * v.z},
        {hit.centre.x - h * u.x + h * v.x, hit.centre.y - h * u.y + h * v.y, hit.centre.z - h * u.z + h * v.z},
    };
    VehicleCollisionReport report;
    report.points = points;
    report.count = 4;
    report.normal = hit.normal;
    report.force = kCrushForce;
    VehicleCollisionRecord record;
    VehicleCollision_Init(&record, &car->structure, report);
    record.selfVehicle = car;
    record.crushForce = kCrushForce;
    return record;
}

struct DamagedCars {
    std::vector<std::unique_ptr<CVehicle>> cars;
    DamagedCars() {
        qv_bench_sample::Game();
        for (int i = 0; i < kCars; ++i) {
            std::unique_ptr<CVehicle> car = qv_bench_sample::LoadSampleCar();
            QV_BENCH_CHECK(car != nullptr, "the sample car loads");
            cars.push_back(std::move(car));
        }
    }
    void Queue() {
        for (auto& car : cars) {
            for (const Hit& hit : kHits) VehicleDamage_QueueCollision(car.get(), Patch(car.get(), hit));
        }
    }
    void Frame() {
        for (auto& car : cars) VehicleDamage_Update(car.get(), false);
    }
    std::vector<float> Crushed() const {
        std::vector<float> out;
        for (const auto& car : cars) {
            const CVehiclePart* body = VehiclePart_FindByName(car->structure.GetRootPart(), "body");
            out.push_back(body ? body->crushAmount : 0.0f);
        }
        return out;
    }
};

std::vector<float>& Reference() {
    static std::vector<float> reference;
    return reference;
}

void RunFrame(benchmark::State& state, bool threaded) {
    const bool was = Damage_IsMultiThreaded();
    std::vector<float> crushed;
    for (auto _ : state) {
        state.PauseTiming();
        auto world = std::make_unique<DamagedCars>();
        world->Queue();
        Damage_SetMultiThreaded(threaded);
        state.ResumeTiming();
        world->Frame();
        state.PauseTiming();
        Damage_SetMultiThreaded(was);
        crushed = world->Crushed();
        world.reset();
        state.ResumeTiming();
    }
    for (std::size_t i = 0; i < crushed.size(); ++i) {
        QV_BENCH_CHECK(crushed[i] > 0.0f, "car " + std::to_string(i) + " did not crumple");
    }
    if (Reference().empty()) {
        Reference() = crushed;
    } else {
        for (std::size_t i = 0; i < crushed.size(); ++i) {
            QV_BENCH_CHECK(crushed[i] == Reference()[i], "car " + std::to_string(i) + " crumpled differently: " +
                                                             std::to_string(crushed[i]) + " against " +
                                                             std::to_string(Reference()[i]));
        }
    }
    state.counters["collisions"] = kCars * kCollisions;
}

void BM_DamageFrame_Engine(benchmark::State& state) { RunFrame(state, true); }
BENCHMARK(BM_DamageFrame_Engine)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_DamageFrame_Serial(benchmark::State& state) { RunFrame(state, false); }
BENCHMARK(BM_DamageFrame_Serial)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();

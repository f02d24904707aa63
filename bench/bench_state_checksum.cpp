// The structure's state checksum of a 150-part vehicle, once per frame: the engine's fold (FNV-1 over each
// part's fields in the peers' order) against XXH32 (libxxhash) over the same bytes, serialised once before
// the timed loop: the hashing floor. The difference is the cost of the fold order (walking the parts and
// reading their state), not of the hash. Each side checks its value against the one taken before its loop.
#include <benchmark/benchmark.h>

#include <xxhash.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "bench/qv_BenchCheck.h"
#include "bench/qv_BenchVehicles.h"
#include "engine/content/lump/qv_Lump.h"
#include "game/vehicles/structure/model/CCarStructure.h"
#include "game/vehicles/structure/model/CVehiclePart.h"
#include "game/vehicles/structure/model/PartList.h"
#include "game/vehicles/vehicle/network/StructureChecksum.h"

namespace {

constexpr int kBenchParts = 150;

// A root and 150 parts under it: every third may come off, every other one crushes by its own amount.
struct Car {
    Car() : structure(nullptr) {
        model = std::make_unique<QV::Lump>("car");
        structure.modelRoot = model.get();
        for (int i = 0; i < kBenchParts; ++i) {
            char name[16];
            std::snprintf(name, sizeof name, "p%03d", i);
            QV::Lump* lump = new QV::Lump(name);
            lump->SetPosition({static_cast<float>(i % 10) * 0.2f, 0.0f, static_cast<float>(i / 10) * 0.3f});
            model->AppendChild(lump);
        }
        structure.SetRootPart(nullptr, std::make_unique<CVehiclePart>("car", nullptr, &structure));
        CVehiclePart* root = structure.GetRootPart();
        int i = 0;
        for (QV::Lump* lump = model->firstChild; lump; lump = lump->nextSibling, ++i) {
            auto part = std::make_unique<CVehiclePart>(lump->GetName(), root, &structure);
            part->detachable = i % 3 == 0 ? 1 : 0;
            part->detached = part->detachable;  // no welds left: a torn-off part, as it should be
            if (i % 2 == 0) {
                part->parameters.Crushability = 1.0f;
                part->crushAmount = 0.01f * static_cast<float>(i);
            }
            VehiclePart_AddChild(root, std::move(part));
        }
        CarStructure_BuildAllPartLists(&structure);
    }
    ~Car() { structure.ClearParts(); }

    std::uint32_t Fold(std::vector<std::uint8_t>* bytes) {
        StateChecksum sum;
        sum.bytes = bytes;
        for (CVehiclePart* part : structure.partLists[kCarStructureList_PreOrder].parts) {
            VehiclePart_FoldStateChecksum(part, &sum);
        }
        return sum.value;
    }

    std::unique_ptr<QV::Lump> model;
    CCarStructure structure;
};

// Made after the vehicles' services start and gone before they stop (main).
std::unique_ptr<Car> g_car;

Car& SharedCar() { return *g_car; }

void BM_StateChecksum_Engine(benchmark::State& state) {
    Car& car = SharedCar();
    const std::uint32_t expected = car.Fold(nullptr);
    std::uint32_t value = 0;
    for (auto _ : state) {
        value = car.Fold(nullptr);
        benchmark::DoNotOptimize(value);
    }
    QV_BENCH_CHECK_EQ(value, expected, "the fold of the same parts");
    state.SetItemsProcessed(state.iterations() * kBenchParts);
}
BENCHMARK(BM_StateChecksum_Engine)->Unit(benchmark::kMicrosecond);

void BM_StateChecksum_XXH32(benchmark::State& state) {
    Car& car = SharedCar();
    std::vector<std::uint8_t> bytes;
    car.Fold(&bytes);
    const std::uint32_t expected = XXH32(bytes.data(), bytes.size(), 0);
    std::uint32_t value = 0;
    for (auto _ : state) {
        value = XXH32(bytes.data(), bytes.size(), 0);
        benchmark::DoNotOptimize(value);
    }
    QV_BENCH_CHECK_EQ(value, expected, "XXH32 of the folded bytes");
    state.SetItemsProcessed(state.iterations() * kBenchParts);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
}
BENCHMARK(BM_StateChecksum_XXH32)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    BenchVehicleModule module(BenchVehicleScripts::kGameContext);
    g_car = std::make_unique<Car>();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_car.reset();
    return 0;
}

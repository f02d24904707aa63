// A total concertina over a car of 150 crushable parts holding 30,000 crumple points in all (a panel of
// 200 points each, eight crumple zones a part), on the worker pool (one job per part to begin the crumple
// update, then one per zone to push) with 2 and with 4 workers, against the same request run serially on
// the calling thread. No peer library computes this; the serial run is the reference.
//
// Every run checks its result: the sum of the pending pushes of all points, above 0, and equal between the
// worker runs (every zone pushed once, whatever thread did it). The serial run pushes each part at once as
// zone -1, and the random part of a push is seeded by its zone: its sum differs from the worker runs'.
#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/qv_BenchCheck.h"
#include "engine/content/lump/qv_Lump.h"
#include "engine/content/model/qv_Model.h"
#include "engine/system/jobs/qv_Jobs.h"
#include "game/tuning/CGameParameters.h"
#include "game/vehicles/damage/DamageRecording.h"
#include "game/vehicles/damage/VehicleCollision.h"
#include "game/vehicles/damage/VehicleDamage.h"
#include "game/vehicles/structure/shape/CCrumpleModel.h"
#include "game/vehicles/structure/model/CVehiclePart.h"
#include "game/vehicles/structure/loading/CarStructureReader.h"
#include "game/vehicles/structure/model/PartList.h"
#include "game/vehicles/vehicle/object/CVehicle.h"
#include "qv_BenchVehicles.h"

namespace {

constexpr int kParts = 150;
constexpr int kGridX = 20;  // 20 x 10 points a panel
constexpr int kGridY = 10;
constexpr float kCell = 0.02f;
// With 150 equal parts, this share of the car's points a task gives each part eight zones.
constexpr float kPercentPerTask = 0.0952f;
constexpr int kZones = 8;

// A flat panel of kGridX x kGridY points at (x0, y0, z), two triangles a square.
QV::Model* Panel(const std::string& name, float x0, float y0, float z) {
    QV::Model* model = qv_Model_Create(0, 0, nullptr, name.c_str(), 0);
    auto* g = new QV::ModelGeometry();
    for (int j = 0; j < kGridY; ++j) {
        for (int i = 0; i < kGridX; ++i) {
            g->positions.push_back({x0 + kCell * static_cast<float>(i), y0 + kCell * static_cast<float>(j), z});
        }
    }
    g->normals.assign(g->positions.size(), qvV3{0, 0, 1});
    g->colours.assign(g->positions.size(), 0xFFFFFFFFu);
    const auto at = [](int i, int j) { return static_cast<std::uint32_t>(j * kGridX + i); };
    for (int j = 0; j + 1 < kGridY; ++j) {
        for (int i = 0; i + 1 < kGridX; ++i) {
            g->faces.push_back({{at(i, j), at(i + 1, j), at(i + 1, j + 1)}, 0, 0});
            g->faces.push_back({{at(i, j), at(i + 1, j + 1), at(i, j + 1)}, 0, 0});
        }
    }
    g->model = model;
    model->geometry = g;
    model->boundMin = {x0, y0, z};
    model->boundMax = {x0 + kCell * (kGridX - 1), y0 + kCell * (kGridY - 1), z};
    return model;
}

// The car: 150 panels in rows along z (10 across, 15 along), each its own crushable part.
struct ConcertinaCar {
    std::filesystem::path folder = std::filesystem::temp_directory_path() / "qv_bench_total_concertina";
    std::unique_ptr<CGameParameters> game = std::make_unique<CGameParameters>();
    std::unique_ptr<QV::Lump> model = std::make_unique<QV::Lump>("car");
    std::unique_ptr<CVehicle> vehicle;

    ConcertinaCar() {
        game->Damage_MaxPercentVertsPerTask = kPercentPerTask;
        game->Damage_MaxCrumpleObjectCrushForce = 1e6f;
        std::string xml = "<ROOT name='car'>";
        for (int p = 0; p < kParts; ++p) {
            const std::string name = "panel" + std::to_string(p);
            auto* lump = new QV::Lump(name.c_str());
            QV::Model* panel = Panel(name, -2.0f + 0.4f * static_cast<float>(p % 10), 0.2f,
                                     -2.0f + 0.28f * static_cast<float>(p / 10));
            lump->SetObject(panel);
            panel->Release();
            model->AppendChild(lump);
            xml += "<PART name='" + name + "'>CDamageParameters:Set_Crushability(1)</PART>";
        }
        xml += "</ROOT>";
        std::filesystem::create_directories(folder);
        std::ofstream(folder / "Structure.xml", std::ios::binary) << xml;
        VehicleCreateInfo info;
        info.name = "Concertina";
        vehicle = std::make_unique<CVehicle>(info);
        QV_BENCH_CHECK_EQ(CarStructure_Load(&vehicle->structure, vehicle.get(), folder.string() + "/", model.get()), 0,
                          "the structure loads");
        CarStructure_BuildPartLists(&vehicle->structure);
        vehicle->structure.rootBox = {{-2.0f, 0.0f, -2.0f}, {2.0f, 1.0f, 2.2f}};
        const CVehiclePart* first = vehicle->structure.partLists[6].parts.front();
        QV_BENCH_CHECK_EQ(first->crumpleModel->GetZoneCount(), kZones, "zones a part");
    }
    ~ConcertinaCar() {
        vehicle.reset();
        std::error_code error;
        std::filesystem::remove_all(folder, error);
    }
    // The front hit whose total concertina pushes every panel.
    VehicleCollisionRecord Front() const {
        const qvV3 points[4] = {{-0.3f, 0.3f, 2.2f}, {0.3f, 0.3f, 2.2f}, {0.3f, 0.7f, 2.2f}, {-0.3f, 0.7f, 2.2f}};
        VehicleCollisionReport report;
        report.points = points;
        report.count = 4;
        report.normal = {0, 0, -1};
        report.force = 40000.0f;
        VehicleCollisionRecord record;
        VehicleCollision_Init(&record, nullptr, report);
        record.selfVehicle = vehicle.get();
        record.crushForce = 40000.0f;
        return record;
    }
    double PendingSum() const {
        double sum = 0.0;
        for (const CVehiclePart* part : vehicle->structure.partLists[6].parts) {
            for (CCrumplePoint* p : part->crumpleModel->points) {
                sum += std::fabs(p->pending.x) + std::fabs(p->pending.y) + std::fabs(p->pending.z);
                p->pending = {};
                p->pendingCount = 0;
            }
        }
        return sum;
    }
};

double& Reference() {
    static double reference = -1.0;
    return reference;
}

void RunConcertina(benchmark::State& state, int workers, bool threaded) {
    BenchVehicleModule module(BenchVehicleScripts::kGameContext);
    qv_Jobs_Shutdown();
    qv_Jobs_Init(workers, 0);
    double sum = 0.0;
    {
        ConcertinaCar car;
        const VehicleCollisionRecord front = car.Front();
        const bool was = Damage_IsMultiThreaded();
        Damage_SetMultiThreaded(threaded);
        for (auto _ : state) {
            WholeBody_TotalConcertina(car.vehicle.get(), front, car.vehicle->structure.rootBox, 60000.0f, 1.0f);
            state.PauseTiming();
            sum = car.PendingSum();
            state.ResumeTiming();
        }
        Damage_SetMultiThreaded(was);
    }
    state.counters["points"] = kParts * kGridX * kGridY;
    QV_BENCH_CHECK(sum > 0.0, "the concertina pushed nothing");
    if (!threaded) return;
    if (Reference() < 0.0) {
        Reference() = sum;
    } else {
        QV_BENCH_CHECK(std::fabs(sum - Reference()) <= 1e-6 * Reference(),
                       "the pushes differ: " + std::to_string(sum) + " against " + std::to_string(Reference()));
    }
}

void BM_TotalConcertina_Serial(benchmark::State& state) { RunConcertina(state, 2, false); }
BENCHMARK(BM_TotalConcertina_Serial)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_TotalConcertina_Engine(benchmark::State& state) {
    RunConcertina(state, static_cast<int>(state.range(0)), true);
}
BENCHMARK(BM_TotalConcertina_Engine)->Arg(2)->Arg(4)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

BENCHMARK_MAIN();

// The caterpillar tracks' per-frame laying (CCaterpillarTrack::Step) of one vehicle with two tracks of about
// 80 segments: a taut belt over two road wheels, and a slack track (a drive wheel in front, an idler behind,
// three road wheels and two return rollers, the return run sagging to its ambient height). Each iteration
// is one frame of the vehicle, both tracks travelling on, so the time per iteration is the time per vehicle
// and frame; the budget is 20 microseconds.
//
// No library lays track segments, so there is no peer. Checks: every segment laid each frame is within the
// instances, each track lays about 80, and every placed matrix is a number.
#include "engine/content/lump/qv_Lump.h"
#include "engine/dynamics/rig/qv_DynRig.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "game/tuning/CVehicleCharacteristics.h"
#include "game/vehicles/attachments/CCaterpillarTracks.h"
#include "game/vehicles/attachments/CComplicatedWheels.h"
#include "game/vehicles/structure/model/CVehiclePart.h"
#include "game/vehicles/vehicle/object/CVehicle.h"
#include "game/vehicles/vehicle/object/VehicleCreateInfo.h"
#include "qv_BenchCheck.h"
#include "qv_BenchVehicles.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr float kSpacing = 0.1f;

struct TrackedVehicle {
    std::unique_ptr<QV::Lump> model = std::make_unique<QV::Lump>("car");
    std::unique_ptr<CVehicle> vehicle;
    CComplicatedWheels* wheels = nullptr;
    std::vector<std::unique_ptr<CVehiclePart>> parts;
    std::unique_ptr<CCaterpillarTracks> tracks;

    TrackedVehicle() {
        vehicle = BenchVehicle_Make(model.get());
        wheels = BenchVehicle_AddComplicatedWheels(vehicle.get());
        // The segment model in a folder of its own, and both tracks defined from it.
        folder = std::filesystem::temp_directory_path() / ("qv_bench_tracks_" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        QV::Lump segment("segment");
        segment.SaveFile((folder / "segment").string().c_str(), 0, 0);
        CVehicleCharacteristics characteristics;
        for (int n = 0; n < 2; ++n) {
            CaterpillarTrackSegmentDefinition definition;
            definition.track = n;
            definition.name = "segment";
            definition.values[0] = kSpacing;
            characteristics.CaterpillarTrack_SegmentDefinition.push_back(definition);
        }
        characteristics.CaterpillarTrack_SagHeights.push_back({1, {0.6f, 0.0f}});
        tracks = std::make_unique<CCaterpillarTracks>(vehicle.get());
        tracks->Define(vehicle.get(), &characteristics, folder.string() + "/");
        const float x[2] = {-0.9f, 0.9f};
        // Taut: 2 x 2 x 1.53 + the two half turns, about 8 m.
        Road(0, x[0], 0.3f, 1.53f, 4);
        Road(0, x[0], 0.3f, -1.53f, 5);
        // Slack: drive wheel, idler, three road wheels of two sizes, two return rollers.
        Road(1, x[1], 0.3f, 1.1f, 6);
        Road(1, x[1], 0.45f, 0.0f, 7);
        Road(1, x[1], 0.3f, -1.1f, 8);
        tracks->AddIdler(1, Part("idler", {x[1], 0.55f, -1.9f}), nullptr, 0.22f);
        tracks->AddDriveWheel(1, Part("drive", {x[1], 0.6f, 1.9f}), nullptr, 0.25f);
        tracks->AddReturnRoller(1, Part("roller a", {x[1], 0.72f, 0.7f}), nullptr, 0.08f);
        tracks->AddReturnRoller(1, Part("roller b", {x[1], 0.72f, -0.7f}), nullptr, 0.08f);
        tracks->FinishSetup();
    }
    ~TrackedVehicle() {
        tracks.reset();
        vehicle->GetRig().DeleteAttachments();
        vehicle.reset();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    CVehiclePart* Part(const std::string& name, const qvV3& at, int wheel = -1) {
        parts.push_back(std::make_unique<CVehiclePart>(name, nullptr, &vehicle->structure));
        CVehiclePart* part = parts.back().get();
        auto* lump = new QV::Lump(name.c_str());
        model->AppendChild(lump);
        part->lump = lump;
        qvM34 m;
        qv_M34_SetIdentity(&m);
        m.m[3][0] = at.x;
        m.m[3][1] = at.y;
        m.m[3][2] = at.z;
        lump->SetMatrix(m);
        part->carMatrix = m;
        part->freeMatrix = m;
        part->carMatrixDirty = 0;
        if (wheel >= 0) {
            part->wheelIndex = wheel;
            wheels->GetWheel(wheel)->part = part;
        }
        return part;
    }
    void Road(int track, float x, float radius, float z, int wheel) {
        tracks->AddRoadWheel(track, Part("road" + std::to_string(wheel), {x, 0.3f, z}, wheel), radius);
    }

    std::filesystem::path folder;
};

}  // namespace

static void BM_CaterpillarTrack_Engine(benchmark::State& state) {
    const BenchVehicleModule module(BenchVehicleScripts::kGameContext);
    TrackedVehicle car;
    int frame = 0;
    for (auto _ : state) {
        for (int n = 0; n < car.tracks->GetTrackCount(); ++n) {
            CCaterpillarTrack* track = car.tracks->GetTrack(n);
            track->travel += 0.013f;
            const int laid = track->Step();
            benchmark::DoNotOptimize(laid);
        }
        ++frame;
    }
    // After the timed loop: what the frames laid.
    for (int n = 0; n < car.tracks->GetTrackCount(); ++n) {
        CCaterpillarTrack* track = car.tracks->GetTrack(n);
        const int laid = track->Step();
        const std::string which = "track " + std::to_string(n);
        QV_BENCH_CHECK(laid <= track->GetInstanceCount() + 1, which + " laid beyond its instances");
        QV_BENCH_CHECK(track->GetInstanceCount() >= 70 && track->GetInstanceCount() <= 90,
                       which + " has " + std::to_string(track->GetInstanceCount()) + " segments");
        for (int k = 0; k < track->GetInstanceCount(); ++k) {
            const qvM34& m = track->GetInstanceLump(k)->localMatrix;
            QV_BENCH_CHECK(std::isfinite(m.m[3][0]) && std::isfinite(m.m[3][1]) && std::isfinite(m.m[3][2]),
                           which + " placed a segment at no number");
        }
    }
    state.counters["frames"] = frame;
    state.counters["segments"] = car.tracks->GetTrack(0)->GetInstanceCount() + car.tracks->GetTrack(1)->GetInstanceCount();
    state.counters["budget_us"] = 20.0;
}
BENCHMARK(BM_CaterpillarTrack_Engine)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();

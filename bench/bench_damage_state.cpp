// A crashed car's damage state packed and unpacked as a networked race sends it: a car of 20 crushable
// parts holding 3,040 crumple points (a box mesh of 152 points each), every point dented, saved within the
// desync recovery's limit of 1100 bytes and loaded back into the car (repair, part states, regeneration,
// structure update). The peers pack what a general codec would have to send instead, the raw displacement
// array (12 bytes a displaced point), with zlib (compress2, level 6) and with LZ4, and unpack it again.
//
// Every side checks its result: the engine's buffer is within the limit and loads (the car deformed again
// afterwards); each peer's bytes come back exactly. The counter "bytes" is what each side would send and
// "fits" whether that is within the 1100 bytes.
#include <benchmark/benchmark.h>

#include <zlib.h>
#include <lz4.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/qv_BenchCheck.h"
#include "engine/content/lump/qv_Lump.h"
#include "engine/content/model/qv_Model.h"
#include "engine/system/time/qv_TimerMechanics.h"
#include "game/tuning/CGameParameters.h"
#include "game/vehicles/structure/shape/CCrumpleModel.h"
#include "game/vehicles/structure/model/CVehiclePart.h"
#include "game/vehicles/structure/loading/CarStructureReader.h"
#include "game/vehicles/structure/model/PartList.h"
#include "game/vehicles/vehicle/object/CVehicle.h"
#include "game/vehicles/vehicle/network/VehicleDamageState.h"
#include "qv_BenchVehicles.h"

namespace {

constexpr int kParts = 20;
constexpr int kCells = 5;  // a 5 x 5 grid on each face: 152 points a part

// The surface of a box as a grid of squares on every face, two triangles a square.
QV::Model* BoxPanel(const std::string& name, const qvBox& box) {
    QV::Model* model = qv_Model_Create(0, 0, nullptr, name.c_str(), 0);
    auto* g = new QV::ModelGeometry();
    const float lo[3] = {box.min.x, box.min.y, box.min.z};
    const float hi[3] = {box.max.x, box.max.y, box.max.z};
    for (int axis = 0; axis < 3; ++axis) {
        const int u = (axis + 1) % 3, v = (axis + 2) % 3;
        for (const float at : {lo[axis], hi[axis]}) {
            const auto first = static_cast<std::uint32_t>(g->positions.size());
            for (int j = 0; j <= kCells; ++j) {
                for (int i = 0; i <= kCells; ++i) {
                    float p[3];
                    p[axis] = at;
                    p[u] = lo[u] + (hi[u] - lo[u]) * static_cast<float>(i) / kCells;
                    p[v] = lo[v] + (hi[v] - lo[v]) * static_cast<float>(j) / kCells;
                    g->positions.push_back({p[0], p[1], p[2]});
                }
            }
            const auto at_grid = [&](int i, int j) { return first + static_cast<std::uint32_t>(j * (kCells + 1) + i); };
            for (int j = 0; j < kCells; ++j) {
                for (int i = 0; i < kCells; ++i) {
                    g->faces.push_back({{at_grid(i, j), at_grid(i + 1, j), at_grid(i + 1, j + 1)}, 0, 0});
                    g->faces.push_back({{at_grid(i, j), at_grid(i + 1, j + 1), at_grid(i, j + 1)}, 0, 0});
                }
            }
        }
    }
    g->normals.assign(g->positions.size(), qvV3{0, 0, 1});
    g->colours.assign(g->positions.size(), 0xFFFFFFFFu);
    g->model = model;
    model->geometry = g;
    model->boundMin = box.min;
    model->boundMax = box.max;
    return model;
}

struct DentedCar {
    std::filesystem::path folder = std::filesystem::temp_directory_path() / "qv_bench_damage_state";
    std::unique_ptr<CGameParameters> game = std::make_unique<CGameParameters>();
    std::unique_ptr<QV::Lump> model = std::make_unique<QV::Lump>("car");
    std::unique_ptr<CVehicle> vehicle;

    DentedCar() {
        std::string xml = "<ROOT name='part0'>CDamageParameters:Set_Crushability(1)";
        for (int p = 0; p < kParts; ++p) {
            const std::string name = "part" + std::to_string(p);
            auto* lump = new QV::Lump(name.c_str());
            const float x = -1.0f + 0.5f * static_cast<float>(p % 4), z = -2.0f + 0.8f * static_cast<float>(p / 4);
            QV::Model* mesh = BoxPanel(name, {{x, 0.0f, z}, {x + 0.45f, 0.6f, z + 0.7f}});
            lump->SetObject(mesh);
            mesh->Release();
            model->AppendChild(lump);
            if (p > 0) xml += "<PART name='" + name + "'>CDamageParameters:Set_Crushability(1)</PART>";
        }
        xml += "</ROOT>";
        std::filesystem::create_directories(folder);
        std::ofstream(folder / "Structure.xml", std::ios::binary) << xml;
        VehicleCreateInfo info;
        info.name = "Dented";
        vehicle = std::make_unique<CVehicle>(info);
        QV_BENCH_CHECK_EQ(CarStructure_Load(&vehicle->structure, vehicle.get(), folder.string() + "/", model.get()), 0,
                          "the structure loads");
        CarStructure_BuildPartLists(&vehicle->structure);
        QV_BENCH_CHECK_EQ(PointCount(), kParts * 152, "points in all");
    }
    ~DentedCar() {
        vehicle.reset();
        std::error_code error;
        std::filesystem::remove_all(folder, error);
    }
    std::vector<CCrumplePoint*> Points() const {
        std::vector<CCrumplePoint*> out;
        for (const CVehiclePart* part : vehicle->structure.partLists[kCarStructureList_PreOrder].parts) {
            out.insert(out.end(), part->crumpleModel->points.begin(), part->crumpleModel->points.end());
        }
        return out;
    }
    int PointCount() const { return static_cast<int>(Points().size()); }
    // A front crash: every point pushed back and down, more the nearer the front, with a ripple.
    void Dent() const {
        for (CCrumplePoint* p : Points()) {
            const float depth = 0.05f + 0.1f * (p->rest.z + 2.0f) + 0.02f * std::sin(9.0f * p->rest.x + 7.0f * p->rest.y);
            p->position = {p->rest.x, p->rest.y - 0.3f * depth, p->rest.z - depth};
        }
    }
    // The raw displacements a general codec would send: 12 bytes a displaced point.
    std::vector<std::uint8_t> Displacements() const {
        std::vector<std::uint8_t> raw;
        for (const CCrumplePoint* p : Points()) {
            const float d[3] = {p->position.x - p->rest.x, p->position.y - p->rest.y, p->position.z - p->rest.z};
            const auto* bytes = reinterpret_cast<const std::uint8_t*>(d);
            raw.insert(raw.end(), bytes, bytes + sizeof d);
        }
        return raw;
    }
    bool Deformed() const {
        for (const CCrumplePoint* p : Points()) {
            if (p->position.z != p->rest.z || p->position.y != p->rest.y) return true;
        }
        return false;
    }
};

void Report(benchmark::State& state, std::size_t bytes) {
    state.counters["bytes"] = static_cast<double>(bytes);
    state.counters["fits"] = bytes <= kVehicleDamageState_NetworkLimit ? 1.0 : 0.0;
}

void BM_DamageState_Engine(benchmark::State& state) {
    BenchVehicleModule module(BenchVehicleScripts::kGameContext);
    qv_Time_SetMechanicsMs(100000);
    DentedCar car;
    std::vector<std::uint8_t> buffer;
    int result = 0;
    for (auto _ : state) {
        state.PauseTiming();
        car.Dent();
        state.ResumeTiming();
        VehicleDamageState_Save(car.vehicle.get(), kVehicleDamageState_NetworkLimit, &buffer);
        result = VehicleDamageState_Load(car.vehicle.get(), buffer.data(), buffer.size());
    }
    QV_BENCH_CHECK_EQ(result, 0, "the state loads");
    QV_BENCH_CHECK(buffer.size() <= kVehicleDamageState_NetworkLimit, "the state fits the limit");
    QV_BENCH_CHECK(car.Deformed(), "the load regenerated the dents");
    Report(state, buffer.size());
}
BENCHMARK(BM_DamageState_Engine)->Unit(benchmark::kMicrosecond);

// The peers: the same dents' raw displacements packed and unpacked.
template <class Pack, class Unpack>
void RunPeer(benchmark::State& state, Pack pack, Unpack unpack) {
    BenchVehicleModule module(BenchVehicleScripts::kGameContext);
    DentedCar car;
    car.Dent();
    const std::vector<std::uint8_t> raw = car.Displacements();
    std::vector<std::uint8_t> packed;
    std::vector<std::uint8_t> back(raw.size());
    for (auto _ : state) {
        packed = pack(raw);
        unpack(packed, &back);
    }
    QV_BENCH_CHECK(back == raw, "the displacements come back exactly");
    Report(state, packed.size());
}

void BM_DamageState_Zlib(benchmark::State& state) {
    RunPeer(
        state,
        [](const std::vector<std::uint8_t>& raw) {
            uLongf size = compressBound(static_cast<uLong>(raw.size()));
            std::vector<std::uint8_t> out(size);
            compress2(out.data(), &size, raw.data(), static_cast<uLong>(raw.size()), 6);
            out.resize(size);
            return out;
        },
        [](const std::vector<std::uint8_t>& packed, std::vector<std::uint8_t>* back) {
            uLongf size = static_cast<uLongf>(back->size());
            uncompress(back->data(), &size, packed.data(), static_cast<uLong>(packed.size()));
        });
}
BENCHMARK(BM_DamageState_Zlib)->Unit(benchmark::kMicrosecond);

void BM_DamageState_Lz4(benchmark::State& state) {
    RunPeer(
        state,
        [](const std::vector<std::uint8_t>& raw) {
            std::vector<std::uint8_t> out(static_cast<std::size_t>(LZ4_compressBound(static_cast<int>(raw.size()))));
            const int size = LZ4_compress_default(reinterpret_cast<const char*>(raw.data()), reinterpret_cast<char*>(out.data()),
                                                  static_cast<int>(raw.size()), static_cast<int>(out.size()));
            out.resize(static_cast<std::size_t>(size > 0 ? size : 0));
            return out;
        },
        [](const std::vector<std::uint8_t>& packed, std::vector<std::uint8_t>* back) {
            LZ4_decompress_safe(reinterpret_cast<const char*>(packed.data()), reinterpret_cast<char*>(back->data()),
                                static_cast<int>(packed.size()), static_cast<int>(back->size()));
        });
}
BENCHMARK(BM_DamageState_Lz4)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

// Fuzzes the load of a vehicle's damage state, the buffer another machine sends when the network game
// recovers from a desynchronisation, against a fixture car: a crushable body, a crushable bonnet and a
// solid roof, each a box mesh, read from a structure file through the game's own reader.
// Properties checked: nothing is read past the input; a buffer the check refuses is refused by the load,
// which leaves every point where it was; a buffer that loads packs again into a buffer that checks.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>


#include "engine/content/lump/qv_Lump.h"
#include "engine/content/model/qv_Model.h"
#include "engine/physics/core/qv_PhysicsBody.h"
#include "engine/system/time/qv_TimerMechanics.h"
#include "fuzz/qv_FuzzSupport.h"
#include "fuzz/qv_FuzzVehicleWorld.h"
#include "game/vehicles/structure/model/CCarStructure.h"
#include "game/vehicles/structure/shape/CCrumpleModel.h"
#include "game/vehicles/structure/model/CVehiclePart.h"
#include "game/vehicles/structure/loading/CarStructureReader.h"
#include "game/vehicles/structure/model/PartList.h"
#include "game/vehicles/vehicle/object/CVehicle.h"
#include "game/vehicles/vehicle/network/VehicleDamageState.h"
#include "game/vehicles/car/VehicleShared.h"

namespace {

constexpr std::int32_t kQvFuzzTime = 500000;

// The surface of a box as a grid of squares on every face, two triangles a square.
QV::Model* QvFuzzBoxModel(const char* name, const qvBox& box, int cells) {
    QV::Model* model = qv_Model_Create(0, 0, nullptr, name, 0);
    auto* g = new QV::ModelGeometry();
    const float lo[3] = {box.min.x, box.min.y, box.min.z};
    const float hi[3] = {box.max.x, box.max.y, box.max.z};
    for (int axis = 0; axis < 3; ++axis) {
        const int u = (axis + 1) % 3, v = (axis + 2) % 3;
        for (const float at : {lo[axis], hi[axis]}) {
            const auto first = static_cast<std::uint32_t>(g->positions.size());
            for (int j = 0; j <= cells; ++j) {
                for (int i = 0; i <= cells; ++i) {
                    float p[3];
                    p[axis] = at;
                    p[u] = lo[u] + (hi[u] - lo[u]) * static_cast<float>(i) / static_cast<float>(cells);
                    p[v] = lo[v] + (hi[v] - lo[v]) * static_cast<float>(j) / static_cast<float>(cells);
                    g->positions.push_back({p[0], p[1], p[2]});
                }
            }
            const auto at_grid = [&](int i, int j) { return first + static_cast<std::uint32_t>(j * (cells + 1) + i); };
            for (int j = 0; j < cells; ++j) {
                for (int i = 0; i < cells; ++i) {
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

// The car, in the vehicles' world (qv_FuzzVehicleWorld.h), for the whole process.
struct QvFuzzCar {
    QvFuzzCar() {
        folder = qv_fuzz::VehicleWorldOf().folder;
        std::ofstream(folder + "/Structure.xml", std::ios::binary)
            << "<ROOT name='body'>CDamageParameters:Set_Crushability(1)"
               "<PART name='bonnet'>CDamageParameters:Set_Crushability(1)</PART>"
               "<PART name='roof'/></ROOT>";
        model = std::make_unique<QV::Lump>("car");
        const std::pair<const char*, qvBox> boxes[] = {{"body", {{-1, 0, -2}, {1, 1, 2}}},
                                                       {"bonnet", {{-0.8f, 0.9f, 1.0f}, {0.8f, 1.1f, 1.9f}}},
                                                       {"roof", {{-0.8f, 1.0f, -1.0f}, {0.8f, 1.2f, 0.5f}}}};
        for (const auto& [name, box] : boxes) {
            auto* lump = new QV::Lump(name);
            QV::Model* mesh = QvFuzzBoxModel(name, box, 6);
            lump->SetObject(mesh);
            mesh->Release();
            model->AppendChild(lump);
        }
        VehicleCreateInfo info;
        info.name = "FuzzCar";
        vehicle = std::make_unique<CVehicle>(info);
        if (CarStructure_Load(&vehicle->structure, vehicle.get(), folder + "/", model.get()) != 0) {
            qv_fuzz::Fail("the fixture car did not load");
        }
        CarStructure_BuildPartLists(&vehicle->structure);
        std::remove((folder + "/Structure.xml").c_str());
    }
    std::vector<CCrumplePoint*> Points() const {
        std::vector<CCrumplePoint*> out;
        for (CVehiclePart* part : vehicle->structure.partLists[kCarStructureList_PreOrder].parts) {
            if (part->crumpleModel) out.insert(out.end(), part->crumpleModel->points.begin(), part->crumpleModel->points.end());
        }
        return out;
    }
    std::vector<qvV3> Positions() const {
        std::vector<qvV3> out;
        for (const CCrumplePoint* p : Points()) out.push_back(p->position);
        return out;
    }

    std::string folder;
    std::unique_ptr<QV::Lump> model;
    std::unique_ptr<CVehicle> vehicle;
};

QvFuzzCar& QvFuzzCarOf() {
    static QvFuzzCar* car = new QvFuzzCar();  // lives for the process: no tear-down order to keep
    return *car;
}

std::string QvFuzzSave(std::uint32_t limit) {
    std::vector<std::uint8_t> buffer;
    VehicleDamageState_Save(QvFuzzCarOf().vehicle.get(), limit, &buffer);
    return std::string(buffer.begin(), buffer.end());
}

// The states the car saves: undamaged, a uniform dent, a dent the tree splits, and the same cut short.
std::vector<std::string> QvFuzzDamageSeeds() {
    QvFuzzCar& car = QvFuzzCarOf();
    std::vector<std::string> seeds;
    seeds.push_back(QvFuzzSave(kVehicleDamageState_NetworkLimit));
    for (CCrumplePoint* p : car.Points()) p->position = {p->rest.x, p->rest.y - 0.1f, p->rest.z};
    seeds.push_back(QvFuzzSave(kVehicleDamageState_NetworkLimit));
    for (CCrumplePoint* p : car.Points()) {
        p->position = {p->rest.x, p->rest.y - (p->rest.z > 0.0f ? 0.4f : 0.02f), p->rest.z + (p->rest.x > 0.0f ? 0.1f : 0.0f)};
    }
    seeds.push_back(QvFuzzSave(kVehicleDamageState_NetworkLimit));
    seeds.push_back(QvFuzzSave(40));
    seeds.push_back(seeds.back().substr(0, seeds.back().size() - 5));
    return seeds;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static bool seeded = false;
    if (!seeded) {
        seeded = true;
        qv_fuzz::WriteSeedsIfAsked(QvFuzzDamageSeeds());
    }
    QvFuzzCar& car = QvFuzzCarOf();
    qv_Time_SetMechanicsMs(kQvFuzzTime);
    // A copy, so that a read past the input is one past a block of exactly its size.
    const std::vector<std::uint8_t> input(data, data + size);
    const bool fits = VehicleDamageState_Check(car.vehicle.get(), input.data(), input.size());
    const std::vector<qvV3> before = car.Positions();
    const int result = VehicleDamageState_Load(car.vehicle.get(), input.data(), input.size());
    if (!fits) {
        if (result != kVehicleDamageState_BadBuffer) qv_fuzz::Fail("a buffer that does not fit was loaded");
        const std::vector<qvV3> after = car.Positions();
        if (after.size() != before.size() || std::memcmp(after.data(), before.data(), after.size() * sizeof(qvV3)) != 0) {
            qv_fuzz::Fail("a refused buffer changed the car");
        }
        return 0;
    }
    if (result != 0) qv_fuzz::Fail("a buffer that fits was refused");
    const std::string again = QvFuzzSave(kVehicleDamageState_NetworkLimit);
    if (!VehicleDamageState_Check(car.vehicle.get(), reinterpret_cast<const std::uint8_t*>(again.data()), again.size())) {
        qv_fuzz::Fail("the loaded state packs into a buffer that does not check");
    }
    return 0;
}

// Fuzzes a vehicle's structure files, "Structure.xml" and "SystemsDamage.xml", which a vehicle's folder (or a
// mod's) ships: the input is the files (the systems damage file up to a first zero byte), read through the
// game's own load (parts matched to a model of box lumps with the sample cars' part
// names, welds, joints, damage units, characteristics, then the set-up passes) for a fresh vehicle each time.
// The element text runs as script against the records' parameter objects, bounded as any data script is here.
// Properties checked: the load never crashes or hangs; a load that fails leaves the vehicle without parts; a
// load that succeeds gives a tree whose parts are all in the pre-order list exactly once, each matched to a
// lump of the model and named as it.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/content/lump/qv_Lump.h"
#include "engine/content/model/qv_Model.h"
#include "engine/physics/core/qv_PhysicsBody.h"
#include "engine/scripting/state/qv_XMLScriptContext.h"
#include "fuzz/qv_FuzzLua.h"
#include "fuzz/qv_FuzzSupport.h"
#include "fuzz/qv_FuzzVehicleWorld.h"
#include "game/vehicles/structure/loading/CarStructureReader.h"
#include "game/vehicles/structure/model/CCarStructure.h"
#include "game/vehicles/structure/model/CVehiclePart.h"
#include "game/vehicles/structure/model/PartList.h"
#include "game/vehicles/vehicle/object/CVehicle.h"

namespace {

constexpr std::size_t kQvFuzzStructureBytes = 1 << 16;

// The model the sample cars' parts name: a chassis root with the body's pieces under the body and the
// wheels beside it, each a box.
std::unique_ptr<QV::Lump> QvFuzzCarModel() {
    auto root = std::make_unique<QV::Lump>("car");
    const auto add = [](QV::Lump* parent, const char* name, const qvBox& box) {
        auto* lump = new QV::Lump(name);
        QV::Model* shape = qv_Model_CreateBox(name, box, 0, nullptr);
        lump->SetObject(shape);
        shape->Release();
        parent->AppendChild(lump);
        return lump;
    };
    QV::Lump* body = add(root.get(), "body", {{-1, 0.3f, -2}, {1, 1.4f, 2}});
    add(body, "bonnet", {{-0.8f, 1.1f, 0.8f}, {0.8f, 1.3f, 1.9f}});
    add(body, "bumper", {{-1, 0.3f, 1.9f}, {1, 0.6f, 2.1f}});
    add(body, "engine", {{-0.4f, 0.5f, 0.9f}, {0.4f, 1.0f, 1.7f}});
    add(body, "door_left", {{-1.05f, 0.4f, -0.5f}, {-0.95f, 1.2f, 0.6f}});
    add(body, "door_right", {{0.95f, 0.4f, -0.5f}, {1.05f, 1.2f, 0.6f}});
    add(body, "steering", {{-0.2f, 0.9f, 0.3f}, {0.2f, 1.1f, 0.4f}});
    add(body, "hitch", {{-0.1f, 0.3f, -2.2f}, {0.1f, 0.4f, -2.0f}});
    for (const char* wheel : {"wheel_fl", "wheel_fr", "wheel_rl", "wheel_rr"}) {
        const float x = wheel[7] == 'l' ? -0.9f : 0.9f;
        const float z = wheel[6] == 'f' ? 1.4f : -1.4f;
        add(root.get(), wheel, {{x - 0.15f, 0, z - 0.35f}, {x + 0.15f, 0.7f, z + 0.35f}});
    }
    return root;
}

std::vector<std::string> QvFuzzStructureSeeds() {
    // The sample vehicles' structure files first.
    std::vector<std::string> seeds = qv_fuzz::SampleFiles(
        {"Data_Core/Content/Vehicles/Ironclad/Structure.xml", "Data_Core/Content/Vehicles/Vanguard_R/Structure.xml",
         "Data_Core/Content/Vehicles/haulmaster/Structure.xml",
         "Data_Core/Content/Vehicles/TRAILERS/Flatbed/Structure.xml",
         "Data_Core/Content/Vehicles/limo_big_shot/Structure.xml", "Data_Core/Content/Vehicles/cyclone/Structure.xml"});
    seeds.push_back(
        "<STRUCTURE><ROOT name='car'><PART name='body'><WELD PARTNER='car'><JOINT NAME='j'>"
        "CWeldJointParameters:Set_Hinge(true)</JOINT></WELD><PART name='body'/></PART><JOINT NAME='v'/>"
        "<SYSTEMS><UNIT NAME='engine'/></SYSTEMS><CHARACTERISTICS>while true do end</CHARACTERISTICS></ROOT>"
        "</STRUCTURE>");
    seeds.push_back(std::string("<SYSTEMS><UNIT NAME='engine'>CUnitParameters:Add_Vulnerability('front', 1e99) "
                                "CUnitParameters:Add_SolidPart('engine', -1, 0/0)</UNIT></SYSTEMS>") +
                    '\0' + "<ROOT name='car'><PART name='body'><PART name='engine'/></PART></ROOT>");
    seeds.push_back(
        "<ROOT name='car'><PART name='wheel_fl'><![CDATA[\x1bLua]]></PART><PART name='nothere'>"
        "<PART name='bonnet'/></PART></ROOT>");
    return seeds;
}

// Every part of the tree, depth first.
void QvFuzzCollect(const CVehiclePart* part, std::vector<const CVehiclePart*>* out) {
    if (!part) return;
    out->push_back(part);
    for (const auto& child : part->children) QvFuzzCollect(child.get(), out);
}

void QvFuzzCheckTree(const CCarStructure& structure, const QV::Lump* model) {
    std::vector<const CVehiclePart*> tree;
    QvFuzzCollect(structure.GetRootPart(), &tree);
    const std::vector<CVehiclePart*>& listed = structure.partLists[kCarStructureList_PreOrder].parts;
    if (listed.size() != tree.size()) qv_fuzz::Fail("the pre-order list holds another number of parts than the tree");
    const std::set<const CVehiclePart*> unique(listed.begin(), listed.end());
    if (unique.size() != listed.size()) qv_fuzz::Fail("a part is listed twice");
    for (const CVehiclePart* part : tree) {
        if (!unique.count(part)) qv_fuzz::Fail("a part of the tree is not listed");
        const QV::Lump* lump = QV::Lump::FindByName(const_cast<QV::Lump*>(model), part->name.c_str());
        if (!lump) qv_fuzz::Fail("a part without a lump of its name was kept");
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    qv_fuzz::WriteSeedsIfAsked(QvFuzzStructureSeeds());
    qv_fuzz::VehicleWorldOf();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > kQvFuzzStructureBytes) return 0;
    qv_fuzz::VehicleWorld& world = qv_fuzz::VehicleWorldOf();
    // Up to a first zero byte the input is the vehicle's systems damage file (read first, into the same
    // record), the rest its structure file; without one, the whole input is the structure file.
    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::size_t cut = input.find('\0');
    const std::string systems = world.folder + "/SystemsDamage.xml";
    if (cut == std::string::npos) {
        std::remove(systems.c_str());
    } else {
        std::ofstream(systems, std::ios::binary | std::ios::trunc) << input.substr(0, cut);
    }
    std::ofstream(world.folder + "/Structure.xml", std::ios::binary | std::ios::trunc)
        << (cut == std::string::npos ? input : input.substr(cut + 1));
    std::unique_ptr<QV::Lump> model = QvFuzzCarModel();
    {
        VehicleCreateInfo info;
        info.name = "FuzzCar";
        auto vehicle = std::make_unique<CVehicle>(info);
        int result = 0;
        {
            const qv_fuzz::LuaBudget budget(world.State());
            result = CarStructure_Load(&vehicle->structure, vehicle.get(), world.folder + "/", model.get());
        }
        if (result != 0) {
            if (vehicle->structure.GetRootPart()) qv_fuzz::Fail("a failed load left parts");
        } else {
            QvFuzzCheckTree(vehicle->structure, model.get());
        }
    }
    qv_fuzz::DropModelPhysics(model.get());
    return 0;
}

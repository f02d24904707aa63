// Fuzzes a vehicle's set-up file, "vehicle_setup.cfg", which a vehicle's folder (or a mod's) ships: the input
// is the file, beside the sample car's structure file and a model of its parts, loaded as the game loads a car
// (the paint jobs, the model, then the set-up: the named sections, the collision shape, the rig and the
// attachments in file order) for a fresh vehicle each time; the named sections are also read on their own.
// Attachment set-up runs scripts from the file's values, bounded as any data script is here.
// Properties checked: the load never crashes or hangs; the suspension factors and the in-car camera offset
// read from the file are finite; every decal point is finite.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "engine/content/lump/qv_Lump.h"
#include "engine/files/textscript/qv_Scripting.h"
#include "fuzz/qv_FuzzLua.h"
#include "fuzz/qv_FuzzSupport.h"
#include "fuzz/qv_FuzzVehicleWorld.h"
#include "game/vehicles/vehicle/object/CVehicle.h"
#include "game/vehicles/vehicle/setup/VehicleSetupFile.h"

namespace {

constexpr std::size_t kQvFuzzSetupBytes = 1 << 16;

std::vector<std::string> QvFuzzSetupSeeds() {
    std::vector<std::string> seeds = qv_fuzz::SampleFiles(
        {"Data_Core/Content/Vehicles/Ironclad/vehicle_setup.cfg",
         "Data_Core/Content/Vehicles/Vanguard_R/vehicle_setup.cfg",
         "Data_Core/Content/Vehicles/haulmaster/vehicle_setup.cfg",
         "Data_Core/Content/Vehicles/TRAILERS/Flatbed/vehicle_setup.cfg",
         "Data_Core/Content/Vehicles/limo_big_shot/vehicle_setup.cfg",
         "Data_Core/Content/Vehicles/hatchet/vehicle_setup.cfg", "Data_Core/Content/Vehicles/kamiro/vehicle_setup.cfg",
         "Data_Core/Content/Vehicles/cyclone/vehicle_setup.cfg"});
    seeds.push_back(
        "[suspension_factors]\nride_height nan max_steering_lock 1e999 max_compression -0\n"
        "[in_car_cam_offset]\n\"1e40, inf ,\t-3\n[decal_points]\n1,2\n,,,\n[default_driver]\n..\\..\\x\n"
        "[attachment]\nNoSuchAttachment\n[attachment]\nDynamicsWheels\nwheel_names wheel_fl\n"
        "[wheel_map]\ndefault\nwheel_folder_name ..\\..\\\n[material_map]\n");
    return seeds;
}

bool QvFuzzFinite(const qvV3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

void QvFuzzCheckValues(const VehicleSetupValues& values) {
    const VehicleSuspensionFactors& s = values.suspension;
    for (const float f : {s.rideHeight, s.maxSteeringLock, s.maxCompression, s.maxExtension, s.maxCompressionRate,
                          s.maxExtensionRate}) {
        if (!std::isfinite(f)) qv_fuzz::Fail("a suspension factor that is not finite was kept");
    }
    if (!QvFuzzFinite(values.inCarCameraOffset)) qv_fuzz::Fail("an in-car camera offset that is not finite was kept");
    for (const qvV3& point : values.decalPoints) {
        if (!QvFuzzFinite(point)) qv_fuzz::Fail("a decal point that is not finite was kept");
    }
}

// The car's folder: the sample car's structure file, and a model of bare lumps with its parts' names (the
// sample's own model files need the graphics readers, which a vehicle's set-up does not reach), made once.
const std::string& QvFuzzCarFolder() {
    static const std::string folder = [] {
        const std::string made = qv_fuzz::VehicleWorldOf().folder + "/car";
        std::filesystem::create_directories(made);
        const std::string structure = qv_fuzz::SampleFile("Data_Core/Content/Vehicles/Ironclad/Structure.xml");
        std::ofstream(made + "/Structure.xml", std::ios::binary) << structure;
        QV::Lump car("car");
        auto* body = new QV::Lump("body");
        car.AppendChild(body);
        for (const char* name : {"bonnet", "bumper", "engine", "door_left", "door_right"}) body->AppendChild(new QV::Lump(name));
        for (const char* name : {"wheel_fl", "wheel_fr", "wheel_rl", "wheel_rr"}) car.AppendChild(new QV::Lump(name));
        const std::string path = made + "/car";
        std::error_code ignored;
        if (car.SaveFile(path.c_str(), 0, 0) != 0) qv_fuzz::Fail("the fixture car's model was not written");
        std::filesystem::rename(path + ".CNT", path, ignored);
        return made;
    }();
    return folder;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    qv_fuzz::WriteSeedsIfAsked(QvFuzzSetupSeeds());
    QvFuzzCarFolder();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > kQvFuzzSetupBytes) return 0;
    qv_fuzz::VehicleWorld& world = qv_fuzz::VehicleWorldOf();
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (qvScript* script = qv_Scripting_FromString(text)) {
        VehicleSetupValues values;
        VehicleSetup_ReadNamedSections(script, "FuzzCar", &values);
        QvFuzzCheckValues(values);
        qv_Scripting_Close(script);
    }
    {
        std::ofstream file(QvFuzzCarFolder() + "/vehicle_setup.cfg", std::ios::binary | std::ios::trunc);
        file.write(text.data(), static_cast<std::streamsize>(text.size()));
    }
    VehicleCreateInfo info;
    info.folder.folder = QvFuzzCarFolder();
    info.name = "Ironclad";
    auto vehicle = std::make_unique<CVehicle>(info);
    const qv_fuzz::LuaBudget budget(world.State());
    if (vehicle->Load(nullptr, "default")) vehicle->ReadSetup();
    return 0;
}

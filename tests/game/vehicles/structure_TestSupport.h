// Shared by the structure and damage tests: the vehicle fixture with the game's script context (every
// record of a structure file is a scripted parameter object), a game parameters object, a small model of
// named lumps, and a structure file written into the test's folder and read through CarStructure_Load.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "engine/content/lump/qv_Lump.h"
#include "engine/content/model/qv_Model.h"
#include "engine/files/io/qv_FileIO.h"
#include "engine/maths/forms/qv_Form.h"
#include "engine/maths/forms/qv_Shape.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/physics/core/qv_PhysicsBody.h"
#include "engine/scripting/lua_context_support.h"
#include "engine/scripting/state/qv_XMLScriptContext.h"
#include "game/tuning/CGameParameters.h"
#include "game/tuning/PropertyClassRegistry.h"
#include "game/vehicles/structure/model/CCarStructure.h"
#include "game/vehicles/structure/model/CVehiclePart.h"
#include "game/vehicles/structure/loading/CarStructureReader.h"
#include "vehicle_TestSupport.h"

namespace qv_structure_test {

// A vector within the tolerance of the expected one, each component reported on its own.
inline void ExpectNear(const qvV3& actual, const qvV3& expected, float tolerance = 1e-5f) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

// A polyhedron form of the box's eight corners (point i takes max x for bit 0, max y for bit 1, max z
// for bit 2) with the identifier and, when given, the name. The caller holds its one reference.
inline qvForm* BoxForm(const qvBox& box, std::int32_t identifier, const char* name = nullptr) {
    const int args[3] = {8, 0, 0};
    qvForm* form = qv_Form_Create(QV_FORM_POLYHEDRON, args);
    for (int i = 0; i < 8; ++i) {
        form->poly.points[i] = {(i & 1) ? box.max.x : box.min.x, (i & 2) ? box.max.y : box.min.y,
                                (i & 4) ? box.max.z : box.min.z};
    }
    qv_Form_UpdateDerived(form);
    form->label = identifier;
    if (name) form->SetName(name);
    return form;
}

class StructureTest : public qv_vehicle_test::VehicleTest {
protected:
    void SetUp() override {
        VehicleTest::SetUp();
        qv_File_Init();
        qv_luacontext::ScriptRoot() = temp.Path();
        qv_LuaScript_SetFileHooks(&qv_luacontext::kHooks);
        PropertyClassRegistry_Reset();
        lua = std::make_unique<QV::CLua>();
        lua->setOutput(&channels, 0);
        context = std::make_unique<QV::CXMLScriptContext>(lua.get());
        context->GetLua()->setOutput(&channels, 0);
        qv_Lua_SetGameScriptContext(context.get());
        game = std::make_unique<CGameParameters>();
        channels.sinks[0].text.clear();  // the game parameters' script is not there: reported, cleared
        model = std::make_unique<QV::Lump>("car");
        vehicle = NewVehicle("Racer");
    }
    void TearDown() override {
        vehicles.clear();  // the vehicles (and their scripted records) go first
        // The parts' bodies made by the structure's set-up go while the physics still runs (out of the
        // world first: hanging and loose parts' bodies, and the car's).
        if (model) {
            for (QV::Lump* at = model.get(); at; at = at->NextInSubtree(model.get())) {
                if (at->physicsObject && at->physicsObject->world) qv_Physics_RemoveFromWorld(at, ~0u);
            }
            for (QV::Lump* at = model.get(); at; at = at->NextInSubtree(model.get())) {
                if (at->physicsObject) qv_Lump_DestroyPhysics(at, true);
            }
        }
        VehicleTest::TearDown();
        game.reset();
        qv_Lua_SetGameScriptContext(nullptr);
        context.reset();
        lua.reset();
        model.reset();
        qv_LuaScript_SetFileHooks(nullptr);
    }

    // A lump under parent (the model root by default), with a box model when a box is given.
    QV::Lump* AddLump(const char* name, QV::Lump* parent = nullptr, const qvBox* box = nullptr) {
        auto* lump = new QV::Lump(name);
        if (box) {
            QV::Model* shape = qv_Model_CreateBox(name, *box, 0, nullptr);
            // The model pads its box a little; the structure tests want the box as written.
            shape->boundMin = box->min;
            shape->boundMax = box->max;
            lump->SetObject(shape);
            shape->Release();
        }
        (parent ? parent : model.get())->AppendChild(lump);
        return lump;
    }
    QV::Lump* Lump(const char* name) { return QV::Lump::FindByName(model.get(), name); }
    // The car's body (without forms) on the model root, in the physics world: parts can hang from it and
    // come off it.
    qvPhysicsObject* PutCarInWorld() {
        qvShape* shape = qv_Shape_Create(QV_FORM_NULL);
        qv_Lump_CreatePhysics(model.get(), shape, nullptr);
        shape->Release();
        EXPECT_EQ(qv_Physics_AddToWorld(world, model.get(), nullptr, nullptr, 0), 0);
        return model->physicsObject;
    }

    // The folder the structure files are written into, with its separator.
    std::string Folder() const { return temp.Path() + "/"; }
    void WriteFile(const std::string& name, const std::string& text) const {
        std::ofstream(temp.Path() + "/" + name, std::ios::binary) << text;
    }
    // Writes the text as the vehicle's Structure.xml and loads it; the load's result.
    int Load(const std::string& xml) {
        WriteFile("Structure.xml", xml);
        return CarStructure_Load(&vehicle->structure, vehicle, Folder(), model.get());
    }
    CCarStructure& Structure() { return vehicle->structure; }
    // The sample car's set-up and structure files on a model of bare lumps with its parts' names, loaded
    // and set up for the owner; dress, when given, sees the loaded model before its set-up; a partner makes
    // the vehicle that car's twin (loaded as the first of the pair, as the player set-up loads a twin).
    CVehicle* LoadSampleCar(IVehicleOwner* owner = nullptr, const std::function<void(QV::Lump*)>& dress = {},
                            CVehicle* partner = nullptr) {
        const std::string sample = std::string(QV_SAMPLE_DATA_DIR) + "/Data_Core/Content/Vehicles/Ironclad/";
        for (const char* file : {"vehicle_setup.cfg", "Structure.xml"}) {
            std::filesystem::copy_file(sample + file, temp.Path() + "/" + file,
                                       std::filesystem::copy_options::overwrite_existing);
        }
        QV::Lump car("car");
        auto* body = new QV::Lump("body");
        car.AppendChild(body);
        for (const char* name : {"bonnet", "bumper", "engine", "door_left", "door_right"}) body->AppendChild(new QV::Lump(name));
        for (const char* name : {"wheel_fl", "wheel_fr", "wheel_rl", "wheel_rr"}) car.AppendChild(new QV::Lump(name));
        const std::string path = temp.Path() + "/car";
        EXPECT_EQ(car.SaveFile(path.c_str(), 0, 0), 0);
        std::filesystem::rename(path + ".CNT", path);
        VehicleCreateInfo info;
        info.folder.folder = temp.Path();
        info.name = "Ironclad";
        info.owner = owner;
        vehicles.push_back(std::make_unique<CVehicle>(info));
        CVehicle* loaded = vehicles.back().get();
        EXPECT_TRUE(loaded->Load(partner, "default"));
        if (dress && loaded->GetRootLump()) dress(loaded->GetRootLump());
        loaded->ReadSetup();
        return loaded;
    }
    CVehiclePart* Root() { return Structure().GetRootPart(); }
    CVehiclePart* Part(const char* name) { return VehiclePart_FindByName(Structure().GetRootPart(), name); }
    std::string Printed() { return channels.sinks[0].text; }

    qv_files_test::TempFolder temp;
    qv_luacontext::Channels channels;
    std::unique_ptr<QV::CLua> lua;
    std::unique_ptr<QV::CXMLScriptContext> context;
    std::unique_ptr<CGameParameters> game;
    std::unique_ptr<QV::Lump> model;
    CVehicle* vehicle = nullptr;
};

}  // namespace qv_structure_test

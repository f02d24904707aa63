// The garage's vehicle previews: the car lot's say on which cars exist, the cache (front on reuse, four
// kept, the least recent idle one evicted), one car request a frame and none while the environment map
// loads, the car job (material maps, camera offset, the model test, the materials' decal slots), paint jobs,
// wheel options, the locked material, unloading, and the Lua face. Without job workers the jobs run where
// they are queued, so each request has finished when it returns.
#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "engine/content/context/qv_DefaultContext.h"
#include "engine/content/lump/qv_Lump.h"
#include "engine/content/model/qv_Material.h"
#include "engine/content/model/qv_Model.h"
#include "engine/files/io/qv_FileIO.h"
#include "engine/graphics/data/image/qv_Image.h"
#include "engine/graphics/data/qv_ModelFile.h"
#include "engine/graphics/device/qv_CommandProcessor.h"
#include "engine/graphics/device/qv_GraphicSystem.h"
#include "engine/graphics/render/qv_Renderer.h"
#include "engine/scripting/lua_context_support.h"
#include "engine/scripting/state/qv_Lua.h"
#include "engine/system/jobs/qv_Jobs.h"
#include "engine/system/jobs/qv_TaskGroup.h"
#include "engine/ui/properties/qv_ZorvProperties.h"
#include "game/core/IGameApplication.h"
#include "game/core/settings/GameSetupSettings.h"
#include "game/core/settings/SettingKey.h"
#include "game/vehicles/garage/CLuaVehicleUIManager.h"
#include "game/vehicles/vehicle/fittings/VehicleDecal.h"
#include "settings_TestSupport.h"
#include "support/system/log_capture.h"
#include "support/temp_folder.h"
#include "tests/engine/graphics/data/image_test_support.h"
#include "tests/game/content_application.h"

namespace {

class TestCarLot : public IGarageCarLot {
public:
    bool FindCar(const std::string& name, int* progress) override {
        const auto found = cars.find(name);
        if (found == cars.end()) return false;
        *progress = found->second;
        return true;
    }
    void GetOrCreateCar(const std::string& name) override { entries.insert(name); }
    std::map<std::string, int> cars;
    std::set<std::string> entries;
};

class GaragePreviewTest : public ::testing::Test {
protected:
    void SetUp() override {
        qv_File_Init();
        qv_GraphicsData_Startup();
        previous = std::filesystem::current_path();
        std::filesystem::current_path(dir.Path());
        graphics = std::make_unique<qv_image_test::HeadlessGraphics>();
        manager = std::make_unique<CLuaVehicleUIManager>();
        manager->SetCarLot(&lot);
    }
    void TearDown() override {
        manager.reset();
        graphics.reset();
        for (QV::Material* material : made) qv_Material_Release(material);
        std::filesystem::current_path(previous);
    }
    static std::filesystem::path Folder(const std::string& car) { return std::filesystem::path("[Vehicles]") / car; }
    QV::Material* Material(const char* name, const char* effect = nullptr) {
        made.push_back(new QV::Material(name));
        if (effect) made.back()->SetEffect(effect);
        return made.back();
    }
    // A car folder: its set-up file, "setup.lua" unless told otherwise, and a model of a body wearing the
    // paint and a window wearing glass, with the four wheel lumps.
    void WriteCar(const std::string& car, const std::string& setup, bool withSetupScript = true) {
        std::filesystem::create_directories(Folder(car));
        std::ofstream(Folder(car) / "vehicle_setup.cfg", std::ios::binary) << setup;
        if (withSetupScript) std::ofstream(Folder(car) / "setup.lua") << "-- the car's script\n";
        QV::Lump root("car");
        const struct {
            const char* lump;
            QV::Material* material;
        } parts[] = {{"body", paint}, {"window", glass}};
        for (const auto& part : parts) {
            auto* lump = new QV::Lump(part.lump);
            QV::Model* model = qv_Model_CreateBox((car + "_" + part.lump).c_str(), {{-1, 0, -2}, {1, 1, 2}}, 0,
                                                  part.material);
            lump->SetObject(model);
            model->Release();
            root.AppendChild(lump);
        }
        for (const char* wheel : {"Wheel_FL", "Wheel_FR", "Wheel_RL", "Wheel_RR"}) root.AppendChild(new QV::Lump(wheel));
        ASSERT_EQ(root.SaveFile("car", 2, 0), 0);
        std::filesystem::rename("car.CNT", Folder(car) / "car.cnt");
        lot.cars[car] = kGarageUnlockedProgress;
    }
    // Runs the manager's frames until the car has been attached (the environment map first).
    CLuaVehicleUI* Loaded(const std::string& car, const std::string& paint = "default") {
        if (manager->IsEnvironmentMapPending()) manager->LoadEnvironmentMap();
        CLuaVehicleUI* vehicle = manager->GetOrCreateVehicle(car, paint, "default");
        for (int frame = 0; vehicle && frame < 3 && !vehicle->IsCarAttached(); ++frame) manager->Update();
        return vehicle;
    }

    qv_test::TempFolder dir;
    std::filesystem::path previous;
    std::unique_ptr<qv_image_test::HeadlessGraphics> graphics;
    TestCarLot lot;
    std::unique_ptr<CLuaVehicleUIManager> manager;
    std::vector<QV::Material*> made;
    QV::Material* paint = Material("paint");
    QV::Material* glass = Material("window_glass", "car_shader_glass");
};

TEST_F(GaragePreviewTest, OnlyCarsTheLotKnowsArePreviewedAndACachedOneComesBackToTheFront) {
    lot.cars["Racer"] = 2;
    lot.cars["racer"] = 1;
    EXPECT_EQ(manager->GetOrCreateVehicle("Missing", "default", "default"), nullptr);
    EXPECT_TRUE(manager->GetVehicles().empty());
    CLuaVehicleUI* racer = manager->GetOrCreateVehicle("Racer", "red", "big");
    CLuaVehicleUI* lower = manager->GetOrCreateVehicle("racer", "default", "default");
    ASSERT_NE(racer, nullptr);
    ASSERT_NE(lower, nullptr);
    EXPECT_NE(racer, lower) << "names differing in case make two previews";
    EXPECT_FALSE(racer->IsLocked());
    EXPECT_TRUE(lower->IsLocked()) << "progress 1: locked";
    EXPECT_EQ(manager->GetVehicles().front(), lower);
    EXPECT_EQ(manager->GetOrCreateVehicle("Racer", "blue", "small"), racer);
    EXPECT_EQ(manager->GetVehicles().front(), racer);
    EXPECT_EQ(manager->GetVehicles().size(), 2u);
    EXPECT_EQ(racer->GetAppliedPaint(), "red") << "the new arguments are ignored";

    // Names that would reach other folders are refused.
    qv_test::LogCapture log;
    for (const char* name : {"..\\Other", "a/b", "c:d", ""}) {
        lot.cars[name] = 2;
        EXPECT_EQ(manager->GetOrCreateVehicle(name, "default", "default"), nullptr) << name;
    }
    EXPECT_EQ(log.Count("is no car name, no preview"), 4);
    manager->SetCarLot(nullptr);
    EXPECT_EQ(manager->GetOrCreateVehicle("Other", "default", "default"), nullptr) << "no car lot: no cars";
}

TEST_F(GaragePreviewTest, OneCarRequestAFrameNoneWhileTheEnvironmentMapLoadsAndTheFifthCarEvictsTheOldest) {
    for (const char* car : {"A", "B", "C", "D", "E"}) WriteCar(car, "");
    for (const char* car : {"A", "B"}) manager->GetOrCreateVehicle(car, "default", "default");
    EXPECT_TRUE(manager->IsBusy()) << "the environment map is pending";
    manager->Update();
    for (CLuaVehicleUI* vehicle : manager->GetVehicles()) EXPECT_FALSE(vehicle->IsCarLoaded());
    manager->RequestEnvironmentMap();
    EXPECT_FALSE(manager->IsBusy());
    manager->Update();
    EXPECT_TRUE(manager->GetVehicles().front()->IsCarLoaded()) << "the most recently asked for first";
    EXPECT_FALSE(manager->GetVehicles().back()->IsCarLoaded()) << "one request a frame";
    for (const char* car : {"C", "D"}) manager->GetOrCreateVehicle(car, "default", "default");
    EXPECT_EQ(manager->GetVehicles().size(), 4u);
    manager->GetOrCreateVehicle("E", "default", "default");
    EXPECT_EQ(manager->GetVehicles().size(), 5u);
    manager->Update();
    ASSERT_EQ(manager->GetVehicles().size(), 4u);
    for (CLuaVehicleUI* vehicle : manager->GetVehicles()) EXPECT_NE(vehicle->GetName(), "A") << "the oldest went";
    manager->UnloadVehicles();
    EXPECT_TRUE(manager->GetVehicles().empty());
}

TEST_F(GaragePreviewTest, TheCarJobReadsTheSetUpLoadsTheModelAndBindsTheDecalLayerToEveryMaterial) {
    WriteCar("Racer", "[garage_camera_offset]\n1 2.5 -3\n[material_map]\nRed\npaint : red_paint\n");
    CLuaVehicleUI* vehicle = Loaded("Racer");
    ASSERT_NE(vehicle, nullptr);
    ASSERT_TRUE(vehicle->IsCarAttached());
    ASSERT_NE(vehicle->GetCar(), nullptr);
    EXPECT_EQ(vehicle->GetCar()->parent, vehicle->GetRoot());
    EXPECT_FLOAT_EQ(vehicle->GetGarageCameraOffset().y, 2.5f);
    EXPECT_FLOAT_EQ(vehicle->GetGarageCameraOffset().z, -3.0f);
    QV::Material* own = vehicle->GetCarMaterial("paint");
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->GetTexture(kVehicleDecalDiffuseSlot), manager->GetDecalDiffuse());
    EXPECT_EQ(own->GetTexture(kVehicleDecalNormalSlot), manager->GetDecalNormal());
    EXPECT_NE(vehicle->GetCarMaterial("window_glass"), nullptr);
    EXPECT_EQ(lot.entries.count("Racer"), 1u) << "the lot has an entry once the car is shown";

    // A job whose material does not load keeps the car's own paint; "DeFaUlT" is the car's own paint.
    vehicle->ApplyPaintJob("Red");
    EXPECT_EQ(vehicle->GetAppliedPaint(), "Red");
    EXPECT_EQ(vehicle->GetPaintMaterial(), nullptr) << "red_paint is not there";
    vehicle->ApplyPaintJob("DeFaUlT");
    EXPECT_EQ(vehicle->GetAppliedPaint(), "default");
    EXPECT_FALSE(vehicle->IsBusy());
}

// Running from preloaded archives, a preview mounts its car's own archive as a preload set named for the
// car's package while it lives, and lets go of it when the preview goes.
TEST_F(GaragePreviewTest, APreviewHoldsItsCarsPreloadSetWhileItLives) {
    qv_game_network_test::ContentApplication application;
    application.content.SetPreloadMode(true);
    WriteCar("Racer", "");
    CLuaVehicleUI* vehicle = Loaded("Racer");
    ASSERT_NE(vehicle, nullptr);
    ASSERT_TRUE(vehicle->IsCarAttached());
    EXPECT_EQ(application.content.GetPreloadSetCount(), 1u);
    application.content.EndPreloadSet("VEHICLE_RACER");
    EXPECT_EQ(application.content.GetPreloadSetCount(), 0u) << "the set bears the car's package name";
    application.content.BeginPreloadSet("Vehicle_Racer");
    manager.reset();  // the previews go, and their cars with them
    EXPECT_EQ(application.content.GetPreloadSetCount(), 0u) << "unloading the car ends its set";
}

TEST_F(GaragePreviewTest, WithoutACarScriptOrModelThePreviewIsReadyWithAnEmptyRoot) {
    WriteCar("Bare", "", false);
    CLuaVehicleUI* vehicle = Loaded("Bare");
    ASSERT_NE(vehicle, nullptr);
    EXPECT_TRUE(vehicle->IsCarLoaded());
    EXPECT_TRUE(vehicle->IsCarAttached());
    EXPECT_EQ(vehicle->GetCar(), nullptr);
    EXPECT_EQ(vehicle->GetRoot()->firstChild, nullptr);
    manager->Update();
    EXPECT_TRUE(vehicle->GetCurrentWheels().empty()) << "no wheels are asked for without a car";
}

TEST_F(GaragePreviewTest, AWheelOptionInAnotherCaseStartsNoReload) {
    WriteCar("Racer", "");
    CLuaVehicleUI* vehicle = Loaded("Racer");
    ASSERT_NE(vehicle->GetCar(), nullptr);
    manager->Update();  // the first wheel request follows the attachment
    EXPECT_EQ(vehicle->GetCurrentWheels(), "default");
    EXPECT_TRUE(vehicle->AreWheelsLoaded());
    manager->Update();
    EXPECT_TRUE(vehicle->AreWheelsAttached());

    // Through the scripts' face: the same option in capitals reloads nothing.
    QV::CLua lua;
    qv_luacontext::Channels channels;
    lua.setOutput(&channels, 0);
    manager->Publish(lua);
    channels.sinks[0].text.clear();  // the banner
    lua.parseStream("v = garage_cars:get_vehicle('Racer', 'ignored')\n"
                    "print(v:is_lump_found(), v:is_lump_ready())\n"
                    "v:set_wheel('DEFAULT')\n"
                    "print(garage_cars:get_vehicle('Missing'))\n");
    EXPECT_EQ(channels.sinks[0].text, "true\ttrue\nnil\n");
    manager->Update();
    EXPECT_TRUE(vehicle->AreWheelsAttached()) << "no reload";
    EXPECT_EQ(vehicle->GetCurrentWheels(), "default");
    channels.sinks[0].text.clear();
    lua.parseStream("garage_cars:get_vehicle(5)\n");
    EXPECT_NE(channels.sinks[0].text.find("CLuaVehicleUIManager GetVehicle error - expected text"), std::string::npos)
        << channels.sinks[0].text;
}

TEST_F(GaragePreviewTest, ALockedCarWearsTheLockedMaterialExceptOnItsGlass) {
    WriteCar("Racer", "");
    lot.cars["Racer"] = 0;
    CLuaVehicleUI* vehicle = Loaded("Racer");
    ASSERT_TRUE(vehicle->IsLocked());
    ASSERT_NE(vehicle->GetCar(), nullptr);
    const auto wears = [&](const char* lump) {
        QV::Lump* found = QV::Lump::FindByName(vehicle->GetCar(), lump);
        QV::Model* model = found && found->object ? found->object->GetModel() : nullptr;
        return model && model->geometry && !model->geometry->parts.empty() ? model->geometry->parts[0].material
                                                                           : nullptr;
    };
    ASSERT_NE(wears("body"), nullptr);
    EXPECT_EQ(wears("body")->GetName(), "locked_material");
    ASSERT_NE(wears("window"), nullptr);
    EXPECT_EQ(wears("window")->GetName(), "window_glass");
}

// With the graphics system's renderer: the decal images start cleared (the normal one to the flat
// normal), the garage's reflection (here "No_texture", the map is missing) is in environment slot 2 from
// the renderer's next frame, and a locked car's lumps reflect environment image 0.
TEST_F(GaragePreviewTest, TheRenderersGarageReflectionDecalClearsAndLockedLook) {
    manager.reset();
    graphics.reset();
    qv_Renderer_InstallMaker();
    graphics = std::make_unique<qv_image_test::HeadlessGraphics>();
    QV::Renderer* renderer = qv_GetRenderer();
    ASSERT_NE(renderer, nullptr);
    QV::Graphics::CommandProcessor processor(graphics->Context());
    renderer->SetCommandProcessor(&processor);
    renderer->InitDeviceResources();
    manager = std::make_unique<CLuaVehicleUIManager>();
    manager->SetCarLot(&lot);
    ASSERT_NE(manager->GetDecalNormal(), nullptr);
    const std::vector<std::uint8_t> normal = qv_image_test::ReadBack(manager->GetDecalNormal()->texture, 0);
    ASSERT_GE(normal.size(), 4u);
    EXPECT_EQ(std::vector<std::uint8_t>(normal.begin(), normal.begin() + 4),
              (std::vector<std::uint8_t>{128, 128, 0, 255}));

    WriteCar("Racer", "");
    lot.cars["Racer"] = 0;
    CLuaVehicleUI* vehicle = Loaded("Racer");
    ASSERT_TRUE(vehicle && vehicle->IsLocked() && vehicle->GetCar());
    renderer->BeginFrame();
    EXPECT_EQ(renderer->GetEnvironmentImage(2), renderer->GetDefaultImage());
    EXPECT_EQ(renderer->GetLumpCubeMapId(QV::Lump::FindByName(vehicle->GetCar(), "body")), 0u);

    manager.reset();
    graphics->Context()->ClearState();
    renderer->SetCommandProcessor(nullptr);
    graphics.reset();
    qv_GraphicSystem_SetRendererMaker(nullptr);
}

}  // namespace

namespace {

// The global constructors' objects belong to the script: its collector deletes them (the leak checker of the
// sanitizer build sees any it would not).
TEST_F(GaragePreviewTest, ObjectsAScriptMadeGoWithTheScriptsCollector) {
    QV::CLua lua;
    qv_luacontext::Channels channels;
    lua.setOutput(&channels, 0);
    manager->Publish(lua);
    channels.sinks[0].text.clear();
    lua.parseStream("local v = CLuaVehicleUI()\n"
                    "print(v:is_lump_found(), v:is_lump_ready(), v:get_garage_camera_offset())\n"
                    "local m = CLuaVehicleUIManager()\n"
                    "print(m:get_vehicle('Anything'))\n"
                    "v, m = nil, nil\n"
                    "collectgarbage()\n");
    EXPECT_EQ(channels.sinks[0].text, "true\tfalse\t0\t0\t0\nnil\n");
}

}  // namespace

namespace {

// A paint job puts its material (the value of the map's first key in byte order, from the car's folder) on in place of the car's own
// "paint", with the decal layer bound; "DeFaUlT" puts the car's own back.
TEST_F(GaragePreviewTest, APaintJobPutsItsMaterialOnAndDefaultInAnyCaseTakesItOff) {
    // The content system finds the paint job's material; the test supplies it (and records its name).
    std::string asked;
    QV::Material* supplied = Material("red_paint");
    qv_Content_SetDefaultMaterialSupplier([&](const char* name) {
        asked = name;
        return qv_Material_AddRef(supplied);
    });
    WriteCar("Racer", "[material_map]\nRed\npaint : red_paint\nbody : red_body\n");
    CLuaVehicleUI* vehicle = Loaded("Racer", "Red");
    ASSERT_NE(vehicle->GetCar(), nullptr);
    const auto body = [&] {
        QV::Lump* found = QV::Lump::FindByName(vehicle->GetCar(), "body");
        std::vector<QV::Material*> materials;
        qv_Lump_CollectMaterials(found, materials);
        return materials.empty() ? nullptr : materials.front();
    };
    QV::Material* red = vehicle->GetPaintMaterial();
    ASSERT_NE(red, nullptr) << "applied by the car job";
    EXPECT_EQ(body(), red);
    EXPECT_EQ(red, supplied);
    EXPECT_EQ(asked, "[Vehicles]\\Racer\\red_body") << "the value of the first key in byte order, in the car's folder";
    EXPECT_EQ(red->GetTexture(kVehicleDecalDiffuseSlot), manager->GetDecalDiffuse());
    vehicle->ApplyPaintJob("DeFaUlT");
    EXPECT_EQ(vehicle->GetPaintMaterial(), nullptr);
    EXPECT_EQ(body(), vehicle->GetCarMaterial("paint"));
    qv_Content_SetDefaultMaterialSupplier(nullptr);
}

// Inside a network session a locked car keeps its own materials.
TEST_F(GaragePreviewTest, ALockedCarKeepsItsMaterialsInANetworkSession) {
    qv_vehicle_test::SettingsApplication application;
    GameSetup_WriteBool(SettingKeys::in_network_session(), true);
    ASSERT_TRUE(GameSetup_IsNetworkSession());
    WriteCar("Racer", "");
    lot.cars["Racer"] = 1;
    CLuaVehicleUI* vehicle = Loaded("Racer");
    GameSetup_WriteBool(SettingKeys::in_network_session(), false);
    ASSERT_NE(vehicle->GetCar(), nullptr);
    std::vector<QV::Material*> materials;
    qv_Lump_CollectMaterials(QV::Lump::FindByName(vehicle->GetCar(), "body"), materials);
    ASSERT_FALSE(materials.empty());
    EXPECT_EQ(materials.front()->GetName(), "paint");
}

}  // namespace

namespace {

// With one worker held by a gate job, the car job stays queued: the preview is busy meanwhile.
class GarageWorkerTest : public GaragePreviewTest {
protected:
    void SetUp() override {
        GaragePreviewTest::SetUp();
        qv_Jobs_Init(1, 0);
        std::promise<void> started;
        qv_Jobs_SubmitShared(
            [this, &started] {
                started.set_value();
                gate.get_future().wait();
            },
            "gate", kGarageTaskQueue);
        started.get_future().wait();  // the worker holds the gate now
    }
    void TearDown() override {
        Open();
        manager.reset();
        qv_Jobs_Shutdown();
        GaragePreviewTest::TearDown();
    }
    void Open() {
        if (opened) return;
        opened = true;
        gate.set_value();
    }
    std::promise<void> gate;
    bool opened = false;
};

TEST_F(GarageWorkerTest, ABusyOldestCarIsKeptAndGoesOnTheFirstFrameItIsIdle) {
    for (const char* car : {"A", "B", "C", "D", "E"}) WriteCar(car, "");
    manager->LoadEnvironmentMap();
    CLuaVehicleUI* oldest = manager->GetOrCreateVehicle("A", "default", "default");
    manager->Update();  // its car job is queued behind the gate
    EXPECT_TRUE(oldest->IsBusy());
    EXPECT_TRUE(manager->IsBusy());
    for (const char* car : {"B", "C", "D", "E"}) manager->GetOrCreateVehicle(car, "default", "default");
    manager->Update();
    EXPECT_EQ(manager->GetVehicles().size(), 5u) << "the oldest is loading";
    EXPECT_EQ(manager->GetVehicles().back(), oldest);
    for (CLuaVehicleUI* vehicle : manager->GetVehicles()) {
        if (vehicle != oldest) {
            EXPECT_FALSE(vehicle->IsCarLoaded()) << "no second request while one runs";
        }
    }
    Open();
    // Once its car is in, its update asks for its wheels, which keeps it busy a frame more; it goes on
    // the first frame that finds it idle after its update.
    int frames = 0;
    while (manager->GetVehicles().size() > 4u && frames < 5) {
        manager->GetTaskGroup()->Wait(QV::TaskGroup::kWaitRunQueued);
        EXPECT_EQ(manager->GetVehicles().back(), oldest);
        manager->Update();
        ++frames;
    }
    EXPECT_LE(frames, 2) << "the car's frame, then at most the wheels' frame";
    ASSERT_EQ(manager->GetVehicles().size(), 4u);
    for (CLuaVehicleUI* vehicle : manager->GetVehicles()) EXPECT_NE(vehicle->GetName(), "A");
}

TEST_F(GarageWorkerTest, UnloadingWhileACarJobIsQueuedReturnsOnceItHasRunWithEveryPreviewGone) {
    WriteCar("A", "");
    manager->LoadEnvironmentMap();
    CLuaVehicleUI* vehicle = manager->GetOrCreateVehicle("A", "default", "default");
    manager->Update();
    ASSERT_TRUE(vehicle->IsBusy());
    manager->UnloadVehicles();  // runs the queued job here, then destroys the preview
    EXPECT_EQ(manager->GetTaskGroup()->PendingCount(), 0);
    EXPECT_TRUE(manager->GetVehicles().empty());
}

}  // namespace

// Paint jobs: the "[material_map]" reader, the skin map with the game-wide jobs, the model load's material
// hook, putting jobs on and taking them off a loaded vehicle (partners, towed vehicles, the replay item,
// parameter 124), per-vehicle copies, and the front end's lists and the in-car camera offset save.
//
// The vehicles load from "[Vehicles]\Racer" below the test's working folder (the content system is off, so
// names are paths as given): the object file goes there and its models stay in the working folder, where
// the model reader finds them by name; the models' materials are the ones the test made (the material
// library shares a loaded material by name).
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "engine/content/lump/qv_Lump.h"
#include "engine/content/model/qv_Material.h"
#include "engine/content/model/qv_Model.h"
#include "engine/files/io/qv_FileIO.h"
#include "engine/files/textscript/qv_Scripting.h"
#include "engine/graphics/data/qv_ModelFile.h"
#include "engine/physics/substances/qv_Substances.h"
#include "engine/replay/qv_ActionReplay.h"
#include "engine/scripting/data/qv_DataObject.h"
#include "game/tuning/VehicleParameterNames.h"
#include "game/vehicles/vehicle/object/VehicleReplayPlayback.h"
#include "game/vehicles/vehicle/fittings/VehicleDecal.h"
#include "game/vehicles/vehicle/setup/VehicleMaterialMap.h"
#include "game/vehicles/vehicle/setup/VehicleSetupLists.h"
#include "support/system/log_capture.h"
#include "support/temp_folder.h"
#include "vehicle_TestSupport.h"

namespace {

using qv_vehicle_test::VehicleTest;

std::vector<VehicleMaterialMapSection> ReadMaps(const std::string& text) {
    qvScript* script = qv_Scripting_FromString(text);
    std::vector<VehicleMaterialMapSection> maps = VehicleSetup_ReadMaterialMaps(script, "racer");
    qv_Scripting_Close(script);
    return maps;
}

void ExpectColour(const qvV4& colour, float r, float g, float b) {
    EXPECT_FLOAT_EQ(colour.x, r);
    EXPECT_FLOAT_EQ(colour.y, g);
    EXPECT_FLOAT_EQ(colour.z, b);
    EXPECT_EQ(colour.w, 1.0f);
}

TEST(VehicleMaterialMap, SectionsMappingsAndShrapnelAsWritten) {
    qv_test::LogCapture capture;
    const auto maps = ReadMaps(
        "[material_map]\nRed\nChrome  :  Gold\npaint : red_paint\npaint: Crimson\nshrapnel 255 0 0\n"
        "no colon, no key\n[next]\nignored : here\n"
        "[Material_Map]\nBlue\nshrapnel 300, -5, 51\nshrapnel nan 0 0\n: nothing on the left\n");
    ASSERT_EQ(maps.size(), 2u);
    EXPECT_EQ(maps[0].name, "Red");
    ASSERT_EQ(maps[0].mappings.size(), 2u);
    EXPECT_EQ(maps[0].mappings.at("chrome"), "gold");
    EXPECT_EQ(maps[0].mappings.at("paint"), "crimson") << "a later line for a name replaces the earlier one";
    ASSERT_EQ(maps[0].shrapnel.size(), 1u);
    ExpectColour(maps[0].shrapnel[0], 1.0f, 0.0f, 0.0f);
    EXPECT_EQ(maps[1].name, "Blue");
    EXPECT_TRUE(maps[1].mappings.empty());
    ASSERT_EQ(maps[1].shrapnel.size(), 1u) << "the line that is not a number is dropped";
    ExpectColour(maps[1].shrapnel[0], 1.0f, 0.0f, 51.0f * kVehicleShrapnelScale);
    EXPECT_EQ(qv_test::LogCapture::Count("racer: bad shrapnel colour \"shrapnel nan 0 0\""), 1);
}

TEST(VehicleMaterialMap, TheReaderIsBoundedInSectionsMappingsAndColours) {
    qv_test::LogCapture capture;
    std::string text;
    for (int i = 0; i < kVehicleMaxMaterialMaps + 6; ++i) text += "[material_map]\njob" + std::to_string(i) + "\n";
    text += "[material_map]\nbig\n";
    EXPECT_EQ(ReadMaps(text).size(), static_cast<std::size_t>(kVehicleMaxMaterialMaps));
    EXPECT_EQ(qv_test::LogCapture::Count("racer: more than 64 [material_map] sections; the rest are ignored"), 1);

    std::string big = "[material_map]\nbig\n";
    for (int i = 0; i < kVehicleMaxMaterialMappings + 3; ++i) big += "m" + std::to_string(i) + ":r\n";
    for (int i = 0; i < kVehicleMaxShrapnelColours + 3; ++i) big += "shrapnel 1 2 3\n";
    const auto maps = ReadMaps(big);
    ASSERT_EQ(maps.size(), 1u);
    EXPECT_EQ(maps[0].mappings.size(), static_cast<std::size_t>(kVehicleMaxMaterialMappings));
    EXPECT_EQ(maps[0].shrapnel.size(), static_cast<std::size_t>(kVehicleMaxShrapnelColours));
    EXPECT_EQ(qv_test::LogCapture::Count("racer: more than 256 mappings in [material_map] big; the rest are ignored"), 1);
}

// ---- A vehicle with paint jobs ---------------------------------------------------------------------------

class PaintJobTest : public VehicleTest {
protected:
    void SetUp() override {
        VehicleTest::SetUp();
        qv_File_Init();
        qv_Substance_Init();
        qv_GraphicsData_Startup();
        previous = std::filesystem::current_path();
        std::filesystem::current_path(dir.Path());
        std::filesystem::create_directories(std::filesystem::path("[Vehicles]") / "Racer");
        paint = Material("paint");
        chrome = Material("chrome");
    }
    void TearDown() override {
        vehicles.clear();
        Vehicles_GetShared().paintJobs = nullptr;
        for (QV::Material* material : materials) qv_Material_Release(material);
        std::filesystem::current_path(previous);
        VehicleTest::TearDown();
        qv_Substance_Shutdown();
    }
    QV::Material* Material(const std::string& name) {
        materials.push_back(new QV::Material(name.c_str()));
        return materials.back();
    }
    // The model: a body wearing the given material and a trim wearing chrome. Models are shared by name,
    // so a vehicle that must not share its models with another gets its own names (the suffix).
    void WriteModel(QV::Material* body_material, const std::string& suffix = "") const {
        QV::Lump root("car");
        const struct {
            const char* lump;
            std::string model;
            QV::Material* material;
        } parts[] = {{"body", "racer_body" + suffix, body_material}, {"trim", "racer_trim" + suffix, chrome}};
        for (const auto& part : parts) {
            auto* lump = new QV::Lump(part.lump);
            QV::Model* model = qv_Model_CreateBox(part.model.c_str(), {{-1, 0, -2}, {1, 1, 2}}, 0, part.material);
            lump->SetObject(model);
            model->Release();
            root.AppendChild(lump);
        }
        ASSERT_EQ(root.SaveFile("car", 2, 0), 0);
        std::filesystem::rename("car.CNT", std::filesystem::path("[Vehicles]") / "Racer" / "car");
    }
    void WriteSetup(const std::string& text) const {
        std::ofstream(std::filesystem::path("[Vehicles]") / "Racer" / "vehicle_setup.cfg", std::ios::binary) << text;
    }
    CVehicle* LoadVehicle(const char* paint_job = "default") {
        VehicleCreateInfo info;
        info.folder.folder = "[Vehicles]\\Racer";
        info.name = "Racer";
        vehicles.push_back(std::make_unique<CVehicle>(info));
        CVehicle* vehicle = vehicles.back().get();
        EXPECT_TRUE(vehicle->Load(nullptr, paint_job));
        vehicle->ReadSetup();
        return vehicle;
    }
    static QV::Material* Wears(CVehicle* vehicle, const char* lump_name) {
        QV::Lump* lump = QV::Lump::FindByName(vehicle->GetRootLump(), lump_name);
        std::vector<QV::Material*> found;
        qv_Lump_CollectMaterials(lump, found);
        return found.empty() ? nullptr : found.front();
    }

    qv_test::TempFolder dir;
    std::filesystem::path previous;
    std::vector<QV::Material*> materials;
    QV::Material* paint = nullptr;
    QV::Material* chrome = nullptr;
};

constexpr const char* kTwoJobs =
    "[material_map]\nRed\npaint : red\nchrome : gold\nshrapnel 255 0 0\n"
    "[material_map]\nBlue\npaint : blue\nshrapnel 0 0 255\n"
    "[material_map]\nshards\nshrapnel 0 255 0\nshrapnel 0 0 0\n";

TEST_F(PaintJobTest, TheSkinMapTakesTheGameWideJobsWhoseNamesAreNew) {
    qv_test::LogCapture capture;
    QV::Material* gold_paint = Material("gold_paint");
    QV::CDataObject table;
    table.FindPath("[1].name", true)->SetString("Red");
    table.FindPath("[1].paint", true)->SetString("other_paint");
    table.FindPath("[2].name", true)->SetString("Gold");
    table.FindPath("[2].paint", true)->SetString("Gold_Paint");
    for (std::uint32_t i = 1; i <= 3; ++i) table.FindPath(("[2].shrapnel.[" + std::to_string(i) + "]").c_str(), true)->SetInt(i == 2 ? 51 : 255);
    table.FindPath("[3].name", true)->SetString("Sneaky");
    table.FindPath("[3].paint", true)->SetString("..\\outside");
    Vehicles_GetShared().paintJobs = &table;

    CVehicle* vehicle = NewVehicle("Racer");
    qvScript* script = qv_Scripting_FromString(kTwoJobs);
    vehicle->ReadPaintJobs(script, "default");
    qv_Scripting_Close(script);
    const VehiclePaintState& state = vehicle->GetPaintState();
    std::vector<std::string> names;
    vehicle->GetPaintJobNames(&names);
    EXPECT_EQ(names, (std::vector<std::string>{"default", "Blue", "Gold", "Red"}));
    EXPECT_EQ(state.jobs.at("Red").materialMap.at("paint"), "red") << "a game-wide job of a section's name is not added";
    const VehiclePaintJob& gold = state.jobs.at("Gold");
    EXPECT_EQ(gold.materialMap.at("paint"), "gold_paint");
    EXPECT_EQ(gold.materialMap.at("chrome"), "gold_paint") << "every name the sections replace";
    EXPECT_EQ(gold.paintMaterial, "Gold_Paint");
    ASSERT_EQ(gold.shrapnel.size(), 1u);
    ExpectColour(gold.shrapnel[0], 1.0f, 51.0f * kVehicleShrapnelScale, 1.0f);
    EXPECT_EQ(state.loaded.Find("Gold_Paint"), gold_paint) << "its paint material is loaded";
    EXPECT_EQ(state.jobs.count("Sneaky"), 0u);
    EXPECT_EQ(qv_test::LogCapture::Count("Racer: paint job Sneaky: paint material \"..\\outside\" refused"), 1);
    // The section without mappings gives the default colours: its first and last are current.
    ASSERT_EQ(state.defaultShrapnel.size(), 2u);
    ExpectColour(vehicle->GetShrapnelColours()[0], 0.0f, 1.0f, 0.0f);
    ExpectColour(vehicle->GetShrapnelColours()[1], 0.0f, 0.0f, 0.0f);
    vehicle->SelectShrapnelColours("Blue");
    ExpectColour(vehicle->GetShrapnelColours()[1], 0.0f, 0.0f, 1.0f);
    // The scrape and explosion effects take the paint's colour, the first current one.
    const qvColour& effect = vehicle->GetEffectColour();
    EXPECT_EQ(effect.r, 0.0f);
    EXPECT_EQ(effect.g, 0.0f);
    EXPECT_FLOAT_EQ(effect.b, 1.0f);
    vehicle->SelectShrapnelColours("Missing");
    ExpectColour(vehicle->GetShrapnelColours()[0], 0.0f, 1.0f, 0.0f);
}

TEST_F(PaintJobTest, TheRequestedJobLoadsThroughTheMaterialHookAndThePaintMaterialFollowsIt) {
    QV::Material* red = Material("[Vehicles]\\Racer\\red");
    WriteModel(paint);
    WriteSetup(kTwoJobs);
    CVehicle* vehicle = LoadVehicle("Red");
    EXPECT_EQ(vehicle->GetSkinName(), "Red");
    EXPECT_EQ(vehicle->GetSecondSkinName(), "Red");
    // The model loaded with the replacement in place, and the set-up gave the vehicle its own copy of it.
    QV::Material* worn = Wears(vehicle, "body");
    ASSERT_NE(worn, nullptr);
    EXPECT_EQ(worn->mCloneSource, red);
    EXPECT_EQ(vehicle->GetPaintMaterial(), worn);
    // The other job knows the material by its new name from now on.
    const VehiclePaintJob& blue = vehicle->GetPaintState().jobs.at("Blue");
    EXPECT_EQ(blue.materialMap.count("paint"), 0u);
    EXPECT_EQ(blue.materialMap.at("red"), "blue");

    // A name with folders is looked up by its last part, lower-cased.
    QV::Material* out = nullptr;
    EXPECT_TRUE(vehicle->MaterialHook("textures\\cars\\Paint", &out));
    EXPECT_EQ(out, worn);
    EXPECT_FALSE(vehicle->MaterialHook("textures/cars/glass", &out));
    EXPECT_FALSE(vehicle->MaterialHook("", &out));

    // The default job wears the model's own paint (its copy), or nothing without one.
    WriteModel(paint, "_plain");
    CVehicle* plain = LoadVehicle();
    ASSERT_NE(plain->GetPaintMaterial(), nullptr);
    EXPECT_EQ(plain->GetPaintMaterial()->mCloneSource, paint) << "the set-up gave the vehicle its own copy";
    WriteModel(Material("primer"), "_primer");
    EXPECT_EQ(LoadVehicle()->GetPaintMaterial(), nullptr);
}

// The set-up makes the decal on the vehicle's own paint copy; the decal's replay items reach it through
// the vehicle, and the race's clean-up clears it. Without the vehicles' default configuration its atlas has no tiles: it is inert, logged.
TEST_F(PaintJobTest, TheSetUpMakesTheDecalOnTheVehiclesOwnPaintAndItsReplayItemsReachIt) {
    WriteModel(paint, "_decal");
    WriteSetup("[decal_points]\n0 2 0\n");
    qv_test::LogCapture log;
    CVehicle* vehicle = LoadVehicle();
    VehicleDecal* decal = vehicle->GetDecal();
    ASSERT_NE(decal, nullptr);
    EXPECT_EQ(log.Count("'Racer': VehicleDecal: the decal atlas has no tiles (0 across, 0 down), no decals"), 1);
    VehicleDecalRecord record;
    record.tile = 9;
    std::uint8_t item[kVehicleDecalRecordSize];
    VehicleDecal_PackRecord(record, item);
    VehicleReplay_PlayDecal(nullptr, item, nullptr, vehicle, 1.0f);
    ASSERT_EQ(decal->GetEffects().size(), 1u);
    EXPECT_EQ(decal->GetEffects()[0].tile, 9);
    VehicleReplay_PlayDecal(nullptr, item, nullptr, vehicle, -1.0f);
    EXPECT_TRUE(decal->GetEffects().empty());
    // The race's clean-up leaves clean bodywork for the next race.
    VehicleReplay_PlayDecal(nullptr, item, nullptr, vehicle, 1.0f);
    ASSERT_EQ(decal->GetEffects().size(), 1u);
    vehicle->CleanupEverytime();
    EXPECT_TRUE(decal->GetEffects().empty());
    EXPECT_TRUE(decal->IsClearNeeded());
}

TEST_F(PaintJobTest, PuttingAJobOnAndTakingItOff) {
    QV::Material* red = Material("red");
    QV::Material* gold = Material("gold");
    WriteModel(paint);
    WriteSetup(kTwoJobs);
    CVehicle* vehicle = LoadVehicle();
    QV::Material* own_paint = Wears(vehicle, "body");
    ASSERT_EQ(own_paint->mCloneSource, paint);

    vehicle->ApplySkin("Red");
    EXPECT_EQ(Wears(vehicle, "body"), red);
    EXPECT_EQ(Wears(vehicle, "trim"), gold);
    ExpectColour(vehicle->GetShrapnelColours()[0], 1.0f, 0.0f, 0.0f);
    std::string resolved;
    vehicle->ResolveMaterialName(&resolved, "CHROME");
    EXPECT_EQ(resolved, "gold");
    // Again: everything comes off (through "default") and goes back on.
    vehicle->ApplySkin("Red");
    EXPECT_EQ(Wears(vehicle, "body"), red);
    EXPECT_EQ(vehicle->GetPaintState().inForce.Entries().size(), 2u);
    // "default" takes everything off.
    vehicle->ApplySkin("default");
    EXPECT_EQ(Wears(vehicle, "body"), own_paint);
    EXPECT_EQ(Wears(vehicle, "trim"), chrome);
    EXPECT_TRUE(vehicle->GetPaintState().inForce.Empty());
    vehicle->ResolveMaterialName(&resolved, "CHROME");
    EXPECT_EQ(resolved, "chrome");
    // A name the map does not have changes no material but becomes the name, one past the last index.
    vehicle->ApplySkin("Missing");
    EXPECT_EQ(Wears(vehicle, "body"), own_paint);
    EXPECT_EQ(vehicle->GetSkinName(), "Missing");
    EXPECT_EQ(vehicle->GetPaintJobIndex("Missing"), 2);

    // By index, in the map's order (Blue, Red); out of range is "default".
    struct Case {
        int index;
        const char* name;
    };
    for (const Case& c : {Case{1, "Red"}, Case{-1, "default"}, Case{0, "Blue"}, Case{2, "default"}}) {
        vehicle->ApplySkinByIndex(c.index);
        EXPECT_EQ(vehicle->GetSkinName(), c.name) << c.index;
    }
    // Parameter 124 carries the index.
    vehicle->OverrideParameter(1.0f, kVehicleParam_PaintJob, nullptr);
    EXPECT_EQ(vehicle->GetSkinName(), "Red");
    std::vector<float> values;
    vehicle->ReadParameterValues(kVehicleParam_PaintJob, &values);
    EXPECT_EQ(values, std::vector<float>{1.0f});
    vehicle->OverrideParameter(-3.0f, kVehicleParam_PaintJob, nullptr);
    EXPECT_EQ(vehicle->GetSkinName(), "default");
}

TEST_F(PaintJobTest, AJobPutOnASplitCarDrawsWithTheVertexHidingTechniques) {
    QV::Material* red = Material("red");
    Material("gold");
    WriteModel(paint);
    WriteSetup(kTwoJobs);
    CVehicle* vehicle = LoadVehicle();
    vehicle->split = 1;
    vehicle->ApplySkin("Red");
    ASSERT_EQ(Wears(vehicle, "body"), red);
    EXPECT_EQ(red->GetDeferredTechniqueHash(), 0x7F8ACD62u) << "VertexHide_D";
    EXPECT_EQ(red->GetLightingTechniqueHash(), 0x7D8ACA3Cu) << "VertexHide_F";
    vehicle->split = 0;
}

TEST_F(PaintJobTest, PartnersAndTowedVehiclesFollowEachVehicleOnce) {
    // With bodies: a vehicle that is still loading passes a job only to its partner.
    const auto with_body = [this](const char* name) {
        CVehicle* vehicle = NewVehicle(name);
        vehicle->GetRig().SetUp(ModelLump({{-1, 0, -2}, {1, 1, 2}}), nullptr);
        return vehicle;
    };
    CVehicle* whole = with_body("whole");
    CVehicle* half = with_body("half");
    CVehicle* towed = with_body("towed");
    // The half made from the whole is the first of the pair.
    half->partner = whole;
    half->firstOfPair = true;
    whole->partner = half;
    ASSERT_TRUE(whole->LinkTowedVehicle(towed));
    towed->partner = whole;  // a partner and a towing link that close a ring
    whole->ApplySkin("Red");
    EXPECT_EQ(half->GetSkinName(), "Red");
    EXPECT_EQ(towed->GetSkinName(), "Red");
    half->ApplySkin("Blue");
    EXPECT_EQ(whole->GetSkinName(), "Red") << "the first of a pair never forwards";
    whole->ApplySkin("fox");
    EXPECT_EQ(half->GetSkinName(), "Blue") << "every name but fox goes to the partner";
    EXPECT_EQ(whole->GetSkinName(), "fox");
}

TEST_F(PaintJobTest, ThePaintJobReplayItemCarriesBothIndicesInAByteEach) {
    CVehicle::RegisterReplayEventTypes();
    const VehicleSharedState& shared = Vehicles_GetShared();
    const struct {
        qvARSessionType* type;
        const char* name;
        std::uint32_t size;
    } types[] = {{shared.attachAccessoryType, "AttachAccessory", 20}, {shared.paintJobType, "PaintJob", 4},
                 {shared.vehicleParametersType, "VehicleParameters", 4}, {shared.vehicleDecalType, "VehicleDecal", 20}};
    for (const auto& type : types) {
        ASSERT_NE(type.type, nullptr) << type.name;
        EXPECT_STREQ(type.type->name, type.name);
        EXPECT_EQ(type.type->item_size, type.size) << type.name;
        EXPECT_EQ(type.type->reverse_mode, 1) << type.name;
        EXPECT_EQ(type.type->search_window_ms, 500000) << type.name;
    }
    qvARSessionType* paint_job = shared.paintJobType;
    CVehicle::RegisterReplayEventTypes();
    EXPECT_EQ(shared.paintJobType, paint_job) << "registered once";

    std::uint8_t item[4];
    VehicleReplay_PackPaintJob(3, 300, item);
    EXPECT_EQ(item[0], 3);
    EXPECT_EQ(item[1], kVehiclePaintJobUnrepresentable) << "beyond a byte: not representable";
    VehicleReplay_PackPaintJob(-1, 254, item);
    EXPECT_EQ(item[0], kVehiclePaintJobUnrepresentable);
    EXPECT_EQ(item[1], 254);

    WriteModel(paint);
    WriteSetup(kTwoJobs);
    CVehicle* vehicle = LoadVehicle();
    qv_AR_RecordSwitchOn();
    ASSERT_TRUE(qv_AR_IsRecording());
    vehicle->ApplySkin("Red");
    vehicle->ApplySkin("Red");
    EXPECT_EQ(paint_job->items_recorded, 2u) << "applying the same job again is recorded too";
    qv_AR_RecordSwitchOff();

    // Playback: forwards the new index, backwards the previous one; 255 leaves the paint alone.
    const std::uint8_t blue_to_red[4] = {0, 1, 0, 0};
    VehicleReplay_PlayPaintJob(paint_job, blue_to_red, nullptr, vehicle, -1.0f);
    EXPECT_EQ(vehicle->GetSkinName(), "Blue");
    VehicleReplay_PlayPaintJob(paint_job, blue_to_red, nullptr, vehicle, 1.0f);
    EXPECT_EQ(vehicle->GetSkinName(), "Red");
    const std::uint8_t unknown[4] = {0, kVehiclePaintJobUnrepresentable, 0, 0};
    VehicleReplay_PlayPaintJob(paint_job, unknown, nullptr, vehicle, 1.0f);
    EXPECT_EQ(vehicle->GetSkinName(), "Red");
    CVehicle::UnregisterReplayEventTypes();
    EXPECT_EQ(shared.paintJobType, nullptr);
}

TEST_F(PaintJobTest, AVehiclesOwnCopyLeavesTheSharedMaterialToTheOthers) {
    WriteModel(paint, "_first");
    WriteSetup("// no paint jobs\n");
    CVehicle* first = LoadVehicle();
    WriteModel(paint, "_second");
    CVehicle* second = LoadVehicle();
    ASSERT_EQ(Wears(first, "trim"), chrome);
    first->ClonePaintMaterial(chrome);
    QV::Material* copy = Wears(first, "trim");
    ASSERT_NE(copy, chrome);
    EXPECT_EQ(copy->mCloneSource, chrome);
    EXPECT_EQ(copy->GetName(), "chrome clone");
    EXPECT_EQ(first->GetPaintState().base.Find("chrome"), copy);
    first->ClonePaintMaterial(chrome);
    EXPECT_EQ(Wears(first, "trim"), copy) << "one copy however often it is asked";
    first->ClonePaintMaterial(copy);
    EXPECT_EQ(Wears(first, "trim"), copy) << "a copy is not copied again";
    const VehiclePaintState& state = first->GetPaintState();
    for (const VehicleMaterialCache* cache : {&state.loaded, &state.base, &state.inForce, &state.clones}) {
        EXPECT_FALSE(cache->Holds(chrome));
    }
    EXPECT_EQ(Wears(second, "trim"), chrome) << "the other vehicle still wears the shared material";
}

// A twin (a car's split half, another car of its kind) loads the same models by name after the first car
// put its own copy of a material on them: it finds the material under its file's name, makes a copy of its
// own, and the first car keeps wearing its copy.
TEST_F(PaintJobTest, ATwinOnTheSameModelsFindsItsPaintAndMakesItsOwnCopy) {
    WriteModel(paint);
    WriteSetup("// no paint jobs\n");
    CVehicle* first = LoadVehicle();
    first->ClonePaintMaterial(chrome);
    QV::Material* firsts = Wears(first, "trim");
    ASSERT_NE(firsts, chrome);
    VehicleCreateInfo info;
    info.folder.folder = "[Vehicles]\\Racer";
    info.name = "Racer";
    vehicles.push_back(std::make_unique<CVehicle>(info));
    CVehicle* twin = vehicles.back().get();
    ASSERT_TRUE(twin->Load(nullptr, "default"));
    // The twin's models as the loader hands out a model that another load of its name made: the model
    // itself, or a copy of it when it is never shared.
    for (const char* part : {"body", "trim"}) {
        QV::Model* theirs = QV::Lump::FindByName(first->GetRootLump(), part)->object->GetModel();
        QV::Model* handed = (theirs->modelFlags & QV::kModelFlag_NotShared) ? qv_Model_Clone(theirs, nullptr) : qv_Model_TryAddRef(theirs);
        ASSERT_NE(handed, nullptr);
        QV::Lump::FindByName(twin->GetRootLump(), part)->SetObject(handed);
        handed->Release();
    }
    twin->ReadSetup();
    QV::Material* found = twin->GetPaintState().base.Find("chrome");
    ASSERT_NE(found, nullptr) << "the twin does not find the trim's material under its file's name";
    twin->ClonePaintMaterial(found);
    QV::Material* twins = Wears(twin, "trim");
    EXPECT_NE(twins, firsts) << "the twin wears the first car's copy";
    EXPECT_NE(twins, chrome);
    EXPECT_EQ(twin->GetPaintState().base.Find("chrome"), twins);
    twin->ClonePaintMaterial(twins);
    EXPECT_EQ(Wears(twin, "trim"), twins) << "the twin's own copy is not copied again";
    EXPECT_EQ(Wears(first, "trim"), firsts) << "the first car lost its own copy";
}

TEST_F(PaintJobTest, AReplacementWhosePathIsTooLongIsSkippedWhole) {
    // The replacement is looked for in the vehicle's own folder when it is not found by itself: with a
    // long vehicle name that path would pass the content system's limit.
    const std::string vehicle_name(kVehicleMaterialPathLimit - 16, 'R');
    CVehicle* vehicle = NewVehicle(vehicle_name.c_str());
    const std::string name = "a_golden_trim_for_the_long_car";
    qvScript* script = qv_Scripting_FromString("[material_map]\nLong\nchrome : " + name + "\n");
    qv_test::LogCapture capture;
    vehicle->ReadPaintJobs(script, "Long");
    qv_Scripting_Close(script);
    // The log line is cut at the log's own limit after the names.
    EXPECT_EQ(qv_test::LogCapture::Count(": replacement material path of " + name), 1);
    EXPECT_TRUE(vehicle->GetPaintState().loaded.Empty()) << "nothing loaded under a cut name";
}

TEST_F(PaintJobTest, SmashMaterialsAreFiledUnderTheirPaintJobNames) {
    CVehicle* vehicle = NewVehicle("Racer");
    qvScript* script = qv_Scripting_FromString("[material_map]\nRed\nglass_3 : glass_3_red\n");
    vehicle->ReadPaintJobs(script, "default");
    qv_Scripting_Close(script);
    vehicle->ApplySkin("Red");  // not loaded: only the name
    QV::Material* smashed = Material("cars\\Glass_3");
    vehicle->RegisterSmashMaterial(smashed);
    EXPECT_EQ(vehicle->GetPaintState().loaded.Find("glass_3_red"), smashed);
    vehicle->RegisterSmashMaterial(Material("glass_3"));
    EXPECT_EQ(vehicle->GetPaintState().loaded.Find("glass_3_red"), smashed) << "the first of a name stays";
    vehicle->RegisterSmashMaterial(Material("bulb"));
    EXPECT_NE(vehicle->GetPaintState().loaded.Find("bulb"), nullptr);
}

// ---- The front end's lists and the camera offset save ---------------------------------------------------

TEST_F(PaintJobTest, TheSkinListPutsDefaultFirstUnlessASectionIsNamedSo) {
    struct Case {
        const char* text;
        std::vector<std::string> entries;  // name=label
    };
    const Case cases[] = {
        {"[material_map]\nA\nlocalise UI_X\npaint:red\n[material_map]\nB\npaint:blue\n",
         {"default=FE_CAR_SKIN_DEFAULT", "A=UI_X", "B=B"}},
        {"[material_map]\nDEFAULT\n[material_map]\nB\n", {"DEFAULT=DEFAULT", "B=B"}},
        {"[material_map]\nSingle\n[next]\nlocalise NOT_THIS\n", {"default=FE_CAR_SKIN_DEFAULT", "Single=Single"}},
    };
    for (const Case& c : cases) {
        WriteSetup(c.text);
        std::vector<VehiclePaintJobEntry> list;
        Vehicle_ReadSkinList("Racer", &list);
        std::vector<std::string> entries;
        for (const VehiclePaintJobEntry& entry : list) entries.push_back(entry.name + "=" + entry.label);
        EXPECT_EQ(entries, c.entries) << c.text;
    }
    qv_test::LogCapture capture;
    std::vector<VehiclePaintJobEntry> list{{"kept", "kept"}};
    for (const char* name : {"Missing", "..\\Racer", "Racer/x"}) Vehicle_ReadSkinList(name, &list);
    EXPECT_EQ(list.size(), 1u) << "an unreadable file leaves the list as it was";
    EXPECT_EQ(qv_test::LogCapture::Count("vehicle name \"..\\Racer\" refused"), 1);
}

TEST_F(PaintJobTest, WheelSetsTakeKeysWithExactlyOneValue) {
    WriteSetup(
        "[wheel_map]\nTwo\nwheel_folder_name a b\n"
        "[wheel_map]\nEight\nwheel_folder_name std\nlocalise UI_WHEELS\nfl_wheel_folder_name fl\n"
        "fr_wheel_folder_name fr\nrl_wheel_folder_name rl\nrr_wheel_folder_name rr\ngarage_set shiny\n"
        "[wheel_map]\nBad\nwheel_folder_name ..\\up\nfl_wheel_folder_name ok\n");
    qv_test::LogCapture capture;
    Vehicle_ReadWheelSets("Racer");
    const std::vector<VehicleWheelSet>* sets = Vehicle_GetWheelSets("Racer");
    ASSERT_NE(sets, nullptr);
    ASSERT_EQ(sets->size(), 3u);
    EXPECT_TRUE((*sets)[0].folderNames.empty()) << "two values: no folder names";
    EXPECT_EQ((*sets)[0].label, "Two");
    const VehicleWheelSet& eight = (*sets)[1];
    EXPECT_EQ(eight.folderNames, (std::vector<std::string>{"std", "std", "std", "std", "fl", "fr", "rl", "rr"}));
    EXPECT_EQ(eight.label, "UI_WHEELS");
    EXPECT_EQ(eight.garageSet, "shiny");
    EXPECT_EQ((*sets)[2].folderNames, std::vector<std::string>{"ok"}) << "a folder name that is a path is refused";
    EXPECT_EQ(qv_test::LogCapture::Count("Racer: wheel folder name \"..\\up\" refused"), 1);

    Vehicle_ReadWheelSets("Nobody");
    ASSERT_NE(Vehicle_GetWheelSets("Nobody"), nullptr);
    EXPECT_TRUE(Vehicle_GetWheelSets("Nobody")->empty()) << "no file: an empty list";
    EXPECT_EQ(Vehicle_GetWheelSets("Unread"), nullptr);
}

std::string FileText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST_F(PaintJobTest, SavingTheCameraOffsetTwiceLeavesOneSectionAtTheEnd) {
    WriteModel(paint);
    WriteSetup("[in_car_cam_offset]\n0, 1, 2\n[ai_script]\nchase");
    CVehicle* vehicle = LoadVehicle();
    const std::filesystem::path file = std::filesystem::path("[Vehicles]") / "Racer" / "vehicle_setup.cfg";
    vehicle->SetInCarCameraOffset({0.5f, 0.5f, 0.5f});
    ASSERT_TRUE(vehicle->SaveInCarCameraOffset());
    vehicle->SetInCarCameraOffset({-0.05f, 0.3f, 0.12f});
    ASSERT_TRUE(vehicle->SaveInCarCameraOffset());
    EXPECT_EQ(FileText(file), "[ai_script]\nchase\n[in_car_cam_offset]\r\n-0.05,0.3,0.12\r\n");
    EXPECT_FALSE(std::filesystem::exists(file.string() + ".tmp"));
    // The loader reads it back.
    qvScript* script = qv_Scripting_Open(file.string().c_str());
    VehicleSetupValues values;
    VehicleSetup_ReadNamedSections(script, "Racer", &values);
    qv_Scripting_Close(script);
    EXPECT_FLOAT_EQ(values.inCarCameraOffset.x, -0.05f);
    EXPECT_FLOAT_EQ(values.inCarCameraOffset.z, 0.12f);

    // A folder it may not write into: the save fails, logged, and the file stays as it was.
    if (geteuid() != 0) {
        qv_test::LogCapture capture;
        std::filesystem::permissions(file.parent_path(), std::filesystem::perms::owner_write, std::filesystem::perm_options::remove);
        const std::string before = FileText(file);
        vehicle->SetInCarCameraOffset({9.0f, 9.0f, 9.0f});
        EXPECT_FALSE(vehicle->SaveInCarCameraOffset());
        EXPECT_EQ(FileText(file), before);
        EXPECT_EQ(qv_test::LogCapture::Count("Racer: could not save the in-car camera offset to [Vehicles]\\Racer\\vehicle_setup.cfg"), 1);
        std::filesystem::permissions(file.parent_path(), std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
    }
    std::filesystem::remove(file);
    EXPECT_FALSE(vehicle->SaveInCarCameraOffset()) << "no file: nothing is written";
    EXPECT_FALSE(std::filesystem::exists(file));
}

}  // namespace

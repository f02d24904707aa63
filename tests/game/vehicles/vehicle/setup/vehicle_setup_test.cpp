// The set-up file: the sections found by name, and loading a vehicle from a folder the test writes (the
// set-up file, the model "car" and optionally "collision", written with the engine's own lump writer).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>

#include "engine/content/lump/qv_Lump.h"
#include "engine/content/lump/qv_World.h"
#include "engine/maths/lump/qv_LumpObject.h"
#include "engine/dynamics/console/qv_HandlingConsole.h"
#include "engine/dynamics/vehicle/qv_DynVehicle.h"
#include "engine/dynamics/wheels/qv_DynWheelsAttachment.h"
#include "engine/dynamics/wheels/qv_DynWheelsModule.h"
#include "engine/files/io/qv_FileIO.h"
#include "engine/files/textscript/qv_Scripting.h"
#include "engine/maths/forms/qv_Form.h"
#include "engine/maths/forms/qv_Shape.h"
#include "engine/content/model/qv_Model.h"
#include "game/vehicles/structure/shape/CCollisionShapeTracker.h"
#include "engine/maths/random/qv_RandomDraw.h"
#include "engine/physics/core/qv_BodyStateFlags.h"
#include "engine/physics/substances/qv_Substances.h"
#include "engine/system/console/qv_Console.h"
#include "engine/system/objects/qv_ClassFactory.h"
#include "support/system/log_capture.h"
#include "support/temp_folder.h"
#include "vehicle_TestSupport.h"

namespace {

using qv_vehicle_test::TestOwner;
using qv_vehicle_test::TestRace;
using qv_vehicle_test::VehicleTest;

// The sections found by name, read from a text.
VehicleSetupValues ReadSections(const char* text) {
    // The script is closed before the values are returned, so they must hold their own copies of
    // every name. "racer" is the name that opens the messages about bad values.
    qvScript* script = qv_Scripting_FromText(text);
    VehicleSetupValues values;
    VehicleSetup_ReadNamedSections(script, "racer", &values);
    qv_Scripting_Close(script);
    return values;
}

// A line of the section sets all six factors, and those it does not mention go back to their
// defaults. In the first case the second line names only the lock, so the 0.3 read before it falls
// back to 0.2 while the lock becomes 25; on one line both stay.
TEST(VehicleSetupFile, EveryLineOfTheSuspensionSectionSetsAllSix) {
    struct Case {
        const char* text;
        float ride_height;
        float lock;
    };
    const Case cases[] = {
        {"[suspension_factors]\nride_height 0.3\nmax_steering_lock 25\n", 0.2f, 25.0f},
        {"[suspension_factors]\nride_height 0.25 max_steering_lock 30\n", 0.25f, 30.0f},
        {"[Suspension_Factors]\nmax_steering_lock 30\n<not an end>\nride_height 0.4\n[next]\nride_height 9\n", 0.4f, 0.0f},
        {"[other]\nride_height 0.3\n", 0.2f, 0.0f},
    };
    for (const Case& c : cases) {
        // The third case also shows that the header's case does not matter, that a line in angle
        // brackets does not end the section and that the next "[...]" header does: the 9 after it
        // is not read.
        const VehicleSetupValues values = ReadSections(c.text);
        EXPECT_EQ(values.suspension.rideHeight, c.ride_height) << c.text;
        EXPECT_EQ(values.suspension.maxSteeringLock, c.lock) << c.text;
    }
    // An empty text leaves the defaults, which are also what a line of the section falls back to
    // for a key it leaves out.
    const VehicleSuspensionFactors defaults = ReadSections("").suspension;
    EXPECT_EQ(defaults.maxCompression, 100.0f);
    EXPECT_EQ(defaults.maxExtension, 100.0f);
    EXPECT_EQ(defaults.maxCompressionRate, 4.0f);
    EXPECT_EQ(defaults.maxExtensionRate, 2.0f);
    // A key is a whole word: "max_compression" is not read out of "max_compression_rate".
    const VehicleSuspensionFactors rate = ReadSections("[suspension_factors]\nmax_compression_rate 7\n").suspension;
    EXPECT_EQ(rate.maxCompression, 100.0f);
    EXPECT_EQ(rate.maxCompressionRate, 7.0f);
}

TEST(VehicleSetupFile, AFactorThatIsNotAFiniteNumberKeepsItsDefault) {
    qv_test::LogCapture capture;
    for (const char* text : {"[suspension_factors]\nride_height nan\n", "[suspension_factors]\nride_height inf\n",
                             "[suspension_factors]\nride_height high\n"}) {
        EXPECT_EQ(ReadSections(text).suspension.rideHeight, 0.2f) << text;
    }
    // One message for each of the three texts: a value that is no number at all is reported like
    // one that is not finite.
    EXPECT_EQ(qv_test::LogCapture::Count("racer: bad value for ride_height"), 3);
}

TEST(VehicleSetupFile, ACameraOffsetOrDecalPointThatIsNotFiniteIsLeftOut) {
    qv_test::LogCapture capture;
    // A number past the float range reads as infinite, as "inf" and "nan" do.
    for (const char* offset : {"1e40, 0.5, 1", "0, nan, 1", "0, 0.5, -inf"}) {
        // The same bad triple serves as the camera offset and as the middle one of three decal
        // points, so one text shows both the default that stays and the gap that closes.
        const std::string text = std::string("[in_car_cam_offset]\n") + offset + "\n[decal_points]\n1, 2, 3\n" + offset +
                                 "\n4, 5, 6\n";
        const VehicleSetupValues values = ReadSections(text.c_str());
        // One bad number rejects the whole triple: in the first text y is a good 0.5, and yet it
        // is not taken.
        EXPECT_EQ(values.inCarCameraOffset.y, -0.1f) << offset << ": the default stays";
        // Three points less the bad one leave two, so "4, 5, 6" moves up to index 1.
        ASSERT_EQ(values.decalPoints.size(), 2u) << offset;
        EXPECT_EQ(values.decalPoints[1].x, 4.0f) << offset << ": the points after it are still read";
    }
    EXPECT_EQ(qv_test::LogCapture::Count("racer: bad value for in_car_cam_offset"), 3);
    EXPECT_EQ(qv_test::LogCapture::Count("racer: bad value for decal_points"), 3);
}

TEST(VehicleSetupFile, DriversSuffixCameraOffsetEjectionAndDecalPoints) {
    // Both suffix sections are present, and the text of [driver_suffix] wins over the "_small"
    // that [small_driver] gives by itself. Numbers may be parted by commas or by blanks, as the
    // two decal points show.
    const VehicleSetupValues both = ReadSections(
        "[small_driver]\n[driver_suffix]\n_tall\n[Default_Driver]\nfigure_a\nfigure_b\n[in_car_cam_offset]\n0.5, 1, "
        "-2\n[disable_ejection]\n[decal_points]\n\"1.0, 2, 3\n4 5 6\n[next]\n7, 8, 9\n");
    EXPECT_EQ(both.driverSuffix, "_tall");
    ASSERT_EQ(both.defaultDrivers.size(), 2u);
    EXPECT_EQ(both.defaultDrivers[1], "figure_b");
    EXPECT_EQ(both.inCarCameraOffset.z, -2.0f);
    EXPECT_TRUE(both.ejectionDisabled);
    ASSERT_EQ(both.decalPoints.size(), 2u) << "the next header ends the list";
    EXPECT_EQ(both.decalPoints[0].x, 1.0f) << "a leading quote is allowed";
    EXPECT_EQ(both.decalPoints[0].z, 3.0f);
    EXPECT_EQ(both.decalPoints[1].y, 5.0f);

    EXPECT_EQ(ReadSections("[small_driver]\n").driverSuffix, "_small");
    // The header alone is enough to replace "_small", here with nothing, so an empty suffix can be
    // asked for.
    EXPECT_EQ(ReadSections("[small_driver]\n[driver_suffix]\n").driverSuffix, "") << "a suffix header without a line";
    const VehicleSetupValues none = ReadSections("");
    EXPECT_EQ(none.driverSuffix, "");
    EXPECT_EQ(none.inCarCameraOffset.y, -0.1f);
    EXPECT_FALSE(none.ejectionDisabled);
    EXPECT_TRUE(none.decalPoints.empty());
}

// A dot inside a name is fine, but ".." is refused even at the end of "up..", where no separator
// stands. A colon is refused as well, since "C:x" would name a drive.
TEST(VehicleSetupFile, FolderNamesHoldNoPath) {
    for (const char* good : {"Caravan", "horse box", "a.b"}) EXPECT_TRUE(VehicleSetup_IsFolderName(good)) << good;
    for (const char* bad : {"", "..", "up..", "a/b", "a\\b", "C:x", "\\root", "/root"}) {
        EXPECT_FALSE(VehicleSetup_IsFolderName(bad)) << bad;
    }
}

// ---- Loading from a folder -----------------------------------------------------------------------------

// An attachment class the set-up file can name; it keeps the definition text it was given.
class NamedAttachment : public qvDynRigAttachment {
public:
    // The parameters arrive untyped and are taken for qvDynRigAttachmentArgs. The definition is
    // copied into a string, so it can be compared after the set-up text is gone; without a text it
    // stays empty.
    int Initialise(void* parameters) override {
        const auto* args = static_cast<const qvDynRigAttachmentArgs*>(parameters);
        if (args && args->definition) definition = args->definition;
        return 0;
    }
    void Prerender() override {}
    void PrerenderNonPeer() override {}
    std::string definition;
};

// A wheels module class the set-up file can name; it keeps its definition text.
class NamedModule : public qvIDynWheelsModule {
public:
    // A wheels module is handed the same argument type as an attachment, so the cast is the same.
    int Initialise(void* parameters) override {
        const auto* args = static_cast<const qvDynRigAttachmentArgs*>(parameters);
        if (args && args->definition) definition = args->definition;
        return 0;
    }
    void Update(qvDynVehicle*, qvDynRig*) override {}
    void HandleCommand(const char*) override {}
    std::string definition;
};

// Each test gets its own vehicle folder on disk. The usual order is WriteModel and WriteSetup,
// then LoadVehicle; the vehicles are kept in the base class's list, which a test clears when it
// needs them gone earlier.
class VehicleLoadTest : public VehicleTest {
protected:
    void SetUp() override {
        VehicleTest::SetUp();
        qv_File_Init();
        qv_Substance_Init();
        folder = (std::filesystem::path(dir.Path()) / "Vehicles" / "Racer").string();
        std::filesystem::create_directories(folder);
        QV::ClassFactory::Register<NamedAttachment>("TestAttachment");
        // A [wheel_map] section names no class, and its text still has to reach a NamedAttachment
        // for the tests to read it; the registration under this name serves that. "DynamicsWheels"
        // stays the engine's real class, because the module tests need its vehicle and its module
        // list.
        QV::ClassFactory::Register<NamedAttachment>("ComplicatedWheels");
        QV::ClassFactory::Register<qvDynWheelsAttachment>("DynamicsWheels");
        QV::ClassFactory::Register<NamedModule>("TestModule");
    }
    // The base class is taken down before the substances: lumps of a vehicle carry a substance
    // index, so the table is kept until the base class is done.
    void TearDown() override {
        VehicleTest::TearDown();
        qv_Substance_Shutdown();
    }

    // Truncating lets a test call this again with another text, and the next load reads the new
    // one. Binary mode keeps the line ends as written.
    void WriteSetup(const std::string& text) const {
        std::ofstream out(folder + "/vehicle_setup.cfg", std::ios::binary | std::ios::trunc);
        out << text;
    }
    // A lump file of a root and two children, under the name as the loader asks for it (the content
    // system is off: names are used as given).
    void WriteModel(const char* name) const {
        QV::Lump root(name);
        root.AppendChild(new QV::Lump("body"));
        root.AppendChild(new QV::Lump("driver"));
        const std::string path = folder + "/" + name;
        ASSERT_EQ(root.SaveFile(path.c_str(), 0, 0), 0);
        // SaveFile adds ".CNT" to the name it is given, so the file is renamed to the bare name.
        // The assertion above returns first when nothing was saved, and a rename would have
        // nothing to move.
        std::filesystem::rename(path + ".CNT", path);
    }
    // Loading takes two steps: Load reads the folder, and ReadSetup then applies the set-up to the
    // loaded model. The pointer belongs to `vehicles` and is dead after `vehicles.clear()`. The
    // checks are EXPECT because ASSERT cannot be used in a function that returns a value.
    CVehicle* LoadVehicle(IVehicleOwner* owner = nullptr, const char* wheel_set = "") {
        VehicleCreateInfo info;
        info.folder.folder = folder;
        info.owner = owner;
        info.name = "Racer";
        info.wheelSet = wheel_set;
        vehicles.push_back(std::make_unique<CVehicle>(info));
        CVehicle* vehicle = vehicles.back().get();
        EXPECT_TRUE(vehicle->Load(nullptr, "default"));
        vehicle->ReadSetup();
        return vehicle;
    }
    std::vector<std::string> AttachmentDefinitions(CVehicle* vehicle) const {
        std::vector<std::string> out;
        // The order is the rig's own, which lets tests compare it with the order of the file. Real
        // wheels attachments are no NamedAttachment and are passed over.
        for (qvDynRigAttachment* attachment : vehicle->GetRig().GetAttachments()) {
            if (auto* named = dynamic_cast<NamedAttachment*>(attachment)) out.push_back(named->definition);
        }
        return out;
    }

    // A member of the test object, so the folder is there until after TearDown has run.
    qv_test::TempFolder dir;
    std::string folder;
};

TEST_F(VehicleLoadTest, AFolderWithoutItsSetupFileOrModelFailsWithTheVehiclesPath) {
    qv_test::LogCapture capture;
    VehicleCreateInfo info;
    info.folder.folder = folder;
    info.name = "Racer";
    // One vehicle is loaded twice on purpose: a failed Load must leave it fit for another try.
    CVehicle vehicle(info);
    EXPECT_FALSE(vehicle.Load(nullptr, "default"));
    EXPECT_EQ(qv_test::LogCapture::Count("ERROR! Failed to load vehicle " + folder + "\\vehicle_setup.cfg"), 1);

    // Now the set-up file is found, so the message moves on to the next thing that is missing, the
    // model.
    WriteSetup("[ai_script]\nchase\n");
    EXPECT_FALSE(vehicle.Load(nullptr, "default")) << "no model \"car\"";
    EXPECT_EQ(qv_test::LogCapture::Count("ERROR! Failed to load vehicle " + folder + "\\car"), 1);
    vehicle.ReadSetup();  // nothing to set up: no root lump
    EXPECT_EQ(vehicle.GetRig().GetBody(), nullptr);
}

TEST_F(VehicleLoadTest, TheSetupMakesTheVehicleTheOwnerAndTheRigsDelegates) {
    qv_test::LogCapture capture;
    WriteModel("car");
    WriteSetup("[suspension_factors]\nride_height 0.3\n[ai_script]\nfirst\n[ai_script]\nsecond\n");
    CVehicle* vehicle = LoadVehicle();
    QV::Lump* root = vehicle->GetRootLump();
    ASSERT_NE(root, nullptr);
    // The folder is kept with a trailing backslash, so a file name can be put straight after it,
    // as in the messages of the failing loads.
    EXPECT_EQ(vehicle->GetFolder(), folder + "\\");
    EXPECT_EQ(Lump_GetVehicle(root), vehicle);
    EXPECT_EQ(root->firstChild->owner, vehicle);
    EXPECT_EQ(vehicle->GetSetup().suspension.rideHeight, 0.3f);
    EXPECT_EQ(vehicle->GetAIScript(), "second") << "the last occurrence wins";
    // The vehicle is several delegate interfaces at once, and its address as one base may differ
    // from its address as another. The casts pick the very base that the rig or the body is to
    // call.
    EXPECT_EQ(vehicle->GetRig().GetDelegate(), static_cast<qvIDynRigDelegate*>(vehicle));
    ASSERT_NE(vehicle->GetBody(), nullptr);
    EXPECT_EQ(vehicle->GetBody()->delegate, static_cast<qvIDynSimpleObjectDelegate*>(vehicle));
    EXPECT_EQ(vehicle->GetBody()->extra, static_cast<qvIDynCollisionDelegate*>(vehicle));
    EXPECT_EQ(vehicle->GetBody()->centreOfMass.y, 0.4f);
    EXPECT_NE(vehicle->GetBody()->stateFlags2 & kQvState2Drivable, 0u) << "other cars' wheels find ground on it";
    EXPECT_EQ(qv_Lump_GetSubstance(root), Vehicles_GetShared().substanceIndex);
    EXPECT_EQ(vehicle->GetRemainingRepairs(), 5);
    // The vehicle keeps the two controls it uses; they have to be the rig's own, not copies, or a
    // change made through one would not show in the other.
    EXPECT_EQ(vehicle->GetGearControl(), vehicle->GetRig().FindControl("GEAR"));
    EXPECT_EQ(vehicle->GetEngineRevsControl(), vehicle->GetRig().FindControl("ENGINE_REVS"));
    EXPECT_EQ(vehicle->GetAttackFactor(0), 1.0f);
    EXPECT_EQ(vehicle->GetAttackFactor(3), 1.0f);
    EXPECT_FALSE(vehicle->HasFlag(kVehicleFlag_UnderWater));
    EXPECT_EQ(vehicle->GetWheelSetName(), "default") << "no [wheel_map] carries the empty name";

    // Without "collision": the message with the folder, and a shape of the model's hull and two probes.
    EXPECT_EQ(qv_test::LogCapture::Count("No collision shape for vehicle " + folder + "\\. Using temporary (crap) one"), 1);
    qvShape* shape = vehicle->GetCollisionShape();
    ASSERT_NE(shape, nullptr);
    std::vector<qvForm*> forms;
    for (qvForm* form = shape->forms; form; form = form->next) forms.push_back(form);
    ASSERT_EQ(forms.size(), 2u) << "boxless lumps give no hull; the two probes remain";
    EXPECT_EQ(forms[0]->type, QV_FORM_SPHERE);
    EXPECT_EQ(forms[0]->sphere.radius, 0.1f);
    // The masks differ in one bit each: 0xfffe is all sixteen bits but the lowest, 0xfffb all but
    // the third lowest.
    EXPECT_EQ(forms[0]->collision_member_flags, 0xfffe);
    EXPECT_EQ(forms[1]->collision_member_flags, 0xfffb);
    // A label joins a small number, which tells the forms apart, with marks in the high bits: 1
    // with 0x10400000 for the first probe, 2 with 0x30200000 for the second.
    EXPECT_EQ(forms[0]->label, 1 | 0x10400000);
    EXPECT_EQ(forms[1]->label, 2 | 0x30200000);
}

// Without a collision model the body is a rounded hull of the model: group 0x7fff, and the marks that keep
// its floor height and give it the wheel points; the two probes follow it.
TEST(VehicleCollisionShape, TheBodyMadeOfTheModelCarriesTheFloorAndWheelMarks) {
    QV::Lump root("car");
    auto* body = new QV::Lump("body");
    // Unlike the lumps WriteModel saves, this one carries a model with a box, so there is
    // something to build a hull from.
    QV::Model* model = qv_Model_CreateBox("body", qvBox{{-1.0f, 0.2f, -2.0f}, {1.0f, 1.2f, 2.0f}}, 0, nullptr);
    body->SetObject(model);
    // The lump holds a reference of its own by now, so the one from the creation is given up here;
    // the model goes when the lump lets it go.
    model->Release();
    root.AppendChild(body);
    // The function is static, so the shape can be built from a bare lump tree, with neither a
    // vehicle nor files on disk.
    qvShape* shape = CVehicle::BuildCollisionShape(&root, nullptr, nullptr, nullptr, 0.3f);
    ASSERT_NE(shape, nullptr);
    std::vector<const qvForm*> forms;
    for (const qvForm* form = shape->forms; form; form = form->next) forms.push_back(form);
    ASSERT_EQ(forms.size(), 3u);
    EXPECT_EQ(forms[0]->type, QV_FORM_ROUNDED_POLYHEDRON);
    EXPECT_EQ(forms[0]->collision_member_flags, 0x7fff);
    // The body is numbered 3 although it comes first in the list: the probes keep 1 and 2 whether
    // there is a body or not.
    EXPECT_EQ(forms[0]->label, 3 | 0x10100000);
    EXPECT_NE(forms[0]->label & kShapeFormFloorHeight, 0);
    EXPECT_NE(forms[0]->label & kShapeFormWheels, 0);
    EXPECT_EQ(forms[1]->label, 1 | 0x10400000);
    EXPECT_EQ(forms[2]->label, 2 | 0x30200000);
    // The shape is returned with a reference that belongs to the caller, so it is given back here.
    shape->Release();
}

// A lamp of the car's model: a lump object that is a light (the world only asks whether it is one).
class LampObject : public QV::LumpObject {
public:
    LampObject() : QV::LumpObject(2) {}
    void Serialise(QV::Lump*, QV::LumpWriter&) override {}
    QV::Light* AsLight() override { return reinterpret_cast<QV::Light*>(this); }
};

// The model's lamps light the level's world while the vehicle lives, and leave its light list with it.
TEST_F(VehicleLoadTest, TheModelsLightsLightTheLevelWhileTheVehicleLives) {
    WriteModel("car");
    WriteSetup("[ai_script]\nchase\n");
    VehicleCreateInfo info;
    info.folder.folder = folder;
    info.name = "Racer";
    // LoadVehicle is not used here: the lamp has to be hung into the model between Load and
    // ReadSetup, since it is ReadSetup that enters the lights in the world's list.
    vehicles.push_back(std::make_unique<CVehicle>(info));
    CVehicle* vehicle = vehicles.back().get();
    ASSERT_TRUE(vehicle->Load(nullptr, "default"));
    auto* lamp = new QV::Lump("headlamp");
    auto* light = new LampObject();
    lamp->SetObject(light);
    light->Release();
    // The lamp hangs below "body", two levels under the root, so a search of the root's own
    // children would miss it.
    vehicle->GetRootLump()->firstChild->AppendChild(lamp);
    // Counting, rather than finding, would also show a lamp entered twice. The lamp is compared by
    // address alone, so the question can still be asked when the vehicle has taken the lump along.
    const auto lit = [lamp] {
        const std::vector<QV::Lump*> lights = qv_World_GetDefault()->GetLights();
        return std::count(lights.begin(), lights.end(), lamp);
    };
    EXPECT_EQ(lit(), 0);
    vehicle->ReadSetup();
    EXPECT_EQ(lit(), 1);
    vehicles.clear();
    EXPECT_EQ(lit(), 0) << "the list keeps no lamp of a vehicle that is gone";
}

TEST_F(VehicleLoadTest, TheVehicleSubstanceIsRegisteredOncePerRun) {
    WriteModel("car");
    WriteSetup("// nothing but a comment\n");
    // Every slot is counted, so a second "Vehicle" record shows up even though a search by name
    // would stop at the first one.
    const auto used_slots = [] {
        int used = 0;
        for (int slot = 0; slot < kQvSubstanceSlots; ++slot) used += qv_Substance_IsUsed(slot) ? 1 : 0;
        return used;
    };
    const int before = used_slots();
    // All ten vehicles are alive together and share one record, found through the index in the
    // shared state. Registering it per vehicle would fill the limited slots.
    for (int i = 0; i < 10; ++i) LoadVehicle();
    EXPECT_EQ(used_slots(), before + 1);
    EXPECT_EQ(qv_Substance_FindRecord("Vehicle"), qv_Substance_Get(Vehicles_GetShared().substanceIndex));
    const qvSubstance* record = qv_Substance_Get(Vehicles_GetShared().substanceIndex);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->bumpMagnitude, -100.0f);
}

TEST_F(VehicleLoadTest, TheTyreGraphAndHandlingCommandsAreRegisteredOncePerRun) {
    WriteModel("car");
    WriteSetup("// nothing but a comment\n");
    qv_Console_Init();
    qv_Handling_Shutdown();
    // The mark lives in the state shared by all vehicles and may be set from an earlier test. Left
    // set, the loads below would register nothing and the count would be 0.
    Vehicles_GetShared().consoleRegistered = false;
    for (int i = 0; i < 3; ++i) LoadVehicle();
    int graphs = 0;
    // Going through the whole list by index finds a second "TyreGraph"; qv_Console_FindCommand
    // could only say that there is one.
    for (int k = 0; k < qv_Console_GetCommandCount(); ++k) graphs += qv_Console_GetCommand(k)->name == "TyreGraph" ? 1 : 0;
    EXPECT_EQ(graphs, 1);
    for (const char* name : {"CarHandling", "WhatMaterialAmIOn", "DriveType", "WheelMass", "NumGears", "VehicleThrust"}) {
        EXPECT_NE(qv_Console_FindCommand(name), nullptr) << name;
    }
    // The commands are process-wide, so they are taken away again for the tests that follow.
    qv_Console_ResetState();
    qv_Handling_Shutdown();
}

TEST_F(VehicleLoadTest, TheHandlingCommandsActOnTheLocalHumansCar) {
    WriteModel("car");
    WriteSetup("// nothing but a comment\n");
    // A car chosen in an earlier test must not linger, or the first check for "no car" would fail.
    qv_Handling_Shutdown();
    TestOwner computer(kVehiclePlayer_Computer);
    LoadVehicle(&computer);
    EXPECT_EQ(qv_Handling_GetCurrentLump(), nullptr) << "a computer's car is not the console's";
    TestOwner human(kVehiclePlayer_LocalHuman);
    CVehicle* mine = LoadVehicle(&human);
    ASSERT_NE(mine->GetVehicleLump(), nullptr);
    EXPECT_EQ(qv_Handling_GetCurrentLump(), mine->GetVehicleLump());
    // Another computer's car loaded later does not take the console away from the human's.
    LoadVehicle(&computer);
    EXPECT_EQ(qv_Handling_GetCurrentLump(), mine->GetVehicleLump());
    // Afterwards there is no current lump, so the console does not keep one of a car that goes
    // with this test.
    qv_Handling_Shutdown();
}

TEST_F(VehicleLoadTest, AttachmentsAndTheChosenWheelSetAreCreatedInFileOrder) {
    WriteModel("car");
    // The wanted set matches without regard to case, so "SPORT" takes both "Sport" and "sport",
    // each at its place in the file. The line "label" is not part of the definition, further lines
    // are joined by a line end, and a class that is not registered is passed over without stopping
    // the rest.
    WriteSetup(
        "[attachment]\nTestAttachment\nfirst text\n"
        "[wheel_map]\nSport\nlabel\nsport wheels\n"
        "[wheel_map]\ndefault\nlabel\ndefault wheels\n"
        "[attachment]\nNoSuchClass\nignored\n"
        "[wheel_map]\nsport\nlabel\nsecond sport wheels\nline two\n"
        "[attachment]\nTestAttachment\nlast\n");
    CVehicle* vehicle = LoadVehicle(nullptr, "SPORT");
    // The name stays as the caller spelt it, not as the file does; only the fallback puts
    // "default" in its place.
    EXPECT_EQ(vehicle->GetWheelSetName(), "SPORT");
    EXPECT_EQ(AttachmentDefinitions(vehicle),
              (std::vector<std::string>{"first text", "sport wheels", "second sport wheels\nline two", "last"}));

    // A set that no "[wheel_map]" names takes "default"; without a "default" there are no wheels.
    vehicles.clear();
    CVehicle* fallback = LoadVehicle(nullptr, "Rally");
    EXPECT_EQ(fallback->GetWheelSetName(), "default");
    EXPECT_EQ(AttachmentDefinitions(fallback),
              (std::vector<std::string>{"first text", "default wheels", "last"}));
    WriteSetup("[wheel_map]\nSport\nlabel\nsport wheels\n");
    CVehicle* bare = LoadVehicle(nullptr, "Rally");
    EXPECT_TRUE(AttachmentDefinitions(bare).empty());
}

TEST_F(VehicleLoadTest, WheelModulesJoinTheFirstWheelsAttachmentThatStandsBeforeThem) {
    WriteModel("car");
    // The first two modules find no wheels yet and are dropped, for a plain attachment does not
    // count. "skids" joins the first DynamicsWheels; a class that is no module and an unknown
    // class are passed over. "noise" comes after a second DynamicsWheels and still joins the
    // first.
    WriteSetup(
        "[wheel_module]\nTestModule\ntoo early\n"
        "[attachment]\nTestAttachment\nnot the wheels\n"
        "[wheel_module]\nTestModule\nstill too early\n"
        "[attachment]\nDynamicsWheels\nwheel_names a b c d\n"
        "[wheel_module]\nTestModule\nskids\n"
        "[wheel_module]\nTestAttachment\nnot a module\n"
        "[wheel_module]\nNoSuchModule\nignored\n"
        "[attachment]\nDynamicsWheels\n\n"
        "[wheel_module]\nTestModule\nnoise\nline two\n");
    CVehicle* vehicle = LoadVehicle();
    qvDynWheelsAttachment* wheels = vehicle->GetWheelsAttachment();
    ASSERT_NE(wheels, nullptr);
    const auto& attachments = vehicle->GetRig().GetAttachments();
    EXPECT_EQ(std::count_if(attachments.begin(), attachments.end(),
                            [](qvDynRigAttachment* a) { return dynamic_cast<qvDynWheelsAttachment*>(a) != nullptr; }),
              2);
    EXPECT_EQ(static_cast<qvDynRigAttachment*>(wheels),
              *std::find_if(attachments.begin(), attachments.end(),
                            [](qvDynRigAttachment* a) { return dynamic_cast<qvDynWheelsAttachment*>(a) != nullptr; }))
        << "the first one drives the car";
    // The wheels attachment builds a dynamics vehicle, which has to sit on the same lump as the
    // rig's body, so that both move one car.
    ASSERT_NE(wheels->GetVehicle(), nullptr);
    EXPECT_EQ(wheels->GetVehicle()->lump, vehicle->GetRig().GetBody()->lump);
    std::vector<std::string> modules;
    // The cast needs no check at run time: NamedModule is the one module class this fixture
    // registers.
    for (qvIDynWheelsModule* module : wheels->GetModules()) modules.push_back(static_cast<NamedModule*>(module)->definition);
    EXPECT_EQ(modules, (std::vector<std::string>{"skids", "noise\nline two"}));
}

TEST_F(VehicleLoadTest, MoreThanSixtyFourWheelMapsAreCutWithOneLine) {
    qv_test::LogCapture capture;
    WriteModel("car");
    std::string text;
    // All 66 sections carry the wanted name, so each one kept becomes an attachment and the cut
    // can be counted: 64 remain. The two left out share a single message.
    for (int i = 0; i < 66; ++i) text += "[wheel_map]\nx\nlabel\nwheels " + std::to_string(i) + "\n";
    WriteSetup(text);
    CVehicle* vehicle = LoadVehicle(nullptr, "x");
    EXPECT_EQ(AttachmentDefinitions(vehicle).size(), 64u);
    EXPECT_EQ(qv_test::LogCapture::Count("Racer: more than 64 [wheel_map] sections"), 1);
}

// A seed whose next draw of qv_RandomInt(0, count - 1) is the wanted index.
std::uint32_t SeedDrawing(int count, int wanted) {
    // The search has no upper end, so `wanted` must lie in 0 to count - 1 or it would not stop.
    // Testing a seed uses up its first draw, so the caller has to set the returned seed again.
    for (std::uint32_t seed = 1;; ++seed) {
        qv_Random_SetSeed(seed);
        if (qv_RandomInt(0, count - 1) == wanted) return seed;
    }
}

TEST_F(VehicleLoadTest, TrailerSectionsFollowTheSessionAndTheDriver) {
    qv_test::LogCapture capture;
    WriteModel("car");
    WriteSetup("[MP_trailer]\nNet\n[Human_trailer]\nHuman\n[AI_trailer]\nRobot\n");
    TestRace race;
    // The race is reached through a shared pointer to this local object, so it has to be taken
    // back before the test ends.
    Vehicles_SetRace(&race);
    struct Case {
        bool session;
        int kind;  // 0: no owner
        // What the race is asked for, as "name|path"; an empty string means that nothing is
        // queued.
        const char* queued;
    };
    // The file holds all three sections each time. In a session [MP_trailer] applies whoever
    // drives; otherwise kinds 1 and 2 take the human's and 3 and 4 the computer's. Kind 5 and a
    // vehicle without an owner get none, although sections are there.
    const Case cases[] = {
        {true, 1, "Net|TRAILERS\\Net"}, {true, 3, "Net|TRAILERS\\Net"},    {false, 1, "Human|TRAILERS\\Human"},
        {false, 2, "Human|TRAILERS\\Human"}, {false, 3, "Robot|TRAILERS\\Robot"}, {false, 4, "Robot|TRAILERS\\Robot"},
        {false, 5, ""},                 {false, 0, ""},
    };
    for (const Case& c : cases) {
        race.inSession = c.session;
        race.trailers.clear();
        TestOwner owner(c.kind);
        LoadVehicle(c.kind ? &owner : nullptr);
        // The vehicle goes before `owner`, which it points to and which ends with this turn of the
        // loop.
        vehicles.clear();
        const std::string queued = race.trailers.empty() ? "" : race.trailers[0];
        EXPECT_EQ(race.trailers.size(), c.queued[0] ? 1u : 0u) << c.session << "/" << c.kind;
        EXPECT_EQ(queued, c.queued) << c.session << "/" << c.kind;
    }

    // A list of names: the draw picks one; "None" queues nothing.
    WriteSetup("[Human_trailer]\nA\nNone\nB\n");
    race.inSession = false;
    TestOwner human(1);
    const struct {
        int draw;
        const char* queued;
    } draws[] = {{0, "A|TRAILERS\\A"}, {1, ""}, {2, "B|TRAILERS\\B"}};
    for (const auto& d : draws) {
        race.trailers.clear();
        // The seed is set right before the load, which works as long as the trailer's pick is the
        // first draw the load makes. For draw 1 of A, None, B the pick is "None", so the queue
        // stays empty.
        qv_Random_SetSeed(SeedDrawing(3, d.draw));
        LoadVehicle(&human);
        vehicles.clear();
        EXPECT_EQ(race.trailers.empty() ? std::string() : race.trailers[0], d.queued) << d.draw;
    }
    WriteSetup("[Human_trailer]\nNone\n");
    race.trailers.clear();
    // With "None" as the one entry the result cannot hang on the draw, so no seed is set.
    for (int i = 0; i < 5; ++i) LoadVehicle(&human);
    EXPECT_TRUE(race.trailers.empty());

    // A name that would leave the trailers folder is refused.
    WriteSetup("[Human_trailer]\n..\\..\\Evil\n");
    LoadVehicle(&human);
    EXPECT_TRUE(race.trailers.empty());
    EXPECT_EQ(qv_test::LogCapture::Count("Racer: trailer name \"..\\..\\Evil\" refused"), 1);
    Vehicles_SetRace(nullptr);
}

TEST_F(VehicleLoadTest, TheSampleCarLoads) {
    qv_test::LogCapture capture;
    // The set-up is the one shipped with the sample data, while the model is the plain one the
    // fixture writes: the test is about reading the real text.
    std::filesystem::copy_file(std::string(QV_SAMPLE_DATA_DIR) + "/Data_Core/Content/Vehicles/Ironclad/vehicle_setup.cfg",
                               folder + "/vehicle_setup.cfg", std::filesystem::copy_options::overwrite_existing);
    WriteModel("car");
    TestOwner computer(kVehiclePlayer_Computer);
    TestRace race;
    Vehicles_SetRace(&race);
    CVehicle* vehicle = LoadVehicle(&computer, "default");
    Vehicles_SetRace(nullptr);
    const VehicleSetupValues& setup = vehicle->GetSetup();
    // The numbers and names from here on repeat what the sample's set-up file says; a change to
    // that file has to be made here too.
    EXPECT_EQ(setup.suspension.rideHeight, 0.25f);
    EXPECT_EQ(setup.suspension.maxSteeringLock, 32.0f);
    EXPECT_EQ(setup.suspension.maxExtension, 0.25f);
    EXPECT_EQ(setup.defaultDrivers, (std::vector<std::string>{"driver_standard"}));
    EXPECT_EQ(setup.driverSuffix, "_helmet");
    EXPECT_EQ(setup.inCarCameraOffset.y, 0.55f);
    EXPECT_EQ(setup.decalPoints.size(), 3u);
    EXPECT_EQ(vehicle->GetAIScript(), "ai_bruiser");
    EXPECT_EQ(vehicle->GetWheelSetName(), "default");
    // The list holds the text of the chosen wheel set. The attachment that drives the car is a
    // real DynamicsWheels, which this helper leaves out, so it is checked by itself below.
    EXPECT_EQ(AttachmentDefinitions(vehicle), (std::vector<std::string>{"wheel_folder_name std_wheel"}));
    ASSERT_NE(vehicle->GetWheelsAttachment(), nullptr) << "the car drives";
    qvDynVehicle* dyn = vehicle->GetWheelsAttachment()->GetVehicle();
    ASSERT_NE(dyn, nullptr);
    // The dynamics vehicle rides at the file's "ride_height", its wheels attached at it.
    EXPECT_EQ(dyn->height, 0.25f);
    for (const qvDynVehicleWheel& wheel : dyn->wheels) EXPECT_EQ(wheel.position.y, 0.25f);
    // It starts without a ground reference; ground moving under it (x or y) moves the car from outside.
    EXPECT_FALSE(dyn->hasGroundReference);
    ICameraTarget* target = vehicle;
    // No contacts during the cases, so the answer turns on the ground reference alone.
    vehicle->GetBody()->contactBits = 0;
    struct GroundCase {
        bool has;
        qvV3 velocity;
        bool moved;
    };
    // A velocity counts only with a ground reference: the 1.0 of the first case is ignored.
    // Movement along z, 2.0 in the second, is not counted either, while x and y count in both
    // directions.
    const GroundCase cases[] = {{false, {1.0f, 0.0f, 0.0f}, false},
                                {true, {0.0f, 0.0f, 2.0f}, false},
                                {true, {0.5f, 0.0f, 0.0f}, true},
                                {true, {0.0f, -0.5f, 0.0f}, true}};
    for (const GroundCase& c : cases) {
        dyn->hasGroundReference = c.has;
        dyn->groundReference = c.velocity;
        EXPECT_EQ(target->IsExternallyMoved(), c.moved) << c.has << " " << c.velocity.x << " " << c.velocity.y;
    }
    EXPECT_TRUE(race.trailers.empty());
    // No value of the whole sample file was turned down, including those not compared above.
    EXPECT_EQ(qv_test::LogCapture::Count("bad value"), 0);
}

TEST_F(VehicleLoadTest, AHalfLoadedFromItsPartnerIsTheFirstOfThePair) {
    WriteModel("car");
    WriteSetup("// halves\n");
    CVehicle* whole = LoadVehicle();
    VehicleCreateInfo info;
    info.folder.folder = folder;
    info.name = "Racer";
    // Held apart from the `vehicles` list, so that this half can be destroyed while the other
    // lives on.
    auto half = std::make_unique<CVehicle>(info);
    // Load alone ties the two together, in both directions, before any ReadSetup. The half that is
    // given a partner becomes the first of the pair, and the second argument is kept as its second
    // skin's name.
    ASSERT_TRUE(half->Load(whole, "default"));
    EXPECT_TRUE(half->firstOfPair);
    EXPECT_FALSE(whole->firstOfPair);
    EXPECT_EQ(half->partner, whole);
    EXPECT_EQ(whole->partner, half.get());
    EXPECT_EQ(half->GetSecondSkinName(), "default");
    // The link back must be cleared by the destructor, or `whole` would be left pointing at a
    // freed vehicle.
    half.reset();
    EXPECT_EQ(whole->partner, nullptr) << "a destroyed half is forgotten by its partner";
}

TEST_F(VehicleLoadTest, TheCollisionDisplayCyclesThroughItsModesAndBackToNone) {
    WriteModel("car");
    WriteSetup("// display\n");
    CVehicle* vehicle = LoadVehicle();
    // Indexed by step, not by mode: steps 0 to 2 are modes 1 to 3, with 0, 1 and 1 children. The
    // last two entries are not read, as modes 4 and 0 show no lump.
    const int expected_children[] = {0, 1, 1, 0, 0};  // modes 1..4, then 0 (no hull of boxless lumps)
    for (int step = 0; step < 5; ++step) {
        vehicle->CycleCollisionDisplay();
        const int mode = vehicle->GetCollisionDisplayMode();
        // Five modes in a ring: step 0 gives mode 1, step 3 gives 4, and step 4 gives 5 % 5 = 0,
        // the start again.
        EXPECT_EQ(mode, (step + 1) % 5);
        QV::Lump* display = vehicle->GetCollisionDisplayLump();
        if (mode == 0 || mode == 4) {
            EXPECT_EQ(display, nullptr) << mode;
            continue;
        }
        ASSERT_NE(display, nullptr) << mode;
        // The display hangs under the vehicle's root, so it moves with the car and needs no owner
        // of its own.
        EXPECT_EQ(display->parent, vehicle->GetRootLump());
        EXPECT_EQ(QV::Lump::GetChildCount(display), expected_children[step]) << mode;
    }
    vehicle->CycleCollisionDisplay();  // left showing: the vehicle's model takes it along
}

}  // namespace

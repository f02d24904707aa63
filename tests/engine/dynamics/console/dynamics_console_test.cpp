// The dynamics consoles: handling, the network console and the tyre graph.
#include "dynamics_ConsoleSupport.h"
#include "engine/content/lump/qv_Lump.h"
#include "engine/content/model/qv_Material.h"
#include "engine/dynamics/console/qv_ARDiagnosticsPanel.h"
#include "engine/dynamics/console/qv_HandlingRows.h"
#include "engine/dynamics/console/qv_NetConsole.h"
#include "engine/dynamics/vehicle/qv_DynVehicle.h"
#include "engine/dynamics/vehicle/qv_SurfaceBumps.h"
#include "engine/files/io/qv_FileIO.h"
#include "engine/files/textscript/qv_Scripting.h"
#include "engine/graphics/data/draw2d/qv_2DVertices.h"
#include "engine/graphics/data/image/qv_Image.h"
#include "engine/graphics/data/image/qv_ImageLock.h"
#include "engine/graphics/data/image/qv_ImageMaps.h"
#include "engine/graphics/data/image/qv_PixelAccess.h"
#include "engine/system/diag/qv_ErrorString.h"
#include "engine/graphics/device/qv_GraphicSystem.h"
#include "engine/graphics/device/qv_TextureLimits.h"
#include "engine/physics/core/qv_PhysicsBody.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/physics/substances/qv_Substances.h"
#include "platform/d3d11/qvD3D_Device.h"
#include "support/temp_folder.h"
#include "tests/engine/graphics/data/draw2d/draw2d_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

// The handling console: the parameter rows, the engine commands, saving and applying handling texts,
// the current vehicle, and the material, mass, thrust and gravity commands.
namespace {

using qv_console_test::ConsoleTest;
using qv_console_test::Printed;

// Compared whole in most cases, final newline included, and searched for where a command prints
// more around it.
constexpr const char* kHandlingIncorrect = "Incorrect parameters\n";

// Registers the dynamics commands on top of the fresh console that the base fixture opens; the
// base's TearDown shuts the handling console down and resets the command list again.
class HandlingTest : public ConsoleTest {
protected:
    // The base goes first: it initialises the console and installs the print capture, and the
    // registration needs that console to add its commands to.
    void SetUp() override {
        ConsoleTest::SetUp();
        qv_DynVehicle_RegisterConsoleCommands();
    }
    // Hands out the vehicle's own block, not a copy, so a value set by a test and a value set by a
    // console row land in the same place.
    qvDynVehicleSetup& Setup(qvDynVehicle* v) { return *v->setup; }
};

// Registers a second time on the same console and expects the command count to stay put, then
// starts over with a fresh console to see what a first run with arguments does.
TEST_F(HandlingTest, RegistrationAddsEveryCommandOnceAndAFirstRunWithOtherArgumentsIsRefused) {
    // An assertion rather than an expectation: with no CarHandling command the rest of the test
    // has nothing to work on.
    ASSERT_NE(qv_Console_FindCommand("CarHandling"), nullptr);
    for (const char* name : {"WhatMaterialAmIOn", "SetMaterial", "Gravity", "DriveType", "VehicleMass", "VehicleThrust",
                             "WheelMass", "NumGears", "GearRatios", "Torque"}) {
        EXPECT_NE(qv_Console_FindCommand(name), nullptr) << name;
    }
    const int count = qv_Console_GetCommandCount();
    qv_DynVehicle_RegisterConsoleCommands();
    EXPECT_EQ(qv_Console_GetCommandCount(), count);
    EXPECT_EQ(qv_Console_FindCommand("GearBox")->help, "GearBox\nM = manual, A = automatic");

    // A console that has not listed the rows yet refuses "CarHandling save" until a plain run.
    qv_Handling_Shutdown();
    // The console is opened again by hand in the middle of the test, so the capture hook is
    // installed again too.
    qv_Console_Init();
    qv_Console_SetPrintHook(qv_console_test::CapturePrint);
    // The handler takes an argv of writable char pointers, so the words are local arrays instead
    // of string literals. Calling it directly also bypasses Run, which is why Printed is cleared
    // by hand.
    char save[] = "save", name[] = "x";
    char* argv[] = {save, name};
    Printed().clear();
    qv_Handling_CarHandlingCommand(2, argv);
    EXPECT_EQ(Printed(), kHandlingIncorrect);
    // After the refused call DriveType can be found but WheelMass, a parameter row, cannot: the
    // refusal comes before the rows are added.
    EXPECT_NE(qv_Console_FindCommand("DriveType"), nullptr);
    EXPECT_EQ(qv_Console_FindCommand("WheelMass"), nullptr);
}

// No car is made here, so the current vehicle is null. The three wordings differ in capitals and
// in the final newline, and each is matched exactly as its command prints it.
TEST_F(HandlingTest, NoVehicleIsReportedByEachCommand) {
    EXPECT_EQ(Run("MaxSteeringAngle", "10"), "No vehicle\n");
    EXPECT_EQ(Run("GearRatios"), "No physics car");
    EXPECT_EQ(Run("VehicleMass"), "No Vehicle\n");
    EXPECT_EQ(Run("WhatMaterialAmIOn"), "No physics car");
}

// One step of a sequence played on a single car. State carries over from step to step, so a row
// that prints or checks a value depends on the one that stored it.
struct HandlingRowCase {
    const char* command;
    const char* arguments;
    const char* printed;                          // null: not checked
    std::function<bool(qvDynVehicle*)> check;     // after the command
};

// Plays the table in order. Refused input must leave the value of the last accepted step in place,
// which is what most checks after a refusal look at.
TEST_F(HandlingTest, RowsStoreAcceptedValuesAndRefuseOthersUnchanged) {
    qvDynVehicle* v = Car();
    qvDynVehicleSetup& s = Setup(v);
    // Starting values are set by hand so that a refusal can be told from a store: 81 must leave
    // exactly this 30, and TorqueSplit must print 50.0%.
    s.Set(kQvVpMaxSteeringAngle, 30.0f);
    s.Set(kQvVpCMposZ, 0.0f);
    s.Set(kQvVpTorqueSplit, 50.0f);
    // The limits are probed from both sides: 80 degrees is accepted and 81 refused, 0.999 accepted
    // and 1 refused. "nan" needs its own row because a comparison with NaN is false, so a check
    // written as "below or above the limit" would let it through. Engine differs from the on/off
    // rows: an unknown word prints nothing and keeps the old text, while BumpSteer answers "maybe"
    // with the error.
    const HandlingRowCase cases[] = {
        {"MaxSteeringAngle", "81", kHandlingIncorrect, [&](qvDynVehicle*) { return s.Get(kQvVpMaxSteeringAngle) == 30.0f; }},
        {"MaxSteeringAngle", "80", "", [&](qvDynVehicle*) { return s.Get(kQvVpMaxSteeringAngle) == 80.0f; }},
        {"MaxSteeringAngle", "", "MaxSteeringAngle 80.00\n", nullptr},
        {"MaxSteeringAngle", "1 2", kHandlingIncorrect, nullptr},
        {"CMposZ", "1", kHandlingIncorrect, [&](qvDynVehicle*) { return s.Get(kQvVpCMposZ) == 0.0f; }},
        {"CMposZ", "0.999", "", [&](qvDynVehicle*) { return s.Get(kQvVpCMposZ) == 0.999f; }},
        {"CMposZ", "nan", kHandlingIncorrect, [&](qvDynVehicle*) { return s.Get(kQvVpCMposZ) == 0.999f; }},
        {"FrontDownForce", "-20", "", [&](qvDynVehicle*) { return s.Get(kQvVpFrontDownForce) == -20.0f; }},
        {"FrontDownForce", "", "FrontDownForce -20.0\n", nullptr},
        {"WheelMass", "-1", kHandlingIncorrect, nullptr},
        {"WheelMass", "abc", kHandlingIncorrect, nullptr},
        {"TorqueSplit", "", "TorqueSplit 50.0%\n", nullptr},
        {"BumpSteer", "ON", "", [&](qvDynVehicle*) { return s.Get(kQvVpBumpSteer) == 1.0f; }},
        {"BumpSteer", "", "BumpSteer on\n", nullptr},
        {"BumpSteer", "maybe", kHandlingIncorrect, [&](qvDynVehicle*) { return s.Get(kQvVpBumpSteer) == 1.0f; }},
        {"LimitRevs", "off", "", [&](qvDynVehicle*) { return s.Get(kQvVpLimitRevs) == 0.0f; }},
        // The row stores the number; applying the block reads it as the text and switches the model on.
        {"OldWheelModel", "on", "", [&](qvDynVehicle* car) {
             // The flag on the car follows the block only when the block is applied, so the check
             // applies it first and then looks at both the text and the flag.
             qv_DynVehicle_ApplySetup(car, &s);
             return s.TextIs(kQvVpOldWheelModel, "on") && (car->flags & kQvVehOldWheelModel) != 0;
         }},
        {"OldWheelModel", "", "OldWheelModel on\n", nullptr},
        {"OldWheelModel", "off", "", [&](qvDynVehicle* car) {
             qv_DynVehicle_ApplySetup(car, &s);
             return (car->flags & kQvVehOldWheelModel) == 0;
         }},
        {"GearBox", "a", "", [&](qvDynVehicle*) { return s.TextIs(kQvVpGearBox, "A"); }},
        {"GearBox", "", "GearBox A\n", nullptr},
        {"GearBox", "MA", kHandlingIncorrect, [&](qvDynVehicle*) { return s.TextIs(kQvVpGearBox, "A"); }},
        {"Engine", "off", "", [&](qvDynVehicle*) { return s.TextIs(kQvVpEngine, "off"); }},
        {"Engine", "sideways", "", [&](qvDynVehicle*) { return s.TextIs(kQvVpEngine, "off"); }},
        {"Engine", "on off", kHandlingIncorrect, nullptr},
    };
    // The lambdas hold the block by reference and get the car as an argument, so each check sees
    // the state right after its own command.
    for (const HandlingRowCase& c : cases) {
        s.changed.store(false);
        const std::string printed = Run(c.command, c.arguments);
        // A null pointer skips the comparison; an empty string does not, it demands that the
        // command printed nothing.
        if (c.printed) {
            EXPECT_EQ(printed, c.printed) << c.command << " " << c.arguments;
        }
        if (c.check) {
            EXPECT_TRUE(c.check(v)) << c.command << " " << c.arguments;
        }
    }
    // Cleared immediately before the command, so a raised flag can only come from storing
    // WheelMass.
    s.changed.store(false);
    Run("WheelMass", "25");
    EXPECT_TRUE(s.IsChanged());
}

// Unlike the parameter rows, Torque and GearRatios write to the engine record. The test follows
// both through setting, querying, refusing and listing.
TEST_F(HandlingTest, EngineListsItsRowsAndTorqueAndGearRatiosEditTheEngineRecord) {
    qvDynVehicle* v = Car();
    qvDynVehicleEngine& e = *v->engine;
    const std::string engine = Run("Engine");
    // rfind with position 0 can match only at the start of the string, so a result of 0 means
    // "begins with". The same idiom is used for the other long listings.
    EXPECT_EQ(engine.rfind("\nEngine on\nDriveMI", 0), 0u) << engine;
    EXPECT_NE(engine.find("NumGears 5\n\n"), std::string::npos) << engine;

    // Lowered here so that the check after the Torque command shows whether an engine edit touches
    // the block's changed flag.
    v->setup->changed.store(false);
    // The curve has one point per 1000 rpm: 3000 is index 3. 2500 falls between two points and is
    // refused even as a query.
    EXPECT_EQ(Run("Torque", "2500"), kHandlingIncorrect);
    EXPECT_EQ(Run("Torque", "3000 250"), "");
    EXPECT_EQ(e.torque[3], 250.0f);
    EXPECT_FALSE(v->setup->IsChanged());  // the engine record, not the block
    EXPECT_EQ(Run("Torque", "3000"), "Torque at 3000rpm = 250.0 ");
    // Never outside the curve's 21 points, whatever the largest revs allow.
    e.maxRevs = 0.0f;
    // 21000 would be index 21, one past the last of the 21 points, and -1000 would be index -1.
    // 20000 is index 20 and is still accepted with maxRevs at 0, so the bound tested here is the
    // array's own.
    EXPECT_EQ(Run("Torque", "21000 5"), kHandlingIncorrect);
    EXPECT_EQ(Run("Torque", "-1000 5"), kHandlingIncorrect);
    EXPECT_EQ(Run("Torque", "20000 5"), "");
    EXPECT_EQ(e.torque[20], 5.0f);

    // The command takes the ratio as a person writes it, and the record keeps its inverse: 1.5
    // becomes 1 / 1.5 = 0.6667. The listing inverts it back and prints 1.500.
    EXPECT_EQ(Run("GearRatios", "2 1.5"), "");
    EXPECT_NEAR(e.Ratio(2), 0.6667f, 1e-4f);
    const std::string ratios = Run("GearRatios");
    EXPECT_EQ(ratios.rfind("Gear Ratios\n\n1: ", 0), 0u) << ratios;
    EXPECT_NE(ratios.find("2: 1.500\n"), std::string::npos) << ratios;
    EXPECT_NE(ratios.find("Reverse -"), std::string::npos) << ratios;
    // Remembered before the refusals so that the comparison can be exact. The four inputs are a
    // zero, which has no inverse, a negative ratio on a forward gear, an unknown gear letter and a
    // word in place of the number.
    const float second = e.Ratio(2);
    for (const char* refused : {"2 0", "2 -1.5", "X 2", "2 many"}) {
        EXPECT_EQ(Run("GearRatios", refused), kHandlingIncorrect) << refused;
        EXPECT_EQ(e.Ratio(2), second) << refused;
    }
    EXPECT_EQ(Run("GearRatios", "12 3"), "");  // not a gear: nothing happens
    EXPECT_EQ(Run("GearRatios", "r -3"), "");
    // Reverse is gear -1 and keeps its sign: the typed -3 is stored as 1 / -3, about -0.333.
    EXPECT_NEAR(e.Ratio(-1), -1.0f / 3.0f, 1e-6f);

    // Without arguments Torque prints the whole curve as a text chart in Nm, framed by a heading
    // and the conversion to lbft.
    const std::string chart = Run("Torque");
    EXPECT_EQ(chart.rfind("\nTorque Nm\n\n@M300", 0), 0u) << chart;
    EXPECT_NE(chart.find("x1000 rpm\n\n1.36Nm = 1lbft\n\n"), std::string::npos);
}

// The drive type is expressed through the torque split and the differential thresholds: F gives
// split 0, r is read back as "r", and 4 gives 50.
TEST_F(HandlingTest, DriveTypeSetsTheSplitAndTheDifferentials) {
    qvDynVehicle* v = Car();
    qvDynVehicleSetup& s = Setup(v);
    s.Set(kQvVpTorqueSplit, 50.0f);
    // Nothing has set a drive type yet; the answer 4 comes from the split of 50 stored just
    // before.
    EXPECT_EQ(Run("DriveType"), "DriveType 4\n");
    EXPECT_EQ(Run("DriveType", "F"), "");
    EXPECT_EQ(s.Get(kQvVpTorqueSplit), 0.0f);
    // Front drive gives the front differential a threshold of 10 and sets the rear and the middle
    // ones to -1.
    EXPECT_EQ(s.Get(kQvVpLSDThresholdF), 10.0f);
    EXPECT_EQ(s.Get(kQvVpLSDThresholdR), -1.0f);
    EXPECT_EQ(s.Get(kQvVpLSDThresholdM), -1.0f);
    EXPECT_EQ(Run("DriveType", "r"), "");
    // An unknown letter is not an error here: the command prints the current type, which also
    // shows that the preceding r took effect.
    EXPECT_EQ(Run("DriveType", "x"), "DriveType r\n");
    EXPECT_EQ(Run("DriveType", "4"), "");
    EXPECT_EQ(s.Get(kQvVpTorqueSplit), 50.0f);
}

// Walks down the order of choice from the strongest source to the weakest, removing one source at
// a time to uncover the next.
TEST_F(HandlingTest, TheCurrentVehicleIsTheCurrentLumpsThenTheLookupsThenTheFirst) {
    qvDynVehicle* a = Car();
    qvDynVehicle* b = Car();  // the newest: first on the list
    EXPECT_EQ(qv_Handling_GetCurrentVehicle(), b);
    // Picks the older car a, which the fall-back to the first on the list would not return, so the
    // current lump must be what decides.
    qv_Handling_SetCurrentLump(a->lump);
    EXPECT_EQ(qv_Handling_GetCurrentVehicle(), a);
    qv_Handling_SetCurrentLump(nullptr);
    // Static, so the lookup lambda can read it without capturing anything and the test can change
    // its answer between calls.
    static qvDynVehicle* chosen = nullptr;
    chosen = a;
    qv_Handling_SetVehicleLookup([](QV::Lump*, qvDynVehicle*) { return chosen; });
    EXPECT_EQ(qv_Handling_GetCurrentVehicle(), a);
    // A lookup that returns null does not end the search: the first vehicle on the list is used
    // instead.
    chosen = nullptr;
    EXPECT_EQ(qv_Handling_GetCurrentVehicle(), b);
    qv_Handling_SetVehicleLookup(nullptr);
}

// Mass is read back both from the physics side and through the command's own print. Thrust is
// checked for the vehicle it names and for a number that names none.
TEST_F(HandlingTest, VehicleMassAndThrust) {
    qvDynVehicle* v = Car();
    EXPECT_EQ(Run("VehicleMass", "0.5"), kHandlingIncorrect);
    EXPECT_EQ(Run("VehicleMass", "2000"), "");
    EXPECT_FLOAT_EQ(qv_DynVehicle_Mass(v), 2000.0f);
    EXPECT_EQ(Run("VehicleMass"), "Mass = 2000.000000\n");

    // VehicleThrust picks its target by the lump's uid, so the car gets a known one, and its
    // velocity starts at zero so that the result is the push alone.
    v->lump->uid = 77;
    v->body->velocity = {0.0f, 0.0f, 0.0f};
    Run("VehicleThrust", "78");  // names no vehicle: nothing moves
    EXPECT_EQ(v->body->velocity.z, 0.0f);
    Run("VehicleThrust", "77");
    // Row 2 of the world matrix is the car's forward direction. From rest the velocity becomes 40
    // times that vector: with forward (0, 0, 1) it would be (0, 0, 40).
    const float* forward = v->body->worldMatrix.m[2];
    EXPECT_FLOAT_EQ(v->body->velocity.x, 40.0f * forward[0]);
    EXPECT_FLOAT_EQ(v->body->velocity.z, 40.0f * forward[2]);
}

// The typed number is a magnitude: 5 is stored as -5 on the world's y axis and printed again as
// 5.0.
TEST_F(HandlingTest, GravitySetsTheWorldsAndMarksEveryVehicleChanged) {
    qvDynVehicle* v = Car();
    qvPhysicsWorld* world = qv_Physics_GetDefaultWorld();
    ASSERT_NE(world, nullptr);
    // The default world's gravity is changed by the command, so the old vector is kept here and
    // written back at the end of the test.
    const qvV3 kept = world->gravity;
    v->setup->changed.store(false);
    EXPECT_EQ(Run("Gravity", "5"), "");
    EXPECT_EQ(world->gravity.y, -5.0f);
    EXPECT_TRUE(v->setup->IsChanged());
    EXPECT_EQ(Run("Gravity"), "Gravity 5.0");
    EXPECT_EQ(Run("Gravity", "heavy"), kHandlingIncorrect);
    world->gravity = kept;
    qv_DynVehicle_SetGravity(0.0f);  // the vehicles' own gravity, which the command set too
}

// WhatMaterialAmIOn remembers the material it showed, and SetMaterial edits that one. The test
// goes through the messages on the way there: no wheel on the ground, a face without material,
// then a real material.
TEST_F(HandlingTest, WhatMaterialShowsTheSurfaceAndSetMaterialEditsThatMaterialAlone) {
    qvDynVehicle* v = Car();
    EXPECT_EQ(Run("WhatMaterialAmIOn"), "Wheels not on ground");
    v->wheels[3].contact.flags = 1;  // the rear right station is not examined
    EXPECT_EQ(Run("WhatMaterialAmIOn"), "Wheels not on ground");
    // Wheel 1 is examined, unlike wheel 3, so the answer moves on from "not on ground" to the
    // missing material: its contact has no faceMaterial yet.
    v->wheels[1].contact.flags = 1;
    EXPECT_EQ(Run("WhatMaterialAmIOn"), "Face has no material");

    EXPECT_EQ(Run("SetMaterial", "f 0.8"), "");  // nothing shown yet: nothing happens
    // Made with new and given back through qv_Material_Release at the end, after the contact and
    // the handling console have stopped pointing at it.
    auto* material = new QV::Material("tarmac");
    v->wheels[1].contact.faceMaterial = material;
    const std::string shown = Run("WhatMaterialAmIOn");
    EXPECT_EQ(shown.rfind("tarmac, ", 0), 0u) << shown;
    EXPECT_NE(shown.find("\nSlip\t                0.00\nFriction Multiplier   1.00\n"), std::string::npos) << shown;
    // Index 0 is the shared default entry. The material must start on it, or the check for an
    // entry of its own after the edit would prove nothing.
    ASSERT_EQ(material->mSubstance, 0);

    EXPECT_EQ(Run("SetMaterial", "f 0.8"), "");
    const int slot = material->mSubstance;
    ASSERT_NE(slot, 0);  // an entry of its own, so plain materials keep the default
    EXPECT_FLOAT_EQ(qv_SurfaceBumps_Get(slot)->Friction(), 0.8f);
    // The default entry keeps friction 1.0: writing 0.8 into it would have changed each material
    // that still uses index 0.
    EXPECT_EQ(qv_SurfaceBumps_Get(0)->Friction(), 1.0f);
    // A second edit goes to the same slot and changes the wavelength alone; friction stays at 0.8.
    EXPECT_EQ(Run("SetMaterial", "bw 3"), "");
    EXPECT_FLOAT_EQ(qv_SurfaceBumps_Get(slot)->BumpWavelength(), 3.0f);
    EXPECT_FLOAT_EQ(qv_SurfaceBumps_Get(slot)->Friction(), 0.8f);
    EXPECT_EQ(Run("SetMaterial", "f"), kHandlingIncorrect);

    // The surface record and the substance entry are undone separately: the record goes back to
    // the defaults first, then the slot is given up, so nothing of this test stays behind in it.
    qv_SurfaceBumps_SetRecord(slot, *qv_SurfaceBumps_Default());
    qv_Substance_Remove(slot);
    // The wheel's pointer is cleared before the material is released, so the contact does not
    // point at freed memory when the car is taken down.
    v->wheels[1].contact.faceMaterial = nullptr;
    qv_Handling_Shutdown();  // lets go of the material it kept
    qv_Material_Release(material);
}

// A round trip: console edits on one car, a save to disk, a look at the text, then the same text
// applied to a second car whose rows must print alike.
TEST_F(HandlingTest, SaveWritesAHandlingTextThatApplyingReproduces) {
    qv_test::TempFolder dir;
    qv_File_Init();
    qvDynVehicle* v = Car();
    // Pins the commands to this car. The second car made further down becomes the first on the
    // list and would otherwise be the current vehicle from then on.
    qv_Handling_SetCurrentLump(v->lump);
    Run("MaxSteeringAngle", "42.5");
    Run("GearBox", "A");
    Run("GearRatios", "2 1.5");
    Run("Torque", "3000 250");
    const std::string base = (dir.path / "handling.txt").string();
    const std::string listing = Run("CarHandling", ("save " + base).c_str());
    EXPECT_EQ(listing.find("Error"), std::string::npos) << listing;
    // The save is given handling.txt and writes handling.cfg: the extension is replaced.
    const std::filesystem::path saved = dir.path / "handling.cfg";
    ASSERT_TRUE(std::filesystem::exists(saved));
    // Opened in binary mode so that the text is compared as it stands in the file, with no newline
    // translation.
    std::ifstream in(saved, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    const std::string body = text.str();
    // The first line after the heading turns car handling on, and the rows follow from WheelMass.
    // On a failure just the first 80 characters are shown.
    EXPECT_EQ(body.rfind("// Car handling data \n\ncarhandling on\nWheelMass ", 0), 0u) << body.substr(0, 80);
    EXPECT_NE(body.find("\nMaxSteeringAngle 42.50\n"), std::string::npos);
    EXPECT_NE(body.find("\nGearBox A\n"), std::string::npos);
    EXPECT_NE(body.find("\nGearRatios 2 1.500000\n"), std::string::npos);
    EXPECT_NE(body.find("\nTorque 3000 250.000000\n"), std::string::npos);
    // Torque without arguments is the command that prints the chart, so a bare Torque line must
    // not appear among the saved ones.
    EXPECT_EQ(body.find("\nTorque\n"), std::string::npos);

    // A second car read from the text prints every row as the first does.
    qvDynVehicle* copy = Car();
    // Both values are moved away from the saved 42.5 and A, so equal rows afterwards show that the
    // text was read and not that the two cars merely started alike.
    copy->setup->Set(kQvVpMaxSteeringAngle, 10.0f);
    copy->setup->SetText(kQvVpGearBox, "M");
    qvScript* script = qv_Scripting_FromString(body);
    ASSERT_NE(script, nullptr);
    // The rows act on the current vehicle, so applying has to switch to the copy's lump for the
    // duration; the check that follows expects the earlier lump back.
    qv_Handling_ApplySection(copy->lump, script);
    qv_Scripting_Close(script);
    EXPECT_EQ(qv_Handling_GetCurrentLump(), v->lump);  // put back
    // Compares the printed forms, which are rounded as each row's format says. The gear ratios and
    // the torque point are not covered by that and are compared as numbers below.
    for (int row = 0; row < kQvHandlingRows; ++row) {
        EXPECT_EQ(qv_Handling_FormatValue(copy, row), qv_Handling_FormatValue(v, row)) << qv_Handling_GetRowName(row);
    }
    EXPECT_NEAR(copy->engine->Ratio(2), v->engine->Ratio(2), 1e-6f);
    EXPECT_EQ(copy->engine->torque[3], 250.0f);
    EXPECT_NEAR(copy->engine->Ratio(-1), v->engine->Ratio(-1), 1e-6f);

    // Names the save refuses, and a file it cannot open.
    EXPECT_EQ(Run("CarHandling", ("save " + std::string(201, 'a')).c_str()).find(kHandlingIncorrect) != std::string::npos, true);
    // Joining an empty name leaves a trailing separator, so the argument names a folder but no
    // file and is refused like a bad parameter.
    EXPECT_NE(Run("CarHandling", ("save " + (dir.path / "").string()).c_str()).find(kHandlingIncorrect), std::string::npos);
    // The folder "none" does not exist, so the name is accepted but the file cannot be opened.
    // That failure has a message of its own.
    EXPECT_NE(Run("CarHandling", ("save " + (dir.path / "none" / "x").string()).c_str()).find("Error Writting File\n"),
              std::string::npos);
    EXPECT_NE(Run("CarHandling", "sideways").find(kHandlingIncorrect), std::string::npos);
    qv_File_Shutdown();
}

// The first text has an unknown name, a good row, a header and a row behind the header. Expecting
// 12 and not 70 shows that reading went on past the first and stopped at the third.
TEST_F(HandlingTest, ApplyingASectionStopsAtTheNextHeaderAndPassesOverUnknownNames) {
    qvDynVehicle* v = Car();
    qvScript* script = qv_Scripting_FromString("NoSuchRow 5\nMaxSteeringAngle 12\n[next]\nMaxSteeringAngle 70\n");
    qv_Handling_ApplySection(v->lump, script);
    EXPECT_EQ(v->setup->Get(kQvVpMaxSteeringAngle), 12.0f);
    // The header is not consumed: the next ReadLine on the same script still returns it, so
    // whoever reads the following section finds its start.
    EXPECT_EQ(qv_Scripting_ReadLine(script), std::string("[next]"));  // left for the next reader
    qv_Scripting_Close(script);

    // The first line is 1119 characters long with its trailing spaces. The second is well formed,
    // yet the value stays at 12, so neither 13 nor 14 was applied.
    const std::string long_line = "MaxSteeringAngle 13" + std::string(1100, ' ') + "\nMaxSteeringAngle 14\n";
    script = qv_Scripting_FromString(long_line);
    qv_Handling_ApplySection(v->lump, script);
    EXPECT_EQ(v->setup->Get(kQvVpMaxSteeringAngle), 12.0f);  // the reader refused the line and the rest
    qv_Scripting_Close(script);
}

// The output is the rows that differ from the defaults, followed by the gear ratios and the torque
// points, which are written even when no row differs.
TEST_F(HandlingTest, WriteChangedListsRowsThatDifferFromTheDefaultsAndStaysInItsBuffer) {
    // The returned pointer is not needed: the car only has to exist so that there is a current
    // vehicle to write out.
    Car();
    char buffer[10000];
    const std::size_t plain = qv_Handling_WriteChanged(buffer, sizeof buffer);
    EXPECT_EQ(std::string(buffer).rfind("\nGearRatios 1 ", 0), 0u) << buffer;
    // The returned size is the text's length without its terminator.
    EXPECT_EQ(std::strlen(buffer), plain);
    Run("MaxSteeringAngle", "42.5");
    Run("Engine", "off");  // never listed
    qv_Handling_WriteChanged(buffer, sizeof buffer);
    // The changed row now stands in front of the blank line and the gears. Engine was switched off
    // as well but must not show up between them.
    EXPECT_EQ(std::string(buffer).rfind("MaxSteeringAngle 42.50\n\nGearRatios 1 ", 0), 0u) << buffer;
    EXPECT_NE(std::string(buffer).find("Torque 0 "), std::string::npos);

    char small[16];
    std::memset(small, 'x', sizeof small);
    // The function is told 8 of the array's 16 bytes: it writes 7 characters and the terminator.
    // Byte 8, the first one past the stated size, must keep its 'x'.
    EXPECT_EQ(qv_Handling_WriteChanged(small, 8), 7u);
    EXPECT_EQ(std::string(small), "MaxStee");
    EXPECT_EQ(small[8], 'x');
    // A null buffer is accepted whatever size comes with it, and nothing is reported as written.
    EXPECT_EQ(qv_Handling_WriteChanged(nullptr, 8), 0u);
}

// The console may run on its own thread while the game applies set-ups: the handling lock keeps the
// block whole for the reader (ThreadSanitizer checks this test).
TEST_F(HandlingTest, ConsoleWritesAndSetUpReadsShareTheHandlingLock) {
    // The car has had its set-up applied before the second thread starts, so both threads work on
    // a vehicle that is already complete.
    qvDynVehicle* v = AppliedCar();
    std::thread console([] {
        // Calls the console directly instead of through Run, which would also use the shared
        // Printed string and the test's expectations from this thread. The last pass has i = 199,
        // an odd number, so FrontGrip ends at 1.5.
        for (int i = 0; i < 200; ++i) qv_Console_ExecuteCommand("FrontGrip", i % 2 ? "1.5" : "2");
    });
    for (int i = 0; i < 200; ++i) qv_DynVehicle_ApplySetup(v, v->setup.get());
    // The join has to come before the last apply. Otherwise a later console write could change
    // FrontGrip after the grip was computed, and the final comparison would depend on timing.
    console.join();
    qv_DynVehicle_ApplySetup(v, v->setup.get());
    EXPECT_EQ(v->wheels[0].grip, v->wheels[0].baseGrip * v->setup->Get(kQvVpFrontGrip));
}

}  // namespace

// The network diagnostic console commands: what they print with no network layer (no session), and what
// they print, reset, set and send through the hooks a network layer installs (a double of it here).
namespace {

using qv_console_test::ConsoleTest;
using qv_console_test::Printed;

// A network layer as far as the commands see it.
struct FakeNetwork {
    // Returned by the player hook after the list has been filled in, so a test can hand out
    // players and a failure in the same call.
    int playersResult = 0;
    std::vector<qvNetConsolePlayer> players;
    std::vector<qvNetConsoleClass> classes;
    std::vector<qvNetConsoleMember> members;
    bool connected = true;
    int resets = 0;
    std::vector<std::pair<int, int>> options;
    std::vector<std::uint16_t> sent;
};
// The hooks capture nothing, so they reach the double through this one shared instance. It
// outlives a single test and is therefore reset in the fixture's SetUp.
FakeNetwork& Net() {
    static FakeNetwork net;
    return net;
}
// Filled by position, so the order of the lambdas must match the order of the struct's members.
// The session and settings hooks are not given here; MakeSessionHooks adds them to a copy.
const qvNetConsoleHooks kFakeHooks = {
    [](std::vector<qvNetConsolePlayer>& out) {
        out = Net().players;
        return Net().playersResult;
    },
    [](std::vector<qvNetConsoleClass>& out) { out = Net().classes; },
    [](std::vector<qvNetConsoleMember>& out) { out = Net().members; },
    [] { return Net().connected; },
    [] { ++Net().resets; },
    [](int option, int value, int) { Net().options.emplace_back(option, value); },
    [](std::uint16_t value) {
        Net().sent.push_back(value);
        return 0;
    },
};

// Registers the network commands but installs no hooks, which leaves each test to choose between
// no network layer and the double.
class NetConsoleTest : public ConsoleTest {
protected:
    void SetUp() override {
        ConsoleTest::SetUp();
        // Clears players, options, sent values and counters that an earlier test left in the
        // shared double.
        Net() = {};
        ASSERT_EQ(qv_NetConsole_RegisterCommands(), 0);
    }
    void TearDown() override {
        // The hooks are taken out first. The session fixture installs a table that is its own
        // member, so the console must not keep the pointer once the fixture is gone.
        qv_NetConsole_SetHooks(nullptr);
        ConsoleTest::TearDown();
    }
};

// The rule printed under the headings. The columns after the name are 8 characters wide, which is
// what the spaces in the expected tables add up to.
const std::string kDash = "@M" + std::string(72, '-') + "\n";

// No hooks are set, so each command has to cope on its own: the player list reports an error, the
// dump prints an empty table and the rest stay silent.
TEST_F(NetConsoleTest, WithoutANetworkLayerThereIsNoSession) {
    // Built from the error code, so the expectation follows the wording of the error table.
    const std::string error = std::string("Error: ") + qv_GetErrorString(kQvNetErrorNotConnected) + ".\n";
    EXPECT_EQ(Run("Net_Players"), error);
    EXPECT_EQ(Run("Net_DumpState", "clear"), "DD state cleared\n");
    // The two rules in a row are the one under the headings and the one above the totals, with no
    // class between them. The totals cover four of the five columns; usR has none.
    EXPECT_EQ(Run("Net_DumpState"), "Message class states:\n@Mname:                           #S:     #R:     bS:     bR:     "
                                     "usR:    \n" + kDash + kDash +
                                     "@M                       Totals:  0       0       0       0       \n"
                                     "Member states:\n" + kDash);
    EXPECT_EQ(Run("Net_Test", "ignore 3"), "");
    EXPECT_EQ(Run("Net_TraceLevel", "3"), "");
    const std::uint8_t breakId[] = {0x34, 0x12};
    qv_NetConsole_ReceiveDebugBreak(breakId, sizeof breakId);  // nothing to send it with
}

TEST_F(NetConsoleTest, PlayersThatAreNotLeavingAreListedUntilTheWalkEnds) {
    qv_NetConsole_SetHooks(&kFakeHooks);
    // The last field marks a player who is leaving: Bo has it set and is missing from the expected
    // output, while Cy differs from Anna only in not being local.
    Net().players = {{1, "Anna", true, false}, {2, "Bo", false, true}, {7, "Cy", false, false}};
    EXPECT_EQ(Run("Net_Players"), "id=1, name=\"Anna\", local=yes\nid=7, name=\"Cy\", local=no\n");
    // Players collected before the failure are still printed, and the error line comes after them.
    Net().playersResult = kQvNetErrorNotConnected;  // the session left the connected state on the way
    EXPECT_EQ(Run("Net_Players"), "id=1, name=\"Anna\", local=yes\nid=7, name=\"Cy\", local=no\nError: " +
                                      std::string(qv_GetErrorString(kQvNetErrorNotConnected)) + ".\n");
}

// Covers the class table with its sums, the member lines, and the difference between dumping and
// clearing. The file name argument does not keep the table from the console.
TEST_F(NetConsoleTest, DumpStateListsClassesWithTotalsAndMembersAndClearOnlyResets) {
    qv_NetConsole_SetHooks(&kFakeHooks);
    // The sums are easy to follow: 1 + 10 = 11, 2 + 20 = 22, 30 + 300 = 330 and 40 + 400 = 440.
    // The second class has an empty name and is shown as (unnamed).
    Net().classes = {{"Dynamics", 1, 2, 30, 40, 5}, {"", 10, 20, 300, 400, 6}};
    // Three members for three outcomes: an address with its players, one without an address that
    // prints just "(no players)", and a leaving one that is skipped.
    Net().members = {{true, "10.0.0.1:5", false, {"Anna", "Bo"}}, {false, "", false, {}}, {true, "gone", true, {"X"}}};
    const std::string table = Run("Net_DumpState", "dump.txt");
    EXPECT_NE(table.find("@MDynamics                        1       2       30      40      5       \n"), std::string::npos)
        << table;
    EXPECT_NE(table.find("@M(unnamed)                       10      20      300     400     6       \n"), std::string::npos);
    EXPECT_NE(table.find("Totals:  11      22      330     440     \n"), std::string::npos);
    EXPECT_NE(table.find("Member states:\n" + kDash + "10.0.0.1:5 - (Anna,Bo)\n(no players)\n"), std::string::npos);
    EXPECT_EQ(table.find("gone"), std::string::npos) << "a leaving member is passed over";
    // While not connected, the players of a member are left out even though the hook still lists
    // them.
    Net().connected = false;
    EXPECT_NE(Run("Net_DumpState").find("10.0.0.1:5 - (no players)\n"), std::string::npos);
    // Two dumps have run by now and neither may have reset the counters; the reset comes from the
    // word clear alone, in capitals or not.
    EXPECT_EQ(Net().resets, 0);
    EXPECT_EQ(Run("Net_DumpState", "CLEAR"), "DD state cleared\n");
    EXPECT_EQ(Net().resets, 1);
}

// The commands that do nothing come first, while the option list is still empty, so one stray call
// would be seen at once.
TEST_F(NetConsoleTest, TestIgnoreSetsTheTwoOptionsAndAnythingElseNothing) {
    qv_NetConsole_SetHooks(&kFakeHooks);
    EXPECT_EQ(Run("Net_Test"), "Must specify at least the name of the test.\n");
    for (const char* args : {"ignore", "ignore x", "other 3"}) {
        EXPECT_EQ(Run("Net_Test", args), "") << args;
        EXPECT_TRUE(Net().options.empty()) << args;
    }
    EXPECT_EQ(Run("Net_Test", "IGNORE 3"), "");
    // One command makes two calls, in this order: the typed 3 goes to option 6, then option 15 is
    // set to 1.
    EXPECT_EQ(Net().options, (std::vector<std::pair<int, int>>{{6, 3}, {15, 1}}));
}

// The answer is zero and a received zero is dropped, so two machines cannot keep answering each
// other.
TEST_F(NetConsoleTest, ADebugBreakIsAnsweredWithZeroAndZeroIsIgnored) {
    qv_NetConsole_SetHooks(&kFakeHooks);
    const std::uint8_t zero[] = {0, 0};
    qv_NetConsole_ReceiveDebugBreak(zero, sizeof zero);
    // One byte is too short for the 16-bit value. It is not zero, so it is the length that makes
    // the message be ignored.
    const std::uint8_t shortPayload[] = {0xFF};
    qv_NetConsole_ReceiveDebugBreak(shortPayload, sizeof shortPayload);
    EXPECT_TRUE(Net().sent.empty());
    const std::uint8_t breakId[] = {0x00, 0x80};  // bit 15 only: the value is read least significant bit first
    qv_NetConsole_ReceiveDebugBreak(breakId, sizeof breakId);
    EXPECT_EQ(Net().sent, (std::vector<std::uint16_t>{0}));
}

TEST_F(NetConsoleTest, TheCommandsAreRegisteredOnceWithTheirHelp) {
    // The second registration, as the fixture has made the first; it must succeed without adding
    // anything.
    EXPECT_EQ(qv_NetConsole_RegisterCommands(), 0);
    int count = 0;
    // Counts by walking the list, because a search by name would be satisfied with one match and
    // could not reveal a duplicate.
    for (int k = 0; k < qv_Console_GetCommandCount(); ++k) count += qv_Console_GetCommand(k)->name == "Net_Players" ? 1 : 0;
    EXPECT_EQ(count, 1);
    ASSERT_NE(qv_Console_FindCommand("Net_TraceLevel"), nullptr);
    EXPECT_EQ(qv_Console_FindCommand("Net_TraceLevel")->help, "Net_TraceLevel <i>\nSet debug trace level (0=none, 3=max).");
    EXPECT_EQ(qv_Console_FindCommand("Net_DumpState")->help, "Net_DumpState [filename]\nDump internal DD state info.");
}


// The rest of the network layer as the session, settings and test commands see it.
struct FakeSessionLayer {
    std::vector<std::string> connections;
    std::vector<std::string> sessions;
    // As the tests use it: 1 is no connection, 2 a running connection and 3 an active session.
    int state = 1;
    int startResult = 0;
    std::vector<std::string> calls;  // what reached the layer, in order
    int lag = 0;
    int port = 5000;
    // Starts at -1, which none of the display words produce, so the first mode that arrives is
    // seen as a change.
    int showMode = -1;
    std::string broadcast = "Address Format Error!";
    bool haveRemoteMember = true;
    std::vector<std::pair<int, std::uint32_t>> guaranteeTests;
};
// Shared between tests for the same reason as the network double: the lambdas below capture
// nothing and need a fixed place to record their calls.
FakeSessionLayer& Layer() {
    static FakeSessionLayer layer;
    return layer;
}
// Starts from the basic hooks and adds the session, player and settings ones. Most of them note
// their call as text, so a test can compare both what reached the layer and in which order.
qvNetConsoleHooks MakeSessionHooks() {
    qvNetConsoleHooks h = kFakeHooks;
    h.list_connections = [](std::vector<std::string>& out) {
        out = Layer().connections;
        return 0;
    };
    // Receives a zero-based index: the typed 2 arrives as 1.
    h.start_connection = [](int i) {
        Layer().calls.push_back("start " + std::to_string(i));
        return Layer().startResult;
    };
    h.stop_connection = [] {
        Layer().calls.push_back("stop");
        return 0;
    };
    h.get_state = [] { return Layer().state; };
    h.list_sessions = [](std::vector<std::string>& out) {
        out = Layer().sessions;
        return 0;
    };
    h.create_session = [](const std::string& name, std::uint16_t players) {
        Layer().calls.push_back("create " + name + " " + std::to_string(players));
        return 0;
    };
    h.join_session = [](int i) {
        Layer().calls.push_back("join " + std::to_string(i));
        return 0;
    };
    h.leave_session = [] {
        Layer().calls.push_back("leave");
        return 0;
    };
    h.create_player = [](const std::string& name) {
        Layer().calls.push_back("player " + name);
        return 0;
    };
    // Fails on each call, so the printing of a player error can be tested without further set-up.
    h.destroy_player = [](int handle) {
        Layer().calls.push_back("destroy " + std::to_string(handle));
        return 201;
    };
    h.add_lost_time = [](int ms) { Layer().calls.push_back("lost " + std::to_string(ms)); };
    // With no remote member nothing is recorded and false is returned, which the command takes as
    // "not started".
    h.guarantee_test = [](int n, std::uint32_t sequence) {
        if (!Layer().haveRemoteMember) return false;
        Layer().guaranteeTests.emplace_back(n, sequence);
        return true;
    };
    h.get_port = [] { return Layer().port; };
    h.set_port = [](std::uint16_t port) { Layer().port = port; };
    h.broadcast_text = [] { return Layer().broadcast; };
    h.set_broadcast = [](const std::uint8_t ip[4], std::uint16_t port) {
        Layer().broadcast = std::to_string(ip[0]) + "." + std::to_string(ip[1]) + "." + std::to_string(ip[2]) + "." +
                            std::to_string(ip[3]) + ":" + std::to_string(port);
    };
    h.set_show_mode = [](int mode) { Layer().showMode = mode; };
    h.get_controls_lag = [] { return Layer().lag; };
    h.set_controls_lag = [](int frames) { Layer().lag = frames; };
    return h;
}

// Adds the session layer on top of the basic network fixture. The base's TearDown removes the
// hooks while this object, and so its table, still exists.
class NetSessionConsoleTest : public NetConsoleTest {
protected:
    void SetUp() override {
        NetConsoleTest::SetUp();
        Layer() = {};
        hooks = MakeSessionHooks();
        ASSERT_EQ(qv_NetConsole_Register(), 0);  // forgets the lists a test before made
        qv_NetConsole_SetHooks(&hooks);
    }
    // Kept as a member because the console is given its address: a local in SetUp would be gone
    // before the first command runs.
    qvNetConsoleHooks hooks{};
};

std::string ErrorLine(int code) { return std::string("Error: ") + qv_GetErrorString(code) + ".\n"; }

// With two entries listed, 1 and 2 are good, 3 is taken as a sign of an old list, and 0 or 4 and
// above are simply invalid.
TEST_F(NetSessionConsoleTest, ConnectionsArePickedFromTheLastListingAndOnePastItsEndIsOutOfDate) {
    EXPECT_EQ(Run("Net_StartConnection", "1"), "Error: You must use 'EnumConnections' first.\n");
    Layer().connections = {"Local network", "Online lobby"};
    EXPECT_EQ(Run("Net_EnumConnections"), "1) Local network\n2) Online lobby\n");
    struct Case {
        const char* args;
        std::string printed;
    } cases[] = {
        {"0", "Error: Invalid connection index.\n"},
        {"4", "Error: Invalid connection index.\n"},
        {"3", "Error: Out of date connection list?\n"},
        {"x", "Error: Invalid args.\n"},
        {"", "Error: Invalid args.\n"},
        {"2", "Attempting to start connection: Online lobby\nConnection started.\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(Run("Net_StartConnection", c.args), c.printed) << c.args;
    EXPECT_EQ(Layer().calls, (std::vector<std::string>{"start 1"})) << "only the good index reaches the layer";
    // A result other than 0 counts as a failure. The attempt is announced first, so both lines are
    // printed.
    Layer().startResult = 123;
    EXPECT_EQ(Run("Net_StartConnection", "1"), "Attempting to start connection: Local network\n" + ErrorLine(123));
    EXPECT_EQ(Run("Net_StopConnection"), "Connection stopped.\n");
    // After an empty listing the number 1 is one past the end, so it is answered as out of date.
    // It is no longer "use EnumConnections first", since a listing has been made.
    Layer().connections.clear();
    EXPECT_EQ(Run("Net_EnumConnections"), "No available connections.\n");
    EXPECT_EQ(Run("Net_StartConnection", "1"), "Error: Out of date connection list?\n");
}

TEST_F(NetSessionConsoleTest, SessionsAreListedOnlyOnceAConnectionRunsAndJoinedByPosition) {
    Layer().sessions = {"Race A"};
    // The refused listing does not count as one: joining right after it still asks for
    // EnumSessions first.
    EXPECT_EQ(Run("Net_EnumSessions"), ErrorLine(kQvNetErrorNotConnected)) << "state 1: no connection";
    EXPECT_EQ(Run("Net_JoinSession", "1"), "Error: You must use 'EnumSessions' first.\n");
    Layer().state = 2;
    EXPECT_EQ(Run("Net_EnumSessions"), "1) Race A\n");
    EXPECT_EQ(Run("Net_JoinSession", "2"), "Error: Out of date session list?\n");
    EXPECT_EQ(Run("Net_JoinSession", "1"), "Attempting to join session: Race A\nSession joined.\n");
    Layer().sessions.clear();
    EXPECT_EQ(Run("Net_EnumSessions"), "No available sessions.\n");
    EXPECT_EQ(Run("Net_LeaveSession"), "Left session.\n");
    EXPECT_EQ(Layer().calls, (std::vector<std::string>{"join 0", "leave"}));
}

// Session creation needs a name and a number, no more and no less; player creation needs a name
// and, beyond that, state 3.
TEST_F(NetSessionConsoleTest, SessionsAndPlayersAreMadeOnlyWithTheirArgumentsAndPlayersOnlyInASession) {
    for (const char* args : {"", "Race", "Race x", "Race 4 more"}) {
        EXPECT_EQ(Run("Net_CreateSession", args), "Invalid arguments.\n") << args;
    }
    EXPECT_EQ(Run("Net_CreateSession", "Race 8"), "Session created.\n");
    const std::string longName(200, 'n');
    // Both arguments are too large. The 200-character name is cut to 127, and 65544 does not fit
    // 16 bits: 65544 - 65536 = 8 players remain.
    Run("Net_CreateSession", (longName + " 65544").c_str());
    EXPECT_EQ(Run("Net_CreatePlayer", "Anna"), ErrorLine(kQvNetErrorNotConnected)) << "no active session";
    EXPECT_EQ(Run("Net_CreatePlayer"), "Invalid arguments.\n");
    EXPECT_EQ(Run("Net_DestroyPlayer", "one"), "Invalid arguments.\n");
    // From here on a session is active. The player call that failed a few lines above with the
    // same name now reaches the layer.
    Layer().state = 3;
    EXPECT_EQ(Run("Net_CreatePlayer", "Anna"), "") << "only failures print";
    EXPECT_EQ(Run("Net_DestroyPlayer", "4"), ErrorLine(201));
    EXPECT_EQ(Layer().calls, (std::vector<std::string>{"create Race 8", "create " + std::string(127, 'n') + " 8",
                                                      "player Anna", "destroy 4"}))
        << "names are cut to 127 characters and the player count to 16 bits";
}

// The rows run in order on one layer, so a query shows what the accepted rows before it left. The
// lag takes 49 but neither 0 nor 50. A port of 70000 does not fit 16 bits and is passed over
// without a message. A malformed address, be it three parts, a part above 255 or trailing text,
// prints the address still in force.
TEST_F(NetSessionConsoleTest, SettingsCommandsCheckTheirValuesAndShowWhatIsSet) {
    struct Case {
        const char* command;
        const char* args;
        std::string printed;
    } cases[] = {
        {"Net_ControlsLag", "50", "Error"},
        {"Net_ControlsLag", "0", "Error"},
        {"Net_ControlsLag", "lag", "Error"},
        {"Net_ControlsLag", "49", ""},
        {"Net_ControlsLag", "", "NetControlsLag 49"},
        {"Net_PortNumber", "", "Port 5000\n"},
        {"Net_PortNumber", "70000", ""},
        {"Net_PortNumber", "5123", ""},
        {"Net_PortNumber", "", "Port 5123\n"},
        {"Net_BroadcastAddress", "", "Address:Address Format Error!\n"},
        {"Net_BroadcastAddress", "10.0.0.255:5000", "Address:10.0.0.255:5000\n"},
        {"Net_BroadcastAddress", "10.0.0:5000", "Address:10.0.0.255:5000\n"},
        {"Net_BroadcastAddress", "300.0.0.1:5000", "Address:10.0.0.255:5000\n"},
        {"Net_BroadcastAddress", "10.0.0.1:5000x", "Address:10.0.0.255:5000\n"},
        {"Net_BroadcastAddress", "", "Address:10.0.0.255:5000\n"},
        {"Net_BundleDelay", "", "Delay = 0ms\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(Run(c.command, c.args), c.printed) << c.command << " " << c.args;
    EXPECT_EQ(Layer().lag, 49);
    // Case does not matter, and an unknown word gives mode 0, just as OFF does. OFF therefore
    // comes after a non-zero mode, where its effect can be seen.
    const std::pair<const char*, int> shows[] = {{"Bandwidth", 3}, {"packets", 1}, {"Delay", 2}, {"OFF", 0}, {"x", 0}};
    for (const auto& [word, mode] : shows) {
        EXPECT_EQ(Run("Net_Show", word), "");
        EXPECT_EQ(Layer().showMode, mode) << word;
    }
    EXPECT_EQ(Run("Net_RecordPacketContents"), "");
    EXPECT_EQ(Net().options, (std::vector<std::pair<int, int>>{{kQvNetOptionBundleDump, 1}}));
}

// The first two starts pass sequences 0 and 100, a step of 100 for a start that succeeded. The
// refused arguments before them have not moved it.
TEST_F(NetSessionConsoleTest, TheGuaranteeTestAdvancesItsSequenceOnlyWhenItStarts) {
    for (const char* args : {"", "0", "4", "x"}) EXPECT_EQ(Run("Net_GuaranteeTest", args), "") << args;
    EXPECT_EQ(Run("Net_GuaranteeTest", "2"), "Starting Guarantee Test\n");
    EXPECT_EQ(Run("Net_GuaranteeTest", "3"), "Starting Guarantee Test\n");
    Layer().haveRemoteMember = false;
    EXPECT_EQ(Run("Net_GuaranteeTest", "1"), "");
    EXPECT_EQ(Layer().guaranteeTests, (std::vector<std::pair<int, std::uint32_t>>{{2, 0}, {3, 100}}));
    Run("Net_LostTime", "250");
    Run("Net_LostTime", "soon");
    // A negative time is a number and is passed on as it is; the word before it is not and never
    // reaches the layer.
    Run("Net_LostTime", "-40");
    EXPECT_EQ(Layer().calls, (std::vector<std::string>{"lost 250", "lost -40"}));
}

TEST_F(NetSessionConsoleTest, RegistrationListsTheTwentyOneCommandsInOrderAndSetsTheTraceLevel) {
    const char* names[] = {"Net_EnumConnections", "Net_StartConnection", "Net_StopConnection", "Net_EnumSessions",
                           "Net_CreateSession", "Net_JoinSession", "Net_LeaveSession", "Net_CreatePlayer",
                           "Net_DestroyPlayer", "Net_Players", "Net_TraceLevel", "Net_DumpState", "Net_Test",
                           "Net_LostTime", "Net_BundleDelay", "Net_GuaranteeTest", "Net_PortNumber",
                           "Net_BroadcastAddress", "Net_Show", "Net_RecordPacketContents", "Net_ControlsLag"};
    // Set to 0 first, so the 3 read afterwards must come from the registration and not from an
    // earlier test.
    qv_NetConsole_SetTraceLevel(0);
    ASSERT_EQ(qv_NetConsole_Register(), 0);
    EXPECT_EQ(qv_NetConsole_GetTraceLevel(), 3);
    int previous = -1;
    for (const char* name : names) {
        int index = -1;
        for (int k = 0; k < qv_Console_GetCommandCount(); ++k) {
            if (qv_Console_GetCommand(k)->name == name) index = k;
        }
        ASSERT_GE(index, 0) << name;
        // Compares positions instead of expecting consecutive ones, so other commands may stand
        // between these while their order is still fixed.
        EXPECT_GT(index, previous) << name;
        previous = index;
    }
    EXPECT_EQ(qv_Console_FindCommand("Net_EnumConnections")->help, "Net_EnumSessions\nLists available connections.");
    EXPECT_EQ(qv_Console_FindCommand("Net_ControlsLag")->help,
              "Net_ControlsLag\nControl lad in dynamics frames. Used to reduce net rewinds");
}

}  // namespace

// The tyre graph: its console command, the rows it draws into its image, and the value collector.
namespace {

using qv_console_test::ConsoleTest;

// The same text as the handling console's message, declared again because each section keeps its
// names in its own unnamed namespace.
constexpr const char* kGraphIncorrect = "Incorrect parameters\n";

class TyreGraphTest : public ConsoleTest {
protected:
    void SetUp() override {
        ConsoleTest::SetUp();
        ASSERT_EQ(qv_TyreGraph_RegisterCommand(), 0);
    }
    // Copies a trace out by the number used on the command line, counted from 1, so later commands
    // do not alter a copy a test holds.
    qvTyreGraphTrace Trace(int index) {
        qvTyreGraphTrace t;
        EXPECT_TRUE(qv_TyreGraph_GetTrace(index, &t));
        return t;
    }
};

// With a headless graphics device, as the game has one (the image itself keeps its pixels on the CPU
// side, so the graph also draws without one); closed again at the end, after the display lets go of
// its image.
class TyreGraphDrawTest : public TyreGraphTest {
protected:
    // The image maps, the texture limits and the device are ready before the base registers the
    // graph's command, so an image made by any later command finds them in place.
    void SetUp() override {
        qv_ImageMaps_Open();
        qv_TextureLimits_Reset();
        QV::GraphicSystem::Get()->GetRenderDevice()->CreateDevice(QVD3D_FEATURE_LEVEL_11_0);
        TyreGraphTest::SetUp();
    }
    void TearDown() override {
        // Has to run before the graphic system is destroyed, while the image can still be
        // released. The base's TearDown calls it again, when nothing is left to release.
        qv_TyreGraph_Shutdown();
        QV::GraphicSystem::Destroy();
        qv_TextureLimits_Reset();
        TyreGraphTest::TearDown();
    }
    // The row's pixels (0xAARRGGBB), read under a lock.
    std::vector<std::uint32_t> Row(int y) {
        std::vector<std::uint32_t> pixels;
        qvImage* image = qv_TyreGraph_GetImage();
        // With no image or a failed lock the result is empty, and ColumnsOf then finds no columns.
        if (!image || qv_Image_LockWhole(image, kQvImageLockWrite) != 0) return pixels;
        for (int x = 0; x < kQvTyreGraphSize; ++x) {
            std::uint8_t a, r, g, b;
            qv_Image_GetPixel(image, x, y, &a, &r, &g, &b);
            // Widened to 32 bits before shifting: alpha shifted by 24 as a plain int could run
            // into the sign bit.
            pixels.push_back(std::uint32_t{a} << 24 | std::uint32_t{r} << 16 | std::uint32_t{g} << 8 | b);
        }
        qv_Image_UnlockWhole(image);
        return pixels;
    }
    // The columns of a row painted in the colour.
    std::vector<int> ColumnsOf(int y, std::uint32_t colour) {
        std::vector<int> columns;
        const std::vector<std::uint32_t> row = Row(y);
        for (int x = 0; x < static_cast<int>(row.size()); ++x) {
            if (row[x] == colour) columns.push_back(x);
        }
        return columns;
    }
};

// Goes through the forms of the command: usage, the state of one graph, several graphs at once,
// and single properties. It ends with the refusals.
TEST_F(TyreGraphTest, TheCommandShowsAndChoosesTraces) {
    const std::string usage = Run("TyreGraph");
    EXPECT_EQ(usage.rfind("TyreGraph <graph_index> <command> <data>\n<graph_index>  = 1-8\n", 0), 0u) << usage;
    EXPECT_NE(usage.find("curvature long_slip1 long_slip2 long_slip3 long_slip4 lat_slip1 \n   lat_slip2"),
              std::string::npos)
        << usage;
    EXPECT_EQ(Run("TyreGraph", "3"), "type = off\ncolour = 0,0,255\nmin = 0.00\nmax = 0.00\n");
    EXPECT_EQ(Run("TyreGraph", "9"), kGraphIncorrect);
    EXPECT_EQ(Run("TyreGraph", "on"), "");

    // Each digit picks a graph, and the type moves on by one for each: long_slip1 is type 2, so
    // graphs 1 to 4 get types 2 to 5. The bounds of -1.2 and 1.2 come with the type.
    EXPECT_EQ(Run("TyreGraph", "1234 type long_slip1"), "");
    for (int graph = 1; graph <= 4; ++graph) {
        const qvTyreGraphTrace t = Trace(graph);
        EXPECT_EQ(t.type, graph + 1) << graph;
        EXPECT_EQ(t.lower, -1.2f);
        EXPECT_EQ(t.upper, 1.2f);
    }
    EXPECT_EQ(Run("TyreGraph", "3"), "type = long_slip3\ncolour = 0,0,255\nmin = -1.20\nmax = 1.20\n");
    // An unknown value name gives no message and leaves the graph off.
    EXPECT_EQ(Run("TyreGraph", "5 type NoSuchValue"), "");
    EXPECT_EQ(Trace(5).type, 0);
    EXPECT_EQ(Run("TyreGraph", "8 type slippageY_4"), "");
    EXPECT_EQ(Trace(8).type, 37);

    // The colour "r,g,b" stays one argument; it names the first graph only.
    EXPECT_EQ(Run("TyreGraph", "23 colour 255,0,128"), "");
    // Opaque alpha, red 255, green 0 and blue 128 add up to 0xFFFF0080. Graph 3 was named too but
    // keeps its blue.
    EXPECT_EQ(Trace(2).colour, 0xFF000000u + 255u * 65536u + 128u);
    EXPECT_EQ(Trace(3).colour, 0xFF0000FFu);
    EXPECT_EQ(Run("TyreGraph", "4 min -3"), "");
    EXPECT_EQ(Run("TyreGraph", "4 max 7.5"), "");
    EXPECT_EQ(Trace(4).lower, -3.0f);
    EXPECT_EQ(Trace(4).upper, 7.5f);
    EXPECT_EQ(Run("TyreGraph", "4 wobble 1"), kGraphIncorrect);

    // Unlike colour, off goes to each digit: graphs 1 and 2 are cleared while graph 3 keeps type
    // 4, long_slip3.
    EXPECT_EQ(Run("TyreGraph", "12 off"), "");
    EXPECT_EQ(Trace(1).type, 0);
    EXPECT_EQ(Trace(2).type, 0);
    EXPECT_EQ(Trace(3).type, 4);
    EXPECT_EQ(Run("TyreGraph", "3x off"), kGraphIncorrect);  // trace 3 is off before the bad digit
    EXPECT_EQ(Trace(3).type, 0);
    // "on" is accepted as a word by itself but not for a single graph.
    EXPECT_EQ(Run("TyreGraph", "4 on"), kGraphIncorrect);

    // One argument too many, passed straight to the handler through writable arrays, so its own
    // count check is what answers.
    char a[] = "1", b[] = "type", c[] = "speed", d[] = "extra";
    char* four[] = {a, b, c, d};
    qv_console_test::Printed().clear();
    qv_TyreGraph_Command(4, four);
    EXPECT_EQ(qv_console_test::Printed(), kGraphIncorrect);
}

// Values run against the columns: for -50 .. 50, the value 50 lands in column 0 and -50 in column
// 255. Each step fills one row and moves the cursor down.
TEST_F(TyreGraphDrawTest, ATraceRunsFromTheUpperBoundOnTheLeftToTheLowerOnTheRight) {
    Run("TyreGraph", "1 type speed");     // -50 .. 50, red
    Run("TyreGraph", "2 type accx");      // -20 .. 20, green
    Run("TyreGraph", "2 min 5");
    Run("TyreGraph", "2 max 5");          // equal bounds: never drawn
    ASSERT_NE(qv_TyreGraph_GetImage(), nullptr);
    // The background is the same red as the first trace. Finding red in a single column after a
    // step therefore also proves that the rest of the row was painted over.
    EXPECT_EQ(Row(10)[100], 0xFFFF0000u);  // the background

    float values[kQvTyreGraphValues] = {};
    // Entry 29 is what the speed trace reads and entry 25 what accx reads. The second is given 5,
    // exactly its two equal bounds, and still must not appear.
    values[29] = 50.0f;
    values[25] = 5.0f;
    qv_TyreGraph_DrawStep(values);
    EXPECT_EQ(ColumnsOf(0, 0xFFFF0000u), std::vector<int>{0});
    EXPECT_TRUE(ColumnsOf(0, 0xFF00FF00u).empty());
    // A drawn row is cleared to half-transparent black before the traces go on top.
    EXPECT_EQ(Row(0)[128], 0x80000000u);
    EXPECT_EQ(qv_TyreGraph_GetCursor(), 1);
    EXPECT_EQ(Row(1)[7], 0xFFFFFFFFu);  // the next row is marked

    // From the left edge to the right: the row joins the previous column to the new one.
    values[29] = -50.0f;
    qv_TyreGraph_DrawStep(values);
    const std::vector<int> joined = ColumnsOf(1, 0xFFFF0000u);
    ASSERT_FALSE(joined.empty());
    // The joining line starts one past the old column, so from 0 to 255 it covers 1 to 255.
    EXPECT_EQ(joined.front(), 1);
    EXPECT_EQ(joined.back(), 255);
    qv_TyreGraph_DrawStep(values);
    // With the value unchanged there is nothing to join, and a single pixel is left.
    EXPECT_EQ(ColumnsOf(2, 0xFFFF0000u), std::vector<int>{255});
}

// Collecting gathers the car's values, corrects the slips of unloaded wheels and draws one row, so
// the results can be read from both the wheels and the image.
TEST_F(TyreGraphDrawTest, TheCollectorGraphsTheVehiclesValuesAndZeroesUnloadedSlips) {
    qvDynVehicle* v = Car();
    Run("TyreGraph", "1 type speed");        // red
    Run("TyreGraph", "2 type slippageX_1");  // green
    Run("TyreGraph", "3 type long_slip1");   // blue, drawn last
    // The length is sqrt(30 * 30 + 40 * 40) = 50, so the speed trace must sit in column 0.
    v->body->velocity = {30.0f, 0.0f, 40.0f};  // 50 m/s: the upper bound
    v->wheels[0].load = 0.0f;
    // Without the correction 1.2 would be the upper bound and be drawn in column 0. The zero is
    // written back into the wheel itself, while wheel 1, which carries load, keeps its slip.
    v->wheels[0].longSlip = 1.2f;
    v->wheels[1].load = 100.0f;
    v->wheels[1].latSlip = 0.3f;
    qv_TyreGraph_CollectValues(v);
    EXPECT_EQ(v->wheels[0].longSlip, 0.0f);
    EXPECT_EQ(v->wheels[1].latSlip, 0.3f);
    EXPECT_EQ(ColumnsOf(0, 0xFFFF0000u), std::vector<int>{0});
    // long_slip1 is 0 now: the middle of -1.2 .. 1.2, joined from the left edge.
    const std::vector<int> slip = ColumnsOf(0, 0xFF0000FFu);
    ASSERT_FALSE(slip.empty());
    EXPECT_EQ(slip.front(), 1);
    EXPECT_EQ(slip.back(), 128);
    // The slippage entries are never filled: they read 0, the middle of their range.
    Run("TyreGraph", "13 off");
    qv_TyreGraph_CollectValues(v);
    // Row 0 already had this trace at 128, hidden under the blue one drawn later. With the others
    // off and no change in value, one green pixel remains.
    EXPECT_EQ(ColumnsOf(1, 0xFF00FF00u), std::vector<int>{128});
}

// Creating twice must return the same image, and clearing must drop it.
TEST_F(TyreGraphDrawTest, TheReplayPanelIsMadeOnceAndDrawnWithAGraphicsDevice) {
    ASSERT_EQ(qv_AR_CreateDiagnosticsPanel(), 0);
    qvImage* panel = qv_AR_GetDiagnosticsPanel();
    ASSERT_NE(panel, nullptr);
    EXPECT_STREQ(qv_Image_GetName(panel), "AR_Diagnostics");
    EXPECT_EQ(panel->width.load(), 170);
    EXPECT_EQ(panel->height.load(), 84);
    EXPECT_EQ(qv_AR_CreateDiagnosticsPanel(), 0);
    EXPECT_EQ(qv_AR_GetDiagnosticsPanel(), panel);
    qv_AR_DrawDiagnosticsPanel();
    qv_AR_ClearDiagnosticsPanel();
    EXPECT_EQ(qv_AR_GetDiagnosticsPanel(), nullptr);
    qv_AR_DrawDiagnosticsPanel();  // nothing to draw
}

TEST_F(TyreGraphTest, WithoutAGraphicsDeviceThereIsNoReplayPanel) {
    // Refused with a non-zero result, and no half-made panel is left for the getter to return.
    EXPECT_EQ(qv_AR_CreateDiagnosticsPanel(), 10);
    EXPECT_EQ(qv_AR_GetDiagnosticsPanel(), nullptr);
}

}  // namespace

namespace {

// Where the developer displays land on a 1280 x 720 screen: the replay panel at the right edge, half-way
// down (and emptied after each draw), the tyre graph centred 140 pixels in from the bottom-left corner.
class DisplaysOnScreenTest : public qv_2d_test::Open2D {};

// This fixture belongs to the 2D drawing tests, so the console, the displays and the graphics
// device are opened and closed in the body itself.
TEST_F(DisplaysOnScreenTest, ThePanelAndTheGraphAreDrawnWhereTheyBelong) {
    ASSERT_TRUE(QV::GraphicSystem::Get()->GetRenderDevice()->CreateDevice(QVD3D_FEATURE_LEVEL_11_0) == 0);
    ASSERT_EQ(qv_AR_CreateDiagnosticsPanel(), 0);
    qvImage* panel = qv_AR_GetDiagnosticsPanel();
    ASSERT_EQ(qv_Image_LockWhole(panel, kQvImageLockWrite), 0);
    // One visible pixel is planted so that the emptying after the draw has something to remove.
    qv_Image_SetPixel(panel, 5, 5, 0xFF, 0x12, 0x34, 0x56);
    qv_Image_UnlockWhole(panel);
    qv_AR_DrawDiagnosticsPanel();
    qv_Console_Init();
    // Run without arguments, the command prints its usage, which is why the console is initialised
    // just before it.
    ASSERT_EQ(qv_TyreGraph_Command(0, nullptr), 0);  // makes the graph's image
    qv_TyreGraph_ScreenDraw();
    std::vector<qv2DCommand> commands;
    for (const qv_2d_test::SeenList& list : qv_2d_test::DrainLists())
        commands.insert(commands.end(), list.commands.begin(), list.commands.end());
    // One command for each display, in the order they were drawn: the panel first, then the graph.
    ASSERT_EQ(commands.size(), 2u);
    const auto panelCorner = qv_2d_test::VerticesOf<qv2DVertexTwoTextures>(commands[0].vertexData);
    ASSERT_FALSE(panelCorner.empty());
    // The panel is 170 pixels wide, so starting 172 from the right leaves a gap of 2. Its top is
    // at half the height, 720 / 2 = 360.
    EXPECT_FLOAT_EQ(panelCorner[0].x, 1280.0f - 172.0f);
    EXPECT_FLOAT_EQ(panelCorner[0].y, 360.0f);
    EXPECT_EQ(commands[0].textureImage, panel);
    const auto graphCorner = qv_2d_test::VerticesOf<qv2DVertexTwoTextures>(commands[1].vertexData);
    ASSERT_FALSE(graphCorner.empty());
    // Centred on the point, so the 256-pixel image stays on screen, 12 pixels from the corner's edges.
    EXPECT_FLOAT_EQ(graphCorner[0].x, 140.0f - 128.0f);
    // The top is at 452 and the bottom at 452 + 256 = 708, which leaves 12 of the 720 rows below
    // it.
    EXPECT_FLOAT_EQ(graphCorner[0].y, 720.0f - 140.0f - 128.0f);
    // Starts at 1 so that the zeros checked below must have been read from the image.
    std::uint8_t a = 1, r = 1, g = 1, b = 1;
    ASSERT_EQ(qv_Image_LockWhole(panel, kQvImageLockWrite), 0);
    qv_Image_GetPixel(panel, 5, 5, &a, &r, &g, &b);
    qv_Image_UnlockWhole(panel);
    EXPECT_EQ(a | r | g | b, 0) << "the panel is emptied for the next frame";
    // The panel and the graph's image are released while the graphic system still exists; it is
    // destroyed after them.
    qv_AR_ClearDiagnosticsPanel();
    qv_TyreGraph_Shutdown();
    qv_Console_ResetState();
    QV::GraphicSystem::Destroy();
    qv_TextureLimits_Reset();
}

}  // namespace

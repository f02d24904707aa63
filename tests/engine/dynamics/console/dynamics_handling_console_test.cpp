// The handling console: the parameter rows, the engine commands, saving and applying handling texts,
// the current vehicle, and the material, mass, thrust and gravity commands.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

#include "dynamics_ConsoleSupport.h"
#include "engine/content/lump/qv_Lump.h"
#include "engine/content/model/qv_Material.h"
#include "engine/dynamics/console/qv_HandlingRows.h"
#include "engine/dynamics/vehicle/qv_DynVehicle.h"
#include "engine/dynamics/vehicle/qv_SurfaceBumps.h"
#include "engine/files/io/qv_FileIO.h"
#include "engine/files/textscript/qv_Scripting.h"
#include "engine/physics/core/qv_PhysicsBody.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/physics/substances/qv_Substances.h"
#include "support/temp_folder.h"

namespace {

using qv_console_test::ConsoleTest;
using qv_console_test::Printed;

// Most checks compare this text by equality, newline included. The CarHandling checks look for it
// with find instead, as that command may print other text around it.
constexpr const char* kHandlingIncorrect = "Incorrect parameters\n";

// Every test starts from a console prepared by the base fixture, with the handling commands
// registered on top. Tests then drive the code through Run, which hands back the printed text, and
// look at the vehicle made by Car(). The handling code also keeps state outside the fixture, such
// as the current lump, the lookup and the shown material, so tests that change it need care about
// what they leave set.
class HandlingTest : public ConsoleTest {
protected:
    void SetUp() override {
        ConsoleTest::SetUp();
        qv_DynVehicle_RegisterConsoleCommands();
    }
    // The reference points into the block that the vehicle holds, so it must not be used once that
    // vehicle is gone.
    qvDynVehicleSetup& Setup(qvDynVehicle* v) { return *v->setup; }
};

TEST_F(HandlingTest, RegistrationAddsEveryCommandOnceAndAFirstRunWithOtherArgumentsIsRefused) {
    ASSERT_NE(qv_Console_FindCommand("CarHandling"), nullptr);
    for (const char* name : {"WhatMaterialAmIOn", "SetMaterial", "Gravity", "DriveType", "VehicleMass", "VehicleThrust",
                             "WheelMass", "NumGears", "GearRatios", "Torque"}) {
        EXPECT_NE(qv_Console_FindCommand(name), nullptr) << name;
    }
    // The count is what reveals a duplicate: a lookup by name would succeed just as well with two
    // entries of the same name.
    const int count = qv_Console_GetCommandCount();
    qv_DynVehicle_RegisterConsoleCommands();
    EXPECT_EQ(qv_Console_GetCommandCount(), count);
    EXPECT_EQ(qv_Console_FindCommand("GearBox")->help, "GearBox\nM = manual, A = automatic");

    // A console that has not listed the rows yet refuses "CarHandling save" until a plain run.
    qv_Handling_Shutdown();
    qv_Console_Init();
    // The hook is set again after the console's init, so that the output of the direct call below
    // reaches Printed().
    qv_Console_SetPrintHook(qv_console_test::CapturePrint);
    // The words sit in writable arrays because argv is an array of char*, which string literals
    // cannot fill. Only the arguments are passed, without the command's own name, hence a count of
    // 2.
    char save[] = "save", name[] = "x";
    char* argv[] = {save, name};
    Printed().clear();
    qv_Handling_CarHandlingCommand(2, argv);
    EXPECT_EQ(Printed(), kHandlingIncorrect);
    EXPECT_NE(qv_Console_FindCommand("DriveType"), nullptr);
    // The refused run leaves the row commands out: DriveType can be found, WheelMass cannot. In
    // the fixture's full registration above both were present.
    EXPECT_EQ(qv_Console_FindCommand("WheelMass"), nullptr);
}

// No Car() is made here. The messages differ between commands in wording, capitals and the closing
// newline, and the exact comparison holds each one to its own form.
TEST_F(HandlingTest, NoVehicleIsReportedByEachCommand) {
    EXPECT_EQ(Run("MaxSteeringAngle", "10"), "No vehicle\n");
    EXPECT_EQ(Run("GearRatios"), "No physics car");
    EXPECT_EQ(Run("VehicleMass"), "No Vehicle\n");
    EXPECT_EQ(Run("WhatMaterialAmIOn"), "No physics car");
}

// One step of a table-driven test. An empty string in printed is a real expectation, namely that
// the command stays silent, whereas null skips the comparison.
struct HandlingRowCase {
    const char* command;
    const char* arguments;
    const char* printed;                          // null: not checked
    std::function<bool(qvDynVehicle*)> check;     // after the command
};

// The steps run in order on a single car and lean on each other. 81 is refused and leaves the 30
// set beforehand, 80 is taken, and the bare command then prints 80.00. Moving or removing a step
// can therefore break the ones after it.
TEST_F(HandlingTest, RowsStoreAcceptedValuesAndRefuseOthersUnchanged) {
    qvDynVehicle* v = Car();
    qvDynVehicleSetup& s = Setup(v);
    // These starting values give the refusals something known to leave unchanged, and the 50 is
    // what the TorqueSplit step prints.
    s.Set(kQvVpMaxSteeringAngle, 30.0f);
    s.Set(kQvVpCMposZ, 0.0f);
    s.Set(kQvVpTorqueSplit, 50.0f);
    // The pairs probe both sides of a limit: 80 is accepted and 81 refused, 0.999 is accepted and
    // 1 refused. A nan must be refused too, although it compares false with any limit. Switches
    // and letters ignore case, so "a" is stored as "A". Engine differs from the other switches: an
    // unknown word is passed over in silence, and only a surplus argument is refused.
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
        {"GearBox", "a", "", [&](qvDynVehicle*) { return s.TextIs(kQvVpGearBox, "A"); }},
        {"GearBox", "", "GearBox A\n", nullptr},
        {"GearBox", "MA", kHandlingIncorrect, [&](qvDynVehicle*) { return s.TextIs(kQvVpGearBox, "A"); }},
        {"Engine", "off", "", [&](qvDynVehicle*) { return s.TextIs(kQvVpEngine, "off"); }},
        {"Engine", "sideways", "", [&](qvDynVehicle*) { return s.TextIs(kQvVpEngine, "off"); }},
        {"Engine", "on off", kHandlingIncorrect, nullptr},
    };
    for (const HandlingRowCase& c : cases) {
        s.changed.store(false);
        const std::string printed = Run(c.command, c.arguments);
        if (c.printed) {
            EXPECT_EQ(printed, c.printed) << c.command << " " << c.arguments;
        }
        // A nullptr in the table becomes an empty std::function, and calling one throws, so it is
        // tested first.
        if (c.check) {
            EXPECT_TRUE(c.check(v)) << c.command << " " << c.arguments;
        }
    }
    // Cleared just before the command, so a set flag can only come from the WheelMass write.
    s.changed.store(false);
    Run("WheelMass", "25");
    EXPECT_TRUE(s.IsChanged());
}

// The curve has one point per 1000 rpm, so the revs divided by 1000 give the index: 3000 lands in
// torque[3] and 20000 in torque[20], the last of the 21.
TEST_F(HandlingTest, EngineListsItsRowsAndTorqueAndGearRatiosEditTheEngineRecord) {
    qvDynVehicle* v = Car();
    qvDynVehicleEngine& e = *v->engine;
    const std::string engine = Run("Engine");
    // rfind with position 0 can only match at the very start, so comparing its result with 0 is a
    // "starts with" test. The same form is used throughout these tests.
    EXPECT_EQ(engine.rfind("\nEngine on\nDriveMI", 0), 0u) << engine;
    EXPECT_NE(engine.find("NumGears 5\n\n"), std::string::npos) << engine;

    v->setup->changed.store(false);
    // 2500 falls between two curve points, so it is refused, while 3000 on its own further down is
    // answered with the stored value.
    EXPECT_EQ(Run("Torque", "2500"), kHandlingIncorrect);
    EXPECT_EQ(Run("Torque", "3000 250"), "");
    EXPECT_EQ(e.torque[3], 250.0f);
    EXPECT_FALSE(v->setup->IsChanged());  // the engine record, not the block
    EXPECT_EQ(Run("Torque", "3000"), "Torque at 3000rpm = 250.0 ");
    // Never outside the curve's 21 points, whatever the largest revs allow.
    e.maxRevs = 0.0f;
    // 21000 would be index 21 and -1000 index -1, each one step outside the array. With maxRevs at
    // 0 the point at 20000 is still accepted.
    EXPECT_EQ(Run("Torque", "21000 5"), kHandlingIncorrect);
    EXPECT_EQ(Run("Torque", "-1000 5"), kHandlingIncorrect);
    EXPECT_EQ(Run("Torque", "20000 5"), "");
    EXPECT_EQ(e.torque[20], 5.0f);

    // A ratio is typed and listed as entered but stored as its reciprocal: 1.5 is kept as 1 / 1.5
    // = 0.6667, and the listing turns it back into 1.500. Reverse follows the same rule with a
    // negative sign, so -3 becomes -1/3.
    EXPECT_EQ(Run("GearRatios", "2 1.5"), "");
    EXPECT_NEAR(e.Ratio(2), 0.6667f, 1e-4f);
    const std::string ratios = Run("GearRatios");
    EXPECT_EQ(ratios.rfind("Gear Ratios\n\n1: ", 0), 0u) << ratios;
    EXPECT_NE(ratios.find("2: 1.500\n"), std::string::npos) << ratios;
    EXPECT_NE(ratios.find("Reverse -"), std::string::npos) << ratios;
    // Kept so that each refused entry can be shown to leave the gear alone: a zero, which has no
    // reciprocal, a negative forward ratio, an unknown gear letter and a word in place of a
    // number.
    const float second = e.Ratio(2);
    for (const char* refused : {"2 0", "2 -1.5", "X 2", "2 many"}) {
        EXPECT_EQ(Run("GearRatios", refused), kHandlingIncorrect) << refused;
        EXPECT_EQ(e.Ratio(2), second) << refused;
    }
    EXPECT_EQ(Run("GearRatios", "12 3"), "");  // not a gear: nothing happens
    EXPECT_EQ(Run("GearRatios", "r -3"), "");
    EXPECT_NEAR(e.Ratio(-1), -1.0f / 3.0f, 1e-6f);

    const std::string chart = Run("Torque");
    EXPECT_EQ(chart.rfind("\nTorque Nm\n\n@M300", 0), 0u) << chart;
    EXPECT_NE(chart.find("x1000 rpm\n\n1.36Nm = 1lbft\n\n"), std::string::npos);
}

TEST_F(HandlingTest, DriveTypeSetsTheSplitAndTheDifferentials) {
    qvDynVehicle* v = Car();
    qvDynVehicleSetup& s = Setup(v);
    // An even split is what makes the plain command below report type 4.
    s.Set(kQvVpTorqueSplit, 50.0f);
    EXPECT_EQ(Run("DriveType"), "DriveType 4\n");
    EXPECT_EQ(Run("DriveType", "F"), "");
    EXPECT_EQ(s.Get(kQvVpTorqueSplit), 0.0f);
    EXPECT_EQ(s.Get(kQvVpLSDThresholdF), 10.0f);
    EXPECT_EQ(s.Get(kQvVpLSDThresholdR), -1.0f);
    EXPECT_EQ(s.Get(kQvVpLSDThresholdM), -1.0f);
    EXPECT_EQ(Run("DriveType", "r"), "");
    // An unknown type is not refused; the command prints the current one instead. That also proves
    // that the "r" before it was stored.
    EXPECT_EQ(Run("DriveType", "x"), "DriveType r\n");
    EXPECT_EQ(Run("DriveType", "4"), "");
    EXPECT_EQ(s.Get(kQvVpTorqueSplit), 50.0f);
}

TEST_F(HandlingTest, TheCurrentVehicleIsTheCurrentLumpsThenTheLookupsThenTheFirst) {
    qvDynVehicle* a = Car();
    qvDynVehicle* b = Car();  // the newest: first on the list
    EXPECT_EQ(qv_Handling_GetCurrentVehicle(), b);
    qv_Handling_SetCurrentLump(a->lump);
    EXPECT_EQ(qv_Handling_GetCurrentVehicle(), a);
    qv_Handling_SetCurrentLump(nullptr);
    // Static, so the lambda below can use it without capturing it. A lambda without captures
    // converts to a plain function pointer.
    static qvDynVehicle* chosen = nullptr;
    chosen = a;
    qv_Handling_SetVehicleLookup([](QV::Lump*, qvDynVehicle*) { return chosen; });
    EXPECT_EQ(qv_Handling_GetCurrentVehicle(), a);
    // A lookup that finds nothing does not end the search; the first vehicle on the list is used.
    chosen = nullptr;
    EXPECT_EQ(qv_Handling_GetCurrentVehicle(), b);
    // Removed again so that this test's function does not go on choosing the vehicle.
    qv_Handling_SetVehicleLookup(nullptr);
}

TEST_F(HandlingTest, VehicleMassAndThrust) {
    qvDynVehicle* v = Car();
    EXPECT_EQ(Run("VehicleMass", "0.5"), kHandlingIncorrect);
    EXPECT_EQ(Run("VehicleMass", "2000"), "");
    EXPECT_FLOAT_EQ(qv_DynVehicle_Mass(v), 2000.0f);
    EXPECT_EQ(Run("VehicleMass"), "Mass = 2000.000000\n");

    // The command picks its vehicle by the lump's uid, so a known number is set. The velocity
    // starts at zero so that afterwards it consists of the thrust alone.
    v->lump->uid = 77;
    v->body->velocity = {0.0f, 0.0f, 0.0f};
    Run("VehicleThrust", "78");  // names no vehicle: nothing moves
    EXPECT_EQ(v->body->velocity.z, 0.0f);
    Run("VehicleThrust", "77");
    // Row 2 of the world matrix is the forward direction, and the thrust gives a speed of 40 along
    // it.
    const float* forward = v->body->worldMatrix.m[2];
    EXPECT_FLOAT_EQ(v->body->velocity.x, 40.0f * forward[0]);
    EXPECT_FLOAT_EQ(v->body->velocity.z, 40.0f * forward[2]);
}

TEST_F(HandlingTest, GravitySetsTheWorldsAndMarksEveryVehicleChanged) {
    qvDynVehicle* v = Car();
    qvPhysicsWorld* world = qv_Physics_GetDefaultWorld();
    ASSERT_NE(world, nullptr);
    // The default world is not owned by this test, so its gravity is put back at the end. The
    // checks in between are EXPECTs, which do not leave the test early, so the restoring line is
    // reached.
    const qvV3 kept = world->gravity;
    v->setup->changed.store(false);
    EXPECT_EQ(Run("Gravity", "5"), "");
    // The command takes and prints a downward pull as a positive number, while the world stores it
    // as a negative y: 5 becomes -5.0 and is printed as 5.0.
    EXPECT_EQ(world->gravity.y, -5.0f);
    EXPECT_TRUE(v->setup->IsChanged());
    EXPECT_EQ(Run("Gravity"), "Gravity 5.0");
    EXPECT_EQ(Run("Gravity", "heavy"), kHandlingIncorrect);
    world->gravity = kept;
}

// The two commands are linked: SetMaterial edits the material that WhatMaterialAmIOn last showed,
// so the showing must come first.
TEST_F(HandlingTest, WhatMaterialShowsTheSurfaceAndSetMaterialEditsThatMaterialAlone) {
    qvDynVehicle* v = Car();
    EXPECT_EQ(Run("WhatMaterialAmIOn"), "Wheels not on ground");
    v->wheels[3].contact.flags = 1;  // the rear right station is not examined
    EXPECT_EQ(Run("WhatMaterialAmIOn"), "Wheels not on ground");
    v->wheels[1].contact.flags = 1;
    EXPECT_EQ(Run("WhatMaterialAmIOn"), "Face has no material");

    EXPECT_EQ(Run("SetMaterial", "f 0.8"), "");  // nothing shown yet: nothing happens
    auto* material = new QV::Material("tarmac");
    v->wheels[1].contact.faceMaterial = material;
    const std::string shown = Run("WhatMaterialAmIOn");
    EXPECT_EQ(shown.rfind("tarmac, ", 0), 0u) << shown;
    EXPECT_NE(shown.find("\nSlip\t                0.00\nFriction Multiplier   1.00\n"), std::string::npos) << shown;
    ASSERT_EQ(material->mSubstance, 0);

    EXPECT_EQ(Run("SetMaterial", "f 0.8"), "");
    const int slot = material->mSubstance;
    ASSERT_NE(slot, 0);  // an entry of its own, so plain materials keep the default
    EXPECT_FLOAT_EQ(qv_SurfaceBumps_Get(slot)->gripFactor, 0.8f);
    EXPECT_EQ(qv_SurfaceBumps_Get(0)->gripFactor, 1.0f);
    // A second edit goes to the entry the material already has, so the wavelength changes while
    // the 0.8 grip set before stays.
    EXPECT_EQ(Run("SetMaterial", "bw 3"), "");
    EXPECT_FLOAT_EQ(qv_SurfaceBumps_Get(slot)->wavelength, 3.0f);
    EXPECT_FLOAT_EQ(qv_SurfaceBumps_Get(slot)->gripFactor, 0.8f);
    EXPECT_EQ(Run("SetMaterial", "f"), kHandlingIncorrect);

    // The order of this clean-up matters. The entry gets the default record back before it is
    // removed, so the edited grip and wavelength do not linger in the slot. The wheel's pointer
    // and the handling code's hold are dropped before the material itself is released.
    qv_SurfaceBumps_SetRecord(slot, *qv_SurfaceBumps_Default());
    qv_Substance_Remove(slot);
    v->wheels[1].contact.faceMaterial = nullptr;
    qv_Handling_Shutdown();  // lets go of the material it kept
    qv_Material_Release(material);
}

TEST_F(HandlingTest, SaveWritesAHandlingTextThatApplyingReproduces) {
    qv_test::TempFolder dir;
    qv_File_Init();
    qvDynVehicle* v = Car();
    // Pins the commands to this car. Without it the second car made below, being the newest, would
    // become the current one.
    qv_Handling_SetCurrentLump(v->lump);
    Run("MaxSteeringAngle", "42.5");
    Run("GearBox", "A");
    Run("GearRatios", "2 1.5");
    Run("Torque", "3000 250");
    const std::string base = (dir.path / "handling.txt").string();
    const std::string listing = Run("CarHandling", ("save " + base).c_str());
    EXPECT_EQ(listing.find("Error"), std::string::npos) << listing;
    // The extension given is replaced: handling.txt is saved as handling.cfg.
    const std::filesystem::path saved = dir.path / "handling.cfg";
    ASSERT_TRUE(std::filesystem::exists(saved));
    // Binary mode keeps the line ends exactly as written, which the comparisons with "\n" below
    // rely on.
    std::ifstream in(saved, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    const std::string body = text.str();
    EXPECT_EQ(body.rfind("// Car handling data \n\ncarhandling on\nWheelMass ", 0), 0u) << body.substr(0, 80);
    EXPECT_NE(body.find("\nMaxSteeringAngle 42.50\n"), std::string::npos);
    EXPECT_NE(body.find("\nGearBox A\n"), std::string::npos);
    EXPECT_NE(body.find("\nGearRatios 2 1.500000\n"), std::string::npos);
    EXPECT_NE(body.find("\nTorque 3000 250.000000\n"), std::string::npos);
    // Torque without arguments asks for the chart and sets nothing, so it must not appear as a
    // line of its own.
    EXPECT_EQ(body.find("\nTorque\n"), std::string::npos);

    // A second car read from the text prints every row as the first does.
    qvDynVehicle* copy = Car();
    // These two rows are moved away from the saved 42.5 and A, so that a match afterwards must
    // come from the text and not from two cars starting out alike.
    copy->setup->Set(kQvVpMaxSteeringAngle, 10.0f);
    copy->setup->SetText(kQvVpGearBox, "M");
    qvScript* script = qv_Scripting_FromString(body);
    ASSERT_NE(script, nullptr);
    qv_Handling_ApplySection(copy->lump, script);
    qv_Scripting_Close(script);
    EXPECT_EQ(qv_Handling_GetCurrentLump(), v->lump);  // put back
    // Rows are compared as printed, since the text carries values only to their printed precision.
    // The gear ratios below are compared with a tolerance because they go through a decimal text
    // and a reciprocal.
    for (int row = 0; row < kQvHandlingRows; ++row) {
        EXPECT_EQ(qv_Handling_FormatValue(copy, row), qv_Handling_FormatValue(v, row)) << qv_Handling_GetRowName(row);
    }
    EXPECT_NEAR(copy->engine->Ratio(2), v->engine->Ratio(2), 1e-6f);
    EXPECT_EQ(copy->engine->torque[3], 250.0f);
    EXPECT_NEAR(copy->engine->Ratio(-1), v->engine->Ratio(-1), 1e-6f);

    // Names the save refuses, and a file it cannot open.
    EXPECT_EQ(Run("CarHandling", ("save " + std::string(201, 'a')).c_str()).find(kHandlingIncorrect) != std::string::npos, true);
    // Joining an empty name leaves a path that ends in a separator, so it names a folder and no
    // file.
    EXPECT_NE(Run("CarHandling", ("save " + (dir.path / "").string()).c_str()).find(kHandlingIncorrect), std::string::npos);
    // Here the name itself is acceptable, but the folder "none" does not exist, so the failure
    // comes from opening the file and has its own message.
    EXPECT_NE(Run("CarHandling", ("save " + (dir.path / "none" / "x").string()).c_str()).find("Error Writting File\n"),
              std::string::npos);
    EXPECT_NE(Run("CarHandling", "sideways").find(kHandlingIncorrect), std::string::npos);
    qv_File_Shutdown();
}

TEST_F(HandlingTest, ApplyingASectionStopsAtTheNextHeaderAndPassesOverUnknownNames) {
    qvDynVehicle* v = Car();
    qvScript* script = qv_Scripting_FromString("NoSuchRow 5\nMaxSteeringAngle 12\n[next]\nMaxSteeringAngle 70\n");
    qv_Handling_ApplySection(v->lump, script);
    // The unknown row before it did not stop the reading, and the 70 behind the header was not
    // applied.
    EXPECT_EQ(v->setup->Get(kQvVpMaxSteeringAngle), 12.0f);
    EXPECT_EQ(qv_Scripting_ReadLine(script), std::string("[next]"));  // left for the next reader
    qv_Scripting_Close(script);

    // The first line is 1119 characters long: 19 of text and 1100 spaces. Neither 13 nor 14 may
    // arrive, so the 12 from the first half of the test must remain.
    const std::string long_line = "MaxSteeringAngle 13" + std::string(1100, ' ') + "\nMaxSteeringAngle 14\n";
    script = qv_Scripting_FromString(long_line);
    qv_Handling_ApplySection(v->lump, script);
    EXPECT_EQ(v->setup->Get(kQvVpMaxSteeringAngle), 12.0f);  // the reader refused the line and the rest
    qv_Scripting_Close(script);
}

TEST_F(HandlingTest, WriteChangedListsRowsThatDifferFromTheDefaultsAndStaysInItsBuffer) {
    Car();
    char buffer[10000];
    const std::size_t plain = qv_Handling_WriteChanged(buffer, sizeof buffer);
    EXPECT_EQ(std::string(buffer).rfind("\nGearRatios 1 ", 0), 0u) << buffer;
    // The returned size counts the characters without the closing zero.
    EXPECT_EQ(std::strlen(buffer), plain);
    Run("MaxSteeringAngle", "42.5");
    Run("Engine", "off");  // never listed
    qv_Handling_WriteChanged(buffer, sizeof buffer);
    EXPECT_EQ(std::string(buffer).rfind("MaxSteeringAngle 42.50\n\nGearRatios 1 ", 0), 0u) << buffer;
    EXPECT_NE(std::string(buffer).find("Torque 0 "), std::string::npos);

    // The buffer is larger than the size passed on, and filled with a marker. Told 8, the writer
    // may store 7 characters and the closing zero, in bytes 0 to 7; byte 8 must still hold its
    // 'x'.
    char small[16];
    std::memset(small, 'x', sizeof small);
    EXPECT_EQ(qv_Handling_WriteChanged(small, 8), 7u);
    EXPECT_EQ(std::string(small), "MaxStee");
    EXPECT_EQ(small[8], 'x');
    EXPECT_EQ(qv_Handling_WriteChanged(nullptr, 8), 0u);
}

// The console may run on its own thread while the game applies set-ups: the handling lock keeps the
// block whole for the reader (ThreadSanitizer checks this test).
TEST_F(HandlingTest, ConsoleWritesAndSetUpReadsShareTheHandlingLock) {
    qvDynVehicle* v = AppliedCar();
    std::thread console([] {
        // Even turns write 2 and odd turns 1.5, so the value keeps changing under the reader, and
        // the last turn, 199, leaves 1.5.
        for (int i = 0; i < 200; ++i) qv_Console_ExecuteCommand("FrontGrip", i % 2 ? "1.5" : "2");
    });
    for (int i = 0; i < 200; ++i) qv_DynVehicle_ApplySetup(v, v->setup.get());
    console.join();
    // The last apply in the loop may have run before the console's final write. Applying once more
    // after the join makes the result certain, which is why the grip is only checked here.
    qv_DynVehicle_ApplySetup(v, v->setup.get());
    EXPECT_EQ(v->wheels[0].grip, v->wheels[0].baseGrip * v->setup->Get(kQvVpFrontGrip));
}

}  // namespace

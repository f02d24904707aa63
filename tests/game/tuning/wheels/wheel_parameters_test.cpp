// Complicated wheel parameters: the three layers of values (class defaults, the game parameters, the
// wheel's script), the puncture stages, copies, the blades and weapon lists, and the method table.
#include <memory>
#include <string>
#include <vector>

#include "game/tuning/CGameParameters.h"
#include "game/tuning/ParameterChunkRunner.h"
#include "game/tuning/PropertyClassRegistry.h"
#include "game/tuning/wheels/CComplicatedWheelParameters.h"
#include "tuning_test_support.h"

namespace wheel_parameters_test {

using qv_tuningtest::TuningTest;

// The script sets its values on the global class name, so the helper binds that name to the wheel
// under test. The result is 0 when the file ran and -1 when there is none, and a wheel whose file
// is missing keeps what its constructor gave it.
class WheelParameters : public TuningTest {
protected:
    // Runs the wheel's script as the wheel set-up does: the global names the wheel, then the file runs.
    int RunWheelScript(const char* path, CComplicatedWheelParameters& wheel) {
        // Earlier output is dropped, so a later Printed() shows what this run alone reported.
        ClearPrinted();
        ParameterChunkRunner runner(CComplicatedWheelParameters::kClassName);
        return runner.RunFile(path, CComplicatedWheelParameters::kClassName, &wheel);
    }
};

TEST_F(WheelParameters, ANewWheelTakesTheGameValuesOverItsClassDefaults) {
    CGameParameters game;
    // The game values have to be set before the wheel is built: the constructor copies them once,
    // and a later Set on the game object does not reach the wheel.
    Do("CGameParameters:Set_Physics_RimMass(20); CGameParameters:Set_Physics_COM({0, 0.1, 0})");
    CComplicatedWheelParameters wheel;
    EXPECT_EQ(wheel.Physics_RimMass, 20.0f);
    EXPECT_EQ(wheel.Physics_COM.y, 0.1f);
    // The script above leaves these four alone, so they are the defaults of CGameParameters.
    // Without a game object the wheel's own default for WheelBoundsXFactor is 0, not 1.2, as the
    // orphan wheel in the next test shows.
    EXPECT_EQ(wheel.WheelBoundsXFactor, 1.2f);
    EXPECT_EQ(wheel.Derimmed_SpinSpeedSlipPower, 0.3333f);
    EXPECT_EQ(wheel.Health_SteeringBrokenFactor, 0.5f);
    EXPECT_EQ(wheel.TyreDamageWeldMax, 0.8f);
    // Not copied: the class defaults stay.
    EXPECT_EQ(wheel.ScrollTyreTiles, 1.0f);
    EXPECT_EQ(wheel.SkidMarkWidth, 0.0f);
    EXPECT_FALSE(wheel.RotateTyre || wheel.Blades || wheel.Blades_Distinct);
    // The four names are joined and compared with one empty string, so a single name that is not
    // empty fails the check.
    EXPECT_EQ(wheel.MaterialName_Tyre + wheel.MaterialName_Tyre_Punctured + wheel.MaterialName_Tyre_Derimmed +
                  wheel.MaterialName_Tyre_Detached,
              "");
    EXPECT_TRUE(wheel.PuncturedStage.empty() && wheel.PedWeapon.empty() && wheel.VehicleSimpleWeapon.empty() &&
                wheel.VehicleWeapon.empty() && wheel.AccessoryWeapon.empty());
    // A wheel keeps its copy when the game's value changes later.
    Do("CGameParameters:Set_Physics_RimMass(25)");
    EXPECT_EQ(wheel.Physics_RimMass, 20.0f);
    // Building a wheel makes it the class's current object in the registry.
    EXPECT_EQ(PropertyClassRegistry_Find("CComplicatedWheelParameters")->object.load(), &wheel);
}

TEST_F(WheelParameters, TheRacesGameParametersComeFirstAndNoneLeavesTheClassDefaults) {
    {
        // No CGameParameters exists in this block, so nothing covers the wheel's class defaults.
        CComplicatedWheelParameters orphan;
        EXPECT_EQ(orphan.Physics_RimMass, 0.0f);
        EXPECT_EQ(orphan.WheelBoundsXFactor, 0.0f);
    }
    // The raced object is built first on purpose: the one built after it becomes the current
    // object, so a wheel that reads 30 can have got it through the published pointer and not from
    // being the newest.
    auto raced = std::make_unique<CGameParameters>();
    raced->Set(raced->Physics_RimMass, 30.0f);
    CGameParameters current;  // the class's current object from now on
    current.Set(current.Physics_RimMass, 40.0f);
    GameParameters_PublishForRace(raced.get());
    CComplicatedWheelParameters in_race;
    // Withdrawing the race's parameters sends the next wheel back to the current object, hence 40
    // instead of 30.
    GameParameters_PublishForRace(nullptr);
    CComplicatedWheelParameters in_menu;
    EXPECT_EQ(in_race.Physics_RimMass, 30.0f);
    EXPECT_EQ(in_menu.Physics_RimMass, 40.0f);
}

TEST_F(WheelParameters, TheWheelsScriptOverridesOnlyWhatItSets) {
    CGameParameters game;
    Script("models\\wheel\\CComplicatedWheelParameters.lua", "CComplicatedWheelParameters:Set_Physics_TyreMass(7)\n");
    // This wheel is built from the same game values but never has the script run on it, which
    // makes it the baseline for the comparison below.
    CComplicatedWheelParameters other;
    CComplicatedWheelParameters wheel;
    EXPECT_EQ(RunWheelScript("models\\wheel\\CComplicatedWheelParameters", wheel), 0);
    EXPECT_EQ(Printed(), "");
    EXPECT_EQ(wheel.Physics_TyreMass, 7.0f);
    EXPECT_EQ(other.Physics_TyreMass, 5.0f);
    // Every other value is still the game's (or the class's), as on a wheel whose script did not run.
    const std::vector<std::string> scripted = qv_tuningtest::Snapshot(Lua(), wheel);
    const std::vector<std::string> plain = qv_tuningtest::Snapshot(Lua(), other);
    ASSERT_EQ(scripted.size(), plain.size());
    // The snapshots are compared entry by entry. One difference is expected, the tyre mass of 7
    // against 5; a second would mean the script run had disturbed a value it does not name.
    int differing = 0;
    for (std::size_t i = 0; i < plain.size(); ++i) differing += scripted[i] != plain[i] ? 1 : 0;
    EXPECT_EQ(differing, 1);
    EXPECT_EQ(Eval("CComplicatedWheelParameters:Get_Physics_TyreMass()"), "7");

    CComplicatedWheelParameters missing;
    EXPECT_EQ(RunWheelScript("models\\none\\CComplicatedWheelParameters", missing), -1);
    EXPECT_EQ(missing.Physics_TyreMass, 5.0f);
    EXPECT_EQ(missing.ScrollTyreTiles, 1.0f);
}

TEST_F(WheelParameters, PunctureStagesKeepTheFirstNameAndGetAddsAnEmptyOne) {
    CComplicatedWheelParameters wheel;
    Bind("w", &wheel);
    // The second Add under 50 does not replace 'A'. The key -0 compares equal to 0, so 'intact' is
    // found under 0.
    Do("w:Add_PuncturedStage(50, 'A'); w:Add_PuncturedStage(50, 'B'); w:Add_PuncturedStage(-0, 'intact')");
    EXPECT_EQ(Eval("w:Get_PuncturedStage(50), w:Get_PuncturedStage(0)"), "A,intact");
    EXPECT_EQ(Eval("w:Get_PuncturedStage(30)"), "");
    EXPECT_TRUE(wheel.HasPuncturedStage(30.0f));
    // Asked twice because a query that inserted the key, as Get does, would answer true the second
    // time. The size of 3 below stands for the keys 50, 0 and 30.
    EXPECT_FALSE(wheel.HasPuncturedStage(40.0f));
    EXPECT_FALSE(wheel.HasPuncturedStage(40.0f));
    EXPECT_EQ(wheel.PuncturedStage.size(), 3u);
    wheel.AddPuncturedStage(100.0f, "TYRE_FLAT");
    EXPECT_EQ(wheel.GetPuncturedStage(100.0f), "TYRE_FLAT");
    // This Get adds 75 with an empty name, which brings the keys to five: 50, 0, 30, 100 and 75.
    EXPECT_EQ(wheel.GetPuncturedStage(75.0f), "");
    int walked = 0;
    for (const auto& stage : wheel.PuncturedStage) walked += stage.first >= 0.0f ? 1 : 0;
    EXPECT_EQ(walked, 5);
    // A NaN percentage could be stored but never found again: refused, nothing added.
    ExpectOutcome("w:Add_PuncturedStage(0/0, 'x')", "NaN is not a valid key");
    ExpectOutcome("w:Get_PuncturedStage(0/0)", "NaN is not a valid key");
    EXPECT_EQ(wheel.PuncturedStage.size(), 5u);
}

TEST_F(WheelParameters, ACopyHoldsEqualValuesAndLeavesTheRegistryAlone) {
    // Held by pointer so that the source can be destroyed before the copy is read again at the
    // end.
    auto source = std::make_unique<CComplicatedWheelParameters>();
    Bind("src", source.get());
    Do("src:Add_PuncturedStage(100, 'flat'); src:Set_MaterialName_Tyre('rubber'); src:Set_Blades(true)\n"
       "src:Add_VehicleWeapon('saw', 'WHEEL_SPEED', 1, 2, 3); src:Add_VehicleSimpleWeapon(2.5)");
    // Built after the source, so it is the current object when the copy is made. The copy must not
    // take that place, nor add descriptors to the 61 already registered.
    CComplicatedWheelParameters later;  // the class's current object
    CComplicatedWheelParameters copy(*source);
    EXPECT_EQ(PropertyClassRegistry_Find("CComplicatedWheelParameters")->object.load(), &later);
    EXPECT_EQ(PropertyClassRegistry_Find("CComplicatedWheelParameters")->descriptors.size(), 61u);
    EXPECT_EQ(copy.PuncturedStage, source->PuncturedStage);
    EXPECT_EQ(copy.MaterialName_Tyre, "rubber");
    EXPECT_TRUE(copy.Blades);
    ASSERT_EQ(copy.VehicleWeapon.size(), 1u);
    EXPECT_EQ(copy.VehicleWeapon[0].weapon, "saw");
    EXPECT_EQ(copy.VehicleSimpleWeapon, source->VehicleSimpleWeapon);
    // Appending to the copy leaves the source's list at one entry, so the two do not share
    // storage.
    copy.Append(copy.VehicleSimpleWeapon, 4.0f);
    EXPECT_EQ(source->VehicleSimpleWeapon.size(), 1u);

    CComplicatedWheelParameters assigned;
    assigned = *source;
    EXPECT_EQ(assigned.MaterialName_Tyre, "rubber");

    Bind("cp", &copy);
    // With the source gone the copy still has to answer from its own data: index 1 is the 4
    // appended after 2.5. The script name src now refers to a null object and reports it.
    source.reset();
    EXPECT_EQ(Eval("cp:Get_VehicleSimpleWeapon(1), cp:Get_MaterialName_Tyre()"), "4,rubber");
    ExpectOutcome("src:Get_Blades()", "Attempt to call null object");
}

TEST_F(WheelParameters, BladesAndWeaponListsAppendInCallOrder) {
    CComplicatedWheelParameters wheel;
    Bind("w", &wheel);
    EXPECT_EQ(Eval("w:Get_Blades(), w:Get_Blades_Distinct(), w:Get_Blades_Radius()"), "false,false,0");
    // The same weapon is added twice with equal values; both entries stay, since the list does not
    // merge duplicates.
    Do("w:Add_VehicleWeapon('saw', 'constant', 1, 2, 3); w:Add_VehicleWeapon('saw', 'constant', 1, 2, 3)\n"
       "w:Add_PedWeapon('spike', '', 4, 5, 6); w:Add_AccessoryWeapon('ram', 'SPEED', 7, 8, 9)\n"
       "w:Add_VehicleSimpleWeapon(2.5); w:Add_VehicleSimpleWeapon(4)");
    ASSERT_EQ(wheel.VehicleWeapon.size(), 2u);
    EXPECT_EQ(wheel.VehicleWeapon[1].driver, "constant");
    EXPECT_EQ(wheel.VehicleWeapon[1].values[2], 3.0f);
    EXPECT_EQ(wheel.PedWeapon.at(0).values[0], 4.0f);
    EXPECT_EQ(wheel.AccessoryWeapon.at(0).weapon, "ram");
    EXPECT_EQ(Eval("w:Get_VehicleSimpleWeapon(1)"), "4");
    // Indices start at 0, so two entries allow 0 and 1, and 2 is refused.
    ExpectOutcome("w:Get_VehicleSimpleWeapon(2)", "index 2 out of range (0 to 1)");
    EXPECT_EQ(Eval("w.Get_PedWeapon, w.Get_VehicleWeapon, w.Get_AccessoryWeapon"), "nil,nil,nil");
    // One number short: the call fails before anything is appended, which the unchanged size of 2
    // confirms.
    ExpectOutcome("w:Add_VehicleWeapon('saw', 'constant', 1, 2)", "[expected qvScalar]");
    EXPECT_EQ(wheel.VehicleWeapon.size(), 2u);
}

TEST_F(WheelParameters, ValuesAreStoredWithoutRangeTests) {
    CComplicatedWheelParameters wheel;
    Bind("w", &wheel);
    // A percentage above 100, a threshold above 1 and a negative mass are all stored as given, so
    // code that reads these members cannot count on a range.
    Do("w:Set_PuncturedHeightPercentage(150); w:Set_WheelDamageWeldThreshold(1.5); w:Set_Physics_RimMass(-3)");
    EXPECT_EQ(wheel.PuncturedHeightPercentage, 150.0f);
    EXPECT_EQ(wheel.WheelDamageWeldThreshold, 1.5f);
    EXPECT_EQ(wheel.Physics_RimMass, -3.0f);
}

TEST_F(WheelParameters, EveryPropertyHasItsMethodsAndItsOwnMember) {
    CComplicatedWheelParameters wheel;
    // 61 setters and a getter for each but the three weapon lists.
    EXPECT_EQ(MethodCount("CComplicatedWheelParameters"), 119);
    Bind("w", &wheel);
    qv_tuningtest::RoundTripSweep(Lua(), wheel, "w", [this](const std::string& text) { Do(text); });
}

}  // namespace wheel_parameters_test

// The game-wide parameter objects: CGameParameters (defaults, derived cosines, types, maps, its script and
// the current-object accessors) and CRecoveryParameters (derived values), with the sample data's scripts.
#include <cmath>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "game/tuning/CGameParameters.h"
#include "game/tuning/CRecoveryParameters.h"
#include "game/tuning/PropertyClassRegistry.h"
#include "tuning_test_support.h"

namespace game_parameters_test {

using qv_tuningtest::TuningTest;

// Drives CGameParameters and CRecoveryParameters from scripts and from native code and compares
// the two views. Constructing an object applies its defaults, runs its script if the test supplied
// one, and makes it the object that script calls reach. A setter stores its value and then runs a
// change hook that recomputes the derived values, unless the changing flag is set. Several tests
// use this as a probe: they write an angle directly, which leaves its cosine stale, and then see
// whether another call refreshes it.
class GameParameters : public TuningTest {
protected:
    // Reads the whole file into a string. A file that cannot be opened gives an empty string and
    // no error, so the test that uses it has to check values that differ from the defaults.
    static std::string SampleScript(const char* name) {
        std::ifstream file(std::string(QV_SAMPLE_DATA_DIR) + "/Data_Core/Content/SCRIPTS/" + name + ".lua");
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }
};

TEST_F(GameParameters, AFreshObjectHoldsItsDefaults) {
    CGameParameters params;
    struct Case {
        const char* getter;
        const char* value;
    };
    // The loop puts the class name in front of the first getter only, so an entry that reads
    // several values repeats it for the others. Fractions are the printed form of single precision
    // numbers: 0.1 appears as 0.10000000149011612.
    const Case cases[] = {
        {"Get_DefaultGlobalGravity()", "15"},
        {"Get_SystemsDamage_UnitDestroyThreshold()", "0.10000000149011612"},
        {"Get_SystemsDamage_ControlAffectationSteeringValue()", "0.20000000298023224"},
        {"Get_SystemsDamage_ControlAffectationSteeringMaxRate()", "2"},
        {"Get_SystemsDamage_ControlAffectationThresholdHuman()", "0.5"},
        {"Get_HowManyTimesRepair()", "5"},
        {"Get_HowMuchTimeBeforeRepairQuestion()", "8.5"},
        {"Get_HealthThresholdForRepairPrompt()", "0.89999997615814209"},
        {"Get_Derimmed_SpinSpeedSlipPower()", "0.33329999446868896"},
        {"Get_Physics_RimMass()", "15"},
        {"Get_Physics_COM().x, CGameParameters:Get_Physics_COM().y, CGameParameters:Get_Physics_COM().z", "0,0,0"},
        {"Get_Damage_WeldColourTolerance()", "10"},
        {"Get_Damage_CrushLimitsMulFactor()", "1.25"},
        {"Get_Collision_TimeBetweenChainedCollisions()", "0"},
        {"Get_Collision_AIFallingThreshold(1)", "0"},
        {"Get_Collision_AIFallingThreshold(-7)", "0"},
        {"Get_Powerup_StandardDuration()", "0"},
        // The upgrade-token chance's factors and the pedestrians' weapon thickness, as single-precision floats.
        {"Get_UpgradePups_CurrentCarWeighting()", "0.67000001668930054"},
        {"Get_UpgradePups_OtherCarFillFactor()", "0.30000001192092896"},
        {"Get_UpgradePups_OverallFactor()", "0.20000000298023224"},
        {"Get_UpgradePups_MinFactorWhenYouNeedSome()", "0.40000000596046448"},
        {"Get_WeaponPedThickness()", "0.20000000298023224"},
        {"Get_Bonus_HeadOn_Speed()", "0"},
        {"Get_MaxPinballSpeed()", "355"},
        // A lying driver figure's way back to its seat: seconds, speed and distance.
        {"Get_GraphicalDriver_RepairTime()", "15"},
        {"Get_GraphicalDriver_RepairSpeed()", "5"},
        {"Get_GraphicalDriver_RepairDistance()", "40"},
        {"Get_PinballActiveObjectLimit()", "100"},
        {"Get_PhysicsSmallObjectSpeedLimit()", "447"},
    };
    for (const Case& c : cases) EXPECT_EQ(Eval(std::string("CGameParameters:") + c.getter), c.value) << c.getter;
    // Both angles start at zero, and the cosine of zero is 1, so a fresh object has 1 here and not
    // 0.
    EXPECT_EQ(params.HeadOnCosAngle, 1.0f);
    EXPECT_EQ(params.TailRamCosAngle, 1.0f);
    // The constructor alone makes the object current; no separate call is needed.
    EXPECT_EQ(CGameParameters::Current(), &params);
}

// Three systems-damage values are cleared to 0 like their neighbours; the defaults step then gives them
// their first values through the typed setters, which also run the change hook.
TEST_F(GameParameters, TheDefaultsStepGivesThreeValuesTheirClearOperationsLeaveAtZero) {
    CGameParameters params;
    const PropertyClassEntry* entry = PropertyClassRegistry_Find("CGameParameters");
    ASSERT_NE(entry, nullptr);
    struct Case {
        const char* setter;
        // A pointer to member lets one loop read and overwrite a different field for each row of
        // the table.
        float CGameParameters::* member;
        float constructed;
        float cleared;
    };
    // The first three rows differ between construction and clearing, for example 0.1 against 0.
    // The last row gives 0.3 both ways, which shows that the difference belongs to those three and
    // not to clearing in general.
    const Case cases[] = {
        {"Set_SystemsDamage_UnitDestroyThreshold", &CGameParameters::SystemsDamage_UnitDestroyThreshold, 0.1f, 0.0f},
        {"Set_SystemsDamage_ControlAffectationSteeringValue", &CGameParameters::SystemsDamage_ControlAffectationSteeringValue,
         0.2f, 0.0f},
        {"Set_SystemsDamage_ControlAffectationSteeringMaxRate",
         &CGameParameters::SystemsDamage_ControlAffectationSteeringMaxRate, 2.0f, 0.0f},
        // A neighbour whose clear operation gives its default.
        {"Set_SystemsDamage_ControlAffectationThresholdAI", &CGameParameters::SystemsDamage_ControlAffectationThresholdAI,
         0.3f, 0.3f},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(params.*c.member, c.constructed) << c.setter;
        const PropertyDescriptor* found = nullptr;
        // Iterates by reference because found keeps the address of the matching element; the
        // address of a loop copy would be invalid after the iteration.
        for (const PropertyDescriptor& descriptor : entry->descriptors) {
            if (std::string(descriptor.setter.name) == c.setter) found = &descriptor;
        }
        // Stops the test here on an unknown setter name, since found is dereferenced below.
        ASSERT_NE(found, nullptr) << c.setter;
        // 7 matches none of the expected values, so a clear operation that did nothing would be
        // noticed.
        params.*c.member = 7.0f;
        found->clear(params, *found->row);
        EXPECT_EQ(params.*c.member, c.cleared) << c.setter;
    }
}

// The sound parameters, every one by its script name, type and default. The wheel-damage names are the
// set and the column of their table.
TEST_F(GameParameters, TheSoundParametersHoldTheirTypesAndDefaults) {
    CGameParameters params;
    struct Case {
        std::string name;
        // Selects the expected result after 2.75 is stored: 2 for an integer parameter, 2.75 for a
        // float one.
        bool integer;
        double value;
    };
    std::vector<Case> cases = {
        {"CrashSounds_InitialPartReturnVolume", false, 0.75},
        {"CrashSounds_PartReturnPitchVariation", false, 0.5},
        {"CrashSounds_MinTimeBetweenSounds", true, 200},
    };
    // The order has to match the values arrays below, since a name and its value are paired by
    // index alone.
    const char* const columns[] = {"Rate",          "Vol_MinSpeed",   "Vol_EvenOutSpeed", "Vol_MaxSpeed",
                                   "Vol_Min",       "Vol_EvenOut",    "Vol_Max",          "Pitch_MinSpeed",
                                   "Pitch_MaxSpeed", "Pitch_Min",     "Pitch_Max"};
    // Only the two Oneshot sets have a Rate, so the five Ongoing sets put NaN in the first column.
    const struct {
        const char* set;
        double values[11];  // NaN: the set has no such column
    } sets[] = {
        {"PuncturedOngoing", {NAN, 10, 40, 100, -60, -3, 0, 0, 120, -6, 6}},
        {"DerimmedOngoing", {NAN, 0, 40, 110, -60, -6, 0, 0, 110, -6, 6}},
        {"DetachedOngoing", {NAN, 0, 4, 100, -60, -10, 0, 0, 100, -4, 4}},
        {"PuncturedOneshot", {1, 0, 10, 40, -2, 0, -60, 0, 40, -3, 3}},
        {"DerimmedOneshot", {1, 0, 10, 40, -2, 0, -60, 0, 40, -3, 3}},
        {"BentAxleOngoing", {NAN, 10, 40, 100, -60, -3, 0, 0, 120, -6, 6}},
        {"WheelOffOngoing", {NAN, 10, 40, 100, -60, -3, 0, 0, 120, -6, 6}},
    };
    std::vector<std::string> absent;
    for (const auto& set : sets) {
        // Five sets with ten columns and two with eleven give 72 present names, and the five NaN
        // cells go to the absent list.
        for (int column = 0; column < 11; ++column) {
            const std::string name = std::string("CrashSounds_WheelDamage_") + set.set + "_" + columns[column];
            // NaN compares unequal even to itself, so the marker has to be tested with isnan and
            // not with ==.
            if (std::isnan(set.values[column])) absent.push_back(name);
            else cases.push_back({name, false, set.values[column]});
        }
    }
    const Case rest[] = {
        {"CrashSounds_Repair_DecayTime", true, 300},
        {"SkidSounds_MinVolume", false, 0.25},
        {"SkidSounds_VolumeScale", false, 0.1},
        {"SkidSounds_MaxVolume", false, 0.5},
        {"SkidSounds_MinFrequency", false, 0.8},
        {"SkidSounds_FrequencyScale", false, 0.1},
        {"SkidSounds_MaxFrequency", false, 1.2},
        {"SkidSounds_MinLength", false, 0.5},
        {"SkidSounds_FrequencyChangePeriod", false, 0.5},
        {"SkidSounds_Threshold", false, 2.0},
        {"SkidSounds_VelocityFrequencyMin", false, 0.9},
        {"SkidSounds_VelocityFrequencyMax", false, 1.1},
        {"SkidSounds_VelocityFrequencySpeed", false, 100.0},
        {"RecoverSounds_Stick_MinPitch", false, -3},
        {"RecoverSounds_Stick_MaxPitch", false, 6},
        {"RecoverSounds_Stick_MinVolume", false, 0.3},
        {"RecoverSounds_Stick_MaxVolume", false, 1},
        {"RecoverSounds_Car_MinPitch", false, -3},
        {"RecoverSounds_Car_MaxPitch", false, 6},
        {"RecoverSounds_Car_MinVolume", false, 0.3},
        {"RecoverSounds_Car_MaxVolume", false, 1},
        {"RecoverSounds_Car_DecayTime", true, 1000},
        {"JointedPartSounds_MinSqueakGap", true, 1000},
        {"JointedPartSounds_MaxSqueakGap", true, 10000},
        {"JointedPartSounds_MinSqueakOmega", true, 2},
        {"JointedPartSounds_MaxSqueakOmega", true, 10},
        {"JointedPartSounds_MinSqueakPitch", true, -3},
        {"JointedPartSounds_MaxSqueakPitch", true, 3},
        {"JointedPartSounds_MinSqueakVolume", true, -10},
        {"JointedPartSounds_MaxSqueakVolume", true, 0},
        {"JointedPartSounds_MinSlamOmega", true, 2},
        {"JointedPartSounds_MaxSlamOmega", true, 10},
        {"JointedPartSounds_MinSlamPitch", true, -3},
        {"JointedPartSounds_MaxSlamPitch", true, 3},
        {"JointedPartSounds_MinSlamVolume", true, -10},
        {"JointedPartSounds_MaxSlamVolume", true, 0},
    };
    cases.insert(cases.end(), std::begin(rest), std::end(rest));
    // 3 at the start, 72 from the wheel table and 36 from the rest make 111. A row lost or added
    // by accident stops the test before the loop.
    ASSERT_EQ(cases.size(), 111u);
    for (const Case& c : cases) {
        const std::string getter = "CGameParameters:Get_" + c.name + "()";
        // The tolerance absorbs single precision: 0.1 reads back as about 0.1000000015. stod
        // throws on text that is not a number, so a misspelt name, whose getter does not exist,
        // cannot pass.
        EXPECT_NEAR(std::stod(Eval(getter)), c.value, 1e-6) << c.name;
        // An integer parameter drops a fraction; a float one keeps it.
        Do("CGameParameters:Set_" + c.name + "(2.75)");
        // 2.75 tells truncation from rounding, which would give 3. The loop leaves every listed
        // parameter at its test value, so the defaults can be seen again only in a new object.
        EXPECT_EQ(Eval(getter), c.integer ? "2" : "2.75") << c.name;
    }
    for (const std::string& name : absent)
        EXPECT_EQ(Eval("type(CGameParameters.Get_" + name + ")"), "nil") << name << " is not a parameter";

    // The crash sounds read a new value at their next play.
    Do("CGameParameters:Set_CrashSounds_MinTimeBetweenSounds(0)");
    EXPECT_EQ(params.CrashSounds_MinTimeBetweenSounds, 0);
    // Text is refused by an integer setter, with an error that names the expected type.
    ExpectOutcome("CGameParameters:Set_CrashSounds_MinTimeBetweenSounds('soon')", "[expected qvS32]");
    Do("CGameParameters:Set_SkidSounds_Threshold(3.5)");
    EXPECT_EQ(params.SkidSounds_Threshold, 3.5f);
    // A second object applies every default again.
    CGameParameters again;
    // The new object starts from 200 although the first one, still alive, holds 0: values belong
    // to the object and are not shared.
    EXPECT_EQ(again.CrashSounds_MinTimeBetweenSounds, 200);
    // Script calls now reach the second object, so the result is its default 2 and not the 3.5
    // stored in the first.
    EXPECT_EQ(Eval("CGameParameters:Get_SkidSounds_Threshold()"), "2");
}

TEST_F(GameParameters, CameraParametersHoldTheirDefaultsAndRefreshTheCosinesOnlyOutsideInitialisation) {
    CGameParameters params;
    struct Case {
        const char* getter;
        const char* value;
    };
    const Case cases[] = {
        {"Get_FreeCameraMaxDistanceFromCarTarget()", "0"},
        {"Get_CameraTurnTime()", "0.05000000074505806"},
        {"Get_CameraSmoothTime()", "0.40000000596046448"},
        {"Get_CameraInCarEjectCamTime()", "5"},
        {"Get_PartCulling_MidProportion()", "0.5"},
    };
    for (const Case& c : cases) EXPECT_EQ(Eval(std::string("CGameParameters:") + c.getter), c.value) << c.getter;
    // A direct write runs no hook, so the cosine stays at 1 until a setter refreshes it.
    params.Bonus_HeadOn_Angle = 60.0f;
    // The hook sets this flag to keep setters called from within it from running it again; the
    // test sets it by hand to get the same effect.
    params.changing = true;
    Do("CGameParameters:Set_CameraTurnTime(0.1)");
    EXPECT_EQ(params.HeadOnCosAngle, 1.0f) << "set while initialising: no refresh";
    params.changing = false;
    // Stores the same 0.1 again. The refresh happens all the same, so it depends on the call and
    // not on whether the value changed.
    Do("CGameParameters:Set_CameraTurnTime(0.1)");
    EXPECT_NEAR(params.HeadOnCosAngle, 0.5f, 1e-6f);
    EXPECT_FLOAT_EQ(params.CameraTurnTime, 0.1f);
}

TEST_F(GameParameters, TheHookDerivesTheBonusCosines) {
    CGameParameters params;
    Do("CGameParameters:Set_Bonus_HeadOn_Angle(60)");
    EXPECT_NEAR(params.HeadOnCosAngle, 0.5f, 1e-6f);
    Do("CGameParameters:Set_Bonus_TailRam_Angle(90)");
    // Compared exactly with the same single precision calculation, because the cosine of 90
    // degrees does not come out as exactly zero. The check below then shows that it is close to
    // zero.
    EXPECT_EQ(params.TailRamCosAngle, std::cos(90.0f * 0.017453292f));
    EXPECT_NEAR(params.TailRamCosAngle, 0.0f, 1e-6f);
    // Setting one angle recomputes both cosines, so this one has been derived again from the
    // stored 60 and has to come out the same.
    EXPECT_NEAR(params.HeadOnCosAngle, 0.5f, 1e-6f);
    // Any property's setter recomputes them; one called while the hook runs only stores.
    params.Bonus_HeadOn_Angle = 0.0f;
    // The repair rate has no part in the cosines; the call only serves to run the hook after the
    // direct write above.
    params.Set(params.RepairRate, 1.0f);
    EXPECT_EQ(params.HeadOnCosAngle, 1.0f);
    params.changing = true;
    // Both angles are stored, but neither cosine follows: they keep 1 and about 0 from the earlier
    // angles 0 and 90, where a refresh would give 0.5 and 1.
    Do("CGameParameters:Set_Bonus_HeadOn_Angle(60) CGameParameters:Set_Bonus_TailRam_Angle(0)");
    params.changing = false;
    EXPECT_EQ(params.HeadOnCosAngle, 1.0f);
    EXPECT_NEAR(params.TailRamCosAngle, 0.0f, 1e-6f);
}

TEST_F(GameParameters, TheBonusMapsKeepTheFirstValueAndAGetInsertsAZero) {
    CGameParameters params;
    // The second add finds the name taken and is dropped, so the multiplier stays at 2 and is
    // neither replaced by 5 nor summed to 7.
    Do("CGameParameters:Add_Bonus_SpecificMultiplier('UI_IG_BONUS_STRIKE_UCASE', 2)"
       " CGameParameters:Add_Bonus_SpecificMultiplier('UI_IG_BONUS_STRIKE_UCASE', 5)");
    EXPECT_EQ(Eval("CGameParameters:Get_Bonus_SpecificMultiplier('UI_IG_BONUS_STRIKE_UCASE')"), "2");
    // Checked before the script getter is called, since that call creates the entry. The native
    // keys are UTF-16 while the script passes plain text.
    EXPECT_EQ(params.Bonus_PercentageChance.count(u"UI_IG_BONUS_SPAM_UCASE"), 0u);
    EXPECT_EQ(Eval("CGameParameters:Get_Bonus_PercentageChance('UI_IG_BONUS_SPAM_UCASE')"), "0");
    EXPECT_EQ(params.Bonus_PercentageChance.count(u"UI_IG_BONUS_SPAM_UCASE"), 1u) << "the get inserted the name";
    // The code's look-ups find what is listed and add nothing.
    Do("CGameParameters:Add_Bonus_PercentageChance('UI_IG_BONUS_AIR_UCASE', 25)");
    // -1 is none of the listed values, so it shows whether a look-up wrote its result. Both failed
    // look-ups leave it alone, which lets a caller set its own fallback beforehand.
    float value = -1.0f;
    EXPECT_TRUE(params.TryGetPercentageChance(u"UI_IG_BONUS_AIR_UCASE", &value));
    EXPECT_EQ(value, 25.0f);
    value = -1.0f;
    EXPECT_FALSE(params.TryGetPercentageChance(u"UI_IG_BONUS_NONE_UCASE", &value));
    EXPECT_FALSE(params.TryGetSpecificMultiplier(u"UI_IG_BONUS_NONE_UCASE", &value));
    EXPECT_EQ(value, -1.0f);
    EXPECT_EQ(params.Bonus_PercentageChance.count(u"UI_IG_BONUS_NONE_UCASE"), 0u);
    EXPECT_TRUE(params.TryGetSpecificMultiplier(u"UI_IG_BONUS_STRIKE_UCASE", &value));
    EXPECT_EQ(value, 2.0f);
    Do("CGameParameters:Set_Bonus_HeadOn_Angle(90)");
    // The cosine of 90 degrees in single precision misses zero by less than 1e-7, so an exact
    // comparison with 0 would fail.
    EXPECT_NEAR(params.HeadOnCosAngle, 0.0f, 1e-7f) << "zero to single precision";
}

TEST_F(GameParameters, SettersReadTheirOwnTypes) {
    CGameParameters params;
    struct Case {
        const char* script;
        const char* error;  // null: no error
    };
    // Mixes accepted and refused calls on one object. The checks after the loop show that the
    // accepted ones stored their values and that the refused ones changed nothing.
    const Case cases[] = {
        {"CGameParameters:Set_Collision_TimeBetweenChainedCollisions(250)", nullptr},
        {"CGameParameters:Set_HowManyTimesRepair(3)", nullptr},
        {"CGameParameters:Set_RepairDefenceWindow('x')", "[expected qvS32]"},
        {"CGameParameters:Set_Physics_COM(qvV3(1, 2, 3))", nullptr},
        {"CGameParameters:Set_Physics_COM('x')", " parameter mismatch or too few parameters [expected qvV3]"},
        {"CGameParameters:Set_DefaultGlobalGravity()", "[expected qvScalar]"},
        {"CGameParameters:Add_Collision_HumanFallingThreshold(2)", "[expected qvScalar]"},
        {"CGameParameters:Add_Collision_HumanFallingThreshold('two', 1)", "[expected qvS32]"},
        // A map's getter inserts a missing key, but not one it could not read.
        {"CGameParameters:Get_Collision_HumanFallingThreshold('two')", "[expected qvS32]"},
        {"CGameParameters:Get_Collision_HumanFallingThreshold()", "[expected qvS32]"},
    };
    for (const Case& c : cases) ExpectOutcome(c.script, c.error);
    EXPECT_EQ(Eval("CGameParameters:Get_Collision_TimeBetweenChainedCollisions()"), "250");
    EXPECT_EQ(Eval("CGameParameters:Get_HowManyTimesRepair()"), "3");
    // The refused text leaves the value the object was constructed with; it is not converted to a
    // number.
    EXPECT_EQ(params.RepairDefenceWindow, 0);
    // A setter called without an argument fails before storing, so gravity keeps its default and
    // is not reset to 0.
    EXPECT_EQ(params.DefaultGlobalGravity, 15.0f);
    // Two failed adds and two failed reads left no key behind. In the first add the key 2 was
    // readable but the value was missing, so both have to be read before the map is touched.
    EXPECT_TRUE(params.Collision_HumanFallingThreshold.empty());
    EXPECT_EQ(params.Physics_COM.x, 1.0f);
    EXPECT_EQ(params.Physics_COM.z, 3.0f);
    // The vector setter takes a qvV3, three separate numbers or a table of three; each form
    // replaces the whole vector.
    Do("CGameParameters:Set_Physics_COM(4, 5, 6)");
    EXPECT_EQ(params.Physics_COM.y, 5.0f);
    Do("CGameParameters:Set_Physics_COM({7, 8, 9})");
    EXPECT_EQ(params.Physics_COM.x, 7.0f);
    // The getter hands out a copy.
    Do("local v = CGameParameters:Get_Physics_COM() v.x = 100");
    // The script changed x in its own copy to 100. To change the parameter, it has to pass a
    // vector to the setter.
    EXPECT_EQ(params.Physics_COM.x, 7.0f);
}

TEST_F(GameParameters, ThePedestrianBlockHoldsItsDefaults) {
    CGameParameters params;
    struct Case {
        const char* getter;
        const char* value;
    };
    // Material names and counts are compared as text like the numbers. The colour and tiling rows
    // read one component per call, since the results are compared as one comma-separated text.
    const Case cases[] = {
        {"Get_Ped_HeliumLift()", "0.029999999329447746"},
        {"Get_Ped_HeliumDrag()", "0.05000000074505806"},
        {"Get_Ped_HeliumRotation()", "0.30000001192092896"},
        {"Get_Ped_BloodSplatterTileCount()", "16"},
        {"Get_Ped_BloodSplatTileCount()", "16"},
        {"Get_Ped_BloodSplatterStartTile()", "0"},
        {"Get_Ped_BloodSplatterMaterial()", "blood_splat"},
        {"Get_Ped_BloodSplatMaterial()", "blood_splat"},
        {"Get_Ped_MaterialSkin()", "ped_decal_base"},
        {"Get_Ped_MaterialBody()", "ped_simple_decal_base"},
        {"Get_Ped_RunRabbitRun_VehicleMinSpeedMPH()", "10"},
        {"Get_Ped_RunRabbitRun_Duration()", "2"},
        {"Get_Ped_RunRabbitRun_Range()", "10"},
        {"Get_Ped_ChanceofSplatter()", "50"},
        {"Get_Ped_HideNSeekPercent()", "75"},
        {"Get_Ped_FallToDeathBonusDistance()", "30"},
        {"Get_Ped_LimbRippingOmega()", "10"},
        {"Get_Ped_PushTripVelocity()", "15"},
        {"Get_Ped_PushRagDollVelocity()", "25"},
        {"Get_Ped_RandomTeleportStartPercentage()", "50"},
        {"Get_Ped_RandomTeleportPeriod()", "20"},
        {"Get_OilColour().r, CGameParameters:Get_OilColour().g, CGameParameters:Get_OilColour().b, "
         "CGameParameters:Get_OilColour().a",
         "0,0,0,255"},  // channels read back on the 0-255 scale
        {"Get_Ped_BloodSplatterTiling().x, CGameParameters:Get_Ped_BloodSplatterTiling().y", "0,0"},
        {"Get_FlagMan_DefaultModel()", ""},
        {"Get_DefaultGlobalGravity()", "15"},
        {"Get_DriverEjection_MinZVelocityDelta()", "50"},
    };
    for (const Case& c : cases) EXPECT_EQ(Eval(std::string("CGameParameters:") + c.getter), c.value) << c.getter;
    // Blood colours have no defaults: looking up a name fails until a script or code has added it.
    EXPECT_TRUE(params.Ped_BloodColour.empty());
    EXPECT_TRUE(params.Ped_BloodSkidColour.empty());
}

TEST_F(GameParameters, BloodColoursKeepTheFirstColourOfAnExactName) {
    CGameParameters params;
    // The name is taken by this red, so the green given to the same name in the next call is
    // dropped. The skid colour goes to another table and does not clash with it.
    Do("CGameParameters:Add_Ped_BloodColour('red', qvColour(1, 0, 0, 1))");
    Do("CGameParameters:Add_Ped_BloodColour('red', qvColour(0, 1, 0, 1))");
    Do("CGameParameters:Add_Ped_BloodSkidColour('red', qvColour(0, 0, 1, 1))");
    qvColour found{};
    ASSERT_TRUE(params.FindBloodColour("red", found));
    // Native colours use a 0 to 1 scale, while script getters read channels on a 0 to 255 scale,
    // so full blue appears below as 255.
    EXPECT_EQ(found.r, 1.0f);
    EXPECT_EQ(found.g, 0.0f);
    // Names are exact: "Red" is another name, unknown until added.
    qvColour untouched{0.25f, 0.5f, 0.75f, 1.0f};
    // Each channel starts with a different value, so the checks on r and a show that a miss leaves
    // the caller's colour alone. A null name counts as a miss as well.
    EXPECT_FALSE(params.FindBloodColour("Red", untouched));
    EXPECT_FALSE(params.FindBloodColour("nope", untouched));
    EXPECT_FALSE(params.FindBloodColour(nullptr, untouched));
    EXPECT_EQ(untouched.r, 0.25f);
    EXPECT_EQ(untouched.a, 1.0f);
    // Still one entry: the repeated name was dropped, and the native look-ups of unknown names
    // added nothing.
    EXPECT_EQ(params.Ped_BloodColour.size(), 1u);
    // The skid table is a table of its own.
    EXPECT_EQ(Eval("CGameParameters:Get_Ped_BloodSkidColour('red').b"), "255");
    // Asking the script getter for a name never added adds it with a zero colour.
    EXPECT_EQ(Eval("CGameParameters:Get_Ped_BloodColour('never').r, CGameParameters:Get_Ped_BloodColour('never').a"),
              "0,0");
    // Both reads of the unknown name share one new entry, beside the red one.
    EXPECT_EQ(params.Ped_BloodColour.size(), 2u);
    // Once a script has asked for the name, the native look-up succeeds and returns zero in every
    // channel, alpha included. A successful look-up therefore does not prove that a colour was
    // ever chosen.
    ASSERT_TRUE(params.FindBloodColour("never", found));
    EXPECT_EQ(found.a, 0.0f);
}

TEST_F(GameParameters, PedestrianSettersCheckTheirArgumentsAndRefresh) {
    CGameParameters params;
    Do("CGameParameters:Set_Ped_BloodSplatterTileCount(8)");
    EXPECT_EQ(Eval("CGameParameters:Get_Ped_BloodSplatterTileCount()"), "8");
    EXPECT_EQ(params.Ped_BloodSplatterTileCount, 8);
    // A tiling is a pair of numbers that the script passes as one qvV2.
    Do("CGameParameters:Set_Ped_BloodSplatTiling(qvV2(4, 2))");
    EXPECT_EQ(params.Ped_BloodSplatTiling.x, 4.0f);
    EXPECT_EQ(params.Ped_BloodSplatTiling.y, 2.0f);
    Do("CGameParameters:Set_Ped_MaterialSkin('skin_b')");
    EXPECT_EQ(params.Ped_MaterialSkin, "skin_b");
    struct Case {
        const char* script;
        const char* error;
    };
    // Covers a missing argument, a wrong type, an argument given to a getter, a dot in place of
    // the colon, and text where a colour is expected. With the dot, the 1 takes the place of the
    // object, hence the message about a null object.
    const Case cases[] = {
        {"CGameParameters:Set_Ped_HeliumLift()", " parameter mismatch or too few parameters [expected qvScalar]"},
        {"CGameParameters:Set_Ped_HeliumLift('x')", " parameter mismatch or too few parameters [expected qvScalar]"},
        {"CGameParameters:Get_Ped_HeliumLift(1)", "call parameter mismatch - too many or too few a parameter count declared"},
        {"CGameParameters.Set_Ped_HeliumLift(1)", "Attempt to call null object (did you type '.' instead of ':') method?"},
        {"CGameParameters:Set_OilColour('x')", "[expected qvFloatColour]"},
    };
    for (const Case& c : cases) ExpectOutcome(c.script, c.error);
    // None of the refused calls reached the member, which still has its default.
    EXPECT_FLOAT_EQ(params.Ped_HeliumLift, 0.03f);
    // Every setter of the block refreshes the derived values; one called while the hook runs only stores.
    params.Bonus_HeadOn_Angle = 60.0f;
    Do("CGameParameters:Set_Ped_HeliumDrag(0.1)");
    EXPECT_NEAR(params.HeadOnCosAngle, 0.5f, 1e-6f);
    params.Bonus_HeadOn_Angle = 0.0f;
    // Adding to a table runs the hook just as a plain setter does: the angle written directly
    // above is now 0, so the cosine returns to 1.
    Do("CGameParameters:Add_Ped_BloodColour('blue', qvColour(0, 0, 1, 1))");
    EXPECT_EQ(params.HeadOnCosAngle, 1.0f);
    params.Bonus_HeadOn_Angle = 60.0f;
    params.changing = true;
    Do("CGameParameters:Set_Ped_HeliumDrag(0.2)");
    params.changing = false;
    // With the flag set, the cosine keeps the 1 it had before the angle was written, while the
    // next check shows that the drag itself was stored.
    EXPECT_EQ(params.HeadOnCosAngle, 1.0f);
    EXPECT_FLOAT_EQ(params.Ped_HeliumDrag, 0.2f);
}

TEST_F(GameParameters, DifficultyMapsKeepTheFirstValue) {
    CGameParameters params;
    // Under difficulty 2 the first value, 5, stays and the 7 is dropped.
    Do("CGameParameters:Add_Collision_HumanFallingThreshold(2, 5) CGameParameters:Add_Collision_HumanFallingThreshold(2, 7)");
    EXPECT_EQ(Eval("CGameParameters:Get_Collision_HumanFallingThreshold(2)"), "5");
    // Reading difficulty 4 before it was added stores a 0 there, which decides the result of the
    // add below.
    EXPECT_EQ(Eval("CGameParameters:Get_Award_EquivalentForce_SmashPart(4)"), "0");
    EXPECT_EQ(params.Award_EquivalentForce_SmashPart.count(4), 1u);
    // The 9 comes too late, because the read above has already filled key 4. Key 1 of the other
    // map was never read, so its 3 is stored.
    Do("CGameParameters:Add_Award_EquivalentForce_SmashPart(4, 9) CGameParameters:Add_Cost_WobbleRecovery(1, 3)");
    EXPECT_EQ(Eval("CGameParameters:Get_Award_EquivalentForce_SmashPart(4), CGameParameters:Get_Cost_WobbleRecovery(1)"),
              "0,3");
}

TEST_F(GameParameters, PartCheckingAndCullingValuesAndTheCoarseCullingTables) {
    CGameParameters params;
    struct Case {
        const char* getter;
        const char* value;
    };
    // The last two rows also leave entries behind: reading keys 0 and 7 inserts them into the
    // distance table with 0.
    const Case defaults[] = {
        {"Get_PartChecking_MinCrushablePartVolume()", "0.004999999888241291"},
        {"Get_PartChecking_MinCrushablePartArea()", "0.039999999105930328"},
        {"Get_PartChecking_MinSolidPartVolume()", "0.0030000000260770321"},
        {"Get_PartChecking_MinSolidPartArea()", "0.029999999329447746"},
        {"Get_PartCulling_FarDistance()", "67"},
        {"Get_PartCulling_NoCarCount()", "2"},
        {"Get_PartCulling_MidCarCount()", "2"},
        {"Get_PartCulling_TimeBetweenChanges()", "1000"},
        {"Get_CoarseCulling_DistanceTable(0)", "0"},
        {"Get_CoarseCulling_DistanceTable(7)", "0"},
    };
    for (const Case& c : defaults) EXPECT_EQ(Eval(std::string("CGameParameters:") + c.getter), c.value) << c.getter;
    ExpectOutcome("CGameParameters:Set_PartCulling_NoCarCount('x')", "[expected qvS32]");

    // The first value under a key stays; a read of a missing key inserts 0, which a later add keeps.
    Do("CGameParameters:Add_CoarseCulling_CountTable(1, 40) CGameParameters:Add_CoarseCulling_CountTable(1, 60)");
    // Has to come before the add of 25 under the same key, since the point is that the inserted 0
    // wins.
    EXPECT_EQ(Eval("CGameParameters:Get_CoarseCulling_CountTable(3)"), "0");
    Do("CGameParameters:Add_CoarseCulling_CountTable(3, 25)");
    Do("CGameParameters:Add_CoarseCulling_DistanceTable(2, 150.5) CGameParameters:Add_CoarseCulling_DistanceTable(2, 9)");
    EXPECT_EQ(Eval("CGameParameters:Get_CoarseCulling_CountTable(1), CGameParameters:Get_CoarseCulling_CountTable(3), "
                   "CGameParameters:Get_CoarseCulling_DistanceTable(2)"),
              "40,0,150.5");
    // Keys 1 and 3 only. The count table is the one to measure here, as the distance table also
    // holds the keys read among the defaults.
    EXPECT_EQ(params.CoarseCulling_CountTable.size(), 2u);
    EXPECT_EQ(params.CoarseCulling_CountTable.at(3), 0);
    // The race reads the tables natively the same way.
    EXPECT_EQ(params.CoarseCulling_DistanceTable[5], 0.0f);

    // Every setter of the group refreshes the derived cosines, unless the hook is running.
    params.Bonus_HeadOn_Angle = 60.0f;
    // The hook counts as running from here, so the add below must leave the cosine at 1 although
    // the angle is 60.
    params.changing = true;
    Do("CGameParameters:Add_CoarseCulling_CountTable(9, 1)");
    EXPECT_EQ(params.HeadOnCosAngle, 1.0f);
    params.changing = false;
    // The native Add runs the same hook as the script's adder, so code that fills a table
    // refreshes the derived values too.
    params.Add(params.CoarseCulling_DistanceTable, 4u, 30.0f);
    EXPECT_NEAR(params.HeadOnCosAngle, 0.5f, 1e-6f);
    params.Bonus_HeadOn_Angle = 0.0f;
    Do("CGameParameters:Set_PartChecking_MinSolidPartArea(0.5)");
    EXPECT_EQ(params.HeadOnCosAngle, 1.0f);
}

TEST_F(GameParameters, TheScriptStopsAtItsFailingLine) {
    // Registered before the object is made, because the constructor runs it. The second line lacks
    // its argument, so the first line takes effect and the third is not reached.
    Script("CGameParameters.lua",
           "CGameParameters:Set_RepairRate(3)\nCGameParameters:Set_RepairRate()\nCGameParameters:Set_CrumplingRepairRate(4)\n");
    CGameParameters params;
    EXPECT_EQ(params.RepairRate, 3.0f);
    // Still the default: the line that would have stored 4 comes after the failing one.
    EXPECT_EQ(params.CrumplingRepairRate, 0.0f);
    // A failing script does not undo the construction. The object stays registered, so the script
    // call below reaches it.
    EXPECT_EQ(PropertyClassRegistry_Find("CGameParameters")->object.load(), &params);
    Do("CGameParameters:Set_CrumplingRepairRate(5)");
    EXPECT_EQ(params.CrumplingRepairRate, 5.0f);
}

TEST_F(GameParameters, TheRacePublishesItsObject) {
    // Before an object exists the accessor gives null, so a caller that may run this early has to
    // check for it.
    EXPECT_EQ(GameParameters_Current(), nullptr);
    // Held by pointer so that it can be destroyed while the object made after it is still alive;
    // locals would go in the opposite order.
    auto params = std::make_unique<CGameParameters>();
    EXPECT_EQ(GameParameters_Current(), params.get());
    CGameParameters race_params;
    // Publishes the older object. The two accessors now disagree: the class's own one follows the
    // newest construction, the free function prefers the published object.
    GameParameters_PublishForRace(params.get());
    EXPECT_EQ(CGameParameters::Current(), &race_params);
    EXPECT_EQ(GameParameters_Current(), params.get());
    // Null withdraws the publication, and the free function falls back to the current object.
    GameParameters_PublishForRace(nullptr);
    EXPECT_EQ(GameParameters_Current(), &race_params);
    // Destroying an object that is no longer the current one must leave the pointer to the newer
    // object in place.
    params.reset();
    EXPECT_EQ(GameParameters_Current(), &race_params);
}

TEST_F(GameParameters, PlayerNamesAreShortenedPastNineteenCharactersWithAnEllipsis) {
    CGameParameters params;
    EXPECT_EQ(params.MaxPlayerNameLength, 19u);
    EXPECT_EQ(params.ShortenedPlayerNameString, u"...");
    // The length is an unsigned number and the suffix is held as UTF-16, though the script passes
    // plain text. Both can be changed after construction.
    Do("CGameParameters:Set_MaxPlayerNameLength(12) CGameParameters:Set_ShortenedPlayerNameString('~')");
    EXPECT_EQ(params.MaxPlayerNameLength, 12u);
    EXPECT_EQ(params.ShortenedPlayerNameString, u"~");
    EXPECT_EQ(Eval("CGameParameters:Get_MaxPlayerNameLength()"), "12");
}

TEST_F(GameParameters, RecoveryDerivesSixValues) {
    CRecoveryParameters recovery;
    EXPECT_EQ(CRecoveryParameters::Current(), &recovery);
    // At angle zero the cosine is 1 while the sine and the squares are 0, so the derived values do
    // not all start alike.
    EXPECT_EQ(recovery.CosMinTilt, 1.0f);
    EXPECT_EQ(recovery.MaxWobbleOmegaSquared, 0.0f);
    EXPECT_EQ(recovery.SinVerticality, 0.0f);
    EXPECT_EQ(recovery.DistanceToRestartPointSquared, 0.0f);
    EXPECT_EQ(Eval("CRecoveryParameters:Get_MinTilt(), CRecoveryParameters:Get_NumberOfRecoveryPoints(), "
                   "CRecoveryParameters:Get_HowManyTimesRecovery(), CRecoveryParameters:Get_RestrictRecoveryInSP()"),
              "0,0,0,false");

    Do("CRecoveryParameters:Set_MinTilt(60)");
    // The angle is given in degrees: 60 yields a cosine of 0.5.
    EXPECT_NEAR(recovery.CosMinTilt, 0.5f, 1e-6f);
    Do("CRecoveryParameters:Set_Verticality(90)");
    // Near 90 degrees the sine is so flat that the rounding of the angle vanishes, and the result
    // is exactly 1 in single precision. The cosine checks need a tolerance instead.
    EXPECT_EQ(recovery.SinVerticality, 1.0f);
    recovery.MaxAfterTouchOmega = 2.0f;  // a native write without the hook, picked up by the next set
    // Setting one property derives all the values again: 3 gives the square 9, and the 2 written
    // directly above gives 4.
    Do("CRecoveryParameters:Set_DistanceBetweenChecks(3)");
    EXPECT_EQ(recovery.DistanceBetweenChecksSquared, 9.0f);
    EXPECT_EQ(recovery.MaxAfterTouchOmegaSquared, 4.0f);
    // The stored tilt of 60 is still there, so deriving it again changes nothing.
    EXPECT_NEAR(recovery.CosMinTilt, 0.5f, 1e-6f);
    Do("CRecoveryParameters:Set_HowManyTimesRecovery(5)");
    EXPECT_EQ(Eval("CRecoveryParameters:Get_HowManyTimesRecovery()"), "5");
    EXPECT_EQ(recovery.HowManyTimesRecovery, 5u);
}

TEST_F(GameParameters, EachPropertyHasItsMethodsAndItsOwnMember) {
    CGameParameters params;
    CRecoveryParameters recovery;
    // Two methods a property, but the three caterpillar-track triples, which are Set_ only.
    EXPECT_EQ(MethodCount("CGameParameters"), 2 * CGameParameters::kClassInfo.row_count - 3);
    // The 21 is written out here, so a property added to this class means changing this line.
    EXPECT_EQ(MethodCount("CRecoveryParameters"), 2 * 21);
    // The sweep is a free function without access to the fixture, so it gets this wrapper to run
    // script text through Do.
    auto run = [this](const std::string& text) { Do(text); };
    qv_tuningtest::RoundTripSweep(Lua(), params, "CGameParameters", run);
    qv_tuningtest::RoundTripSweep(Lua(), recovery, "CRecoveryParameters", run);
}

TEST_F(GameParameters, TheSampleScriptsSetOnlyDeclaredProperties) {
    // Both scripts have to be in place before the objects are made, because the constructors run
    // them.
    Script("CGameParameters.lua", SampleScript("CGameParameters"));
    Script("CRecoveryParameters.lua", SampleScript("CRecoveryParameters"));
    // Drops earlier output, so the check for silence below covers just the two constructions and
    // their scripts.
    ClearPrinted();
    CGameParameters params;
    CRecoveryParameters recovery;
    EXPECT_EQ(Printed(), "");
    // The default is 0, so 250 shows that the script was found and ran; silence alone would also
    // fit an empty script.
    EXPECT_EQ(params.Collision_TimeBetweenChainedCollisions, 250);
    EXPECT_EQ(params.Collision_HumanFallingThreshold.size(), 3u);
    // The cosine belongs to an angle of 30 degrees that the script sets, so the hook has run for
    // values that come from a file as well.
    EXPECT_NEAR(params.HeadOnCosAngle, std::cos(30.0f * 0.017453292f), 1e-7f);
    // Ends the test if the token is missing, since the next line dereferences the pointer.
    ASSERT_NE(params.FindCrushMaterialToken(-2.0f), nullptr);
    EXPECT_EQ(*params.FindCrushMaterialToken(-2.0f), 1.5f);
    EXPECT_EQ(params.Damage_CaterpillarTrack_Damaged_ThrowOut[2], 0.25f);
    qvColour blood{};
    ASSERT_TRUE(params.FindBloodColour("puffed_up", blood));
    // The tolerance is one 8-bit step, about 0.0039. The 0.05 of the oil colour below is 12.75
    // steps, so it is held as 12 or 13, that is 0.047 or 0.051, both within the tolerance.
    EXPECT_NEAR(blood.g, 0.6f, 1.0f / 255.0f);
    // Set by the script in place of the default 16.
    EXPECT_EQ(params.Ped_BloodSplatTileCount, 8);
    EXPECT_EQ(params.Ped_BloodSplatterTiling.x, 4.0f);
    EXPECT_NEAR(params.OilColour.r, 0.05f, 1.0f / 255.0f);  // colours keep 8 bits a channel
    EXPECT_EQ(recovery.NumberOfRecoveryPoints, 8);
    // A derived value: the script's distance of 10, squared.
    EXPECT_EQ(recovery.DistanceBetweenChecksSquared, 100.0f);
    EXPECT_TRUE(recovery.RestrictRecoveryInMP);
}

// The mug camera's thresholds are a list in the order of adding: duplicates stay, an index past the list
// is refused without reading it, code's adder matches the script's, and a new object starts empty.
TEST_F(GameParameters, TheMugcamThresholdsAreAListInTheOrderOfAdding) {
    // Held by pointer so that the test can destroy it before the second object is made.
    auto params = std::make_unique<CGameParameters>();
    EXPECT_EQ(Eval("CGameParameters:Get_PartChecking_MinCrushablePartVolume(), CGameParameters:Get_FreeCameraMaxDistanceFromCarTarget()"),
              "0.004999999888241291,0");
    // Unlike the maps, a read does not insert here: index 0 of an empty list is an error and not a
    // 0.
    ExpectOutcome("CGameParameters:Get_MugcamStaticTreshold(0)", "out of range");
    Do("CGameParameters:Add_MugcamStaticTreshold(0.25) CGameParameters:Add_MugcamStaticTreshold(0.5)");
    params->AddMugcamStaticTreshold(0.25f);
    EXPECT_EQ(Eval("CGameParameters:Get_MugcamStaticTreshold(0), CGameParameters:Get_MugcamStaticTreshold(1), "
                   "CGameParameters:Get_MugcamStaticTreshold(2)"),
              "0.25,0.5,0.25");
    // Three entries make 0 to 2 the valid indices, so 3 is the first one past the end. A negative
    // index is refused in the same way.
    ExpectOutcome("CGameParameters:Get_MugcamStaticTreshold(3)", "out of range");
    ExpectOutcome("CGameParameters:Get_MugcamStaticTreshold(-1)", "out of range");
    ExpectOutcome("CGameParameters:Add_MugcamStaticTreshold('x')", "[expected");
    // The refused reads and the refused add left the list as it was, with 0.25 in it twice.
    EXPECT_EQ(params->MugcamStaticTreshold, (std::vector<float>{0.25f, 0.5f, 0.25f}));
    // A second object is reset to the defaults; both accessor names stay reachable.
    params.reset();
    CGameParameters second;
    EXPECT_TRUE(second.MugcamStaticTreshold.empty());
    EXPECT_EQ(Eval("type(CGameParameters.Add_MugcamStaticTreshold), type(CGameParameters.Get_MugcamStaticTreshold)"),
              "function,function");
}

}  // namespace game_parameters_test

// The damage groups of the game parameters: impacts and crushing, deformation, splitting and the damage
// token tables, detaching and tracks, trailers, driver ejection and concussion.
#include <array>
#include <string>

#include "game/tuning/CGameParameters.h"
#include "tuning_test_support.h"

namespace game_parameters_damage_test {

using qv_tuningtest::TuningTest;

// Checks the damage properties both through script calls and directly on the native object. Each
// test first constructs a CGameParameters, which the scripts then reach under its class name, so
// the object has to exist before a call is made. Getter results are compared as text. Whether the
// change hook ran is seen through HeadOnCosAngle, a value derived from an angle that has nothing
// to do with damage.
class DamageGameParameters : public TuningTest {
protected:
    std::string Get(const std::string& getter) { return Eval("CGameParameters:" + getter); }
};

TEST_F(DamageGameParameters, AFreshObjectHoldsTheGroupsDefaults) {
    CGameParameters params;
    struct Case {
        const char* getter;
        const char* value;
    };
    // Fractions are stored in single precision and printed with double precision digits, so 0.6667
    // reads back as 0.66670000553131104. A changed default needs its text in that form.
    const Case cases[] = {
        {"Get_Damage_WholeBodyDeformationThreshold()", "6000"},
        {"Get_Damage_ImpactDetailsPoolSize()", "200"},
        {"Get_Damage_DoubleInheritedWorldCollisionGap()", "500"},
        {"Get_Damage_MaxCrushIterations_AI()", "2"},
        {"Get_Damage_MaxCrushIterations_Ideal()", "6"},
        {"Get_Damage_GeneralCrushForceFactor()", "2.9999999242136255e-05"},
        {"Get_Damage_MaxTotalConcertinaForce()", "200000"},
        {"Get_Damage_MaxBananaSwingAngle()", "45"},
        {"Get_Damage_MaxTotalConcertinaCrushProportion()", "0.66670000553131104"},
        {"Get_Damage_DefaultPartDensity()", "31.25"},
        {"Get_Damage_StandardJointLevelControlled()", "30"},
        {"Get_Damage_FlapsPowerupAirbrakeEtcTime()", "1000"},
        {"Get_Damage_Detaching_MaxPartsInOneFrame()", "12"},
        {"Get_Damage_Network_TempFudge_WheelsFactor()", "28"},
        {"Get_Damage_CaterpillarTrack_AllDamaged_FrictionFactor()", "0"},
        {"Get_Trailer_DehitchKickoff_Z()", "-2"},
        {"Get_MinTimeBeforeTrailerRehitch()", "1000"},
        {"Get_MaxSpeedForJoypadWheelspin()", "5"},
        {"Get_Concussion_MaxImpact()", "10000"},
        {"Get_SplitMeldTime_SoundStart()", "0.41100001335144043"},
        {"Get_Damage_GetMinFramesBetweenWBD()", "3"},
    };
    for (const Case& c : cases) EXPECT_EQ(Get(c.getter), c.value) << c.getter;
    // The property's own name begins with "Get": there is no getter without it.
    EXPECT_EQ(Eval("CGameParameters.Get_Damage_MinFramesBetweenWBD"), "nil");
    // The token tables have no built-in entries, so a fresh object holds none.
    EXPECT_TRUE(params.Damage_CrushMaterialToken.empty() && params.Damage_WeldWeaknessToken.empty());
}

TEST_F(DamageGameParameters, TokenTablesKeepTheFirstValueAndReadsFromScriptsInsert) {
    CGameParameters params;
    // Both adds use key -1: the first stores 0.25 and the second finds the key taken, so 0.5 is
    // dropped.
    Do("CGameParameters:Add_Damage_WeldWeaknessToken(-1, 0.25); CGameParameters:Add_Damage_WeldWeaknessToken(-1, 0.5)");
    EXPECT_EQ(Get("Get_Damage_WeldWeaknessToken(-1)"), "0.25");
    // This read is not passive: it stores 0 under -3, which is why the add of 2 that follows has
    // no effect.
    EXPECT_EQ(Get("Get_Damage_CrushMaterialToken(-3)"), "0");
    Do("CGameParameters:Add_Damage_CrushMaterialToken(-3, 2)");
    EXPECT_EQ(Get("Get_Damage_CrushMaterialToken(-3)"), "0");
    // Negative zero and zero are equal as numbers, so they are one key, and the value added under
    // -0 is read back under 0.
    Do("CGameParameters:Add_Damage_CrushMaterialToken(-0, 4)");
    EXPECT_EQ(Get("Get_Damage_CrushMaterialToken(0)"), "4");
    // The tables are separate, and a native lookup of an absent key finds nothing and adds nothing.
    EXPECT_EQ(params.FindWeldWeaknessToken(-3.0f), nullptr);
    EXPECT_EQ(params.FindCrushMaterialToken(-1.0f), nullptr);
    // The two entries are -3, inserted by the script read, and 0. The weld table holds just -1.
    EXPECT_EQ(params.Damage_CrushMaterialToken.size(), 2u);
    EXPECT_EQ(params.Damage_WeldWeaknessToken.size(), 1u);
    ASSERT_NE(params.FindCrushMaterialToken(-0.0f), nullptr);
    EXPECT_EQ(*params.FindCrushMaterialToken(-0.0f), 4.0f);
    // A NaN key would be an entry that nothing can reach: refused, nothing added.
    ExpectOutcome("CGameParameters:Add_Damage_CrushMaterialToken(0/0, 1)", "NaN is not a valid key");
    // The script getter inserts missing keys, so it has to refuse NaN just as the adder does.
    ExpectOutcome("CGameParameters:Get_Damage_WeldWeaknessToken(0/0)", "NaN is not a valid key");
    EXPECT_EQ(params.Damage_CrushMaterialToken.size(), 2u);
    EXPECT_EQ(params.Damage_WeldWeaknessToken.size(), 1u);
}

TEST_F(DamageGameParameters, TokenAddsRunTheChangeHookAndTokenReadsDoNot) {
    CGameParameters params;
    Do("CGameParameters:Add_Damage_WeldWeaknessToken(-1, 0.25)");
    // Fields written directly run no hook; the next store does, whatever it stores.
    params.Bonus_HeadOn_Angle = 60.0f;
    // Key -1 is already present, and the read leaves the cosine at 1 although the angle is now 60.
    Do("CGameParameters:Get_Damage_WeldWeaknessToken(-1)");
    EXPECT_EQ(params.HeadOnCosAngle, 1.0f);
    // The table keeps 0.25, yet the hook still runs and picks up the pending angle: the cosine of
    // 60 degrees is 0.5.
    Do("CGameParameters:Add_Damage_WeldWeaknessToken(-1, 0.5)");
    EXPECT_NEAR(params.HeadOnCosAngle, 0.5f, 1e-6f);
}

TEST_F(DamageGameParameters, TrackTriplesAreSetOnlyAndStartAtZero) {
    CGameParameters params;
    EXPECT_EQ(params.Damage_CaterpillarTrack_Damaged_ThrowForward, (std::array<float, 3>{}));
    EXPECT_EQ(params.Damage_CaterpillarTrack_Damaged_TiltOut, (std::array<float, 3>{}));
    Do("CGameParameters:Set_Damage_CaterpillarTrack_Damaged_ThrowOut(1, 2, 3)");
    EXPECT_EQ(params.Damage_CaterpillarTrack_Damaged_ThrowOut, (std::array<float, 3>{1.0f, 2.0f, 3.0f}));
    // Two of the three numbers are given. The call fails as a whole, so the triple stays at zero
    // instead of being partly written.
    ExpectOutcome("CGameParameters:Set_Damage_CaterpillarTrack_Damaged_ThrowForward(1, 2)", "[expected qvScalar]");
    EXPECT_EQ(params.Damage_CaterpillarTrack_Damaged_ThrowForward, (std::array<float, 3>{}));
    // With no getters in the script, the triples can only be checked on the native members.
    EXPECT_EQ(Eval("CGameParameters.Get_Damage_CaterpillarTrack_Damaged_ThrowOut, "
                   "CGameParameters.Get_Damage_CaterpillarTrack_Damaged_TiltOut"),
              "nil,nil");
}

TEST_F(DamageGameParameters, ValuesAreStoredUnchecked) {
    CGameParameters params;
    // A negative force and a fractional part count are both accepted: these setters check the type
    // of an argument but not its range.
    Do("CGameParameters:Set_Damage_RecoveryProtectionWindow(1500); CGameParameters:Set_Damage_FinalForceToIgnore(-1)\n"
       "CGameParameters:Set_Damage_Detaching_MaxPartsInOneFrame(7.9)");
    EXPECT_EQ(params.Damage_RecoveryProtectionWindow, 1500);
    EXPECT_EQ(params.Damage_FinalForceToIgnore, -1.0f);
    // The property is a float although it counts parts, so 7.9 is kept whole; code that uses it
    // has to cope with a fraction.
    EXPECT_EQ(params.Damage_Detaching_MaxPartsInOneFrame, 7.9f);
}

}  // namespace game_parameters_damage_test

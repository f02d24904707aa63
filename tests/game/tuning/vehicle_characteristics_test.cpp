// Vehicle characteristics: the values of a new object, lists, several-floats setters and the methods the
// class does not have, as a CHARACTERISTICS chunk sets them.
#include <string>

#include "game/tuning/CVehicleCharacteristics.h"
#include "game/tuning/ParameterChunkRunner.h"
#include "tuning_test_support.h"

namespace vehicle_characteristics_test {

using qv_tuningtest::TuningTest;

// The runner is a member, so the chunks of one test share it, even when they go to different
// objects; the object is chosen at each RunText call.
class VehicleCharacteristics : public TuningTest {
protected:
    // Runs a chunk against the object as the vehicle set-up's runner does; the printed errors.
    std::string Chunk(CVehicleCharacteristics& object, const std::string& text) {
        // Drops earlier output, so a message found in the result can only come from this chunk.
        ClearPrinted();
        runner.RunText(text, &object);
        return Printed();
    }
    ParameterChunkRunner runner{"CVehicleCharacteristics"};
};

TEST_F(VehicleCharacteristics, ANewObjectHoldsItsDefaults) {
    CVehicleCharacteristics c;
    EXPECT_EQ(c.WholeBodyDeformationFactor, 1.0f);
    const float zeros[] = {c.DefenceAgainstCars, c.DefenceGeneral, c.Offence, c.ValueFactor,
                           c.ExtraFallingDamageFactor, c.WheelRadius, c.AirBrakeDropTime, c.Aerofoil2UpSpeed,
                           c.TowingPowerMultiplier, c.TowingSteerSpeedMultiplier};
    for (float value : zeros) EXPECT_EQ(value, 0.0f);
    // The damaged-track factors say "use the game's" until the vehicle's data sets them.
    EXPECT_EQ(c.Damage_CaterpillarTrack_Damaged_FrictionFactor, -1.0f);
    EXPECT_EQ(c.Damage_CaterpillarTrack_Damaged_RollingResistance, -1.0f);
    EXPECT_EQ(c.Damage_CaterpillarTrack_AllDamaged_FrictionFactor, -1.0f);
    EXPECT_EQ(c.Damage_CaterpillarTrack_AllDamaged_RollingResistance, -1.0f);
    EXPECT_FALSE(c.AllowCOMZOutsideOfWheelbase || c.ImmuneToWheelDamage || c.CannotBeSplit);
    // Joining the three names checks them together: the result is empty only if all of them are.
    EXPECT_EQ(c.AerofoilOpenSound + c.AerofoilCloseSound + c.AerofoilSoundLump, "");
    EXPECT_TRUE(c.PermanentPowerup.empty() && c.CaterpillarTrack_SegmentDefinition.empty());
    // A value-initialised std::array holds zeros. The length is part of the type, so giving the
    // member another number of floats stops this comparison from compiling.
    EXPECT_EQ(c.GridExtraSpace, (std::array<float, 3>{}));
    EXPECT_EQ(c.Damage_CaterpillarTrack_SoundWhineVolume, (std::array<float, 5>{}));
}

TEST_F(VehicleCharacteristics, ChunksFillListsAndSeveralFloats) {
    CVehicleCharacteristics c;
    // An empty result covers all seven calls, since a failing one would print its error.
    EXPECT_EQ(Chunk(c, "CVehicleCharacteristics:Add_PermanentPowerup( 'armour' )\n"
                       "CVehicleCharacteristics:Add_PermanentPowerup( 'nitro' )\n"
                       "CVehicleCharacteristics:Set_GridExtraSpace( 1, 2, 3 )\n"
                       "CVehicleCharacteristics:Set_DownwardCrushingExtraOffence( 4, 5, 6 )\n"
                       "CVehicleCharacteristics:Add_CaterpillarTrack_SegmentDefinition( 1, 'link', 0.5, 2 )\n"
                       "CVehicleCharacteristics:Add_Damage_CaterpillarTrack_SoundClunkVolume( 2, 1, 2, 3, 4, 5 )\n"
                       "CVehicleCharacteristics:Set_Damage_CaterpillarTrack_SoundWhinePitch( 7, 8, 9 )\n"),
              "");
    Bind("vc", &c);
    // Index 1 is the second powerup added, because script indices start at 0.
    EXPECT_EQ(Eval("vc:Get_PermanentPowerup(1)"), "nitro");
    EXPECT_EQ(c.GridExtraSpace, (std::array<float, 3>{1.0f, 2.0f, 3.0f}));
    EXPECT_EQ(c.DownwardCrushingExtraOffence, (std::array<float, 3>{4.0f, 5.0f, 6.0f}));
    ASSERT_EQ(c.CaterpillarTrack_SegmentDefinition.size(), 1u);
    EXPECT_EQ(c.CaterpillarTrack_SegmentDefinition[0].name, "link");
    // The values start after the name: 0.5 is at 0 and 2 at 1. The leading 1 is not among them.
    EXPECT_EQ(c.CaterpillarTrack_SegmentDefinition[0].values[1], 2.0f);
    ASSERT_EQ(c.Damage_CaterpillarTrack_SoundClunkVolume.size(), 1u);
    // The first argument, 2, is kept apart from the five volumes. If it were counted as one of
    // them, the last element would be 4 and not 5.
    EXPECT_EQ(c.Damage_CaterpillarTrack_SoundClunkVolume[0].values[4], 5.0f);
    EXPECT_EQ(c.Damage_CaterpillarTrack_SoundWhinePitch[2], 9.0f);

    // A new object is needed here: its floats are still zero, so a partial write of 1 and 2 by the
    // failing call would show.
    CVehicleCharacteristics fresh;
    EXPECT_NE(Chunk(fresh, "CVehicleCharacteristics:Set_GridExtraSpace( 1, 2 )")
                  .find(" parameter mismatch or too few parameters [expected qvScalar]"),
              std::string::npos);
    EXPECT_EQ(fresh.GridExtraSpace, (std::array<float, 3>{}));
    EXPECT_NE(Chunk(fresh, "CVehicleCharacteristics:Add_CaterpillarTrack_SagHeights( 1, 2 )").find("[expected qvScalar]"),
              std::string::npos);
    // The same rule holds for a list: a call that lacks arguments appends no entry.
    EXPECT_TRUE(fresh.CaterpillarTrack_SagHeights.empty());
}

TEST_F(VehicleCharacteristics, TrackListsAndSetOnlyPropertiesHaveNoGetter) {
    CVehicleCharacteristics c;
    Bind("vc", &c);
    const char* missing[] = {"Get_CaterpillarTrack_SegmentDefinition", "Get_CaterpillarTrack_SagHeights",
                             "Get_CaterpillarTrack_DamageMode", "Get_CaterpillarTrack_DamageWobble",
                             "Get_Damage_CaterpillarTrack_SoundClunkVolume",
                             "Get_Damage_CaterpillarTrack_SoundHighSpeedClunkVolume", "Get_DownwardCrushingExtraOffence",
                             "Get_Damage_CaterpillarTrack_SoundWhineVolume", "Get_Damage_CaterpillarTrack_SoundWhinePitch",
                             "Get_GridExtraSpace"};
    // The methods are looked up without being called, as a call on nil would raise a Lua error and
    // fail the test inside Eval.
    for (const char* name : missing) EXPECT_EQ(Eval(std::string("vc.") + name), "nil") << name;
    // Two methods that do exist guard the loop above, which would also pass if the object had been
    // bound with no methods at all.
    EXPECT_EQ(Eval("type(vc.Get_WheelRadius), type(vc.Add_CaterpillarTrack_DamageMode)"), "function,function");
}

TEST_F(VehicleCharacteristics, EveryPropertyRoundTripsThroughItsOwnMember) {
    CVehicleCharacteristics c;
    Bind("vc", &c);
    // Properties without a getter and containers are skipped by the sweep, so the set-only floats
    // and the track lists depend on the chunk test above. The lambda is there because Do is a
    // protected member of the fixture, and it also fails the test if a setter prints a Lua error.
    qv_tuningtest::RoundTripSweep(Lua(), c, "vc", [this](const std::string& text) { Do(text); });
}

}  // namespace vehicle_characteristics_test

// Damage parameters of a car-structure part: the defaults of a new object, the name tables, the keyed
// and listed properties, the motion and suspension records, the wheel-role flag after a PART chunk, and
// the class's method table.
#include <iterator>
#include <string>

#include "game/tuning/ParameterChunkRunner.h"
#include "game/tuning/PropertyClassRegistry.h"
#include "game/tuning/structure/CDamageParameters.h"
#include "tuning_test_support.h"

namespace damage_parameters_test {

using qv_tuningtest::TuningTest;

// Joins the three components into one string so that a single comparison covers a whole vector.
// std::to_string prints floating values with six decimals, so differences smaller than that go
// unnoticed, while negative zero prints with a minus sign and does not match zero.
std::string V3Text(const qvV3& v) {
    return std::to_string(v.x) + " " + std::to_string(v.y) + " " + std::to_string(v.z);
}

// Fixture for the part tests. GoogleTest builds a new fixture object for each test, so the runner
// below is fresh each time and no chunk state held in it carries over from one test to the next.
class DamageParameters : public TuningTest {
protected:
    // Runs a PART element's text against the part's object as the structure reader does, then recomputes
    // the wheel role; returns what the chunk printed.
    std::string PartChunk(CDamageParameters& part, const std::string& text) {
        // Drops the text left by an earlier chunk, because several tests call this helper more
        // than once and compare or search just the newest output. Without it, an old error message
        // could satisfy a later search.
        ClearPrinted();
        // The chunk names its target by the class name, CDamageParameters, and the object it acts
        // on is the pointer passed here, so no Bind call is needed first. Script errors arrive as
        // printed text, which is why callers treat an empty result as success.
        runner.RunText(text, &part);
        // Must come after the text has run, since the role follows from the physics properties the
        // chunk has just added. Run earlier, it would judge the part as it was before the chunk.
        part.UpdateWheelRole();
        return Printed();
    }
    ParameterChunkRunner runner{"CDamageParameters"};
};

TEST_F(DamageParameters, ANewPartHoldsTheClearedAndDefaultedValues) {
    CDamageParameters part;
    // Makes the C++ object reachable from scripts as dp, so the getters in the next check read
    // this very part.
    Bind("dp", &part);
    // Eval returns the results of a list of expressions joined by commas, so one string checks six
    // getters. Steering proportion 1 and shape tracking true are the defaults here that differ
    // from zero or false.
    EXPECT_EQ(Eval("dp:Get_SteeringProportion(), dp:Get_ShapeTracking(), dp:Get_ShapeType(), "
                   "dp:Get_GangedWheelSteering(), dp:Get_Crushability(), dp:Get_RenderLevel()"),
              "1,true,0,0,0,0");
    EXPECT_FALSE(part.HasWheelRole);
    EXPECT_EQ(part.PostIK_RotateInY.driver, "");
    EXPECT_EQ(part.PostIK_RotateInY.factor, 0.0f);
    EXPECT_EQ(part.PostIK_RockInZ.vector.y, 0.0f);
    EXPECT_TRUE(part.PostIK_NamedRotateInX.empty() && part.PostIK_NamedRockInZ.empty() &&
                part.PostIK_NamedRotateVibrateY.empty() && part.PhysicsProperty.empty() &&
                part.LumpRenderLevel.empty() && part.UnidirectionalWeakness.empty());
    // Every suspension role reads "not in use" with its points at the origin.
    const SuspensionArm arms[] = {part.PreIK_WishboneUpper, part.PreIK_WishboneLower, part.PreIK_StrutWishbone};
    // The arms were copied into the array, so the loop reads values and cannot change the part.
    // Both numbers start at -1 and not 0, because 0 is a number that scripts do store, as in the
    // later Set_PreIK_WishboneUpper( 2, 0, ... ) call.
    for (const SuspensionArm& arm : arms) {
        EXPECT_EQ(arm.wheel, -1);
        EXPECT_EQ(arm.second, -1);
        EXPECT_EQ(V3Text(arm.first_point) + " " + V3Text(arm.second_point), V3Text({}) + " " + V3Text({}));
    }
    // The braces build a temporary list holding copies of both hubs. The range-for keeps that list
    // alive until the loop ends, so the reference stays valid.
    for (const SuspensionHub& hub : {part.PreIK_WishboneHub, part.PreIK_StrutHub}) {
        EXPECT_EQ(hub.wheel, -1);
        EXPECT_EQ(hub.second, -1);
    }
    // A selection, not the full set: the first four entries take one mount from each corner (FL,
    // RR, RL, FR), and the last three cover the live axle.
    const SuspensionMount mounts[] = {part.PreIK_WishboneMountUpperFL, part.PreIK_WishboneMountLowerRR,
                                      part.PreIK_StrutWishboneMountRL, part.PreIK_StrutUpperMountFR,
                                      part.PreIK_LiveAxle, part.PreIK_LiveAxle_Hub,
                                      part.PreIK_LiveAxle_TrailingArmMount};
    for (const SuspensionMount& mount : mounts) EXPECT_EQ(mount.number, -1);
    EXPECT_EQ(part.PreIK_LiveAxle_TrailingArm.wheel, -1);
    // No step sets the links and the rotate-vibrate vectors: they start at zero, not undefined.
    EXPECT_EQ(V3Text(part.PostIK_RotatePointToLineOnOtherPart.line_second), V3Text({}));
    EXPECT_EQ(V3Text(part.PreIK_SnapPointToPointOnOtherPart.other_point), V3Text({}));
    EXPECT_EQ(V3Text(part.PostIK_RotateVibrateZ.third), V3Text({}));
}

// Checks that class registration happens once while the current object moves on. Building another
// part must neither add descriptors again nor let values from the first part leak into the second.
TEST_F(DamageParameters, ASecondPartOnlyBecomesTheCurrentObject) {
    CDamageParameters first;
    // Looked up after the first part exists, and the same entry pointer is reused below to see
    // what building the second part changes in it.
    PropertyClassEntry* entry = PropertyClassRegistry_Find("CDamageParameters");
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->descriptors.size(), 114u);
    // Changes one plain value and one list on the first part, so that the checks below can detect
    // leaks of both kinds into the second part.
    EXPECT_EQ(PartChunk(first, "CDamageParameters:Set_Mass( 40 )\n"
                               "CDamageParameters:Add_PostIK_NamedSlideInX( 'SPEED', 1, 'wheel' )"),
              "");
    CDamageParameters second;
    EXPECT_EQ(entry->descriptors.size(), 114u);
    // The newest part becomes the registered object. The pointer is read with load(), so code that
    // uses it takes one snapshot of it and must expect it to change when another part is built.
    EXPECT_EQ(entry->object.load(), &second);
    EXPECT_EQ(first.Mass, 40.0f);
    EXPECT_EQ(second.Mass, 0.0f);
    EXPECT_TRUE(second.PostIK_NamedSlideInX.empty());
    // A reference part that no script has touched. Building it also makes it the newest part, so
    // the comparison below passes second explicitly and does not go through the registry entry.
    CDamageParameters fresh;
    EXPECT_EQ(qv_tuningtest::Snapshot(Lua(), second), qv_tuningtest::Snapshot(Lua(), fresh));
}

TEST_F(DamageParameters, NamesAreMatchedWithoutRegardToCaseAndUnknownNamesAreIgnored) {
    struct Case {
        const char* script;
        const char* getter;
        const char* value;
    };
    // Two rows run two setters in a row. After TIC_TAC_Z, the known name sphere replaces the
    // value, giving 3. After FRONT_LEFT_WHEEL, the unknown name bogus leaves the earlier 1 in
    // place and does not reset it to 0.
    const Case cases[] = {
        {"dp:Set_ShapeType('tic_tac_y')", "dp:Get_ShapeType()", "2"},
        {"dp:Set_ShapeType('TIC_TAC_Z'); dp:Set_ShapeType('sphere')", "dp:Get_ShapeType()", "3"},
        {"dp:Set_GangedWheelRotation('FRONT_LEFT_WHEEL'); dp:Set_GangedWheelRotation('bogus')",
         "dp:Get_GangedWheelRotation()", "1"},
        {"dp:Set_GangedWheelSuspension('rear_right_point_of_suspension')", "dp:Get_GangedWheelSuspension()", "12"},
        {"dp:Set_GangedWheelSteering('STEERING_WHEEL')", "dp:Get_GangedWheelSteering()", "19"},
    };
    for (const Case& c : cases) {
        // A new part per row keeps the result of one row from hiding a failure in the next. dp has
        // to be bound again because the previous part is destroyed at the end of its pass.
        CDamageParameters part;
        Bind("dp", &part);
        Do(c.script);
        EXPECT_EQ(Eval(c.getter), c.value) << c.script;
    }

    CDamageParameters part;
    Bind("dp", &part);
    Do("dp:Add_PhysicsProperty('FRONT_LEFT_WHEEL'); dp:Add_PhysicsProperty('front_left_wheel')\n"
       "dp:Add_PhysicsProperty('STEERING_WHEEL'); dp:Add_PhysicsProperty('NOT_A_ROLE')\n"
       "dp:Add_IndexedPhysicsProperty('WHEEL', 2); dp:Add_IndexedPhysicsProperty('wheel', 3)\n"
       "dp:Add_IndexedPhysicsProperty('NOT_A_KIND', 1)");
    // Four calls leave two members: both spellings of the front left wheel map to 1 and merge in
    // the set, STEERING_WHEEL gives 19, and the unknown name adds nothing.
    EXPECT_EQ(part.PhysicsProperty, (QvParamSet_PhysicsProperty{1, 19}));
    ASSERT_EQ(part.IndexedPhysicsProperty.size(), 1u);
    // The first index for a kind wins: WHEEL is stored with 2, and the later call with 3 finds the
    // key taken and changes nothing.
    EXPECT_EQ(part.IndexedPhysicsProperty.at(kIndexedPhysics_Wheel), 2);
    EXPECT_TRUE(part.HasPhysicsProperty(kPhysicsProperty_SteeringWheel));
    EXPECT_FALSE(part.HasIndexedPhysicsProperty(kIndexedPhysics_PointOfRotation));
}

TEST_F(DamageParameters, LumpRenderLevelsKeepTheFirstLevelAndGetInsertsZero) {
    CDamageParameters part;
    Bind("dp", &part);
    // This read has a side effect that the next lines depend on: asking for a missing lump creates
    // its entry with level 0.
    EXPECT_EQ(Eval("dp:Get_LumpRenderLevel('hood')"), "0");
    Do("dp:Add_LumpRenderLevel('hood', 2); dp:Add_LumpRenderLevel('Hood', 3)");
    // The Add for hood with level 2 came after the read had already stored 0, so 0 stays. Lump
    // names are case-sensitive, unlike the role names, so Hood is a separate key and gets 3.
    EXPECT_EQ(Eval("dp:Get_LumpRenderLevel('hood'), dp:Get_LumpRenderLevel('Hood')"), "0,3");
    // The C++ adder takes the level first and the name second, the reverse of the script call. It
    // follows the same first-entry rule, so 5 survives the later 6.
    part.AddLumpRenderLevel(5, "roof");
    part.AddLumpRenderLevel(6, "roof");
    EXPECT_EQ(part.LumpRenderLevel.at("roof"), 5);
    // Three keys in total: hood, Hood and roof. The repeated Add for roof made no fourth entry.
    EXPECT_EQ(part.LumpRenderLevel.size(), 3u);
}

TEST_F(DamageParameters, APartChunkDecidesTheWheelRole) {
    struct Case {
        const char* chunk;
        bool role;
    };
    // A single wheel or a wheel's steering point gives the role, whereas the steering wheel and
    // LEFT_STEERING do not, although their names look related. For indexed properties the kind
    // decides: POINT_OF_STEERING counts even with index 0, and NONE does not count with index 1.
    const Case cases[] = {
        {"CDamageParameters:Add_PhysicsProperty( 'FRONT_LEFT_WHEEL' )", true},
        {"CDamageParameters:Add_PhysicsProperty( 'rear_right_point_of_steering' )", true},
        {"CDamageParameters:Add_PhysicsProperty( 'STEERING_WHEEL' )", false},
        {"CDamageParameters:Add_PhysicsProperty( 'LEFT_STEERING' )", false},
        {"CDamageParameters:Add_IndexedPhysicsProperty( 'POINT_OF_STEERING', 0 )", true},
        {"CDamageParameters:Add_IndexedPhysicsProperty( 'NONE', 1 )", false},
        {"", false},
    };
    for (const Case& c : cases) {
        CDamageParameters part;
        // The empty output shows that the chunk ran without a script error, so a false role in the
        // next check comes from the rule and not from a call that failed.
        EXPECT_EQ(PartChunk(part, c.chunk), "") << c.chunk;
        EXPECT_EQ(part.HasWheelRole, c.role) << c.chunk;
    }
    // The animation set-up may still give a part the flag; the setter runs no hook.
    CDamageParameters part;
    // Sets the flag on a part that has no physics properties at all, which shows that the setter
    // does not require one.
    part.SetHasWheelRole(true);
    EXPECT_TRUE(part.HasWheelRole);
}

TEST_F(DamageParameters, MotionAndSuspensionRecordsStoreTheirArgumentsInOrder) {
    CDamageParameters part;
    // The local p is shorthand for the class table within this one chunk. The arguments are mostly
    // distinct, so two swapped fields would show up in the checks that follow.
    EXPECT_EQ(PartChunk(part, "local p = CDamageParameters\n"
                              "p:Set_PostIK_RotateInY( 'steering', 0.5 )\n"
                              "p:Add_PostIK_NamedSlideInX( 'SPEED', 2, 'piston' )\n"
                              "p:Add_PostIK_NamedSlideInX( 'SPEED', 2, 'piston' )\n"
                              "p:Add_PostIK_NamedRockInZ( 'ENGINE_RPM', 1, 2, {0, 1, 0}, 'fan' )\n"
                              "p:Set_PreIK_StrutHub( 1, -1, {1, 2, 3}, {4, 5, 6}, {7, 8, 9} )\n"
                              "p:Set_PreIK_WishboneUpper( 2, 0, {1, 0, 0}, {0, 1, 0} )\n"
                              "p:Set_PreIK_LiveAxle_TrailingArm( 1, {1, 1, 1}, {2, 2, 2} )\n"
                              "p:Set_PostIK_RotatePointToLineOnOtherPart( {1, 0, 0}, 'chassis', {0, 2, 0}, {0, 0, 3} )\n"
                              "p:Set_PostIK_RotateVibrateX( 'CONSTANT', {1, 0, 0}, {0, 1, 0}, {0, 0, 1} )"),
              "");
    EXPECT_EQ(part.PostIK_RotateInY.driver, "steering");
    EXPECT_EQ(part.PostIK_RotateInY.factor, 0.5f);
    // The same slide was added twice and both copies are kept: named motions are lists, so
    // repeated calls add up, while the Set_ records hold one value.
    ASSERT_EQ(part.PostIK_NamedSlideInX.size(), 2u);
    EXPECT_EQ(part.PostIK_NamedSlideInX[1].target, "piston");
    ASSERT_EQ(part.PostIK_NamedRockInZ.size(), 1u);
    const NamedRockingEntry& rock = part.PostIK_NamedRockInZ[0];
    // Builds one string from all five fields in argument order, so a swap between the two numbers
    // or between the two names fails the comparison.
    EXPECT_EQ(rock.driver + " " + std::to_string(rock.first) + " " + std::to_string(rock.second) + " " +
                  V3Text(rock.vector) + " " + rock.lump,
              "ENGINE_RPM 1.000000 2.000000 " + V3Text({0, 1, 0}) + " fan");
    EXPECT_EQ(part.PreIK_StrutHub.wheel, 1);
    EXPECT_EQ(part.PreIK_StrutHub.second, -1);
    EXPECT_EQ(V3Text(part.PreIK_StrutHub.third_point), V3Text({7, 8, 9}));
    EXPECT_EQ(part.PreIK_WishboneUpper.wheel, 2);
    EXPECT_EQ(part.PreIK_WishboneUpper.second, 0);
    EXPECT_EQ(V3Text(part.PreIK_LiveAxle_TrailingArm.second_point), V3Text({2, 2, 2}));
    EXPECT_EQ(part.PostIK_RotatePointToLineOnOtherPart.other_part, "chassis");
    EXPECT_EQ(V3Text(part.PostIK_RotatePointToLineOnOtherPart.line_second), V3Text({0, 0, 3}));
    EXPECT_EQ(V3Text(part.PostIK_RotateVibrateX.second), V3Text({0, 1, 0}));

    // A second Set_ replaces the whole record; a call that fails part-way stores nothing.
    EXPECT_EQ(PartChunk(part, "CDamageParameters:Set_PostIK_RotateInY( 'speed', 2 )"), "");
    EXPECT_EQ(part.PostIK_RotateInY.driver + std::to_string(part.PostIK_RotateInY.factor), "speed2.000000");
    // Four arguments where the setter takes three. The extra number makes the call fail on its
    // argument count, before any field of the record changes.
    EXPECT_NE(PartChunk(part, "CDamageParameters:Set_PreIK_LiveAxle_TrailingArm( 3, 2, {1, 1, 1}, {2, 2, 2} )")
                  .find("parameter mismatch"),
              std::string::npos);
    // Here the count is right, but the second argument is text where a vector is expected. The
    // leading 3 is a valid wheel number, so this shows that a good first argument is not stored on
    // its own.
    EXPECT_NE(PartChunk(part, "CDamageParameters:Set_PreIK_LiveAxle_TrailingArm( 3, 'x', {2, 2, 2} )")
                  .find("[expected qvV3]"),
              std::string::npos);
    // Still 1 from the first chunk, although both failed calls passed 3. The point below likewise
    // keeps its old value.
    EXPECT_EQ(part.PreIK_LiveAxle_TrailingArm.wheel, 1);
    EXPECT_EQ(V3Text(part.PreIK_LiveAxle_TrailingArm.first_point), V3Text({1, 1, 1}));
}

TEST_F(DamageParameters, TheMethodTableHasGettersOnlyForOneValueKeyedAndListedProperties) {
    CDamageParameters part;
    // 42 methods for the physics and rendering properties, one each for the 34 motions after the
    // suspension solve and for the 31 before it, 10 for scrolling and smash effects, 12 for lights to
    // sounds, 13 for trailer and tracks, 2 for the visibility flag.
    EXPECT_EQ(MethodCount("CDamageParameters"), 42 + 34 + 31 + 10 + 12 + 13 + 2);
    Bind("dp", &part);
    const char* missing[] = {"Get_PhysicsProperty",  "Get_IndexedPhysicsProperty", "Get_PostIK_RotateInY",
                             "Get_PostIK_NamedSlideInX", "Get_PreIK_WishboneUpper",  "Get_PreIK_RotateInX",
                             "Get_PostIK_NamedRotateVibrateZ", "Get_FunctionalLight", "Get_PedWeapon",
                             "Get_VehicleWeapon", "Get_AccessoryWeapon", "Get_DetachPartEmitter",
                             "Get_DetachParentEmitter", "Get_CaterpillarTrack_Idler",
                             "Get_CaterpillarTrack_NamedReturnRoller", "Get_TrailerHitch",
                             "Get_CaterpillarTrack_RoadWheel", "Get_CaterpillarTrack_DefinesSpeed",
                             "Get_PostIK_NamedScrollMaterialInU", "Get_PostIK_NamedScrollMaterialInV",
                             "Get_CrushDamageMaterial", "Get_CrushDamageEmitter"};
    // The dot reads the table field without calling it, so a method that does not exist yields nil
    // and raises no error.
    for (const char* name : missing) EXPECT_EQ(Eval(std::string("dp.") + name), "nil") << name;
    const char* present[] = {"Test_CrushDamageMaterial", "Test_CrushDamageEmitter", "Get_DriverBoxVertexColour",
                             "Get_VehicleSimpleWeapon", "Get_TrailerLegs_Up", "Get_TrailerLegs_Down",
                             "Get_CrushDamageSoundSubCat", "Get_SoundConfigFile", "Get_HiddenByCheat"};
    for (const char* name : present) EXPECT_EQ(Eval(std::string("type(dp.") + name + ")"), "function") << name;
    // The descriptors still carry the getter names of the lists that scripts only add to, and none for
    // the Set_-only records.
    const PropertyClassEntry* entry = part.Entry();
    ASSERT_NE(entry, nullptr);
    // Descriptors are addressed by position, here 94 and below 102. Adding or moving a property
    // ahead of these positions shifts them, and the expected names then no longer match.
    const PropertyDescriptor& light = entry->descriptors[87 + 7];
    EXPECT_STREQ(light.row->setter_name, "Add_FunctionalLight");
    EXPECT_STREQ(light.row->getter_name, "Get_FunctionalLight");
    const PropertyDescriptor& hitch = entry->descriptors[87 + 15];
    EXPECT_STREQ(hitch.row->setter_name, "Set_TrailerHitch");
    EXPECT_STREQ(hitch.row->getter_name, "");
    EXPECT_STREQ(entry->descriptors.back().row->setter_name, "Set_HiddenByCheat");

    // Three entries, with values chosen so that the third can be told apart by both its first and
    // its last component.
    Do("dp:Add_UnidirectionalWeakness({1, 0, 0, 1}); dp:Add_UnidirectionalWeakness({2, 0, 0, 1})\n"
       "dp:Add_UnidirectionalWeakness({3, 0.5, 0.25, 4})");
    // Script indexes start at 0, so 2 is the third entry. Its components come back unscaled as 3
    // and 4, unlike the colour channels read in a later test.
    EXPECT_EQ(Eval("dp:Get_UnidirectionalWeakness(2).x, dp:Get_UnidirectionalWeakness(2).w"), "3,4");
    ExpectOutcome("dp:Get_UnidirectionalWeakness(3)", "index 3 out of range (0 to 2)");
    // The message gives the upper bound as the count minus one, so an empty list reads as 0 to -1
    // and even index 0 is refused.
    ExpectOutcome("dp:Get_BidirectionalWeakness(0)", "index 0 out of range (0 to -1)");
}

TEST_F(DamageParameters, EveryOneValuePropertyReachesItsOwnMember) {
    CDamageParameters part;
    Bind("dp", &part);
    // The sweep gets the Lua state, the part, its script name and a function that runs script
    // text. The lambda captures this because Do belongs to the fixture.
    qv_tuningtest::RoundTripSweep(Lua(), part, "dp", [this](const std::string& text) { Do(text); });
}

TEST_F(DamageParameters, ANewPartHasNoSmashLightWeaponTrailerOrTrackSettings) {
    CDamageParameters part;
    Bind("dp", &part);
    // The two leading commas come from two empty strings: neither the sound subcategory nor the
    // sound file has a default text.
    EXPECT_EQ(Eval("dp:Get_CrushDamageSoundSubCat(), dp:Get_SoundConfigFile(), dp:Get_DriverEjectionSmash(), "
                   "dp:Get_HiddenByCheat()"),
              ",,false,false");
    EXPECT_TRUE(part.PostIK_NamedScrollMaterialInU.empty() && part.PostIK_NamedScrollMaterialInV.empty() &&
                part.CrushDamageMaterial.empty() && part.CrushDamageEmitter.empty() &&
                part.DetachPartEmitter.empty() && part.DetachParentEmitter.empty() && part.FunctionalLight.empty() &&
                part.DriverBoxVertexColour.empty() && part.PedWeapon.empty() && part.VehicleSimpleWeapon.empty() &&
                part.VehicleWeapon.empty() && part.AccessoryWeapon.empty() && part.TrailerLegs_Up.empty() &&
                part.TrailerLegs_Down.empty() && part.CaterpillarTrack_Idler.empty() &&
                part.CaterpillarTrack_DriveWheel.empty() && part.CaterpillarTrack_ReturnRoller.empty() &&
                part.CaterpillarTrack_NamedIdler.empty() && part.CaterpillarTrack_NamedDriveWheel.empty() &&
                part.CaterpillarTrack_NamedReturnRoller.empty());
    // The empty state is a named constant, so it can be told apart from track 0, which scripts do
    // store in a later test.
    EXPECT_EQ(part.CaterpillarTrack_RoadWheel.track, kQvNoCaterpillarTrack);
    EXPECT_EQ(part.CaterpillarTrack_RoadWheel.radius, 0.0f);
    EXPECT_EQ(part.CaterpillarTrack_DefinesSpeed.track, kQvNoCaterpillarTrack);
    EXPECT_EQ(part.CaterpillarTrack_DefinesSpeed.radius, 0.0f);
    EXPECT_EQ(V3Text(part.TrailerHitch.point), V3Text({}));
    EXPECT_EQ(part.TrailerHitch.value, 0u);
    // The dot form with dp passed by hand and the colon form are the same call in Lua. On empty
    // maps both tests answer false and raise no error.
    EXPECT_EQ(Eval("dp.Test_CrushDamageMaterial(dp, 1), dp:Test_CrushDamageEmitter(-1)"), "false,false");
}

TEST_F(DamageParameters, SmashMapsKeepTheFirstEntryPerLevelAndTestWithoutInserting) {
    CDamageParameters part;
    EXPECT_EQ(PartChunk(part, "local p = CDamageParameters\n"
                              "p:Add_CrushDamageMaterial( 2, 'a', 'b' )\n"
                              "p:Add_CrushDamageMaterial( 2, 'c', 'd' )\n"
                              "p:Add_CrushDamageMaterial( 0, 'zero', 'z' )\n"
                              "p:Add_CrushDamageMaterial( -3, 'glass', 'glass_smashed' )\n"
                              "p:Add_CrushDamageEmitter( 1.5, 'sparks', {1, 2, 3} )\n"
                              "p:Add_CrushDamageEmitter( 1.5, 'smoke', {0, 0, 0} )\n"
                              "p:Set_CrushDamageSoundSubCat( 'glasslens' )"),
              "");
    // Four calls leave three keys: 2, 0 and -3. The second call for level 2 is dropped, so its
    // texts c and d appear nowhere.
    ASSERT_EQ(part.CrushDamageMaterial.size(), 3u);
    EXPECT_EQ(part.CrushDamageMaterial.at(2.0f).intact + part.CrushDamageMaterial.at(2.0f).smashed, "ab");
    // Level 0 and negative tokens are stored as given: the structure code reports or resolves them.
    EXPECT_EQ(part.CrushDamageMaterial.at(0.0f).intact, "zero");
    EXPECT_EQ(part.CrushDamageMaterial.at(-3.0f).smashed, "glass_smashed");
    ASSERT_EQ(part.CrushDamageEmitter.size(), 1u);
    EXPECT_EQ(part.CrushDamageEmitter.at(1.5f).emitter, "sparks");
    EXPECT_EQ(V3Text(part.CrushDamageEmitter.at(1.5f).position), V3Text({1, 2, 3}));
    EXPECT_EQ(part.CrushDamageSoundSubCat, "glasslens");

    Bind("dp", &part);
    // Keys are compared exactly and not as thresholds: 2 is found, but 2.5 is not, even though a
    // lower level exists.
    EXPECT_EQ(Eval("dp:Test_CrushDamageMaterial(2), dp:Test_CrushDamageMaterial(2.5), "
                   "dp:Test_CrushDamageEmitter(1.5), dp:Test_CrushDamageEmitter(2)"),
              "true,false,true,false");
    // The failed lookups of 2.5 and 2 left the sizes alone. This differs from Get_LumpRenderLevel,
    // which inserts what it does not find.
    EXPECT_EQ(part.CrushDamageMaterial.size(), 3u);
    EXPECT_EQ(part.CrushDamageEmitter.size(), 1u);

    // A NaN level could never be found again: refused, nothing inserted.
    ExpectOutcome("dp:Add_CrushDamageMaterial(0/0, 'a', 'b')", "NaN is not a valid key");
    ExpectOutcome("dp:Add_CrushDamageEmitter(0/0, 'e', {0, 0, 0})", "NaN is not a valid key");
    // In Lua 0/0 yields NaN. The test method refuses it as well and does not answer false, so a
    // script learns that its key was invalid.
    ExpectOutcome("dp:Test_CrushDamageMaterial(0/0)", "NaN is not a valid key");
    // A record that fails part-way stores nothing either.
    ExpectOutcome("dp:Add_CrushDamageEmitter(4, 'e', 'not a vector')", "[expected qvV3]");
    // Level 4 would have been a new emitter key, so an unchanged size of 1 proves that the failed
    // call did not leave a half-filled entry behind.
    EXPECT_EQ(part.CrushDamageMaterial.size(), 3u);
    EXPECT_EQ(part.CrushDamageEmitter.size(), 1u);
}

TEST_F(DamageParameters, ListsAppendInOrderKeepDuplicatesAndCheckTheirIndex) {
    CDamageParameters part;
    EXPECT_EQ(PartChunk(part, "local p = CDamageParameters\n"
                              "p:Add_PostIK_NamedScrollMaterialInU( 'speed', 0.5, 'tread' )\n"
                              "p:Add_PostIK_NamedScrollMaterialInV( 'ENGINE_RPM', -1, 'belt' )\n"
                              "p:Add_DetachPartEmitter( 'debris', {1, 0, 0}, 2 )\n"
                              "p:Add_DetachPartEmitter( 'debris', {1, 0, 0}, 2 )\n"
                              "p:Add_DetachParentEmitter( 'oil', {0, 1, 0}, 0.5 )\n"
                              "p:Add_FunctionalLight( 'HEADLAMP', 'lamp_l' )\n"
                              "p:Add_FunctionalLight( 'FOG_LAMP', 'lamp_f' )\n"
                              "p:Add_DriverBoxVertexColour( {1, 0, 0, 1} )\n"
                              "p:Add_DriverBoxVertexColour( {0, 1, 0, 1} )\n"
                              "p:Add_DriverBoxVertexColour( {0, 0, 1, 0.5} )\n"
                              "p:Set_DriverEjectionSmash( true )\n"
                              "p:Add_PedWeapon( 'spike', 'SPEED', 1, 2, 3 )\n"
                              "p:Add_VehicleSimpleWeapon( 2.5 )\n"
                              "p:Add_VehicleSimpleWeapon( 4 )\n"
                              "p:Add_VehicleWeapon( 'ram', 'NONE', 4, 5, 6 )\n"
                              "p:Add_AccessoryWeapon( 'no_such_weapon', '', 0, 0, 0 )\n"
                              "p:Set_SoundConfigFile( 'bonnet.xml' )\n"
                              "p:Add_TrailerLegs_Up( 'legs_up_a' )\n"
                              "p:Add_TrailerLegs_Up( 'legs_up_b' )\n"
                              "p:Add_TrailerLegs_Down( 'legs_down' )\n"
                              "p:Set_HiddenByCheat( true )"),
              "");
    ASSERT_EQ(part.PostIK_NamedScrollMaterialInU.size(), 1u);
    // The driver text stays as written; the animation code resolves it without regard to case.
    EXPECT_EQ(part.PostIK_NamedScrollMaterialInU[0].driver, "speed");
    EXPECT_EQ(part.PostIK_NamedScrollMaterialInU[0].target, "tread");
    EXPECT_EQ(part.PostIK_NamedScrollMaterialInV[0].rate, -1.0f);
    // Two identical calls give two emitters. Lists do not merge equal entries, unlike the maps
    // above, which drop a repeated key.
    ASSERT_EQ(part.DetachPartEmitter.size(), 2u);
    EXPECT_EQ(part.DetachPartEmitter[1].emitter, "debris");
    EXPECT_EQ(part.DetachPartEmitter[1].value, 2.0f);
    EXPECT_EQ(V3Text(part.DetachParentEmitter[0].position), V3Text({0, 1, 0}));
    // Unknown light types and weapon names are kept for their users to report.
    ASSERT_EQ(part.FunctionalLight.size(), 2u);
    EXPECT_EQ(part.FunctionalLight[1].type + "/" + part.FunctionalLight[1].lump, "FOG_LAMP/lamp_f");
    ASSERT_EQ(part.PedWeapon.size(), 1u);
    EXPECT_EQ(part.PedWeapon[0].weapon + part.PedWeapon[0].driver, "spikeSPEED");
    // The three trailing numbers of a weapon go into an array in call order, so 1, 2, 3 puts 3 at
    // index 2.
    EXPECT_EQ(part.PedWeapon[0].values[2], 3.0f);
    EXPECT_EQ(part.VehicleWeapon[0].values[0], 4.0f);
    EXPECT_EQ(part.AccessoryWeapon[0].weapon, "no_such_weapon");
    EXPECT_TRUE(part.DriverEjectionSmash);
    EXPECT_TRUE(part.HiddenByCheat);
    EXPECT_EQ(part.SoundConfigFile, "bonnet.xml");

    Bind("dp", &part);
    EXPECT_EQ(Eval("dp:Get_VehicleSimpleWeapon(1), dp:Get_VehicleSimpleWeapon(0)"), "4,2.5");
    // Scripts see colour channels on the 0-255 scale.
    EXPECT_EQ(Eval("dp:Get_DriverBoxVertexColour(2).b, dp:Get_DriverBoxVertexColour(2).g, "
                   "dp:Get_DriverBoxVertexColour(0).r"),
              "255,0,255");
    ASSERT_EQ(part.DriverBoxVertexColour.size(), 3u);
    // Alpha went in as 0.5, and 0.5 times 255 is 127.5, which is no whole number. The tolerance of
    // one step accepts 127/255 (about 0.498) as well as 128/255 (about 0.502).
    EXPECT_NEAR(part.DriverBoxVertexColour[2].a, 0.5f, 1.0f / 255);
    // Scripts pass channels in the range 0 to 1 when adding, and the member keeps that range; the
    // 255 seen above appears when a script reads the colour back.
    EXPECT_EQ(part.DriverBoxVertexColour[1].g, 1.0f);
    EXPECT_EQ(Eval("dp:Get_TrailerLegs_Up(1), dp:Get_TrailerLegs_Up(0), dp:Get_TrailerLegs_Down(0)"),
              "legs_up_b,legs_up_a,legs_down");
    EXPECT_EQ(Eval("dp:Get_SoundConfigFile(), dp:Get_DriverEjectionSmash(), dp:Get_HiddenByCheat()"),
              "bonnet.xml,true,true");
    struct OutOfRange {
        const char* script;
        const char* error;
    };
    // Covers an index equal to the count, a negative index and a list with one entry, whose valid
    // range reads 0 to 0.
    const OutOfRange cases[] = {
        {"dp:Get_VehicleSimpleWeapon(2)", "index 2 out of range (0 to 1)"},
        {"dp:Get_DriverBoxVertexColour(-1)", "index -1 out of range (0 to 2)"},
        {"dp:Get_TrailerLegs_Up(2)", "index 2 out of range (0 to 1)"},
        {"dp:Get_TrailerLegs_Down(1)", "index 1 out of range (0 to 0)"},
    };
    for (const OutOfRange& c : cases) ExpectOutcome(c.script, c.error);

    // A fresh part clears every list and flag; the two texts start empty and are never cleared later.
    CDamageParameters fresh;
    EXPECT_TRUE(fresh.FunctionalLight.empty() && fresh.TrailerLegs_Up.empty() && !fresh.HiddenByCheat);
    EXPECT_EQ(fresh.SoundConfigFile, "");
}

TEST_F(DamageParameters, TrailerAndTrackSettersStoreWhatTheyAreGiven) {
    CDamageParameters part;
    EXPECT_EQ(PartChunk(part, "local p = CDamageParameters\n"
                              "p:Set_TrailerHitch( {1, 2, 3}, 7 )\n"
                              "p:Set_CaterpillarTrack_RoadWheel( 1, 0.35 )\n"
                              "p:Set_CaterpillarTrack_DefinesSpeed( 0, 0.4 )\n"
                              "p:Add_CaterpillarTrack_Idler( 0, 0.2 )\n"
                              "p:Add_CaterpillarTrack_Idler( 0, 0.25 )\n"
                              "p:Add_CaterpillarTrack_Idler( 0, 0.3 )\n"
                              "p:Add_CaterpillarTrack_DriveWheel( 5, -1 )\n"
                              "p:Add_CaterpillarTrack_ReturnRoller( 1, 0.1 )\n"
                              "p:Add_CaterpillarTrack_NamedIdler( 1, 0.2, 'idler_r' )\n"
                              "p:Add_CaterpillarTrack_NamedDriveWheel( 0, 0.5, 'sprocket' )\n"
                              "p:Add_CaterpillarTrack_NamedReturnRoller( 2, 0.05, 'roller' )"),
              "");
    EXPECT_EQ(V3Text(part.TrailerHitch.point), V3Text({1, 2, 3}));
    EXPECT_EQ(part.TrailerHitch.value, 7u);
    EXPECT_EQ(part.CaterpillarTrack_RoadWheel.track, 1);
    EXPECT_EQ(part.CaterpillarTrack_RoadWheel.radius, 0.35f);
    EXPECT_EQ(part.CaterpillarTrack_DefinesSpeed.track, 0);
    EXPECT_EQ(part.CaterpillarTrack_DefinesSpeed.radius, 0.4f);
    // No limit of two idlers per track here: the track reports a third when it is built.
    ASSERT_EQ(part.CaterpillarTrack_Idler.size(), 3u);
    EXPECT_EQ(part.CaterpillarTrack_Idler[2].radius, 0.3f);
    // Track numbers are not checked here either.
    EXPECT_EQ(part.CaterpillarTrack_DriveWheel[0].track, 5);
    EXPECT_EQ(part.CaterpillarTrack_ReturnRoller[0].radius, 0.1f);
    EXPECT_EQ(part.CaterpillarTrack_NamedIdler[0].lump, "idler_r");
    EXPECT_EQ(part.CaterpillarTrack_NamedDriveWheel[0].radius, 0.5f);
    EXPECT_EQ(part.CaterpillarTrack_NamedReturnRoller[0].track, 2);

    // A second road-wheel setting replaces both values; a failed one keeps them.
    EXPECT_EQ(PartChunk(part, "CDamageParameters:Set_CaterpillarTrack_RoadWheel( 0, 0.5 )"), "");
    EXPECT_EQ(part.CaterpillarTrack_RoadWheel.track, 0);
    EXPECT_EQ(part.CaterpillarTrack_RoadWheel.radius, 0.5f);
    // The radius is missing, so the call fails on its second argument after a valid track number
    // 3.
    EXPECT_NE(PartChunk(part, "CDamageParameters:Set_CaterpillarTrack_RoadWheel( 3 )").find("[expected qvScalar]"),
              std::string::npos);
    EXPECT_NE(PartChunk(part, "CDamageParameters:Set_TrailerHitch( 'x', 1 )").find("[expected qvV3]"),
              std::string::npos);
    // Track 0 from the last good call remains, not the 3 of the failed one. The hitch likewise
    // keeps 7 and does not take the 1 passed along with the bad vector.
    EXPECT_EQ(part.CaterpillarTrack_RoadWheel.track, 0);
    EXPECT_EQ(part.TrailerHitch.value, 7u);

    // The typed setters take the same values in the same order.
    part.SetTrailerHitch({4, 5, 6}, 1);
    part.SetCaterpillarTrack_DefinesSpeed(2, 0.0f);
    EXPECT_EQ(V3Text(part.TrailerHitch.point), V3Text({4, 5, 6}));
    EXPECT_EQ(part.TrailerHitch.value, 1u);
    EXPECT_EQ(part.CaterpillarTrack_DefinesSpeed.track, 2);
}

// A plain TEST without the fixture: resolving a driver name needs neither a script state nor a
// part.
TEST(AnimationDrivers, DriverTextsResolveWithoutRegardToCase) {
    struct Case {
        const char* text;
        AnimationDriver driver;
    };
    // Matching ignores case but is otherwise exact. The trailing blank in the fifth row is not
    // trimmed, so that text falls to kNone, just as the empty and the unknown names do.
    const Case cases[] = {
        {"STEERING", AnimationDriver::kSteering},
        {"wheel_rotation_rr", AnimationDriver::kWheelRotationRR},
        {"Speed_Dependent_Aerofoil_2", AnimationDriver::kSpeedDependentAerofoil2},
        {"", AnimationDriver::kNone},
        {"STEERING ", AnimationDriver::kNone},
        {"bogus", AnimationDriver::kNone},
    };
    for (const Case& c : cases) EXPECT_EQ(AnimationDriver_FromName(c.text), c.driver) << c.text;
}

}  // namespace damage_parameters_test

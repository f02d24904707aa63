// The reflected parameter blocks of the powerups: the shape blocks with their derived values, the effect
// blocks with their enumerated properties, the type block's defaults and lists, the group inclusion's
// change step, chunks run on a block, and the class registration every block shares.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "game/powerups/parameters/CConeParameters.h"
#include "game/powerups/parameters/CEffectAreaOfEffect.h"
#include "game/powerups/parameters/CParameters.h"
#include "game/powerups/parameters/CPowerupGroupInclusion.h"
#include "game/powerups/parameters/CPowerupTargetsParameters.h"
#include "game/powerups/parameters/CRayCastParameters.h"
#include "game/powerups/parameters/CSphereParameters.h"
#include "game/powerups/parameters/CSubspaceParameters.h"
#include "game/powerups/parameters/CTypeParameters.h"
#include "game/tuning/ParameterChunkRunner.h"
#include "game/tuning/PropertyClass.h"
#include "game/tuning/PropertyClassRegistry.h"
#include "game/tuning/tuning_test_support.h"

namespace {

// Raised in two situations below: a call with '.' instead of ':', which passes no object, and a
// call through a global whose block has since been destroyed.
constexpr const char* kNullObject = "Attempt to call null object (did you type '.' instead of ':') method?";
// Covers getters as well as setters. For a setter the check comes after the first value has been
// stored, so a call refused with this text can still have changed the block.
constexpr const char* kCountMismatch = "call parameter mismatch - too many or too few a parameter count declared";
constexpr const char* kScalarMismatch = " parameter mismatch or too few parameters [expected qvScalar]";

// The round trip through an angle in degrees of the engine's polynomial arc functions.
constexpr float kAngleTolerance = 1e-3f;

// std::stod throws when the text does not start with a number, so a getter that answers "nil" ends
// the test with an exception instead of comparing as 0.
double Number(const std::string& text) { return std::stod(text); }

// Adds nothing to the tuning fixture; it gives these tests their own suite name and the script
// helpers Bind, Do, Eval and ExpectOutcome.
class PowerupParameters : public qv_tuningtest::TuningTest {};

TEST_F(PowerupParameters, ASphereStartsAt30AndKeepsItsDerivedValues) {
    CSphereParameters sphere;
    EXPECT_EQ(sphere.FarRadius, 30.0f);
    EXPECT_EQ(sphere.NearRadius, 0.0f);
    EXPECT_EQ(sphere.NearEffect, 1.0f);
    EXPECT_EQ(sphere.FarEffect, 1.0f);
    // The constructor already leaves the derived members in step with the defaults: 30 * 30 = 900,
    // the radius range is 30 - 0, and the effect range is 1 - 1 = 0.
    EXPECT_EQ(sphere.FarRadiusSquared, 900.0f);
    EXPECT_EQ(sphere.NearRadiusSquared, 0.0f);
    EXPECT_EQ(sphere.RadiusRange, 30.0f);
    EXPECT_EQ(sphere.EffectRange, 0.0f);
    Bind("s", &sphere);
    Do("s:Set_NearRadius(10) s:Set_FarEffect(0.25)");
    // Each setter brings the derived values up to date: 30 - 10 = 20 and 10 * 10 = 100. The effect
    // range is near minus far, 1 - 0.25 = 0.75, so it is positive when the effect fades outwards.
    EXPECT_EQ(sphere.RadiusRange, 20.0f);
    EXPECT_EQ(sphere.NearRadiusSquared, 100.0f);
    EXPECT_EQ(sphere.EffectRange, 0.75f);
    // A native store recomputes too.
    sphere.Set(sphere.FarRadius, 12.0f);
    EXPECT_EQ(sphere.FarRadiusSquared, 144.0f);
    // The near radius is still the 10 stored from the script, so the range is 12 - 10 = 2.
    EXPECT_EQ(sphere.RadiusRange, 2.0f);
}

TEST_F(PowerupParameters, AChunkOfTheDefinitionRunsOnItsBlock) {
    CSphereParameters first, second;
    // The runner is tied to a class, not to a block. The chunk calls its method on the class name,
    // and the block handed to the run is the one that receives the call.
    ParameterChunkRunner runner(CSphereParameters::kClassName);
    EXPECT_EQ(runner.RunText(std::u16string(u"CSphereParameters:Set_FarRadius( 12 )"), &first), 0);
    EXPECT_EQ(first.FarRadius, 12.0f);
    EXPECT_EQ(first.FarRadiusSquared, 144.0f);
    // The second block was built later than the first, so this also rules out a chunk that acts on
    // the latest block of the class instead of the one passed in.
    EXPECT_EQ(second.FarRadius, 30.0f) << "only the block the chunk runs on";
    // Runs the chunk kept by RunText again without its text, so one compiled definition can fill
    // several blocks.
    runner.Run(&second);
    EXPECT_EQ(second.FarRadius, 12.0f);

    // A chunk that does not compile is reported, kept nowhere, and the block keeps its defaults; the
    // answer is 0 as for any text that is not empty.
    CConeParameters cone;
    ParameterChunkRunner broken(CConeParameters::kClassName);
    // Empties the captured output first, so that the message searched for below can only come from
    // this chunk.
    ClearPrinted();
    EXPECT_EQ(broken.RunText(std::string("CConeParameters:Set_FarDistance( ("), &cone), 0);
    EXPECT_FALSE(broken.HasChunk());
    EXPECT_NE(Printed().find("unexpected symbol"), std::string::npos) << Printed();
    EXPECT_EQ(cone.FarDistance, 30.0f);
    // A character above 255 narrows to 0xA4 and the chunk still compiles.
    EXPECT_EQ(broken.RunText(std::u16string(u"CConeParameters:Set_LumpName( 'beam\u20ac' )"), &cone), 0);
    // The expected byte is not the low byte of U+20AC, which would be 0xAC. The same runner
    // accepts this text although its previous one failed to compile.
    EXPECT_EQ(cone.LumpName, "beam\xa4");
}

TEST_F(PowerupParameters, AConeEndsAtFifteenDegreesAndARadiusWinsOverAnAngle) {
    CConeParameters cone;
    // The radius at the far end of the cone: tan(15 degrees) is about 0.26795, times the distance
    // 30 gives about 8.0385.
    const float outerRadius = std::tan(15.0f * kQvDegToRad) * 30.0f;
    EXPECT_EQ(cone.FarDistance, 30.0f);
    EXPECT_NEAR(cone.OuterAngle, 15.0f, kAngleTolerance);
    EXPECT_NEAR(cone.OuterRadius, 8.0385f, 1e-3f);
    EXPECT_NEAR(cone.OuterRadius, outerRadius, 1e-5f);
    // Compared with the cosine of the stored angle and not of exactly 15 degrees, because the
    // stored angle may be slightly off after its round trip through the arc functions.
    EXPECT_NEAR(cone.CosOuterAngle, std::cos(cone.OuterAngle * kQvDegToRad), 1e-6f) << "consistent cosines";
    EXPECT_EQ(cone.CosInnerAngle, 1.0f);
    // The range is the inner cosine minus the outer one, about 1 - 0.9659 = 0.0341. The cosine
    // falls as the angle grows, so this order keeps it positive.
    EXPECT_NEAR(cone.CosAngleRange, 1.0f - cone.CosOuterAngle, 1e-6f);
    EXPECT_EQ(cone.InnerEffect, 1.0f);
    EXPECT_EQ(cone.OuterEffect, 0.0f);
    EXPECT_EQ(cone.NearEffect, 1.0f);
    EXPECT_EQ(cone.FarEffect, 0.0f);
    EXPECT_EQ(cone.CylinderRadiusSquared, 1.0f);
    EXPECT_EQ(cone.FarDistanceSquared, 900.0f);
    EXPECT_EQ(cone.Axis.z, 1.0f);
    EXPECT_EQ(cone.InnerAngle, 0.0f);
    EXPECT_EQ(cone.InnerRadius, 0.0f);

    Bind("c", &cone);
    Do("c:Set_OuterRadius(10)");
    // The angle follows from the stored radius and the far distance: atan(10 / 30) is 18.4349
    // degrees.
    EXPECT_NEAR(cone.OuterAngle, 18.4349f, kAngleTolerance);
    // The angle from the radius reaches the cosine at the next store.
    Do("c:Set_OuterRadius(0)");
    // A radius of 0 does not count as a given radius, so the calculation runs the other way, from
    // angle to radius: tan(18.4349 degrees) * 30 = 10.
    EXPECT_NEAR(cone.OuterAngle, 18.4349f, kAngleTolerance) << "the last angle is kept";
    EXPECT_NEAR(cone.OuterRadius, 10.0f, 1e-3f) << "and the radius recomputed from it";
    EXPECT_NEAR(cone.CosOuterAngle, std::cos(18.4349f * kQvDegToRad), 1e-5f);
    Do("c:Set_InnerRadius(5)");
    // The inner pair follows the same rule: atan(5 / 30) is 9.4623 degrees.
    EXPECT_NEAR(cone.InnerAngle, 9.4623f, kAngleTolerance);
    EXPECT_NEAR(Number(Eval("c:Get_InnerAngle()")), 9.4623, kAngleTolerance);
}

TEST_F(PowerupParameters, AnEnumeratedPropertyTakesANameAndGivesTheNumber) {
    CSubspaceParameters subspace;
    CPowerupTargetsParameters targets;
    CEffectAreaOfEffect area;
    CRayCastParameters ray;
    CTypeParameters type;
    Bind("sub", &subspace);
    Bind("tgt", &targets);
    Bind("area", &area);
    Bind("ray", &ray);
    Bind("typ", &type);
    struct Case {
        const char* set;
        const char* get;
        const char* value;
    };
    // The order of the rows matters, since they share their blocks. An unknown name raises no
    // error and keeps the earlier value: 'bogus' still reads 2 from 'cone', and 'nowhere' reads 2
    // from 'subspace'. The mixed spellings show that case is ignored.
    const Case cases[] = {
        {"sub:Set_SubspaceType('cone')", "sub:Get_SubspaceType()", "2"},
        {"sub:Set_SubspaceType('bogus')", "sub:Get_SubspaceType()", "2"},
        {"sub:Set_SubspaceType('Sphere')", "sub:Get_SubspaceType()", "1"},
        {"tgt:Set_TargetType('vehicle')", "tgt:Get_TargetType()", "1"},
        {"tgt:Set_TargetType('VEHICLE_PART')", "tgt:Get_TargetType()", "5"},
        {"tgt:Set_Alive_Intact_Attached('DEAD')", "tgt:Get_Alive_Intact_Attached()", "2"},
        {"area:Set_AreaOfEffectType('subspace')", "area:Get_AreaOfEffectType()", "2"},
        {"area:Set_AreaOfEffectType('nowhere')", "area:Get_AreaOfEffectType()", "2"},
        {"area:Set_AreaOfEffectType('na')", "area:Get_AreaOfEffectType()", "3"},
        {"ray:Set_RayCastTargetFlag('AcCeSsOrIeS')", "ray:Get_RayCastTargetFlag()", "2"},
        {"typ:Set_Scope('instantaneous')", "typ:Get_Scope()", "2"},
        {"typ:Set_Scope('global')", "typ:Get_Scope()", "0"},
    };
    for (const Case& c : cases) {
        Do(c.set);
        EXPECT_EQ(Eval(c.get), c.value) << c.set;
        // Eval answers with text, in which the number 2 and the string '2' look alike, so Lua
        // itself is asked for the type.
        EXPECT_EQ(Eval(std::string("type(") + c.get + ")"), "number") << c.get;
    }
    // Ties the numbers in the table to the enumerators through the last row run on each block: 5
    // is kTargetVehiclePart, 2 is kRayAccessories and 0 is kScopeGlobal.
    EXPECT_EQ(targets.TargetType, kTargetVehiclePart);
    EXPECT_EQ(ray.RayCastTargetFlag, kRayAccessories);
    EXPECT_EQ(type.Scope, kScopeGlobal);
}

TEST_F(PowerupParameters, EffectBlocksStartAtZero) {
    CParameters effect;
    CPowerupTargetsParameters targets;
    CEffectAreaOfEffect area;
    CRayCastParameters ray;
    CSubspaceParameters subspace;
    Bind("e", &effect);
    EXPECT_EQ(Eval("e:Get_Power(), e:Get_FinalDrive(), e:Get_CMPosZ(), e:Get_Sustain(), e:Get_SustainTimeout()"),
              "0,0,0,false,0");
    EXPECT_EQ(targets.TargetType, kTargetNone);
    EXPECT_EQ(targets.MaxCount, 0);
    // Five flags share one expectation, so a failure says that one of them starts set but not
    // which.
    EXPECT_FALSE(targets.RayCast || targets.IncludeTrailers || targets.ExcludeHuman || targets.ExcludeOpponents ||
                 targets.ExcludeCops);
    EXPECT_EQ(area.AreaOfEffectType, kAreaGlobal);
    EXPECT_EQ(ray.NormalisedRayOrigin.x, 0.0f);
    EXPECT_EQ(ray.RayDirection.z, 0.0f);
    // The ray's target flag and the area's type start at a named enumerator, unlike the target and
    // subspace types, which start at their "none" value.
    EXPECT_EQ(ray.RayCastTargetFlag, kRayWorldAndAccessories);
    EXPECT_EQ(subspace.SubspaceType, kSubspaceNone);
}

TEST_F(PowerupParameters, ATypeBlockStartsUnsetAndKeepsItsListsInOrder) {
    CTypeParameters type;
    EXPECT_EQ(type.Scope, kScopePlayer);
    // For the numbers up to Cap, -1 means unset, which leaves 0 free as a value of its own: the
    // tests of held powerups use Accumulate 0 for a type that is refreshed instead of stacked.
    EXPECT_EQ(type.Accumulate, -1);
    EXPECT_EQ(type.Duration, -1.0f);
    EXPECT_EQ(type.MPDuration, -1.0f);
    EXPECT_EQ(type.PriceTier, -1);
    EXPECT_EQ(type.Price, -1);
    EXPECT_EQ(type.Cap, -1);
    // These two start at 0, not -1. In the tests of held powerups a count makes a type activated,
    // a charge makes it momentary, and both make it fused, so the defaults select none of these
    // kinds.
    EXPECT_EQ(type.ActivationCount, 0);
    EXPECT_EQ(type.TimeCharge, 0.0f);
    EXPECT_EQ(type.Kind, kPowerupInstant);
    EXPECT_FALSE(type.StandardDuration || type.HideFuse || type.AIUsable || type.DisallowInheritedCollisions);
    for (const std::string* text : {&type.CallOut, &type.SecondaryCallOut, &type.SecondaryIconImage, &type.FailSound,
                                    &type.CollectAnnouncement, &type.CollectSound, &type.ActivateSound,
                                    &type.SustainSound, &type.DeactivateSound, &type.VfxActivateSound}) {
        EXPECT_TRUE(text->empty());
    }
    EXPECT_TRUE(type.CategoryMembership.empty());
    EXPECT_TRUE(type.ExclusivityMembership.empty());
    EXPECT_TRUE(type.GiftingTiers.empty());

    Bind("t", &type);
    // Add_ appends where Set_ replaces, so the order of the calls is the order of the list. The
    // tier -2 is kept as given, without a range check.
    Do("t:Add_CategoryMembership('A') t:Add_CategoryMembership('B') t:Add_GiftingTiers(3) t:Add_GiftingTiers(-2)");
    Do("t:Set_CallOut('first') t:Set_CallOut('last') t:Add_ExclusivityMembership('SHIELDS')");
    // List getters count from 0, unlike Lua's own tables, so two entries have the indices 0 and 1.
    EXPECT_EQ(Eval("t:Get_CategoryMembership(0), t:Get_CategoryMembership(1)"), "A,B");
    EXPECT_EQ(Eval("t:Get_GiftingTiers(0), t:Get_GiftingTiers(1)"), "3,-2");
    EXPECT_EQ(Eval("t:Get_CallOut()"), "last");
    // An index outside the list is a Lua error that names it, and changes nothing.
    for (const char* script : {"t:Get_CategoryMembership(2)", "t:Get_CategoryMembership(-1)", "t:Get_GiftingTiers(2)"}) {
        ExpectOutcome(script, "out of range");
    }
    EXPECT_EQ(type.CategoryMembership.size(), 2u);

    // The class's reset empties the lists, puts back the unset values and leaves the texts.
    Do("t:Set_Duration(5) t:Set_Cap(3) t:Set_Scope('GLOBAL')");
    type.Kind = kPowerupTimed;
    // Exposing a block that is already built runs the class's reset on it again, so values tuned
    // before this call are lost.
    PropertyClass_Expose(type);
    EXPECT_TRUE(type.CategoryMembership.empty());
    EXPECT_TRUE(type.ExclusivityMembership.empty());
    EXPECT_TRUE(type.GiftingTiers.empty());
    // A block that is exposed again therefore still carries its old texts, which the new
    // definition has to overwrite if they should change.
    EXPECT_EQ(type.CallOut, "last");
    EXPECT_EQ(type.Duration, -1.0f);
    EXPECT_EQ(type.Cap, -1);
    EXPECT_EQ(type.Scope, kScopePlayer);
    EXPECT_EQ(type.Kind, kPowerupInstant);
}

TEST_F(PowerupParameters, AGroupInclusionNeverKeepsAZeroWeightingAndKeysItsNameInUpperCase) {
    CPowerupGroupInclusion fresh;
    // Building the block does not run the change step, so 0 can be seen here, before any property
    // is stored.
    EXPECT_EQ(fresh.Weighting, 0.0f) << "the clear operation gives 0 without the change step";
    EXPECT_TRUE(fresh.KeyName.empty());
    Bind("g", &fresh);
    Do("g:Set_Name('rocket')");
    // The change step runs on every store through a setter. Here it derives the upper-case UTF-16
    // key from the name and, because the weighting is still 0, raises that to 1.
    EXPECT_EQ(fresh.KeyName, u"ROCKET");
    EXPECT_EQ(fresh.Weighting, 1.0f) << "naming an entry gives it the weighting 1";
    EXPECT_EQ(Eval("g:Get_Name()"), "rocket") << "messages quote the name as given";
    struct Case {
        const char* weighting;
        const char* value;
    };
    // Only exactly 0 is replaced; a negative weighting stays. The last row leaves -1 in the block,
    // which the check of the copy further down relies on.
    for (const Case& c : {Case{"0", "1"}, Case{"2.5", "2.5"}, Case{"-1", "-1"}}) {
        Do(std::string("g:Set_Weighting(") + c.weighting + ")");
        EXPECT_EQ(Eval("g:Get_Weighting()"), c.value) << c.weighting;
    }
    // The category exclusion rules substitute a name through the typed setter.
    fresh.Set(fresh.Name, std::string("Mines"));
    // The typed setter runs the same change step as the script, otherwise the key would still be
    // ROCKET and look-ups by key would use the old name.
    EXPECT_EQ(fresh.KeyName, u"MINES");
    // The group keeps copies; a copy keeps the values and adds nothing to the class.
    const std::size_t descriptors = fresh.Entry()->descriptors.size();
    CPowerupGroupInclusion copy(fresh);
    EXPECT_EQ(copy.Name, "Mines");
    EXPECT_EQ(copy.KeyName, u"MINES");
    // The weighting the loop left behind; neither the new name nor the copy turned it back into 1.
    EXPECT_EQ(copy.Weighting, -1.0f);
    EXPECT_EQ(fresh.Entry()->descriptors.size(), descriptors);
}

TEST_F(PowerupParameters, DispatchRefusesADotCallAndWrongArgumentCounts) {
    CSphereParameters sphere;
    CPowerupTargetsParameters targets;
    Bind("s", &sphere);
    Bind("tgt", &targets);
    struct Case {
        const char* script;
        const char* error;
    };
    const Case cases[] = {
        {"s.Set_FarRadius(1)", kNullObject},
        {"s:Set_FarRadius(1, 2)", kCountMismatch},
        {"s:Set_FarRadius('x')", kScalarMismatch},
        {"tgt:Set_MaxCount(1, 2)", kCountMismatch},
        {"s:Get_FarRadius(1)", kCountMismatch},
    };
    // The rows run in order on the same two blocks, and the values checked afterwards are what all
    // of the refused calls together leave behind.
    for (const Case& c : cases) ExpectOutcome(c.script, c.error);
    EXPECT_EQ(sphere.FarRadius, 1.0f) << "the two-value call stored its first value before the count check";
    // The change step ran for that store too, taking the square from 900 to 1 * 1 although the
    // call ended in an error. The later call with 'x' stored nothing.
    EXPECT_EQ(sphere.FarRadiusSquared, 1.0f);
    EXPECT_EQ(targets.MaxCount, 1);
}

TEST_F(PowerupParameters, ALaterBlockIsResetAndTheClassDoesNotGrow) {
    // Held by pointer so that it can be destroyed before the test ends, while the script global
    // "c" still refers to it.
    auto first = std::make_unique<CConeParameters>();
    const PropertyClassEntry* entry = PropertyClassRegistry_Find(CConeParameters::kClassName);
    ASSERT_NE(entry, nullptr);
    const std::size_t descriptors = entry->descriptors.size();
    // Each property row of the class gives one descriptor. The descriptors belong to the class and
    // not to the block, so their number must stay the same however many blocks are built.
    EXPECT_EQ(descriptors, static_cast<std::size_t>(CConeParameters::kClassInfo.row_count));
    Bind("c", first.get());
    Do("c:Set_FarDistance(5) c:Set_OuterRadius(1)");
    CConeParameters second;
    EXPECT_EQ(entry->descriptors.size(), descriptors);
    // The class remembers the block built last as its current object.
    EXPECT_EQ(PropertyClassRegistry_CurrentObject(CConeParameters::kClassName), &second);
    // The defaults are written into the new block although the class was last used to tune the
    // first one to 5.
    EXPECT_EQ(second.FarDistance, 30.0f);
    EXPECT_NEAR(second.OuterAngle, 15.0f, kAngleTolerance);
    EXPECT_EQ(first->FarDistance, 5.0f) << "the first block keeps its values";
    // A short-lived block that goes leaves no current object behind it.
    {
        CConeParameters temporary;
        EXPECT_EQ(PropertyClassRegistry_CurrentObject(CConeParameters::kClassName), &temporary);
    }
    // The current object becomes null and does not go back to the second block, although that one
    // is still alive.
    EXPECT_EQ(PropertyClassRegistry_CurrentObject(CConeParameters::kClassName), nullptr);
    first.reset();
    // The global outlives its block, and the call through it ends in a Lua error instead of
    // reading the destroyed object.
    ExpectOutcome("c:Get_FarDistance()", kNullObject);
}

// Every property of every block reaches its own member, and the getters and setters are all there.
TEST_F(PowerupParameters, EveryPropertyRoundTripsThroughItsOwnMember) {
    // Hands the fixture's Do to the sweep, a free function that cannot call the fixture's member
    // itself.
    const auto run = [this](const std::string& text) { Do(text); };
    CSphereParameters sphere;
    CConeParameters cone;
    CSubspaceParameters subspace;
    CParameters effect;
    CPowerupTargetsParameters targets;
    CEffectAreaOfEffect area;
    CRayCastParameters ray;
    CTypeParameters type;
    CPowerupGroupInclusion inclusion;
    struct Block {
        const char* global;
        CParameterObject* object;
        // The number of methods expected in the class, getters and setters together: 16 for the
        // sphere stands for 8 properties. A property added to a block changes this number.
        int methods;
    };
    // Two methods a property, except where a property's change step rewrites another property (the
    // sphere and cone recompute only derived members; the inclusion's Weighting follows Name, so it
    // is left to its own test).
    const Block blocks[] = {
        {"sphere", &sphere, 16}, {"subspace", &subspace, 2}, {"effect", &effect, 32},
        {"targets", &targets, 16}, {"area", &area, 2},       {"ray", &ray, 6},
        {"typ", &type, 58},
    };
    for (const Block& b : blocks) {
        // Names the block in every failure reported inside the sweep, which runs the same checks
        // on all of them.
        SCOPED_TRACE(b.global);
        Bind(b.global, b.object);
        EXPECT_EQ(MethodCount(b.object->className), b.methods);
        qv_tuningtest::RoundTripSweep(Lua(), *b.object, b.global, run);
    }
    // The cone is counted but not swept, as storing its OuterRadius also moves its OuterAngle. 36
    // methods are 18 properties, and the inclusion's 4 are Name and Weighting.
    EXPECT_EQ(MethodCount(CConeParameters::kClassName), 36);
    EXPECT_EQ(MethodCount(CPowerupGroupInclusion::kClassName), 4);
    (void)cone;
    (void)inclusion;
}

}  // namespace

// Systems damage: unit healths from their modifiers, the overall health and wreck level, the repair and
// network rules of wasting, the packed state, the level display, the loss of control and the watchers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <iterator>
#include <memory>
#include <vector>

#include "engine/physics/step/qv_MechanicsClock.h"
#include "engine/system/time/qv_TimerMechanics.h"
#include "engine/ui/properties/qv_ZorvProperties.h"
#include "game/core/IGameApplication.h"
#include "game/vehicles/damage/CHealthWatcher.h"
#include "game/vehicles/damage/CSystemsDamage.h"
#include "game/vehicles/car/DamageGates.h"
#include "game/vehicles/damage/ImpactEffectRing.h"
#include "game/vehicles/car/VehicleFlags.h"
#include "game/vehicles/car/VehicleShared.h"
#include "settings_TestSupport.h"
#include "structure_TestSupport.h"
#include "support/system/log_capture.h"

namespace {

using qv_structure_test::StructureTest;
using qv_vehicle_test::TestOwner;
using qv_vehicle_test::TestRace;

// Builds vehicles with hand-set damage units and checks the figures their systems damage derives
// from them. A test sets a unit's health scale or health, usually marks the systems as damaged,
// calls Evaluate and reads back the unit healths, overall health, wreck level and reported change.
// A new car evaluates without a mark; afterwards a mark is needed first. Other tests set healths
// directly and call the packing, display or control functions without an evaluation. The mechanics
// clock, the race and the resimulation mode live outside the fixture, so the tests that change the
// race or the mode put it back.
class SystemsDamageTest : public StructureTest {
protected:
    // A systems damage of a vehicle driven by a player of the kind.
    CSystemsDamage* SystemsOf(int kind) {
        // The vehicle gets only a raw pointer, so the fixture keeps the owner. It must exist
        // before NewVehicle is called.
        owners.push_back(std::make_unique<TestOwner>(kind));
        return NewVehicle("Owned", owners.back().get())->GetSystemsDamage();
    }
    // A unit whose health the scale alone decides (it has no modifiers, so it computes 1.0).
    static CDamageUnit* Unit(CSystemsDamage* systems, const char* name, float wasted_weight, float scale = 1.0f) {
        // The unit's health is left for the next evaluation to compute from the scale; tests that
        // skip Evaluate set health themselves.
        CDamageUnit* unit = systems->AddUnit(name);
        unit->parameters.WastedContribution = wasted_weight;
        unit->healthScale = scale;
        return unit;
    }
    // Held through pointers so that growth of the vector does not move an owner that a vehicle
    // already points to.
    std::vector<std::unique_ptr<TestOwner>> owners;
};

TEST_F(SystemsDamageTest, ACarWithoutUnitsTakesItsWreckLevelFromTheOverallHealth) {
    // With no units there is nothing to average, so the overall health stays as set and the wreck
    // level is its complement: 1 - 0.7 = 0.3.
    CSystemsDamage* systems = SystemsOf(1);
    systems->overallHealth = 0.7f;
    systems->Evaluate();
    EXPECT_FLOAT_EQ(systems->wreckLevel, 0.3f);
    EXPECT_EQ(systems->overallHealth, 0.7f);
    // Evaluated once per mark.
    systems->overallHealth = 0.2f;
    // No mark was made since the last evaluation, so the new 0.2 is ignored and the level stays at
    // 0.3. After the mark below it becomes 1 - 0.2 = 0.8.
    systems->Evaluate();
    EXPECT_FLOAT_EQ(systems->wreckLevel, 0.3f);
    systems->MarkDamaged(false, false);
    systems->Evaluate();
    EXPECT_FLOAT_EQ(systems->wreckLevel, 0.8f);
}

TEST_F(SystemsDamageTest, WastedContributionsFollowTheWeightOrTheLinearEntry) {
    CSystemsDamage* systems = SystemsOf(1);
    CDamageUnit* weighted = Unit(systems, "engine", 0.4f);
    CDamageUnit* linear = Unit(systems, "steering", 0.0f);
    // The first figure is the health threshold. Below it, x = (threshold - health) / threshold, so
    // a health of 0.25 under a threshold of 0.5 gives x = 0.5.
    linear->parameters.WastedLinearContribution.push_back({{0.5f, 1.0f, 1.0f}});
    CDamageUnit* broken = Unit(systems, "brakes", 0.0f);
    // With a threshold of 0 the formula for x would divide by zero, so such an entry has to be
    // passed over even for a destroyed unit.
    broken->parameters.WastedLinearContribution.push_back({{0.0f, 1.0f, 1.0f}});
    struct Case {
        const CDamageUnit* unit;
        float health;
        int kind;
        float expected;
    } cases[] = {
        {weighted, 0.001f, 1, 0.0f},  // only a destroyed unit counts
        {weighted, 0.0f, 1, 0.4f},
        {linear, 0.25f, 1, 0.5f},                                    // human: x as it is
        {linear, 0.25f, 3, 0.5f * (std::sqrt(0.5f) + 0.5f)},         // AI: reshaped
        {linear, 0.6f, 1, 0.0f},                                     // above the threshold
        {linear, 0.0f, 1, 1.0f},                                     // x reaches 1: the cap
        {broken, 0.0f, 1, 0.0f},                                     // a threshold of 0 adds nothing
    };
    for (const Case& c : cases) {
        // The units themselves are not const, only the table's view of them, so the cast is well
        // defined. Health is set directly because an evaluation would recompute it.
        const_cast<CDamageUnit*>(c.unit)->health = c.health;
        EXPECT_NEAR(DamageUnit_GetWastedContribution(c.unit, c.kind), c.expected, 1e-6f)
            << c.unit->name << " at " << c.health << " kind " << c.kind;
    }
    // Pins the reshaped value by hand: the root of 0.5 is 0.70711, plus 0.5 is 1.20711, and half
    // of that is 0.60355. AI cars thus lose more than x for the same damage.
    EXPECT_NEAR(0.5f * (std::sqrt(0.5f) + 0.5f), 0.60355f, 1e-5f);
    // The weight by kind: AI and human weights replace the general one when set.
    weighted->parameters.AIWastedContribution = 0.9f;
    // In these cases kinds 1 and 2 count as human and 3 and 4 as AI. Kind 0 is neither, so it
    // falls back to the general weight of 0.4.
    weighted->parameters.HumanWastedContribution = 0.7f;
    EXPECT_EQ(DamageUnit_GetWastedWeight(weighted, 4), 0.9f);
    EXPECT_EQ(DamageUnit_GetWastedWeight(weighted, 2), 0.7f);
    EXPECT_EQ(DamageUnit_GetWastedWeight(weighted, 0), 0.4f);
}

TEST_F(SystemsDamageTest, HealthOnlyFallsBetweenRepairs) {
    CSystemsDamage* systems = SystemsOf(1);
    CDamageUnit* unit = Unit(systems, "engine", 0.0f, 0.5f);
    systems->Evaluate();
    EXPECT_EQ(unit->health, 0.5f);
    unit->healthScale = 0.8f;
    // An ordinary mark lets the evaluation keep the lower of the old and new health, here the
    // lower of 0.5 and 0.8.
    systems->MarkDamaged(false, false);
    systems->Evaluate();
    EXPECT_EQ(unit->health, 0.5f) << "a higher health waits for a repair";
    // The first argument asks for a full re-evaluation, the only kind here that lets a health
    // rise. The evaluation clears the request, so later hits again can only lower it.
    systems->MarkDamaged(true, false);
    systems->Evaluate();
    EXPECT_EQ(unit->health, 0.8f);
    EXPECT_EQ(systems->fullReevaluation, 0);
    // The unweighted unit's mean: its health.
    EXPECT_FLOAT_EQ(systems->overallHealth, 0.8f);
}

// A rewind puts the units' health back with the car's record and re-runs the steps: a re-run step marks
// and evaluates the systems as its first run did (a machine that never rewound ran it once), and only the
// rewind's undo pass leaves them alone.
TEST_F(SystemsDamageTest, AReRunStepEvaluatesAsItsFirstRunAndTheUndoPassLeavesTheFiguresAlone) {
    CSystemsDamage* systems = SystemsOf(1);
    CDamageUnit* unit = Unit(systems, "engine", 0.0f, 0.5f);
    // The call returns the previous mode, which is put back at the end. The checks in between are
    // all EXPECT, so a failed one does not skip that.
    const int mode = qv_Physics_SetResimulationMode(1);
    systems->MarkDamaged(false, false);
    systems->Evaluate();
    EXPECT_EQ(unit->health, 0.5f) << "re-run step";
    Damage_SetRewindRunning(true);
    unit->healthScale = 0.25f;
    systems->MarkDamaged(false, false);
    // Clearing the flag by hand makes sure that Evaluate is not skipped merely as already done.
    // The unchanged health then shows that the undo pass itself holds it back, since a scale of
    // 0.25 would otherwise have lowered it.
    systems->evaluated = 0;
    systems->Evaluate();
    EXPECT_EQ(unit->health, 0.5f) << "the undo pass";
    Damage_SetRewindRunning(false);
    // A re-run step that wastes the car reports nothing: its first run did.
    unit->parameters.WastedContribution = 1.0f;
    unit->healthScale = 0.0f;
    // An ordinary mark is enough because the health falls from 0.5 to 0. The weight of 1 then
    // brings the wreck level to 1, while the resimulation mode still suppresses the report.
    systems->MarkDamaged(false, false);
    EXPECT_EQ(systems->Evaluate(), SystemsDamageWasteChange::None);
    EXPECT_EQ(systems->wreckLevel, 1.0f) << "wasted all the same";
    qv_Physics_SetResimulationMode(mode);
}

TEST_F(SystemsDamageTest, RepairsNeverNewlyWasteACarOutsideNetworkRaces) {
    TestRace race;
    // The race is a local object, so it has to be unregistered before the test returns.
    Vehicles_SetRace(&race);
    struct Case {
        const char* what;
        bool full;
        bool networked;
        bool immortal;
        float expected;
    } cases[] = {
        {"a damaging hit wastes", false, false, false, 1.0f},
        {"a repair evaluation does not", true, false, false, 0.99f},
        {"in a network race it does", true, true, false, 1.0f},
        {"an immortal car never is", false, true, false, 1.0f},
    };
    // These two lines replace the last row's values: the car that is really tested is immortal and
    // expected to stop at 0.99, in a network race and after an ordinary hit.
    cases[3].immortal = true;
    cases[3].expected = 0.99f;
    for (const Case& c : cases) {
        race.networked = c.networked;
        // Each case takes a fresh car, because an earlier wreck level would decide whether the
        // change counts as newly wasted.
        CSystemsDamage* systems = SystemsOf(1);
        if (c.immortal) systems->vehicle->SetFlag(kVehicleFlag_Immortal, true);
        // A destroyed unit with a weight of 1 contributes the full 1.0 in every case, so only the
        // repair, network and immortal rules can bring the level down to 0.99.
        Unit(systems, "engine", 1.0f, 0.0f);
        systems->MarkDamaged(c.full, false);
        const SystemsDamageWasteChange change = systems->Evaluate();
        EXPECT_EQ(systems->wreckLevel, c.expected) << c.what;
        // A level held at 0.99 must not be reported as a wasting; the report goes with reaching
        // exactly 1.
        EXPECT_EQ(change == SystemsDamageWasteChange::Wasted, c.expected == 1.0f) << c.what;
    }
    Vehicles_SetRace(nullptr);
}

TEST_F(SystemsDamageTest, AWastedCarThatIsNoLongerWastedIsReportedUnlessKeptWasted) {
    for (const bool keep : {false, true}) {
        CSystemsDamage* systems = SystemsOf(1);
        CDamageUnit* unit = Unit(systems, "engine", 1.0f, 0.0f);
        EXPECT_EQ(systems->Evaluate(), SystemsDamageWasteChange::Wasted);
        unit->healthScale = 1.0f;
        // The full mark is needed for the health to rise from 0 to 1. Keeping the car wasted hides
        // only the report: the wreck level drops to 0 either way.
        systems->MarkDamaged(true, keep);
        EXPECT_EQ(systems->Evaluate(), keep ? SystemsDamageWasteChange::None : SystemsDamageWasteChange::Unwasted);
        EXPECT_EQ(systems->wreckLevel, 0.0f);
        // The request holds for one evaluation, so it has to be given again with a later mark if
        // it is still wanted.
        EXPECT_EQ(systems->keepWasted, 0) << "cleared by the evaluation";
    }
}

TEST_F(SystemsDamageTest, AWastedCarGoesIntoTheWreckRegisterWithItsRecentAttacker) {
    // The hit below happened at 4900 with a window of 1000 ms. At 5000 it is 100 ms old, so its
    // attacker is still recent enough to be recorded.
    qv_Time_SetMechanicsMs(5000);
    CSystemsDamage* attacker_systems = SystemsOf(2);
    CVehicle* attacker = attacker_systems->vehicle;
    CSystemsDamage* systems = SystemsOf(3);
    CImpactDetails* impact = systems->vehicle->GetImpactDetails();
    impact->attackerVehicle = attacker;
    impact->time = 4900;
    impact->window = 1000;  // the blame of 0 decodes to -1: the victim's
    Unit(systems, "engine", 1.0f, 0.0f);
    // Wasting the car is what enters it in the register, so the checks below mean nothing if this
    // fails.
    ASSERT_EQ(systems->Evaluate(), SystemsDamageWasteChange::Wasted);
    VehicleSharedState& shared = Vehicles_GetShared();
    {
        // The inner scope releases the lock before ProcessWrecks, which works on the same
        // register.
        qvLockGuard<qvMutex> hold(shared.wreckRegisterLock);
        // An ASSERT, because the next lines dereference the first entry.
        ASSERT_EQ(shared.wrecks.size(), 1u);
        EXPECT_EQ(shared.wrecks.begin()->second.vehicle, systems->vehicle);
        EXPECT_EQ(shared.wrecks.begin()->second.attacker, attacker);
    }
    CVehicle::ProcessWrecks();  // the vehicle handles its wreck: its lights go out
    EXPECT_EQ(systems->vehicle->GetControlSlot(kVehicleControl_LightsDeactivated)->GetInt(), 1);
    // The wreck has been handled and taken out, so a second pass would not find it again.
    qvLockGuard<qvMutex> hold(shared.wreckRegisterLock);
    EXPECT_TRUE(shared.wrecks.empty());
}

TEST_F(SystemsDamageTest, ThePackedStateHoldsSixteenBitWordsInItsOrder) {
    CSystemsDamage* systems = SystemsOf(1);
    Unit(systems, "a", 0.0f)->health = 1.0f;
    Unit(systems, "b", 0.0f)->health = 0.25f;
    Unit(systems, "c", 0.0f)->health = 2.0f;  // clamped
    systems->overallHealth = 0.6f;
    systems->wreckLevel = 0.3f;
    systems->packedAngle = 90.0f;
    // Six words of two bytes: the overall health, the wreck level, the angle and one for each of
    // the three units. The ASSERT also keeps WriteState within the 12-byte buffer.
    ASSERT_EQ(systems->GetStateSize(), 12);
    std::uint8_t bytes[12] = {};
    systems->WriteState(bytes);
    // Words are stored low byte first, so they are put together by shifting and not read through a
    // pointer.
    const auto word = [&](int i) { return bytes[2 * i] | (bytes[2 * i + 1] << 8); };
    // Fractions are scaled by 65534 and rounded to the nearest integer: 0.6 gives 39320.4, stored
    // as 39320.
    EXPECT_EQ(word(0), static_cast<int>(0.6f * 65534.0f + 0.5f));
    EXPECT_EQ(word(1), static_cast<int>(0.3f * 65534.0f + 0.5f));
    // Word 2 belongs to the second unit, b: 0.25 becomes 16384. Units a and c both pack as 65534,
    // so this test does not tell their places apart.
    EXPECT_EQ(word(2), static_cast<int>(0.25f * 65534.0f + 0.5f));
    EXPECT_EQ(word(3), 65534);
    EXPECT_EQ(word(5), 65534);

    CSystemsDamage* copy = SystemsOf(1);
    // The state carries no unit names, so the reader needs the same units in the same order before
    // it unpacks.
    for (const char* name : {"a", "b", "c"}) Unit(copy, name, 0.0f);
    copy->ReadState(bytes);
    EXPECT_EQ(copy->units[0]->health, 1.0f) << "65534 reads back as exactly 1";
    EXPECT_NEAR(copy->units[1]->health, 0.25f, 1.0f / 65534.0f);
    EXPECT_NEAR(copy->overallHealth, 0.6f, 1.0f / 65534.0f);
    EXPECT_NEAR(copy->wreckLevel, 0.3f, 1.0f / 65534.0f);
    // The angle spreads 360 degrees over the same 65534 steps, so one step is about 0.0055
    // degrees.
    EXPECT_NEAR(copy->packedAngle, 90.0f, 360.0f / 65534.0f);
}

TEST_F(SystemsDamageTest, TheLevelDisplayWritesTheUnitsPropertyAtMostEveryQuarterSecond) {
    // The key comes from the display slot and the unit name. The literal pins it, because the
    // reader of the property has to arrive at the same number.
    EXPECT_EQ(DamageUnit_DisplayKey(2, "engine"), 0xE06D39FAu);
    qv_vehicle_test::SettingsApplication application;
    CSystemsDamage* systems = SystemsOf(1);
    CDamageUnit* unit = Unit(systems, "engine", 0.0f);
    unit->levelThresholds = {0.2f, 0.5f, 0.8f};
    systems->SetDisplaySlot(2);
    ASSERT_EQ(unit->displayKey, 0xE06D39FAu);

    qv_Time_SetMechanicsMs(1000);
    // The level is 1 plus the thresholds reached: 0.3 passes only 0.2 and gives 2. A health of 0.4
    // is damage 0.6, which passes 0.2 and 0.5 and gives 3.
    unit->health = 0.7f;  // damage 0.3: level 2
    systems->UpdateLevelDisplay();
    ASSERT_NE(application.settings.findProperty(unit->displayKey), nullptr);
    EXPECT_EQ(application.settings.findProperty(unit->displayKey)->getU32(), 2u);
    EXPECT_EQ(systems->anyUnitDamaged, 1);

    // Only 200 ms after the last write, so the property keeps the old level.
    qv_Time_SetMechanicsMs(1200);
    unit->health = 0.4f;  // level 3, too soon to show
    systems->UpdateLevelDisplay();
    EXPECT_EQ(application.settings.findProperty(unit->displayKey)->getU32(), 2u);
    EXPECT_EQ(systems->anyUnitDamaged, 1);

    // Now 300 ms have passed since the last write. The level that was held back appears without
    // any new damage, so a delayed change is not lost.
    qv_Time_SetMechanicsMs(1300);
    systems->UpdateLevelDisplay();
    EXPECT_EQ(application.settings.findProperty(unit->displayKey)->getU32(), 3u);

    // A wasted car shows one past the thresholds on the unit that holds the engine.
    unit->holdsEngine = 1;
    // The health is still 0.4, which alone gives level 3. The wasted car raises it to 4 only
    // through the unit that holds the engine.
    EXPECT_EQ(DamageUnit_ComputeLevel(unit, true), 4);
    unit->holdsEngine = 0;
    EXPECT_EQ(DamageUnit_ComputeLevel(unit, true), 3);
    qv_Time_SetMechanicsMs(0);
}

TEST_F(SystemsDamageTest, AnOwnedCarsPreRenderShowsItsDamageOnTheHudAndANewHudStartsAfresh) {
    qv_vehicle_test::SettingsApplication application;
    owners.push_back(std::make_unique<TestOwner>(1));
    CVehicle* owned = NewVehicle("Owned", owners.back().get());
    CVehicle* unowned = NewVehicle("Loose");
    for (CVehicle* car : {owned, unowned}) {
        CDamageUnit* unit = Unit(car->GetSystemsDamage(), "engine", 0.0f);
        unit->levelThresholds = {0.2f};
        car->GetSystemsDamage()->SetDisplaySlot(0);
        unit->health = 0.5f;
    }
    // Both cars use slot 0 and a unit of the same name, so they share this key, and a write by the
    // unowned car would show up under it too.
    const std::uint32_t key = owned->GetSystemsDamage()->units[0]->displayKey;
    qv_Time_SetMechanicsMs(1000);

    // The unowned car has to go first: the property does not exist until a level is written, so
    // its absence proves that nothing was shown.
    unowned->PrerenderUpdate();
    EXPECT_FALSE(unowned->GetSystemsDamage()->IsHudShowingDamage()) << "no owner: no HUD";
    EXPECT_EQ(application.settings.findProperty(key), nullptr);
    owned->PrerenderUpdate();
    EXPECT_TRUE(owned->GetSystemsDamage()->IsHudShowingDamage());
    ASSERT_NE(application.settings.findProperty(key), nullptr);
    // Damage 0.5 passes the single threshold of 0.2, so the level is 2.
    EXPECT_EQ(application.settings.findProperty(key)->getU32(), 2u);

    // A new HUD (the next race) shows nothing until the next display update writes the level again, even
    // though the level did not change.
    application.settings.findProperty(key)->setU32(0);
    // Resetting forgets what was shown. Without it the unchanged level 2 would count as already
    // displayed and the property would stay at 0.
    owned->GetSystemsDamage()->ResetHudState();
    EXPECT_FALSE(owned->GetSystemsDamage()->IsHudShowingDamage());
    // A full second after the last write, so the quarter-second limit cannot be what holds the
    // display back.
    qv_Time_SetMechanicsMs(2000);
    owned->PrerenderUpdate();
    EXPECT_EQ(application.settings.findProperty(key)->getU32(), 2u);
    EXPECT_TRUE(owned->GetSystemsDamage()->IsHudShowingDamage());
    qv_Time_SetMechanicsMs(0);
}

TEST_F(SystemsDamageTest, LostControlRampsTheDriveDownNearWastingAndAWreckHasNone) {
    // These are the settings for human drivers, which is why the car below has an owner of kind 1.
    game->SystemsDamage_ControlAffectationThresholdHuman = 0.2f;
    game->SystemsDamage_ControlAffectationMinValueHuman = 0.3f;
    CSystemsDamage* systems = SystemsOf(1);
    // The 0.1 left before wasting is half of the 0.2 threshold, so the ramp is 0.5. The drive is
    // scaled by 0.3 + 0.7 * 0.5 = 0.65.
    systems->wreckLevel = 0.9f;
    struct Case {
        float forward, reverse, speed;
        float forwardOut, reverseOut;
    } cases[] = {
        {1.0f, 0.0f, 0.0f, 0.65f, 0.0f},    // driving forwards from rest
        {1.0f, 1.0f, 5.0f, 0.65f, 0.65f},   // both demands scale together
        {0.0f, 1.0f, -2.0f, 0.0f, 0.65f},   // reversing
        {0.0f, 1.0f, 2.0f, 0.0f, 1.0f},     // braking while moving forwards: untouched
    };
    for (const Case& c : cases) {
        // Entries 2 and 3 are the forward and reverse demands. The reverse demand also brakes
        // while the car moves forwards, so the sign of the speed decides whether it is reduced.
        float values[5] = {0.5f, 0.25f, c.forward, c.reverse, 1.0f};
        systems->ScaleControls(values, c.speed);
        EXPECT_FLOAT_EQ(systems->controlRamp, 0.5f);
        EXPECT_FLOAT_EQ(values[2], c.forwardOut);
        EXPECT_FLOAT_EQ(values[3], c.reverseOut);
        EXPECT_EQ(values[0], 0.5f);
        EXPECT_EQ(values[4], 1.0f);
    }
    // A wreck skips the ramp and its minimum value: all five controls go to 0, the reverse demand
    // included.
    systems->wreckLevel = 1.0f;
    float values[5] = {1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
    systems->ScaleControls(values, 0.0f);
    for (const float value : values) EXPECT_EQ(value, 0.0f);
    EXPECT_EQ(systems->controlRamp, 0.0f);
}

// Each unit takes its effect times its damage off the brakes, the steering and the drive; the shares multiply.
TEST_F(SystemsDamageTest, DamagedUnitsLeaveTheBrakesAndSteeringTheirShares) {
    struct UnitCase {
        float brakes;
        float steering;
        float health;
    };
    // A unit's share is 1 - effect * (1 - health), kept within 0 to 1. In the two-unit case the
    // brakes get 0.5 * (1 - 0.5 * 0.5) = 0.375, and an effect of 2 at health 0.25 gives -0.5, cut
    // to 0.
    struct Case {
        std::vector<UnitCase> units;
        float brakes;
        float steering;
    } cases[] = {
        {{}, 1.0f, 1.0f},                                             // no units: intact
        {{{0.7f, 0.0f, 1.0f}}, 1.0f, 1.0f},                           // an intact unit takes nothing off
        {{{0.7f, 0.0f, 0.0f}}, 0.3f, 1.0f},                           // a wrecked one its whole effect
        {{{0.6f, 0.5f, 0.5f}}, 0.7f, 0.75f},                          // half damaged: half its effect
        {{{0.5f, 0.0f, 0.0f}, {0.5f, 0.4f, 0.5f}}, 0.375f, 0.8f},     // shares multiply
        {{{2.0f, 0.0f, 0.25f}}, 0.0f, 1.0f},                          // an effect above 1 fails early
        {{{-1.0f, -1.0f, 0.0f}}, 1.0f, 1.0f},                         // and a negative one never helps
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        CSystemsDamage* systems = SystemsOf(1);
        for (const UnitCase& u : cases[i].units) {
            CDamageUnit* unit = Unit(systems, "unit", 0.0f);
            unit->parameters.DamageEffect_Brakes = u.brakes;
            unit->parameters.DamageEffect_Steering = u.steering;
            // Set after the unit is added and without an evaluation, which would replace it with
            // the scale of 1.
            unit->health = u.health;
        }
        EXPECT_FLOAT_EQ(systems->GetBrakeEfficiency(), cases[i].brakes) << "case " << i;
        EXPECT_FLOAT_EQ(systems->GetSteeringEfficiency(), cases[i].steering) << "case " << i;
    }
    // The drive goes by its own effect.
    CSystemsDamage* systems = SystemsOf(1);
    // One half-damaged unit with different effects: the drive keeps 1 - 0.5 * 0.5 = 0.75 and the
    // brakes 1 - 1 * 0.5 = 0.5, so neither reads the other's effect.
    CDamageUnit* engine = Unit(systems, "engine", 0.0f);
    engine->parameters.DamageEffect_Drive = 0.5f;
    engine->parameters.DamageEffect_Brakes = 1.0f;
    engine->health = 0.5f;
    EXPECT_FLOAT_EQ(systems->GetDriveEfficiency(), 0.75f);
    EXPECT_FLOAT_EQ(systems->GetBrakeEfficiency(), 0.5f);
}

TEST_F(SystemsDamageTest, WatchersHearTheirUnitsAfterEachEvaluation) {
    CSystemsDamage* systems = SystemsOf(1);
    Unit(systems, "Engine", 0.0f, 0.75f);
    // Watched values start at -1, which damage never reaches, so a watcher that was not called can
    // be told from one that heard 0.
    float overall = -1.0f;
    float engine = -1.0f;
    float unmatched = -1.0f;
    CHealthWatcher overall_watcher(nullptr, &overall);
    CHealthWatcher engine_watcher(nullptr, &engine);
    CHealthWatcher unmatched_watcher(nullptr, &unmatched);
    systems->SetWatcher("Overall", &unmatched_watcher);  // "overall" matches only exactly
    systems->SetWatcher("overall", &overall_watcher);
    systems->SetWatcher("ENGINE", &engine_watcher);      // unit names without regard to case
    systems->Evaluate();
    // Watchers receive damage, not health: 1 - 0.75 = 0.25. With a single unweighted unit the
    // overall figure is the same.
    EXPECT_FLOAT_EQ(engine, 0.25f);
    EXPECT_FLOAT_EQ(overall, 0.25f);
    EXPECT_EQ(unmatched, -1.0f);
    EXPECT_EQ(systems->GetUnitHealth("engine"), 0.75f);
    // An unknown name reads as 0, the same as a destroyed unit, so the result alone does not tell
    // the two apart.
    EXPECT_EQ(systems->GetUnitHealth("gearbox"), 0.0f);
    // Restores the scale as well as the health; otherwise the next evaluation would bring the old
    // 0.75 back.
    systems->Reset();
    EXPECT_EQ(systems->GetUnitHealth("engine"), 1.0f);
    EXPECT_EQ(systems->units[0]->healthScale, 1.0f);
}

TEST_F(SystemsDamageTest, ModifiersResolveToPartsAndMissingOnesAreLoggedAndDropped) {
    AddLump("body");
    AddLump("engine", Lump("body"));
    AddLump("door", Lump("body"));
    // Has to exist before the load and the resolving, so that it catches the messages of both.
    qv_test::LogCapture capture;
    ASSERT_EQ(Load("<ROOT name='car'><PART name='body'><PART name='engine'/><PART name='door'/></PART>"
                   "<SYSTEMS><UNIT name='engine'>"
                   "CUnitParameters:Add_SolidPart('engine', 2, 0.5)"
                   "CUnitParameters:Add_SolidPart('gearbox', 1, 0.5)"
                   "CUnitParameters:Add_CrushablePart('bonnet', 1, 0.5)"
                   "CUnitParameters:Add_ComplicatedWheel('wheel_fl', 1)"
                   "CUnitParameters:Add_CaterpillarTrack(3, 1)"
                   "CUnitParameters:Set_WastedContribution(1)"
                   "</UNIT></SYSTEMS></ROOT>"),
              0);
    CSystemsDamage* systems = vehicle->GetSystemsDamage();
    // Names are looked up against the loaded structure here. Only the engine exists as a solid
    // part, so the other four modifiers are dropped.
    systems->ResolveModifiers(&Structure());
    const CDamageUnit* unit = systems->units[0].get();
    ASSERT_EQ(unit->solidParts.size(), 1u);
    EXPECT_EQ(unit->solidParts[0].weight, 2.0f);
    EXPECT_EQ(unit->solidParts[0].limit, 0.5f);
    // Only resolved modifiers count towards the totals. If the weights of dropped ones stayed in,
    // the remaining part could not bring the unit to its proper health.
    EXPECT_EQ(unit->solidTotal, 2.0f);
    EXPECT_TRUE(unit->crushableParts.empty());
    EXPECT_TRUE(unit->wheels.empty());
    EXPECT_TRUE(unit->tracks.empty());
    EXPECT_EQ(unit->totalModifierWeight, 2.0f);
    EXPECT_EQ(unit->holdsEngine, unit->solidParts[0].part == Structure().enginePart ? 1 : 0);
    // The unit counts because its wasted contribution is set to 1 in the loaded text.
    EXPECT_EQ(unit->solidParts[0].part->systemsDependency, 1) << "a counting unit marks its parts";
    for (const char* line : {"Racer: Error processing SYSTEMS DAMAGE - couldn't find solid part 'gearbox'",
                             "Racer: Error processing SYSTEMS DAMAGE - couldn't find crushable part 'bonnet'",
                             "Racer: Error processing SYSTEMS DAMAGE - couldn't find complicated wheel 'wheel_fl'",
                             "caterpillar track 3 does not exist"}) {
        // Each problem is logged exactly once; on a failure the whole captured log is printed.
        EXPECT_EQ(qv_test::LogCapture::Count(line), 1) << line << "\n" << qv_test::LogCapture::Lines();
    }
    // An intact part: health 1 (the solid health of an undeflected part).
    EXPECT_EQ(DamageUnit_ComputeHealth(unit), 1.0f);
}

TEST(ImpactEffectRing, SpawnsTakeTheTenBlocksInTurnAndHandOutPointersIntoThem) {
    CImpactEffectRing ring;
    ImpactEffectRing_Construct(&ring);
    const qvM34 placement{};
    for (int i = 0; i < 10; ++i) {
        // Spawn returns the index of the block it filled, so ten calls give 0 to 9 before the ring
        // wraps.
        EXPECT_EQ(ImpactEffect_Spawn(&ring, static_cast<float>(i), "impact", placement, nullptr, {0.1f, 0.2f, 0.3f, 0.4f}), i);
    }
    // The eleventh reuses the first block.
    EXPECT_EQ(ImpactEffect_Spawn(&ring, 42.0f, "impact", placement, nullptr, {0.5f, 0.6f, 0.7f, 0.8f}), 0);
    const ImpactEffectSlot& first = ring.slots[0];
    EXPECT_EQ(first.amount, 42.0f);
    EXPECT_EQ(first.red, 0.5f);
    EXPECT_EQ(first.alpha, 0.8f) << "kept, though not passed";
    const auto parameters = ImpactEffect_Parameters(first);
    const char* names[] = {"amount", "red", "green", "blue"};
    const float* values[] = {&first.amount, &first.red, &first.green, &first.blue};
    // The alpha is stored in the block but has no entry among the four parameters.
    for (std::size_t i = 0; i < parameters.size(); ++i) {
        EXPECT_STREQ(parameters[i].name, names[i]);
        EXPECT_EQ(parameters[i].type, kImpactEffectScalarParameter);
        // Compares addresses, not values: a block must stay in place while an effect reads it, and
        // reusing the block changes what that effect sees.
        EXPECT_EQ(parameters[i].value, values[i]) << "the effect reads the block itself";
    }
    // The wrap overwrote only block 0; block 1 still holds the amount from the second spawn.
    EXPECT_EQ(ring.slots[1].amount, 1.0f);
    // Constructing again clears the amounts and the counter, so the next spawn starts at block 0.
    ImpactEffectRing_Construct(&ring);
    EXPECT_EQ(ring.slots[0].amount, 0.0f);
    EXPECT_EQ(ring.counter.load(), 0u);
}

}  // namespace

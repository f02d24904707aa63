// The AI driver on a real vehicle: the blackboard's refresh and its history under re-simulation, the throttle
// rule, the controls it hands over, targets, contacts, random destinations, the recovery onto the route, the
// stun through the vehicle's script method and its repair, and the drivers a player kind gets.
#include "game/ai/drivers/CAIVehicleDriver.h"

#include <gtest/gtest.h>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

#include <algorithm>
#include <cstring>
#include <memory>

#include "ai_TestSupport.h"
#include "game/vehicles/damage/CrashSounds.h"
#include "game/vehicles/vehicle_TestSupport.h"
#include "engine/content/lump/qv_Lump.h"
#include "engine/dynamics/vehicle/qv_DynVehicle.h"
#include "engine/graphics/effects/qv_VFXInstance.h"
#include "engine/graphics/effects/qv_VFXManager.h"
#include "engine/graphics/effects/qv_VFXManagerServer.h"
#include "engine/graphics/effects/qv_VFXModules.h"
#include "engine/scripting/stack/qv_LuaStack.h"
#include "engine/maths/random/qv_Random.h"
#include "engine/physics/step/qv_MechanicsClock.h"
#include "game/ai/drivers/CPassiveDriver.h"
#include "game/ai/drivers/CRemoteHumanVehicleDriver.h"
#include "game/ai/drivers/VehicleDriverFactory.h"
#include "game/ai/route/AILevelRoutes.h"
#include "game/vehicles/car/VehicleFlags.h"
#include "game/vehicles/vehicle/recovery/CRecoveryController.h"

namespace {

using qv_ai_test::AIOwner;

// Gives the fixture's car a real AI driver. The owner holds a plain pointer to it, which is the
// way the vehicle's script reaches the driver, so a test that replaces the driver has to set the
// owner's pointer again.
class AIDriver : public qv_ai_test::AIVehicleTest {
protected:
    // The base set-up comes first because it makes the car that the driver is built on.
    void SetUp() override {
        AIVehicleTest::SetUp();
        driver = std::make_unique<CAIVehicleDriver>(car);
        owner.driver = driver.get();
    }
    // The order matters: the global route pointer and the owner's driver pointer are cleared
    // before what they point to goes, the driver is destroyed before the graph it may have taken
    // in Start, and the car goes last, in the base teardown. Re-simulation is global too and would
    // leak into the next test.
    void TearDown() override {
        AI_SetLevelRoutes(nullptr);
        qv_Physics_SetResimulationMode(0);
        owner.driver = nullptr;
        driver.reset();
        AINodeGraph_Destroy(&graph);
        AIVehicleTest::TearDown();
    }
    qvPhysicsObject* Body() { return car->GetVehicleLump()->physicsObject; }

    // Stays empty unless a test loads routes into it; teardown destroys it either way.
    AINodeGraph graph;
    std::unique_ptr<CAIVehicleDriver> driver;
};

// A second player to touch and to chase.
class Rival : public qv_ai_test::RulesPlayerStub, public IAITarget {
public:
    void GetTargetPosition(qvV3* out) override { *out = {1, 2, 3}; }
};

TEST_F(AIDriver, StartTakesTheLevelsRoutesAndResetsTheBlackboardButItsTargetPoint) {
    ASSERT_TRUE(qv_ai_test::LoadRoutes(&graph, qv_ai_test::SquareLoop()));
    // The routes have to be published before Start, which is where the driver picks them up.
    AI_SetLevelRoutes(&graph);
    Rival rival;
    driver->SetTarget(&rival);
    // Set after SetTarget. This point is the one value written here that Start must leave alone;
    // the target, the steering and the stun are there to be reset.
    driver->GetState().targetPoint = {4, 5, 6};
    driver->GetState().steer = 0.7f;
    driver->StunFor(5.0f);
    qv_Time_SetMechanicsMs(2000);
    driver->Start();
    EXPECT_EQ(driver->GetRouteGraph(), &graph);
    EXPECT_EQ(driver->GetNodeRoute().size(), 4u);
    const AIDriverState& state = driver->GetState();
    EXPECT_EQ(state.time, 2000);
    // The time of the last change of direction starts at the current clock, not at 0, so no long
    // time in one direction is counted at the start.
    EXPECT_EQ(state.reverseChanged, 2000);
    EXPECT_EQ(state.target, nullptr);
    EXPECT_FLOAT_EQ(state.steer, 0.0f);
    EXPECT_FLOAT_EQ(state.targetPoint.y, 5.0f) << "the target point stays";
    EXPECT_FLOAT_EQ(state.pose.m[1][1], 1.0f);
    EXPECT_FLOAT_EQ(state.pose.m[0][1], 0.0f);
    EXPECT_EQ(driver->GetStunUntil(), 0);
}

TEST_F(AIDriver, TheBlackboardFollowsTheVehicleAndIsFiledEveryStep) {
    // The body turned a quarter about Y (its Z axis along world +X) and moving along +X at 7.
    qvM34& world = Body()->worldMatrix;
    // The rows of the matrix are the body's axes: X becomes (0, 0, -1) and Z becomes (1, 0, 0).
    // The velocity (7, 0, 0) taken along them is 0 on X and 7 on Z, the local velocity expected
    // below.
    world.m[0][0] = 0, world.m[0][2] = -1;
    world.m[2][0] = 1, world.m[2][2] = 0;
    Body()->velocity = {7, 0, 0};
    // These three stand for the decision of the step before. The refresh has to clear them, or a
    // power-up, a double tap or the handbrake would be given again without a new decision.
    driver->GetState().powerup = 1;
    driver->GetState().doubleTap = 1;
    driver->GetState().handbrake = 1;
    qv_Time_SetMechanicsMs(1040);
    driver->UpdateFromVehicle();
    const AIDriverState& state = driver->GetState();
    EXPECT_EQ(state.time, 1040);
    EXPECT_EQ(state.powerup, 0);
    EXPECT_EQ(state.doubleTap, 0);
    EXPECT_FLOAT_EQ(state.handbrake, 0.0f);
    EXPECT_FLOAT_EQ(state.localVelocity.z, 7.0f) << "the forward speed";
    EXPECT_FLOAT_EQ(state.localVelocity.x, 0.0f);
    EXPECT_FLOAT_EQ(state.pose.m[3][0], 10.0f);
    // What is filed is the blackboard as it was before this refresh, so one step makes one record.
    EXPECT_EQ(driver->GetHistory().Size(), 1u);
    // The steering limit as the dynamics vehicle had it before this step applied its pending set-up.
    ASSERT_NE(driver->GetDynamicsVehicle(), nullptr);
    // A second refresh, because the first one read the limit before the pending set-up changed it;
    // now the two agree.
    driver->UpdateFromVehicle();
    EXPECT_FLOAT_EQ(state.maxSteer, driver->GetDynamicsVehicle()->steeringFactor);
    EXPECT_GT(state.maxSteer, 0.0f);
    float bounds[6];
    car->GetBounds(bounds);
    // The bounds hold the minimum in 0 to 2 and the maximum in 3 to 5, so index 5 is the largest
    // z.
    EXPECT_FLOAT_EQ(driver->GetBoundsMax().z, bounds[5]);
}

TEST_F(AIDriver, APendingSetUpBlockOfTheDynamicsVehicleIsApplied) {
    qvDynVehicle* dynamics = driver->GetDynamicsVehicle();
    ASSERT_NE(dynamics, nullptr);
    ASSERT_TRUE(dynamics->setup);
    // The flag is an atomic that marks the block as changed; the refresh applies the block and
    // clears the flag, so one change is taken over once.
    dynamics->setup->changed.store(true);
    driver->UpdateFromVehicle();
    EXPECT_FALSE(dynamics->setup->changed.load());
}

TEST_F(AIDriver, ReSimulatedStepsTakeTheBlackboardOfTheirFirstRunFromTheHistory) {
    for (int step = 0; step < 5; ++step) {
        qv_Time_SetMechanicsMs(1000 + 40 * step);
        driver->UpdateFromVehicle();
        // Written after the refresh, so it goes into the history with the next call: the record of
        // 1040 carries the steering 0.1 that was decided in that step.
        driver->GetState().steer = 0.1f * static_cast<float>(step);  // the decision of this step
    }
    // The history holds the blackboard from before the first step (time 0) and those of the steps at
    // 1000..1120; the one of 1160 is the current one.
    ASSERT_EQ(driver->GetHistory().Size(), 5u);
    // In this mode a refresh reads the history instead of adding to it. The records are of 0,
    // 1000, 1040, 1080 and 1120; at 1080 the last two are dropped, which leaves three with 1040 as
    // the newest.
    qv_Physics_SetResimulationMode(1);
    qv_Time_SetMechanicsMs(1080);
    driver->UpdateFromVehicle();
    EXPECT_EQ(driver->GetState().time, 1040) << "the newest record older than now";
    EXPECT_FLOAT_EQ(driver->GetState().steer, 0.1f);
    EXPECT_EQ(driver->GetHistory().Size(), 3u) << "the records of 1080 and later were dropped";
    // A rewind past everything kept leaves the blackboard as it is.
    qv_Time_SetMechanicsMs(0);
    // The oldest record has time 0, which is not older than a clock of 0, so it is dropped as well
    // and nothing is left to restore from.
    driver->UpdateFromVehicle();
    EXPECT_EQ(driver->GetHistory().Size(), 0u);
    EXPECT_EQ(driver->GetState().time, 1040);
}

TEST_F(AIDriver, TheHistoryAndContactRingsKeepTheNewest750) {
    // 50 more steps than the rings hold, so both have to overwrite their oldest entries.
    for (int step = 0; step < 800; ++step) {
        qv_Time_SetMechanicsMs(step * 40);
        driver->UpdateFromVehicle();
        driver->AddContact(nullptr, static_cast<float>(step));
    }
    EXPECT_EQ(driver->GetHistory().Size(), CAIVehicleDriver::kHistorySize);
    // The history lags by one step, since each refresh files the blackboard of the step before:
    // the newest record is of step 798, and 749 further back is step 49.
    EXPECT_EQ(driver->GetHistory().Newest(749).time, 49 * 40);
    EXPECT_EQ(driver->GetContacts().Size(), CAIVehicleDriver::kContactSize);
    // Contacts are stored at once, so the newest is 799 and the oldest kept is 799 - 749 = 50, one
    // later than in the history.
    EXPECT_FLOAT_EQ(driver->GetContacts().Newest(749).value, 50.0f);
}

TEST_F(AIDriver, TheThrottleRuleAimsAtTheTargetSpeed) {
    struct Case {
        const char* name;
        float target;
        float forward;
        float handbrake;
        bool disabled;
        float throttle;
    };
    // The throttle is the missing speed times 0.2: (0 - 3) * 0.2 = -0.6 and (12 - 10) * 0.2 = 0.4.
    // The unlimited speeds give full throttle either way. The handbrake gives 1 even with a
    // reverse target, and disabled controls give 0 even with the handbrake on.
    const Case cases[] = {
        {"unlimited", CAIVehicleDriver::kUnlimitedSpeed, 0, 0, false, 1.0f},
        {"full reverse", -CAIVehicleDriver::kUnlimitedSpeed, 0, 0, false, -1.0f},
        {"stop from 3", 0, 3, 0, false, -0.6f},
        {"near the target", 12, 10, 0, false, 0.4f},
        {"handbrake before the rule", -CAIVehicleDriver::kUnlimitedSpeed, 0, 1, false, 1.0f},
        {"controls disabled", CAIVehicleDriver::kUnlimitedSpeed, 0, 1, true, 0.0f},
    };
    for (const Case& c : cases) {
        car->SetFlag(kVehicleFlag_ForceHandBrake, c.disabled);
        // Speed, handbrake and the car's flag go in before SetTargetSpeed, because the rule runs
        // inside that call and reads them there.
        driver->GetState().localVelocity.z = c.forward;
        driver->GetState().handbrake = c.handbrake;
        driver->SetTargetSpeed(c.target);
        EXPECT_NEAR(driver->GetState().throttle, c.throttle, 1e-6f) << c.name;
        EXPECT_FLOAT_EQ(driver->GetState().targetSpeed, c.target) << c.name;
    }
    // A handbrake set after the rule (parked) does not change the throttle.
    car->SetFlag(kVehicleFlag_ForceHandBrake, false);
    driver->GetState().handbrake = 0;
    driver->GetState().localVelocity.z = 0;
    // The rule runs with the handbrake off and gives 0 for a standing car. Had the handbrake been
    // on first, the throttle would be 1.
    driver->SetTargetSpeed(0);
    driver->GetState().handbrake = 1;
    EXPECT_FLOAT_EQ(driver->GetState().throttle, 0.0f);
    float brake = -1, handbrake = -1;
    // There is no brake value on the blackboard: a negative throttle is the brake, so -0.25 is
    // handed over as a brake of 0.25.
    driver->GetState().throttle = -0.25f;
    driver->GetBrakeAndHandbrake(&brake, &handbrake);
    EXPECT_FLOAT_EQ(brake, 0.25f);
    EXPECT_FLOAT_EQ(handbrake, 1.0f);
}

TEST_F(AIDriver, FillControlsHandsTheBlackboardOverOnlyWhenAllowed) {
    AIDriverState& state = driver->GetState();
    state.steer = -0.4f;
    state.throttle = -0.5f;
    state.handbrake = 1.0f;
    state.powerup = 1;
    state.doubleTap = 1;
    DriverControls controls{};
    // Filled in beforehand so that the checks can tell fields that are overwritten (the horn goes
    // to 0) from those left as they were (wheel spin and manual pitch).
    controls.horn = 1;
    controls.wheelSpin = 1;
    controls.manualPitch = 0.3f;
    DriverControls before = controls;
    // A refused call has to leave the caller's controls as they are, since they may already hold
    // values from elsewhere.
    EXPECT_FALSE(driver->FillControls(&controls, false));
    EXPECT_EQ(std::memcmp(&controls, &before, sizeof controls), 0) << "untouched";
    ASSERT_TRUE(driver->FillControls(&controls, true));
    // One signed value is split over two controls: steering of -0.4 becomes 0.4 to the left and 0
    // to the right, and throttle of -0.5 becomes 0.5 of brake and no acceleration.
    EXPECT_FLOAT_EQ(controls.steerLeft, 0.4f);
    EXPECT_FLOAT_EQ(controls.steerRight, 0.0f);
    EXPECT_FLOAT_EQ(controls.accelerate, 0.0f);
    EXPECT_FLOAT_EQ(controls.brake, 0.5f);
    EXPECT_FLOAT_EQ(controls.handbrake, 1.0f);
    EXPECT_EQ(controls.analogueSteering, 2);
    EXPECT_EQ(controls.powerup, 1);
    EXPECT_EQ(controls.doubleTap, 1);
    EXPECT_EQ(controls.horn, 0);
    EXPECT_EQ(controls.repairRequest, 0);
    EXPECT_EQ(controls.wheelSpin, 1) << "not written";
    EXPECT_FLOAT_EQ(controls.manualPitch, 0.3f) << "not written";
    // The signs change while the same controls are used again, so the opposite side has to be
    // written back to 0. A left steer of 0.4 that stayed would work against the new right steer.
    state.steer = 0.25f;
    state.throttle = 0.75f;
    ASSERT_TRUE(driver->FillControls(&controls, true));
    EXPECT_FLOAT_EQ(controls.steerRight, 0.25f);
    EXPECT_FLOAT_EQ(controls.steerLeft, 0.0f);
    EXPECT_FLOAT_EQ(controls.accelerate, 0.75f);
    EXPECT_FLOAT_EQ(controls.brake, 0.0f);
    // The rest of the driver's face.
    EXPECT_FALSE(driver->IsRecoverHeld());
    const float* manual = driver->GetManualRecoveryInput();
    ASSERT_NE(manual, nullptr);
    EXPECT_FLOAT_EQ(manual[0] + manual[1] + manual[2], 0.0f);
    EXPECT_EQ(driver->GetTimeSinceRepairRequest(), -1);
    EXPECT_FALSE(driver->IsFigureOutOfSeat());
    EXPECT_EQ(driver->GetVehicle(), car);
    // The driver keeps two vehicle pointers: the one it drives now, which can be taken away, and
    // the one it was created for.
    driver->SetVehicle(nullptr);
    EXPECT_EQ(driver->GetVehicle(), nullptr);
    EXPECT_EQ(driver->GetVehicleCreatedFor(), car) << "the vehicle it was made for stays";
}

TEST_F(AIDriver, StartPlacementAndTargets) {
    // The start placement is also offered as a target, so the driver can be sent back to it in the
    // same way as after a player.
    driver->SetStartPlacement({1, 2, 3}, {0, 0, 1});
    qvV3 position{}, heading{};
    driver->GetStartPlacement(&position, &heading);
    EXPECT_FLOAT_EQ(position.y, 2.0f);
    EXPECT_FLOAT_EQ(heading.z, 1.0f);
    qvV3 target{};
    driver->GetStartTarget()->GetTargetPosition(&target);
    EXPECT_FLOAT_EQ(target.z, 3.0f) << "the start position as a target";
    CAIStartPosition fresh;
    fresh.GetTargetPosition(&target);
    EXPECT_FLOAT_EQ(target.x + target.y + target.z, 0.0f) << "(0, 0, 0) before any";

    Rival rival;
    driver->SetTarget(&rival);
    EXPECT_EQ(driver->GetState().targetPlayer, &rival) << "a target that is a player";
    // The start position is a target but no player, so the player pointer has to be cleared;
    // otherwise the rival would still count as the one being chased.
    driver->SetTarget(driver->GetStartTarget());
    EXPECT_EQ(driver->GetState().targetPlayer, nullptr);
    driver->GoToPoint({9, 8, 7});
    // A fixed point replaces any target, and from here on the stored point is what the driver goes
    // to.
    EXPECT_EQ(driver->GetState().target, nullptr);
    EXPECT_FLOAT_EQ(driver->GetState().targetPoint.x, 9.0f);
}

TEST_F(AIDriver, TheContactRateIsTheShareOfTheWindowSpentTouching) {
    Rival rival, other;
    EXPECT_FLOAT_EQ(driver->GetContactRate(&rival, 3000), 0.0f) << "no contact yet";
    qv_Time_SetMechanicsMs(10000);
    // The values differ (-1 and 0.5) but have no part in the rate, which counts the contacts and
    // their times.
    driver->AddContact(&other, -1.0f);
    qv_Time_SetMechanicsMs(12000);
    driver->AddContact(&rival, 0.5f);
    qv_Time_SetMechanicsMs(13000);
    // The numbers below rest on this step length, since a contact counts as one step of touching.
    ASSERT_EQ(qv_Time_GetMechanicsStepMs(), 40);
    // The rate is in percent: one contact of 40 ms in 3000 ms is 40 / 3000 * 100 = 1.3333. A null
    // player counts the contacts with anyone, here two, which gives 2.6667.
    EXPECT_NEAR(driver->GetContactRate(&rival, 3000), 1.3333f, 1e-3f);
    EXPECT_NEAR(driver->GetContactRate(nullptr, 3000), 2.6667f, 1e-3f) << "both players";
    // The window reaches back to 11000 and leaves one contact: 40 / 2000 * 100 = 2. With 3000 ms
    // it reached to 10000, and the contact at exactly that time still counted.
    EXPECT_NEAR(driver->GetContactRate(nullptr, 2000), 2.0f, 1e-3f) << "the first contact is older than the window";
    // A window of 0 or less gives 0, which also keeps the rate from dividing by zero.
    EXPECT_FLOAT_EQ(driver->GetContactRate(nullptr, 0), 0.0f);
    EXPECT_FLOAT_EQ(driver->GetContactRate(nullptr, -5), 0.0f);
    EXPECT_EQ(driver->GetContacts().Newest().other, &rival);
}

TEST_F(AIDriver, RandomDestinationsAreKeptUntilNearAndDrawnFarthestFirst) {
    QV::Random random(1234);
    driver->GetState().destination = {3, 0, 3};
    // Start has not been called yet, so the driver has no graph to draw from.
    EXPECT_FLOAT_EQ(driver->PickRandomDestination(random).x, 3.0f) << "no graph: the stored one";
    ASSERT_TRUE(qv_ai_test::LoadRoutes(&graph, qv_ai_test::SquareLoop()));
    AI_SetLevelRoutes(&graph);
    driver->Start();
    driver->GetState().pose.m[3][0] = 1;  // near node 0
    // The same draws, written out: of the from nodes of 10 drawn links, the farthest (a later one only when
    // strictly farther).
    QV::Random expected(1234);
    const AINode* farthest = nullptr;
    float best = -1;
    for (int i = 0; i < 10; ++i) {
        const AINode* node = graph.links[static_cast<std::size_t>(expected.GetInt(0, 3))].from;
        // The distance is measured on the ground plane from the pose set above (x = 1, z = 0);
        // height is left out.
        const float dx = node->position.x - 1, dz = node->position.z;
        // The strict comparison keeps the first of two equally far nodes. With >= the expected
        // node could differ from the driver's although the draws are the same.
        if (dx * dx + dz * dz > best) best = dx * dx + dz * dz, farthest = node;
    }
    const qvV3 picked = driver->PickRandomDestination(random);
    EXPECT_FLOAT_EQ(picked.x, farthest->position.x);
    EXPECT_FLOAT_EQ(picked.z, farthest->position.z);
    EXPECT_EQ(driver->GetState().destinationValid, 1);
    // Equal seeds from equal starts show that the driver took as many random numbers as the loop,
    // so other users of the same generator see an unchanged sequence.
    EXPECT_EQ(random.GetSeed(), expected.GetSeed()) << "ten draws";
    // Still 50 or more away: kept without a draw.
    const std::uint32_t seed = random.GetSeed();
    driver->PickRandomDestination(random);
    EXPECT_EQ(random.GetSeed(), seed);
    // Arrived: a new one.
    driver->GetState().pose.m[3][0] = picked.x;
    driver->GetState().pose.m[3][2] = picked.z;
    driver->PickRandomDestination(random);
    // The seed shows that a new draw was made, whichever node came out of it.
    EXPECT_NE(random.GetSeed(), seed);
}

TEST_F(AIDriver, RecoveryOntoTheRouteTriesTheEndsBehindTheNearestRaceLinks) {
    ASSERT_TRUE(qv_ai_test::LoadSquareLoopLap(&graph));
    AI_SetLevelRoutes(&graph);
    driver->Start();
    // Beside link 2 (node 2 at lap 200 to node 3 at 300): its end behind is node 2.
    Place(car->GetVehicleLump(), {50, 0, 104});
    // The owner's answers are used up from the front: one yes accepts the first place that is
    // tried.
    owner.clear = {true};
    driver->RecoverToRoute();
    ASSERT_EQ(owner.respawns.size(), 1u);
    EXPECT_FLOAT_EQ(owner.respawns[0].m[3][0], 100.0f);
    EXPECT_FLOAT_EQ(owner.respawns[0].m[3][2], 100.0f);
    // The rows are the axes of the placement. Link 2 runs from x = 100 to x = 0, so Z is (-1, 0,
    // 0), and (0, 1, 0) x (-1, 0, 0) gives X = (0, 0, 1).
    EXPECT_FLOAT_EQ(owner.respawns[0].m[2][0], -1.0f) << "facing along link 2 (towards node 3)";
    EXPECT_FLOAT_EQ(owner.respawns[0].m[0][2], 1.0f) << "X = up x Z";
    EXPECT_FLOAT_EQ(owner.offsets[0], 1.0f);
    EXPECT_FALSE(owner.restarts[0]);
    ASSERT_EQ(owner.tested.size(), 1u);
    EXPECT_FLOAT_EQ(owner.heights[0], 1.0f) << "tested one unit up";
    EXPECT_FLOAT_EQ(owner.tested[0].m[3][0], 100.0f);

    // The first two places do not fit: the third is the end behind link 0 (node 0).
    owner.respawns.clear();
    owner.tested.clear();
    // Each no makes the driver try its next place. Both refused places and the accepted one are
    // recorded as tested, but the car is respawned once.
    owner.clear = {false, false, true};
    driver->RecoverToRoute();
    ASSERT_EQ(owner.tested.size(), 3u);
    EXPECT_FLOAT_EQ(owner.tested[1].m[3][0], 100.0f) << "link 1's end behind, node 1";
    EXPECT_FLOAT_EQ(owner.tested[1].m[3][2], 0.0f);
    ASSERT_EQ(owner.respawns.size(), 1u);
    EXPECT_FLOAT_EQ(owner.respawns[0].m[3][0], 0.0f);
    EXPECT_FALSE(car->GetRecoveryController().IsRequested());

    // Nothing fits in four tries: the vehicle's own recovery is asked for.
    owner.respawns.clear();
    owner.tested.clear();
    // Five refusals for four tries: the owner says yes once its list is empty, so a shorter list
    // would let a fifth try pass as a success instead of showing up in the count.
    owner.clear = {false, false, false, false, false};
    driver->RecoverToRoute();
    EXPECT_EQ(owner.tested.size(), 4u);
    EXPECT_TRUE(owner.respawns.empty());
    EXPECT_TRUE(car->GetRecoveryController().IsRequested());
    EXPECT_TRUE(car->GetRecoveryController().IsForced());
    EXPECT_FALSE(car->GetRecoveryController().IsAutomatic());
}

TEST_F(AIDriver, StunsLastTheLongerOfTwoAndTheImpactsRange) {
    driver->StunFor(5.0f);
    // The clock stands at 1000, and 5 s later is 6000. The end time is stored, not the length.
    EXPECT_EQ(driver->GetStunUntil(), 6000);
    driver->StunFor(2.0f);
    EXPECT_EQ(driver->GetStunUntil(), 6000) << "a shorter stun changes nothing";
    // The state's name is compared without regard to case.
    EXPECT_TRUE(driver->IsStunned("concussed"));
    EXPECT_TRUE(driver->IsStunned("CONCUSSED"));
    EXPECT_FALSE(driver->IsStunned("FROZEN"));
    driver->EndStun();
    EXPECT_FALSE(driver->IsStunned("CONCUSSED"));

    struct Case {
        float severity;
        std::int32_t until;
    };
    // The severity is capped at 1: 3 and 1 both give 10 s, 0.5 gives 6 s, and 0 or less gives no
    // stun at all.
    const Case cases[] = {{3.0f, 1000 + 10000}, {1.0f, 1000 + 10000}, {0.5f, 1000 + 6000}, {0.0f, 0}, {-1.0f, 0}};
    for (const Case& c : cases) {
        // Ended before each row, because the longer stun wins: the 10 s of the rows before would
        // hide the 6 s of the third.
        driver->EndStun();
        driver->StunByImpact(c.severity);
        EXPECT_EQ(driver->GetStunUntil(), c.until) << c.severity;
    }
    // A stun far beyond the clock's range ends at its last millisecond instead of wrapping.
    driver->StunFor(1e30f);
    EXPECT_EQ(driver->GetStunUntil(), 2147483647);
}

TEST_F(AIDriver, TheStunEndsWhenItsTimeComesAndTheEffectStandsOverTheCar) {
    driver->StunFor(1.0f);
    driver->UpdateStunEffect();
    float bounds[6];
    car->GetBounds(bounds);
    const qvV3 at = driver->GetStunEffectPosition();
    // The middle of the box in the car's own space, moved by the car's x of 10.
    EXPECT_FLOAT_EQ(at.x, 10.0f + (bounds[0] + bounds[3]) * 0.5f);
    EXPECT_FLOAT_EQ(at.y, bounds[4]) << "the top of the box (no offset without game parameters)";
    // The stun runs from 1000 to 2000, so this is the very millisecond it ends on, and it already
    // counts as over.
    qv_Time_SetMechanicsMs(2000);
    DriverControls controls{};
    // Filling the controls also runs the stun's update, so a stun ends without a separate call.
    driver->FillControls(&controls, true);
    EXPECT_EQ(driver->GetStunUntil(), 0) << "the controls' update ended it";
}

// The stun is heard through the car's crash sounds ("Concussion"): started once as it begins, its loop
// asked for on each update (a longer stun only keeps it going), its end when it is over.
TEST_F(AIDriver, TheStunStartsKeepsAndEndsItsSound) {
    qv_vehicle_test::TestRace race;
    Vehicles_SetRace(&race);
    qv_vehicle_test::AnyCrashSound sounds;
    CrashSounds& heard = car->structure.crashSounds;
    heard.definition = &sounds;
    CrashSounds_SwitchOn();
    // Takes the events queued since the last call and empties the queue, so each check below sees
    // just what its own step added.
    const auto subTypes = [&heard]() {
        std::vector<int> out;
        for (int i = 0; i < heard.pending; ++i) {
            EXPECT_EQ(heard.events[static_cast<std::size_t>(i)].category, 23);
            out.push_back(heard.events[static_cast<std::size_t>(i)].subType);
        }
        heard.pending = 0;
        return out;
    };
    driver->StunFor(1.0f);
    // The start (0) and the loop (1) both come from StunFor, which runs an update itself; no
    // separate one is needed.
    EXPECT_EQ(subTypes(), (std::vector<int>{0, 1}));
    driver->StunFor(3.0f);
    EXPECT_EQ(subTypes(), std::vector<int>{1});
    // Well past the end at 1000 + 3000 = 4000. The update then sends the end (2) and no further
    // loop.
    qv_Time_SetMechanicsMs(10000);
    driver->UpdateStunEffect();
    EXPECT_EQ(subTypes(), std::vector<int>{2});
    driver->EndStun();
    EXPECT_TRUE(subTypes().empty()) << "no stun, nothing to end";

    // The sounds and the race are locals of this test, so the pointers to them are cleared before
    // they go out of scope.
    CrashSounds_SwitchOffAll();
    heard.definition = nullptr;
    Vehicles_SetRace(nullptr);
}

TEST_F(AIDriver, TheStunEffectStartsWithTheStunFollowsTheCarAndStopsAfterIt) {
    // The fixture made this driver before there was a server, and a driver looks for its effect
    // when it is constructed. That is why it is made anew further down.
    EXPECT_EQ(driver->GetStunEffect(), nullptr) << "no effects server: the driver works on without it";
    QV::VFXManagerServer* server = QV::VFXManagerServer::GetInstance();
    ASSERT_TRUE(QV::VFXManagerServer::Register(server));
    QV::VFXManager& manager = server->GetManager();
    {
        // A module is defined from a Lua table whose _NAME is the effect's name. The state is
        // needed for the definition alone and is closed straight after it.
        lua_State* L = luaL_newstate();
        lua_newtable(L);
        lua_pushstring(L, "effects.w_stunned");
        lua_setfield(L, -2, "_NAME");
        QV::CLuaStack stack(L);
        manager.DefineModule(kQvVFXModuleEffect, stack);
        lua_close(L);
    }
    QV::Lump scene("scene");
    manager.SetRoot(&scene);  // with a root, registered effects are found without loading
    // Cleared first, so the owner does not point at the old driver once the assignment has
    // destroyed it.
    owner.driver = nullptr;
    driver = std::make_unique<CAIVehicleDriver>(car);
    owner.driver = driver.get();
    QV::VFXInstance* effect = driver->GetStunEffect();
    ASSERT_NE(effect, nullptr);
    EXPECT_STREQ(effect->GetEffectName(), "effects.w_stunned");
    ASSERT_NE(driver->GetStunEffectLump(), nullptr);
    EXPECT_STREQ(driver->GetStunEffectLump()->GetName(), "w_stunned");
    EXPECT_EQ(driver->GetStunEffectLump()->GetObject(), effect);
    // Made with its player on a set-up job, the lump joins the race's scene when the first stun starts.
    struct SceneRace : qv_vehicle_test::TestRace {
        QV::Lump* GetSceneRoot() const override { return root; }
        QV::Lump* root = nullptr;
    } race;
    QV::Lump raceScene("race scene");
    race.root = &raceScene;
    Vehicles_SetRace(&race);
    EXPECT_EQ(driver->GetStunEffectLump()->parent, nullptr);

    driver->StunFor(1.0f);
    EXPECT_EQ(driver->GetStunEffectLump()->parent, &raceScene);
    // Starting just queues the effect with the manager; nothing here runs the queue, so the state
    // stays pending and the entry can be counted.
    EXPECT_EQ(effect->state.load(), QV::VFXInstance::kStartPending);
    const auto starts = manager.GetPendingStarts();
    EXPECT_EQ(std::count(starts.begin(), starts.end(), std::make_pair(effect, 0u)), 1);
    driver->StunFor(3.0f);
    EXPECT_EQ(manager.GetPendingStarts().size(), starts.size()) << "a longer stun starts nothing again";
    const qvV3 at = driver->GetStunEffectPosition();
    // Row 3 of the lump's matrix is its translation, so the three floats from here are x, y and z.
    const float* local = &driver->GetStunEffectLump()->localMatrix.m[3][0];
    EXPECT_EQ(local[0], at.x);
    EXPECT_EQ(local[1], at.y);
    EXPECT_EQ(local[2], at.z);
    driver->EndStun();
    const auto stops = manager.GetPendingStops();
    EXPECT_EQ(std::count(stops.begin(), stops.end(), std::make_pair(effect, 0u)), 1) << "its particles finish";

    EXPECT_EQ(driver->GetStunEffectLump()->parent, &raceScene) << "it stays in the scene between stuns";
    driver->StunFor(1.0f);
    // First child with no sibling after it: a second stun that added the lump again would show up
    // here.
    EXPECT_EQ(raceScene.firstChild, driver->GetStunEffectLump());
    EXPECT_EQ(driver->GetStunEffectLump()->nextSibling, nullptr) << "joined once";

    // The driver goes while the scene, the race and the effects server still exist, since its lump
    // has to be unlinked from the scene. The race and root pointers are cleared next, as they
    // refer to locals, and the server is destroyed last.
    owner.driver = nullptr;
    driver.reset();
    EXPECT_EQ(raceScene.firstChild, nullptr) << "the driver's lump leaves the scene with it";
    Vehicles_SetRace(nullptr);
    manager.SetRoot(nullptr);
    QV::VFXManagerServer::Destroy();
}

TEST_F(AIDriver, TheVehiclesScriptConcussesItsComputerDriverAndARepairEndsIt) {
    EXPECT_EQ(Run("v:Concuss(3)"), "");
    // 1000 + 3 * 1000. The script's seconds go through the same rule as StunFor, so the concussion
    // of 1 s, which would end at 2000, does not shorten it.
    EXPECT_EQ(driver->GetStunUntil(), 4000);
    EXPECT_EQ(Run("v:Concuss(1)"), "");
    EXPECT_EQ(driver->GetStunUntil(), 4000) << "a shorter concussion changes nothing";
    EXPECT_EQ(Run("v:InstantRepair()"), "");
    EXPECT_EQ(driver->GetStunUntil(), 0) << "the repair resets the driver's special state";
}

TEST_F(AIDriver, OnlyAComputerOpponentsAIDriverIsConcussed) {
    AIOwner police(kVehiclePlayer_Police);
    CVehicle* squad = MakeCar("squad", {0, 0, 20}, &police);
    // A real AI driver, so that nothing but the player's kind can keep the concussion from it.
    CAIVehicleDriver policeDriver(squad);
    police.driver = &policeDriver;
    CVehicle::Push(L(), squad);
    lua_setglobal(L(), "cop");
    EXPECT_EQ(Run("cop:Concuss(3)"), "");
    EXPECT_EQ(policeDriver.GetStunUntil(), 0);
    // A computer opponent whose driver is no AI driver.
    qv_vehicle_test::NullDriver plain;
    // Now the kind is right and the driver is not. The call has to run without an error and must
    // not reach the AI driver that was made for the same car.
    owner.driver = &plain;
    EXPECT_EQ(Run("v:Concuss(3)"), "");
    owner.driver = driver.get();
    EXPECT_EQ(driver->GetStunUntil(), 0);
    // The police driver and its owner are locals, while the squad car is kept by the fixture. The
    // car, the last one added, is removed here so that it does not outlive its owner.
    police.driver = nullptr;
    vehicles.pop_back();
}

TEST_F(AIDriver, PlayersGetTheirDriversByKind) {
    struct Case {
        int kind;
        bool automation;
        bool ai;
    };
    // A local human gets an AI driver just when one is asked for, a remote human does not even
    // then, and a kind outside the named ones (6) is treated like a computer player.
    const Case cases[] = {{kVehiclePlayer_Computer, false, true}, {kVehiclePlayer_Police, false, true},
                          {kVehiclePlayer_LocalHuman, true, true}, {kVehiclePlayer_LocalHuman, false, false},
                          {kVehiclePlayer_RemoteHuman, true, false}, {kVehiclePlayer_Passive, false, false},
                          {6, false, true}};
    for (const Case& c : cases) {
        VehicleDriverRequest request;
        request.playerKind = c.kind;
        request.vehicle = car;
        request.aiDrivingRequested = c.automation;
        std::unique_ptr<CVehicleDriver> made = VehicleDriver_Create(request);
        EXPECT_EQ(dynamic_cast<CAIVehicleDriver*>(made.get()) != nullptr, c.ai) << c.kind << " " << c.automation;
        if (c.kind == kVehiclePlayer_RemoteHuman) {
            EXPECT_NE(dynamic_cast<CRemoteHumanVehicleDriver*>(made.get()), nullptr);
        }
        if (c.kind == kVehiclePlayer_Passive) {
            EXPECT_NE(dynamic_cast<CPassiveDriver*>(made.get()), nullptr);
        }
        // The factory may hand back nothing, so the pointer is tested before use; a driver that
        // was made must start without a stun.
        if (made) {
            EXPECT_FALSE(made->IsStunned("CONCUSSED"));
        }
    }
}

}  // namespace

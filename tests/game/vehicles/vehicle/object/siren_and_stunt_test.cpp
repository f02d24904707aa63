// The police siren's state table and its police kinds, and the slick-stunt tracker: who may earn the stunt,
// the spin and corkscrew rules, the thrown hold, and the award reaching a local human's player.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "game/tuning/CSlickStuntParameters.h"
#include "game/vehicles/attachments/CAPCSiren.h"
#include "game/vehicles/vehicle/object/SlickStuntTracker.h"
#include "recovery_TestSupport.h"

namespace {

using qv_recovery_test::RecoveryTest;

// Records what the siren does to its emitter: "stop", "play <name>".
std::vector<std::string>* g_log = nullptr;
// What the log emitter answers from AreChannelsIdle. A test sets it to true to say the sting has
// finished; SetUp puts it back to false so that one test's value doesn't leak into the next.
bool g_channelsIdle = false;

// Writes through g_log without a null check, so it may be called only between the fixture's SetUp
// and TearDown.
class LogEmitter : public IVehicleSoundEmitter {
public:
    void AttachTo(QV::Lump*) override { g_log->push_back("attach"); }
    void StopAll() override { g_log->push_back("stop"); }
    void Play(const char* name) override { g_log->push_back(std::string("play ") + name); }
    bool AreChannelsIdle() const override { return g_channelsIdle; }
};

std::unique_ptr<IVehicleSoundEmitter> MakeLogEmitter(const char* name) {
    EXPECT_STREQ(name, "CAPCSiren");
    return std::make_unique<LogEmitter>();
}

// Swaps the real sound emitter for one that logs, so a test can check the exact order of stop and
// play calls.
class SirenTest : public RecoveryTest {
protected:
    void SetUp() override {
        RecoveryTest::SetUp();
        g_log = &log;
        g_channelsIdle = false;
        VehicleSound_SetEmitterMaker(&MakeLogEmitter);
    }
    void TearDown() override {
        // Sirens are locals of the test body and are gone by now, so any call they make while
        // being destroyed still finds the log.
        VehicleSound_SetEmitterMaker(nullptr);
        g_log = nullptr;
        RecoveryTest::TearDown();
    }
    // Hands over the log and leaves it empty, so a check sees just the calls made since the
    // previous Take. Calling it without using the result drops what the set-up logged.
    std::vector<std::string> Take() {
        std::vector<std::string> out;
        out.swap(log);
        return out;
    }
    std::vector<std::string> log;
};

using Log = std::vector<std::string>;

TEST_F(SirenTest, RigNamesPickTheKindIgnoringCaseAndOtherNamesStaySilent) {
    struct Case {
        const char* rig;
        int kind;
    };
    // "APC2" must give -1: the whole name has to match, not just its beginning. Two names share
    // kind 2.
    for (const Case& c : {Case{"APC", 1}, Case{"enforcer", 2}, Case{"super_enforcer", 2}, Case{"Squad_Car", 0},
                          Case{"hatchback", -1}, Case{"APC2", -1}}) {
        CAPCSiren siren;
        CVehicle* car = NewVehicle(c.rig);
        siren.Attach(nullptr, car);
        EXPECT_EQ(siren.GetKind(), c.kind) << c.rig;
    }
    CVehicle* heavy = NewVehicle("super_enforcer");
    CAPCSiren siren;
    siren.Attach(nullptr, heavy);
    Take();
    siren.Update(true);
    EXPECT_EQ(Take(), (Log{"stop", "play PoliceHeavyAPC_Chase"}));

    CAPCSiren silent;
    silent.Attach(nullptr, NewVehicle("hatchback"));
    Take();
    // A vehicle without a police kind is being chased with here, yet the siren must neither make a
    // sound nor leave Idle.
    silent.Update(true);
    EXPECT_TRUE(Take().empty());
    EXPECT_EQ(silent.GetState(), CAPCSiren::State::Idle);
}

TEST_F(SirenTest, UpdateCountsAWreckFromADamageLevelOfOneUnlessTheVehicleIsImmortal) {
    struct Case {
        float level;
        bool immortal;
        CAPCSiren::State after;
    };
    // Two updates: the first leaves the idle state (switching the siren off when wasted), the second shows
    // where a wreck leads (the dead state) or the chase goes on.
    for (const Case& c : {Case{1.0f, false, CAPCSiren::State::Dead}, Case{0.999f, false, CAPCSiren::State::Chasing},
                          Case{1.0f, true, CAPCSiren::State::Chasing}}) {
        CVehicle* car = NewVehicle("APC");
        car->GetSystemsDamage()->wreckLevel = c.level;
        car->SetFlag(kVehicleFlag_Immortal, c.immortal);
        CAPCSiren siren;
        siren.Attach(nullptr, car);
        siren.Update(true);
        // The channels are left busy, so an unwrecked car is still in Chasing here; idle channels
        // would have moved it on to Sirening.
        siren.Update(true);
        EXPECT_EQ(siren.GetState(), c.after) << c.level << (c.immortal ? " immortal" : "");
        car->GetSystemsDamage()->wreckLevel = 0.0f;
    }
}

TEST_F(SirenTest, AChaseStingsThenLoopsAndAWreckPlaysChaseOffOnceUntilRepaired) {
    CAPCSiren siren;
    siren.Attach(nullptr, NewVehicle("SQUAD_CAR"));
    Take();
    // The first argument says whether there is a chase, the second whether the vehicle is wasted.
    siren.Step(true, false);
    EXPECT_EQ(Take(), (Log{"stop", "play PoliceSmall_Chase"}));
    siren.Step(true, false);  // the sting still plays
    EXPECT_TRUE(Take().empty());
    // Idle channels are the sign that the sting is over, and the next step swaps it for the loop.
    g_channelsIdle = true;
    siren.Step(true, false);
    EXPECT_EQ(Take(), (Log{"stop", "play PoliceSmall_Siren"}));
    EXPECT_EQ(siren.GetState(), CAPCSiren::State::Sirening);
    // The channels still report idle, but the loop must not be started again from Sirening.
    siren.Step(true, false);
    EXPECT_TRUE(Take().empty());

    siren.Step(true, true);  // wasted while chasing
    EXPECT_EQ(Take(), (Log{"stop"}));
    // The switch-off takes two steps: the one before only stopped the loop, this one plays the
    // closing sound. After that the wreck stays quiet.
    siren.Step(true, true);
    EXPECT_EQ(Take(), (Log{"stop", "play PoliceSmall_ChaseOff"}));
    for (int i = 0; i < 3; ++i) siren.Step(true, true);
    EXPECT_TRUE(Take().empty()) << "silent while wasted";
    EXPECT_EQ(siren.GetState(), CAPCSiren::State::Dead);
    // The chase flag is still true, but leaving Dead takes this step by itself and plays nothing.
    // A new sting needs a further step.
    siren.Step(true, false);  // repaired
    EXPECT_EQ(siren.GetState(), CAPCSiren::State::Idle);
    EXPECT_TRUE(Take().empty());
}

TEST_F(SirenTest, AChaseThatEndsDuringTheStingSwitchesOffWithoutTheLoop) {
    CAPCSiren siren;
    siren.Attach(nullptr, NewVehicle("APC"));
    siren.Step(true, false);
    Take();
    // The channels are still busy, so the sting is cut short: the siren does not wait for it to
    // finish, and it is back in Idle after this one step.
    siren.Step(false, false);
    EXPECT_EQ(Take(), (Log{"stop", "play PoliceAPC_SirenOff"}));
    EXPECT_EQ(siren.GetState(), CAPCSiren::State::Idle);
    siren.Step(false, false);
    EXPECT_TRUE(Take().empty());
    // A chase that starts on a wreck goes straight to silence.
    siren.Step(true, true);
    EXPECT_EQ(Take(), (Log{"stop"}));
    EXPECT_EQ(siren.GetState(), CAPCSiren::State::Dead);
    // Leaves Dead without a repaired step.
    siren.Reset();
    EXPECT_EQ(siren.GetState(), CAPCSiren::State::Idle);
}

// ---- Slick stunt ---------------------------------------------------------------------------------------

class SlickStuntTest : public RecoveryTest {
protected:
    void SetUp() override {
        RecoveryTest::SetUp();
        stunt = std::make_unique<CSlickStuntParameters>();
        // Values go in through Set rather than by assignment, because the sine of UpsideDowniness
        // is derived from the angle and has to follow it.
        stunt->Set(stunt->Spin_X, 1.0f);
        stunt->Set(stunt->Spin_Y, 1.0f);
        stunt->Set(stunt->Spin_Z, 1.0f);
        stunt->Set(stunt->Gap, 2.0f);
        stunt->Set(stunt->MinStuntDuration, 0.5f);
        stunt->Set(stunt->MomentFactor, 1.0f);
        stunt->Set(stunt->Corkscrew_X, 0.5f);
        stunt->Set(stunt->Corkscrew_Z, 100.0f);
        stunt->Set(stunt->Corkscrew_WildTime, 0.5f);
        stunt->Set(stunt->Corkscrew_PauseTime, 1.0f);
        stunt->Set(stunt->Corkscrew_WheelTime, 0.2f);
        // The sine of -30 degrees is -0.5. The tests use an upY of -0.9 for upside down and 0.5
        // for not.
        stunt->Set(stunt->UpsideDowniness, -30.0f);
    }
    void TearDown() override {
        stunt.reset();
        RecoveryTest::TearDown();
    }
    // Upright on its four wheels, no rotation.
    static SlickStuntInput Grounded(int kind = kVehiclePlayer_LocalHuman) {
        SlickStuntInput in;
        in.playerKind = kind;
        in.wheelsOnGround = 4;
        in.workingWheels = 4;
        in.upY = 1.0f;
        // With unit extents, mass and moment factor, the limits are plain multiples: a Spin_X of 1
        // gives 3100 and a Corkscrew_X of 0.5 gives 1550.
        in.halfExtents[0] = in.halfExtents[1] = in.halfExtents[2] = 1.0f;
        in.mass = 1.0f;
        return in;
    }
    // Spinning about X well above the threshold (3100), in the air.
    static SlickStuntInput Spinning(int kind = kVehiclePlayer_LocalHuman) {
        SlickStuntInput in = Grounded(kind);
        in.wheelsOnGround = 0;
        in.momentum[0] = 5000.0f;
        return in;
    }
    std::unique_ptr<CSlickStuntParameters> stunt;
};

TEST_F(SlickStuntTest, TheDerivedSineFollowsTheUpsideDownAngle) {
    stunt->Set(stunt->UpsideDowniness, 90.0f);
    EXPECT_NEAR(stunt->SinUpsideDowniness, 1.0f, 1e-6f);
    EXPECT_EQ(CSlickStuntParameters::Current(), stunt.get());
}

TEST_F(SlickStuntTest, ASpinHeldForTheMinimumDurationAfterTheGapEarnsTheStunt) {
    SlickStuntTracker tracker;
    tracker.Reset(0.0f);
    // One grounded update is needed before a spin can count, so this call can't be dropped.
    EXPECT_FALSE(tracker.Evaluate(Grounded(), *stunt, 0.1f));  // grounded once
    // Within the gap of the reset nothing starts.
    EXPECT_FALSE(tracker.Evaluate(Spinning(), *stunt, 1.0f));
    // Zero stands for no spin being timed. At 1.0 s the gap of 2 s since the reset has not passed.
    EXPECT_EQ(tracker.GetSpinStart(), 0.0f);
    EXPECT_FALSE(tracker.Evaluate(Spinning(), *stunt, 2.5f));
    EXPECT_EQ(tracker.GetSpinStart(), 2.5f);
    EXPECT_FALSE(tracker.Evaluate(Spinning(), *stunt, 2.9f)) << "held 0.4 s";
    // 3.0 - 2.5 is exactly the minimum of 0.5, so the limit itself is enough.
    EXPECT_TRUE(tracker.Evaluate(Spinning(), *stunt, 3.0f)) << "held 0.5 s";
    // An award resets the tracker at the moment it is given, so the gap runs again from 3.0.
    EXPECT_EQ(tracker.GetResetTime(), 3.0f);
    EXPECT_EQ(tracker.GetSpinStart(), 0.0f);
    // A spin that stops restarts its count.
    SlickStuntTracker broken;
    broken.Reset(0.0f);
    broken.Evaluate(Grounded(), *stunt, 0.1f);
    broken.Evaluate(Spinning(), *stunt, 2.5f);
    SlickStuntInput calm = Spinning();
    calm.momentum[0] = 0.0f;
    broken.Evaluate(calm, *stunt, 2.7f);
    // Counted from 2.5 this would be 0.5 s and earn the stunt, but the calm update at 2.7 cleared
    // the start.
    EXPECT_FALSE(broken.Evaluate(Spinning(), *stunt, 3.0f));
    EXPECT_EQ(broken.GetSpinStart(), 3.0f);
}

TEST_F(SlickStuntTest, ComputersAndPoliceNeverEarnItAndASpinNeedsAGroundingFirst) {
    for (int kind : {kVehiclePlayer_Computer, kVehiclePlayer_Police}) {
        SlickStuntTracker tracker;
        tracker.Reset(0.0f);
        tracker.Evaluate(Grounded(kind), *stunt, 0.1f);
        // The times begin after the gap and run for more than 3 s, far over the minimum duration,
        // so the player kind is what refuses the stunt.
        for (float t = 2.5f; t < 6.0f; t += 0.25f) EXPECT_FALSE(tracker.Evaluate(Spinning(kind), *stunt, t)) << kind;
    }
    SlickStuntTracker never_grounded;
    never_grounded.Reset(0.0f);
    for (float t = 2.5f; t < 6.0f; t += 0.25f) EXPECT_FALSE(never_grounded.Evaluate(Spinning(), *stunt, t));
}

TEST_F(SlickStuntTest, AfterAThrowNothingIsJudgedUntilUprightOnAllWheelsAndASecondHasPassed) {
    SlickStuntTracker tracker;
    tracker.Reset(0.0f);
    tracker.Evaluate(Grounded(), *stunt, 0.1f);
    tracker.MarkThrown(2.0f);
    // Without the throw, this spin would start at 2.5 and earn the stunt at 3.0.
    for (float t = 2.5f; t < 5.0f; t += 0.25f) EXPECT_FALSE(tracker.Evaluate(Spinning(), *stunt, t));
    EXPECT_EQ(tracker.GetSpinStart(), 0.0f);
    SlickStuntInput three_wheels = Grounded();
    three_wheels.wheelsOnGround = 3;
    // Three seconds have passed since the throw, so the missing wheel is what keeps the hold on.
    tracker.Evaluate(three_wheels, *stunt, 5.0f);
    EXPECT_EQ(tracker.GetThrownTime(), 2.0f) << "not on all its working wheels";
    tracker.Evaluate(Grounded(), *stunt, 5.0f);
    // Zero stands for no throw pending.
    EXPECT_EQ(tracker.GetThrownTime(), 0.0f);
    // Judged again from the next update.
    tracker.Evaluate(Spinning(), *stunt, 5.5f);
    EXPECT_EQ(tracker.GetSpinStart(), 5.5f);
}

TEST_F(SlickStuntTest, ACorkscrewThroughTheAirUpsideDownThenLandedAndHeldEarnsTheStunt) {
    stunt->Set(stunt->Spin_X, 100.0f);  // no spin award on the way
    SlickStuntTracker tracker;
    tracker.Reset(0.0f);
    // No grounded update comes first: unlike the spin, the corkscrew does not need one.
    SlickStuntInput wild = Spinning();
    wild.momentum[0] = 2000.0f;  // above the corkscrew's 1550
    EXPECT_FALSE(tracker.Evaluate(wild, *stunt, 3.0f));
    wild.upY = -0.9f;  // upside down
    EXPECT_FALSE(tracker.Evaluate(wild, *stunt, 3.4f));
    EXPECT_FALSE(tracker.Evaluate(Grounded(), *stunt, 3.6f)) << "landed: the pause starts";
    // 0.1 s after landing is under the wheel time of 0.2; the next call, at 0.3 s, is over it.
    EXPECT_FALSE(tracker.Evaluate(Grounded(), *stunt, 3.7f));
    EXPECT_TRUE(tracker.Evaluate(Grounded(), *stunt, 3.9f)) << "on the wheels longer than the wheel time";

    // Without the upside-down moment it is forgotten on landing.
    SlickStuntTracker upright;
    upright.Reset(0.0f);
    wild.upY = 0.5f;
    upright.Evaluate(wild, *stunt, 3.0f);
    upright.Evaluate(wild, *stunt, 3.4f);
    // Runs about 1.4 s past the landing, longer than both the wheel time and the pause time.
    for (float t = 3.6f; t < 5.0f; t += 0.1f) EXPECT_FALSE(upright.Evaluate(Grounded(), *stunt, t));
}

TEST_F(SlickStuntTest, AZeroMassOrMomentFactorSkipsTheMeasure) {
    SlickStuntTracker tracker;
    tracker.Reset(0.0f);
    tracker.Evaluate(Grounded(), *stunt, 0.1f);
    SlickStuntInput massless = Spinning();
    massless.mass = 0.0f;
    // The momentum of 5000 is over the limit, so a measure that was made would have started a
    // spin.
    for (float t = 2.5f; t < 5.0f; t += 0.25f) EXPECT_FALSE(tracker.Evaluate(massless, *stunt, t));
    EXPECT_EQ(tracker.GetSpinStart(), 0.0f);
    stunt->Set(stunt->MomentFactor, 0.0f);
    for (float t = 5.0f; t < 7.0f; t += 0.25f) EXPECT_FALSE(tracker.Evaluate(Spinning(), *stunt, t));
}

class StuntOwner : public qv_vehicle_test::TestOwner {
public:
    using TestOwner::TestOwner;
    void QueueBonus(const char* key, int kind) override {
        bonuses.push_back(std::string(key) + "/" + std::to_string(kind));
    }
    // Packs both numbers into one: stat 59 with amount 1 becomes 5901. Amounts must stay below 100
    // for this to be readable.
    void RecordStat(int stat, int amount) override { stats.push_back(stat * 100 + amount); }
    std::vector<std::string> bonuses;
    std::vector<int> stats;
};

TEST_F(SlickStuntTest, TheDriverControlUpdateAwardsALocalHumansSpinningCar) {
    StuntOwner human(kVehiclePlayer_LocalHuman);
    qv_vehicle_test::NullDriver driver;
    human.driver = &driver;
    CVehicle* car = Car("car", &human);
    qvDynSimpleObject* body = car->GetBody();
    ASSERT_NE(body, nullptr);
    body->mass = 1.0f;
    // With an inertia of 1 about each axis, the angular momentum equals omega in size.
    body->inertia = {1.0f, 1.0f, 1.0f};
    // Setting the count to the number of working wheels makes the next update count as grounded.
    car->GetControlSlot(kVehicleControl_NumWheelsOnGround)->SetInt(car->CountWorkingWheels());
    car->GetSlickStunt().Reset();
    Frames(1);
    car->UpdateDriverControls();  // grounded once
    car->GetControlSlot(kVehicleControl_NumWheelsOnGround)->SetInt(0);
    body->omega = {20000.0f, 0.0f, 0.0f};
    // Time has to pass for the gap and the minimum duration. The loop ends at the first bonus, and
    // 200 passes are the limit if none comes.
    for (int i = 0; i < 200 && human.bonuses.empty(); ++i) {
        Frames(1, 40);
        // Written again after the frame, so the update sees the full spin whatever the frame did
        // to the body.
        body->omega = {20000.0f, 0.0f, 0.0f};
        car->UpdateDriverControls();
    }
    EXPECT_EQ(human.bonuses, std::vector<std::string>{"UI_IG_BONUS_SLICK_STUNT_UCASE/10"});
    EXPECT_EQ(human.stats, std::vector<int>{5901});

    // A remote human's car is judged but its player is not awarded here.
    StuntOwner remote(kVehiclePlayer_RemoteHuman);
    CVehicle* other = Car("other", &remote, {10.0f, 0.0f, 0.0f});
    // Calls the award directly, with no spin to judge, so the owner's kind is what withholds the
    // bonus.
    SlickStuntTracker::Award(*other);
    EXPECT_TRUE(remote.bonuses.empty());
}

}  // namespace

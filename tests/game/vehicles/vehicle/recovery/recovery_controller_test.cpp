// The recovery controller: the 36-byte record, tap detection, the point list and the choice of a point,
// the automatic checks, scheduling with its count-down, cancelling, the network client's path, the wobble
// recovery and the placement test.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "engine/dynamics/history/qv_DynHistory.h"
#include "engine/dynamics/simple/qv_DynSimpleObject.h"
#include "engine/system/platform/qv_LittleEndian.h"
#include "engine/system/time/qv_TimerMechanics.h"
#include "game/vehicles/damage/LumpOwnership.h"
#include "recovery_TestSupport.h"
#include "support/content/scene_fixtures.h"

namespace {

using qv_recovery_test::RecoveryOwner;
using qv_recovery_test::RecoveryTest;

class RecoveryControllerTest : public RecoveryTest {
protected:
    void SetUp() override {
        RecoveryTest::SetUp();
        // The tests below rely on these numbers: points at least 1 apart, at most 4 kept, restart
        // points more than 5 from the car, a hold limit of 500 ms and an automatic recovery after
        // 2 s. Changing one here changes the expected values there.
        CRecoveryParameters& p = *parameters;
        p.Set(p.TimeBetweenChecks, 100.0f);
        p.Set(p.DistanceBetweenChecks, 1.0f);
        p.Set(p.NumberOfRecoveryPoints, 4);
        p.Set(p.DistanceToRestartPoint, 5.0f);
        p.Set(p.MaximumRecoverHoldTime, 0.5f);
        p.Set(p.AutoRecoveryTime, 2.0f);
        p.Set(p.MinTilt, 45.0f);
        p.Set(p.MaxSpeedAtWhichYouCanWobbleRecover, 5.0f);
        p.Set(p.MaxSpeedAtWhichYouCanFullRecover, 1.0f);
        p.Set(p.FlipRate, 2.0f);
        // A step of 0.04 s matches the 40 ms frames most tests run, and it enters the tap limit
        // and the size of a wobble kick.
        qv_Time_SetMechanicsStep(0.04f);
        // A time of 0 stands for "never" in the controller's timers: the race has been running a while.
        Frames(1, 1000);
    }
    static void Wheels(CVehicle* car, int on_ground) { car->GetControlSlot(kVehicleControl_NumWheelsOnGround)->SetInt(on_ground); }
    // The car placed there with its wheels down, and a point check a frame later.
    void RecordAt(CVehicle* car, float x) {
        // The clock moves 200 ms on each call, past the 100 set between checks, so time alone does
        // not refuse a point in normal running. Distance, exclusion points or the pause after a
        // recovery still can, so a call does not guarantee a new point.
        car->PlaceAt(x, 0.0f, 0.0f, 0.0f);
        Wheels(car, 4);
        Frames(1, 200);
        car->GetRecoveryController().Step(0, false);
    }
    // Row 3 of the matrix holds the translation, so this is the body's world x.
    static float X(const CVehicle* car) { return car->GetBody()->worldMatrix.m[3][0]; }

    RecoveryOwner owner{kVehiclePlayer_LocalHuman};
};

// ---- The record ----------------------------------------------------------------------------------------

TEST_F(RecoveryControllerTest, HeadingsQuantiseOverTheWholeCircleAndRefuseWhatIsNotANumber) {
    // The circle maps linearly onto 0 to 65534: -180 gives 0, 0 gives 32767 and 180 gives 65534.
    // Finite headings beyond the ends are clamped, not wrapped, so 400 is stored like 180 and not
    // like 40. NaN and infinity are both stored as heading 0.
    struct Case {
        float degrees;
        std::uint16_t stored;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (const Case& c : {Case{180.0f, 65534}, Case{-180.0f, 0}, Case{0.0f, 32767}, Case{400.0f, 65534},
                          Case{-1000.0f, 0}, Case{nan, 32767}, Case{std::numeric_limits<float>::infinity(), 32767}}) {
        EXPECT_EQ(RecoveryRecord_EncodeHeading(c.degrees), c.stored) << c.degrees;
    }
    EXPECT_NEAR(RecoveryRecord_DecodeHeading(65534), 180.0f, 1e-3f);
    EXPECT_FLOAT_EQ(RecoveryRecord_DecodeHeading(0), -180.0f);
    // One stored unit is 360 / 65534, about 0.0055 degrees, so a tolerance of 0.006 accepts the
    // loss of a single unit whichever way the encoder rounds.
    EXPECT_NEAR(RecoveryRecord_DecodeHeading(RecoveryRecord_EncodeHeading(37.5f)), 37.5f, 0.006f);
}

TEST_F(RecoveryControllerTest, TheRecordTravelsAsThirtySixLittleEndianBytes) {
    RecoveryRecord record;
    record.delay = 0x1234;
    record.hasTrailer = 1;
    record.heading = 0xABCD;
    record.trailerHeading = 0x0102;
    record.position = {1.5f, -2.0f, 3.25f};
    record.trailerPosition = {-4.0f, 5.0f, 6.5f};
    record.suicide = 1;
    record.automatic = 1;
    std::uint8_t bytes[kRecoveryRecordSize];
    // The buffer is filled with a non-zero pattern so that the padding at bytes 3, 34 and 35 reads
    // as zero only if the writer sets it. A writer that skipped the padding would leave 0xEE
    // there.
    std::memset(bytes, 0xEE, sizeof bytes);
    RecoveryRecord_Write(record, bytes);
    EXPECT_EQ(QV::LittleEndian::ReadU16(bytes), 0x1234);
    EXPECT_EQ(bytes[2], 1);
    EXPECT_EQ(bytes[3], 0);
    EXPECT_EQ(QV::LittleEndian::ReadU16(bytes + 4), 0xABCD);
    EXPECT_EQ(QV::LittleEndian::ReadU16(bytes + 6), 0x0102);
    float y = 0.0f;
    // The position starts at byte 8, so its y is the word at 12. It is read through the
    // little-endian helper and copied bit for bit, which tests the byte layout independently of
    // RecoveryRecord_Read.
    const std::uint32_t word = QV::LittleEndian::ReadU32(bytes + 12);
    std::memcpy(&y, &word, sizeof y);
    EXPECT_EQ(y, -2.0f);
    EXPECT_EQ(bytes[32], 1);
    EXPECT_EQ(bytes[33], 1);
    EXPECT_EQ(bytes[34], 0);
    EXPECT_EQ(bytes[35], 0);

    RecoveryRecord back;
    ASSERT_TRUE(RecoveryRecord_Read(bytes, kRecoveryRecordSize, &back));
    EXPECT_EQ(back.delay, record.delay);
    EXPECT_EQ(back.heading, record.heading);
    EXPECT_EQ(back.trailerHeading, record.trailerHeading);
    EXPECT_EQ(back.trailerPosition.z, 6.5f);
    EXPECT_EQ(back.suicide, 1);
    EXPECT_EQ(back.automatic, 1);

    // Another size, or a position that is not a number, is refused and leaves the output alone.
    RecoveryRecord untouched;
    // The marker value 77 shows that a refused read does not write part of a record before it
    // gives up.
    untouched.delay = 77;
    EXPECT_FALSE(RecoveryRecord_Read(bytes, kRecoveryRecordSize - 1, &untouched));
    EXPECT_FALSE(RecoveryRecord_Read(bytes, kRecoveryRecordSize + 1, &untouched));
    // The size is right this time, so only the NaN can cause the refusal. It sits in the trailer's
    // position while the record still says it has a trailer.
    record.trailerPosition.y = std::numeric_limits<float>::quiet_NaN();
    RecoveryRecord_Write(record, bytes);
    EXPECT_FALSE(RecoveryRecord_Read(bytes, kRecoveryRecordSize, &untouched));
    EXPECT_EQ(untouched.delay, 77);
}

TEST_F(RecoveryControllerTest, AHostTakesTheRecordOfEventOneAndIgnoresOneThatIsNotANumber) {
    CVehicle* car = Car("car", &owner);
    CRecoveryController& recovery = car->GetRecoveryController();
    RecoveryRecord record;
    record.delay = 1500;
    record.heading = RecoveryRecord_EncodeHeading(90.0f);
    record.position = {10.0f, 0.0f, 20.0f};
    std::uint8_t bytes[kRecoveryRecordSize];
    RecoveryRecord_Write(record, bytes);
    // The request goes through the queue, so it takes effect only when the pending events are
    // applied. The later events in this test are applied directly.
    ASSERT_TRUE(car->QueueInputEvent(kVehicleEventRecoveryRequest, bytes, kRecoveryRecordSize));
    VehicleInputEvents_ApplyPending();
    EXPECT_EQ(recovery.GetRecoveryTime(), Now() + 1500);
    EXPECT_EQ(recovery.GetRecord().position.z, 20.0f);
    EXPECT_EQ(recovery.GetRecord().heading, record.heading);
    // Event 3 cancels it.
    car->ApplyInputEvent(kVehicleEventRecoveryCancel, bytes, kRecoveryCancelSize);
    EXPECT_EQ(recovery.GetRecoveryTime(), 0);
    ASSERT_FALSE(owner.announcements.empty());
    EXPECT_EQ(owner.announcements.back(), "UI_IG_HUD_RECOVERY_CANCELLED_UCASE/0");

    record.position.x = std::numeric_limits<float>::infinity();
    RecoveryRecord_Write(record, bytes);
    car->ApplyInputEvent(kVehicleEventRecoveryRequest, bytes, kRecoveryRecordSize);
    // The time was already 0 after the cancellation, so a value other than 0 here could only come
    // from the infinite position being accepted.
    EXPECT_EQ(recovery.GetRecoveryTime(), 0) << "not scheduled";
}

// ---- Tapping -------------------------------------------------------------------------------------------

TEST_F(RecoveryControllerTest, ATapRequestsOnlyWhenReleasedWithinTheHoldTimeAndTheLastStep) {
    // The limit is the hold time of 500 ms plus one mechanics step of 40 ms: a release after 540
    // ms still counts as a tap, and one after 541 ms does not.
    for (int extra : {0, 1}) {
        CVehicle* car = Car("car", &owner);
        CRecoveryController& recovery = car->GetRecoveryController();
        // A delay keeps the accepted request visible as a recovery time. Without one the recovery
        // would be carried out within the step and the time would read 0 in both cases.
        recovery.SetRecoverDelay(2000);
        recovery.Step(1, false);
        Frames(1, 500 + qv_Time_GetMechanicsStepMs() + extra);
        recovery.Step(0, false);
        EXPECT_EQ(recovery.GetRecoveryTime() != 0, extra == 0) << "released " << extra << " ms after the limit";
        vehicles.clear();
    }
}

TEST_F(RecoveryControllerTest, AWobbleKickDuringThePressUsesItUp) {
    CVehicle* car = Car("car", &owner);
    CRecoveryController& recovery = car->GetRecoveryController();
    recovery.SetRecoverDelay(2000);
    recovery.Step(1, false);
    // The body is upright here and the fourth argument is true. The state table further down
    // passes false, and there an armed car that is upright stays armed.
    const int state = recovery.UpdateWobble(kWobble_Armed, true, {0.5f, 0.0f, 0.0f}, true, car->GetBody()->worldMatrix);
    EXPECT_EQ(state, kWobble_Kicking);
    EXPECT_TRUE(recovery.IsHoldConsumed());
    EXPECT_TRUE(recovery.IsWobbleActive());
    qvV3 spin{};
    qv_Physics_GetWorldAngularVelocity(car->GetBody(), &spin);
    // The spin added by one update is the stick times the step times FlipRate: 0.5 * 0.04 * 2 =
    // 0.04 about x.
    EXPECT_NEAR(spin.x, 0.5f * 0.04f * 2.0f, 1e-6f);
    // The press lasts 100 ms, far inside the tap limit, so the release would ask for a recovery if
    // the kick had not used the press up.
    Frames(1, 100);
    recovery.Step(0, false);
    EXPECT_EQ(recovery.GetRecoveryTime(), 0) << "the release asks for nothing";
    // The consumed mark is checked after one more step with the button up, since it has to be gone
    // before the next press or that press could not ask for a recovery either.
    Frames(1, 40);
    recovery.Step(0, false);
    EXPECT_FALSE(recovery.IsHoldConsumed());
}

// A local human's kick is heard ("Stick_loop" at the body, louder and higher with the stick), then the sound
// fades over the decay time and stops.
TEST_F(RecoveryControllerTest, AKickIsHeardAndItsSoundFadesOverTheDecayTime) {
    CVehicle* car = Car("car", &owner);
    CRecoveryController& recovery = car->GetRecoveryController();
    qv_vehicle_test::AnyCrashSound sounds;
    CrashSounds& heard = car->structure.crashSounds;
    // The definition points at a local object while the car lives on in the fixture, so it is set
    // back to null at the end of the test.
    heard.definition = &sounds;
    CrashSounds_SwitchOn();
    const qvM34 at = car->GetBody()->worldMatrix;

    ASSERT_EQ(recovery.UpdateWobble(kWobble_Armed, true, {0.5f, 0.0f, 0.0f}, true, at), kWobble_Kicking);
    ASSERT_EQ(heard.pending, 1);
    EXPECT_EQ(heard.events[0].category, 19);
    EXPECT_EQ(heard.events[0].subType, 1);
    EXPECT_EQ(heard.events[0].lump, car->GetBody()->lump);
    // Volume runs from 0.3 to 1 with the stick, giving 0.65 at half. Pitch runs from -3 to +6
    // semitones, giving +1.5 at half, a factor of about 1.09.
    EXPECT_FLOAT_EQ(heard.events[0].volume, 0.3f + 0.7f * 0.5f);
    EXPECT_FLOAT_EQ(heard.events[0].pitch, std::pow(2.0f, (-3.0f + 9.0f * 0.5f) / 12.0f));

    // Half the decay time on the sound is quieter; past it the sound is over and nothing more is asked.
    heard.pending = 0;
    // The idle, ineligible update still drives the fade, so the sound depends on UpdateWobble
    // being called after the kick has ended. The quieter request reuses sub-type 1.
    Frames(1, 500);
    recovery.UpdateWobble(kWobble_Idle, false, {}, true, at);
    ASSERT_EQ(heard.pending, 1);
    EXPECT_EQ(heard.events[0].subType, 1);
    EXPECT_LT(heard.events[0].volume, 0.3f + 0.7f * 0.5f);
    EXPECT_GT(heard.events[0].volume, 0.05f);
    heard.pending = 0;
    // This makes 1100 ms since the kick, past the whole decay time. Two updates follow, so that a
    // request made late, on the frame after the end, would be caught as well.
    Frames(1, 600);
    recovery.UpdateWobble(kWobble_Idle, false, {}, true, at);
    Frames(1, 40);
    recovery.UpdateWobble(kWobble_Idle, false, {}, true, at);
    EXPECT_EQ(heard.pending, 0);

    CrashSounds_SwitchOffAll();
    heard.definition = nullptr;
}

TEST_F(RecoveryControllerTest, TheWobbleStatesFollowTheStick) {
    CVehicle* car = Car("car", &owner);
    CRecoveryController& recovery = car->GetRecoveryController();
    qvM34 tipped{};
    qv_M34_SetIdentity(&tipped);
    // Only the y of the up axis is changed, so this is not a true rotation; it is enough to make
    // the car count as tilted.
    tipped.m[1][1] = 0.0f;  // on its side: up y below cos(45)
    const qvM34 upright = car->GetBody()->worldMatrix;
    // The state is passed in by each case, but the controller keeps the stick it stored on
    // entering the holding state, so the order of the cases matters. Against the stored (1, 0, 0),
    // 1.05 counts as unmoved and 1.2 as moved. A kick starts only from the armed state with the
    // stick pushed and the car tilted; once kicking, being upright does not end it, but losing
    // eligibility does.
    struct Case {
        int state;
        bool eligible;
        qvV3 stick;
        bool tilted;
        int expected;
    };
    // The first stick input (1, 0, 0) is stored by the first case.
    const Case cases[] = {
        {kWobble_Idle, true, {1, 0, 0}, true, kWobble_Holding},     {kWobble_Holding, true, {1, 0, 0}, true, kWobble_Holding},
        {kWobble_Holding, true, {1.05f, 0, 0}, true, kWobble_Holding}, {kWobble_Holding, true, {1.2f, 0, 0}, true, kWobble_Armed},
        {kWobble_Holding, true, {-1, 0, 0}, true, kWobble_Armed},   {kWobble_Holding, true, {0, 0, 0}, true, kWobble_Armed},
        {kWobble_Armed, true, {0, 0, 0}, true, kWobble_Armed},      {kWobble_Armed, true, {0, 0, 1}, true, kWobble_Kicking},
        {kWobble_Kicking, true, {0, 0, 0}, true, kWobble_Kicking},  {kWobble_Kicking, false, {0, 0, 1}, true, kWobble_Idle},
        {kWobble_Kicking, true, {0, 0, 1}, false, kWobble_Kicking}, {kWobble_Armed, true, {0, 0, 1}, false, kWobble_Armed},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(recovery.UpdateWobble(c.state, c.eligible, c.stick, false, c.tilted ? tipped : upright), c.expected)
            << "from " << c.state << " stick " << c.stick.x << "," << c.stick.z;
    }
    // The arguments are those of the case that starts a kick, so the wreck level alone sends the
    // state back to idle.
    car->GetSystemsDamage()->wreckLevel = 1.0f;
    EXPECT_EQ(recovery.UpdateWobble(kWobble_Armed, true, {0, 0, 1}, false, tipped), kWobble_Idle) << "a wreck";
}

// ---- Points --------------------------------------------------------------------------------------------

TEST_F(RecoveryControllerTest, PointsAreKeptApartAndTheListIsTrimmedOldestFirst) {
    CVehicle* car = Car("car", &owner);
    // With checks 1 apart, 0.5 is refused as too near to 0. The other five positions qualify, and
    // the fifth pushes out the oldest, leaving 10, 20, 30 and 40.
    for (float x : {0.0f, 0.5f, 10.0f, 20.0f, 30.0f, 40.0f}) RecordAt(car, x);
    const auto& points = car->GetRecoveryController().GetPoints();
    ASSERT_EQ(points.size(), 4u) << "0.5 lies within the distance between checks; 0 was trimmed";
    EXPECT_EQ(points.front().position.x, 10.0f);
    EXPECT_EQ(points.back().position.x, 40.0f);
    // Wheels in the air: no point.
    car->PlaceAt(60.0f, 0.0f, 0.0f, 0.0f);
    // At x = 60 both the distance and the elapsed time would allow a point, so the missing ground
    // contact is the only reason left to refuse it.
    Wheels(car, 0);
    Frames(1, 200);
    car->GetRecoveryController().Step(0, false);
    EXPECT_EQ(points.back().position.x, 40.0f);
}

TEST_F(RecoveryControllerTest, TheLevelsExclusionPointsKeepPointsAway) {
    race.exclusions.push_back({{20.0f, 0.0f, 0.0f}, 3.0f});
    CVehicle* car = Car("car", &owner);
    // The radius of 3 plus the margin of 1 keeps points 4 away from x = 20. 16.5 and 23.5 are 3.5
    // away and are dropped, while 15.5 is 4.5 away and is kept.
    for (float x : {0.0f, 15.5f, 16.5f, 23.5f, 40.0f}) RecordAt(car, x);
    const auto& points = car->GetRecoveryController().GetPoints();
    ASSERT_EQ(points.size(), 3u) << "16.5 and 23.5 lie within radius + 1 of the exclusion point";
    EXPECT_EQ(points[1].position.x, 15.5f);
    EXPECT_EQ(points[2].position.x, 40.0f);
}

TEST_F(RecoveryControllerTest, ChoosingSkipsTheNewestAndTheNearAndUsesTheLastWhenEveryOtherIsBlocked) {
    RecoveryOwner other_owner(kVehiclePlayer_Computer, 1);
    CVehicle* car = Car("car", &owner);
    CRecoveryController& recovery = car->GetRecoveryController();
    for (float x : {0.0f, 10.0f, 20.0f, 30.0f}) RecordAt(car, x);
    // From x = 22 the point at 20 is only 2 away, under the restart distance of 5, and 10 is 12
    // away. The point at 30 is 8 away and is still passed over, because it is the newest.
    car->PlaceAt(22.0f, 0.0f, 0.0f, 0.0f);
    RecoveryPoint point;
    EXPECT_FALSE(recovery.ChooseRecoveryPoint(false, &point));
    EXPECT_EQ(point.position.x, 10.0f) << "30 is the newest, 20 lies near the car";
    // Choosing consumes the list: the points passed over and the one chosen are removed, and only
    // the point at 0 is left.
    ASSERT_EQ(recovery.GetPoints().size(), 1u);

    // These join the remaining point at 0, so the list is 0, 10, 20, 30 again and the same choice
    // runs with a blocker standing on the expected answer.
    for (float x : {10.0f, 20.0f, 30.0f}) RecordAt(car, x);
    CVehicle* blocker = Car("blocker", &other_owner, {10.0f, 0.0f, 0.0f});
    race.raceVehicles = {car, blocker};
    car->PlaceAt(22.0f, 0.0f, 0.0f, 0.0f);
    recovery.ChooseRecoveryPoint(false, &point);
    EXPECT_EQ(point.position.x, 0.0f) << "10 is blocked by another race vehicle: the last point is used";
    // The last point is handed out without being removed and even when it is not the preferred
    // kind, so a vehicle that has recorded a point keeps somewhere to go back to.
    EXPECT_EQ(recovery.GetPoints().size(), 1u) << "the last point stays";

    // An empty list gives the start placement's point.
    recovery.Clear();
    qvM34 start{};
    qv_Dyn_HeadingMatrix(&start, 7.0f, 1.0f, 9.0f, 30.0f);
    car->SetStartMatrix(start);
    recovery.ChooseRecoveryPoint(false, &point);
    EXPECT_EQ(point.position.x, 7.0f);
    EXPECT_EQ(point.position.z, 9.0f);
    EXPECT_NEAR(point.heading, 30.0f, 1e-3f);
}

// The driver hears of the recovery once it is carried out, not while it is only requested or scheduled.
TEST_F(RecoveryControllerTest, TheDriverIsToldWhenTheRecoveryIsCarriedOut) {
    struct CountingDriver : qv_vehicle_test::NullDriver {
        int finished = 0;
        void OnRecoveryFinished() override { ++finished; }
    } counting;
    // The owner outlives this test body and the driver does not, so the pointer is taken back
    // before the local goes out of scope.
    owner.driver = &counting;
    CVehicle* car = Car("car", &owner);
    CRecoveryController& recovery = car->GetRecoveryController();
    RecordAt(car, 0.0f);
    recovery.RequestRecovery();
    // RequestRecovery only raises a flag; the following Step builds the record and acts on it. The
    // further step afterwards shows that the flag was spent and the driver is not told twice.
    EXPECT_EQ(counting.finished, 0) << "requested only";
    recovery.Step(0, false);
    EXPECT_EQ(counting.finished, 1) << "no delay: carried out at once";
    recovery.Step(0, false);
    EXPECT_EQ(counting.finished, 1);
    owner.driver = nullptr;
}

TEST_F(RecoveryControllerTest, NoPointIsRecordedForFiveSecondsAfterARecoveryIsBuilt) {
    CVehicle* car = Car("car", &owner);
    CRecoveryController& recovery = car->GetRecoveryController();
    RecordAt(car, 0.0f);
    recovery.RequestRecovery();
    recovery.Step(0, false);
    // The pause works by pushing the next point check into the future, so every RecordAt before
    // that time finds the check not yet due.
    EXPECT_FLOAT_EQ(recovery.GetNextPointCheck(), static_cast<float>(Now() + kRecoveryPointPauseMs));
    EXPECT_EQ(race.gameEvents.size(), 1u) << "no delay: carried out at once";
    EXPECT_EQ(car->repeatedHitTimer, -1) << "the landing's hits are not taken";
    // The 24 calls take 4800 ms and stay inside the pause, although each position is far enough
    // from the last to earn a point.
    for (int i = 0; i < 24; ++i) RecordAt(car, 10.0f + static_cast<float>(i) * 5.0f);  // 4.8 s
    EXPECT_EQ(recovery.GetPoints().size(), 1u);
    // This call lands exactly 5000 ms after the recovery and is still refused; the next one at
    // 5200 ms is taken. With the point at 0 that makes two.
    RecordAt(car, 200.0f);
    RecordAt(car, 210.0f);
    EXPECT_EQ(recovery.GetPoints().size(), 2u);
}

// ---- Automatic checks ----------------------------------------------------------------------------------

TEST_F(RecoveryControllerTest, AVehicleWithNoGroundBelowIsRecoveredAutomaticallyWithoutDelay) {
    Level(0.0f);
    struct Case {
        float x;
        bool recovered;
    };
    for (const Case& c : {Case{200.0f, true}, Case{0.0f, false}}) {
        race.gameEvents.clear();
        CVehicle* car = Car("car", &owner, {c.x, 10.0f, 0.0f});
        CRecoveryController& recovery = car->GetRecoveryController();
        recovery.SetRecoverDelay(3000);  // not used by an automatic request
        Wheels(car, 4);
        // One step with the wheels down gives the timers a fresh starting moment, so the time
        // measured from here on is the time off the ground.
        recovery.Step(0, false);
        const std::int32_t left = Now();
        Wheels(car, 0);
        std::int32_t at = -1;
        // Up to 100 frames of 40 ms give 4 s, twice the automatic recovery time, so the car above
        // the level has ample time to be recovered wrongly.
        for (int frame = 0; frame < 100 && at < 0; ++frame) {
            Frames(1, 40);
            recovery.Step(0, false);
            if (!race.gameEvents.empty()) at = Now();
        }
        EXPECT_EQ(at >= 0, c.recovered) << c.x;
        if (!c.recovered) continue;
        // The window lies around the 2 s of AutoRecoveryTime and leaves room for the frame length
        // and for checks that do not run on each frame.
        EXPECT_GE(at - left, 1900);
        EXPECT_LE(at - left, 2300);
        EXPECT_EQ(recovery.GetRecord().automatic, 1);
        // The delay stays 0 although 3000 was set above: that setting belongs to requests made by
        // the driver.
        EXPECT_EQ(recovery.GetRecord().delay, 0);
        EXPECT_FALSE(recovery.IsForced());
        vehicles.clear();
    }
}

// A car that fell through the level hangs in the same world as the level, and so may a part it lost on
// the way: the falling check's ray sees past both to the nothing below.
TEST_F(RecoveryControllerTest, ACarFallenThroughTheLevelIsRecoveredThoughItsBodyAndPartsAreBelowItsCentre) {
    struct Case {
        const char* what;
        qvBox box;  // in the world, under the level's root
        std::uint32_t owner;
    };
    // The first box surrounds the car's centre at y = -500, so a ray going down from there starts
    // inside it. The second lies 3 to 4 below. Either would pass for ground if the check did not
    // skip lumps by owner type, which carries the owner in its low bits and the sub-kind shifted
    // up by 8.
    const Case cases[] = {
        {"its body as the world holds it", {{-1, -500.5f, -2}, {1, -499.5f, 2}}, kLumpOwner_Vehicle | (kLumpSubKind_VehicleBody << 8)},
        {"a part it lost, falling under it", {{-0.5f, -504, -0.5f}, {0.5f, -503, 0.5f}}, kLumpOwner_Vehicle | (kLumpSubKind_DetachedPart << 8)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QV::Lump* root = Level(0.0f);
        ModelLump(c.box, root)->ownerType = c.owner;
        race.gameEvents.clear();
        CVehicle* car = Car("car", &owner);
        CRecoveryController& recovery = car->GetRecoveryController();
        // This is the only point recorded, so it is used although it is also the newest, and the
        // car has to come back to x = 10.
        RecordAt(car, 10.0f);
        car->PlaceAt(0.0f, -500.0f, 0.0f, 0.0f);
        Wheels(car, 0);
        for (int frame = 0; frame < 100 && race.gameEvents.empty(); ++frame) {
            Frames(1, 40);
            recovery.Step(0, false);
        }
        ASSERT_FALSE(race.gameEvents.empty()) << "never recovered";
        EXPECT_EQ(recovery.GetRecord().automatic, 1);
        EXPECT_FLOAT_EQ(X(car), 10.0f) << "back where it last drove";
        EXPECT_GT(car->GetBody()->worldMatrix.m[3][1], -1.0f) << "back on the level";
        vehicles.clear();
    }
}

TEST_F(RecoveryControllerTest, APointBelowThePlayAreaIsOutOfBoundsThoughAFaceAboveItFacesUp) {
    CVehicle* probe = Car("probe", &owner);
    const CRecoveryController& recovery = probe->GetRecoveryController();
    // A play area that is only its top: the face above any point under it faces up.
    race.playArea = new QV::Lump("open play area");
    lumps.push_back(race.playArea);
    // Two triangles form a flat sheet at y = 50 with nothing beneath. A test that looked only at
    // the first face above a point and its direction would call everything under the sheet in
    // bounds, however deep.
    qv_test::Holder(race.playArea, "top", qv_test::Mesh({{-50, 50, -50}, {-50, 50, 50}, {50, 50, -50}, {50, 50, -50}, {-50, 50, 50}, {50, 50, 50}}));
    EXPECT_TRUE(recovery.IsOutOfBounds({0.0f, 0.0f, 0.0f}));
    EXPECT_TRUE(recovery.IsOutOfBounds({0.0f, -14000.0f, 0.0f}));
    // A closed play area: in bounds only within it.
    race.playArea = ModelLump({{-50, -10, -50}, {50, 50, 50}});
    EXPECT_FALSE(recovery.IsOutOfBounds({0.0f, 0.0f, 0.0f}));
    EXPECT_TRUE(recovery.IsOutOfBounds({0.0f, -14000.0f, 0.0f}));
}

TEST_F(RecoveryControllerTest, OutOfBoundsForTheRecoveryTimeRecoversAndAMortalWreckWaitsAtMostThreeSecondsMore) {
    parameters->Set(parameters->AutoRecoveryTime, 1.0f);
    // The area spans -50 to 50 in x and z and -10 to 50 in y, so the probe leaves it sideways at x
    // = 200 and through the top at y = 80.
    race.playArea = ModelLump({{-50, -10, -50}, {50, 50, 50}});
    CVehicle* probe = Car("probe", &owner);
    EXPECT_FALSE(probe->GetRecoveryController().IsOutOfBounds({0.0f, 0.0f, 0.0f}));
    EXPECT_TRUE(probe->GetRecoveryController().IsOutOfBounds({200.0f, 0.0f, 0.0f}));
    EXPECT_TRUE(probe->GetRecoveryController().IsOutOfBounds({0.0f, 80.0f, 0.0f}));
    vehicles.clear();
    for (bool wrecked : {false, true}) {
        race.gameEvents.clear();
        CVehicle* car = Car("car", &owner);
        CRecoveryController& recovery = car->GetRecoveryController();
        // One step inside the area stamps the last moment in bounds; the waiting time is measured
        // from that stamp and not from the first frame outside.
        recovery.Step(0, false);
        EXPECT_EQ(recovery.GetLastInBounds(), Now());
        const std::int32_t inside = Now();
        car->PlaceAt(200.0f, 0.0f, 0.0f, 0.0f);
        if (wrecked) car->GetSystemsDamage()->wreckLevel = 1.0f;
        std::int32_t at = -1;
        for (int frame = 0; frame < 150 && at < 0; ++frame) {
            Frames(1, 40);
            recovery.Step(0, false);
            if (!race.gameEvents.empty()) at = Now();
        }
        ASSERT_GE(at, 0) << wrecked;
        // The intact car goes after AutoRecoveryTime, 1000 ms. The wreck gets 3000 ms more, 4000
        // in all. The limit must be passed, not just reached, so the recovery falls on the next 40
        // ms frame.
        const std::int32_t expected = wrecked ? 4000 : 1000;
        EXPECT_GT(at - inside, expected) << wrecked;
        EXPECT_LE(at - inside, expected + 40) << wrecked;
        // After the recovery the stamp is either cleared or set ahead of the clock. An old stamp
        // would count as time spent outside and set off another recovery at once.
        EXPECT_EQ(recovery.GetLastInBounds() == 0 || recovery.GetLastInBounds() > at, true);
        vehicles.clear();
    }
}

// ---- Requests, scheduling, count-down and cancelling -------------------------------------------------

TEST_F(RecoveryControllerTest, ARestrictedRequestAtSpeedOnTheGroundIsRefusedButNotHighInTheAir) {
    parameters->Set(parameters->RestrictRecoveryInSP, true);
    parameters->Set(parameters->MaxHeightAtWhichYouCanAlwaysFullRecover, 5.0f);
    Level(0.0f);
    CVehicle* car = Car("car", &owner, {0.0f, 0.5f, 0.0f});
    CRecoveryController& recovery = car->GetRecoveryController();
    // A speed of 10 is over the full recovery limit of 1, and at a height of 0.5 the exception for
    // cars high above the ground does not apply, so the request is refused and announced.
    car->GetBody()->velocity = {10.0f, 0.0f, 0.0f};
    Wheels(car, 4);
    recovery.RequestRecovery();
    EXPECT_FALSE(recovery.IsRequested());
    ASSERT_EQ(owner.announcements.size(), 1u);
    EXPECT_EQ(owner.announcements[0], "UI_IG_HUD_MP_RECOVER_DISALLOWED_UCASE/0");
    EXPECT_FALSE(car->CanRecover(false));

    car->PlaceAt(0.0f, 20.0f, 0.0f, 0.0f);
    // The velocity is set again after placing the car, so that it is still too fast by the speed
    // rule and only its height of 20, over the limit of 5, can allow the request.
    car->GetBody()->velocity = {10.0f, 0.0f, 0.0f};
    Wheels(car, 0);
    EXPECT_TRUE(recovery.IsHighAboveGround());
    EXPECT_TRUE(car->CanRecover(false));
    recovery.RequestRecovery();
    EXPECT_TRUE(recovery.IsRequested());
    // The count still being one shows that the accepted request added no refusal message.
    EXPECT_EQ(owner.announcements.size(), 1u);
    // Three metres up is not high enough.
    car->PlaceAt(0.0f, 3.0f, 0.0f, 0.0f);
    EXPECT_FALSE(recovery.IsHighAboveGround());
}

TEST_F(RecoveryControllerTest, AScheduledRecoveryCountsDownAndIsCarriedOutAtItsTime) {
    CVehicle* car = Car("car", &owner);
    CRecoveryController& recovery = car->GetRecoveryController();
    RecordAt(car, 0.0f);
    RecordAt(car, 30.0f);
    recovery.SetRecoverDelay(2000);
    recovery.RequestRecovery();
    recovery.Step(0, false);
    const std::int32_t due = Now() + 2000;
    ASSERT_EQ(recovery.GetRecoveryTime(), due);
    // With exactly 2000 ms left nothing is shown yet. One frame later 1960 ms remain, which is
    // rounded up to a count of 2.
    recovery.UpdateCountDown();
    EXPECT_TRUE(owner.countDowns.empty()) << "two seconds to go, as scheduled";
    Frames(1, 40);
    recovery.UpdateCountDown();
    ASSERT_EQ(owner.countDowns.size(), 1u);
    EXPECT_EQ(owner.countDowns[0], std::make_pair(2, kRecoveryCountDownKind));
    // The schedule has to be stepped for it to be carried out; letting the clock pass the due time
    // does nothing by itself. The step comes before the count-down, so the last update sees the
    // finished recovery and reports 0.
    while (Now() < due) {
        Frames(1, 40);
        recovery.Step(0, false);
        recovery.UpdateCountDown();
    }
    EXPECT_EQ(recovery.GetRecoveryTime(), 0);
    EXPECT_EQ(race.gameEvents.size(), 1u);
    EXPECT_NEAR(X(car), 0.0f, 1e-3f) << "the newest point is passed over, the last one left is used";
    EXPECT_EQ(owner.countDowns.back().first, 0);
    // The count-down is announced as shown once, however many times its number changed.
    EXPECT_EQ(owner.shown, std::vector<int>{kRecoveryCountDownKind});
}

// A recovery request taken is heard once by the local human (the recovery category, sub-type 0, at the
// body) however many frames its count-down runs; a computer driver's car plays nothing.
TEST_F(RecoveryControllerTest, TheLocalHumanHearsARecoveryTakenOnce) {
    RecoveryOwner computer{kVehiclePlayer_Computer};
    qv_vehicle_test::AnyCrashSound sounds;
    CrashSounds_SwitchOn();
    // Both owners run the same sequence, so the difference in sound can only come from the kind of
    // player.
    for (IVehicleOwner* who : {static_cast<IVehicleOwner*>(&owner), static_cast<IVehicleOwner*>(&computer)}) {
        CVehicle* car = Car(who == &owner ? "human" : "computer", who);
        car->structure.crashSounds.definition = &sounds;
        RecordAt(car, 0.0f);
        RecordAt(car, 30.0f);
        CRecoveryController& recovery = car->GetRecoveryController();
        recovery.SetRecoverDelay(2000);
        recovery.RequestRecovery();
        // Five frames cover 200 ms of a 2000 ms delay. The recovery is still pending throughout,
        // and a sound tied to the pending state instead of the request would be queued several
        // times.
        for (int frame = 0; frame < 5; ++frame) {
            recovery.Step(0, false);
            Frames(1, 40);
        }
        const CrashSounds& heard = car->structure.crashSounds;
        if (who == &owner) {
            ASSERT_EQ(heard.pending, 1);
            EXPECT_EQ(heard.events[0].category, 19);
            EXPECT_EQ(heard.events[0].subType, 0);
            EXPECT_EQ(heard.events[0].lump, car->GetBody()->lump);
        } else {
            EXPECT_EQ(heard.pending, 0);
        }
        car->structure.crashSounds.definition = nullptr;
    }
    CrashSounds_SwitchOffAll();
}

TEST_F(RecoveryControllerTest, WobbleAndFullRecoveryAreAllowedByTiltSpeedAndHeight) {
    Level(0.0f);
    CVehicle* car = Car("car", &owner, {0.0f, 0.5f, 0.0f});
    CRecoveryController& recovery = car->GetRecoveryController();
    // Rolled a quarter turn about x: the car's up axis lies along z, so its y is below cos(45).
    qvM34 side{{{1.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f}, {0.0f, -1.0f, 0.0f}, {0.0f, 1.0f, 0.0f}}};
    // Upright and still: no wobble, a full recovery without restriction.
    EXPECT_FALSE(recovery.IsEligible(false, false));
    EXPECT_TRUE(recovery.IsEligible(true, true));
    EXPECT_FALSE(car->CanRecover(true));
    // Tipped over on the ground, slow: a wobble recovery.
    car->GetRig().SetMatrix(side);
    EXPECT_TRUE(recovery.IsEligible(false, true));
    EXPECT_TRUE(car->CanRecover(true));
    // The wobble limit is 5, so a speed of 6 refuses even the test that is not strict.
    car->GetBody()->velocity = {6.0f, 0.0f, 0.0f};
    EXPECT_FALSE(recovery.IsEligible(false, false)) << "too fast to wobble";
    EXPECT_FALSE(car->CanRecover(true));
    // Tipped over in the air: strict refuses, the wobble does not apply.
    car->GetBody()->velocity = {};
    // The pose is unchanged apart from its height of 30. Standing still again, the car passes the
    // looser test, and CanRecover follows the strict one.
    side.m[3][1] = 30.0f;
    car->GetRig().SetMatrix(side);
    EXPECT_TRUE(recovery.IsTiltedInAir());
    EXPECT_FALSE(recovery.IsEligible(false, true));
    EXPECT_TRUE(recovery.IsEligible(false, false));
    EXPECT_FALSE(car->CanRecover(true));
}

TEST_F(RecoveryControllerTest, AMortalWreckWaitsUpToThreeSecondsPastItsTime) {
    CVehicle* car = Car("car", &owner);
    CRecoveryController& recovery = car->GetRecoveryController();
    RecoveryRecord record;
    // ScheduleOrPerform is called directly, so no request or point is involved; a delay above 0
    // schedules, while 0 would carry the recovery out at once.
    record.delay = 1000;
    recovery.ScheduleOrPerform(record);
    const std::int32_t due = recovery.GetRecoveryTime();
    car->GetSystemsDamage()->wreckLevel = 1.0f;
    // The bound of 5000 ms past the due time ends the loop if the recovery does not come, and the
    // checks below then fail instead of the test hanging.
    while (recovery.GetRecoveryTime() != 0 && Now() < due + 5000) {
        Frames(1, 40);
        recovery.Step(0, false);
    }
    EXPECT_GE(Now() - due, kRecoveryWreckWaitMs);
    // The recovery comes on the first frame at or after the end of the extra wait, so it is late
    // by less than one 40 ms frame.
    EXPECT_LT(Now() - due, kRecoveryWreckWaitMs + 40);
}

TEST_F(RecoveryControllerTest, CancellingNeedsTheRestrictionAndHalfASecondToGo) {
    CVehicle* car = Car("car", &owner);
    CRecoveryController& recovery = car->GetRecoveryController();
    RecoveryRecord record;
    record.delay = 2000;
    // The suicide flag changes the message and the count-down kind used on cancelling, compared
    // with the plain recovery cancelled through event 3 earlier.
    record.suicide = 1;
    recovery.ScheduleOrPerform(record);
    recovery.RequestCancel();
    EXPECT_NE(recovery.GetRecoveryTime(), 0) << "without the restriction";
    parameters->Set(parameters->RestrictRecoveryInSP, true);
    // The owner is made to show a count of 2, so that the cancellation has a running display to
    // set back to 0.
    owner.countDown = 2;
    recovery.RequestCancel();
    EXPECT_EQ(recovery.GetRecoveryTime(), 0);
    EXPECT_EQ(owner.announcements.back(), "UI_IG_HUD_SUICIDE_CANCELLED_UCASE/0");
    EXPECT_EQ(owner.countDowns.back(), std::make_pair(0, kSuicideCountDownKind));
    EXPECT_EQ(owner.shown, std::vector<int>{kSuicideCountDownKind});

    recovery.ScheduleOrPerform(record);
    // 2000 - 1520 leaves 480 ms, just under the half second that cancelling needs, with the
    // restriction still on.
    Frames(1, 1520);
    recovery.RequestCancel();
    EXPECT_NE(recovery.GetRecoveryTime(), 0) << "480 ms to go";
}

TEST_F(RecoveryControllerTest, ANetworkClientSendsItsRequestAndCancellationToTheHost) {
    race.client = true;
    race.networked = true;
    parameters->Set(parameters->RestrictRecoveryInMP, true);
    // With the restriction on, a high speed limit keeps the request from being refused, so the
    // test reaches the sending of the event.
    parameters->Set(parameters->MaxSpeedAtWhichYouCanFullRecover, 100.0f);
    CVehicle* car = Car("car", &owner);
    CRecoveryController& recovery = car->GetRecoveryController();
    RecordAt(car, 0.0f);
    car->PlaceAt(40.0f, 0.0f, 0.0f, 0.0f);
    recovery.SetRecoverDelay(1500);
    recovery.RequestRecovery();
    recovery.Step(0, false);
    // The record with the chosen point at x = 0 is built on the client and sent, but nothing is
    // placed or scheduled locally until the host answers.
    EXPECT_NEAR(X(car), 40.0f, 1e-4f) << "a client never places its vehicle itself";
    EXPECT_EQ(recovery.GetRecoveryTime(), 0);
    const auto& events = Vehicles_GetShared().pendingEvents;
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, kVehicleEventRecoveryRequest);
    RecoveryRecord sent;
    ASSERT_TRUE(RecoveryRecord_Read(events[0].payload.data(), static_cast<int>(events[0].payload.size()), &sent));
    EXPECT_EQ(sent.delay, 1500);
    EXPECT_EQ(sent.position.x, 0.0f);
    // The queue is emptied so that the size of 1 checked below counts only the cancellation. The
    // reference to the queue stays valid throughout.
    VehicleInputEvents_DiscardPending();

    // With a recovery scheduled (the host's answer), a request asks the host to cancel it.
    RecoveryRecord scheduled = sent;
    // This stands for the host's answer arriving. From here the same driver request means the
    // opposite: Step finds a recovery scheduled and asks to cancel it.
    recovery.ScheduleOrPerform(scheduled);
    recovery.RequestRecovery();
    recovery.Step(0, false);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, kVehicleEventRecoveryCancel);
    EXPECT_EQ(events[0].payload.size(), static_cast<std::size_t>(kRecoveryCancelSize));
    // The client leaves its own schedule running after asking, because the decision to cancel is
    // the host's.
    EXPECT_NE(recovery.GetRecoveryTime(), 0) << "the host cancels";
    VehicleInputEvents_DiscardPending();
}

TEST_F(RecoveryControllerTest, AWastedVehiclesRecoveryIsPostponedAndThePlacementStartsTheGrace) {
    CVehicle* car = Car("car", &owner);
    CRecoveryController& recovery = car->GetRecoveryController();
    RecoveryRecord record;
    record.delay = 2000;
    recovery.ScheduleOrPerform(record);
    recovery.Postpone();
    // Postponing drops the scheduled time but leaves the count-down active, so a time of 0 does
    // not by itself mean that no count-down is running.
    EXPECT_EQ(recovery.GetRecoveryTime(), 0);
    EXPECT_TRUE(recovery.IsCountDownActive());
    // Stamps set ahead of the clock act as a grace period: the out-of-bounds wait cannot begin to
    // count until the clock reaches them. Postponing gives 5000 ms, and placing the vehicle
    // replaces that with 1000.
    EXPECT_EQ(recovery.GetLastInBounds(), Now() + 5000);
    recovery.StartGrace();
    EXPECT_EQ(recovery.GetLastInBounds(), Now() + 1000);
    // The last ground contact is kept in seconds as a float, while the other times here are whole
    // milliseconds, hence the factor of 0.001 and the tolerance.
    EXPECT_NEAR(recovery.GetLastGroundSeen(), static_cast<float>(Now()) * 0.001f + 1.0f, 1e-3f);
}

TEST_F(RecoveryControllerTest, AFirstOfPairVehicleRunsNoRecoveryOfItsOwn) {
    CVehicle* half = Car("half", &owner);
    // The flag blocks both ways in: ScheduleOrPerform ignores the record, and Step returns before
    // it handles the request, which therefore stays raised.
    half->firstOfPair = true;
    CRecoveryController& recovery = half->GetRecoveryController();
    RecoveryRecord record;
    record.delay = 1000;
    recovery.ScheduleOrPerform(record);
    EXPECT_EQ(recovery.GetRecoveryTime(), 0);
    recovery.RequestRecovery();
    recovery.Step(0, false);
    EXPECT_TRUE(recovery.IsRequested()) << "the step does nothing";
}

TEST_F(RecoveryControllerTest, TheUndoHistoryPutsTheScheduleBackAndForgetsAVehicleThatWent) {
    CVehicle* car = Car("car", &owner);
    CRecoveryController& recovery = car->GetRecoveryController();
    // The count is taken after the car was created, so the comparisons cover only the events that
    // scheduling adds.
    const std::size_t before = qv_DynHistory_Count();
    const std::int32_t mechanics = qv_Time_GetMechanicsMs();
    RecoveryRecord record;
    record.delay = 2000;
    recovery.ScheduleOrPerform(record);
    EXPECT_EQ(qv_DynHistory_Count(), before + 2) << "the record and the time";
    // Undoing to one millisecond before the schedule takes back both entries, so the delay in the
    // record returns to 0 along with the time.
    qv_DynHistory_UndoTo(mechanics - 1);
    EXPECT_EQ(recovery.GetRecoveryTime(), 0);
    EXPECT_EQ(recovery.GetRecord().delay, 0);
    recovery.ScheduleOrPerform(record);
    // The schedule was made again so that the history holds entries for this car when it is
    // destroyed. If they stayed, a later undo would write into a controller that no longer exists.
    vehicles.clear();
    EXPECT_EQ(qv_DynHistory_Count(), before) << "the vehicle took its events with it";
}

// ---- Placement test ------------------------------------------------------------------------------------

TEST_F(RecoveryControllerTest, APointTakenFromAPoseGivesBackItsForwardAxis) {
    CVehicle* car = Car("car", &owner);
    // The headings cover both signs, both halves of the circle and a value close to the seam at
    // 180, where a wrong sign or quadrant would show.
    for (float heading : {0.0f, 37.0f, 90.0f, -135.0f, 179.0f}) {
        car->PlaceAt(1.0f, 2.0f, 3.0f, heading);
        RecoveryPoint point;
        point.TakeFrom(*car);
        const qvM34& m = car->GetBody()->worldMatrix;
        qvM34 candidate{};
        qv_Dyn_HeadingMatrix(&candidate, point.position.x, point.position.y, point.position.z, point.heading);
        // Row 2 is the forward axis. Comparing axes instead of angles avoids a false failure where
        // two angles a full turn apart mean the same direction.
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(candidate.m[2][k], m.m[2][k], 1e-5f) << heading;
        EXPECT_EQ(point.hasTrailer, 0);
    }
}

TEST_F(RecoveryControllerTest, TheTrailerIsTestedOnlyWhenAskedAndAttached) {
    RecoveryOwner passive(kVehiclePlayer_Passive, 1);
    CVehicle* car = Car("car", &owner, {0.0f, 0.0f, 0.0f});
    CVehicle* trailer = Car("trailer", &passive, {-50.0f, 0.0f, 0.0f});
    rigs.push_back(std::make_unique<qvDynRig>());
    rigs.back()->SetUp(ModelLump({{-1, -1, -1}, {1, 1, 1}}), nullptr);
    // The body stands on the trailer's proposed place and 20 away from the car's, so a blocked
    // result can come only from testing the trailer.
    rigs.back()->SetPositionAndHeading(30.0f, 0.0f, 0.0f, 0.0f);  // a body where the trailer would go
    CRecoveryController& recovery = car->GetRecoveryController();
    const qvV3 free{10.0f, 0.0f, 0.0f};
    const qvV3 taken{30.0f, 0.0f, 0.0f};
    // The request to test the trailer has no effect while none is linked, even though the place
    // given for it is occupied.
    EXPECT_FALSE(recovery.IsPlacementBlocked(true, 0.0f, free, 0.0f, taken)) << "nothing attached";
    ASSERT_TRUE(car->LinkTowedVehicle(trailer));
    EXPECT_FALSE(recovery.IsPlacementBlocked(false, 0.0f, free, 0.0f, taken)) << "not asked";
    EXPECT_TRUE(recovery.IsPlacementBlocked(true, 0.0f, free, 0.0f, taken));
    RecoveryPoint point;
    point.TakeFrom(*car);
    EXPECT_EQ(point.hasTrailer, 1);
    // The recorded trailer position is where the trailer really stands, at x = -50, and not a
    // place worked out from the car.
    EXPECT_EQ(point.trailerPosition.x, -50.0f);
    // The link is undone while both vehicles and the trailer's local owner still exist.
    car->UnlinkTowedVehicle();
}

TEST_F(RecoveryControllerTest, InANetworkedRaceAParkedBodyDoesNotBlockButARaceVehicleDoes) {
    RecoveryOwner other_owner(kVehiclePlayer_RemoteHuman, 1);
    CVehicle* car = Car("car", &owner, {-50.0f, 0.0f, 0.0f});
    rigs.push_back(std::make_unique<qvDynRig>());
    rigs.back()->SetUp(ModelLump({{-1, -1, -1}, {1, 1, 1}}), nullptr);
    rigs.back()->SetPositionAndHeading(10.0f, 0.0f, 0.0f, 0.0f);
    const qvV3 parked{10.0f, 0.0f, 0.0f};
    for (bool networked : {false, true}) {
        race.networked = networked;
        // The same body on the same spot blocks the place offline and is ignored in a networked
        // race. The car itself stands at x = -50, out of the way.
        EXPECT_EQ(CRecoveryController::IsPlacementBlockedAt(0.0f, *car, parked), !networked) << networked;
    }
    CVehicle* other = Car("other", &other_owner, {25.0f, 0.0f, 0.0f});
    // The race is still networked from the last pass of the loop, so this shows that race vehicles
    // count there even though the parked body did not. The place at x = 40 is 15 from the other
    // car and free.
    race.raceVehicles = {car, other};
    EXPECT_TRUE(CRecoveryController::IsPlacementBlockedAt(90.0f, *car, {25.0f, 0.0f, 0.0f}));
    EXPECT_FALSE(CRecoveryController::IsPlacementBlockedAt(90.0f, *car, {40.0f, 0.0f, 0.0f}));
}

}  // namespace

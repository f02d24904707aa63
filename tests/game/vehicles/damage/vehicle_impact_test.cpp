// Vehicle impact handling: the entry test and its owner filter, the thresholds a damage amount must pass
// to be queued, wrecks and walls, the recovery protection, the impact sound's sub-type, the slam of a
// jointed part, the hitter's credit (a trailer's tower instead), the race's game events and the computer
// driver's concussion.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "engine/content/lump/qv_Lump.h"
#include "engine/physics/core/qv_DynCollisionDelegate.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/physics/solver/qv_ContactReports.h"
#include "engine/system/time/qv_Time.h"
#include "engine/system/time/qv_TimerMechanics.h"
#include "game/vehicles/crushtest/CrushTestController.h"
#include "game/vehicles/damage/CSystemsDamage.h"
#include "game/vehicles/damage/DamageRecording.h"
#include "game/vehicles/damage/LumpOwnership.h"
#include "game/vehicles/damage/VehicleCollision.h"
#include "game/vehicles/damage/VehicleDamage.h"
#include "game/vehicles/car/IVehicleOwner.h"
#include "structure_TestSupport.h"

namespace {

using qv_structure_test::StructureTest;
using qv_vehicle_test::TestRace;

// A player that records what the impacts tell it.
class ImpactOwner : public IVehicleOwner {
public:
    explicit ImpactOwner(int kind) : m_kind(kind) {}
    int GetPlayerKind() const override { return m_kind; }
    int GetSlotIndex() const override { return 0; }
    IVehicleDriver* GetDriver() const override { return nullptr; }
    void AddDamageDealt(float amount) override { dealt.push_back(amount); }
    void OnVehicleImpact(float impactValue, const CImpactDetails* victim, const VehicleCollisionRecord& record) override {
        (void)victim, (void)record;
        // Each call adds one value here and one to `bonuses`, so the two stay in step and a test
        // can check how often and with what value an impact was reported.
        impactValues.push_back(impactValue);
        ++bonuses;
    }
    void NoteAICollision(IVehicleOwner* other, float blame) override {
        (void)blame;
        noted.push_back(other);
    }
    void ConcussDriver(float strength) override { concussions.push_back(strength); }
    void RumbleOnImpact(float force) override { rumbles.push_back(force); }

    // The lists below grow in call order for as long as the owner lives, so a test that checks a
    // second phase clears the list it needs first.
    std::vector<float> rumbles;
    std::vector<float> dealt;
    int bonuses = 0;
    std::vector<float> impactValues;
    std::vector<IVehicleOwner*> noted;
    std::vector<float> concussions;

private:
    int m_kind;
};

// A race with a game event queue and a tutorial.
class EventRace : public TestRace {
public:
    bool HasGameEvents() const override { return events; }
    // Events keep the order in which they were posted. The credit test relies on it: the struck
    // vehicle's event comes first and the hitter's second.
    void PushGameEvent(int type, CVehicle* first, CVehicle* second) override {
        pushed.push_back({type, first, second});
    }
    CVehicle* GetTutorialVehicle() const override { return tutorial; }
    CrushTestController* GetCrushTest() const override { return crush; }
    // Tutorial events concern one vehicle, so they share the `Event` struct with a null second
    // vehicle.
    void QueueTutorialEvent(int type, CVehicle* vehicle) override { tutored.push_back({type, vehicle, nullptr}); }
    struct Event {
        int type;
        CVehicle* first;
        CVehicle* second;
    };
    // The queue is on by default; a test turns it off to check that nothing is posted without one.
    bool events = true;
    CVehicle* tutorial = nullptr;
    CrushTestController* crush = nullptr;
    std::vector<Event> pushed;
    std::vector<Event> tutored;
};

class VehicleImpactTest : public StructureTest {
protected:
    void SetUp() override {
        StructureTest::SetUp();
        // The clock starts well away from 0 and -1, because the recovery timer uses 0 for off and
        // -1 for armed. A running timer holds the time itself and must not be mistaken for either.
        qv_Time_SetMechanicsMs(50000);
        Vehicles_SetRace(&race);
        // This one value drives two gates: a raw report needs more than half of it (325) to be
        // handled, and a damage amount needs more than all of it to be queued.
        game->Damage_ImpactIgnoreThreshold = 650.0f;
        game->Damage_WallCrushImpactIgnoreThreshold = 4.0f;
        self = NewVehicle("Self", &selfOwner);
        hitter = NewVehicle("Hitter", &hitterOwner);
    }
    void TearDown() override {
        // The race is a member of this fixture, so the global pointer to it is dropped here,
        // before the fixture is destroyed.
        Vehicles_SetRace(nullptr);
        StructureTest::TearDown();
    }
    // A queued-to-be record of the self vehicle, hit by the other (or a wall), with the damage amount.
    VehicleCollisionRecord Impact(float amount, CVehicle* other, const qvV3& normal = {0, 0, -1}) {
        const qvV3 point{0, 0.5f, 2.0f};
        VehicleCollisionReport report;
        report.points = &point;
        report.count = 1;
        report.normal = normal;
        report.force = amount;
        VehicleCollisionRecord record;
        // EXPECT is used because the fatal ASSERT form cannot be used in a function that returns a
        // value.
        EXPECT_TRUE(VehicleCollision_Init(&record, nullptr, report));
        // The report names no bodies, so both vehicles are filled in by hand after the
        // initialisation. A null `other` stands for a wall or the world.
        record.selfVehicle = self;
        record.otherVehicle = other;
        // A negative blame lets both the hitter's credit and the driver's concussion go through.
        // Tests that raise it to 0.5 or 0.1 expect neither.
        record.blame = -1.0f;
        record.damageAmount = amount;
        return record;
    }
    std::size_t Queued(const VehicleCollisionRecord& record) {
        // Clearing first makes the result count this impact alone. Other effects, such as the
        // recovery timer, posted events and credits, carry over from one call to the next.
        self->collisions.clear();
        // The handler takes a pointer it may write through, so it works on a copy and the caller
        // can send the same record again.
        VehicleCollisionRecord copy = record;
        VehicleDamage_ProcessImpact(self, &copy);
        return self->collisions.size();
    }

    // The race and the owners are members, not locals of `SetUp`, because their addresses are
    // handed out there and used throughout the test.
    EventRace race;
    ImpactOwner selfOwner{kVehiclePlayer_LocalHuman};
    ImpactOwner hitterOwner{kVehiclePlayer_LocalHuman};
    CVehicle* self = nullptr;
    CVehicle* hitter = nullptr;
};

TEST_F(VehicleImpactTest, AReportIsHandledAboveHalfTheIgnoreThresholdAndNeverAgainstAPedOrAnOtherKind) {
    QV::Lump other_lump("other");
    qvPhysicsObject other;
    other.lump = &other_lump;
    VehicleCollisionReport report;
    report.force = 325.0f;  // exactly half of 650
    // The comparison is strict: 325 is not above 650 / 2, while 326 is.
    EXPECT_FALSE(VehicleDamage_OnCollision(report));
    report.force = 326.0f;
    EXPECT_TRUE(VehicleDamage_OnCollision(report)) << "the world";
    // The force stays at 326 from here on, which passes against the world, so a refusal below can
    // come only from the other lump's owner type.
    report.otherBody = &other;
    // The values probe the edges of what is refused: 0x30, 0x3F and 0x40 are turned away, while
    // 0x41, one higher, is handled again.
    const struct {
        std::uint32_t owner;
        bool handled;
    } cases[] = {{0, true}, {kLumpOwner_Vehicle, true}, {0x30, false}, {0x3F, false}, {0x40, false}, {0x41, true}};
    for (const auto& c : cases) {
        other_lump.ownerType = c.owner;
        EXPECT_EQ(VehicleDamage_OnCollision(report), c.handled) << c.owner;
    }
    // The body is detached from its lump before either local is destroyed.
    other.lump = nullptr;
}

TEST_F(VehicleImpactTest, AnAmountAtTheThresholdIsNotQueuedAndAWreckTakesHitsOnlyFromVehicles) {
    EXPECT_EQ(Queued(Impact(650.0f, nullptr)), 0u);
    EXPECT_EQ(Queued(Impact(651.0f, nullptr)), 1u);
    // This reads the entry left by the call just above; the next call to `Queued` clears it.
    EXPECT_FLOAT_EQ(self->collisions[0].crushForce, 651.0f) << "balancing factors of 1";
    // 5000 is far over the threshold, so from here the amount cannot be the reason for a refusal.
    self->GetSystemsDamage()->wreckLevel = 1.0f;
    EXPECT_EQ(Queued(Impact(5000.0f, nullptr)), 0u) << "a wall";
    EXPECT_EQ(Queued(Impact(5000.0f, hitter)), 1u) << "another vehicle";
    self->GetSystemsDamage()->wreckLevel = 0.0f;
    Damage_Disable();
    EXPECT_EQ(Queued(Impact(5000.0f, hitter)), 0u) << "damage off";
    // Damage is switched for the whole game, not for one vehicle, so it is turned back on for
    // later tests. The check above is an EXPECT, so this line is reached even if it fails.
    Damage_Enable();
}

TEST_F(VehicleImpactTest, RecoveryProtectionIgnoresLandingsUntilTheFirstOtherHitButNeverInANetworkedRace) {
    // The clock is not moved in this test, so the window cannot run out. Only the kind of hit, or
    // the race's mode, can end the protection.
    game->Damage_RecoveryProtectionWindow = 3000;
    VehicleDamage_ArmRecoveryProtection(self);
    // Both hits are against the world with the same force and differ in their normals: the
    // landing's points mostly up (y 0.96), the side hit's mostly along x (y 0.2).
    const VehicleCollisionRecord landing = Impact(5000.0f, nullptr, {0, 0.96f, 0.28f});
    const VehicleCollisionRecord side = Impact(5000.0f, nullptr, {0.98f, 0.2f, 0});
    EXPECT_EQ(Queued(landing), 0u);
    EXPECT_EQ(self->repeatedHitTimer, qv_Time_GetMechanicsMs()) << "armed, then started by the first impact, at the step's time";
    EXPECT_EQ(Queued(landing), 0u) << "a landing keeps the protection";
    EXPECT_EQ(Queued(side), 1u);
    EXPECT_EQ(self->repeatedHitTimer, 0) << "a side hit ends it";
    // The very landing that was ignored twice is now queued, since the side hit has set the timer
    // to 0.
    EXPECT_EQ(Queued(landing), 1u);
    VehicleDamage_ResetStructureAndArm(self);
    EXPECT_EQ(self->repeatedHitTimer, -1) << "a reset arms it again";
    // The reset has just armed the protection, so the landing is queued here because of the
    // networked race alone.
    race.networked = true;
    EXPECT_EQ(Queued(landing), 1u);
    race.networked = false;
}

// A contact's record takes the contact's points as the report's item holds them, in each body's frame
// about its origin, from whichever side of the pair the report is told to; no centre of mass moves them.
TEST(ContactRecord, TheItemsPointsAreTakenAsTheyAreFromEitherSide) {
    QV::Lump lumpA("a"), lumpB("b");
    qvDynSimpleObject a, b;
    a.lump = &lumpA;
    b.lump = &lumpB;
    // The centres are non-zero and different, so a shift by either one would show. Moved by 0.57,
    // for example, the first point's y of 0 would no longer match.
    a.centreOfMass = {0.0f, 0.57f, 0.0f};
    b.centreOfMass = {0.2f, -0.1f, 0.3f};
    qvContactItem item;
    // The item is cleared so that the fields not set below hold zeros, not leftover stack
    // contents.
    std::memset(&item, 0, sizeof item);
    item.points = 2;
    item.lumpA = &lumpA;
    item.lumpB = &lumpB;
    item.pointsA[0] = {1.0f, 0.0f, 2.0f}, item.pointsA[1] = {1.0f, 0.5f, 2.0f};
    item.pointsB[0] = {-1.0f, 0.2f, -2.0f}, item.pointsB[1] = {-1.0f, 0.7f, -2.0f};
    // The second case swaps the roles: the report is told that b is the vehicle's own body, so its
    // own points must come from `pointsB` and the other's from `pointsA`.
    const struct {
        const char* side;
        qvDynSimpleObject* self;
        qvDynSimpleObject* other;
        const qvV3* own;
        const qvV3* theirs;
    } cases[] = {{"the first body", &a, &b, item.pointsA, item.pointsB},
                 {"the second body", &b, &a, item.pointsB, item.pointsA}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.side);
        qvDynCollisionReport contact{};
        contact.object = c.self;
        contact.otherObject = c.other;
        contact.magnitude = 100.0f;
        contact.shared = &item;
        // The report holds pointers to its points, so this storage is kept in scope for as long as
        // the report is read.
        VehicleContactPoints points;
        VehicleCollisionReport report;
        // These checks are fatal because the loop below indexes both arrays up to 2.
        ASSERT_TRUE(VehicleCollision_ReportFromContact(contact, &points, &report));
        ASSERT_EQ(report.count, 2);
        ASSERT_NE(report.otherPoints, nullptr);
        for (int i = 0; i < 2; ++i) {
            qv_structure_test::ExpectNear(report.points[i], c.own[i]);
            qv_structure_test::ExpectNear(report.otherPoints[i], c.theirs[i]);
        }
    }
    a.lump = b.lump = nullptr;
}

TEST(ImpactSound, TheSubTypeTestsZBeforeXAndALandingIsSix) {
    // In the first row both x (0.8) and z (-0.75) are strong, and z decides, giving 1 and not a
    // side hit. In the sixth no component is strong enough, giving 0. The last has a normal that
    // would give 1, but the landing flag overrides it.
    const struct {
        qvV3 normal;
        std::uint8_t landing;
        int sub_type;
    } cases[] = {
        {{0.8f, 0.1f, -0.75f}, 0, 1}, {{0, 0, 1}, 0, 2},   {{0, -1, 0}, 0, 4},
        {{0, 1, 0}, 0, 5},             {{-1, 0, 0}, 0, 3},  {{0.6f, 0.6f, 0.5f}, 0, 0},
        {{0, 0, -1}, 1, 6},
    };
    for (const auto& c : cases) {
        VehicleCollisionRecord record;
        record.reportNormal = c.normal;
        record.landing = c.landing;
        EXPECT_EQ(VehicleDamage_ImpactSoundSubType(record), c.sub_type) << c.normal.x << "," << c.normal.y << "," << c.normal.z;
    }
}

TEST_F(VehicleImpactTest, ASlamHalfwayBetweenItsSpeedsIsHalfwayInDecibelsAndSemitones) {
    // A speed of 6 lies at (6 - 2) / (10 - 2) = 0.5 of the range. That gives -20 + 0.5 x 20 = -10
    // dB, a factor of about 0.316, and 6 semitones, a factor of about 1.414. Mixing the factors
    // themselves would give other results.
    game->JointedPartSounds_MinSlamOmega = 2;
    game->JointedPartSounds_MaxSlamOmega = 10;
    game->JointedPartSounds_MinSlamVolume = -20;
    game->JointedPartSounds_MaxSlamVolume = 0;
    game->JointedPartSounds_MinSlamPitch = 0;
    game->JointedPartSounds_MaxSlamPitch = 12;
    float volume = 0.0f, pitch = 0.0f;
    ASSERT_TRUE(VehicleDamage_SlamFactors(6.0f, &volume, &pitch));
    EXPECT_FLOAT_EQ(volume, std::pow(10.0f, -10.0f * 0.05f));
    EXPECT_FLOAT_EQ(pitch, std::pow(2.0f, 6.0f * 0.083333336f));
    EXPECT_FALSE(VehicleDamage_SlamFactors(1.9f, &volume, &pitch)) << "below the least speed";
    // A speed beyond the maximum is held at it: 50 counts as 10, which is 0 dB.
    ASSERT_TRUE(VehicleDamage_SlamFactors(50.0f, &volume, &pitch));
    EXPECT_FLOAT_EQ(volume, 1.0f) << "0 dB and above is full volume";
    game->JointedPartSounds_MaxSlamOmega = 2;  // no range: every slam is the loudest, never a division by 0
    // A speed equal to the least is still accepted. With both limits at 2 it takes the maximum
    // pitch, 12 semitones, which is one octave or a factor of 2.
    ASSERT_TRUE(VehicleDamage_SlamFactors(2.0f, &volume, &pitch));
    EXPECT_FLOAT_EQ(pitch, 2.0f);
}

TEST_F(VehicleImpactTest, TheHumanHitterIsCreditedAndATrailersTowerHitsInItsPlace) {
    game->Award_MaxForceUsedForCalculations = 3000.0f;
    game->Award_MinDamageForCredits = 100.0f;
    // The factor is read from the vehicle that was hit, not from the hitter.
    self->GetDamageTraits().creditFactor = 0.5f;
    Queued(Impact(5000.0f, hitter));
    EXPECT_EQ(hitterOwner.dealt, std::vector<float>{1500.0f}) << "min(5000, 3000) x 0.5";
    EXPECT_EQ(hitterOwner.bonuses, 1);
    EXPECT_EQ(hitterOwner.impactValues, std::vector<float>{1500.0f}) << "the impact's value is the credit it earned";
    ASSERT_EQ(race.pushed.size(), 2u);
    EXPECT_EQ(race.pushed[0].type, 5);
    EXPECT_EQ(race.pushed[0].first, self);
    EXPECT_EQ(race.pushed[1].first, hitter);
    // No tutorial vehicle is set yet, so the same hit posts race events but no tutorial event.
    EXPECT_TRUE(race.tutored.empty());

    // A trailer hits: its tower takes the credit and the event.
    ImpactOwner trailer_owner(kVehiclePlayer_Passive);
    CVehicle* trailer = NewVehicle("Trailer", &trailer_owner);
    // The trailer has its own passive owner, so whatever reaches `hitterOwner` below must have
    // come through this link.
    ASSERT_TRUE(hitter->LinkTowedVehicle(trailer));
    hitterOwner.dealt.clear();
    race.pushed.clear();
    race.tutorial = hitter;
    Queued(Impact(5000.0f, trailer));
    EXPECT_EQ(hitterOwner.dealt.size(), 1u);
    ASSERT_EQ(race.pushed.size(), 2u);
    EXPECT_EQ(race.pushed[1].first, hitter);
    ASSERT_EQ(race.tutored.size(), 1u) << "the tutorial hears only of its own vehicle";
    EXPECT_EQ(race.tutored[0].first, hitter);

    // A computer hitter, or a hitter to blame, is credited nothing; a race without a queue posts nothing.
    hitterOwner.dealt.clear();
    VehicleCollisionRecord blamed = Impact(5000.0f, hitter);
    // Two separate conditions are tested in one hit: the blame takes away the credit, and the
    // missing queue stops the events.
    blamed.blame = 0.5f;
    race.events = false;
    race.pushed.clear();
    Queued(blamed);
    EXPECT_TRUE(hitterOwner.dealt.empty());
    EXPECT_TRUE(race.pushed.empty());
}

TEST_F(VehicleImpactTest, TwoVehiclesPostOneHitEventByTheLowerBodyIdentifier) {
    QV::Lump lump_a("a"), lump_b("b");
    // The self vehicle gets the lower identifier, 7 against 9, so it is the one expected to post
    // the shared event.
    for (auto [lump, vehicle, uid] : {std::tuple{&lump_a, self, 7u}, std::tuple{&lump_b, hitter, 9u}}) {
        // The owner type packs two values: the kind of owner in the low byte and the sub-kind in
        // the byte above it.
        lump->ownerType = kLumpOwner_Vehicle | (kLumpSubKind_VehicleBody << 8);
        lump->owner = vehicle;
        lump->uid = uid;
    }
    qvPhysicsObject body_a, body_b;
    body_a.lump = &lump_a;
    body_b.lump = &lump_b;
    const qvV3 point{0, 0.5f, 2.0f};
    const auto report = [&](qvPhysicsObject* mine, qvPhysicsObject* theirs) {
        VehicleCollisionReport r;
        r.selfBody = mine;
        r.otherBody = theirs;
        r.points = &point;
        r.count = 1;
        r.normal = {0, 0, -1};
        r.force = 5000.0f;
        return r;
    };
    // One contact is reported twice, once from each body's side, and both reports are handled.
    // Without the identifier rule the hit would be posted twice.
    VehicleDamage_HandleCollision(self, report(&body_a, &body_b));
    VehicleDamage_HandleCollision(hitter, report(&body_b, &body_a));
    int hits = 0;
    for (const auto& event : race.pushed) {
        // Handling a hit posts events of other types as well, so only type 2, the event that names
        // both vehicles, is counted.
        if (event.type != 2) continue;
        ++hits;
        EXPECT_EQ(event.first, self);
        EXPECT_EQ(event.second, hitter);
    }
    EXPECT_EQ(hits, 1);
    EXPECT_EQ(selfOwner.noted, std::vector<IVehicleOwner*>{&hitterOwner}) << "the drivers note each other";
    EXPECT_EQ(VehicleDamage_HitThisStep(self), true);
    // Nothing is reset by hand: moving the clock on by 40 ms is enough for the earlier hit to stop
    // counting as this step's.
    qv_Time_SetMechanicsMs(qv_Time_GetMechanicsMs() + 40);
    EXPECT_EQ(VehicleDamage_HitThisStep(self), false);
    body_a.lump = nullptr;
    body_b.lump = nullptr;
}

TEST_F(VehicleImpactTest, AWreckingBallWithAutoDeleteIsSwitchedOffByItsHitAndOneWithoutStays) {
    CrushTestController crush;
    CrushTest_Construct(&crush, nullptr);
    // The handler reaches the controller through the race, so it must be set before the first hit.
    race.crush = &crush;
    QV::Lump lump_a("a");
    lump_a.ownerType = kLumpOwner_Vehicle | (kLumpSubKind_VehicleBody << 8);
    lump_a.owner = self;
    qvPhysicsObject body_a;
    body_a.lump = &lump_a;
    const qvV3 point{0, 0.5f, 2.0f};
    // Each pass adds a new ball, so the second result does not depend on the ball already hit in
    // the first.
    for (const std::uint8_t auto_delete : {std::uint8_t{0}, std::uint8_t{1}}) {
        const std::int32_t index = WreckingBall_Add(&crush, 1, auto_delete, kWreckingBall_Sphere, 0.5f, 1.0f, 100.0f, nullptr, true);
        QV::Lump* ball = WreckingBall_GetLump(&crush, index);
        ASSERT_NE(ball, nullptr);
        ASSERT_NE(ball->physicsObject, nullptr);
        VehicleCollisionReport r;
        r.selfBody = &body_a;
        r.otherBody = ball->physicsObject;
        r.points = &point;
        r.count = 1;
        r.normal = {0, 0, -1};
        r.force = 5000.0f;
        VehicleDamage_HandleCollision(self, r);
        // The flag is read straight after the hit, with no update in between, so the ball must be
        // switched off during the handling itself.
        EXPECT_EQ((ball->flags & QV::Lump::ACTIVE) != 0, auto_delete == 0) << "auto delete " << int{auto_delete};
    }
    body_a.lump = nullptr;
    // The controller is a local of this test, so the race lets go of it before it is destroyed.
    race.crush = nullptr;
}

// Every reported impact on a local human's car rumbles its pad with the report's force, whether or not it
// goes on to do damage; no other driver's car rumbles a pad.
TEST_F(VehicleImpactTest, ALocalHumansCarRumblesItsPadWithEveryImpactsForce) {
    ImpactOwner computer(kVehiclePlayer_Computer);
    CVehicle* other = NewVehicle("Computer", &computer);
    struct Case {
        CVehicle* car;
        ImpactOwner* owner;
        float force;
        bool rumbles;
    };
    // A force of 10 is far below both damage gates and still has to rumble, so the rumble must
    // come before the thresholds are applied.
    for (const Case& c : {Case{self, &selfOwner, 2000.0f, true}, Case{self, &selfOwner, 10.0f, true},
                          Case{other, &computer, 2000.0f, false}}) {
        c.owner->rumbles.clear();
        VehicleCollisionRecord record = Impact(c.force, hitter);
        // `Impact` fills in the fixture's own vehicle, so the record is pointed at the car of this
        // case.
        record.selfVehicle = c.car;
        VehicleDamage_ProcessImpact(c.car, &record);
        EXPECT_EQ(c.owner->rumbles, c.rumbles ? std::vector<float>{c.force} : std::vector<float>{}) << c.force;
    }
}

TEST_F(VehicleImpactTest, AComputerDriverIsConcussedAtTheDrawnChanceWithStrengthA) {
    AddLump("body");
    ImpactOwner computer(kVehiclePlayer_Computer);
    // `self` is replaced so that the records built by `Impact` name the computer's car, and
    // `vehicle` is set with it before the structure is loaded.
    vehicle = self = NewVehicle("Computer", &computer);
    ASSERT_EQ(Load("<ROOT name='body'/>"), 0);
    game->Concussion_MinImpact = 1000.0f;
    game->Concussion_MaxImpact = 3000.0f;
    // With both chances at 100 the draw cannot fail, so only the impact and the blame decide. The
    // strength is the impact's place in its range: (2500 - 1000) / (3000 - 1000) = 0.75.
    game->Concussion_MinChance = 100.0f;
    game->Concussion_MaxChance = 100.0f;
    VehicleDamage_TestConcussion(self, Impact(2500.0f, hitter));
    EXPECT_EQ(computer.concussions, std::vector<float>{0.75f});
    VehicleDamage_TestConcussion(self, Impact(500.0f, hitter));
    EXPECT_EQ(computer.concussions.size(), 1u) << "below the least impact";
    VehicleCollisionRecord blamed = Impact(2500.0f, hitter);
    blamed.blame = 0.1f;
    VehicleDamage_TestConcussion(self, blamed);
    EXPECT_EQ(computer.concussions.size(), 1u) << "a driver to blame";
    game->Concussion_MinChance = 0.0f;
    game->Concussion_MaxChance = 0.0f;
    VehicleDamage_TestConcussion(self, Impact(2500.0f, hitter));
    EXPECT_EQ(computer.concussions.size(), 1u) << "no chance";
    // The draw comes from the root part's seed: the same time and seed concuss alike.
    game->Concussion_MaxChance = 50.0f;
    std::vector<float> first, second;
    for (std::vector<float>* run : {&first, &second}) {
        computer.concussions.clear();
        // Both runs start from the same seed state and the clock stands still, so their draws must
        // match one by one.
        Root()->seedTime = -1;
        for (int i = 0; i < 20; ++i) VehicleDamage_TestConcussion(self, Impact(2500.0f, hitter));
        *run = computer.concussions;
    }
    EXPECT_EQ(first, second);
    // The count must lie strictly between 0 and 20. If the seed did not move on between draws, all
    // twenty would come out alike and give one of those two ends.
    EXPECT_GT(first.size(), 0u);
    EXPECT_LT(first.size(), 20u);
}

}  // namespace

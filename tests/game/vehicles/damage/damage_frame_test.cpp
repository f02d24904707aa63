// The vehicle's damage frame: the parts a collision reaches (patch and ray tests, faked patches, the plane
// part list's closeness), the whole-body decision, the per-frame update and its crush clamp, the crumple
// budget, the whole-body requests, settling, the structure update and repairs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/content/lump/qv_Lump.h"
#include "engine/maths/forms/qv_Form.h"
#include "engine/maths/forms/qv_Shape.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/physics/core/qv_PhysicsBody.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/system/time/qv_TimerMechanics.h"
#include "game/vehicles/damage/DamageRecording.h"
#include "game/vehicles/damage/VehicleCollision.h"
#include "game/vehicles/damage/LumpOwnership.h"
#include "game/vehicles/damage/VehicleDamage.h"
#include "game/vehicles/damage/VehicleWeaponHits.h"
#include "game/vehicles/structure/model/CCarStructure.h"
#include "game/vehicles/structure/shape/CCrumpleModel.h"
#include "game/vehicles/structure/model/CVehiclePart.h"
#include "game/vehicles/structure/model/PartFrames.h"
#include "game/vehicles/structure/model/PartList.h"
#include "game/vehicles/car/IVehicleOwner.h"
#include "crumple_TestSupport.h"

namespace {

using qv_crumple_test::CrumpleModelTest;
using qv_crumple_test::BoxMesh;
using qv_crumple_test::Mesh;
using qv_structure_test::ExpectNear;
using qv_vehicle_test::TestRace;

// A record of the points (self frame) with the normal; crush force and self vehicle as given.
VehicleCollisionRecord Hit(const std::vector<qvV3>& points, const qvV3& normal, float crush_force,
                              CVehicle* self) {
    VehicleCollisionReport report;
    report.points = points.data();
    report.count = static_cast<int>(points.size());
    report.normal = normal;
    report.force = 1000.0f;
    VehicleCollisionRecord record;
    EXPECT_TRUE(VehicleCollision_Init(&record, nullptr, report));
    record.crushForce = crush_force;
    record.selfVehicle = self;
    record.generalCrushForceFactor = 1.0f;
    record.finalForceToIgnore = 0.0001f;
    return record;
}

// Two bodies at the origin, unturned: the reporting body and this car, the other body of its report.
struct FrontReport {
    qvPhysicsObject self{}, other{};
    VehicleCollisionRecord record = Hit({{0, 0, 0}}, {0, 0, 1}, 0.0f, nullptr);
    // The report's normal, turned into this car, points from the contact along -z into the car.
    explicit FrontReport(const qvV3& contact) {
        qv_M34_SetIdentity(&self.worldMatrix);
        qv_M34_SetIdentity(&other.worldMatrix);
        record.selfBody = &self;
        record.otherBody = &other;
        record.otherContactCentre = contact;
    }
};

// A square patch of half side h at depth z (in the xy plane), pushed along -z (a front hit).
std::vector<qvV3> Square(float cx, float cy, float z, float h) {
    return {{cx - h, cy - h, z}, {cx + h, cy - h, z}, {cx + h, cy + h, z}, {cx - h, cy + h, z}};
}

class DamageFrameTest : public CrumpleModelTest {
protected:
    void SetUp() override {
        CrumpleModelTest::SetUp();
        qv_Time_SetMechanicsMs(100000);
        Vehicles_SetRace(&race);
    }
    void TearDown() override {
        Vehicles_SetRace(nullptr);
        Damage_Enable();
        CrumpleModelTest::TearDown();
    }
    // A crushable body 2 wide, 1 high and 4 long about the origin (front at z = 2), a crushable bonnet at
    // the front and a solid roof.
    void LoadCar() {
        AddMeshLump("body", BoxMesh({{-1, 0, -2}, {1, 1, 2}}));
        AddMeshLump("bonnet", BoxMesh({{-0.8f, 0.9f, 1.0f}, {0.8f, 1.1f, 1.9f}}));
        AddMeshLump("roof", BoxMesh({{-0.8f, 1.0f, -1.0f}, {0.8f, 1.2f, 0.5f}}));
        ASSERT_EQ(Load("<ROOT name='body'>CDamageParameters:Set_Crushability(1)"
                       "<PART name='bonnet'>CDamageParameters:Set_Crushability(1)</PART>"
                       "<PART name='roof'/></ROOT>"),
                  0);
        CarStructure_BuildPartLists(&Structure());
        Structure().rootBox = {{-1, 0, -2}, {1, 1, 2}};
        Structure().crushLimits = {{-10, -10, -10}, {10, 10, 10}};
    }
    int Pending(const char* part) {
        int total = 0;
        for (const CCrumplePoint* p : Crumple(part)->points) total += p->pendingCount;
        return total;
    }
    void ClearPending() {
        for (const char* name : {"body", "bonnet"}) {
            for (CCrumplePoint* p : Crumple(name)->points) {
                p->pendingCount = 0;
                p->pending = {};
            }
        }
    }
    TestRace race;
};

// ---- Parts reached by a collision ----------------------------------------------------------------------------

TEST_F(DamageFrameTest, ClosenessFallsFromTheNearestToTheFarthestDistanceAndEqualDistancesDoNotDivide) {
    LoadCar();
    game->Damage_DistanceFromCollisionPlaneForMaxImpact = 0.1f;
    game->Damage_DistanceFromCollisionPlaneForMinImpact = 0.3f;
    CVehiclePart* body = Part("body");  // car box z -2..2
    const qvV3 n{0, 0, -1};
    // The plane (normal -z) lies at z = -offset; h is how far the body's front face (z = 2) lies behind it.
    struct Case {
        float offset;
        float expected;
    } cases[] = {
        {-2.0f, 1.0f},  // the plane on the front face: h = 0
        {-1.8f, 1.0f},  // inside the car: h below 0 counts as 0
        {-2.2f, 0.5f},  // 0.2 in front of it: halfway between 0.1 and 0.3
        {-2.3f, 0.0f},  // at the far distance
    };
    for (const Case& c : cases) EXPECT_NEAR(PlaneParts_Closeness(body, n, c.offset), c.expected, 1e-5f) << c.offset;
    game->Damage_DistanceFromCollisionPlaneForMinImpact = 0.1f;
    EXPECT_EQ(PlaneParts_Closeness(body, n, -2.05f), 1.0f);
    EXPECT_EQ(PlaneParts_Closeness(body, n, -2.2f), 0.0f);
}

TEST_F(DamageFrameTest, APatchAddsThePartsItsEdgesTouchOrItsOutlineHoldsAndNeverAGoneOne) {
    LoadCar();
    game->Damage_MinPlaneDistanceFactorWorthProcessing = 0.1f;
    CVehiclePart* bonnet = Part("bonnet");  // x -0.8..0.8, y 0.9..1.1, z 1..1.9
    const auto added = [&](const std::vector<qvV3>& points) {
        PlanePartList list;
        VehiclePart_PatchTest(bonnet, &list, Hit(points, {0, 0, -1}, 100.0f, vehicle));
        return list.Size();
    };
    EXPECT_EQ(added(Square(0.8f, 1.0f, 1.9f, 0.1f)), 1u) << "an edge crosses the bonnet's box";
    EXPECT_EQ(added(Square(0.0f, 1.0f, 1.9f, 3.0f)), 1u) << "inside a four-edged outline";
    EXPECT_EQ(added({{-3, 1, 1.9f}, {3, 1, 1.9f}}), 1u) << "a line through the box";
    {
        // The outline test needs more than two edges: with two, a box inside the patch touching neither
        // is left out.
        VehicleCollisionRecord two = Hit(Square(0.0f, 1.0f, 1.9f, 3.0f), {0, 0, -1}, 100.0f, vehicle);
        two.edgeCount = 2;
        PlanePartList list;
        VehiclePart_PatchTest(bonnet, &list, two);
        EXPECT_EQ(list.Size(), 0u);
    }
    EXPECT_EQ(added(Square(0.8f, 1.0f, 2.5f, 0.1f)), 0u) << "too far behind the contact plane to be worth it";
    bonnet->detached = 1;
    EXPECT_EQ(added(Square(0.8f, 1.0f, 1.9f, 0.1f)), 0u) << "detached";
    bonnet->detached = 0;
    bonnet->split.state = kPartSplitState_OtherVehicle;
    EXPECT_EQ(added(Square(0.8f, 1.0f, 1.9f, 0.1f)), 0u) << "with the other half of the car";
}

TEST_F(DamageFrameTest, AContactThatReachesNoPartIsFakedIntoAPatchAndTriedAgain) {
    LoadCar();
    game->Damage_MaxCrumpleObjectCrushForce = 100000.0f;
    game->Damage_FakedCollisionSize = 1.5f;
    // A single point just beside the body whose ray along the normal misses every box: the faked square
    // around it reaches the body.
    const VehicleCollisionRecord point = Hit({{1.4f, 0.5f, 2.0f}}, {0, 0, -1}, 5000.0f, vehicle);
    VehicleDamage_CrushRecord(vehicle, point);
    EXPECT_GT(Pending("body"), 0) << "crushed through the faked patch";

    // Far from the car even the faked patch reaches nothing; a faked record is crushed all the same, so
    // the retry ends.
    ClearPending();
    const VehicleCollisionRecord far = Hit(Square(20.0f, 0.5f, 2.0f, 0.2f), {0, 0, -1}, 5000.0f, vehicle);
    VehicleDamage_CrushRecord(vehicle, far);
    EXPECT_EQ(Pending("body") + Pending("bonnet"), 0);

    // A car whose crumple part list is not built crushes nothing at all.
    ClearPending();
    Structure().partLists[0].built = 0;
    VehicleDamage_CrushRecord(vehicle, Hit(Square(0.0f, 0.5f, 2.0f, 0.3f), {0, 0, -1}, 5000.0f, vehicle));
    EXPECT_EQ(Pending("body"), 0);
}

TEST_F(DamageFrameTest, TheNearestPartTheSegmentHitsGivesItsOffensiveItem) {
    LoadCar();
    int blade = 0, spike = 0;
    Part("bonnet")->weapons = {&blade, &spike};
    // The other body hit this car from the front, in front of the bonnet, above the body.
    FrontReport front({0.0f, 1.05f, 2.5f});
    VehicleCollisionRecord& report = front.record;
    std::vector<void*> items;
    VehicleDamage_FindOffensiveItem(vehicle, report, 1, &items);
    ASSERT_EQ(items.size(), 1u) << "the bonnet is nearer than the body";
    EXPECT_EQ(items[0], &spike);
    VehicleDamage_FindOffensiveItem(vehicle, report, 0, &items);
    EXPECT_EQ(items, std::vector<void*>{&blade});
    report.otherContactCentre = {0.0f, 5.0f, 2.5f};  // above the car: nothing within parameter 1
    VehicleDamage_FindOffensiveItem(vehicle, report, 1, &items);
    EXPECT_TRUE(items.empty());
    report.otherBody = nullptr;
    VehicleDamage_FindOffensiveItem(vehicle, report, 1, &items);
    EXPECT_TRUE(items.empty()) << "no other body";
}

// A part swinging on its joint is met where its own body's shape is, not where its place on the car is.
TEST_F(DamageFrameTest, AJointedPartIsMetAtItsOwnBodysShape) {
    LoadCar();
    int spike = 0;
    CVehiclePart* bonnet = Part("bonnet");
    bonnet->weapons = {nullptr, &spike};
    FrontReport front({0.0f, 1.05f, 2.5f});  // in front of the bonnet's place on the car
    VehicleCollisionRecord& report = front.record;
    qvShape* shape = qv_Shape_Create(QV_FORM_NULL);
    qvForm* form = qv_Form_CreateBoxFromBounds({{-0.8f, 3.0f, 1.0f}, {0.8f, 3.2f, 1.9f}});
    shape->AppendForm(form);
    form->Release();
    shape->UpdateBounds(true);
    qv_Lump_CreatePhysics(bonnet->lump, shape, nullptr);
    shape->Release();
    struct Case {
        const char* what;
        bool jointed;
        bool inWorld;
        float height;
        bool met;
    };
    for (const Case& c : {Case{"an attached part is met at its place on the car", false, false, 1.05f, true},
                          Case{"a part shut on its hinge is met at its place on the car", true, false, 1.05f, true},
                          Case{"a swinging part is not met where it was", true, true, 1.05f, false},
                          Case{"a swinging part is met at its body's shape", true, true, 3.1f, true}}) {
        bonnet->jointedKnown = 1;
        bonnet->jointed = c.jointed ? 1 : 0;
        if (c.inWorld && !bonnet->lump->physicsObject->world) {
            ASSERT_EQ(qv_Physics_AddToWorld(world, bonnet->lump, nullptr, nullptr, 0), 0);
        }
        report.otherContactCentre.y = c.height;
        std::vector<void*> items;
        VehicleDamage_FindOffensiveItem(vehicle, report, 1, &items);
        EXPECT_EQ(items, c.met ? std::vector<void*>{&spike} : std::vector<void*>{}) << c.what;
    }
    bonnet->jointed = 0;
    qv_Physics_RemoveFromWorld(bonnet->lump, ~0u);
    qv_Lump_DestroyPhysics(bonnet->lump, true);
}

// The weapons of the rammer's offensive item nearest the contact answer a multiplier: above 1 it magnifies
// the victim's damage, at or below 1 it changes nothing. They see the rammer, its victim and the contact in
// the world.
struct WeaponHitSeen {
    void* item = nullptr;
    CVehicle* attacker = nullptr;
    CVehicle* target = nullptr;
    qvV3 location{};
    float answer = 1.0f;
    int calls = 0;
};
WeaponHitSeen g_weaponHit;
float SeeWeaponHit(void* item, CVehicle* attacker, CVehicle* target, const qvV3& location) {
    g_weaponHit.item = item;
    g_weaponHit.attacker = attacker;
    g_weaponHit.target = target;
    g_weaponHit.location = location;
    ++g_weaponHit.calls;
    return g_weaponHit.answer;
}

TEST_F(DamageFrameTest, TheRammersOffensiveItemMagnifiesTheDamageByWhatItsWeaponsAnswer) {
    LoadCar();
    game->Damage_MinVelocityChangeFromCollision = 0.0f;
    game->Damage_ImpactIgnoreThreshold = 0.0f;
    // The rammer is the loaded car, its bonnet armed against vehicles; the victim a plain box car.
    constexpr std::uint32_t kBody = kLumpOwner_Vehicle | (kLumpSubKind_VehicleBody << 8);
    int spike = 0;
    Part("bonnet")->weapons = {nullptr, &spike};
    vehicle->GetRig().SetUp(ModelLump({{-1, 0, -2}, {1, 1, 2}}), nullptr);
    CVehicle* victim = NewVehicle("Victim");
    victim->GetRig().SetUp(ModelLump({{-1, -0.5f, -2}, {1, 0.5f, 2}}), nullptr);
    for (CVehicle* car : {vehicle, victim}) {
        car->GetVehicleLump()->ownerType = kBody;
        car->GetVehicleLump()->owner = car;
        qv_M34_SetIdentity(&car->GetBody()->worldMatrix);
    }
    victim->GetBody()->worldMatrix.m[3][2] = 10.0f;  // the victim stands 10 m ahead
    VehicleWeaponHits_SetHook(&SeeWeaponHit);
    struct Case {
        const char* what;
        qvV3 otherPoint;  // the contact in the rammer's frame
        float answer;
        int calls;
        float damage;
    } cases[] = {
        {"the bonnet's weapons magnify", {0.0f, 1.05f, 2.5f}, 3.0f, 1, 3000.0f},
        {"an answer below 1 lessens nothing", {0.0f, 1.05f, 2.5f}, 0.5f, 1, 1000.0f},
        {"no offensive item near the contact", {0.0f, 5.0f, 2.5f}, 3.0f, 0, 1000.0f},
    };
    for (const Case& c : cases) {
        g_weaponHit = {};
        g_weaponHit.answer = c.answer;
        const std::vector<qvV3> points{{0.0f, 0.0f, -2.0f}};  // the victim's rear
        const std::vector<qvV3> other_points{c.otherPoint};
        VehicleCollisionReport report;
        report.points = points.data();
        report.otherPoints = other_points.data();
        report.count = 1;
        report.normal = {0, 0, 1};  // into the victim, from behind
        report.force = 1000.0f;
        report.selfBody = victim->GetBody();
        report.otherBody = vehicle->GetBody();
        VehicleCollisionRecord record;
        ASSERT_TRUE(VehicleCollision_Init(&record, &victim->structure, report)) << c.what;
        ASSERT_TRUE(VehicleCollision_Attribute(&record, &victim->structure)) << c.what;
        EXPECT_EQ(g_weaponHit.calls, c.calls) << c.what;
        EXPECT_FLOAT_EQ(record.damageAmount, c.damage) << c.what;
        if (c.calls == 0) continue;
        EXPECT_EQ(g_weaponHit.item, &spike) << c.what;
        EXPECT_EQ(g_weaponHit.attacker, vehicle) << c.what;
        EXPECT_EQ(g_weaponHit.target, victim) << c.what;
        EXPECT_FLOAT_EQ(g_weaponHit.location.z, 8.0f) << c.what;
    }
    VehicleWeaponHits_SetHook(nullptr);
}

// ---- The whole-body decision ----------------------------------------------------------------------------------

class WholeBodyDecisionTest : public DamageFrameTest {
protected:
    void SetUp() override {
        DamageFrameTest::SetUp();
        LoadCar();
        game->Damage_WholeBodyDeformationThreshold = 6000.0f;
        game->SplittingImpact_ForceThreshold = 1e9f;
        game->Damage_GetMinFramesBetweenWBD = 3;
        game->Damage_BananaThicknessThreshold = 0.6f;  // the car is half as wide as it is long
    }
    WholeBodyDecision Decide(const std::vector<VehicleCollisionRecord>& records) {
        vehicle->collisions = records;
        return VehicleDamage_DecideWholeBody(vehicle, vehicle);
    }
};

TEST_F(WholeBodyDecisionTest, SmallImpactsMakeNoRequestButAreStillCrushedAtTheirContacts) {
    game->Damage_MaxCrumpleObjectCrushForce = 1e6f;
    const VehicleCollisionRecord small = Hit(Square(0, 0.5f, 2.0f, 0.3f), {0, 0, -1}, 5000.0f, vehicle);
    EXPECT_EQ(Decide({small}).request, WholeBodyRequest::None);
    const std::int32_t before = vehicle->lastDamageTime;
    VehicleDamage_ProcessCollisions(vehicle, vehicle);
    EXPECT_EQ(vehicle->lastDamageTime, before) << "no whole-body request ran";
    EXPECT_GT(Pending("body"), 0);

    // Crush forces above 75000 are clamped before crushing.
    vehicle->collisions = {Hit(Square(0, 0.5f, 2.0f, 0.3f), {0, 0, -1}, 90000.0f, nullptr)};
    VehicleDamage_ProcessCollisions(vehicle, vehicle);
    EXPECT_EQ(vehicle->collisions[0].crushForce, kDamageMaxCrushForce);
}

TEST_F(WholeBodyDecisionTest, OppositeBigImpactsCloseTogetherAskForATotalConcertinaOncePerGap) {
    const VehicleCollisionRecord front = Hit(Square(0, 0.5f, 2.0f, 0.3f), {0, 0, -1}, 20000.0f, vehicle);
    const VehicleCollisionRecord back = Hit(Square(0.1f, 0.5f, -2.0f, 0.3f), {0, 0, 1}, 18000.0f, vehicle);
    const WholeBodyDecision decision = Decide({front, back});
    EXPECT_EQ(decision.request, WholeBodyRequest::TotalConcertina);
    EXPECT_EQ(decision.record, &vehicle->collisions[0]) << "B is the bigger";
    EXPECT_FLOAT_EQ(decision.summedForce, 38000.0f);
    EXPECT_TRUE(VehicleDamage_RunWholeBody(vehicle, decision));
    EXPECT_EQ(vehicle->lastDamageTime, qv_Time_GetMechanicsMs());
    // Within 40 x 3 ms of it nothing more; just past the gap again.
    qv_Time_SetMechanicsMs(qv_Time_GetMechanicsMs() + 120);
    EXPECT_EQ(Decide({front, back}).request, WholeBodyRequest::None);
    qv_Time_SetMechanicsMs(qv_Time_GetMechanicsMs() + 1);
    EXPECT_EQ(Decide({front, back}).request, WholeBodyRequest::TotalConcertina);
}

TEST_F(WholeBodyDecisionTest, ASplittableCarTakesTheSplitTestFirstAndAHitTooWeakToSplitItEndsTheDecision) {
    CVehicle* twin = NewVehicle("SPLIT_HALF_Racer");
    vehicle->partner = twin;
    twin->partner = vehicle;
    twin->isHalf = 1;
    const VehicleCollisionRecord side = Hit({{-1.0f, 0.5f, 0.2f}}, {1, 0, 0}, 20000.0f, vehicle);
    const std::uint32_t seed = Structure().seed;
    const WholeBodyDecision decision = Decide({side});
    EXPECT_TRUE(decision.split) << "below the split threshold the test answers true";
    EXPECT_EQ(decision.request, WholeBodyRequest::None);
    EXPECT_EQ(Structure().seed, seed) << "nothing is drawn after the split test answered";
    const std::int32_t before = vehicle->lastDamageTime;
    EXPECT_TRUE(VehicleDamage_RunWholeBody(vehicle, decision));
    EXPECT_EQ(vehicle->lastDamageTime, before) << "no deformation";
    EXPECT_EQ(vehicle->split, 0);
    vehicle->partner = nullptr;
}

TEST_F(WholeBodyDecisionTest, ASideHitBendsALongCarInTheMiddleAndTwistsItNearAnEnd) {
    // A single point on the left side (normal +x into the car): N = x, A = z (the long axis), L = y.
    const auto side = [&](float z) { return Hit({{-1.0f, 0.5f, z}}, {1, 0, 0}, 20000.0f, vehicle); };
    const WholeBodyDecision middle = Decide({side(0.2f)});
    EXPECT_EQ(middle.request, WholeBodyRequest::Banana);
    EXPECT_EQ(middle.axisA, 2);
    EXPECT_EQ(middle.axisL, 1);
    EXPECT_EQ(middle.width, 0.0f) << "a single point bends with V = 0";

    // pos = (1.6 + 2) / 4 = 0.9 > 1 - 0.25: a twist about n x y = -z... with the signs of L and A.
    game->Damage_MaxTwistForce = 40000.0f;
    game->Damage_MaxTwistAngle = 30.0f;
    const WholeBodyDecision end = Decide({side(1.6f)});
    ASSERT_EQ(end.request, WholeBodyRequest::Twist);
    ExpectNear(end.axis, {0, 0, 1});  // (1, 0, 0) x (0, 1, 0)
    // 30 x 20000 / 40000 = 15; the contact's L (y 0.5 of 0..1) is not above the middle; pos > 0.5 puts the
    // pivot on min z and keeps the sign.
    EXPECT_FLOAT_EQ(end.angle, 15.0f);
    ExpectNear(end.pivot, {0.0f, 0.5f, -2.0f});
    const WholeBodyDecision rear = Decide({side(-1.6f)});
    EXPECT_FLOAT_EQ(rear.angle, -15.0f) << "near the other end: pivot on max z, angle turned";
    ExpectNear(rear.pivot, {0.0f, 0.5f, 2.0f});
}

TEST_F(WholeBodyDecisionTest, TheRandomBranchDrawsFromTheStructuresSeedTheSameEveryRun) {
    // A front hit on a thick car is no banana: the random choice between an auxiliary banana and a
    // progressive concertina, from the structure's generator.
    const VehicleCollisionRecord front = Hit(Square(0, 0.5f, 2.0f, 0.3f), {0, 0, -1}, 20000.0f, vehicle);
    std::vector<WholeBodyRequest> first, second;
    for (std::vector<WholeBodyRequest>* run : {&first, &second}) {
        Structure().seedTime = -1;  // seeded afresh from the same time and lump
        for (int i = 0; i < 12; ++i) run->push_back(Decide({front}).request);
    }
    EXPECT_EQ(first, second);
    for (WholeBodyRequest r : first) {
        EXPECT_TRUE(r == WholeBodyRequest::AuxBanana || r == WholeBodyRequest::ProgressiveConcertina);
    }
    game->Damage_PercentageChanceOfBananaNotConcertina = 0.0f;
    EXPECT_EQ(Decide({front}).request, WholeBodyRequest::ProgressiveConcertina);
    game->Damage_PercentageChanceOfBananaNotConcertina = 100.0f;
    EXPECT_EQ(Decide({front}).request, WholeBodyRequest::AuxBanana);
}

TEST_F(WholeBodyDecisionTest, AFlatModelBoxMakesNoRequest) {
    Structure().rootBox = {{-1, 0, -2}, {1, 0, 2}};
    EXPECT_EQ(Decide({Hit({{-1.0f, 0.0f, 0.0f}}, {1, 0, 0}, 20000.0f, vehicle)}).request, WholeBodyRequest::None);
}

// ---- Whole-body requests ----------------------------------------------------------------------------------------

TEST_F(DamageFrameTest, TheForceFactorHasNoLowerLimitAndTheRequestKeepsAtMost75000) {
    LoadCar();
    game->Damage_WholeBodyDeformationThreshold = 6000.0f;
    EXPECT_FLOAT_EQ(WholeBody_ForceFactor(500000.0f, 200000.0f, 0.15f, 1.0f), 1.0f);
    EXPECT_LT(WholeBody_ForceFactor(3000.0f, 200000.0f, 0.15f, 1.0f), 0.15f);
    const VehicleCollisionRecord front = Hit(Square(0, 0.5f, 2.0f, 0.3f), {0, 0, -1}, 20000.0f, vehicle);
    const WholeBodyPlanePush request =
        WholeBody_BuildProgressiveConcertina(front, Structure().rootBox, 90000.0f, 1.0f);
    EXPECT_EQ(request.force, 75000.0f);
    const float f = WholeBody_ForceFactor(90000.0f, game->Damage_MaxProgressiveConcertinaForce,
                                          game->Damage_MinProgressiveConcertinaFactor,
                                          game->Damage_MaxProgressiveConcertinaFactor);
    const float g = game->Damage_MinProgressiveConcertinaImpact +
                    (game->Damage_MaxProgressiveConcertinaImpact - game->Damage_MinProgressiveConcertinaImpact) * f;
    // The box's extent about the front plane is its length, 4.
    EXPECT_FLOAT_EQ(request.push.falloff[1], 4.0f * g);
    EXPECT_EQ(request.push.invert, 1);
}

TEST_F(DamageFrameTest, ATotalConcertinaMovesItsPlaneToTheMiddleOfTheBox) {
    LoadCar();
    const VehicleCollisionRecord front = Hit(Square(0, 0.5f, 2.0f, 0.3f), {0, 0, -1}, 20000.0f, vehicle);
    const WholeBodyPlanePush request = WholeBody_BuildTotalConcertina(front, Structure().rootBox, 20000.0f, 1.0f);
    // The contact plane at z = 2 facing -z: the deepest corner 4 behind it, the plane moved 2 in.
    EXPECT_FLOAT_EQ(request.push.offset, -2.0f + 2.0f);
    EXPECT_FLOAT_EQ(request.push.falloff[0], -2.0f);
    EXPECT_FLOAT_EQ(request.push.falloff[1], 2.0f);
    ExpectNear(request.push.direction, {0, 0, -1});
}

TEST_F(DamageFrameTest, ATwistTakesItsLengthAlongTheAxissDominantComponent) {
    LoadCar();
    const WholeBodyTwistRequest twist = WholeBody_BuildTwist(Structure(), 10.0f, {0.3f, 0.3f, 0.9f}, {0, 0.5f, 1.5f}, 1.0f);
    EXPECT_NEAR(qv_V3_Length(twist.twist.axis), 1.0f, 1e-6f);
    EXPECT_FLOAT_EQ(twist.twist.length, 3.5f) << "z: max(2 - 1.5, 1.5 + 2)";
}

TEST_F(DamageFrameTest, AWeaponsRequestOnAVehicleArmouredEnoughMovesNothingButBeginsEveryPart) {
    LoadCar();
    game->Damage_AntiWeaponsNoDamageDefenceFactor = 0.5f;  // a structure without characteristics defends 1.0
    const VehicleCollisionRecord front = Hit(Square(0, 0.5f, 2.0f, 0.3f), {0, 0, -1}, 20000.0f, vehicle);
    WholeBody_TotalConcertina(vehicle, front, Structure().rootBox, 40000.0f, -1.0f);
    EXPECT_EQ(Pending("body") + Pending("bonnet"), 0);
    EXPECT_EQ(Part("body")->crumpleBegun, 1);
    EXPECT_EQ(Part("bonnet")->crumpleBegun, 1);
    EXPECT_EQ(Structure().crushLimits.max.x, 10000.0f) << "no clamping while the whole body deforms";
    // Without the armour the same request pushes the front in.
    game->Damage_AntiWeaponsNoDamageDefenceFactor = 15.0f;
    WholeBody_TotalConcertina(vehicle, front, Structure().rootBox, 40000.0f, 1.0f);
    EXPECT_GT(Pending("body"), 0);
}

// ---- The frame, the queue and the budget ------------------------------------------------------------------------

TEST_F(DamageFrameTest, QueuedRecordsAreIgnoredWhileDamageIsOffAndTheFirstResetsTheCrumpleFlags) {
    LoadCar();
    const VehicleCollisionRecord hit = Hit(Square(0, 0.5f, 2.0f, 0.3f), {0, 0, -1}, 1000.0f, vehicle);
    Part("body")->crumpleBegun = 1;
    Damage_Disable();
    VehicleDamage_QueueCollision(vehicle, hit);
    EXPECT_TRUE(vehicle->collisions.empty());
    EXPECT_EQ(Part("body")->crumpleBegun, 1);
    Damage_Enable();
    VehicleDamage_QueueCollision(vehicle, hit);
    EXPECT_EQ(Part("body")->crumpleBegun, 0);
    Part("body")->crumpleBegun = 1;
    VehicleDamage_QueueCollision(vehicle, hit);
    EXPECT_EQ(Part("body")->crumpleBegun, 1) << "only the first of a frame resets";
    EXPECT_EQ(vehicle->collisions.size(), 2u);
    VehicleDamage_ProcessAndClearCollisions(vehicle, vehicle);
    EXPECT_TRUE(vehicle->collisions.empty());
}

TEST(CrumpleBudget, TakingFromAnEmptyBudgetFailsAndLeavesItEmpty) {
    std::int32_t budget = 2;
    EXPECT_TRUE(CrumpleBudget_Take(&budget));
    EXPECT_TRUE(CrumpleBudget_Take(&budget));
    EXPECT_FALSE(CrumpleBudget_Take(&budget));
    EXPECT_EQ(budget, 0);
    EXPECT_EQ(CrumpleBudget_RecordSize(3), 3 * 32 + 4);
}

TEST_F(DamageFrameTest, TheFramesUpdateCrushesCommitsAndEmptiesTheQueue) {
    LoadCar();
    game->Damage_MaxCrumpleObjectCrushForce = 1e6f;
    game->Damage_WholeBodyDeformationThreshold = 1e9f;
    game->SplittingImpact_ForceThreshold = 1e9f;
    VehicleDamage_QueueCollision(vehicle, Hit(Square(0, 0.5f, 2.0f, 0.3f), {0, 0, -1}, 30000.0f, vehicle));
    VehicleDamage_Update(vehicle, false);
    EXPECT_TRUE(vehicle->collisions.empty());
    EXPECT_GT(Part("body")->crushAmount, 0.0f) << "crushed, settled and committed in one frame";
    EXPECT_GT(vehicle->lastStructureTotal, 0.0f);
    EXPECT_STREQ(VehicleDamage_ThreadLabel(), "") << "the label lives only during the update";
}

// ---- Settling, the structure update and repair -----------------------------------------------------------------

struct ScheduleLog {
    std::vector<float> tolerances;
    std::vector<std::uint32_t> results;  // what each pass reports, in turn (then 0)
    int betweens = 0;
    int lasts = 0;
};

bool LoggedPass(float tolerance, std::uint32_t* flags, void* user) {
    auto* log = static_cast<ScheduleLog*>(user);
    const std::size_t i = log->tolerances.size();
    log->tolerances.push_back(tolerance);
    *flags = i < log->results.size() ? log->results[i] : 0;
    return true;
}

TEST(SettleSchedule, OnePassWithoutIterationsElseUpToTwoNPlusTwoWithAShrinkingTolerance) {
    const auto run = [](std::int32_t n, bool more, std::vector<std::uint32_t> results, ScheduleLog* log) {
        log->results = std::move(results);
        SettleSchedule schedule{n, more, 0.002f, 2.0f};
        return VehicleDamage_RunSettleSchedule(
            schedule, LoggedPass, [](void* u) { ++static_cast<ScheduleLog*>(u)->betweens; },
            [](void* u) { ++static_cast<ScheduleLog*>(u)->lasts; }, log);
    };
    ScheduleLog single;
    EXPECT_TRUE(run(0, true, {1, 1, 1}, &single));
    EXPECT_EQ(single.tolerances.size(), 1u);
    EXPECT_EQ(single.betweens, 1) << "the single pass's impulses are applied";

    ScheduleLog more;
    EXPECT_TRUE(run(3, true, std::vector<std::uint32_t>(20, 4), &more));
    ASSERT_EQ(more.tolerances.size(), 8u) << "2 x 3 + 2 passes at most";
    for (std::size_t i = 1; i < more.tolerances.size(); ++i) EXPECT_FLOAT_EQ(more.tolerances[i], more.tolerances[i - 1] * 2.0f);
    EXPECT_EQ(more.lasts, 1);

    ScheduleLog stops;
    EXPECT_TRUE(run(3, false, {1, 1, 0, 1}, &stops));
    EXPECT_EQ(stops.tolerances.size(), 3u) << "the first pass without flags ends it";
    ScheduleLog quiet;
    EXPECT_FALSE(run(3, false, {}, &quiet));
    EXPECT_EQ(quiet.tolerances.size(), 1u);
}

TEST_F(DamageFrameTest, ANetworkedRaceSettlesOnceAndAnUpdateWithoutChangesReportsMinusOne) {
    LoadCar();
    race.networked = true;
    EXPECT_EQ(VehicleDamage_MaxCrushIterations(), 0);
    race.networked = false;
    EXPECT_EQ(VehicleDamage_MaxCrushIterations(), game->Damage_MaxCrushIterations_Ideal);
    vehicle->lastStructureTotal = 0.25f;
    for (CVehiclePart* part : Structure().partLists[6].parts) part->crumpleModel->changed = false;
    EXPECT_EQ(VehicleDamage_UpdateStructure(vehicle, true, true), -1.0f);
    EXPECT_EQ(vehicle->lastStructureTotal, 0.25f);
}

TEST_F(DamageFrameTest, TheUpdateHandsInThePartsBoxOnlyWhenSomePartHasGeometry) {
    // Parts on bare lumps: no model, no bounds. The structure keeps its box and asks for no rebuild.
    AddLump("frame");
    AddLump("panel", Lump("frame"));
    ASSERT_EQ(Load("<ROOT name='frame'><PART name='panel'/></ROOT>"), 0);
    CarStructure_BuildPartLists(&Structure());
    const qvBox kept{{-1, 0, -2}, {1, 1, 2}};
    Structure().adjuster.pendingBox = kept;
    Structure().adjuster.rebuildPending = 0;
    VehicleDamage_UpdateStructure(vehicle, false, false);
    EXPECT_EQ(Structure().adjuster.pendingBox.min.z, kept.min.z);
    EXPECT_EQ(Structure().adjuster.pendingBox.max.y, kept.max.y);
    EXPECT_EQ(Structure().adjuster.rebuildPending, 0);

    // One part with a model: its box, with the bare root's origin, is the structure's new pending box.
    const qvBox panel{{-0.5f, 0.2f, 0.5f}, {0.5f, 0.4f, 1.5f}};
    VehiclePart_SetBounds(Part("panel"), panel);
    VehicleDamage_UpdateStructure(vehicle, false, false);
    EXPECT_EQ(Structure().adjuster.rebuildPending, 1);
    EXPECT_EQ(Structure().adjuster.pendingBox.min.y, 0.0f);
    EXPECT_EQ(Structure().adjuster.pendingBox.max.z, 1.5f);
}

// Records the charges the vehicle's player is asked for.
class ChargedOwner : public IVehicleOwner {
public:
    int GetPlayerKind() const override { return kVehiclePlayer_LocalHuman; }
    int GetSlotIndex() const override { return 0; }
    IVehicleDriver* GetDriver() const override { return nullptr; }
    bool HasFreeRepairs() const override { return false; }
    bool ChargeForRepair(int price, int reason) override {
        (void)reason;
        charges.push_back(price);
        return true;
    }
    std::vector<int> charges;
};

class RepairTest : public DamageFrameTest {
protected:
    void SetUp() override {
        DamageFrameTest::SetUp();
        vehicle = NewVehicle("Repaired", &owner);
        LoadCar();
        game->Damage_MaxCrumpleObjectCrushForce = 1e6f;
        game->CrumplingRepairRate = 0.01f;
        game->Damage_RepairPhasing = 4;
        Structure().repairSlot = 2;
    }
    // Crushes the front and commits it.
    void Crush() {
        VehicleDamage_CrushRecord(vehicle, Hit(Square(0, 0.5f, 2.0f, 0.3f), {0, 0, -1}, 30000.0f, vehicle));
        Part("body")->crumpleBegun = 1;
        VehicleDamage_UpdateStructure(vehicle, true, false);
        ASSERT_GT(Part("body")->crushAmount, 0.0f);
    }
    ChargedOwner owner;
};

TEST_F(RepairTest, ANetworkedRepairActsOnlyInItsOwnPhaseWithThePhasingsAmount) {
    Crush();
    race.networked = true;
    const float crushed = Part("body")->crushAmount;
    for (std::int32_t step = 0; step < 4; ++step) {
        qv_Time_SetMechanicsMs(400000 + step * kDamageFrameMs);
        const bool acted = VehicleDamage_Repair(vehicle, 1.0f, false);
        EXPECT_EQ(acted, step == 2) << step;
    }
    EXPECT_LT(Part("body")->crushAmount, crushed) << "the slot's step repaired";
    ASSERT_EQ(owner.charges.size(), 1u);
    EXPECT_EQ(owner.charges[0], 4) << "charged for four times the amount (price 1 per unit)";
}

TEST_F(RepairTest, OutsideNetworkedRacesEveryCallRepairsAndAFullRepairIsFree) {
    Crush();
    for (std::int32_t step = 0; step < 3; ++step) {
        qv_Time_SetMechanicsMs(400000 + step * kDamageFrameMs);
        EXPECT_TRUE(VehicleDamage_Repair(vehicle, 2.0f, false));
    }
    EXPECT_EQ(owner.charges, (std::vector<int>{2, 2, 2}));
    owner.charges.clear();
    EXPECT_TRUE(VehicleDamage_Repair(vehicle, 0.0f, true));
    EXPECT_TRUE(owner.charges.empty());
    EXPECT_EQ(Part("body")->crushAmount, 0.0f) << "everything back at rest";
    // An amount of 0 without full moves nothing and charges nothing.
    Crush();
    const float crushed = Part("body")->crushAmount;
    EXPECT_TRUE(VehicleDamage_Repair(vehicle, 0.0f, false));
    EXPECT_EQ(Part("body")->crushAmount, crushed);
    EXPECT_TRUE(owner.charges.empty());
}

}  // namespace

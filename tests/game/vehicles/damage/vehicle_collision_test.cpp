// Vehicle collision records: the contact patch, faked patches and the falloff; attribution of who hit whom
// and the damage scaling.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/dynamics/history/qv_DynHistory.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/system/time/qv_TimerMechanics.h"
#include "game/vehicles/attachments/CComplicatedWheels.h"
#include "game/vehicles/damage/IImpactOwner.h"
#include "game/vehicles/damage/ImpactDetails.h"
#include "game/vehicles/damage/LumpOwnership.h"
#include "game/vehicles/damage/VehicleCollision.h"
#include "game/vehicles/damage/VehicleDamage.h"
#include "structure_TestSupport.h"

namespace {

using qv_structure_test::StructureTest;
using qv_structure_test::ExpectNear;
using qv_vehicle_test::TestOwner;
using qv_vehicle_test::TestRace;

// The owner kind sits in the low byte and the sub kind is shifted up by eight bits, the same
// layout the detached part uses further down.
constexpr std::uint32_t kCollisionBodyOwnerType = kLumpOwner_Vehicle | (kLumpSubKind_VehicleBody << 8);
constexpr int kHuman = 1;
constexpr int kComputer = 3;

// The report borrows the caller's points and does not copy them, so the vector must live until the
// report has been used. A temporary lasts to the end of the full expression, which is enough for a
// report built inside a call. The bodies stay at their defaults unless the caller sets them.
VehicleCollisionReport Report(const std::vector<qvV3>& points, const qvV3& normal, float force = 1000.0f) {
    VehicleCollisionReport report;
    report.points = points.data();
    report.count = static_cast<int>(points.size());
    report.normal = normal;
    report.force = force;
    return report;
}

// Tests build a record in one of two ways: straight from a Report with no vehicle, to look at the
// geometry, or with Hit on a car, to look at attribution and scaling. Hit stops after Init, so a
// test that scales without attributing first has to fill in the vehicles and the blame itself.
class VehicleCollisionTest : public StructureTest {
protected:
    // Tests hand over the address of a race that is local to their body, so that pointer is
    // cleared before anything else here runs. The history, the impact pool and the clock are
    // shared between tests and must not carry over into the next one.
    void TearDown() override {
        Vehicles_SetRace(nullptr);
        qv_DynHistory_Clear();
        ImpactDetails_ClearPool();
        qv_Time_SetMechanicsMs(0);
        StructureTest::TearDown();
        wheels.clear();  // after the cars, which let go of their wheels' models as they go
    }
    // A car of the player kind whose rig runs a body (at the origin, at rest, identity frame) on a box lump
    // owned by the car.
    CVehicle* Car(const char* name, int kind) {
        // The owner is held by pointer, so its address stays the same when the vector grows with
        // the next car.
        owners.push_back(std::make_unique<TestOwner>(kind));
        CVehicle* car = NewVehicle(name, owners.back().get());
        // The box reaches 1 m to each side, 0.5 m up and down and 2 m to front and back. The
        // contact points in the tests lie on its faces: z = 2 is the front, y = -0.5 the
        // underside.
        car->GetRig().SetUp(ModelLump({{-1, -0.5f, -2}, {1, 0.5f, 2}}), nullptr);
        QV::Lump* lump = car->GetVehicleLump();
        // The lump's type and owner lead from a body back to its car. Without them a hit on this
        // body could not name the car as the other vehicle.
        lump->ownerType = kCollisionBodyOwnerType;
        lump->owner = car;
        Still(car->GetBody());
        // The inverse mass of a 1000 kg car enters the continuous force check, where a force of
        // 5000 gives 0.5 x 5000 / 1000 = 2.5 m/s.
        car->GetBody()->inverseMass = 1.0f / 1000.0f;
        return car;
    }
    // A barrel: an accessory lump whose owner word is its impact record slot, with a body of its own.
    qvPhysicsObject* Barrel(float mass = 100.0f) {
        rigs.push_back(std::make_unique<qvDynRig>());
        rigs.back()->SetUp(ModelLump({{-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}}), nullptr);
        qvPhysicsObject* body = rigs.back()->GetBody();
        body->lump->ownerType = kLumpOwner_Accessory;
        // The slot starts out empty. The attribution test later finds a record for this lump, once
        // a hit has been charged to it.
        body->lump->owner = nullptr;
        body->mass = mass;
        Still(body);
        return body;
    }
    // The start velocity is cleared along with the current one, because attribution looks at the
    // change between the two. A test then sets just one of them to produce a known change.
    static void Still(qvPhysicsObject* body) {
        qv_M34_SetIdentity(&body->worldMatrix);
        body->velocity = body->frameStartVelocity = body->omegaAtPreparation = body->centreOfMass = qvV3{};
    }
    // The car gets one wheel that is on.
    void GiveWheel(CVehicle* car) {
        wheels.push_back(std::make_unique<CComplicatedWheels>());
        // The result is not used: the call is made for its effect on the wheel set, which the
        // landing check needs.
        wheels.back()->GetWheel(0);
        car->SetComplicatedWheels(wheels.back().get());
    }
    // The size has to be set before the pool is created from it.
    void StartPool() {
        game->Damage_ImpactDetailsPoolSize = 8;
        ImpactDetails_InitPool();
    }
    // A one-point record on self's body at the point with the normal (into self), the other body or the world.
    VehicleCollisionRecord Hit(CVehicle* self, qvPhysicsObject* other, const qvV3& point, const qvV3& normal,
                               float force = 5000.0f) {
        // The report points into this local vector, so Init has to run before the function
        // returns. The record is then handed back by value.
        const std::vector<qvV3> points{point};
        VehicleCollisionReport report = Report(points, normal, force);
        report.selfBody = self->GetBody();
        report.otherBody = other;
        VehicleCollisionRecord record;
        // EXPECT is used because an ASSERT returns from the function without a value and would not
        // compile in a function that returns a record.
        EXPECT_TRUE(VehicleCollision_Init(&record, &self->structure, report));
        return record;
    }

    std::vector<std::unique_ptr<TestOwner>> owners;
    // These must outlive the cars, which is why the teardown clears them by hand after the base
    // has taken the cars down.
    std::vector<std::unique_ptr<CComplicatedWheels>> wheels;
};

// ---- The contact patch -----------------------------------------------------------------------------------

TEST_F(VehicleCollisionTest, ASinglePointIsItsOwnPatchAndTakesTheSinglePointFactor) {
    game->Damage_SinglePointMagnitudeFactor = 2.5f;
    const std::vector<qvV3> points{{1, 2, 3}};
    VehicleCollisionRecord record;
    record.edgeCount = 7;  // whatever an earlier use left
    ASSERT_TRUE(VehicleCollision_Init(&record, nullptr, Report(points, {0, 1, 0}, 400.0f)));
    EXPECT_EQ(record.pointCount, 1);
    EXPECT_EQ(record.edgeCount, 0);
    ExpectNear(record.contactCentre, {1, 2, 3});
    ExpectNear(record.patchNormal, record.contactNormal);
    // The offset is the point's distance along the normal: (1, 2, 3) dot (0, 1, 0) = 2.
    EXPECT_FLOAT_EQ(record.patchOffset, 2.0f);
    EXPECT_FLOAT_EQ(record.contactPlaneOffset, 2.0f);
    EXPECT_FLOAT_EQ(record.damageAmount, 400.0f) << "Init sets the amount to the force after the build";
    EXPECT_EQ(record.attributed, 1);
    EXPECT_EQ(record.blame, 1.0f);

    // The build itself scales the amount the record carries.
    record.damageAmount = 10.0f;
    // Build multiplies the amount already in the record, 10 x 2.5 = 25, and takes no notice of the
    // report's force of 1000. Init then overwrites the amount with the force, so the factor does
    // not show after Init.
    ASSERT_TRUE(VehicleCollision_Build(&record, nullptr, Report(points, {0, 1, 0})));
    EXPECT_FLOAT_EQ(record.damageAmount, 25.0f);
}

// A line has no area of its own, so its length of 1 is multiplied by the nominal width of 0.3. Two
// points already take the poly factor, not the single-point one: 10 x 1.5 = 15.
TEST_F(VehicleCollisionTest, TwoPointsMakeALineWithOneEdgeAcrossTheNormal) {
    game->Damage_NominalLineWidthForArea = 0.3f;
    game->Damage_PolyMagnitudeFactor = 1.5f;
    const std::vector<qvV3> points{{0, 0, 0}, {1, 0, 0}};
    VehicleCollisionRecord record;
    record.damageAmount = 10.0f;
    ASSERT_TRUE(VehicleCollision_Build(&record, nullptr, Report(points, {0, 1, 0})));
    EXPECT_FLOAT_EQ(record.contactArea, 0.3f);
    EXPECT_EQ(record.pointCount, 2);
    EXPECT_EQ(record.edgeCount, 1);
    // The edge runs along x and the reported normal along y, so the patch normal lies along z. Its
    // sign is left open. The length check below is needed because a zero vector would pass both
    // dot products.
    EXPECT_NEAR(qv_V3_Dot(record.patchNormal, record.edges[0].delta), 0.0f, 1e-6f);
    EXPECT_NEAR(qv_V3_Dot(record.patchNormal, record.reportNormal), 0.0f, 1e-6f);
    EXPECT_NEAR(qv_V3_Length(record.patchNormal), 1.0f, 1e-6f);
    EXPECT_FLOAT_EQ(record.damageAmount, 15.0f);
}

TEST_F(VehicleCollisionTest, CrossedCornersOfASquareComeOutAsACycleWithItsClosingEdge) {
    // In this order the outline crosses itself like a bow tie, so the build has to sort the
    // corners by angle around the centre (0.5, 0, 0.5).
    const std::vector<qvV3> points{{0, 0, 0}, {1, 0, 1}, {1, 0, 0}, {0, 0, 1}};
    VehicleCollisionRecord record;
    ASSERT_TRUE(VehicleCollision_Build(&record, nullptr, Report(points, {0, 1, 0})));
    ASSERT_EQ(record.pointCount, 4);
    EXPECT_EQ(record.edgeCount, 4);
    // Around the normal from the first point's direction: (0,0,1) at -90, (0,0,0) at 0, (1,0,0) at 90,
    // (1,0,1) at 180 degrees.
    const qvV3 cycle[4] = {{0, 0, 1}, {0, 0, 0}, {1, 0, 0}, {1, 0, 1}};
    for (int i = 0; i < 4; ++i) ExpectNear(record.patchPoints[static_cast<std::size_t>(i)], cycle[i]);
    // The sorted cycle fixes the side the patch normal points to, which here is opposite to the
    // reported normal.
    ExpectNear(record.patchNormal, {0, -1, 0});
    // The area adds the triangles in the reported order, without the last one back to the first.
    EXPECT_FLOAT_EQ(record.contactArea, 0.25f);
    EXPECT_FLOAT_EQ(record.patchOffset, 0.0f);

    // The edge from (0,0,1) to (0,0,0) with patch normal (0,-1,0), by hand.
    const float expected[16] = {-1, 0, 0, 0, 0, 0, 1, 1, 0, 0, -1, 0, 0, 0, 1, 1};
    float actual[16];
    // The raw copy also checks the layout: the edge must begin with sixteen floats in this order,
    // without padding between them.
    std::memcpy(actual, &record.edges[0], sizeof(actual));
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(actual[i], expected[i], 1e-6f) << "float " << i;
    // The closing edge runs from the last point back to the first.
    ExpectNear(record.edges[3].delta, {1, 0, 0});
}

// The centre is the origin, so the first two points share angle 0 and the other two share 180
// degrees. Sorting by angle alone would leave the order within each pair undefined.
TEST_F(VehicleCollisionTest, PointsOfEqualAngleAreOrderedByTheirDistanceFromTheOrigin) {
    // Two pairs on one line through the centre: the angles tie, the nearer point comes first on every machine.
    const std::vector<qvV3> points{{2, 0, 0}, {1, 0, 0}, {-2, 0, 0}, {-1, 0, 0}};
    VehicleCollisionRecord record;
    ASSERT_TRUE(VehicleCollision_Build(&record, nullptr, Report(points, {0, 1, 0})));
    ASSERT_EQ(record.pointCount, 4);
    const qvV3 order[4] = {{1, 0, 0}, {2, 0, 0}, {-1, 0, 0}, {-2, 0, 0}};
    for (int i = 0; i < 4; ++i) ExpectNear(record.patchPoints[static_cast<std::size_t>(i)], order[i]);
}

TEST_F(VehicleCollisionTest, CoincidentPointsThinToOneAndOnlyTheFirst32Count) {
    const std::vector<qvV3> close{{0, 0, 0}, {0.0001f, 0, 0}};
    VehicleCollisionRecord record;
    ASSERT_TRUE(VehicleCollision_Build(&record, nullptr, Report(close, {0, 1, 0})));
    EXPECT_EQ(record.pointCount, 1);
    EXPECT_EQ(record.edgeCount, 0);
    // The patch normal comes out along x here and is not the reported (0, 1, 0), even though one
    // point is left.
    ExpectNear(record.patchNormal, {1, 0, 0});

    std::vector<qvV3> many;
    // Neighbours on this unit circle are about 0.196 apart, far enough not to be thinned out, and
    // their mean is the origin.
    for (int i = 0; i < 32; ++i) {
        const float angle = static_cast<float>(i) * 0.19634954f;  // 2 pi / 32
        many.push_back({std::cos(angle), 0.0f, std::sin(angle)});
    }
    // These eight would show up at once if they were counted: the centre's z would move from 0 to
    // 828 / 40 = 20.7.
    for (int i = 0; i < 8; ++i) many.push_back({0.0f, 0.0f, 100.0f + static_cast<float>(i)});
    ASSERT_TRUE(VehicleCollision_Build(&record, nullptr, Report(many, {0, 1, 0})));
    EXPECT_EQ(record.pointCount, 32);
    EXPECT_EQ(record.edgeCount, 32);
    EXPECT_LT(record.maximum.z, 1.5f) << "the points past the 32nd are not in the box";
    ExpectNear(record.contactCentre, {0, 0, 0});

    // No points: nothing is built (the handler drops the report).
    VehicleCollisionRecord untouched;
    // The value is a marker. Init sets the amount to the force when it succeeds, so finding 3
    // afterwards shows that a refused report left it alone.
    untouched.damageAmount = 3.0f;
    EXPECT_FALSE(VehicleCollision_Build(&untouched, nullptr, Report({}, {0, 1, 0})));
    EXPECT_FALSE(VehicleCollision_Init(&untouched, nullptr, Report({}, {0, 1, 0})));
    EXPECT_EQ(untouched.damageAmount, 3.0f);
}

TEST_F(VehicleCollisionTest, WorldSurfacesAreKeptOnceAndAccessoryItemsOfTypeSixAreCollected) {
    const std::vector<qvV3> points{{0, 0, 0}, {1, 0, 0}, {1, 0, 1}};
    // Entries 0 and 1 share their first two words (the same surface), entry 2 is another.
    std::uint8_t surfaces[3 * kVehicleCollisionSurfaceEntrySize] = {};
    const std::uint32_t words[3][3] = {{7, 9, 1}, {7, 9, 2}, {7, 8, 1}};
    // The words go to the start of each entry and the rest stays zero. Entries 0 and 1 differ in
    // the third word, which must not make them two surfaces.
    for (int i = 0; i < 3; ++i) std::memcpy(surfaces + i * kVehicleCollisionSurfaceEntrySize, words[i], sizeof(words[i]));
    VehicleCollisionReport report = Report(points, {0, 1, 0});
    report.surfaces = surfaces;
    VehicleCollisionRecord record;
    ASSERT_TRUE(VehicleCollision_Build(&record, nullptr, report));
    ASSERT_EQ(record.surfaceCount, 2);
    // The record keeps pointers into the caller's buffer, so the buffer has to live as long as the
    // entries are read. Of two equal surfaces the first one stays.
    EXPECT_EQ(record.surfaceEntries[0], surfaces);
    EXPECT_EQ(record.surfaceEntries[1], surfaces + 2 * kVehicleCollisionSurfaceEntrySize);
    EXPECT_EQ(record.accessoryItemCount, 0);

    // Against an accessory: items of type 6 are its items; the other contact centre is the mean of its points.
    qvPhysicsObject* barrel = Barrel();
    int items[3] = {};
    void* item_refs[3] = {&items[0], &items[1], &items[2]};
    // Types and items run in parallel, so items 0 and 2 are collected and item 1, of type 2, is
    // passed over.
    const std::uint32_t types[3] = {6, 2, 6};
    const std::vector<qvV3> others{{5, 0, 0}, {6, 0, 0}, {7, 0, 3}};
    report.otherBody = barrel;
    report.otherPoints = others.data();
    report.items = item_refs;
    report.types = types;
    ASSERT_TRUE(VehicleCollision_Build(&record, nullptr, report));
    // The report still carries its surface buffer, but with another body the surfaces are not
    // collected. The zero also shows that a rebuild drops the two entries left from before.
    EXPECT_EQ(record.surfaceCount, 0);
    ASSERT_EQ(record.accessoryItemCount, 2);
    EXPECT_EQ(record.accessoryItems[0], &items[0]);
    EXPECT_EQ(record.accessoryItems[1], &items[2]);
    // The mean of the three points is (18 / 3, 0, 3 / 3) = (6, 0, 1).
    ExpectNear(record.otherContactCentre, {6, 0, 1});
    EXPECT_EQ(record.otherBodyCopy, barrel);
}

TEST_F(VehicleCollisionTest, AFakedPatchIsASquareAroundTheContactCentre) {
    game->Damage_FakedCollisionSize = 0.25f;
    game->Damage_PolyMagnitudeFactor = 2.0f;
    qvPhysicsObject* other = Barrel();
    other->worldMatrix.m[3][0] = 5.0f;  // the other body stands 5 m along x
    const std::vector<qvV3> points{{1, 2, 3}};
    VehicleCollisionReport report = Report(points, {0, 1, 0});
    report.otherBody = other;
    VehicleCollisionRecord record;
    ASSERT_TRUE(VehicleCollision_Init(&record, nullptr, report));
    // Init has just set the amount to the force, so it is replaced by 10 here. The faked patch
    // then multiplies its own copy by the poly factor, 10 x 2 = 20.
    record.damageAmount = 10.0f;
    VehicleCollisionRecord faked;
    VehicleCollision_FakePatch(&faked, record);
    EXPECT_EQ(faked.faked, 1);
    EXPECT_EQ(record.faked, 0);
    ASSERT_EQ(faked.pointCount, 4);
    EXPECT_EQ(faked.edgeCount, 4);
    EXPECT_FLOAT_EQ(faked.damageAmount, 20.0f);
    ExpectNear(faked.contactCentre, {1, 2, 3});
    // The size setting is half the side: the corners lie at x = 1 ± 0.25 and z = 3 ± 0.25, at the
    // height of the contact. Their order is left open, so just the distances are checked.
    for (int i = 0; i < 4; ++i) {
        const qvV3 offset = {faked.patchPoints[static_cast<std::size_t>(i)].x - 1.0f,
                             faked.patchPoints[static_cast<std::size_t>(i)].y - 2.0f,
                             faked.patchPoints[static_cast<std::size_t>(i)].z - 3.0f};
        EXPECT_NEAR(offset.y, 0.0f, 1e-6f) << "every corner lies across the normal";
        EXPECT_NEAR(std::fabs(offset.x), 0.25f, 1e-6f);
        EXPECT_NEAR(std::fabs(offset.z), 0.25f, 1e-6f);
    }
    ExpectNear(faked.otherContactCentre, {-4, 2, 3});  // the corners seen from the other body
}

TEST_F(VehicleCollisionTest, TheFalloffRisesFromATenthOfTheRadiusToTheRadius) {
    const std::vector<qvV3> one{{0, 0, 0}};
    VehicleCollisionRecord point;
    ASSERT_TRUE(VehicleCollision_Build(&point, nullptr, Report(one, {0, 1, 0})));
    // The line is 4 m long so that its middle is 2 m from either end. Measured to an end point,
    // the case at z = 2 would give 1 instead of 0.5.
    const std::vector<qvV3> two{{0, 0, 0}, {0, 0, 4}};
    VehicleCollisionRecord line;
    ASSERT_TRUE(VehicleCollision_Build(&line, nullptr, Report(two, {0, 1, 0})));
    const std::vector<qvV3> three{{0, 0, 0}, {1, 0, 0}, {0, 0, 1}};
    VehicleCollisionRecord patch;
    ASSERT_TRUE(VehicleCollision_Build(&patch, nullptr, Report(three, {0, 1, 0})));
    struct Case {
        const VehicleCollisionRecord* record;
        qvV3 point;
        float expected;
    } cases[] = {
        {&point, {0.05f, 0, 0}, 0.0f}, {&point, {0.55f, 0, 0}, 0.5f}, {&point, {3, 0, 0}, 1.0f},
        {&line, {0.55f, 0, 2}, 0.5f},  // the distance to the line, not to a point
        {&patch, {0.5f, 0.55f, 0.5f}, 0.5f}, {&patch, {0, -2, 0}, 0.0f},  // below the plane
    };
    for (const Case& c : cases) EXPECT_NEAR(VehicleCollision_Falloff(*c.record, 1.0f, c.point), c.expected, 1e-5f);
    EXPECT_EQ(VehicleCollision_Falloff(point, 0.0f, {0, 0, 0}), 0.0f) << "a zero radius gives no NaN";
}

// The damage frame reads the record a step after the contact, when the bodies' own velocities have moved
// on: the record keeps the velocities each body began the colliding step with.
TEST_F(VehicleCollisionTest, TheRecordKeepsTheVelocitiesTheBodiesHadBeforeTheCollision) {
    CVehicle* a = Car("A", kHuman);
    CVehicle* b = Car("B", kHuman);
    a->GetBody()->frameStartVelocity = {0, 0, 20};
    // The current velocity and the velocityBefore field get values of their own, so a record
    // filled from either of them would fail the checks below.
    a->GetBody()->velocity = a->GetBody()->velocityBefore = {0, 0, 4};
    b->GetBody()->frameStartVelocity = {0, 0, -3};
    b->GetBody()->velocity = b->GetBody()->velocityBefore = {0, 0, 9};
    const VehicleCollisionRecord pair = Hit(a, b->GetBody(), {0, 0, 2}, {0, 0, -1});
    EXPECT_EQ(pair.selfVelocityBefore.z, 20.0f);
    EXPECT_EQ(pair.otherVelocityBefore.z, -3.0f);
    // Changing the body after the hit shows that the record holds values of its own and does not
    // look them up through the body.
    a->GetBody()->velocity = a->GetBody()->frameStartVelocity = {};  // the next step
    VehicleCollisionRecord copy;
    VehicleCollision_Copy(&copy, pair);
    EXPECT_EQ(copy.selfVelocityBefore.z, 20.0f) << "a copy keeps them";
    const VehicleCollisionRecord wall = Hit(b, nullptr, {0, 0, 2}, {0, 0, -1});
    EXPECT_EQ(wall.otherVelocityBefore.z, 0.0f) << "nothing without another body";
}

TEST_F(VehicleCollisionTest, BigImpactsCopiesAndZones) {
    game->Damage_WholeBodyDeformationThreshold = 6000.0f;
    game->SplittingImpact_ForceThreshold = 8000.0f;
    CVehicle* car = Car("A", kHuman);
    VehicleCollisionRecord record = Hit(car, nullptr, {0, 0, 2}, {0, 0, -1});
    // The vehicle is filled in by hand because no attribution runs in this test, and the big
    // impact check goes through it to the car's traits.
    record.selfVehicle = car;
    record.crushForce = 3000.0f;
    EXPECT_FALSE(VehicleCollision_IsBigImpact(record));
    // Nothing but the car's impact factor changes between the two checks, so the factor must count
    // towards the decision.
    car->GetDamageTraits().impactFactor = 2.0f;
    EXPECT_TRUE(VehicleCollision_IsBigImpact(record));

    // The contact lies on the front face at z = 2 with the normal pointing back into the car.
    VehicleCollision_ClassifyZone(&record);
    EXPECT_EQ(record.zone, kImpactZone_Front);
    record.faked = 1;
    VehicleCollisionRecord copy;
    VehicleCollision_Copy(&copy, record);
    EXPECT_EQ(copy.zone, kImpactZone_Front) << "a copy keeps the source's values";
    EXPECT_EQ(copy.faked, 1);
    // Copying keeps the zone and the faked mark, so code that wants a fresh record from a copy has
    // to clear them itself.
    VehicleCollision_ClearFlags(&copy);
    EXPECT_EQ(copy.zone, 0);
    EXPECT_EQ(copy.faked, 0);
}

// ---- Attribution -----------------------------------------------------------------------------------------

TEST_F(VehicleCollisionTest, CarsRestingOnEachOtherTakeNoDamage) {
    game->Damage_MinVelocityChangeFromCollision = 1.0f;
    CVehicle* a = Car("A", kHuman);
    CVehicle* b = Car("B", kHuman);
    // The contact is on the roof of A with the normal pointing down into it, as if B lay on top.
    // Both cars started the step at rest, so the velocities set below are the changes.
    VehicleCollisionRecord record = Hit(a, b->GetBody(), {0, 0.5f, 0}, {0, -1, 0});
    a->GetBody()->velocity = {0, 0.5f, 0};  // both changes below 1 m/s
    b->GetBody()->velocity = {0, -0.5f, 0};
    EXPECT_FALSE(VehicleCollision_Attribute(&record, &a->structure));
    // One body's change alone is enough.
    b->GetBody()->velocity = {0, -3.0f, 0};
    record = Hit(a, b->GetBody(), {0, 0.5f, 0}, {0, -1, 0});
    EXPECT_TRUE(VehicleCollision_Attribute(&record, &a->structure));
    EXPECT_EQ(record.otherVehicle, b);
    EXPECT_EQ(record.selfVehicle, a);
    EXPECT_EQ(record.zone, kImpactZone_Top);
}

// Each refusal is meant to have one cause. The car's velocity change of 5 is well above the
// minimum of 1, and the last case shows that the same front contact is accepted when nothing else
// stands in its way.
TEST_F(VehicleCollisionTest, RejectionsTable) {
    game->Damage_MinVelocityChangeFromCollision = 1.0f;
    // Half of this threshold is 325, so a force of 300 is refused and one of 5000 is not.
    game->Damage_ImpactIgnoreThreshold = 650.0f;
    game->Damage_MassIgnoreThreshold = 50.0f;
    game->Damage_KineticEnergyIgnoreThreshold = 20000.0f;
    CVehicle* a = Car("A", kHuman);
    a->GetBody()->velocity = {0, 0, 5};
    // At 10 kg the body is under the mass limit of 50, and its energy of 0.5 x 10 x 1 = 5 is under
    // the 20000 limit.
    qvPhysicsObject* light = Barrel(10.0f);
    light->velocity = {1, 0, 0};
    struct Case {
        const char* name;
        qvV3 point;
        qvV3 normal;
        float force;
        qvPhysicsObject* other;
        bool expected;
    } cases[] = {
        {"wrong side: the normal points out of the car", {0, 0, 2}, {0, 0, 1}, 5000.0f, nullptr, false},
        {"force below half the ignore threshold", {0, 0, 2}, {0, 0, -1}, 300.0f, nullptr, false},
        {"a light slow body", {0, 0, 2}, {0, 0, -1}, 5000.0f, light, false},
        {"the world, hard enough", {0, 0, 2}, {0, 0, -1}, 5000.0f, nullptr, true},
    };
    for (const Case& c : cases) {
        VehicleCollisionRecord record = Hit(a, c.other, c.point, c.normal, c.force);
        EXPECT_EQ(VehicleCollision_Attribute(&record, &a->structure), c.expected) << c.name;
    }
    // The car's own detached part hitting it does no damage; a race without damage takes none at all.
    QV::Lump* part = ModelLump({{-0.1f, -0.1f, -0.1f}, {0.1f, 0.1f, 0.1f}});
    rigs.push_back(std::make_unique<qvDynRig>());
    rigs.back()->SetUp(part, nullptr);
    part->ownerType = kLumpOwner_Vehicle | (kLumpSubKind_DetachedPart << 8);
    part->owner = a;
    // 100 kg is above the mass limit, so the refusal comes from the part belonging to the car and
    // not from the rule for light bodies.
    part->physicsObject->mass = 100.0f;
    VehicleCollisionRecord own = Hit(a, part->physicsObject, {0, 0, 2}, {0, 0, -1});
    EXPECT_FALSE(VehicleCollision_Attribute(&own, &a->structure));
    // This race is local to the test. Handing over its address is fine as long as the teardown
    // clears the pointer before it is used again.
    struct NoDamageRace : TestRace {
        bool IsDamageOff() const override { return true; }
    } race;
    Vehicles_SetRace(&race);
    VehicleCollisionRecord world = Hit(a, nullptr, {0, 0, 2}, {0, 0, -1});
    EXPECT_FALSE(VehicleCollision_Attribute(&world, &a->structure));
}

TEST_F(VehicleCollisionTest, ABarrelPushedByAChargesItsHitOnBToA) {
    // The window is 1000 ms. The barrel is pushed at 5000 and meets B at 5400, so the push still
    // counts.
    game->Damage_InheritedWorldCollisionGap = 1000;
    StartPool();
    CVehicle* a = Car("A", kHuman);
    CVehicle* b = Car("B", kComputer);
    qvPhysicsObject* barrel = Barrel();
    qv_Time_SetMechanicsMs(5000);
    a->GetBody()->velocity = {0, 0, 5};
    VehicleCollisionRecord pushing = Hit(a, barrel, {0, 0, 2}, {0, 0, -1});
    EXPECT_TRUE(VehicleCollision_Attribute(&pushing, &a->structure));
    CImpactDetails* barrel_record = ImpactDetails_GetForLump(barrel->lump);
    // The hit on the barrel has left a record that can be found from its lump. The next hit
    // depends on that record to get from the barrel back to A.
    ASSERT_NE(barrel_record, nullptr);
    EXPECT_EQ(barrel_record->attackerVehicle, a) << "A became the barrel's attacker";
    // Blame is stored from the side of the one who was hit: -1 marks the barrel as the full
    // victim.
    EXPECT_EQ(ImpactDetails_GetBlame(barrel_record), -1.0f);
    // The other body is a barrel and no car stands behind it yet, so the record names no other
    // vehicle.
    EXPECT_EQ(pushing.otherVehicle, nullptr);

    qv_Time_SetMechanicsMs(5400);  // within the barrel's window
    b->GetBody()->velocity = {0, 0, -3};
    // The barrel now rolls towards B. Its start velocity is the one that matters, as that is the
    // motion it had before the contact.
    barrel->frameStartVelocity = {0, 0, 4};
    VehicleCollisionRecord hit = Hit(b, barrel, {0, 0, -2}, {0, 0, 1});
    EXPECT_TRUE(VehicleCollision_Attribute(&hit, &b->structure));
    // The contact was with the barrel, yet the other vehicle is A, taken from the barrel's record.
    EXPECT_EQ(hit.otherVehicle, a);
    EXPECT_EQ(b->GetImpactDetails()->attackerVehicle, a) << "B's record names A";
    // The stored blame is in encoded form, so the hit's blame is encoded before the two are
    // compared.
    EXPECT_EQ(b->GetImpactDetails()->blame, ImpactDetails_EncodeBlame(hit.blame)) << "with B's blame";
}

TEST_F(VehicleCollisionTest, AVictimThatRollsIntoAWallChargesTheWallToItsAttacker) {
    CVehicle* a = Car("A", kHuman);
    CVehicle* b = Car("B", kHuman);
    qv_Time_SetMechanicsMs(8000);
    // The hit is registered at 8000 with a window of 1000 ms. The wall at 8500 falls inside it and
    // the one at 9100 outside.
    ImpactDetails_RegisterHit(b->GetImpactDetails(), b->GetVehicleLump(), a, nullptr, nullptr, 3000.0f, nullptr, -0.5f,
                              0, 1000);
    // This is a copy by value, taken before the wall. It is compared later to show that the
    // inherited hit did not overwrite or renew B's record.
    const CImpactDetails before = *b->GetImpactDetails();
    qv_Time_SetMechanicsMs(8500);
    b->GetBody()->velocity = {4, 0, 0};
    VehicleCollisionRecord wall = Hit(b, nullptr, {1, 0, 0}, {-1, 0, 0});
    EXPECT_TRUE(VehicleCollision_Attribute(&wall, &b->structure));
    EXPECT_EQ(wall.otherVehicle, a);
    // The report had no other body. Attribution fills in the attacker's, so code reading this
    // field gets a car although the contact was with the world.
    EXPECT_EQ(wall.otherBody, a->GetBody());
    EXPECT_EQ(wall.attackerInherited, 1);
    // The blame has been through the encoded form, hence the tolerance.
    EXPECT_NEAR(wall.blame, -0.5f, 1e-4f);
    EXPECT_EQ(ImpactDetails_ToWire(*b->GetImpactDetails()), ImpactDetails_ToWire(before)) << "no new hit on B";

    // Past the window the wall is nobody's doing.
    qv_Time_SetMechanicsMs(9100);
    VehicleCollisionRecord late = Hit(b, nullptr, {1, 0, 0}, {-1, 0, 0});
    EXPECT_TRUE(VehicleCollision_Attribute(&late, &b->structure));
    EXPECT_EQ(late.otherVehicle, nullptr);
    EXPECT_EQ(late.attackerInherited, 0);
}

TEST_F(VehicleCollisionTest, TheCulpritDeadZoneKeepsItsBoundsAndZeroesWhatLiesBetween) {
    // The pair's bounds sit around 0.8; each other pair has bounds that would zero everything.
    auto& g = *game;
    // Blame runs from -1 to 1, so bounds of -2 and 2 turn any value into 0. If attribution picked
    // the wrong pair, the cases that keep their blame would fail.
    g.Collision_CulpritSpeedDifferentialThresholdFactor_Human_to_Human_From = -2.0f;
    g.Collision_CulpritSpeedDifferentialThresholdFactor_Human_to_Human_To = 2.0f;
    g.Collision_CulpritSpeedDifferentialThresholdFactor_AI_to_Human_From = -2.0f;
    g.Collision_CulpritSpeedDifferentialThresholdFactor_AI_to_Human_To = 2.0f;
    g.Collision_CulpritSpeedDifferentialThresholdFactor_AI_to_AI_From = -2.0f;
    g.Collision_CulpritSpeedDifferentialThresholdFactor_AI_to_AI_To = 2.0f;
    CVehicle* self = Car("Human", kHuman);
    CVehicle* other = Car("Computer", kComputer);
    // The blame is the share of the speed that goes into the contact. A saved velocity of (3, 0,
    // 4) has a speed of 5 and moves at 4 against the normal, giving 0.8; with z = -4 it gives
    // -0.8. At rest the division is 0 / 0, and the resulting -1 lies outside the bounds and is
    // kept.
    struct Case {
        qvV3 saved;  // the self body's saved velocity; the other's is 0
        float from;
        float to;
        float expected;
    } cases[] = {
        {{3, 0, 4}, -1.0f, 0.8f, 0.8f},    // exactly at To: kept
        {{3, 0, 4}, -1.0f, 0.81f, 0.0f},   // strictly inside
        {{3, 0, -4}, -0.8f, 1.0f, -0.8f},  // exactly at From: kept
        {{3, 0, -4}, -0.81f, 1.0f, 0.0f},
        {{0, 0, 0}, -0.5f, 0.5f, -1.0f},   // nobody moved before: NaN becomes -1
    };
    for (const Case& c : cases) {
        g.Collision_CulpritSpeedDifferentialThresholdFactor_Human_to_AI_From = c.from;
        g.Collision_CulpritSpeedDifferentialThresholdFactor_Human_to_AI_To = c.to;
        self->GetBody()->frameStartVelocity = c.saved;
        // This velocity is the same in every case, while the expected blame changes with the saved
        // velocity.
        self->GetBody()->velocity = {0, 0, -5};
        VehicleCollisionRecord record = Hit(self, other->GetBody(), {0, 0, 2}, {0, 0, -1});
        ASSERT_TRUE(VehicleCollision_Attribute(&record, &self->structure));
        // The comparison is exact because the cases sit right on the bounds: 0.8 against a bound
        // of 0.8 must be kept, and against 0.81 it must become 0.
        EXPECT_EQ(record.blame, c.expected) << c.saved.z << " in (" << c.from << ", " << c.to << ")";
    }
}

// ---- Scaling ---------------------------------------------------------------------------------------------

TEST_F(VehicleCollisionTest, BlameWeighsHumanAndComputerDriversDifferently) {
    // An attenuator of 0.2 leaves a span of 0.8 for the blame to act on. A human victim's blame
    // counts squared, so -0.5 gives 1 + 0.8 x 0.25 = 1.2, while a computer's counts as it is and
    // gives 1.4. A human culprit at 0.5 comes down to 0.6.
    game->Collision_CulpritDamageAttenuator = 0.2f;
    struct Case {
        int kind;
        float blame;
        float factor;
    } cases[] = {
        {kHuman, -0.5f, 1.0f + 0.8f * 0.25f}, {kComputer, -0.5f, 1.0f + 0.8f * 0.5f},
        {kHuman, 0.5f, 1.0f - 0.8f * 0.5f},   {kComputer, 0.0f, 1.0f},
    };
    for (const Case& c : cases) {
        CVehicle* car = Car("Driver", c.kind);
        VehicleCollisionRecord record = Hit(car, nullptr, {0, 0, 2}, {0, 0, -1});
        record.selfVehicle = car;
        record.blame = c.blame;
        record.damageAmount = 100.0f;
        VehicleCollision_ScaleDamage(&record);
        EXPECT_NEAR(record.damageAmount, 100.0f * c.factor, 1e-3f) << c.kind << " " << c.blame;
        EXPECT_EQ(record.landing, 0);
    }
}

TEST_F(VehicleCollisionTest, LandingOnARestingBarrelIsSofterThanOnAMovingOne) {
    game->Damage_CarLandingAttenuator = 0.1f;
    // At 1 the blame has no span left to act on, so the amounts below show the landing factor
    // alone.
    game->Collision_CulpritDamageAttenuator = 1.0f;
    CVehicle* car = Car("A", kHuman);
    GiveWheel(car);
    qvPhysicsObject* barrel = Barrel();
    struct Case {
        qvV3 barrelVelocity;
        std::uint8_t landing;
        float amount;
    } cases[] = {
        {{0, 0, 0}, 1, 10.0f},      // flat: 1 - 0.9 x (1 - 0.707) x 3.4129696 = 0.1
        {{0, -2, 0}, 0, 100.0f},
    };
    for (const Case& c : cases) {
        barrel->frameStartVelocity = c.barrelVelocity;
        // The contact is at the underside with the normal pointing straight up into the car, the
        // flat case in which the landing factor reaches its lowest value of 0.1.
        VehicleCollisionRecord record = Hit(car, barrel, {0, -0.5f, 0}, {0, 1, 0});
        record.selfVehicle = car;
        record.blame = 0.0f;
        record.damageAmount = 100.0f;
        VehicleCollision_ScaleDamage(&record);
        EXPECT_EQ(record.landing, c.landing);
        EXPECT_NEAR(record.damageAmount, c.amount, 1e-3f);
    }
    // Without a wheel on the car there is no landing.
    car->SetComplicatedWheels(nullptr);
    // The barrel is put back at rest, since its last motion would rule out a landing by itself and
    // hide the effect of the missing wheel.
    barrel->frameStartVelocity = {};
    VehicleCollisionRecord record = Hit(car, barrel, {0, -0.5f, 0}, {0, 1, 0});
    record.selfVehicle = car;
    VehicleCollision_ScaleDamage(&record);
    EXPECT_EQ(record.landing, 0);
}

TEST_F(VehicleCollisionTest, FallsAndHardLandingsOnTheWorld) {
    game->Collision_CulpritDamageAttenuator = 1.0f;
    // The race's key selects the slot in all three tables, so slot 3 has to be filled to match the
    // key returned below.
    game->Collision_HumanFallingThreshold[3] = 5.0f;
    game->Collision_HumanFallingMultiplier[3] = 2.0f;
    game->Collision_HumanFallingMaxMultiplier[3] = 3.0f;
    struct FallingRace : TestRace {
        int GetFallingTableKey() const override { return 3; }
    } race;
    Vehicles_SetRace(&race);
    CVehicle* human = Car("Human", kHuman);
    struct Case {
        float downward;
        float factor;
    } cases[] = {{4.0f, 1.0f}, {6.0f, 2.0f}, {15.0f, 3.0f}};
    // A fall at 4 is under the threshold of 5 and leaves the amount alone, one at 6 doubles it,
    // and one at 15 is held at the maximum of 3.
    for (const Case& c : cases) {
        human->GetBody()->frameStartVelocity = {0, -c.downward, 0};
        // The contact is at the front and the car has no wheels, so the landing factor stays out
        // of the result. The fall is read from the downward start velocity, not from the contact
        // normal.
        VehicleCollisionRecord record = Hit(human, nullptr, {0, 0, 2}, {0, 0, -1});
        record.selfVehicle = human;
        record.blame = 0.0f;
        record.damageAmount = 10.0f;
        VehicleCollision_ScaleDamage(&record);
        EXPECT_NEAR(record.damageAmount, 10.0f * c.factor, 1e-4f) << c.downward;
    }

    // A computer driver with a hard-landing factor: factor x defence scale instead of the fall tables.
    CVehicle* computer = Car("Computer", kComputer);
    // The traits are held by reference, so the hardHit flag that the scaling sets on the car can
    // be read through the same name afterwards.
    VehicleDamageTraits& traits = computer->GetDamageTraits();
    traits.hardLandingFactor = 2.0f;
    traits.hardLandingSpeed = 5.0f;
    traits.defenceScale = 1.5f;
    // A downward speed of 6 is above the hard-landing speed of 5, so the amount becomes 10 x 2 x
    // 1.5 = 30.
    computer->GetBody()->frameStartVelocity = {0, -6.0f, 0};
    VehicleCollisionRecord record = Hit(computer, nullptr, {0, 0, 2}, {0, 0, -1});
    record.selfVehicle = computer;
    record.blame = 0.0f;
    record.damageAmount = 10.0f;
    VehicleCollision_ScaleDamage(&record);
    EXPECT_NEAR(record.damageAmount, 30.0f, 1e-4f);
    EXPECT_EQ(traits.hardHit, 1);
}

TEST_F(VehicleCollisionTest, RaceFactorsFollowWhoHitWhom) {
    game->Collision_CulpritDamageAttenuator = 1.0f;
    game->SuperOffensiveDamageMagnifier = 4.0f;
    // Each key gets a different prime, so the resulting product tells which factors were used.
    // Keys not listed give 1 and leave no trace.
    struct FactorRace : TestRace {
        float GetDamageFactor(const char* key) const override {
            const std::string k = key;
            if (k == "damage_human_to_human") return 2.0f;
            if (k == "damage_AI_to_human") return 3.0f;
            if (k == "damage_human_to_AI") return 5.0f;
            if (k == "damage_AI_to_AI") return 7.0f;
            if (k == "damage_human_to_world_SP") return 11.0f;
            if (k == "damage_AI_to_world") return 13.0f;
            if (k == "damage_human_to_accessory") return 17.0f;
            return 1.0f;
        }
    } race;
    Vehicles_SetRace(&race);
    CVehicle* human = Car("Human", kHuman);
    CVehicle* computer = Car("Computer", kComputer);
    CVehicle* human2 = Car("Human2", kHuman);
    CVehicle* computer2 = Car("Computer2", kComputer);
    qvPhysicsObject* barrel = Barrel();
    // Between cars the key names the other car first and the damaged one second: a human hit by a
    // computer takes the AI_to_human factor of 3. Against the world or an accessory the damaged
    // car's own kind comes first.
    struct Case {
        CVehicle* self;
        CVehicle* other;  // null: the barrel, or the world when no barrel
        bool barrel;
        bool superOffensive;
        float factor;
    } cases[] = {
        {human, human2, false, false, 2.0f},   {human, computer, false, false, 3.0f},
        {computer, human, false, false, 5.0f}, {computer, human, false, true, 20.0f},
        {computer, computer2, false, false, 7.0f}, {human, nullptr, false, false, 11.0f},
        {computer, nullptr, false, false, 13.0f},  {human, nullptr, true, false, 17.0f},
    };
    for (const Case& c : cases) {
        // The flag sits on the human, who is the attacker in the case that uses it: 5 x 4 = 20. It
        // is written in every case, so it does not stay on for the later ones.
        human->GetDamageTraits().superOffensive = c.superOffensive;
        qvPhysicsObject* other_body = c.other ? c.other->GetBody() : (c.barrel ? barrel : nullptr);
        VehicleCollisionRecord record = Hit(c.self, other_body, {0, 0, 2}, {0, 0, -1});
        record.selfVehicle = c.self;
        record.otherVehicle = c.other;
        record.blame = 0.0f;
        record.damageAmount = 1.0f;
        VehicleCollision_ScaleDamage(&record);
        EXPECT_FLOAT_EQ(record.damageAmount, c.factor);
    }
}

// An accessory that says how much hitting it hurts.
class MultiplyingAccessory : public qvIDynCollisionDelegate, public IDamageAttribution {
public:
    void OnCollision(const qvDynCollisionReport&) override {}
    void OnBreakFree(qvPhysicsObject*, qvPhysicsObject*) override {}
    void OnStepContact(qvPhysicsObject*, qvPhysicsObject*, std::uintptr_t) override {}
    bool IsExcludedFromAttribution() const override { return false; }
    float GetGeneralDamageMultiplier() const override { return general; }
    qvV3 GetDirectionalDamageMultipliers() const override { return directional; }
    float GetSpeedDamageMagnifier() const override { return magnifier; }
    std::uint32_t GetDamageFlags() const override { return flags; }
    float general = 1.0f;
    qvV3 directional{};
    float magnifier = 0.0f;
    std::uint32_t flags = 0;
};

TEST_F(VehicleCollisionTest, AccessoryMultipliersContinuousForceAndTheUnhitchFlag) {
    game->Collision_CulpritDamageAttenuator = 1.0f;
    game->Damage_ContinuousForceAttenuator = 0.1f;
    game->SpeedSensitiveDamageMagnifier_ReferenceSpeed = 10.0f;
    game->SpeedSensitiveDamageMagnifier_ReferenceOmega = 10.0f;
    CVehicle* car = Car("Computer", kComputer);
    qvPhysicsObject* barrel = Barrel();
    // The delegate pointer belongs to the simple object class, not to the base pointer that Barrel
    // returns.
    auto* simple = dynamic_cast<qvDynSimpleObject*>(barrel);
    ASSERT_NE(simple, nullptr);
    MultiplyingAccessory accessory;
    // The accessory is local to this test while the barrel lives on until the teardown, so the old
    // delegate has to be kept and put back at the end.
    qvIDynCollisionDelegate* previous = simple->extra;
    simple->extra = &accessory;
    // When directional multipliers are given they replace the general one, even where they do not
    // apply: with z = -2 the result is 1 and not the general 3.
    struct Case {
        float general;
        qvV3 directional;
        float magnifier;
        qvV3 barrelSpeed;
        float factor;
    } cases[] = {
        {3.0f, {0, 0, 0}, 0.0f, {0, 0, 0}, 3.0f},    // no directional multipliers: the general one
        {0.5f, {0, 0, 0}, 0.0f, {0, 0, 0}, 1.0f},    // only a general multiplier above 1 counts
        {3.0f, {0, 0, 2}, 0.0f, {0, 0, 0}, 2.0f},    // the normal (0,0,1) in the barrel's frame matches +z
        {3.0f, {0, 0, -2}, 0.0f, {0, 0, 0}, 1.0f},   // the wrong direction multiplies nothing
        {1.0f, {0, 0, 0}, 2.0f, {0, 0, 5.25f}, 2.0f},  // (0.525 - 0.05) / 0.95 = 0.5: 1 + 2 x 0.5
    };
    for (const Case& c : cases) {
        accessory.general = c.general;
        accessory.directional = c.directional;
        accessory.magnifier = c.magnifier;
        barrel->frameStartVelocity = c.barrelSpeed;
        // The normal points out of the car here, which attribution would refuse. The test goes
        // straight to the scaling, where the normal serves to pick the direction.
        VehicleCollisionRecord record = Hit(car, barrel, {0, 0, 2}, {0, 0, 1});
        record.selfVehicle = car;
        record.blame = 0.0f;
        record.damageAmount = 1.0f;
        VehicleCollision_ScaleDamage(&record);
        EXPECT_NEAR(record.damageAmount, c.factor, 1e-4f) << c.general << " " << c.directional.z;
    }
    // The fields go back to neutral so that the flag is the single thing this accessory adds.
    accessory = MultiplyingAccessory{};
    accessory.flags = kDamageAttribution_UnhitchesTrailer;
    VehicleCollisionRecord record = Hit(car, barrel, {0, 0, 2}, {0, 0, 1});
    record.selfVehicle = car;
    // The mark is set by hand, since attribution, which normally decides it, does not run here.
    // The amount becomes 1 x 0.1.
    record.continuousForce = 1;
    record.blame = 0.0f;
    record.damageAmount = 1.0f;
    VehicleCollision_ScaleDamage(&record);
    EXPECT_EQ(car->GetDamageTraits().hardHit, 1);
    EXPECT_NEAR(record.damageAmount, 0.1f, 1e-6f) << "continuous force is attenuated";
    simple->extra = previous;
}

TEST_F(VehicleCollisionTest, APushThatOutweighsTheVelocityChangeIsContinuousForce) {
    // The minimum is kept below 0.5, or the first hit would be refused before the continuous force
    // check could be seen.
    game->Damage_MinVelocityChangeFromCollision = 0.1f;
    CVehicle* car = Car("A", kHuman);
    car->GetBody()->inverseMass = 1.0f / 1000.0f;
    car->GetBody()->velocity = {0, 0, 0.5f};  // changed by 0.5 m/s, while 0.5 x 5000 / 1000 = 2.5
    VehicleCollisionRecord record = Hit(car, nullptr, {0, 0, 2}, {0, 0, -1});
    ASSERT_TRUE(VehicleCollision_Attribute(&record, &car->structure));
    EXPECT_EQ(record.continuousForce, 1);
    // A change of 5 is more than the 2.5 the force accounts for, so the same force now counts as a
    // blow.
    car->GetBody()->velocity = {0, 0, 5.0f};
    record = Hit(car, nullptr, {0, 0, 2}, {0, 0, -1});
    ASSERT_TRUE(VehicleCollision_Attribute(&record, &car->structure));
    EXPECT_EQ(record.continuousForce, 0);
}

// ---- Through the vehicle's collision handling --------------------------------------------------------------

// The bodies as the world step leaves them when it reports the contact: each body's velocity is the one the
// contact's impulses left, the step's start velocity the one it had before them. The hit is handled as the
// vehicle's collision handler does, and what reaches the damage list tells who was blamed.
TEST_F(VehicleCollisionTest, TheHandledHitReadsTheMotionTheBodiesHadBeforeTheContact) {
    // With this minimum the carried car is refused, as its change of 0.2 and the other's of 0.1
    // are both below 0.5. The slow push changes by 0.8 and gets through.
    game->Damage_MinVelocityChangeFromCollision = 0.5f;
    game->Damage_ImpactIgnoreThreshold = 100.0f;
    game->Damage_WallCrushImpactIgnoreThreshold = 1.0f;
    game->Collision_CulpritDamageAttenuator = 0.5f;
    game->Damage_CarLandingAttenuator = 0.5f;
    game->Damage_ContinuousForceAttenuator = 0.25f;
    // No race is set in this test, and the expected fall factor of 3 comes from slot 0 of the
    // tables.
    game->Collision_HumanFallingThreshold[0] = 5.0f;
    game->Collision_HumanFallingMultiplier[0] = 2.0f;
    game->Collision_HumanFallingMaxMultiplier[0] = 3.0f;
    StartPool();
    CVehicle* self = Car("Self", kHuman);
    CVehicle* car = Car("Other", kHuman);
    // Only this car needs a wheel, as it is the one whose landings are checked.
    GiveWheel(self);
    qvPhysicsObject* barrel = Barrel();
    constexpr float kForce = 5000.0f;
    enum Other { kWorld, kCar, kBarrel };
    // Each case gives the motion before and after the contact separately, with values that lead to
    // another outcome if the two are mixed up. The barrel that was rolling, for example, stands
    // still afterwards and would then count as a landing.
    struct Case {
        const char* name;
        qvV3 selfBefore, selfAfter;
        Other other;
        qvV3 otherBefore, otherAfter;
        qvV3 point, normal;
        bool damaged;
        float blame;
        int landing;
        int continuous;
        // The ramming car ends at 5000 x 0.5 = 2500 and the rammed one at 5000 x 1.5 = 7500. The
        // fall is multiplied by 3 and halved as a landing, again 7500, and the slow push is cut to
        // a quarter, 1250.
        float amount;  // the damage amount that reaches the list
    } cases[] = {
        {"the ramming car is the culprit", {0, 0, 12}, {0, 0, 5}, kCar, {}, {0, 0, 7}, {0, 0, 2}, {0, 0, -1},
         true, 1.0f, 0, 0, kForce * 0.5f},
        {"the rammed car is the victim", {}, {0, 0, 7}, kCar, {0, 0, 12}, {0, 0, 5}, {0, 0, -2}, {0, 0, 1},
         true, -1.0f, 0, 0, kForce * 1.5f},
        {"a car carried on a moving car is nobody's culprit", {0, 0, 10}, {0, 0, 10.2f}, kCar, {0, 0, 10},
         {0, 0, 9.9f}, {0, -0.5f, 0}, {0, 1, 0}, false, 0.0f, 0, 0, 0.0f},
        {"a fall onto the ground is a landing and a fall", {0, -8, 0}, {0, 0.2f, 0}, kWorld, {}, {}, {0, -0.5f, 0},
         {0, 1, 0}, true, 0.0f, 1, 0, kForce * 3.0f * 0.5f},
        {"a fall onto a barrel that was rolling is no landing", {0, -8, 0}, {}, kBarrel, {3, 0, 0}, {},
         {0, -0.5f, 0}, {0, 1, 0}, true, 0.0f, 0, 0, kForce},
        {"a slow push against a wall is continuous force", {0, 0, 1}, {0, 0, 0.2f}, kWorld, {}, {}, {0, 0, 2},
         {0, 0, -1}, true, 0.0f, 0, 1, kForce * 0.25f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qvPhysicsObject* other = c.other == kCar ? car->GetBody() : c.other == kBarrel ? barrel : nullptr;
        // The cars are shared by all cases. An attacker left in a record would be inherited by the
        // next hit on the world, so the records are emptied first.
        for (CVehicle* v : {self, car}) *v->GetImpactDetails() = CImpactDetails{};
        qv_Time_SetMechanicsMs(qv_Time_GetMechanicsMs() + 100000);  // past every window of the last case
        qvPhysicsObject* body = self->GetBody();
        body->frameStartVelocity = c.selfBefore;
        body->velocity = c.selfAfter;
        if (other) {
            other->frameStartVelocity = c.otherBefore;
            other->velocity = c.otherAfter;
        }
        const std::vector<qvV3> points{c.point};
        VehicleCollisionReport report = Report(points, c.normal, kForce);
        report.selfBody = body;
        report.otherBody = other;
        // The list is emptied so that its size and first element belong to this case.
        self->collisions.clear();
        // This one call takes the report through building, attribution and scaling, and adds a
        // record to the car's list when the hit does damage.
        VehicleDamage_HandleCollision(self, report);
        ASSERT_EQ(self->collisions.size(), c.damaged ? 1u : 0u);
        // A refused hit has no record to look at, and reading element 0 of the empty list would be
        // out of range.
        if (!c.damaged) continue;
        const VehicleCollisionRecord& hit = self->collisions[0];
        EXPECT_NEAR(hit.blame, c.blame, 1e-5f);
        EXPECT_EQ(hit.landing, c.landing);
        EXPECT_EQ(hit.continuousForce, c.continuous);
        // The tolerance grows with the amount, because a fixed one would be too tight for values
        // in the thousands.
        EXPECT_NEAR(hit.damageAmount, c.amount, c.amount * 1e-4f);
    }
}

}  // namespace

// The vehicles a pending impact reaches: the proximity factors and the threshold, the volume test, the
// segment query, the half-space retry (which always ends), the pending list's order and clamp, the
// records' storage and the bounds gathering.
#include <gtest/gtest.h>

#include <vector>

#include "engine/maths/vector/qv_Matrix.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "game/vehicles/damage/DamageRecording.h"
#include "game/vehicles/damage/ImpactGathering.h"
#include "game/vehicles/damage/VehicleDamage.h"
#include "game/vehicles/vehicle/object/CVehicle.h"
#include "structure_TestSupport.h"

namespace {

using qv_vehicle_test::TestRace;

class ImpactGatheringTest : public qv_structure_test::StructureTest {
protected:
    void SetUp() override {
        StructureTest::SetUp();
        game->Damage_DistanceFromCollisionPlaneForMaxImpact = 0.1f;
        game->Damage_DistanceFromCollisionPlaneForMinImpact = 1.1f;
        game->Damage_MinPlaneDistanceFactorWorthProcessing = 0.2f;
        Vehicles_SetRace(&race);
    }
    void TearDown() override {
        ImpactDamage_ClearPending();
        Vehicles_SetRace(nullptr);
        StructureTest::TearDown();
    }
    // A race vehicle whose body is a 2 x 2 x 2 box about (x, y, z) in the world.
    CVehicle* CarAt(const char* name, float x, float y, float z) {
        CVehicle* car = NewVehicle(name);
        car->GetRig().SetUp(ModelLump({{-1, -1, -1}, {1, 1, 1}}), nullptr);
        qvPhysicsObject* body = car->GetBody();
        body->collisionBox = {{-1, -1, -1}, {1, 1, 1}};
        qv_M34_SetIdentity(&body->worldMatrix);
        body->worldMatrix.m[3][0] = x;
        body->worldMatrix.m[3][1] = y;
        body->worldMatrix.m[3][2] = z;
        race.raceVehicles.push_back(car);
        return car;
    }
    // A half-space impact on the plane z = 0 (damaging z <= 0) inside the slab z <= 5, |x| <= 10.
    static ImpactRecord Blast(float force) {
        ImpactRecord impact;
        impact.normal = {0, 0, 1};
        impact.distance = 0.0f;
        impact.point = {0, 0, 0};
        impact.force = force;
        impact.planeCount = 3;
        impact.volume[0] = {{0, 0, 1}, 5.0f};
        impact.volume[1] = {{1, 0, 0}, 10.0f};
        impact.volume[2] = {{-1, 0, 0}, 10.0f};
        return impact;
    }
    static std::vector<float> Forces(CVehicle* car) {
        std::vector<float> forces;
        for (const VehicleCollisionRecord& record : car->collisions) forces.push_back(record.crushForce);
        return forces;
    }
    TestRace race;
};

// Each vehicle in the volume gets the factor of its nearest corner's distance from the impact plane; one
// whose factor falls below the threshold, and one outside the volume, get nothing.
TEST_F(ImpactGatheringTest, AHalfSpaceImpactReachesTheVehiclesInItsVolumeByTheirDistanceFromItsPlane) {
    struct Case {
        const char* name;
        float z;                    // the box spans z - 1 .. z + 1
        std::vector<float> forces;  // what the vehicle's damage frame is handed
    } cases[] = {
        {"across the plane", 0.0f, {1000.0f}},    // h < 0: factor 1
        {"near it", 1.6f, {500.0f}},              // h = 0.6: 1 - (0.6 - 0.1) / 1.0
        {"below the threshold", 2.0f, {}},        // h = 1.0: factor 0.1 < 0.2
        {"outside the volume", 10.0f, {}},        // nearest corner at z = 9, beyond z <= 5
    };
    std::vector<CVehicle*> cars;
    for (const Case& c : cases) cars.push_back(CarAt(c.name, 0.0f, 0.0f, c.z));
    ImpactDamage_GatherHalfSpace(Blast(1000.0f));
    for (std::size_t i = 0; i < cars.size(); ++i) {
        const std::vector<float> forces = Forces(cars[i]);
        ASSERT_EQ(forces.size(), cases[i].forces.size()) << cases[i].name;
        for (std::size_t k = 0; k < forces.size(); ++k) EXPECT_NEAR(forces[k], cases[i].forces[k], 0.05f) << cases[i].name;
    }
    // The collision handed over is a faked patch on the vehicle, pushing into it against the plane's normal.
    const VehicleCollisionRecord& record = cars[0]->collisions.front();
    EXPECT_EQ(record.selfVehicle, cars[0]);
    EXPECT_EQ(record.faked, 1);
    EXPECT_NEAR(record.reportNormal.z, -1.0f, 1e-5f);
}

TEST_F(ImpactGatheringTest, ASegmentImpactReachesOnlyTheVehiclesItPassesThrough) {
    CVehicle* hit = CarAt("hit", 0.0f, 0.0f, 0.0f);
    CVehicle* beside = CarAt("beside", 5.0f, 0.0f, 0.0f);
    ImpactRecord impact;
    impact.shapeKind = kImpactShape_Segment;
    impact.normal = {0, 0, 1};
    impact.distance = 1.0f;  // the impact plane on the hit car's top face
    impact.secondPoint = {0, 0, 5};
    impact.point = {0, 0, 0.5f};
    impact.force = 2000.0f;
    ImpactDamage_GatherSegment(impact);
    EXPECT_EQ(Forces(hit), std::vector<float>{2000.0f});
    EXPECT_TRUE(beside->collisions.empty());
}

// An impact that reaches no vehicle goes round once more in its half-space form around the impact point:
// what lies behind the plane within the square is reached, and when nothing is, the retry still ends.
TEST_F(ImpactGatheringTest, AnImpactThatReachesNoVehicleIsGatheredOnceMoreInItsHalfSpaceForm) {
    game->Damage_FakedCollisionSize = 2.0f;
    CVehicle* behind = CarAt("behind", 1.5f, 0.0f, -3.0f);   // x 0.5 .. 2.5 meets the square |x| <= 2
    CVehicle* aside = CarAt("aside", 6.0f, 0.0f, -3.0f);      // x 5 .. 7 does not
    ImpactRecord impact = Blast(800.0f);
    impact.volume[0] = {{0, 0, -1}, -20.0f};  // a slab at z >= 20 that holds no vehicle
    ImpactDamage_GatherHalfSpace(impact);
    EXPECT_EQ(Forces(behind), std::vector<float>{800.0f});
    EXPECT_TRUE(aside->collisions.empty());

    const ImpactRecord form = ImpactDamage_HalfSpaceForm(impact);
    EXPECT_EQ(form.forced, 1);
    EXPECT_EQ(form.planeCount, 5);
    race.raceVehicles = {aside};
    ImpactDamage_GatherHalfSpace(impact);  // nothing anywhere: gathered twice, then applied to no one
    EXPECT_TRUE(aside->collisions.empty());
}

TEST_F(ImpactGatheringTest, PendingImpactsAreGatheredInFilingOrderWithTheirForceClampedAndTheListEmptied) {
    CVehicle* car = CarAt("car", 0.0f, 0.0f, 0.0f);
    ImpactDamage_Queue(Blast(100000.0f));
    ImpactDamage_Queue(Blast(300.0f));
    EXPECT_EQ(ImpactDamage_PendingCount(), 2u);
    ImpactDamage_ProcessPending();
    EXPECT_EQ(ImpactDamage_PendingCount(), 0u);
    EXPECT_EQ(Forces(car), (std::vector<float>{kDamageMaxCrushForce, 300.0f}));

    Damage_Disable();
    ImpactDamage_Queue(Blast(300.0f));
    EXPECT_EQ(ImpactDamage_PendingCount(), 0u) << "nothing is filed while damage is off";
    Damage_Enable();
}

TEST_F(ImpactGatheringTest, TheListsKeepNoStorageUnlessTheyReceivedAnEntry) {
    CVehicle* car = CarAt("car", 0.0f, 0.0f, 0.0f);
    const ImpactRecord impact = Blast(1.0f);
    {
        CImpactVehicleList list(&impact);
        EXPECT_FALSE(list.Add(car, 0.19f)) << "below the threshold";
        EXPECT_EQ(list.Size(), 0u);
        EXPECT_EQ(list.Capacity(), 0u);
        EXPECT_TRUE(list.Add(car, 0.2f));
        EXPECT_EQ(list.Entries().front().factor, 0.2f);
        EXPECT_EQ(list.impact, &impact);
    }
    CImpactSegmentQuery query(impact);
    EXPECT_EQ(query.flag, 1);
    EXPECT_EQ(query.impact, &impact);
    EXPECT_EQ(query.list.Capacity(), 0u);
    std::vector<ImpactVehicleEntry> working{{car, 1.0f}};
    qv_EntryList_Release(&working);
    EXPECT_EQ(working.capacity(), 0u);
}

TEST_F(ImpactGatheringTest, TheBoundsGatheringCombinesTheVehiclesBoxesAndAnswersTheChangeOfItsValue) {
    CVehicle* a = CarAt("a", 0.0f, 0.0f, 0.0f);
    CVehicle* b = CarAt("b", 4.0f, 2.0f, 0.0f);
    a->lastStructureTotal = 1.5f;
    b->lastStructureTotal = 2.0f;
    VehicleBoundsTracker tracker;
    EXPECT_EQ(VehicleBounds_Gather(false, &tracker), -1.0f) << "no vehicle has collisions queued";
    EXPECT_FLOAT_EQ(VehicleBounds_Gather(true, &tracker), 3.5f);
    EXPECT_FLOAT_EQ(tracker.box.min.x, -1.0f);
    EXPECT_FLOAT_EQ(tracker.box.max.x, 5.0f);
    EXPECT_FLOAT_EQ(tracker.box.max.y, 3.0f);
    b->lastStructureTotal = 2.5f;
    EXPECT_FLOAT_EQ(VehicleBounds_Gather(true, &tracker), 0.5f);
}

}  // namespace

// The car's wheels in its structure and its deforming collision shape: the removal marks a wheel slot gets
// when the part carrying it comes off and loses when it comes back, the hub points the hub parts write
// into the wheel data, the wheel form's extra points (an out wheel's point adds nothing to the form), the
// wheels fitted into the wheel box when the shape is applied, the lift out of the ground and the recent-
// impact test.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "../../attachments/wheels_TestSupport.h"
#include "engine/dynamics/vehicle/qv_DynVehicleGround.h"
#include "engine/dynamics/vehicle/qv_DynVehicleWheelData.h"
#include "engine/maths/forms/qv_Form.h"
#include "engine/maths/forms/qv_Shape.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "game/vehicles/structure/shape/CCollisionShapeTracker.h"
#include "game/vehicles/structure/actions/PartActions.h"

namespace shape_wheels_test {

constexpr const char* kWheelNames[4] = {"wfl", "wfr", "wrl", "wrr"};
// Where the hub parts' lumps stand (car space); the left ones are turned about y, so that every hub's x
// axis points out of the car.
constexpr qvV3 kHubs[4] = {{-0.8f, 0.3f, 1.5f}, {0.8f, 0.3f, 1.5f}, {-0.8f, 0.3f, -1.5f}, {0.8f, 0.3f, -1.5f}};

using qv_structure_test::BoxForm;

bool HasPoint(const qvForm* form, const qvV3& p) {
    for (int i = 0; i < form->poly.num_points; ++i) {
        const qvV3& q = form->poly.points[i];
        if (std::fabs(q.x - p.x) < 1e-5f && std::fabs(q.y - p.y) < 1e-5f && std::fabs(q.z - p.z) < 1e-5f) return true;
    }
    return false;
}

// Four complicated wheels on the dynamics wheels, each on a detachable hub part of the structure.
class ShapeWheels : public qv_wheels_test::WheelDamage {
protected:
    void SetUp() override {
        WheelDamage::SetUp();
        if (HasFatalFailure()) return;
        vehicle->AdoptAttachment(dynamics);
        std::string parts;
        for (int n = 0; n < 4; ++n) {
            QV::Lump* lump = AddLump(kWheelNames[n]);
            lump->localMatrix.m[3][0] = kHubs[n].x;
            lump->localMatrix.m[3][1] = kHubs[n].y;
            lump->localMatrix.m[3][2] = kHubs[n].z;
            if (kHubs[n].x < 0.0f) {
                lump->localMatrix.m[0][0] = -1.0f;
                lump->localMatrix.m[2][2] = -1.0f;
            }
            static constexpr const char* kRoles[4] = {"FRONT_LEFT_WHEEL", "FRONT_RIGHT_WHEEL", "REAR_LEFT_WHEEL",
                                                      "REAR_RIGHT_WHEEL"};
            parts += std::string("<PART name='") + kWheelNames[n] + "'>CDamageParameters:Add_PhysicsProperty('" +
                     kRoles[n] + "')<WELD PARTNER='car'>CWeldParameters:Set_Weakness(1)</WELD></PART>";
        }
        ASSERT_EQ(Load("<ROOT name='car'>" + parts + "</ROOT>"), 0) << Printed();
        dyn = vehicle->GetDynamicsVehicle();
        ASSERT_NE(dyn, nullptr);
        ASSERT_EQ(dyn, dynamics->GetVehicle());
        for (int n = 0; n < 4; ++n) ASSERT_EQ(wheels->FindWheel(n)->part, Part(kWheelNames[n]));
    }
    void TearDown() override {
        CollisionShapeTracker_Destroy(&tracker);
        WheelDamage::TearDown();
    }
    // A body box and the wheel box (floor-height and wheel bits) below it.
    qvShape* CarShape() {
        qvShape* shape = qv_Shape_Create(0);
        for (qvForm* form : {BoxForm({{-1, 0.5f, -2}, {1, 1.5f, 2}}, 1),
                             BoxForm({{-1, 0, -2}, {1, 1, 2}}, kShapeFormFloorHeight | kShapeFormWheels)}) {
            shape->AppendForm(form);
            form->Release();
        }
        shape->UpdateBounds(false);
        return shape;
    }
    const qvForm* WheelForm() const { return tracker.shape->forms->next; }

    qvDynVehicle* dyn = nullptr;
    CCollisionShapeTracker tracker;
};

TEST_F(ShapeWheels, AWheelSlotIsMarkedRemovedWithItsPartAndUnmarkedWhenThePartComesBack) {
    CVehiclePart* hub = Part("wfl");
    const std::vector<CVehiclePart*> list{hub};
    struct Case {
        float before;
        float removed;
        bool off;  // the wheel record came off with it
    };
    for (const Case& c : {Case{100.0f, 1100.0f, true}, Case{300.0f, 300.0f, false}}) {
        SCOPED_TRACE(c.before);
        wheels->Reset();
        dyn->wheels[0].rayOffset = c.before;
        dyn->setup->changed.store(false);
        PartList_FlagWheelsDamaged(list);
        EXPECT_EQ(dyn->wheels[0].rayOffset, c.removed);
        EXPECT_EQ(dyn->setup->IsChanged(), c.off);
        EXPECT_EQ(wheel->axleState == kAxle_WheelOff, c.off) << "a gone wheel's record comes off";
        EXPECT_EQ(dyn->wheels[1].rayOffset, 0.0f) << "only the slots the part carries";

        // Put back as repaired: the record is refitted, which takes the mark off.
        PartList_SetWheelStates(list, 1.0f, true);
        EXPECT_EQ(dyn->wheels[0].rayOffset, c.off ? c.before : c.removed);
        EXPECT_EQ(wheel->axleState, kAxle_Intact);
    }

    // Put back unrepaired (any value but 1.0): the structure is refreshed, the wheel stays off.
    dyn->wheels[0].rayOffset = 100.0f;
    PartList_FlagWheelsDamaged(list);
    PartList_SetWheelStates(list, 0.0f, true);
    EXPECT_EQ(dyn->wheels[0].rayOffset, 1100.0f);
    EXPECT_EQ(wheel->axleState, kAxle_WheelOff);
}

TEST_F(ShapeWheels, TheIndexedWheelRoleMarksItsSlotThroughTheSlotOperations) {
    CVehiclePart* hub = Part("wrr");
    hub->parameters.IndexedPhysicsProperty[kIndexedPhysics_Wheel] = 2;
    std::int32_t named[4];
    std::int32_t mapped = -1;
    ASSERT_EQ(VehiclePart_WheelSlots(hub, named, &mapped), 1);
    EXPECT_EQ(named[0], 3);
    EXPECT_EQ(mapped, 2);
    PartList_FlagWheelsDamaged({hub});
    EXPECT_TRUE(qv_DynVehicle_IsTyreLost(dyn, 2));
    EXPECT_EQ(wheels->FindWheel(2)->axleState, kAxle_WheelOff);
    PartList_SetWheelStates({hub}, 1.0f, true);
    EXPECT_FALSE(qv_DynVehicle_IsTyreLost(dyn, 2));
    EXPECT_FALSE(qv_DynVehicle_IsTyreLost(dyn, 3));
    hub->parameters.IndexedPhysicsProperty[kIndexedPhysics_Wheel] = 7;
    EXPECT_EQ(VehiclePart_WheelSlots(hub, named, &mapped), 1);
    EXPECT_EQ(mapped, -1) << "an indexed wheel past the four dynamics wheels has no slot";
}

TEST_F(ShapeWheels, AListCarriesAWheelThroughANamedOrAMappedRoleAndABodyHighUpIsOutOfTheWorld) {
    CVehiclePart* car = Root();
    CVehiclePart* hub = Part("wfl");
    EXPECT_FALSE(PartList_CarriesWheel({}));
    EXPECT_FALSE(PartList_CarriesWheel({car}));
    EXPECT_TRUE(PartList_CarriesWheel({car, hub}));
    car->parameters.IndexedPhysicsProperty[kIndexedPhysics_Wheel] = 7;
    EXPECT_FALSE(PartList_CarriesWheel({car})) << "no slot past the four dynamics wheels";
    car->parameters.IndexedPhysicsProperty[kIndexedPhysics_Wheel] = 3;
    EXPECT_TRUE(PartList_CarriesWheel({car}));
    car->parameters.IndexedPhysicsProperty.erase(kIndexedPhysics_Wheel);

    EXPECT_FALSE(VehiclePart_IsOutOfWorld(hub)) << "a hub without a body of its own";
    // The part is given the car's body for the test, as a detached part has a body of its own.
    QV::Lump* own = hub->lump;
    hub->lump = vehicle->GetBody()->lump;
    qvPhysicsObject* body = hub->lump->physicsObject;
    ASSERT_NE(body, nullptr);
    const float height = body->worldMatrix.m[3][1];
    for (const float y : {4999.0f, 5000.0f}) {
        body->worldMatrix.m[3][1] = y;
        EXPECT_EQ(VehiclePart_IsOutOfWorld(hub), y >= 5000.0f) << y;
    }
    body->worldMatrix.m[3][1] = height;
    hub->lump = own;
}

TEST_F(ShapeWheels, HubPartsWriteTheirCachedHubPointsIntoTheWheelData) {
    for (int n = 0; n < 4; ++n) dyn->wheels[n].position = {kHubs[n].x, 0.1f, kHubs[n].z};
    CVehiclePart* hub = Part("wfr");
    ASSERT_EQ(hub->hubPointDirty, 1);
    VehiclePart_UpdateWheelHubPoints(hub);
    EXPECT_EQ(hub->hubPointDirty, 0) << "the first read caches the wheel data's point";
    EXPECT_EQ(qv_DynVehicle_GetHubPoint(dyn, 1).y, 0.1f);
    // The cache is kept: the wheel's own travel never feeds back into its hub point.
    dyn->wheels[1].position.y = 0.7f;
    Part("wfr")->lump->localMatrix.m[3][1] += 0.2f;
    VehiclePart_UpdateWheelHubPoints(hub);
    EXPECT_EQ(qv_DynVehicle_GetHubPoint(dyn, 1).y, 0.1f);

    // An out wheel's hub point is left alone, and a detached part writes nothing.
    qv_DynVehicle_SetHubPoint(dyn, 1, {0, 5, 0});
    wheels->FindWheel(1)->axleState = kAxle_WheelOff;
    VehiclePart_UpdateWheelHubPoints(hub);
    EXPECT_EQ(qv_DynVehicle_GetHubPoint(dyn, 1).y, 5.0f);
    wheels->FindWheel(1)->axleState = kAxle_Intact;
    hub->detached = 1;
    VehiclePart_UpdateWheelHubPoints(hub);
    EXPECT_EQ(qv_DynVehicle_GetHubPoint(dyn, 1).y, 5.0f);
    hub->detached = 0;
}

TEST_F(ShapeWheels, TheWheelFormTakesAPointPerHubPartAndAnOutWheelsPointAddsNothing) {
    for (int n = 0; n < 4; ++n) dyn->wheels[n].width[0] = 0.25f;
    dyn->height = -1.0f;  // the floor (-0.86) lies below every point
    qvShape* shape = CarShape();
    CollisionShapeTracker_Init(&tracker, shape, &Structure(), vehicle, nullptr, nullptr);
    shape->Release();
    ASSERT_EQ(tracker.records[1].size(), 12u);
    EXPECT_EQ(tracker.records[0].size(), 8u) << "only the wheel form takes wheel points";
    const CollisionPointRecord& first = tracker.records[1][8];
    EXPECT_EQ(first.type, kCollisionPoint_Wheel);
    EXPECT_EQ(first.wheelIndex, 0);
    // The hub part's x axis (outwards on both sides) times the tyre's width from its origin. The reference
    // keeps every point by its record's index; the live hull was made again around them.
    const qvForm* reference = tracker.reference->forms->next;
    ASSERT_EQ(reference->poly.num_points, 12);
    qv_structure_test::ExpectNear(reference->poly.points[8], {-1.05f, 0.3f, 1.5f});
    qv_structure_test::ExpectNear(reference->poly.points[11], {1.05f, 0.3f, -1.5f});
    EXPECT_TRUE(HasPoint(WheelForm(), {1.05f, 0.3f, 1.5f}));
    EXPECT_FLOAT_EQ(WheelForm()->poly.bounds.min.x, -1.05f);

    // Wheel 0's tyre is off: its point stands 0.1 out, inside the box. Wheel 1 is off and wheel 2's damage
    // value is above 750: their points are the form's first point. Only wheel 3 still sticks out.
    wheels->FindWheel(0)->tyreState = kTyre_Off;
    wheels->FindWheel(1)->axleState = kAxle_WheelOff;
    ASSERT_TRUE(qv_DynVehicle_SetTyreLost(dyn, 2, true));
    qvV3 point{};
    ASSERT_TRUE(CollisionPoint_WheelPoint(vehicle, 0, -0.86f, &point));
    qv_structure_test::ExpectNear(point, {-0.9f, 0.3f, 1.5f});
    EXPECT_FALSE(CollisionPoint_WheelPoint(vehicle, 1, -0.86f, &point));
    EXPECT_FALSE(CollisionPoint_WheelPoint(vehicle, 2, -0.86f, &point));
    ASSERT_TRUE(CollisionPoint_WheelPoint(vehicle, 3, 0.5f, &point));
    EXPECT_EQ(point.y, 0.5f) << "raised to the floor";

    ASSERT_TRUE(CollisionShapeTracker_Update(&tracker, true, nullptr, false, 0, nullptr));
    const qvForm* form = WheelForm();
    EXPECT_EQ(form->poly.num_points, 9) << "eight corners and wheel 3";
    EXPECT_TRUE(HasPoint(form, {1.05f, 0.3f, -1.5f}));
    EXPECT_FALSE(HasPoint(form, {1.05f, 0.3f, 1.5f}));
    EXPECT_FLOAT_EQ(form->poly.bounds.min.x, -1.0f);
    EXPECT_EQ(tracker.reference->forms->next->poly.num_points, 12) << "the reference never changes";
}

TEST_F(ShapeWheels, ApplyingTheShapeFitsTheWheelsIntoTheWheelBox) {
    dyn->height = -1.0f;
    for (int n = 0; n < 4; ++n) {
        dyn->wheels[n].give = 0.2f;
        dyn->wheels[n].width[0] = 0.1f;  // the wheel points stay inside the wheel box
    }
    qvShape* shape = CarShape();
    CollisionShapeTracker_Init(&tracker, shape, &Structure(), vehicle, nullptr, nullptr);
    shape->Release();
    // The hubs sit where the crumpling pushed them: wheel 0 below the box, wheel 3 out to the side; wheel
    // 2 is gone and keeps its point.
    const qvV3 hubs[4] = {{-0.5f, -0.3f, 1.5f}, {0.5f, 0.5f, 1.5f}, {-0.5f, 0.5f, -1.5f}, {3.0f, 0.5f, -1.5f}};
    for (int n = 0; n < 4; ++n) {
        Part(kWheelNames[n])->hubPoint = hubs[n];
        Part(kWheelNames[n])->hubPointDirty = 0;
    }
    const qvV3 gone{-0.6f, 0.2f, -1.4f};
    dyn->wheels[2].position = gone;
    ASSERT_TRUE(qv_DynVehicle_SetTyreLost(dyn, 2, true));
    ASSERT_TRUE(CollisionShapeTracker_Update(&tracker, true, nullptr, false, 0, nullptr));
    EXPECT_EQ(vehicle->GetBody()->shape, tracker.shape);

    EXPECT_FLOAT_EQ(dyn->wheels[0].position.y, 0.01f) << "clamped to 0.01 above the box's bottom";
    EXPECT_FLOAT_EQ(dyn->wheels[3].position.x, 0.99f) << "and inside its sides";
    qv_structure_test::ExpectNear(dyn->wheels[1].position, hubs[1]);
    qv_structure_test::ExpectNear(dyn->wheels[2].position, gone);
    for (int n : {0, 1, 3}) EXPECT_FLOAT_EQ(dyn->wheels[n].top, dyn->wheels[n].position.y + 0.2f) << "top: give above";
}

TEST_F(ShapeWheels, TheLiftOutOfTheGroundMovesTheBodyAlongItsUpAxis) {
    qvDynSimpleObject* body = vehicle->GetRig().GetBody();
    ASSERT_NE(body, nullptr);
    struct Case {
        float sinking;  // of wheel 1 below its contact plane
        bool facingUp;
        float lift;
    };
    for (const Case& c : {Case{2.5f, true, 2.0f}, Case{0.3f, true, 0.4f}, Case{0.3f, false, 0.0f},
                          Case{-0.2f, true, 0.0f}}) {
        SCOPED_TRACE(c.sinking);
        qvM34 at = body->worldMatrix;
        at.m[3][0] = 0.0f;
        at.m[3][1] = 10.0f;
        at.m[3][2] = 0.0f;
        vehicle->GetRig().SetMatrix(at);
        for (qvDynVehicleWheel& w : dyn->wheels) {
            w.position = {0.0f, 0.0f, 0.0f};
            w.contact.flags = 0;
        }
        qvDynVehicleWheel& w = dyn->wheels[1];
        w.contact.flags = 1;
        w.contact.normal = {0.0f, c.facingUp ? 1.0f : -1.0f, 0.0f};
        // The wheel's point is at y = 10 in the world; the plane n.p = d lies the sinking above it.
        w.contact.planeDistance = c.facingUp ? 10.0f + c.sinking : -(10.0f + c.sinking);
        CollisionShapeTracker_LiftOutOfGround(&tracker);
        EXPECT_FLOAT_EQ(body->worldMatrix.m[3][1], 10.0f);  // no tracker vehicle: nothing
        tracker.vehicle = vehicle;
        CollisionShapeTracker_LiftOutOfGround(&tracker);
        tracker.vehicle = nullptr;
        EXPECT_NEAR(body->worldMatrix.m[3][1], 10.0f + c.lift, 1e-5f);
    }
}

TEST_F(ShapeWheels, AnImpactTouchesTheCarWhileItsPointLiesInTheBodysShape) {
    qvShape* shape = CarShape();
    CollisionShapeTracker_Init(&tracker, shape, &Structure(), vehicle, nullptr, nullptr);
    shape->Release();
    ASSERT_TRUE(CollisionShapeTracker_Update(&tracker, true, nullptr, false, 0, nullptr));
    EXPECT_TRUE(CarStructure_ImpactTouchesVehicle(vehicle, {0.0f, 1.0f, 0.0f}));
    EXPECT_TRUE(CarStructure_ImpactTouchesVehicle(vehicle, {1.0f, 1.0f, 0.0f})) << "its surface included";
    EXPECT_FALSE(CarStructure_ImpactTouchesVehicle(vehicle, {0.0f, 3.0f, 0.0f}));
    EXPECT_FALSE(CarStructure_ImpactTouchesVehicle(nullptr, {0.0f, 1.0f, 0.0f}));
}

}  // namespace shape_wheels_test

// The deforming collision shape: forms of lost parts and negative identifiers leave the live shape, the
// pairing of coincident points, a point held back after an impact, the wheel points' clamp and separation,
// the lift out of the ground, and the tracker's refusals (a second Init, a shape without forms).
#include <gtest/gtest.h>

#include <vector>

#include "engine/maths/forms/qv_Form.h"
#include "engine/maths/forms/qv_Shape.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "game/vehicles/structure/shape/CCollisionShapeTracker.h"
#include "game/vehicles/structure/model/PartHolders.h"
#include "game/vehicles/car/VehicleShared.h"
#include "structure_TestSupport.h"

namespace {

using qv_structure_test::BoxForm;
using qv_structure_test::StructureTest;

std::vector<std::int32_t> Identifiers(const qvShape* shape) {
    std::vector<std::int32_t> out;
    for (const qvForm* form = shape ? shape->forms : nullptr; form; form = form->next) out.push_back(form->label);
    return out;
}

class CollisionShapeTracker : public StructureTest {
protected:
    void SetUp() override {
        StructureTest::SetUp();
        const qvBox box{{-1.0f, 0.0f, -1.0f}, {1.0f, 1.0f, 1.0f}};
        AddLump("bonnet", nullptr, &box);
        AddLump("door", nullptr, &box);
        ASSERT_EQ(Load("<ROOT name='car'><PART name='bonnet'>CDamageParameters:Set_Crushability(1)"
                       "<WELD PARTNER='car'/></PART>"
                       "<PART name='door'><WELD PARTNER='car'/></PART></ROOT>"),
                  0);
    }
    void TearDown() override {
        CollisionShapeTracker_Destroy(&tracker);
        StructureTest::TearDown();
    }
    qvShape* CarShape() {
        qvShape* shape = qv_Shape_Create(0);
        // The shape takes its own reference to each form; the creator's goes.
        for (qvForm* form : {BoxForm({{-1, 0, -1}, {1, 1, 1}}, 1, "bonnet"), BoxForm({{-1, 0, 2}, {1, 1, 3}}, -5, nullptr),
                             BoxForm({{-1, 0, 4}, {1, 1, 5}}, 2, "door")}) {
            shape->AppendForm(form);
            form->Release();
        }
        shape->UpdateBounds(false);
        return shape;
    }

    CCollisionShapeTracker tracker;
};

TEST_F(CollisionShapeTracker, FormsOfLostPartsAndNegativeIdentifiersLeaveTheLiveShape) {
    vehicle->GetRig().SetUp(AddLump("body"), nullptr);
    qvShape* shape = CarShape();
    CollisionShapeTracker_Init(&tracker, shape, &Structure(), vehicle, nullptr, nullptr);
    shape->Release();
    ASSERT_EQ(tracker.shape, shape);
    ASSERT_NE(tracker.reference, nullptr);
    EXPECT_EQ(tracker.records.size(), 3u);
    EXPECT_EQ(tracker.records[0].size(), 8u) << "one anchored record per point";

    ASSERT_TRUE(CollisionShapeTracker_Update(&tracker, false, nullptr, false, 0, nullptr));
    EXPECT_EQ(Identifiers(tracker.shape), (std::vector<std::int32_t>{1, 2}));
    // The points follow their anchors: on the undamaged car they stay where they were built.
    EXPECT_FLOAT_EQ(tracker.shape->forms->poly.points[7].x, 1.0f);
    EXPECT_FLOAT_EQ(tracker.shape->forms->poly.points[7].z, 1.0f);
    EXPECT_FLOAT_EQ(tracker.shape->bounds.max.z, 5.0f);
    // The vehicle's body took the new live shape, marked as changed by live damage.
    qvDynSimpleObject* body = vehicle->GetRig().GetBody();
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->shape, tracker.shape);
    EXPECT_NE(body->flags & kQvPhysGameBit400, 0u);
    EXPECT_EQ(Identifiers(tracker.reference), (std::vector<std::int32_t>{1, -5, 2})) << "the reference never changes";

    Part("bonnet")->detached = 1;
    ASSERT_TRUE(CollisionShapeTracker_Update(&tracker, false, nullptr, false, 0, nullptr));
    EXPECT_EQ(Identifiers(tracker.shape), (std::vector<std::int32_t>{2}));
    Part("bonnet")->detached = 0;
    ASSERT_TRUE(CollisionShapeTracker_Update(&tracker, false, nullptr, false, 0, nullptr));
    EXPECT_EQ(Identifiers(tracker.shape), (std::vector<std::int32_t>{1, 2})) << "every update starts from the reference";
    // A part that went with the other half of a split car takes its form along.
    Part("door")->split.state = kPartSplitState_OtherVehicle;
    ASSERT_TRUE(CollisionShapeTracker_Update(&tracker, false, nullptr, false, 0, nullptr));
    EXPECT_EQ(Identifiers(tracker.shape), (std::vector<std::int32_t>{1}));
    Part("door")->split.state = 0;

    // A tracker of a loose part (no vehicle) keeps every form.
    CCollisionShapeTracker loose;
    qvShape* partShape = CarShape();
    CollisionShapeTracker_Init(&loose, partShape, &Structure(), nullptr, Part("door"), nullptr);
    partShape->Release();
    ASSERT_TRUE(CollisionShapeTracker_Update(&loose, false, nullptr, false, 0, nullptr));
    EXPECT_EQ(Identifiers(loose.shape), (std::vector<std::int32_t>{1, -5, 2}));
    CollisionShapeTracker_Destroy(&loose);
}

TEST_F(CollisionShapeTracker, ASecondInitAndAShapeWithoutFormsChangeNothing) {
    qvShape* empty = qv_Shape_Create(0);
    CollisionShapeTracker_Init(&tracker, empty, &Structure(), vehicle, nullptr, nullptr);
    empty->Release();
    EXPECT_TRUE(tracker.records.empty());
    qvShape* other = CarShape();
    CollisionShapeTracker_Init(&tracker, other, &Structure(), vehicle, nullptr, nullptr);
    other->Release();
    EXPECT_EQ(tracker.shape, empty) << "Init on a tracker with a live shape does nothing";
    EXPECT_TRUE(tracker.records.empty());
}

TEST_F(CollisionShapeTracker, AShapeWithoutBoundsFallsBackToTheReferenceOnlyWhenTheRaceAllowsRebuilds) {
    vehicle->GetRig().SetUp(AddLump("body"), nullptr);
    qvShape* shape = CarShape();
    CollisionShapeTracker_Init(&tracker, shape, &Structure(), vehicle, nullptr, nullptr);
    shape->Release();
    // Every anchor of the bonnet's form now offers one spot: the form collapses to a point and has no hull.
    for (CollisionPointRecord& record : tracker.records[0]) {
        PartAnchor& anchor = record.anchor;
        ASSERT_NE(anchor.primaryPart, nullptr);
        PartAnchor_Update(&anchor, nullptr);
        anchor.secondaryPart = nullptr;
        anchor.globalOffset = {};
        anchor.primaryOffset = {anchor.primaryCurrent.x, anchor.primaryCurrent.y - 0.5f, anchor.primaryCurrent.z};
    }
    qv_vehicle_test::TestRace race;
    Vehicles_SetRace(&race);
    race.shapeRebuilds = false;
    qvShape* before = tracker.shape;
    EXPECT_FALSE(CollisionShapeTracker_Update(&tracker, false, nullptr, false, 0, nullptr));
    EXPECT_EQ(tracker.shape, before) << "the old live shape stays";

    race.shapeRebuilds = true;
    EXPECT_TRUE(CollisionShapeTracker_Update(&tracker, false, nullptr, false, 0, nullptr));
    EXPECT_NE(tracker.shape, before);
    EXPECT_EQ(Identifiers(tracker.shape), (std::vector<std::int32_t>{1, -5, 2})) << "the reference as built, untouched";
    EXPECT_FLOAT_EQ(tracker.shape->forms->poly.points[7].x, 1.0f);
    EXPECT_EQ(vehicle->GetRig().GetBody()->shape, tracker.shape);
    Vehicles_SetRace(nullptr);
}

TEST(CollisionShapePairing, CoincidentPointsPairAndTheLowerKeepsItsHeight) {
    struct Case {
        qvV3 a;
        qvV3 b;
        bool paired;
    };
    const Case cases[] = {
        {{0.0f, 1.0f, 0.0f}, {0.04f, 0.5f, 0.02f}, true},   // 0.002 < 0.0025
        {{0.0f, 1.0f, 0.0f}, {0.06f, 1.0f, 0.0f}, false},   // 0.0036
        {{0.0f, 5.0f, 0.0f}, {0.06f, -5.0f, 0.0f}, false},  // heights do not matter
    };
    for (const Case& c : cases) {
        std::vector<qvV3> points{c.a, c.b};
        std::vector<CollisionPointRecord> records(2);
        records[0].index = 0;
        records[1].index = 1;
        EXPECT_EQ(CollisionShapeTracker_PairPoints(records, points.data(), true), c.paired);
        EXPECT_EQ(records[0].paired != 0, c.paired);
        if (!c.paired) continue;
        EXPECT_EQ(records[0].partner, 1);
        EXPECT_EQ(records[1].fixedHeight, 1) << "the lower one";
        EXPECT_EQ(records[0].fixedHeight, 0);
        points[1].y = 0.2f;  // it sank; averaging puts it back at its fixed height
        CollisionShapeTracker_AveragePairs(records, points.data());
        EXPECT_FLOAT_EQ(points[0].x, 0.02f);
        EXPECT_FLOAT_EQ(points[1].x, 0.02f);
        EXPECT_FLOAT_EQ(points[0].z, 0.01f);
        EXPECT_EQ(points[1].y, 0.5f);
        points[1].y = 0.2f;
        CollisionShapeTracker_AveragePairs(records, points.data(), true);
        EXPECT_EQ(points[1].y, 0.2f) << "a split car keeps its heights";
        EXPECT_EQ(points[0].y, 1.0f);
    }
}

TEST_F(CollisionShapeTracker, AnAnchoredPointHeldBackAfterAnImpactMovesAtMostTheStep) {
    qvForm* form = BoxForm({{0, 0, 0}, {1, 1, 1}}, 1, nullptr);
    qvForm* previous = BoxForm({{0, 0, 0}, {1, 1, 1}}, 1, nullptr);
    PartAnchor anchor;
    anchor.primaryPart = Part("bonnet");  // a solid part: the anchor offers where it was told
    anchor.primaryCurrent = {0.0f, 0.5f, 0.0f};  // 0.5 above point 0 of the previous form
    float lowest = 100000.0f;
    EXPECT_TRUE(PartAnchor_DriveFormPoint(&anchor, form, 0, -10000.0f, &lowest, previous));
    EXPECT_FLOAT_EQ(form->poly.points[0].y, 0.12f);
    EXPECT_FLOAT_EQ(lowest, 0.12f);
    EXPECT_FALSE(PartAnchor_DriveFormPoint(&anchor, form, 0, -10000.0f, nullptr, nullptr)) << "no previous form: it jumps";
    EXPECT_FLOAT_EQ(form->poly.points[0].y, 0.5f);
    // The floor raises a point given a running lowest height; an unbound anchor leaves its point.
    anchor.primaryCurrent = {0.0f, -3.0f, 0.0f};
    EXPECT_FALSE(PartAnchor_DriveFormPoint(&anchor, form, 0, -1.0f, &lowest, nullptr));
    EXPECT_EQ(form->poly.points[0].y, -1.0f);
    PartAnchor unbound;
    EXPECT_FALSE(PartAnchor_DriveFormPoint(&unbound, form, 1, -10000.0f, nullptr, nullptr));
    EXPECT_EQ(form->poly.points[1].x, 1.0f);
    EXPECT_FALSE(PartAnchor_DriveFormPoint(&anchor, form, 8, -10000.0f, nullptr, nullptr)) << "no point 8";
    form->Release();
    previous->Release();
}

TEST(CollisionShapeSteps, WheelPointsAreClampedSeparatedAndOrdered) {
    const qvBox box{{-1.0f, 0.0f, -2.0f}, {1.0f, 1.0f, 2.0f}};
    const qvV3 below = CollisionShapeTracker_ClampIntoBox({0.5f, -0.005f, 0.0f}, box);
    EXPECT_FLOAT_EQ(below.y, 0.01f);
    const qvV3 outside = CollisionShapeTracker_ClampIntoBox({3.0f, 5.0f, -3.0f}, box);
    EXPECT_FLOAT_EQ(outside.x, 0.99f);
    EXPECT_FLOAT_EQ(outside.z, -1.99f);
    EXPECT_EQ(outside.y, 5.0f) << "y only from below";

    // Wheels 0 and 1 share an x: wheel 0 moves by (-0.05, 0.05).
    qvV3 wheels[4] = {{0.5f, 0, 1.0f}, {0.5f, 0, 1.2f}, {-0.8f, 0, -1.0f}, {0.8f, 0, -1.2f}};
    CollisionShapeTracker_SeparateWheels(wheels);
    EXPECT_FLOAT_EQ(wheels[0].x, 0.45f);
    EXPECT_FLOAT_EQ(wheels[0].z, 1.05f);
    EXPECT_LE(wheels[0].x, wheels[1].x);
    EXPECT_LE(wheels[2].x, wheels[3].x);
    EXPECT_GE(wheels[0].z, wheels[2].z);
    EXPECT_GE(wheels[1].z, wheels[3].z);

    // All four on one spot: at most 51 passes, then the order rules.
    qvV3 stacked[4] = {};
    CollisionShapeTracker_SeparateWheels(stacked);
    EXPECT_LE(stacked[0].x, stacked[1].x);
    EXPECT_GE(stacked[0].z, stacked[2].z);
}

// A wheel box that is a wedge across x in [-1, 1] and z in [-2, 2]: flat at y = 0 and y = 1 except for one
// face that slopes by 0.5 over the length. A roof slope runs from y = 1 at the back to 0.5 at the front;
// a floor slope from y = 0 at the back to 0.5 at the front.
qvForm* WedgeForm(bool sloped_floor) {
    const int args[3] = {8, 0, 0};
    qvForm* form = qv_Form_Create(QV_FORM_POLYHEDRON, args);
    for (int i = 0; i < 8; ++i) {
        const float x = (i & 1) ? 1.0f : -1.0f;
        const bool top = (i & 2) != 0;
        const bool front = (i & 4) != 0;
        float y = top ? 1.0f : 0.0f;
        if (front && top && !sloped_floor) y = 0.5f;
        if (front && !top && sloped_floor) y = 0.5f;
        form->poly.points[i] = {x, y, front ? 2.0f : -2.0f};
    }
    qv_Form_UpdateDerived(form);
    form->label = kShapeFormFloorHeight | kShapeFormWheels;
    return form;
}

TEST(CollisionShapeSteps, WheelPointsAreFittedIntoTheWheelBox) {
    struct Case {
        const char* what;
        bool slopedFloor;
        qvV3 in;
        qvV3 expected;
    };
    // Roof: y = 0.75 - 0.125 z. From (0, 0.9, 1) towards the centre (0, 0.5, 0) the roof is met at a
    // fraction 0.275 / 0.525 of the way; the upward ray misses, so the point goes along the first ray.
    const float roof = 1.01f * 0.275f / 0.525f;
    const Case cases[] = {
        {"0.005 below the bottom: 0.01 above it, inside", false, {0.5f, -0.005f, -1.0f}, {0.5f, 0.01f, -1.0f}},
        {"above the roof: towards the centre", false, {0.0f, 0.9f, 1.0f}, {0.0f, 0.9f - 0.4f * roof, 1.0f - roof}},
        // Floor: y = 0.25 + 0.125 z, 0.375 at z = 1; the upward ray meets it and wins.
        {"below the floor: straight up", true, {0.0f, 0.1f, 1.0f}, {0.0f, 0.1f + 1.01f * 0.275f, 1.0f}},
        {"at the centre: nothing to cast along", false, {0.0f, 0.5f, 0.0f}, {0.0f, 0.5f, 0.0f}},
    };
    for (const Case& c : cases) {
        qvForm* wedge = WedgeForm(c.slopedFloor);
        const qvV3 out = CollisionShapeTracker_FitIntoWheelBox(*wedge, c.in);
        EXPECT_NEAR(out.x, c.expected.x, 1e-5f) << c.what;
        EXPECT_NEAR(out.y, c.expected.y, 1e-5f) << c.what;
        EXPECT_NEAR(out.z, c.expected.z, 1e-5f) << c.what;
        wedge->Release();
    }

    // In a shape: the wheel box is the first form with both bits; the movable points are fitted, then all
    // four are separated and put in order.
    qvShape* shape = qv_Shape_Create(0);
    qvForm* other = BoxForm({{-5, 0, -5}, {5, 3, 5}}, kShapeFormFloorHeight, nullptr);
    qvForm* wedge = WedgeForm(false);
    for (qvForm* form : {other, wedge}) {
        shape->AppendForm(form);
        form->Release();
    }
    shape->UpdateBounds(false);
    ASSERT_EQ(CollisionShapeTracker_FindWheelBox(shape), wedge);
    qvV3 points[4] = {{0.5f, -0.005f, 1.0f}, {0.5f, -0.005f, 1.2f}, {-0.8f, 0.2f, -1.0f}, {0.8f, 0.2f, -1.2f}};
    const bool movable[4] = {true, false, true, true};
    EXPECT_TRUE(CollisionShapeTracker_FitWheelPoints(shape, points, movable));
    EXPECT_FLOAT_EQ(points[0].y, 0.01f);
    EXPECT_FLOAT_EQ(points[1].y, -0.005f) << "not movable";
    EXPECT_FLOAT_EQ(points[0].x, 0.45f) << "wheels 0 and 1 shared an x";
    EXPECT_FLOAT_EQ(points[0].z, 1.05f);
    shape->Release();

    qvShape* none = qv_Shape_Create(0);
    qvV3 same[4] = {};
    EXPECT_FALSE(CollisionShapeTracker_FitWheelPoints(none, same, movable));
    EXPECT_LE(same[0].x, same[1].x) << "still separated and ordered";
    none->Release();
}

TEST(CollisionShapeSteps, TheLiftOutOfTheGround) {
    EXPECT_FLOAT_EQ(CollisionShapeTracker_LiftFor(2.5f), 2.0f);
    EXPECT_FLOAT_EQ(CollisionShapeTracker_LiftFor(0.3f), 0.4f);
    EXPECT_EQ(CollisionShapeTracker_LiftFor(0.0f), 0.0f);
    EXPECT_EQ(CollisionShapeTracker_LiftFor(-1.0f), 0.0f);
}

}  // namespace

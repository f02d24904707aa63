// The deforming collision shape: forms of lost parts and negative identifiers leave the live shape, the
// pairing of coincident points, a point held back after an impact, the wheel points' clamp and separation,
// the lift out of the ground, and the tracker's refusals (a second Init, a shape without forms).
#include <gtest/gtest.h>

#include <vector>

#include "engine/maths/forms/qv_Form.h"
#include "engine/maths/forms/qv_Shape.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "game/vehicles/structure/CCollisionShapeTracker.h"
#include "structure_TestSupport.h"

namespace {

using qv_structure_test::StructureTest;

// A polyhedron form of the box's eight corners with the identifier and name.
qvForm* BoxForm(const qvBox& box, std::int32_t identifier, const char* name) {
    const int args[3] = {8, 0, 0};
    qvForm* form = qv_Form_Create(QV_FORM_POLYHEDRON, args);
    for (int i = 0; i < 8; ++i) {
        form->poly.points[i] = {(i & 1) ? box.max.x : box.min.x, (i & 2) ? box.max.y : box.min.y,
                                (i & 4) ? box.max.z : box.min.z};
    }
    qv_Form_UpdateDerived(form);
    form->label = identifier;
    if (name) form->SetName(name);
    return form;
}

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
    EXPECT_NE(body->flags & 0x400u, 0u);
    EXPECT_EQ(Identifiers(tracker.reference), (std::vector<std::int32_t>{1, -5, 2})) << "the reference never changes";

    Part("bonnet")->detached = 1;
    ASSERT_TRUE(CollisionShapeTracker_Update(&tracker, false, nullptr, false, 0, nullptr));
    EXPECT_EQ(Identifiers(tracker.shape), (std::vector<std::int32_t>{2}));
    Part("bonnet")->detached = 0;
    ASSERT_TRUE(CollisionShapeTracker_Update(&tracker, false, nullptr, false, 0, nullptr));
    EXPECT_EQ(Identifiers(tracker.shape), (std::vector<std::int32_t>{1, 2})) << "every update starts from the reference";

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

TEST(CollisionShapeSteps, TheLiftOutOfTheGround) {
    EXPECT_FLOAT_EQ(CollisionShapeTracker_LiftFor(2.5f), 2.0f);
    EXPECT_FLOAT_EQ(CollisionShapeTracker_LiftFor(0.3f), 0.4f);
    EXPECT_EQ(CollisionShapeTracker_LiftFor(0.0f), 0.0f);
    EXPECT_EQ(CollisionShapeTracker_LiftFor(-1.0f), 0.0f);
}

}  // namespace

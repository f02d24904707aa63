// The structure holder's geometry set-up on the sample car's rig: the one-time mass set-up, the centre of
// mass following the axles and kept inside the collision form, the mass shares, the scaled box and the
// 80-byte state record; and the passive vehicle that takes no systems damage.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <vector>

#include "engine/dynamics/vehicle/qv_DynVehicle.h"
#include "engine/dynamics/vehicle/qv_DynVehicleSetup.h"
#include "engine/dynamics/wheels/qv_DynWheelsAttachment.h"
#include "engine/maths/forms/qv_Form.h"
#include "engine/maths/forms/qv_Shape.h"
#include "engine/physics/core/qv_BodyStateFlags.h"
#include "engine/physics/core/qv_PhysicsBody.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/physics/step/qv_MechanicsClock.h"
#include "engine/system/objects/qv_ClassFactory.h"
#include "engine/system/time/qv_TimerMechanics.h"
#include "game/vehicles/attachments/CComplicatedWheels.h"
#include "game/vehicles/attachments/CollisionShapeAdjustatron.h"
#include "game/vehicles/attachments/VehicleLights.h"
#include "game/vehicles/attachments/VehicleWheelsRenderAttachments.h"
#include "game/vehicles/damage/CSystemsDamage.h"
#include "game/vehicles/car/DamageGates.h"
#include "game/vehicles/damage/VehicleDamage.h"
#include "game/vehicles/damage/VehicleDamageLog.h"
#include "game/vehicles/structure/shape/CCollisionShapeTracker.h"
#include "game/vehicles/structure/welds/CWeld.h"
#include "game/vehicles/structure/model/PartFrames.h"
#include "support/system/log_capture.h"
#include "structure_TestSupport.h"

namespace {

using qv_structure_test::StructureTest;

// The sample car's set-up and structure with a model written by the test: a box body under the root and
// four wheel lumps.
class StructureGeometry : public StructureTest {
protected:
    void SetUp() override {
        StructureTest::SetUp();
        QV::ClassFactory::Register<qvDynWheelsAttachment>("DynamicsWheels");
    }
    static qvDynVehicle* Dyn(CVehicle* car) { return car->GetWheelsAttachment()->GetVehicle(); }
    // Wheels at x = +-0.8, front z, rear -z.
    static void PlaceAxles(CVehicle* car, float front, float rear) {
        qvDynVehicle* dyn = Dyn(car);
        dyn->wheels[0].position = {-0.8f, 0.0f, front};
        dyn->wheels[1].position = {0.8f, 0.0f, front};
        dyn->wheels[2].position = {-0.8f, 0.0f, rear};
        dyn->wheels[3].position = {0.8f, 0.0f, rear};
    }
};

TEST_F(StructureGeometry, TheFirstRebuildSetsUpTheMassFromTheBodysBox) {
    CVehicle* car = LoadSampleCar();
    ASSERT_NE(car->GetBody(), nullptr);
    ASSERT_NE(car->GetWheelsAttachment(), nullptr);
    CCarStructure& structure = car->structure;
    PlaceAxles(car, 1.5f, -1.5f);
    EXPECT_EQ(structure.rigControls[0], car->GetRig().GetControl("WHEEL_OFFSET_FL")) << "the loader's set-up took the slots";
    EXPECT_EQ(structure.partLists[1].built, 1);

    qvDynSimpleObject* body = car->GetBody();
    const qvBox box = body->shape->bounds;
    const float mass = body->mass;
    // The bare lumps give the parts no geometry: the structure update has no box of theirs to offer, and the
    // set-up keeps the body's.
    structure.RebuildShape(true);
    EXPECT_EQ(structure.physicsSetUp, 1);
    EXPECT_EQ(structure.setupBox.min.y, box.min.y);
    EXPECT_EQ(structure.setupBox.max.z, box.max.z);
    EXPECT_EQ(structure.adjuster.baseMass, mass);
    EXPECT_EQ(structure.adjuster.massScale, 1.0f);
    EXPECT_EQ(structure.referenceAxleDistance, 3.0f);
    EXPECT_EQ(structure.comClearance, -1.0f) << "no form is marked for the centre of mass yet";
    EXPECT_EQ(structure.setupCentreOfMass.y, Dyn(car)->setup->Get(kQvVpCMposY));
    EXPECT_EQ(structure.initialScaledBox.max.x, box.max.x);
    EXPECT_TRUE(std::isfinite(body->centreOfMass.x) && std::isfinite(body->inertia.y));
    EXPECT_EQ(body->flags & kQvPhysMovesByVelocity, kQvPhysMovesByVelocity);
    // The two set-up bits go to the car's collision word; the body keeps its contacts with other bodies.
    EXPECT_EQ(body->stateFlags2 & 0x24u, 0x24u);
    EXPECT_EQ(body->stateFlags & kQvStateNoCollide, 0u);

    // A vehicle with no pending rebuild ignores the update.
    structure.adjuster.rebuildPending = 0;
    body->mass = 5.0f;
    structure.UpdateMassProperties(true);
    EXPECT_EQ(body->mass, 5.0f);
}

TEST_F(StructureGeometry, TheFirstDamageFrameThatRebuildsTheShapeRunsTheSetUpAndTheMassBoxFollowsLaterRebuilds) {
    // The body part with a model of its own, so that the frame's structure update has a box to hand in.
    const qvBox body_box{{-0.8f, -0.2f, -2.0f}, {0.8f, 1.0f, 1.8f}};
    CVehicle* car = LoadSampleCar(nullptr, [&body_box](QV::Lump* root) {
        QV::Model* model = qv_Model_CreateBox("body", body_box, 0, nullptr);
        model->boundMin = body_box.min;
        model->boundMax = body_box.max;
        QV::Lump::FindByName(root, "body")->SetObject(model);
        model->Release();
    });
    CCarStructure& structure = car->structure;
    qvDynSimpleObject* body = car->GetBody();
    ASSERT_NE(body, nullptr);
    PlaceAxles(car, 1.5f, -1.5f);
    qvShape* built = body->shape;
    ASSERT_NE(built, nullptr);
    ASSERT_EQ(structure.physicsSetUp, 0);
    ASSERT_EQ(structure.shapeTracker.reference, nullptr);
    const float mass = body->mass;

    // The frame's structure update hands the car's box in and the shape step rebuilds through the mass
    // update: the one-time set-up runs, hands the body's shape to the tracker and rebuilds it from there.
    VehicleDamage_Update(car, true);
    EXPECT_EQ(structure.physicsSetUp, 1);
    ASSERT_NE(structure.shapeTracker.reference, nullptr);
    EXPECT_NE(structure.shapeTracker.shape, built) << "rebuilt from the reference";
    EXPECT_EQ(body->shape, structure.shapeTracker.shape);
    EXPECT_EQ(structure.adjuster.rebuildPending, 0);
    EXPECT_EQ(structure.setupBox.max.z, 1.8f) << "the body part's box";
    EXPECT_EQ(structure.adjuster.baseMass, mass);
    EXPECT_EQ(structure.referenceAxleDistance, 3.0f);
    EXPECT_EQ(body->flags & kQvPhysMovesByVelocity, kQvPhysMovesByVelocity);

    // Handing the rebuilt shape to the body marked it (kQvPhysGameBit400), the bit the mass update reads as resting.
    // A later request waits while the bit stands (the frame only lets the shape follow the parts); once
    // it is gone, the next frame rebuilds and the mass box follows the request.
    EXPECT_EQ(body->flags & kQvPhysGameBit400, kQvPhysGameBit400);
    const qvBox pushed{{-0.9f, -0.2f, -1.5f}, {0.9f, 1.0f, 1.5f}};
    CarStructure_Refresh(&structure, &pushed);
    VehicleDamage_Update(car, true);
    EXPECT_EQ(structure.adjuster.rebuildPending, 1);
    EXPECT_EQ(structure.setupBox.max.z, 1.8f);
    body->flags &= ~kQvPhysGameBit400;
    qvShape* before = structure.shapeTracker.shape;
    VehicleDamage_Update(car, true);
    EXPECT_EQ(structure.adjuster.rebuildPending, 0);
    EXPECT_EQ(structure.setupBox.max.z, 1.5f);
    EXPECT_NE(structure.shapeTracker.shape, before);
    EXPECT_EQ(body->shape, structure.shapeTracker.shape);
}

TEST_F(StructureGeometry, TheSetUpBoxIsThePartsBoxAsTheirCrumpleGeometryStands) {
    struct PartBox {
        const char* name;
        qvBox box;
    };
    const PartBox boxes[] = {{"body", {{-0.8f, -0.2f, -2.0f}, {0.8f, 1.0f, 1.8f}}},
                             {"bonnet", {{-0.7f, 1.0f, 0.8f}, {0.7f, 1.2f, 1.8f}}},
                             {"bumper", {{-0.9f, 0.1f, 1.8f}, {0.9f, 0.4f, 2.1f}}},
                             {"engine", {{-0.4f, 0.2f, 0.9f}, {0.4f, 0.8f, 1.6f}}}};
    // The sample car's parts with models of their own: each part has its bounds from the moment it is made.
    CVehicle* car = LoadSampleCar(nullptr, [&boxes](QV::Lump* root) {
        for (const PartBox& part : boxes) {
            QV::Model* model = qv_Model_CreateBox(part.name, part.box, 0, nullptr);
            model->boundMin = part.box.min;
            model->boundMax = part.box.max;
            QV::Lump::FindByName(root, part.name)->SetObject(model);
            model->Release();
        }
    });
    CCarStructure& structure = car->structure;
    CVehiclePart* bumper = VehiclePart_FindByName(structure.GetRootPart(), "bumper");
    ASSERT_NE(bumper, nullptr);
    ASSERT_NE(bumper->crumpleModel, nullptr);
    ASSERT_NE(std::find(structure.partLists[0].parts.begin(), structure.partLists[0].parts.end(), bumper),
              structure.partLists[0].parts.end())
        << "the bumper deforms";
    EXPECT_EQ(VehiclePart_GetCarBounds(bumper).max.z, 2.1f) << "the bounds it was made with";
    // Pushed in before the set-up: its crumple geometry now ends 0.1 further back than its bounds say.
    for (CCrumplePoint* point : bumper->crumpleModel->points) point->position.z = std::min(point->position.z, 2.0f);
    const qvBox shape_box = car->GetBody()->shape->bounds;

    structure.RebuildShape(true);
    ASSERT_EQ(structure.physicsSetUp, 1);
    // Body, bonnet, bumper and engine (the wheels add nothing, and the bare root lump sits inside the body).
    const qvBox& box = structure.setupBox;
    const float got[6] = {box.min.x, box.min.y, box.min.z, box.max.x, box.max.y, box.max.z};
    const float expected[6] = {-0.9f, -0.2f, -2.0f, 0.9f, 1.2f, 2.0f};
    for (int i = 0; i < 6; ++i) EXPECT_FLOAT_EQ(got[i], expected[i]) << i;
    EXPECT_NE(box.min.y, shape_box.min.y) << "not the collision shape's box";
    EXPECT_FLOAT_EQ(structure.setupBoxCentre.z, 0.0f);
    EXPECT_EQ(static_cast<CCollisionManager*>(car)->structureBounds.max.z, 2.0f) << "the damage model's box too";
}

TEST_F(StructureGeometry, TheSetUpHandsTheBodysShapeToTheTrackerThatTheFrameStepUpdates) {
    CVehicle* car = LoadSampleCar();
    CCarStructure& structure = car->structure;
    qvDynSimpleObject* body = car->GetBody();
    ASSERT_NE(body->shape, nullptr);
    EXPECT_FALSE(CarStructure_StepCollisionShape(&structure, car, false)) << "nothing to update before the set-up";
    qvShape* built = body->shape;
    const qvBox box = built->bounds;
    body->mass = 1250.0f;
    game->Damage_CrushLimitsMulFactor = 1.25f;
    structure.RebuildShape(true);

    // The set-up's own rebuild already ran through the tracker: a live shape made from the reference.
    qvShape* rebuilt = structure.shapeTracker.shape;
    EXPECT_NE(rebuilt, built);
    EXPECT_EQ(body->shape, rebuilt);
    ASSERT_NE(structure.shapeTracker.reference, nullptr);
    EXPECT_EQ(structure.shapeTracker.vehicle, car);
    EXPECT_EQ(structure.vehicleMass, 1250.0f);
    EXPECT_EQ(structure.rootBox.max.z, box.max.z);
    EXPECT_EQ(structure.crushLimits.min.y, box.min.y * 1.25f);
    EXPECT_EQ(structure.crushLimits.max.x, box.max.x * 1.25f);
    const qvV3 c{(box.min.x + box.max.x) * 0.5f, (box.min.y + box.max.y) * 0.5f, (box.min.z + box.max.z) * 0.5f};
    EXPECT_FLOAT_EQ(structure.radius,
                    std::sqrt((box.max.x - c.x) * (box.max.x - c.x) + (box.max.y - c.y) * (box.max.y - c.y) +
                              (box.max.z - c.z) * (box.max.z - c.z)));

    // The damage frame's step: a fresh live shape from the reference, handed to the body.
    EXPECT_TRUE(CarStructure_StepCollisionShape(&structure, car, false));
    EXPECT_NE(structure.shapeTracker.shape, rebuilt);
    EXPECT_EQ(body->shape, structure.shapeTracker.shape);
    EXPECT_FLOAT_EQ(body->shape->bounds.max.z, box.max.z) << "an undamaged car keeps its shape";
    EXPECT_FALSE(CarStructure_StepCollisionShape(&structure, nullptr, false)) << "not this tracker's vehicle";
}

TEST_F(StructureGeometry, ANewShapeInANetworkedRaceIsLoggedAndItsUndoPutsTheOldCollisionStateBack) {
    qv_vehicle_test::TestRace race;
    race.networked = true;
    Vehicles_SetRace(&race);
    CVehicle* car = LoadSampleCar();
    ASSERT_NE(car->damageLog, nullptr) << "a car of a networked race keeps a log";
    auto* log = dynamic_cast<VehicleDamageLog*>(car->damageLog.get());
    ASSERT_NE(log, nullptr);
    CCarStructure& structure = car->structure;
    qvDynSimpleObject* body = car->GetBody();
    qvDynVehicle* dyn = Dyn(car);
    structure.RebuildShape(true);
    qvShape* built = structure.shapeTracker.shape;
    ASSERT_NE(built, nullptr);
    PlaceAxles(car, 1.5f, -1.5f);
    const qvBox box = structure.setupBox;
    const float mass = body->mass;
    const float centre_x = body->centreOfMass.x;
    VehicleDamageLogStep& step = log->steps[static_cast<std::size_t>(log->current)];
    VehicleDamageLogStep_Reset(&step, 0);

    ASSERT_TRUE(CarStructure_StepCollisionShape(&structure, car, false));
    ASSERT_NE(structure.shapeTracker.shape, built);
    const VehicleDamageLogEntry* entry = nullptr;
    for (const VehicleDamageLogEntry& e : step.entries) {
        if (e.kind == kDamageLogKind_CollisionState) entry = &e;
    }
    ASSERT_NE(entry, nullptr) << "the replaced shape is entered in the log";
    EXPECT_EQ(entry->subject, car);
    ASSERT_EQ(entry->payload->size, kCarStructureShapeChangeSize);

    // The car moves on; the rewind's undo puts the shape, its box, mass and wheels back.
    dyn->wheels[1].position = {0.0f, 0.7f, 0.0f};
    body->mass = 10.0f;
    body->centreOfMass.x = 0.3f;
    structure.setupBox.max.x += 1.0f;
    Damage_SetRewindRunning(true);
    VehicleDamageLogStep_Undo(&step, car);
    Damage_SetRewindRunning(false);
    EXPECT_EQ(structure.shapeTracker.shape, built);
    EXPECT_EQ(body->shape, built);
    EXPECT_EQ(dyn->wheels[1].position.x, 0.8f);
    EXPECT_EQ(dyn->wheels[1].position.z, 1.5f);
    EXPECT_EQ(dyn->wheels[1].top, dyn->wheels[1].give + dyn->wheels[1].position.y);
    EXPECT_EQ(body->mass, mass);
    EXPECT_EQ(body->centreOfMass.x, centre_x);
    EXPECT_EQ(structure.setupBox.max.x, box.max.x);

    // A record cut short, without a shape or with a value that is not a number changes nothing.
    std::vector<std::uint8_t> bad = entry->payload->bytes;
    EXPECT_FALSE(structure.ApplyShapeChange(bad.data(), bad.size() - 1));
    const float nan = std::nanf("");
    std::memcpy(bad.data() + sizeof(qvShape*) + 60, &nan, sizeof nan);
    EXPECT_FALSE(structure.ApplyShapeChange(bad.data(), bad.size()));
    std::memset(bad.data(), 0, sizeof(qvShape*));
    EXPECT_FALSE(structure.ApplyShapeChange(bad.data(), bad.size()));
    EXPECT_EQ(body->mass, mass);

    // Outside a networked race nothing is entered, by the step or directly.
    race.networked = false;
    VehicleDamageLogStep_Reset(&step, 0);
    EXPECT_TRUE(CarStructure_StepCollisionShape(&structure, car, false));
    structure.RecordShapeChange(structure.CaptureShapeState());
    for (const VehicleDamageLogEntry& e : step.entries) EXPECT_NE(e.kind, kDamageLogKind_CollisionState);
    vehicles.clear();
    Vehicles_SetRace(nullptr);
}

// The damage frame of a car in a networked race, in live play, in the re-run of a rewound step and in the
// rewind pass: the re-run moves the log on, steps the collision shape and logs the shape it replaces just
// as the first run of the step did (a re-run that kept the old shape drove on with another shape than the
// machine that ran the step once, and a later rewind could not take back a change it did not log); the
// rewind pass, which takes steps back, does none of it.
TEST_F(StructureGeometry, ARerunStepOfANetworkedRaceStepsTheShapeAndLogsItAsTheFirstRunDid) {
    qv_vehicle_test::TestRace race;
    race.networked = true;
    Vehicles_SetRace(&race);
    CVehicle* car = LoadSampleCar();
    auto* log = dynamic_cast<VehicleDamageLog*>(car->damageLog.get());
    ASSERT_NE(log, nullptr);
    CCarStructure& structure = car->structure;
    structure.RebuildShape(true);
    PlaceAxles(car, 1.5f, -1.5f);
    const std::int32_t savedTime = qv_Time_GetMechanicsMs();
    struct Case {
        const char* name;
        int resimulation;
        bool rewindPass;
        bool runs;
    };
    const Case cases[] = {
        {"live play", 0, false, true},
        {"a re-run step", 1, false, true},
        {"the rewind pass", 0, true, false},
    };
    std::int32_t now = savedTime;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        now += kDamageLogStepMs;
        qv_Time_SetMechanicsMs(now);
        qvShape* before = structure.shapeTracker.shape;
        const std::int32_t logTime = log->GetTime();
        const int previous = qv_Physics_SetResimulationMode(c.resimulation);
        Damage_SetRewindRunning(c.rewindPass);
        VehicleDamage_Update(car, true);
        Damage_SetRewindRunning(false);
        qv_Physics_SetResimulationMode(previous);
        EXPECT_EQ(log->GetTime(), c.runs ? now : logTime) << "the log's step";
        EXPECT_EQ(structure.shapeTracker.shape != before, c.runs) << "the collision shape's step";
        bool logged = false;
        for (const VehicleDamageLogEntry& e : log->steps[static_cast<std::size_t>(log->current)].entries)
            logged = logged || e.kind == kDamageLogKind_CollisionState;
        EXPECT_EQ(logged, c.runs) << "the replaced shape in the log";
        VehicleDamageLogStep_Reset(&log->steps[static_cast<std::size_t>(log->current)], log->GetTime());
    }
    qv_Time_SetMechanicsMs(savedTime);
    vehicles.clear();
    Vehicles_SetRace(nullptr);
}

TEST_F(StructureGeometry, AVehiclesFloorIsItsRideHeightLessACentimetrePlusTheClearance) {
    CVehicle* car = LoadSampleCar();
    Dyn(car)->height = 0.3f;
    EXPECT_FLOAT_EQ(CollisionShapeTracker_FloorHeight(car), 0.3f - 0.01f + 0.15f);
    EXPECT_EQ(CollisionShapeTracker_FloorHeight(nullptr), kShapeTrackerNoFloor);

    // The points of a floor-height form take it; the others their form's lowest y.
    const qvBox box{{-1.0f, 0.2f, -1.0f}, {1.0f, 1.0f, 1.0f}};
    qvShape* shape = qv_Shape_Create(0);
    for (std::int32_t label : {kShapeFormFloorHeight, 7}) {
        qvForm* form = qv_structure_test::BoxForm(box, label);
        shape->AppendForm(form);
        form->Release();
    }
    CCollisionShapeTracker tracker;
    CollisionShapeTracker_Init(&tracker, shape, &car->structure, car, nullptr, nullptr);
    shape->Release();
    ASSERT_EQ(tracker.records.size(), 2u);
    EXPECT_FLOAT_EQ(tracker.records[0].front().floorHeight, 0.3f - 0.01f + 0.15f);
    EXPECT_FLOAT_EQ(tracker.records[1].front().floorHeight, 0.2f);
    CollisionShapeTracker_Destroy(&tracker);
}

TEST_F(StructureGeometry, TheCentreOfMassHeightFollowsTheAxlesOnlyWhenTheyCloseUp) {
    CVehicle* car = LoadSampleCar();
    CCarStructure& structure = car->structure;
    PlaceAxles(car, 1.5f, -1.5f);
    structure.RebuildShape(true);
    const qvBox box = structure.setupBox;
    const float c_y = structure.setupBoxCentre.y + structure.comFractions.y * (box.max.y - box.min.y);
    struct Case {
        float front, rear, expected_factor;
    };
    for (const Case& c : {Case{1.2f, -1.2f, 0.8f}, Case{1.8f, -1.8f, 1.0f}, Case{1.5f, -1.5f, 1.0f}}) {
        PlaceAxles(car, c.front, c.rear);
        float mass = 0.0f;
        qvV3 centre{}, inertia{}, root{};
        structure.SetBounds(box, &centre, &inertia, &root, &mass, false);
        EXPECT_FLOAT_EQ(Dyn(car)->setup->Get(kQvVpCMposY), c_y * c.expected_factor) << c.front;
    }
}

TEST_F(StructureGeometry, AFlatBoxIsReportedOnceAndGivesNoNotANumber) {
    CVehicle* car = LoadSampleCar();
    CCarStructure& structure = car->structure;
    qv_test::LogCapture capture;
    structure.adjuster.pendingBox = {{-1.0f, 0.5f, -2.0f}, {1.0f, 0.5f, 2.0f}};
    float mass = 0.0f;
    qvV3 centre{}, inertia{}, root{};
    structure.SetBounds(structure.adjuster.pendingBox, &centre, &inertia, &root, &mass, false);
    EXPECT_EQ(qv_test::LogCapture::Count("Ironclad: Collision box has no extent on axis Y"), 1)
        << qv_test::LogCapture::Lines();
    EXPECT_EQ(structure.comFractions.y, 0.0f);
    EXPECT_EQ(structure.inertiaFractions.y, structure.setupInertia.y) << "the size counts as 1";
    structure.SetBounds(structure.adjuster.pendingBox, &centre, &inertia, &root, &mass, false);
    EXPECT_EQ(qv_test::LogCapture::Count("no extent"), 1);
    const qvDynSimpleObject* body = car->GetBody();
    for (float v : {body->centreOfMass.x, body->centreOfMass.y, body->centreOfMass.z, body->inertia.x, body->inertia.y,
                    body->inertia.z, body->mass}) {
        EXPECT_TRUE(std::isfinite(v));
    }
}

TEST_F(StructureGeometry, TheCentreOfMassIsKeptInsideTheForm) {
    CCarStructure& structure = vehicle->structure;
    structure.name = "Racer";
    qvForm* form = qv_Form_CreateBoxFromBounds({{-1.0f, 0.0f, -2.0f}, {1.0f, 1.0f, 2.0f}});
    qv_test::LogCapture capture;
    // The set-up centre of mass 0.2 below the bottom: reported once, clearance 0.
    structure.setupCentreOfMass = {0.0f, -0.2f, 0.0f};
    structure.comClearance = -1.0f;
    const qvV3 moved = structure.KeepCentreOfMassInForm(*form, {0.0f, -0.2f, 0.0f});
    EXPECT_EQ(qv_test::LogCapture::Count("Racer: Centre of mass is 0.200000 below the collision shape! (CMPosY = "
                                         "-0.200000; Shape bottom = 0.000000) It will be moved"),
              1)
        << qv_test::LogCapture::Lines();
    EXPECT_EQ(structure.comClearance, 0.0f);
    EXPECT_GT(moved.y, 0.0f) << "moved just inside the bottom";
    EXPECT_LT(moved.y, 0.1f);
    structure.KeepCentreOfMassInForm(*form, {0.0f, -0.2f, 0.0f});
    EXPECT_EQ(qv_test::LogCapture::Count("Centre of mass is"), 1) << "measured once per set-up";

    const qvV3 inside{0.25f, 0.5f, 1.0f};
    const qvV3 kept = structure.KeepCentreOfMassInForm(*form, inside);
    EXPECT_EQ(kept.x, inside.x);
    EXPECT_EQ(kept.y, inside.y);
    EXPECT_EQ(kept.z, inside.z);

    // A clearance past the centre (s > 1) puts the centre of mass on the form's box centre.
    structure.comClearance = 10.0f;
    const qvV3 centred = structure.KeepCentreOfMassInForm(*form, {0.0f, -1.0f, 0.0f});
    EXPECT_EQ(centred.x, 0.0f);
    EXPECT_EQ(centred.y, 0.5f);
    EXPECT_EQ(centred.z, 0.0f);
    form->Release();
}

TEST_F(StructureGeometry, TheMassSetUpKeepsTheCentreOfMassInsideTheMarkedCollisionForm) {
    CVehicle* car = LoadSampleCar();
    CCarStructure& structure = car->structure;
    PlaceAxles(car, 1.5f, -1.5f);
    qvDynSimpleObject* body = car->GetBody();
    const float cm_y = Dyn(car)->setup->Get(kQvVpCMposY);
    // A floor-height form marked for the centre of mass, its bottom 0.2 above the set-up centre of mass;
    // an unmarked form lower down is not the one measured.
    const qvBox box = body->shape->bounds;
    for (const std::int32_t label : {kShapeFormFloorHeight, 0x40000000 | kShapeFormFloorHeight}) {
        const float bottom = label == kShapeFormFloorHeight ? cm_y - 1.0f : cm_y + 0.2f;
        qvForm* form = qv_Form_CreateBoxFromBounds({{box.min.x, bottom, box.min.z}, {box.max.x, cm_y + 1.2f, box.max.z}});
        form->label = label;
        body->shape->AppendForm(form);
        form->Release();
    }
    body->shape->UpdateBounds(true);
    qv_test::LogCapture capture;
    structure.RebuildShape(true);
    EXPECT_EQ(qv_test::LogCapture::Count("Ironclad: Centre of mass is 0.200000 below the collision shape!"), 1)
        << qv_test::LogCapture::Lines();
    EXPECT_EQ(structure.comClearance, 0.0f);
    const float moved = Dyn(car)->setup->Get(kQvVpCMposY);
    EXPECT_GT(moved, cm_y + 0.2f) << "moved just inside the form's bottom";
    EXPECT_LT(moved, cm_y + 0.7f);
    // Computing again measures nothing new.
    float mass = 0.0f;
    qvV3 centre{}, inertia{}, root{};
    structure.SetBounds(structure.setupBox, &centre, &inertia, &root, &mass, false);
    EXPECT_EQ(qv_test::LogCapture::Count("Centre of mass is"), 1);
}

TEST_F(StructureGeometry, DetachedPartsTakeTheirShareButTheBodyKeepsItsMinimum) {
    CVehicle* car = LoadSampleCar();
    CCarStructure& structure = car->structure;
    game->Damage_AllowableTotalMassFactorAfterDetachment = 0.5f;
    structure.adjuster.baseMass = 1000.0f;
    structure.adjuster.massScale = 1.0f;
    qvPhysicsObject bonnetBody;
    qvPhysicsObject bumperBody;
    CVehiclePart* bonnet = VehiclePart_FindByName(structure.GetRootPart(), "bonnet");
    CVehiclePart* bumper = VehiclePart_FindByName(structure.GetRootPart(), "bumper");
    structure.partLists[4].parts = {bonnet, bumper};
    // The parts' own bodies stand aside for the test's and come back after it: their lumps destroy them.
    qvPhysicsObject* const ownBodies[] = {bonnet->lump->physicsObject, bumper->lump->physicsObject};
    for (auto [part, body] : {std::pair{bonnet, &bonnetBody}, std::pair{bumper, &bumperBody}}) {
        part->detached = 1;
        part->massFigure = 300.0f;
        part->inertiaCopy = {1.0f, 2.0f, 3.0f};
        part->lump->physicsObject = body;
    }
    EXPECT_EQ(structure.DistributeMass(), 500.0f) << "1000 - 600 = 400 is below half of 1000";
    EXPECT_EQ(bonnetBody.mass, 300.0f);
    EXPECT_EQ(bumperBody.inertia.z, 3.0f);
    bumper->detached = 0;
    EXPECT_EQ(structure.DistributeMass(), 700.0f) << "an attached part stays in the body";
    // A part swinging on the joint of its intact weld carries its share, unless a failure is pending on
    // the weld.
    bonnet->detached = 0;
    ASSERT_FALSE(bonnet->welds.empty());
    CWeld* hinge = bonnet->welds.front().get();
    ASSERT_NE(hinge->partnerPart, nullptr);
    EXPECT_EQ(structure.DistributeMass(), 1000.0f) << "the bonnet shut on its hinge";
    hinge->jointSet->current = 0;
    EXPECT_EQ(structure.DistributeMass(), 700.0f) << "the bonnet swinging open";
    hinge->failurePending.store(true);
    EXPECT_EQ(structure.DistributeMass(), 1000.0f) << "its weld's failure not applied yet";
    hinge->failurePending.store(false);
    hinge->jointSet->current = -1;
    bonnet->lump->physicsObject = ownBodies[0];
    bumper->lump->physicsObject = ownBodies[1];
}

TEST_F(StructureGeometry, SetMassScalesOrSetsWithoutDividingByZero) {
    CVehicle* car = LoadSampleCar();
    CCarStructure& structure = car->structure;
    qvDynSimpleObject* body = car->GetBody();
    // Before the set-up (base mass 0) and with a body of no mass: the mass is set, nothing scaled.
    body->mass = 0.0f;
    body->inertia = {4.0f, 5.0f, 6.0f};
    structure.SetMass(1200.0f);
    EXPECT_EQ(body->mass, 1200.0f);
    EXPECT_EQ(body->inertia.y, 5.0f);
    structure.SetMass(2400.0f);
    EXPECT_EQ(body->inertia.y, 10.0f) << "scaled by the new mass over the body's";
    // After the set-up the scale follows the base mass.
    structure.adjuster.baseMass = 1200.0f;
    structure.rootInertia = {1.0f, 2.0f, 3.0f};
    structure.SetMass(600.0f);
    EXPECT_EQ(structure.adjuster.massScale, 0.5f);
    EXPECT_EQ(body->inertia.z, 1.5f);
    EXPECT_EQ(Dyn(car)->baseInertiaY, 1.0f);
}

TEST_F(StructureGeometry, TheScaledBoxAndTheGrowthOfAShapeRequest) {
    CCarStructure& structure = vehicle->structure;
    structure.physicsSetUp = 1;
    structure.setupBox = {{-1.0f, 0.0f, -2.0f}, {1.0f, 1.0f, 2.0f}};
    structure.initialScaledBox = structure.setupBox;
    structure.scaledBox = structure.setupBox;
    // Mode 1: a side moves in, or back out no further than the initial box.
    structure.ClampScaledBox({{-0.5f, 0.0f, -3.0f}, {1.5f, 1.0f, 2.0f}}, 1);
    EXPECT_EQ(structure.scaledBox.min.x, -0.5f);
    EXPECT_EQ(structure.scaledBox.min.z, -2.0f) << "outside the initial box and not inwards";
    EXPECT_EQ(structure.scaledBox.max.x, 1.0f);
    structure.ClampScaledBox({{-0.8f, 0.0f, -2.0f}, {1.0f, 1.0f, 2.0f}}, 1);
    EXPECT_EQ(structure.scaledBox.min.x, -0.8f) << "back out within the initial box";
    structure.ClampScaledBox({{-5.0f, 0.0f, -2.0f}, {1.0f, 1.0f, 2.0f}}, 2);
    EXPECT_EQ(structure.scaledBox.min.x, -5.0f);
    structure.ResetScaledBox();
    EXPECT_EQ(structure.scaledBox.max.y, 10000.0f);

    struct Case {
        qvBox box;
        bool force;
        bool resetNow;  // the vehicle was put back in place at the current game time
        std::uint8_t grew;
    };
    const Case cases[] = {
        {{{-1.05f, 0.0f, -2.0f}, {1.0f, 1.0f, 2.0f}}, false, false, 0},  // within the 0.1 tolerance
        {{{-1.0f, 0.0f, -2.0f}, {1.0f, 1.2f, 2.0f}}, false, false, 1},
        {{{-1.0f, 0.0f, -2.0f}, {1.0f, 1.2f, 2.0f}}, true, false, 0},
        {{{-1.0f, 0.0f, -2.0f}, {1.0f, 1.2f, 2.0f}}, false, true, 0},
    };
    for (const Case& c : cases) {
        const std::int32_t now = qv_Time_GetMechanicsMs();
        vehicle->SetLastResetTime(c.resetNow ? now : now - 1000);
        structure.adjuster.grew = 0;
        structure.RecomputeShapeBox(&c.box, 3, c.force);
        EXPECT_EQ(structure.adjuster.grew, c.grew) << c.box.max.y << " " << c.force << " " << c.resetNow;
        EXPECT_EQ(structure.adjuster.rebuildPending, 1);
        EXPECT_EQ(structure.adjuster.requestKind, 3);
        EXPECT_EQ(structure.adjuster.pendingBox.max.y, c.box.max.y);
    }
}

TEST_F(StructureGeometry, TheStateRecordIsEightyBytesAndPutsEveryFieldBack) {
    CVehicle* first = LoadSampleCar();
    CVehicle* second = LoadSampleCar();
    CCarStructure& from = first->structure;
    from.adjuster.rebuildPending = 1;
    from.adjuster.requestTime = 0x01020304;
    from.adjuster.grew = 1;
    from.adjuster.requestKind = 2;
    from.adjuster.rebuildRequested = 1;
    from.adjuster.pendingBox = {{-1.0f, 0.1f, -2.0f}, {1.0f, 1.1f, 2.5f}};
    from.scaledBox = {{-0.9f, 0.2f, -1.9f}, {0.9f, 1.0f, 2.4f}};
    first->GetBody()->centreOfMass = {0.125f, 0.0f, -0.25f};
    Dyn(first)->setup->Set(kQvVpCMposY, 0.375f);
    first->GetBody()->atRest = 1;
    first->GetBody()->flags |= kQvPhysGameBit400;
    first->SetLastResetTime(4321);

    std::uint8_t record[80];
    std::memset(record, 0xEE, sizeof record);
    from.WriteStateRecord(record);
    float pending_min_x = 0.0f;
    std::memcpy(&pending_min_x, record + 12, 4);
    EXPECT_EQ(pending_min_x, -1.0f);
    float scaled_max_z = 0.0f;
    std::memcpy(&scaled_max_z, record + 36 + 20, 4);
    EXPECT_EQ(scaled_max_z, 2.4f);
    EXPECT_EQ(record[76] | record[77] << 8, 4321);
    EXPECT_EQ(record[4], 0x04);
    EXPECT_EQ(record[1], 0) << "padding is zero";

    CCarStructure& to = second->structure;
    ASSERT_TRUE(to.ApplyStateRecord(record, sizeof record));
    EXPECT_EQ(to.adjuster.requestTime, 0x01020304);
    EXPECT_EQ(to.adjuster.grew, 1);
    EXPECT_EQ(to.adjuster.requestKind, 2);
    EXPECT_EQ(to.adjuster.rebuildRequested, 1);
    EXPECT_EQ(std::memcmp(&to.adjuster.pendingBox, &from.adjuster.pendingBox, sizeof(qvBox)), 0);
    EXPECT_EQ(std::memcmp(&to.scaledBox, &from.scaledBox, sizeof(qvBox)), 0);
    EXPECT_EQ(second->GetBody()->centreOfMass.x, 0.125f);
    EXPECT_EQ(second->GetBody()->centreOfMass.z, -0.25f);
    EXPECT_EQ(Dyn(second)->setup->Get(kQvVpCMposY), 0.375f);
    EXPECT_EQ(second->GetBody()->atRest, 1);
    EXPECT_EQ(second->GetBody()->flags & kQvPhysGameBit400, kQvPhysGameBit400);
    EXPECT_EQ(second->GetLastResetTime(), 4321);
    std::uint8_t again[80];
    to.WriteStateRecord(again);
    EXPECT_EQ(std::memcmp(again, record, sizeof record), 0);

    // A short record, or one with a value that is not a number, changes nothing.
    to.adjuster.requestKind = 9;
    EXPECT_FALSE(to.ApplyStateRecord(record, 79));
    const float nan = std::nanf("");
    std::memcpy(record + 64, &nan, 4);
    EXPECT_FALSE(to.ApplyStateRecord(record, sizeof record));
    EXPECT_EQ(to.adjuster.requestKind, 9);
}

TEST_F(StructureGeometry, APassiveVehicleTakesNoSystemsDamage) {
    // The sample structure brings four units; the systems file adds a fifth.
    WriteFile("SystemsDamage.xml", "<STRUCTURE><SYSTEMS><UNIT name='brakes'>"
                                   "CUnitParameters:Add_Vulnerability( 'all', 1.0 )</UNIT></SYSTEMS></STRUCTURE>");
    qv_vehicle_test::TestOwner passive(kVehiclePlayer_Passive);
    CVehicle* trailer = LoadSampleCar(&passive);
    EXPECT_EQ(trailer->GetSystemsDamage()->units.size(), 4u) << "SystemsDamage.xml never read";
    EXPECT_NE(trailer->structure.GetRootPart(), nullptr) << "the structure itself is read";
    qv_vehicle_test::TestOwner computer(kVehiclePlayer_Computer);
    CVehicle* car = LoadSampleCar(&computer);
    EXPECT_EQ(car->GetSystemsDamage()->units.size(), 5u);
}

// The loader's wheel set-up on the sample car: the complicated wheels take the structure's four wheel parts
// and their folder, between the two render hooks that capture the vehicle.
TEST_F(StructureGeometry, TheSampleCarRunsOnComplicatedWheelsBetweenTheRenderHooks) {
    CVehicle* car = LoadSampleCar();
    CComplicatedWheels* wheels = car->GetComplicatedWheels();
    ASSERT_NE(wheels, nullptr);
    ASSERT_EQ(wheels->GetWheelCount(), 4);
    for (int n = 0; n < 4; ++n) {
        EXPECT_EQ(wheels->GetWheelFolder(n), "std_wheel") << n;
        ASSERT_NE(wheels->FindWheel(n)->part, nullptr) << n;
        EXPECT_EQ(wheels->FindWheel(n)->part->wheelIndex, n);
    }
    EXPECT_EQ(wheels->FindWheel(2)->part->name, "wheel_rl");
    EXPECT_NE(car->GetRig().FindControl("TYRE_LOST_FLAGS"), nullptr) << "the set-up bound the controls";
    EXPECT_EQ(wheels->GetMaxSteeringLock(), 32.0f) << "the set-up file's suspension factors";
    const auto& attachments = car->GetRig().GetAttachments();
    ASSERT_GE(attachments.size(), 6u);
    // The structure's load added the collision-shape adjustatron after the set-up file's attachments, and
    // then the parts' lamps made the vehicle's lights.
    ASSERT_NE(car->GetCustomLights(), nullptr);
    EXPECT_EQ(attachments.back(), car->GetCustomLights());
    EXPECT_EQ(attachments[attachments.size() - 2], car->structure.adjustatron);
    ASSERT_NE(car->structure.adjustatron, nullptr);
    EXPECT_EQ(car->structure.adjustatron->rig, &car->GetRig());
    auto* pre = dynamic_cast<VehiclePreWheelsRenderAttachment*>(attachments.front());
    auto* post = dynamic_cast<VehiclePostWheelsRenderAttachment*>(attachments[attachments.size() - 3]);
    ASSERT_NE(pre, nullptr);
    ASSERT_NE(post, nullptr);
    EXPECT_EQ(pre->GetVehicle(), car);
    EXPECT_EQ(post->GetVehicle(), car);
    QV::Lump* lump = car->GetBody()->lump;
    const std::uint32_t flags = lump->flags;
    lump->flags = flags | 0x1u;
    EXPECT_TRUE(Vehicle_IsDrawn(car));
    lump->flags = flags | 0x1u | 0x10000000u;
    EXPECT_FALSE(Vehicle_IsDrawn(car));
    lump->flags = flags;
}

// The collision shape's check against the world: a barrier next to the car's body is found once the shape
// reaches it; the car's own body never counts.
TEST_F(StructureGeometry, AShapeAtThePartsBodyOverlapsWhatItReaches) {
    QV::Lump* car = BodyLump(1);
    QV::Lump* barrier = BodyLump(2);
    barrier->SetPosition(qvV3{2.0f, 0.0f, 0.0f});
    for (QV::Lump* lump : {car, barrier}) ASSERT_EQ(qv_Physics_AddToWorld(world, lump, nullptr, nullptr, 0), 0);
    CVehiclePart part("body", nullptr, &vehicle->structure);
    part.lump = car;
    const auto box = [](float half) {
        qvForm* form = qv_Form_CreateBoxFromBounds({{-half, -0.5f, -0.5f}, {half, 0.5f, 0.5f}});
        qvShape* shape = qv_Shape_CreateFromForm(form);
        form->Release();
        shape->UpdateBounds(false);
        return shape;
    };
    qvShape* own = box(0.5f);   // the body's own size: touches nothing but itself
    qvShape* grown = box(1.8f);  // reaches into the barrier (1.5 to 2.5)
    EXPECT_FALSE(VehiclePart_OverlapsWorld(&part, *own));
    EXPECT_TRUE(VehiclePart_OverlapsWorld(&part, *grown));
    // A body that ignores group 2 is passed over, but not while the race records (the probe leaves that
    // group out then).
    barrier->physicsObject->groupMasks[1] = 0x2u;
    EXPECT_FALSE(VehiclePart_OverlapsWorld(&part, *grown));
    qv_vehicle_test::TestRace race;
    race.recording = true;
    Vehicles_SetRace(&race);
    EXPECT_TRUE(VehiclePart_OverlapsWorld(&part, *grown));
    Vehicles_SetRace(nullptr);
    part.lump = nullptr;
    EXPECT_FALSE(VehiclePart_OverlapsWorld(&part, *grown)) << "a part without a body";
    own->Release();
    grown->Release();
    for (QV::Lump* lump : {car, barrier}) qv_Physics_RemoveFromWorld(lump, ~0u);
}

}  // namespace

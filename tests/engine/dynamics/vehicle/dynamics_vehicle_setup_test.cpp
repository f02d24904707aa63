// The dynamics vehicle's record: creation, the set-up block and its derived values, mass changes, peak
// power, destruction and the fitted body form.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>

#include "dynamics_VehicleSupport.h"
#include "engine/dynamics/vehicle/qv_DynVehicleBodyForm.h"
#include "engine/maths/forms/qv_Form.h"
#include "engine/maths/forms/qv_Shape.h"
#include "engine/physics/core/qv_PhysicsBody.h"
#include "engine/maths/vector/qv_Vector.h"
#include "tests/support/child_process.h"

namespace {

using qv_vehicle_test::VehicleTest;

// Follows a vehicle's record from creation to destruction. A new car carries a set-up block
// already marked as changed; the tests alter slots, apply the block and then check the values
// derived from it on the wheels, engine and body. Several cases feed extreme values, such as no
// wheelbase, no final drive or a huge load, and expect finite or clamped results. The last part
// builds the body form from model lumps and checks which child lumps count as body. Cars made
// through the fixture are destroyed by it, unless a test destroys one itself and tells the fixture
// to forget it.
class VehicleSetupTest : public VehicleTest {};

std::string SlotText(const qvDynVehicleSetup& block, int k) {
    // A text of four characters fills the slot with no room for a terminator, so the length is
    // capped at 4 instead of running on past the slot.
    return std::string(block.slots[k].text, strnlen(block.slots[k].text, 4));
}

TEST_F(VehicleSetupTest, ANewVehicleHasTheDefaultLayoutAndARoundedBodyOfTwelveHundredAndFiftyKilograms) {
    qvDynVehicle* car = Car();
    ASSERT_NE(car->body, nullptr);
    EXPECT_EQ(qv_DynVehicle_First(), car) << "pushed on the list";
    // Wheels 0 and 1 are the front pair and 2 and 3 the rear pair, with the -x side first in each.
    // The rest of the tests rely on this order.
    const qvV3 expected[4] = {{-1, 0.2f, 2}, {1, 0.2f, 2}, {-1, 0.2f, -2}, {1, 0.2f, -2}};
    for (int i = 0; i < kQvDynVehicleWheels; ++i) {
        const qvDynVehicleWheel& w = car->wheels[i];
        EXPECT_FLOAT_EQ(w.position.x, expected[i].x);
        EXPECT_FLOAT_EQ(w.position.z, expected[i].z);
        // 0.2 x 0.588 gives about 0.118, and the top lies the attach height of 0.2 above that, at
        // about 0.318.
        EXPECT_FLOAT_EQ(w.give, 0.2f * 0.58823526f);
        EXPECT_FLOAT_EQ(w.top, w.give + 0.2f);
        // By default the front pair steers and the rear pair drives.
        EXPECT_EQ(w.steered, i < 2 ? 1 : 0);
        EXPECT_EQ(w.driven, i < 2 ? 0 : 1);
    }
    EXPECT_FLOAT_EQ(car->body->mass, 1250.0f);
    EXPECT_EQ(car->body->world, world);
    ASSERT_NE(car->body->shape, nullptr);
    const qvBox& b = car->body->shape->bounds;
    EXPECT_NEAR(car->body->centreOfMass.y, b.min.y + 0.25f * (b.max.y - b.min.y), 1e-5f)
        << "the centre of mass sits at a quarter of the body's height";
    EXPECT_EQ(car->body->shape->forms->type, QV_FORM_ROUNDED_POLYHEDRON);
    // 5 x 0.09 = 0.45, the value at creation, before a set-up has been applied.
    EXPECT_FLOAT_EQ(car->wheelInertia, 5.0f * 0.3f * 0.3f);
    // The block starts out as changed, so the first conditional apply will take it over.
    EXPECT_TRUE(car->setup->IsChanged());
}

// One row of the table: set alters slots, the test applies the block, and check reads the derived
// fields.
struct DerivedCase {
    const char* name;
    std::function<void(qvDynVehicle*)> set;
    std::function<void(const qvDynVehicle*)> check;
};

TEST_F(VehicleSetupTest, ApplyingTheBlockDerivesSharesSteeringAndWheelInertia) {
    // Two results in this table need working out. Steering: tan(40 degrees) / 4 m = 0.839 / 4 =
    // 0.2097. Wheel inertia: the wheel mass is scaled by the car's mass in tonnes, 10 x 1.25 =
    // 12.5, and half of 12.5 x 0.3 x 0.3 is 0.5625.
    const DerivedCase cases[] = {
        {"torque split 65", [](qvDynVehicle* v) { v->setup->Set(kQvVpTorqueSplit, 65); },
         [](const qvDynVehicle* v) {
             // The split is the rear's percentage. 65 leaves 35 for the front, shared by two
             // wheels: 0.35 / 2 = 0.175 each, and 0.65 / 2 = 0.325 for each rear wheel.
             EXPECT_NEAR(v->wheels[0].share, 0.175f, 1e-6f);
             EXPECT_NEAR(v->wheels[1].share, 0.175f, 1e-6f);
             EXPECT_NEAR(v->wheels[2].share, 0.325f, 1e-6f);
             // The sum over all four wheels: 2 x 0.175² + 2 x 0.325² = 0.06125 + 0.21125.
             EXPECT_NEAR(v->shareSquares, 0.2725f, 1e-6f);
         }},
        {"torque split 100", [](qvDynVehicle* v) { v->setup->Set(kQvVpTorqueSplit, 100); },
         [](const qvDynVehicle* v) {
             EXPECT_NEAR(v->wheels[0].share, 0.0f, 1e-6f);
             EXPECT_NEAR(v->wheels[3].share, 0.5f, 1e-6f);
         }},
        {"steering 40 degrees over 4 m", [](qvDynVehicle* v) { v->setup->Set(kQvVpMaxSteeringAngle, 40); },
         [](const qvDynVehicle* v) { EXPECT_NEAR(v->steeringFactor, 0.2097f, 1e-4f); }},
        {"wheel inertia of 1250 kg", [](qvDynVehicle* v) { v->setup->Set(kQvVpWheelMass, 10); },
         [](const qvDynVehicle* v) { EXPECT_NEAR(v->wheelInertia, 0.5625f, 1e-5f); }},
        {"grip per axle", [](qvDynVehicle* v) { v->setup->Set(kQvVpRearGrip, 2.0f); },
         [](const qvDynVehicle* v) {
             // The front keeps the default of 1.2, as the case changes the rear slot alone.
             EXPECT_FLOAT_EQ(v->wheels[0].grip, 1.2f);
             EXPECT_FLOAT_EQ(v->wheels[2].grip, 2.0f);
         }},
        {"critical angles", [](qvDynVehicle* v) { v->setup->Set(kQvVpRearCriticalAngle, 45); },
         [](const qvDynVehicle* v) {
             // Angles are set in degrees but kept as tangents: the default 6 degrees gives about
             // 0.105, and 45 degrees gives 1.
             EXPECT_NEAR(v->wheels[0].criticalTangent, std::tan(6.0f * 0.017453292f), 1e-6f);
             EXPECT_NEAR(v->wheels[3].criticalTangent, 1.0f, 1e-5f);
         }},
    };
    for (const DerivedCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a new car, so the changes of earlier rows cannot add up.
        qvDynVehicle* car = Car();
        c.set(car);
        qv_DynVehicle_ApplySetup(car, car->setup.get());
        EXPECT_FALSE(car->setup->IsChanged());
        c.check(car);
    }
}

TEST_F(VehicleSetupTest, TextSlotsAreNormalisedWhenTheBlockIsApplied) {
    struct Case {
        int slot;
        // Tells which of the two given fields is written to the slot, the text or the number.
        bool text;
        const char* given_text;
        float given_value;
        const char* expected;  // null: left as it was
        std::uint32_t flags;
    };
    // For the on/off slots 1 becomes "on" and 0 becomes "off", while 0.5 is neither and stays.
    // "ON" keeps its capitals and still switches the old wheel model on, so the match ignores
    // case. A gearbox given as the number 0 becomes "A".
    const Case cases[] = {
        {kQvVpBumpSteer, false, nullptr, 1.0f, "on", 0},
        {kQvVpBumpSteer, false, nullptr, 0.0f, "off", 0},
        {kQvVpBumpSteer, false, nullptr, 0.5f, nullptr, 0},
        {kQvVpOldWheelModel, true, "ON", 0, "ON", kQvVehOldWheelModel},
        {kQvVpOldWheelModel, false, nullptr, 0.0f, "off", 0},
        {kQvVpGearBox, false, nullptr, 0.0f, "A", 0},
        {kQvVpGearBox, true, "M", 0, "M", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(qv_DynVehicle_ParameterNames[c.slot]);
        qvDynVehicle* car = Car();
        if (c.text) car->setup->SetText(c.slot, c.given_text);
        else car->setup->Set(c.slot, c.given_value);
        // The raw bits are kept so that a slot which should be left alone can be compared exactly,
        // whatever it holds.
        const std::uint32_t before = car->setup->slots[c.slot].bits;
        qv_DynVehicle_ApplySetup(car, car->setup.get());
        if (c.expected) EXPECT_EQ(SlotText(*car->setup, c.slot), c.expected);
        else EXPECT_EQ(car->setup->slots[c.slot].bits, before);
        EXPECT_EQ(car->flags & kQvVehOldWheelModel, c.flags);
    }
}

TEST_F(VehicleSetupTest, SetMassScalesTheMassDependentParametersAndNeverGoesBelowATenth) {
    qvDynVehicle* car = AppliedCar();
    qvDynVehicleSetup& s = *car->setup;
    // Read before the mass changes, because SetMass rewrites these slots.
    const float drag = s.Get(kQvVpDragCoefficient), drive = s.Get(kQvVpDriveMI), engine = s.Get(kQvVpEngineMI);
    const float inertia = car->body->inertia.x;
    // 2500 / 1250 = 2, so each value that goes with the mass must double.
    qv_DynVehicle_SetMass(car, 2500.0f);
    EXPECT_FLOAT_EQ(car->body->mass, 2500.0f);
    EXPECT_FLOAT_EQ(s.Get(kQvVpDragCoefficient), 2.0f * drag);
    EXPECT_FLOAT_EQ(s.Get(kQvVpDriveMI), 2.0f * drive);
    EXPECT_FLOAT_EQ(s.Get(kQvVpEngineMI), 2.0f * engine);
    EXPECT_FLOAT_EQ(car->body->inertia.x, 2.0f * inertia);
    EXPECT_TRUE(s.IsChanged());

    // A mass of zero would put a zero under later divisions, so it is raised to 0.1.
    qv_DynVehicle_SetMass(car, 0.0f);
    EXPECT_FLOAT_EQ(car->body->mass, 0.1f);
    // The springs and damping are derived on applying, so the small mass has its effect here.
    qv_DynVehicle_ApplySetup(car, car->setup.get());
    for (const qvDynVehicleWheel& w : car->wheels) {
        EXPECT_TRUE(std::isfinite(w.spring) && std::isfinite(w.damping)) << "a tiny mass divides nothing by zero";
    }
}

TEST_F(VehicleSetupTest, PeakPowerOfTheDefaultTorqueCurve) {
    qvDynVehicle* car = AppliedCar();
    // The curve gives 240 at 6000 rpm and 208 at 7000. The second product is larger, 1456 against
    // 1440, but lies beyond the red line and does not count for this figure.
    EXPECT_NEAR(car->engine->peakPower, 240.0f * 6.0f * 1000.0f * 0.10471976f, 1.0f) << "the peak up to the red line";
    // Not followed by an apply: the peak power call takes the multiplier from the block itself.
    car->setup->Set(kQvVpPowerMultiplier, 1.5f);
    float power = 0.0f, rpm = 0.0f;
    qv_DynVehicle_GetPeakPower(car, &power, &rpm);
    EXPECT_FLOAT_EQ(rpm, 6500.0f) << "the red line does not exceed the peak's 7000 rpm";
    // Unlike the engine's own figure, this one uses the point at 7000 rpm, scaled by the
    // multiplier of 1.5.
    EXPECT_NEAR(power, 208.0f * 7.0f * 1000.0f * 0.0001405272f * 1.5f, 1e-3f);

    car->setup->Set(kQvVpRedLine, 9000.0f);
    qv_DynVehicle_GetPeakPower(car, &power, &rpm);
    // The mean takes in the points at 6000, 7000 and 8000 rpm: 4176000 / 608 = about 6868. It
    // falls below 7000 because the torque of 240 on the low side outweighs the 160 on the high
    // side.
    EXPECT_NEAR(rpm, (240.0f * 6 + 208.0f * 7 + 160.0f * 8) * 1000.0f / (240.0f + 208.0f + 160.0f), 0.5f)
        << "past the peak the rpm is the torque-weighted mean around it";
}

TEST_F(VehicleSetupTest, AnExtraLoadAtTheFrontAxleShrinksOnlyTheFrontGives) {
    qvDynVehicle* car = Car();
    car->extraLoad = 500.0f;
    // The front axle is at z = 2, so the load's whole share goes to the front.
    car->extraLoadZ = 2.0f;  // f = 1
    // The load fields are written directly here, past the setter, so the request to work out the
    // suspension again has to be made by hand.
    car->refreshSuspension = true;
    qv_DynVehicle_ApplySetup(car, car->setup.get());
    const float base = car->setup->Get(kQvVpFrontSuspGive);
    EXPECT_LT(car->wheels[0].give, base);
    EXPECT_FLOAT_EQ(car->wheels[0].give, car->wheels[1].give);
    EXPECT_FLOAT_EQ(car->wheels[2].give, base);
    EXPECT_FLOAT_EQ(car->wheels[3].give, base);

    // A load so large that the front give would shrink to almost nothing, to reach the lower
    // bound.
    car->extraLoad = 1e6f;
    car->refreshSuspension = true;
    qv_DynVehicle_ApplySetup(car, car->setup.get());
    EXPECT_FLOAT_EQ(car->wheels[0].give, 0.04f) << "no give falls below 0.04";
    // The top follows the clamped give, not the one the load asked for: 0.2 + 0.04 = 0.24.
    EXPECT_FLOAT_EQ(car->wheels[0].top, car->wheels[0].position.y + 0.04f);
}

TEST_F(VehicleSetupTest, SetUpValuesThatLandInADenominatorNeverGiveNaN) {
    qvDynVehicle* car = Car();
    // With both axles on one line the wheelbase is zero, and the steering factor divides by the
    // wheelbase.
    const qvV2 flat[4] = {{-1, 0}, {1, 0}, {-1, 0}, {1, 0}};  // both axles at z = 0
    qv_DynVehicle_SetWheelPositions(car, flat);
    car->setup->Set(kQvVpFrontSuspGive, 0.0f);
    car->setup->Set(kQvVpNumGears, 50.0f);
    // The engine keeps the inverse of the final drive, so a zero here would otherwise become
    // infinite.
    car->setup->Set(kQvVpFinalDrive, 0.0f);
    qv_DynVehicle_ApplySetup(car, car->setup.get());
    EXPECT_TRUE(std::isfinite(car->steeringFactor)) << "no wheelbase: the largest float stands in";
    EXPECT_EQ(car->engine->numGears, 10) << "the gear table ends at 10";
    EXPECT_TRUE(std::isfinite(car->engine->inverseFinalDrive));
    EXPECT_TRUE(qv_vehicle_test::Finite(car->body->centreOfMass));
    for (const qvDynVehicleWheel& w : car->wheels) {
        // A give of zero is raised to 0.04 before the spring and damping are worked out from it.
        EXPECT_FLOAT_EQ(w.give, 0.04f);
        EXPECT_TRUE(std::isfinite(w.spring) && std::isfinite(w.damping));
    }
    // The gear count is clamped at the low end too: -3 becomes 0.
    car->setup->Set(kQvVpNumGears, -3.0f);
    qv_DynVehicle_ApplySetup(car, car->setup.get());
    EXPECT_EQ(car->engine->numGears, 0);
}

TEST_F(VehicleSetupTest, TheCentreOfMassFollowsCMposAndStaysBetweenTheWheels) {
    qvDynVehicle* car = Car();
    car->setup->Set(kQvVpCMposZ, 1.0f);
    car->setup->Set(kQvVpCMposY, 0.4f);
    // Far outside the car, to show that x is pulled back to 1 - 0.1 = 0.9.
    car->body->centreOfMass.x = 5.0f;
    qv_DynVehicle_ApplySetup(car, car->setup.get());
    EXPECT_FLOAT_EQ(car->body->centreOfMass.z, 2.0f) << "1 puts it over the front axle";
    EXPECT_FLOAT_EQ(car->body->centreOfMass.y, 0.4f);
    EXPECT_FLOAT_EQ(car->body->centreOfMass.x, 0.9f) << "kept 0.1 inside the right wheels";

    // Both front tyres have to be lost before the front axle's position is estimated from the
    // body.
    ASSERT_TRUE(qv_DynVehicle_SetTyreLost(car, 0, true));
    ASSERT_TRUE(qv_DynVehicle_SetTyreLost(car, 1, true));
    // 0 stands for the middle between the axles, so the result shows directly which front position
    // was used.
    car->setup->Set(kQvVpCMposZ, 0.0f);
    qv_DynVehicle_ApplySetup(car, car->setup.get());
    const qvBox& bounds = car->body->shape->bounds;
    // For example, bounds from -2.4 to 2.4 give min(-1.8 + 3.06, 2) = 1.26, and halfway to the
    // rear axle at -2 that is -0.37.
    const float front = std::min(bounds.min.z * 0.75f + (bounds.max.z - bounds.min.z) * 0.75f * 0.85f, 2.0f);
    EXPECT_NEAR(car->body->centreOfMass.z, (front - 2.0f) * 0.5f, 1e-5f)
        << "with both front tyres lost the front axle comes from the body's bounds";
}

TEST_F(VehicleSetupTest, DestroyingAVehicleThatIsNotListedIsAFatalErrorAndFreesNothing) {
    qvDynVehicle* car = Car();
    // A record that never went onto the list.
    qvDynVehicle stranger;
    QV_EXPECT_FATAL_ERROR(qv_DynVehicle_Destroy(&stranger), "^Dynamics Vehicle Missing Car");
    EXPECT_EQ(qv_DynVehicle_FindForLump(car->lump), car);
    qv_DynVehicle_Destroy(car);
    // The test has destroyed the car itself, so the fixture must drop it or it would destroy it a
    // second time.
    Forget(car);
    // The car's record is gone and its lump field can no longer be read, so the lump is taken from
    // the fixture's own list, where it is the last one made.
    EXPECT_EQ(qv_DynVehicle_FindForLump(lumps.back()), nullptr);
}

TEST_F(VehicleSetupTest, MarkAllChangedReachesEveryVehicle) {
    qvDynVehicle* a = AppliedCar();
    qvDynVehicle* b = AppliedCar();
    // Both cars were applied and so unmarked, which means the flags below can come only from this
    // call.
    qv_DynVehicle_MarkAllChanged();
    EXPECT_TRUE(a->setup->IsChanged());
    EXPECT_TRUE(b->setup->IsChanged());
}

TEST_F(VehicleSetupTest, ResetClearsTheDrivingState) {
    qvDynVehicle* car = AppliedCar();
    car->body->velocity = {1, 2, 3};
    car->body->omega = {1, 1, 1};
    car->restCounter = 4;
    car->engine->gear = 3;
    car->engine->rpm = 4000.0f;
    for (qvDynVehicleWheel& w : car->wheels) {
        w.spin = 7.0f;
        w.load = 100.0f;
        w.contact.flags = 1;
        w.travel = 0.5f;
    }
    qv_DynVehicle_Reset(car);
    EXPECT_TRUE(qv_V3_IsZero(car->body->velocity));
    EXPECT_TRUE(qv_V3_IsZero(car->body->omega));
    EXPECT_EQ(car->restCounter, 0);
    // A reset car stands in first gear at 1000 rpm, not in neutral with a stopped engine.
    EXPECT_EQ(car->engine->gear, 1);
    EXPECT_FLOAT_EQ(car->engine->rpm, 1000.0f);
    for (const qvDynVehicleWheel& w : car->wheels) {
        EXPECT_EQ(w.spin, 0.0f);
        EXPECT_EQ(w.load, 0.0f);
        EXPECT_EQ(w.contact.flags, 0u);
        // The travel goes back to the car's height instead of to zero, unlike the other wheel
        // values.
        EXPECT_FLOAT_EQ(w.travel, car->height);
    }
}

// ---- The body form -----------------------------------------------------------------------------------

TEST_F(VehicleSetupTest, ABoxModelGivesATwelvePointPrismRoundedByTheSmallerRule) {
    QV::Lump* lump = ModelLump(qv_vehicle_test::kCarBox);
    struct Case {
        int kind;
        float wheel_height;
        int expected_kind;
        float expected_radius;
    };
    // The radius is the smaller of 0.75 x wheel height and 2 x min(0.04 x length, 0.1). At a
    // height of 0.2 the first wins with 0.15; at 0.4 the first would be 0.3, so the second holds
    // it at 0.2. A plain polyhedron has no rounding.
    const Case cases[] = {
        {QV_FORM_ROUNDED_POLYHEDRON, 0.2f, QV_FORM_ROUNDED_POLYHEDRON, 0.15f},  // 0.75 x 0.2 < 2 x 0.1
        {QV_FORM_ROUNDED_POLYHEDRON, 0.4f, QV_FORM_ROUNDED_POLYHEDRON, 0.2f},   // 2 x min(0.04 x 4.8, 0.1)
        {QV_FORM_POLYHEDRON, 0.2f, QV_FORM_POLYHEDRON, 0.0f},
    };
    for (const Case& c : cases) {
        qvForm* form = qv_DynVehicle_BuildBodyForm(lump, c.wheel_height, c.kind);
        ASSERT_NE(form, nullptr);
        EXPECT_EQ(form->type, c.expected_kind);
        EXPECT_NEAR(form->poly.rounding, c.expected_radius, 1e-6f);
        EXPECT_EQ(form->poly.capacity.points, 12);
        // Built from 12 points; the hull keeps those that are corners (the flat roof of a box adds none).
        ASSERT_LE(form->poly.num_points, 12);
        ASSERT_GE(form->poly.num_points, 8);
        float min_x = 1e9f, min_y = 1e9f;
        for (int i = 0; i < form->poly.num_points; ++i) {
            min_x = std::min(min_x, form->poly.points[i].x);
            min_y = std::min(min_y, form->poly.points[i].y);
        }
        // The points are moved inwards by the radius, so that the rounded surface ends at the box:
        // -1.1 + 0.15 = -0.95 in the first case.
        EXPECT_NEAR(min_x, -1.1f + c.expected_radius, 1e-5f) << "the prism runs along x inside the rounding";
        // The bottom is raised in the same way: 0.2 + 0.15 = 0.35 in the first case and 0.4 + 0.2
        // = 0.6 in the second.
        EXPECT_NEAR(min_y, std::max(0.2f, c.wheel_height) + c.expected_radius, 1e-5f)
            << "the bottom is raised to the wheel height";
        form->Release();
    }
}

TEST_F(VehicleSetupTest, BodyPartsLeaveOutLightsSpoilersAndJointedOrEmptyLumps) {
    QV::Lump* car = ModelLump(qv_vehicle_test::kCarBox);
    struct Case {
        const char* name;
        bool with_model;
        bool part;
    };
    const Case cases[] = {
        {nullptr, false, true},     {"door", true, true},     {"door", false, false},   {"LIT_head", true, false},
        {"lit_tail", true, false},  {"Spoiler1", true, false}, {"nose", true, false},    {"NOSE", true, false},
        {"nosecone", true, true},   {"driver", true, false},   {"flame_l", true, false}, {"Flare", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name ? c.name : "(no name)");
        // A lump with a model is made under the car and named afterwards; one without a model gets
        // its name at creation and is attached below.
        QV::Lump* part = c.with_model ? ModelLump({{-0.1f, 0, -0.1f}, {0.1f, 0.1f, 0.1f}}, car) : new QV::Lump(c.name);
        if (c.with_model) part->SetName(c.name);
        else car->AppendChild(part);
        EXPECT_EQ(qv_DynVehicle_IsBodyPart(part), c.part);
    }
    // A part whose body hangs from a parent body by a joint moves on its own: not body.
    QV::Lump* wing = ModelLump({{-0.1f, 0, -0.1f}, {0.1f, 0.1f, 0.1f}}, car);
    wing->SetName("wing");
    qvPhysicsObject body;
    // The parent lump is what marks this body as hanging from the car, so the wing is left out
    // although its name and model would pass.
    body.parentLump = car;
    wing->physicsObject = &body;
    EXPECT_FALSE(qv_DynVehicle_IsBodyPart(wing));
    // The body lives on this stack frame, so the lump must let go of it before the test ends and
    // the lump is cleaned up.
    wing->physicsObject = nullptr;
}

}  // namespace

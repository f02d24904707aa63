// The small accessory kinds: the rotating accessory (rate, period, axis and hinge axis, the pose about the
// joint anchor, the swept bounds, the instance's speed value), the bobbing test type, the angular-damped
// accessory (its damped body and the records it gives it each step) and the bicycle, which binds nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <unistd.h>

#include "engine/content/lump/qv_Lump.h"
#include "engine/dynamics/accessories/qv_DynAnimatedAccessory.h"
#include "engine/dynamics/creation/qv_DynCreation.h"
#include "engine/dynamics/constraints/qv_DynConstraint.h"
#include "engine/dynamics/simple/qv_DynSimpleObject.h"
#include "engine/maths/forms/qv_Shape.h"
#include "engine/physics/core/qv_PhysicsJoint.h"
#include "engine/physics/step/qv_StageHandlers.h"
#include "game/levels/accessories/CAngularDampedAccessory.h"
#include "game/levels/accessories/CBicycle.h"
#include "engine/physics/core/qv_BodyStateFlags.h"
#include "game/levels/accessories/CRotatingAccessory.h"
#include "game/levels/accessories/TestAnimatedAccessoryType.h"
#include "engine/dynamics/qv_DynamicsStartup.h"
#include "engine/files/io/qv_FileIO.h"
#include "game/levels/accessories/CGameTrackAccessoryTypes.h"
#include "levels_TestSupport.h"
#include "support/child_process.h"
#include "support/system/log_capture.h"
#include "support/temp_folder.h"

namespace {

// An absolute allowance on each component. A quarter turn computed in floats leaves tiny
// remainders where the exact matrix has zeros, so those entries cannot be compared for equality.
constexpr float kTolerance = 1e-5f;

// A template lump with a body of a box shape, owned by the fixture (the body's shape and joint are let
// go of by hand before the body is deleted).
struct BodyLump {
    // The default half extents are 1, 2 and 3, all different, so a mixed-up axis changes the
    // result. The body points at the shape inside this struct, so a BodyLump must stay where it
    // was built and not be copied.
    explicit BodyLump(const char* name, const qvBox& box = {{-1, -2, -3}, {1, 2, 3}}) : lump(new QV::Lump(name)) {
        shape.bounds = box;
        body = new qvDynSimpleObject();
        body->lump = lump;
        body->shape = &shape;
        lump->physicsObject = body;
    }
    // The shape and the joint are members here, not separate allocations, so the body must not be
    // left holding them when it is deleted. The lump's pointer to the body is cleared too, before
    // the lump itself goes.
    ~BodyLump() {
        // The body is null when a test has already deleted it, as the test without a body does;
        // the lump still has to be freed then.
        if (body) {
            body->shape = nullptr;
            body->joint = nullptr;
            lump->physicsObject = nullptr;
            delete body;
        }
        delete lump;
    }
    // A joint on the body: angular state in the high byte, two held axes and the anchor on the body.
    void Joint(int angularState, const qvV3& u, const qvV3& v, const qvV3& anchor) {
        // State 2 becomes 0x0200 and state 3 becomes 0x0300, with the low byte left at 0.
        joint.type = static_cast<std::int16_t>(angularState << 8);
        joint.angularAxis1 = u;
        joint.angularAxis2 = v;
        joint.anchorA = anchor;
        // There is one joint per fixture, so a second call overwrites the first. An accessory that
        // took its axis from the joint keeps the old one until it is made again, which is why the
        // tests call Make after each change.
        body->joint = &joint;
    }

    QV::Lump* lump;
    qvDynSimpleObject* body;
    qvShape shape;
    qvPhysicsJoint joint;
};

void ExpectV3(const qvV3& a, const qvV3& b) {
    EXPECT_NEAR(a.x, b.x, kTolerance);
    EXPECT_NEAR(a.y, b.y, kTolerance);
    EXPECT_NEAR(a.z, b.z, kTolerance);
}

// An instance lump placed at the matrix, its animated accessory instance deleted with it.
struct PlacedLump {
    // The lump has no parent, so its local matrix is also its place in the world.
    explicit PlacedLump(const qvM34& placement) : lump(new QV::Lump("placed")) { lump->localMatrix = placement; }
    // The instance is deleted first and the pointer cleared before the lump goes, so the lump has
    // nothing left to delete. A lump that was never given an instance skips that step.
    ~PlacedLump() {
        if (auto* instance = static_cast<qvIDynInstance*>(lump->dynamicsInstance)) instance->DeleteSelf();
        lump->dynamicsInstance = nullptr;
        delete lump;
    }
    // Gives null both when the lump has no instance and when its instance is of another kind, so
    // one assertion on the result covers the two cases.
    qvDynAnimatedAccessoryInstance* Animated() const {
        return dynamic_cast<qvDynAnimatedAccessoryInstance*>(static_cast<qvIDynInstance*>(lump->dynamicsInstance));
    }
    QV::Lump* lump;
};

// An unrotated placement. Vectors are rows here, so a point p goes to p x R + T, with T in the
// last row.
qvM34 At(float x, float y, float z) { return {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {x, y, z}}}; }

class RotatingTest : public ::testing::Test {
protected:
    // Set type.templateLump first: the second Initialise reads the template's body and joint to
    // choose the axis. Each call replaces the previous accessory, so a reference from an earlier
    // call is dead after the next one.
    CRotatingAccessory& Make(const std::string& text) {
        accessory = std::make_unique<CRotatingAccessory>();
        qvDynCreationParameters parameters{text.c_str(), nullptr};
        EXPECT_EQ(accessory->Initialise(&parameters), 0);
        EXPECT_EQ(accessory->Initialise(&type, text.c_str()), 0);
        return *accessory;
    }
    // The template lump belongs to a BodyLump, not to the type, so the type lets go of it here.
    void TearDown() override {
        type.templateLump = nullptr;
        accessory.reset();
    }

    // Declared first and so destroyed last, after the accessory and the type that refer to its
    // lump.
    BodyLump root{"fan"};
    qvDynAccessoryType type;
    std::unique_ptr<CRotatingAccessory> accessory;
};

TEST(RotatingPieces, PeriodAndSpeedValue) {
    struct Case {
        float degreesPerSecond;
        std::int32_t period;
        float speedValue;
    };
    // The period is 360 / rate * 1000 cut to whole milliseconds and keeps the rate's sign: 90
    // gives 4000, while 720000 gives 0.5 and so 0. The speed value is twice the rate in radians
    // per second, without sign and never under 0.1: 90 degrees is pi / 2, doubled to pi.
    const Case cases[] = {
        {90.0f, 4000, 3.1415927f},
        {1.0f, 360000, 0.1f},        // 0.0349 is raised to the floor
        {0.0f, 0, 0.1f},             // no period: nothing divides by the speed
        {-90.0f, -4000, 3.1415927f},
        {720000.0f, 0, 1.0e3f * 2.0f * 720.0f * 3.1415927f / 180.0f},  // a turn in half a millisecond
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.degreesPerSecond);
        EXPECT_EQ(Rotating_PeriodMs(c.degreesPerSecond), c.period);
        // The value is asked for in degrees per millisecond, hence the 0.001. The allowance scales
        // with the expected value, because the last case is about 25133, where floats are spaced
        // much wider than 1e-5.
        EXPECT_NEAR(Rotating_AngularSpeedValue(c.degreesPerSecond * 0.001f), c.speedValue, c.speedValue * 1e-5f);
    }
}

TEST(RotatingPieces, SweptBoundsHoldEveryOrientationAboutThePivot) {
    const qvBox box{{-1, -2, -3}, {1, 2, 3}};
    // The distance from the centre to a corner, sqrt(1 + 4 + 9), about 3.74. No orientation can
    // carry a corner farther out than that on any axis.
    const float r = std::sqrt(14.0f);
    const qvBox about = Rotating_SweptBounds(box, {0, 0, 0});
    ExpectV3(about.min, {-r, -r, -r});
    ExpectV3(about.max, {r, r, r});
    // About a corner the farthest extent is the whole box on each axis.
    const float far = std::sqrt(4.0f + 16.0f + 36.0f);
    // From the corner (1, 2, 3) the opposite corner is 2, 4 and 6 away, so the reach is sqrt(56),
    // about 7.48. The bounds are relative to the pivot: the pivot's own position is not added to
    // them.
    ExpectV3(Rotating_SweptBounds(box, {1, 2, 3}).max, {far, far, far});
}

TEST_F(RotatingTest, TheKeysGiveTheRateAndTheAngleWraps) {
    type.templateLump = root.lump;
    CRotatingAccessory& a = Make("speed 90\naxis 1 0 0");
    EXPECT_EQ(a.GetPeriodMs(), 4000);
    EXPECT_FLOAT_EQ(a.GetDegreesPerMs(), 0.09f);
    // The angle repeats every 4000 ms, so 5000 ms is 1000 ms into the second turn: 1000 * 0.09 =
    // 90 degrees. At exactly 4000 it is back at 0, not at 360.
    EXPECT_NEAR(a.AngleAt(5000), 90.0f, 1e-3f);
    EXPECT_NEAR(a.AngleAt(4000), 0.0f, 1e-3f);
    ExpectV3(a.GetAxis(), {1, 0, 0});
    EXPECT_FALSE(a.AllowsJointing(root.lump));

    // No speed means a period of 0, so the angle has to be answered as 0 before any wrapping by
    // the period.
    EXPECT_EQ(Make("axis 0 0 1").AngleAt(123456), 0.0f) << "without a speed it keeps its placed orientation";

    qv_test::LogCapture log;
    // An axis of zero length cannot be normalised, so it is reported once and replaced by Y.
    ExpectV3(Make("speed 10\naxis 0 0 0").GetAxis(), {0, 1, 0});
    EXPECT_EQ(qv_test::LogCapture::Count("axis is zero"), 1);
}

TEST_F(RotatingTest, AHingedTemplateTurnsAboutTheHingesFreeAxis) {
    type.templateLump = root.lump;
    root.Joint(2, {1, 0, 0}, {0, 0, 1}, {0, 0, 0});
    // The free axis is the cross product of the two held ones: (1, 0, 0) x (0, 0, 1) = (0, -1, 0).
    // The hinge wins over the axis key, which asked for X.
    ExpectV3(Make("speed 90\naxis 1 0 0").GetAxis(), {0, -1, 0});
    EXPECT_TRUE(root.lump->physicsObject->stateFlags & kQvStateHeldByCache)
        << "the template's body (and so every placed copy) is driven by its motion";
    // Held axes along one line leave no free axis: X.
    root.Joint(2, {0, 0, 1}, {0, 0, 2}, {0, 0, 0});
    // The cross product of two parallel axes is zero. The fallback here is X, unlike the Y that
    // replaces a zero axis key.
    ExpectV3(Make("speed 90").GetAxis(), {1, 0, 0});
    // A locked joint (state 3) is no hinge: the key stands.
    root.Joint(3, {1, 0, 0}, {0, 0, 1}, {0, 0, 0});
    ExpectV3(Make("speed 90\naxis 0 0 1").GetAxis(), {0, 0, 1});
}

TEST_F(RotatingTest, AnInstanceTurnsItsPlacementAboutTheJointAnchor) {
    type.templateLump = root.lump;
    // State 3 is not a hinge, so this joint supplies only the pivot (1, 0, 0) and the axis stays
    // at its default.
    root.Joint(3, {1, 0, 0}, {0, 0, 1}, {1, 0, 0});
    CRotatingAccessory& a = Make("speed 90");  // about Y, a quarter turn a second
    PlacedLump placed(At(5, 0, 0));
    a.OnInstanceCreated(placed.lump, &type, nullptr);
    qvDynAnimatedAccessoryInstance* instance = placed.Animated();
    ASSERT_NE(instance, nullptr) << "the lump keeps an animated accessory instance";
    EXPECT_EQ(instance->GetDelegate(), a.GetMotion());
    EXPECT_NEAR(instance->GetMaximumAngularSpeed(), 3.1415927f, 1e-5f);
    // Measured from the anchor, the farthest sides of the box are 2, 2 and 3 away, so the reach is
    // sqrt(17), about 4.12.
    const float r = std::sqrt(4.0f + 4.0f + 9.0f);  // the box about the anchor (1, 0, 0)
    ExpectV3(instance->GetBounds().max, {r, r, r});

    qvM34 pose{};
    // 1000 ms of the 4000 ms period is a quarter turn about Y: the X row becomes (0, 0, -1) and
    // the Z row (1, 0, 0). To hold the anchor at (6, 0, 0), the translation is (6, 0, 0) - (0, 0,
    // -1) = (6, 0, 1).
    ASSERT_TRUE(a.Animate(instance, &pose, 1000));
    ExpectV3({pose.m[0][0], pose.m[0][1], pose.m[0][2]}, {0, 0, -1});
    ExpectV3({pose.m[1][0], pose.m[1][1], pose.m[1][2]}, {0, 1, 0});
    ExpectV3({pose.m[2][0], pose.m[2][1], pose.m[2][2]}, {1, 0, 0});
    // The anchor stays where it was placed: (1, 0, 0) x R + T = (6, 0, 0).
    ExpectV3({pose.m[3][0], pose.m[3][1], pose.m[3][2]}, {6, 0, 1});

    // Without a joint the lump turns about its own origin.
    root.body->joint = nullptr;
    // The same instance gives a new answer once the joint is gone, so the pivot is looked up on
    // each call rather than stored when the instance is made.
    ASSERT_TRUE(a.Animate(instance, &pose, 1000));
    ExpectV3({pose.m[3][0], pose.m[3][1], pose.m[3][2]}, {5, 0, 0});
}

TEST_F(RotatingTest, WithoutABodyTheBoundsAreEmpty) {
    BodyLump bare("bare");
    bare.body->shape = nullptr;
    delete bare.body;
    // The body was deleted by hand, so the fixture's pointer is cleared to keep its destructor
    // from deleting it again.
    bare.body = nullptr;
    bare.lump->physicsObject = nullptr;
    type.templateLump = bare.lump;
    CRotatingAccessory& a = Make("speed 1");
    PlacedLump placed(At(0, 0, 0));
    a.OnInstanceCreated(placed.lump, &type, nullptr);
    ASSERT_NE(placed.Animated(), nullptr);
    // One degree a second would give 0.0349, so this is the floor value; it does not depend on
    // there being a body.
    EXPECT_FLOAT_EQ(placed.Animated()->GetMaximumAngularSpeed(), 0.1f);
    ExpectV3(placed.Animated()->GetBounds().max, {0, 0, 0});
    ExpectV3(placed.Animated()->GetBounds().min, {0, 0, 0});
}

TEST(TestAnimatedType, RisesOverNineSecondsAndRestsForThree) {
    BodyLump root("buoy", {{0, 0, 0}, {1, 1, 1}});
    qvDynAccessoryType type;
    type.templateLump = root.lump;
    TestAnimatedAccessoryType a;
    EXPECT_EQ(a.Initialise(nullptr), 0);
    EXPECT_EQ(a.Initialise(&type, "height 2"), 0);
    EXPECT_FALSE(a.AllowsJointing(root.lump));
    struct Case {
        std::int32_t t;
        float raised;
    };
    // The cycle is 12000 ms, so 16500 is the same moment as 4500, the top. The rise follows half a
    // sine wave over 9000 ms: at 1500 it is 2 * sin(30 degrees) = 1, where a straight ramp would
    // give 0.67. 10000 falls in the rest.
    const Case cases[] = {{0, 0.0f}, {4500, 2.0f}, {1500, 1.0f}, {10000, 0.0f}, {16500, 2.0f}};
    for (const Case& c : cases) EXPECT_NEAR(a.RaiseAt(c.t), c.raised, 1e-5f) << c.t;

    PlacedLump placed(At(3, 4, 5));
    a.OnInstanceCreated(placed.lump, &type, nullptr);
    qvDynAnimatedAccessoryInstance* instance = placed.Animated();
    ASSERT_NE(instance, nullptr);
    // Only the top of the box grows, by the full height: 1 + 2 = 3.
    ExpectV3(instance->GetBounds().max, {1, 3, 1});
    qvM34 pose{};
    ASSERT_TRUE(a.Animate(instance, &pose, 4500));
    ExpectV3({pose.m[3][0], pose.m[3][1], pose.m[3][2]}, {3, 6, 5});
    type.templateLump = nullptr;
}

class AngularDampedTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(qv_DynConstraint_CreatePool(), 0); }
    void TearDown() override {
        // The accessory goes before the pool is destroyed, because the records it adds live in
        // that pool.
        accessory.reset();
        type.templateLump = nullptr;
        qv_DynConstraint_DestroyPool();
    }
    CAngularDampedAccessory& Make(QV::Lump* templ, const std::string& text) {
        type.templateLump = templ;
        accessory = std::make_unique<CAngularDampedAccessory>();
        EXPECT_EQ(accessory->Initialise(&type, text.c_str()), 0);
        return *accessory;
    }
    // The records naming the lump, by kind.
    static int Records(const QV::Lump* lump, std::int32_t kind, const qvDynConstraint** last = nullptr) {
        // Walks the shared list of records and counts those whose first lump and kind match. The
        // optional pointer receives the last match and is left untouched when there is none, so
        // callers assert the count before using it.
        int n = 0;
        for (const qvDynConstraint* at = qv_DynConstraint_First(); at; at = at->next) {
            if (at->a != lump || at->kind != kind) continue;
            ++n;
            if (last) *last = at;
        }
        return n;
    }

    qvDynAccessoryType type;
    std::unique_ptr<CAngularDampedAccessory> accessory;
};

TEST_F(AngularDampedTest, TheDampedBodyIsTheRootsOrItsFirstChilds) {
    qv_test::LogCapture log;
    QV::Lump bare("sign");
    type.typeName = "sign";
    QV::Lump* child = new QV::Lump("plate");
    bare.AppendChild(child);
    EXPECT_EQ(Make(&bare, "").GetDampedLump(), nullptr);
    EXPECT_EQ(qv_test::LogCapture::Count("Accessory sign no dynamic object to apply AngularDampedAccessory to"), 1);

    BodyLump plate("plate");
    // The bodiless child is still in front at this point. Once it is detached and deleted, the
    // lump that has a body is the first child and can be chosen.
    bare.AppendChild(plate.lump);
    child->Detach();
    delete child;
    CAngularDampedAccessory& a = Make(&bare, "damper 7\nspring 3");
    EXPECT_EQ(a.GetDampedLump(), plate.lump);
    EXPECT_EQ(plate.body->delegate, static_cast<qvIDynSimpleObjectDelegate*>(&a));
    EXPECT_FLOAT_EQ(a.GetDamper(), 7.0f);
    EXPECT_FLOAT_EQ(a.GetSpring(), 3.0f);
    // The plate's lump is owned by its own fixture, so it leaves the parent before either is
    // destroyed; a lump deletes the children it still has.
    plate.lump->Detach();

    BodyLump root("sign");
    EXPECT_EQ(Make(root.lump, "").GetDampedLump(), root.lump);
    EXPECT_FLOAT_EQ(accessory->GetDamper(), 100.0f) << "the default damper";
    EXPECT_FLOAT_EQ(accessory->GetSpring(), 0.0f);
}

TEST_F(AngularDampedTest, EachStepGivesTheBodyOneDampingRecordAndASpringToWhereItWasPlaced) {
    BodyLump root("sign");
    root.body->inertia = {2, 4, 0};
    root.Joint(2, {1, 0, 0}, {0, 0, 1}, {0, 1, 0});
    // Set before the body is attached, because the spring's fixed end is worked out from it: the
    // anchor (0, 1, 0) moved by (10, 0, 0) gives (10, 1, 0).
    root.body->worldMatrix = At(10, 0, 0);
    CAngularDampedAccessory& a = Make(root.lump, "damper 8\nspring 5");
    a.AttachBody(root.lump, nullptr);
    a.AttachBody(root.lump, nullptr);
    EXPECT_EQ(a.GetBodyCount(), 1u) << "a body is damped once";
    // Several steps in a row show that a step replaces the records of the one before; if they
    // piled up, the second pass would count 2.
    for (int step = 0; step < 3; ++step) {
        a.AddStepRecords();
        const qvDynConstraint* damping = nullptr;
        const qvDynConstraint* spring = nullptr;
        ASSERT_EQ(Records(root.lump, kQvConstraintAngularDamping, &damping), 1) << step;
        ASSERT_EQ(Records(root.lump, kQvConstraintDistanceSpring, &spring), 1) << step;
        EXPECT_FLOAT_EQ(damping->rate, 8.0f);
        EXPECT_FLOAT_EQ(spring->stiffness, 5.0f);
        EXPECT_FLOAT_EQ(spring->restLength, 0.0f);
        ExpectV3(spring->pointA, {0, 1, 0});
        // The joint anchor where the lump was placed.
        ExpectV3(spring->pointB, {10, 1, 0});
    }
    // A body its owner is placing is left alone for the step.
    root.body->placementState = 2;
    // Skipping the body also takes away the records left from the previous step, so the count
    // drops to 0 instead of staying at 1.
    a.AddStepRecords();
    EXPECT_EQ(Records(root.lump, kQvConstraintAngularDamping), 0);
    root.body->placementState = 0;
    a.AddStepRecords();
    // Detaching removes both records at once, without waiting for another step.
    a.DetachBody(root.lump);
    EXPECT_EQ(a.GetBodyCount(), 0u);
    EXPECT_EQ(Records(root.lump, kQvConstraintAngularDamping), 0);
    EXPECT_EQ(Records(root.lump, kQvConstraintDistanceSpring), 0);
}

TEST_F(AngularDampedTest, WithoutASpringOnlyTheDampingAndTheStepNodeGoesWithTheLastBody) {
    BodyLump root("sign");
    BodyLump other("other");
    CAngularDampedAccessory& a = Make(root.lump, "");
    a.AttachBody(other.lump, nullptr);
    EXPECT_EQ(a.GetBodyCount(), 0u) << "only the damped lump's bodies";
    a.AttachBody(root.lump, nullptr);
    EXPECT_EQ(root.body->delegate, static_cast<qvIDynSimpleObjectDelegate*>(&a)) << "the standard hand-over";
    // Running stage 1 reaches the accessory through the node it put on that stage's list, so
    // AddStepRecords is not called by hand here.
    qv_DynCallbackList_ProcessStage(1);
    EXPECT_EQ(Records(root.lump, kQvConstraintAngularDamping), 1);
    EXPECT_EQ(Records(root.lump, kQvConstraintDistanceSpring), 0);
    // The body went to another owner: its records go and the node with it.
    root.body->delegate = qv_Physics_DefaultDelegate();
    // Counts the nodes of stage 1, with 0 when the stage has no list. Only the difference is
    // compared later, so nodes from elsewhere do not matter.
    const auto nodes = [] {
        int n = 0;
        const qvDynStageList* list = qv_DynCallbackList_Get(1);
        for (const qvDynStageNode* at = list ? list->first : nullptr; at; at = at->next) ++n;
        return n;
    };
    const int before = nodes();
    // The accessory notices the change of owner only when the step runs: it finds a delegate other
    // than itself, drops the body and, with none left, takes its own node off the list.
    qv_DynCallbackList_ProcessStage(1);
    EXPECT_EQ(nodes(), before - 1);
    EXPECT_EQ(a.GetBodyCount(), 0u);
    EXPECT_EQ(Records(root.lump, kQvConstraintAngularDamping), 0);
}

TEST(Bicycle, BindsNoInstanceAndTakesNoBody) {
    BodyLump root("bike");
    qvDynAccessoryType type;
    type.templateLump = root.lump;
    CBicycle bike;
    EXPECT_EQ(bike.Initialise(&type, ""), 0);
    QV::Lump placed("placed");
    bike.OnInstanceCreated(&placed, &type, nullptr);
    EXPECT_EQ(placed.dynamicsInstance, nullptr) << "no instance, no per-body records";
    // Cleared by hand so that the check after AttachBody can only see what that call did; a
    // standard accessory would have made itself the delegate there.
    root.body->delegate = nullptr;
    bike.AttachBody(root.lump, nullptr);
    EXPECT_EQ(root.body->delegate, nullptr);
    type.templateLump = nullptr;
}

// A unit box body on the template root.
std::string UnitBody() {
    // The box reaches 0.5 from its centre on each axis, which gives the windmill's swept reach of
    // sqrt(0.75), about 0.87, expected below.
    return "[DYNAMICS]\r\n<mass>\r\n5\r\n<shape>\r\nDefault\r\n1\r\nAlignedCuboid\r\n-0.5,-0.5,-0.5\r\n0.5,0.5,0.5\r\n";
}

// The kinds as the race registers them, loaded from accessory descriptions and placed.
TEST(MotionAccessoryTypes, DescriptionsNameTheKindsAndPlacedInstancesUseThem) {
    qv_test::TempFolder dir;
    // The placed instances use the motion and the damping held by their types, so they are cleared
    // from the pool before the types are released, and the types go before the pool root and the
    // dynamics.
    QV_RUN_IN_CHILD({
        QV_CHILD_CHECK(chdir(dir.Path().c_str()) == 0);
        qv_File_Init();
        QV_CHILD_CHECK(qv_Dynamics_Startup() == 0);
        QV_CHILD_CHECK(qv_DynPool_CreateRoot() == 0);
        qvClassFactory::Register<CStandardAccessory>("StandardAccessory");
        qvClassFactory::Register<CRotatingAccessory>(CRotatingAccessory::kClassName);
        qvClassFactory::Register<CAngularDampedAccessory>(CAngularDampedAccessory::kClassName);
        levels_test::WriteType("windmill", UnitBody() + levels_test::Class("RotatingAccessory", "speed 90\r\n"));
        levels_test::WriteType("sign", UnitBody() + levels_test::Class("AngularDampedAccessory", "damper 5\r\n"));
        {
            CGameTrackAccessoryTypes types;
            CGameTrackAccessoryType* windmill = types.Load("windmill", false);
            QV_CHILD_CHECK(windmill != nullptr);
            auto* rotating = dynamic_cast<CRotatingAccessory*>(windmill->customType);
            QV_CHILD_CHECK(rotating != nullptr);
            EXPECT_EQ(rotating->GetPeriodMs(), 4000);
            const qvM34 placement = At(3, 0, 0);
            QV::Lump* mill = windmill->CreateInstanceAt(&placement, nullptr);
            QV_CHILD_CHECK(mill != nullptr);
            auto* animated = dynamic_cast<qvDynAnimatedAccessoryInstance*>(static_cast<qvIDynInstance*>(mill->dynamicsInstance));
            QV_CHILD_CHECK(animated != nullptr) << "a placed windmill turns by its own motion";
            EXPECT_EQ(animated->GetDelegate(), rotating->GetMotion());
            EXPECT_NEAR(animated->GetMaximumAngularSpeed(), 3.1415927f, 1e-5f);
            EXPECT_NEAR(animated->GetBounds().max.x, std::sqrt(0.75f), 1e-5f);

            CGameTrackAccessoryType* sign = types.Load("sign", false);
            QV_CHILD_CHECK(sign != nullptr);
            auto* damped = dynamic_cast<CAngularDampedAccessory*>(sign->customType);
            QV_CHILD_CHECK(damped != nullptr);
            EXPECT_EQ(damped->GetDampedLump(), sign->templateLump);
            QV::Lump* placed = sign->CreateActiveInstance(&placement, nullptr);
            QV_CHILD_CHECK(placed != nullptr && placed->physicsObject != nullptr);
            EXPECT_EQ(damped->GetBodyCount(), 1u) << "the body the pool lent is damped";
            qv_DynCallbackList_ProcessStage(1);
            int records = 0;
            for (const qvDynConstraint* at = qv_DynConstraint_First(); at; at = at->next) {
                // Matching on the placed lump leaves out a record made for any other lump, the
                // template included. The rate can be compared exactly because 5 has an exact float
                // value.
                if (at->a == placed && at->kind == kQvConstraintAngularDamping && at->rate == 5.0f) ++records;
            }
            EXPECT_EQ(records, 1);
            qv_DynPool_ClearInstances();
            types.ReleaseAll();
        }
        qv_DynPool_DestroyRoot();
        QV_CHILD_CHECK(qv_Dynamics_Shutdown() == 0);
    });
}

}  // namespace

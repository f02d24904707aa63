// Constraint rows: friction, joint rows, limit rows, the row system, unit roots, weakness and welds.
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/maths/vector/qv_Rotation.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/physics/collision/qv_Contacts.h"
#include "engine/physics/collision/qv_DynFaceCaches.h"
#include "engine/physics/collision/qv_PhysicsContact.h"
#include "engine/physics/collision/qv_UnitRoots.h"
#include "engine/physics/core/qv_DynamicsServices.h"
#include "engine/physics/core/qv_PhysError.h"
#include "engine/physics/core/qv_PhysicsIntegrate.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/physics/core/qv_PhysicsRest.h"
#include "engine/physics/solver/qv_Friction.h"
#include "engine/physics/solver/qv_JointRows.h"
#include "engine/physics/solver/qv_LimitRows.h"
#include "engine/physics/solver/qv_LimitWeakness.h"
#include "engine/physics/solver/qv_RowSystem.h"
#include "engine/physics/solver/qv_Welds.h"
#include "engine/physics/step/qv_PhysicsHierarchy.h"
#include "engine/physics/step/qv_PhysicsStep.h"
#include "engine/physics/substances/qv_Substances.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/diag/qv_Debug.h"
#include "engine/system/memory/qv_Memory.h"
#include "engine/system/time/qv_TimerMechanics.h"
#include "physics_TestSupport.h"
#include "tests/support/child_process.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

// Contact friction: kinetic and static limits, the stopping impulse, the friction list, the spin clamp,
// conveyors and friction between two bodies.
namespace {

// What the last friction call-back received, and how many calls there were. It is global because
// LogFriction is a plain function.
struct CallBackLog {
    int calls = 0;
    float impulse = 0, speed = 0, normal = 0;
    void* face = nullptr;
};
CallBackLog g_frictionLog;
void LogFriction(QV::Lump*, QV::Lump*, void* face, float impulse, float speed, float normal, const qvV3*, const qvV3*,
                 const qvV3*) {
    ++g_frictionLog.calls;
    g_frictionLog.impulse = impulse;
    g_frictionLog.speed = speed;
    g_frictionLog.normal = normal;
    g_frictionLog.face = face;
}

// Sets up a substance with static friction 0.9 and dynamic friction 0.5 and a step of 0.04. The
// mechanics step, friction list and conveyor call-back are global, so TearDown puts the step back
// and clears the other two.
class FrictionTest : public ::testing::Test {
protected:
    void SetUp() override {
        qv_Substance_Init();
        qvSubstanceDesc d{};
        d.staticFriction = 0.9f;
        d.dynamicFriction = 0.5f;
        surface = qv_Substance_Add(d);
        step_before = qv_Time_GetMechanicsStep();
        qv_Time_SetMechanicsStep(0.04f);
        qv_PhysForce_ClearFriction();
        g_frictionLog = {};
    }
    void TearDown() override {
        qv_Substance_Remove(surface);
        qv_Time_SetMechanicsStep(step_before);
        qv_PhysForce_SetConveyorCallBack(nullptr);
        qv_PhysForce_ClearFriction();
    }
    // The identity matrix makes world and body axes agree, so the same vector can go into velocity
    // and bodyVelocity. Spin is not reset here.
    void Ready(qvPhysicsObject& body, float mass, qvV3 velocity) {
        qv_M34_SetIdentity(&body.worldMatrix);
        body.mass = mass;
        body.inverseMass = 1.0f / mass;
        body.inverseInertia = {1.0f, 1.0f, 1.0f};
        body.velocity = body.bodyVelocity = velocity;
        body.substance = surface;
        body.contactCallBack = LogFriction;
    }
    // A level contact under the body, pushing up, on a face of the test's substance.
    qvPhysicsContact Level(qvPhysicsObject& body, float normal_impulse) {
        qvPhysicsContact row{};
        row.kind = kQvContactVertexFace;
        row.bodyA = &body;
        row.normalA = {0.0f, 1.0f, 0.0f};
        row.worldSurface = static_cast<std::uint32_t>(surface);
        // For friction, fraction carries the normal impulse. With a normal impulse of 1 the limits
        // are 0.5 sliding and 0.9 static. The contact points stay at zero, the body's centre, so
        // friction causes no spin.
        row.fraction = normal_impulse;
        return row;
    }
    int surface = 0;
    float step_before = 0.04f;
};

TEST_F(FrictionTest, KineticStaticAndStoppingImpulses) {
    struct Case {
        const char* what;
        float mass, speed;
        bool frozen;
        float expected_speed;
        int calls;
    } cases[] = {
        {"kinetic limit", 1.0f, 2.0f, false, 1.5f, 1},
        {"heavier body", 10.0f, 2.0f, false, 1.95f, 1},
        {"stopping impulse below the limit", 0.1f, 2.0f, false, 0.0f, 1},
        {"at rest at the start: static", 1.0f, 2.0f, true, 1.1f, 1},
        {"too slow to slide", 1.0f, 0.0005f, false, 0.0005f, 0},
    };
    // The sliding limit of 0.5 slows mass 1 from 2 to 1.5, and mass 10 by only 0.05. Mass 0.1
    // needs just 0.1 * 2 = 0.2 to stop, so it gets 0.2 and does not reverse. A body frozen at
    // preparation uses the static limit: 2 - 0.9 = 1.1. At 0.0005 nothing is applied and the
    // call-back stays silent.
    for (const Case& c : cases) {
        qvPhysicsObject body;
        Ready(body, c.mass, {c.speed, 0.0f, 0.0f});
        body.frozenAtPreparation = c.frozen;
        g_frictionLog = {};
        qvPhysicsContact row = Level(body, 1.0f);
        qv_PhysForce_ApplyFriction(&row);
        EXPECT_NEAR(body.bodyVelocity.x, c.expected_speed, 1e-5f) << c.what;
        EXPECT_NEAR(body.velocity.x, c.expected_speed, 1e-5f) << c.what;
        EXPECT_EQ(body.velocity.y, 0.0f) << c.what;
        EXPECT_EQ(g_frictionLog.calls, c.calls) << c.what;
        if (c.calls) {
            EXPECT_FLOAT_EQ(g_frictionLog.speed, c.speed) << c.what;
            EXPECT_FLOAT_EQ(g_frictionLog.normal, 1.0f) << c.what;
        }
    }
}

TEST_F(FrictionTest, TheSpinClampHalvesATurnOfMoreThan157Hundredths) {
    qvPhysicsObject body;
    // At a step of 0.04 this would turn the body by 2 radians. The result is half of the limit
    // speed, 1.57 / 0.04 / 2 = 19.625, and not half of the 50 it had.
    body.omega = {50.0f, 0.0f, 0.0f};
    qv_PhysForce_ClampSpin(&body);
    EXPECT_NEAR(body.omega.x, 19.625f, 1e-3f);
    body.omega = {0.0f, 39.0f, 0.0f};  // 1.56 a step: left alone
    qv_PhysForce_ClampSpin(&body);
    EXPECT_EQ(body.omega.y, 39.0f);
}

TEST_F(FrictionTest, EveryAppliedLinearImpulseJoinsTheListAlsoBeyondTheStepBuffer) {
    qvPhysicsObject body;
    Ready(body, 1.0f, {0.0f, 0.0f, 0.0f});
    std::vector<qvPhysicsContact> rows(2 * kQvFrictionRows + 3, Level(body, 0.0f));
    rows[1].kind = kQvContactAngularRow;   // angular: applied, not listed
    rows[2].kind = kQvContactLimitDepth;   // limit depth: applied, not listed
    std::vector<float> magnitudes(rows.size(), 0.001f);
    magnitudes[0] = 0.0f;                  // nothing: dropped
    magnitudes.back() = 0.002f;
    // Three rows stay off the list: the zero one, the angular one and the limit depth one. The
    // size is more than twice kQvFrictionRows, so the list has to go on past its step buffer.
    const int listed = static_cast<int>(rows.size()) - 3;
    for (int round = 0; round < 2; ++round) {  // the second round reuses the overflow block
        Ready(body, 1.0f, {0.0f, 0.0f, 0.0f});
        qv_PhysForce_ApplyContactImpulses(rows.data(), magnitudes.data(), static_cast<int>(rows.size()));
        EXPECT_TRUE(rows[0].kind & kQvContactDroppedBit);
        // The dropped bit stays in the row after the call, so it is wiped for the second round,
        // which has to set it again.
        rows[0].kind = 0;
        ASSERT_EQ(qv_PhysForce_FrictionCount(), listed);
        EXPECT_FLOAT_EQ(qv_PhysForce_FrictionRow(0).fraction, 0.001f);  // the normal impulse
        EXPECT_FLOAT_EQ(qv_PhysForce_FrictionRow(listed - 1).fraction, 0.002f);
        // All rows push the same body of mass 1 except the zero row and the angular row, so listed
        // + 1 rows count, limit depth included. The last one is 0.002, which adds the extra 0.001.
        EXPECT_NEAR(body.velocity.y, 0.001f * (listed + 1) + 0.001f, 1e-4f);  // every linear row pushed
        // The pass returns how many rows it handled and empties the list, so even index 0 is out
        // of range afterwards.
        EXPECT_EQ(qv_PhysForce_FrictionPass(), listed);
        EXPECT_EQ(qv_PhysForce_FrictionCount(), 0);
    }
    if (qv_AssertsEnabled()) {
        // Only the rows listed this step are there to read: the overflow block keeps older ones.
        QV_EXPECT_FATAL_ERROR(qv_PhysForce_FrictionRow(0), "a friction row is one listed this step");
    }
}

class MovingBelt : public qvIConveyorCallBack {
public:
    void GetSurfaceVelocity(const qvConveyorFace* face, qvV3* velocity) override {
        seen = *face;  // a record made for the call lives only during it
        *velocity = {2.0f, 0.0f, 0.0f};
    }
    qvConveyorFace seen{};
};

qvConveyorFace g_completed{};
void CompleteFace(qvConveyorFace* face) {
    // The copy is taken before the corner is written, so g_completed shows the face as it was
    // handed in, while the belt later sees the corner with x = 5.
    g_completed = *face;
    face->corners[0] = {5.0f, 0.0f, 0.0f};
}

TEST_F(FrictionTest, AConveyorMovingWithTheBodyLeavesNoSliding) {
    MovingBelt belt;
    qv_PhysForce_SetConveyorCallBack(&belt);
    qvDynamicsServices& services = qv_Physics_GetDynamicsServices();
    // The services are shared by the whole process, so the complete set is saved here and put back
    // at the end.
    const qvDynamicsServices services_before = services;
    services.completeConveyorFace = CompleteFace;
    auto* level = reinterpret_cast<QV::Lump*>(&g_completed);  // only compared, never used
    qvFace face{};
    face.owner = level;
    face.triangle = 7;
    face.vertices[0] = {1.0f, 2.0f, 3.0f};
    qvPhysicsObject body;
    Ready(body, 1.0f, {2.0f, 0.0f, 0.0f});
    qvPhysicsContact row = Level(body, 1.0f);
    row.worldItem = &face;
    row.worldOwner = level;
    // This matches the face's triangle number, so the record is taken as the face that was met and
    // its corners are used. Changing face.triangle to 8 further down breaks the match.
    row.worldPriority = 7;
    row.worldItemWord = kQvFaceConveyor;
    qv_PhysForce_ApplyFriction(&row);
    // The face record still holds the face the contact met: its corners are handed on.
    EXPECT_EQ(belt.seen.owner, level);
    EXPECT_EQ(belt.seen.triangle, 7);
    EXPECT_FLOAT_EQ(belt.seen.corners[0].y, 2.0f);
    // Touching a conveyor sets this flag even though body and belt move at the same speed and no
    // friction is applied.
    EXPECT_TRUE(body.stateFlags2 & kQvState2NeverRestsThisStep);
    EXPECT_FLOAT_EQ(body.velocity.x, 2.0f);
    EXPECT_EQ(g_frictionLog.calls, 0);

    // Standing still on the moving belt: dragged along. The face record was refilled with another face
    // since: the contact's face is completed from the caches instead.
    Ready(body, 1.0f, {0.0f, 0.0f, 0.0f});
    face.triangle = 8;
    qv_PhysForce_ApplyFriction(&row);
    EXPECT_EQ(g_completed.owner, level);
    EXPECT_EQ(g_completed.triangle, 7);
    EXPECT_EQ(belt.seen.triangle, 7);
    EXPECT_FLOAT_EQ(belt.seen.corners[0].x, 5.0f);
    // Relative to the belt the body slides at -2, so friction pushes it forward by the dynamic
    // limit: 0.5 * 1 / mass 1 = 0.5.
    EXPECT_NEAR(body.velocity.x, 0.5f, 1e-5f);
    services = services_before;
}

TEST_F(FrictionTest, FrictionBetweenTwoBodiesAndTheOneWayRule) {
    // An impulse of 0.5 slows a from 2 to 1.5 and normally speeds b up from 0 to 0.5. When a
    // yields, a still slows down but b is not moved.
    for (bool a_yields : {false, true}) {
        qvPhysicsObject a, b;
        Ready(a, 1.0f, {2.0f, 0.0f, 0.0f});
        Ready(b, 1.0f, {0.0f, 0.0f, 0.0f});
        if (a_yields) a.stateFlags2 |= kQvState2Yields;
        qvPhysicsContact row = Level(a, 1.0f);
        row.bodyB = &b;
        row.normalB = {0.0f, 1.0f, 0.0f};
        qv_PhysForce_ApplyFriction(&row);
        EXPECT_NEAR(a.velocity.x, 1.5f, 1e-5f) << a_yields;
        EXPECT_NEAR(b.velocity.x, a_yields ? 0.0f : 0.5f, 1e-5f) << a_yields;
        EXPECT_EQ(g_frictionLog.calls, 1);  // both bodies share one call-back: called once
        g_frictionLog = {};
    }
}

}  // namespace

// Joint constraint rows: counts, order, kinds, groups and directions.
namespace {
using namespace qv_physics_test;

class JointRowsTest : public PhysicsTest {
protected:
    void TearDown() override {
        ClearActiveLinks();
        PhysicsTest::TearDown();
    }
    qvPhysicsObject* NewBody() { return Body(BodyLump()); }
    static qvPhysicsJoint* Joint(std::int16_t type) {
        auto* joint = qv_PhysicsJoint_New();
        joint->type = type;
        return joint;
    }
    // Puts the child at the front of the parent's list, so the child linked last comes first. It
    // sets no joint; the tests do that themselves.
    static void Link(qvPhysicsObject* parent, qvPhysicsObject* child) {
        child->activeParent = parent;
        child->activeNext = parent->activeFirstChild;
        parent->activeFirstChild = child;
    }
    // Counts the rows, then builds them, and checks that both agree, since callers size their
    // buffer by the count. The one spare element gives data() real storage even when the count is
    // 0.
    static std::vector<qvPhysicsContact> Build(qvPhysicsObject* root, int* weak = nullptr) {
        const int count = qv_PhysForce_CountJointRows(root, nullptr);
        std::vector<qvPhysicsContact> rows(static_cast<std::size_t>(count) + 1);
        int weak_flag = 0;
        const int written = qv_PhysForce_BuildJointRows(root, rows.data(), &weak_flag);
        EXPECT_EQ(written, count);
        rows.resize(static_cast<std::size_t>(written));
        if (weak) *weak = weak_flag;
        return rows;
    }
};

TEST_F(JointRowsTest, AHingeBetweenChildAndParent) {
    qvPhysicsObject* parent = NewBody();
    qvPhysicsObject* child = NewBody();
    Link(parent, child);
    child->joint = Joint(0);
    EXPECT_TRUE(Build(parent).empty());  // type 0: no rows

    child->joint->type = 515;
    // The child's origin is at y = -1 and the anchor is 1 above it, so the anchor falls on the
    // parent's origin.
    child->joint->anchorA = {0.0f, 1.0f, 0.0f};
    child->joint->angularAxis1 = {1.0f, 0.0f, 0.0f};
    child->joint->angularAxis2 = {0.0f, 0.0f, 1.0f};
    child->worldMatrix.m[3][1] = -1.0f;  // the child hangs one below its parent's origin
    const std::vector<qvPhysicsContact> rows = Build(parent);
    ASSERT_EQ(rows.size(), 5u);
    // The first row of a group holds the number of rows that follow it: 2 for the three linear
    // rows, 1 for the two angular ones. The other rows hold 0.
    const std::int32_t groups[5] = {2, 0, 0, 1, 0};
    const std::int32_t kinds[5] = {32, 32, 32, 96, 96};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(rows[i].groupSize, groups[i]) << i;
        EXPECT_EQ(rows[i].kind, kinds[i]) << i;
        EXPECT_EQ(rows[i].bodyA, child);
        EXPECT_EQ(rows[i].bodyB, parent);
        EXPECT_EQ(rows[i].fraction, 0.0f);
    }
    EXPECT_EQ(rows[1].normalB.y, 1.0f);  // along the parent's axes
    EXPECT_EQ(rows[3].normalB.z, 1.0f);  // angularAxis2 first
    EXPECT_EQ(rows[4].normalB.x, 1.0f);
    EXPECT_EQ(rows[0].pointA.y, 1.0f);
    EXPECT_EQ(rows[3].pointA.y, 0.0f);   // angular rows have no points
}

TEST_F(JointRowsTest, LocksWeldsAndWeakness) {
    struct Case {
        std::uint32_t flags;
        int rows;
    };
    // Locking rotation leaves the three linear rows, and locking translation leaves the two
    // angular ones. Count and Build must both respect the locks.
    const Case cases[] = {{0, 5}, {kQvStateLockRotation, 3}, {kQvStateLockTranslation, 2}};
    for (const Case& c : cases) {
        qvPhysicsObject* body = NewBody();
        body->storedJoint = Joint(515);
        body->stateFlags |= c.flags;
        EXPECT_EQ(qv_PhysForce_CountJointRows(body, nullptr), c.rows) << c.flags;
        EXPECT_EQ(Build(body).size(), static_cast<std::size_t>(c.rows));
    }

    // A welded body gives no rows for its parent joint, but its secondary and stored joints do, and its
    // children's joints attach to its carrier.
    qvPhysicsObject* root = NewBody();
    qvPhysicsObject* welded = NewBody();
    qvPhysicsObject* grandchild = NewBody();
    Link(root, welded);
    Link(welded, grandchild);
    welded->stateFlags |= kQvStatePlacedByLocal;
    welded->joint = Joint(771);
    welded->storedJoint = Joint(1);
    grandchild->joint = Joint(3);
    grandchild->joint->weakness = static_cast<qvJointWeakness*>(qv_Mem_Alloc(sizeof(qvJointWeakness), QV_MEM_ZERO));
    int marker = 0;
    // Any non-null object makes the row weak, so the address of a local is enough.
    grandchild->joint->weakness->linear.weaknessObject = &marker;
    grandchild->joint->weakness->linear.accumulated = {5.0f, 5.0f, 5.0f};
    int weak = 0;
    const std::vector<qvPhysicsContact> rows = Build(root, &weak);
    // One row comes from the welded body's stored joint and three from the grandchild's joint. The
    // welded body's own parent joint adds none. The build also makes root the grandchild's jointed
    // parent and resets the accumulated weakness from 5 to 0.
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].bodyA, welded);
    EXPECT_EQ(rows[0].bodyB, nullptr);  // the stored joint's row
    EXPECT_EQ(grandchild->jointedParent, root);
    EXPECT_EQ(rows[1].bodyB, root);
    EXPECT_EQ(rows[1].kind, kQvContactWeakLinearRow);
    EXPECT_EQ(weak, 1);
    EXPECT_EQ(grandchild->joint->weakness->linear.accumulated.x, 0.0f);
}

TEST_F(JointRowsTest, WorldAxesOfAStoredJointStayFixedInTheWorld) {
    qvPhysicsObject* body = NewBody();
    // After a quarter turn about Y, world X lies along the body's Z axis. An axis fixed in the
    // world thus gives a normal along Z, and one fixed in the body gives (1, 0, 0), so the two
    // cases cannot be mixed up.
    qv_M34_SetRotateYExact(&body->worldMatrix, 90.0f);
    body->storedJoint = Joint(1);
    body->storedJoint->linearAxis1 = {1.0f, 0.0f, 0.0f};
    std::vector<qvPhysicsContact> rows = Build(body);
    ASSERT_EQ(rows.size(), 1u);
    // The body-axis image of world X: its dot product with each of the body's axis rows.
    EXPECT_NEAR(rows[0].normalA.x, body->worldMatrix.m[0][0], 1e-6f);
    EXPECT_NEAR(rows[0].normalA.z, body->worldMatrix.m[2][0], 1e-6f);
    EXPECT_NEAR(std::fabs(rows[0].normalA.z), 1.0f, 1e-6f);
    // With bit 0 the axis is the body's own.
    body->storedJoint->jointFlags = 1;
    rows = Build(body);
    EXPECT_EQ(rows[0].normalA.x, 1.0f);
}

}  // namespace

// Joint limit rows: cones, ranges, distances, wrong kinds.
namespace {
using namespace qv_physics_test;

// Both values stay -1 until a limit calls Reached, so a limit that was not met can be told from
// code 0.
int g_reachedCode = -1;
int g_reachedCount = -1;
// The context pointer must refer to a qvLimitWeaknessContext, whose count is noted together with
// the code.
int Reached(QV::Lump*, QV::Lump*, qvPhysicsJointLimit*, int code, void* context) {
    g_reachedCode = code;
    g_reachedCount = static_cast<qvLimitWeaknessContext*>(context)->count;
    return 0;
}

class LimitRowsTest : public PhysicsTest {
protected:
    void SetUp() override {
        PhysicsTest::SetUp();
        lump = BodyLump(1);
        body = Body(lump);
        body->storedJoint = qv_PhysicsJoint_New();
        g_reachedCode = g_reachedCount = -1;
    }
    // Start and end positions along x (the end pose is the lump's matrix).
    void Move(qvPhysicsObject* b, QV::Lump* l, float from, float to) {
        b->worldMatrix.m[3][0] = from;
        l->localMatrix.m[3][0] = to;
    }
    QV::Lump* lump = nullptr;
    qvPhysicsObject* body = nullptr;
    qvPhysicsContact rows[kQvPhysContactRows] = {};
};

TEST_F(LimitRowsTest, WorldConeRowsOnlyWhenCrossedInTheStep) {
    qvPhysicsJointLimit* cone = AddJointLimit(body->storedJoint, 1);
    cone->u = cone->w = {0.0f, 1.0f, 0.0f};
    // The limit is stored as a cosine: 30 degrees is about 0.866. The body starts at cosine 1 and
    // ends at 0.5, so the crossing lies at (1 - 0.866) / (1 - 0.5), about 0.27 of the step,
    // measured in cosines and not in degrees. The depth is 0.5 - 0.866, about -0.37.
    cone->value1 = std::cos(30.0f * 3.14159265f / 180.0f);
    cone->reached = Reached;
    qv_M34_SetRotateZExact(&lump->localMatrix, 60.0f);  // ends 60 degrees over
    ASSERT_EQ(qv_PhysForce_AddBodyLimitRows(body, rows, 0, kQvPhysContactRows), 1);
    EXPECT_EQ(rows[0].kind, kQvContactAngularRow);
    EXPECT_NEAR(rows[0].fraction, (1.0f - cone->value1) / (1.0f - 0.5f), 1e-5f);
    EXPECT_NEAR(rows[0].impulse, 0.5f - cone->value1, 1e-5f);  // the depth word
    EXPECT_EQ(g_reachedCode, 0);
    EXPECT_EQ(g_reachedCount, 1);
    // Already over by more than the tolerance at the start: no row.
    qv_M34_SetRotateZExact(&body->worldMatrix, 45.0f);
    EXPECT_EQ(qv_PhysForce_AddBodyLimitRows(body, rows, 0, kQvPhysContactRows), 0);
}

TEST_F(LimitRowsTest, WorldRangeAndDistance) {
    qvPhysicsJointLimit* range = AddJointLimit(body->storedJoint, 11);
    range->w = {1.0f, 0.0f, 0.0f};
    range->value1 = 1.0f;
    range->value2 = -1.0f;
    range->reached = Reached;
    // Moving from 0.5 to 1.5 passes value1 = 1 halfway, so the fraction is 0.5 and the normal
    // points back along -X.
    Move(body, lump, 0.5f, 1.5f);
    ASSERT_EQ(qv_PhysForce_AddBodyLimitRows(body, rows, 0, kQvPhysContactRows), 1);
    EXPECT_FLOAT_EQ(rows[0].fraction, 0.5f);
    EXPECT_FLOAT_EQ(rows[0].normalA.x, -1.0f);
    EXPECT_EQ(g_reachedCode, 1);
    // Takes the range out of play, so the row counts below come from the distance limit alone.
    range->kind = 0;

    qvPhysicsJointLimit* distance = AddJointLimit(body->storedJoint, 14);
    distance->value1 = 2.0f;
    distance->value2 = 4.0f;
    struct Case {
        float from, to;
        bool row;
        float fraction;
    };
    // From 1.9 to 2.1 the limit of 2 is passed at (2 - 1.9) / 0.2 = 0.5. A start at 3.0 is already
    // far beyond it and gives no row. A start 0.005 beyond is tolerated and gives a row with
    // fraction 1, while 0.01 beyond is too much.
    const Case cases[] = {{1.9f, 2.1f, true, 0.5f}, {3.0f, 2.9f, false, 0.0f}, {2.005f, 2.0f, true, 1.0f},
                          {2.01f, 2.0f, false, 0.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.from);
        Move(body, lump, c.from, c.to);
        const int n = qv_PhysForce_AddBodyLimitRows(body, rows, 0, kQvPhysContactRows);
        ASSERT_EQ(n, c.row ? 1 : 0);
        if (c.row) {
            EXPECT_NEAR(rows[0].fraction, c.fraction, 1e-3f);
        }
    }
}

TEST_F(LimitRowsTest, APairRangeCanAddBothRows) {
    QV::Lump* parent_lump = BodyLump(2);
    qvPhysicsObject* parent = Body(parent_lump);
    body->activeParent = parent;
    body->joint = qv_PhysicsJoint_New();
    body->joint->type = 3;
    qvPhysicsJointLimit* range = AddJointLimit(body->joint, 11);
    range->w = {1.0f, 0.0f, 0.0f};
    // The bounds are crossed over on purpose of the case: value1 limits from above and value2 from
    // below, so the end position 0.502 is over 0.5 and under 0.505 at once. The start is within
    // the tolerance of both, which gives two rows with opposite normals.
    range->value1 = 0.5f;
    range->value2 = 0.505f;
    Move(body, lump, 0.5f, 0.502f);
    const int n = qv_PhysForce_AddBodyLimitRows(body, rows, 0, kQvPhysContactRows);
    // The link is removed before the ASSERT, because a failing ASSERT leaves the test at once.
    body->activeParent = nullptr;
    ASSERT_EQ(n, 2);
    EXPECT_EQ(rows[0].normalB.x, -1.0f);
    EXPECT_EQ(rows[1].normalB.x, 1.0f);
    EXPECT_EQ(rows[0].bodyB, parent);
}

TEST_F(LimitRowsTest, ATwistRowUnlessTheReferenceFlips) {
    QV::Lump* parent_lump = BodyLump(2);
    qvPhysicsObject* parent = Body(parent_lump);
    body->activeParent = parent;
    body->joint = qv_PhysicsJoint_New();
    body->joint->type = 3;
    qvPhysicsJointLimit* twist = AddJointLimit(body->joint, 2);
    twist->u = twist->w = {0.0f, 1.0f, 0.0f};
    twist->x1 = twist->x2 = {1.0f, 0.0f, 0.0f};
    twist->value1 = 0.5f;  // 60 degrees
    struct Case {
        float degrees;
        int rows;
    };
    // At 90 degrees the cosine falls from 1 to 0 and passes 0.5, which gives a row. At 150 degrees
    // the limit is passed as well, but no row is made.
    const Case cases[] = {{90.0f, 1}, {150.0f, 0}};
    for (const Case& c : cases) {
        qv_M34_SetRotateYExact(&lump->localMatrix, c.degrees);
        EXPECT_EQ(qv_PhysForce_AddBodyLimitRows(body, rows, 0, kQvPhysContactRows), c.rows) << c.degrees;
    }
    // These values are still from the 90 degree case, since the 150 degree case adds no row. The
    // crossing is taken 0.001 early: (1 - 0.5 - 0.001) / (1 - 0) = 0.499.
    EXPECT_NEAR(rows[0].fraction, (1.0f - 0.5f - 0.001f) / 1.0f, 1e-4f);
    EXPECT_NEAR(std::fabs(rows[0].normalA.y), 1.0f, 1e-5f);  // about the twist axis
    body->activeParent = nullptr;
}

TEST_F(LimitRowsTest, AWrongKindIsReportedOncePerStep) {
    // The error hook and the continue setting apply to the whole process, so the case runs in a
    // child. Two builds within one step report code 8 once, and raising the step counter allows
    // one more report.
    QV_RUN_IN_CHILD({
        qv_SetContinueAfterError(true);
        static int reports = 0;
        qv_Physics_SetErrorHook([](int code, const char*) {
            if (code == 8) ++reports;
        });
        AddJointLimit(body->storedJoint, 2);  // a twist against the world
        EXPECT_EQ(qv_PhysForce_AddBodyLimitRows(body, rows, 0, kQvPhysContactRows), 0);
        EXPECT_EQ(qv_PhysForce_AddBodyLimitRows(body, rows, 0, kQvPhysContactRows), 0);
        QV_CHILD_CHECK(reports == 1);
        ++qv_Physics_GetStepContext().stepCounter;
        qv_PhysForce_AddBodyLimitRows(body, rows, 0, kQvPhysContactRows);
        QV_CHILD_CHECK(reports == 2);
    });
}

}  // namespace

// The row system: merging, one-sided rows against fragile bodies, assembly and applying magnitudes.
namespace {
using namespace qv_physics_test;

// Both bodies have an inverse mass of 0.5, so a magnitude of 2 changes a speed by 1. The inverse
// inertia differs per axis, which would expose mixed-up axes. The pass counter is set to 7, the
// value expected in the stamp of a body that was pushed.
class RowSystemTest : public PhysicsTest {
protected:
    void SetUp() override {
        PhysicsTest::SetUp();
        a = Body(BodyLump(1));
        b = Body(BodyLump(2));
        for (qvPhysicsObject* body : {a, b}) {
            body->inverseMass = 0.5f;
            body->inverseInertia = {2.0f, 3.0f, 4.0f};
        }
        qv_Physics_GetStepContext().passCounter = 7;
    }
    // The first body is always a, and both sides get the same normal. b is still pushed the other
    // way, because applying a row subtracts on the B side.
    qvPhysicsContact Row(std::int32_t kind, const qvV3& normal, qvPhysicsObject* body_b) const {
        qvPhysicsContact row{};
        row.bodyA = a;
        row.bodyB = body_b;
        row.kind = kind;
        row.normalA = normal;
        row.normalB = normal;
        row.pointA = {0.0f, 0.5f, 0.25f};
        row.pointB = {0.0f, -0.5f, 0.0f};
        return row;
    }
    qvPhysicsObject* a = nullptr;
    qvPhysicsObject* b = nullptr;
};

TEST_F(RowSystemTest, MergingDropsOppositeDuplicatesDroppedRowsAndSpentGrips) {
    qvPhysicsContact dst[4] = {};
    dst[0] = Row(kQvContactLinearRow, {1, 0, 0}, b);
    // Against the one row present, the first source row is the same line reversed and is a
    // duplicate. The third carries the dropped bit, and the grip has a budget of 0. Only the
    // second is added, so the count goes from 1 to 2. With a budget of 0.5 the grip is accepted
    // too.
    qvPhysicsContact src[4] = {Row(kQvContactLinearRow, {-1, 0, 0}, b), Row(kQvContactLinearRow, {0, 1, 0}, b),
                               Row(kQvContactVertexFace | kQvContactDroppedBit, {0, 1, 0}, b),
                               Row(kQvContactGrip, {0, 1, 0}, b)};
    EXPECT_EQ(qv_PhysForce_MergeRows(dst, 1, src, 4), 2);
    EXPECT_EQ(dst[1].normalA.y, 1.0f);  // the row at 90 degrees stays
    src[3].budget = 0.5f;
    EXPECT_EQ(qv_PhysForce_MergeRows(dst, 2, src + 3, 1), 3);
}

TEST_F(RowSystemTest, AFragileBodyIsNotPushed) {
    a->stateFlags |= kQvStateFragile;
    qvPhysicsContact row = Row(kQvContactVertexFace, {0, 1, 0}, b);
    row.normalB = {0, 0, 1};
    // The fragile body moves to the B side with a zero normal, so the row can push only b. Point
    // and normal move along with their body, and b's normal changes sign: (0, 0, 1) becomes (0, 0,
    // -1).
    qv_PhysForce_MakeFragileRows(&row, 1);
    EXPECT_EQ(row.bodyA, b);
    EXPECT_EQ(row.bodyB, a);
    EXPECT_EQ(row.kind, kQvContactOneSided);
    EXPECT_EQ(row.normalA.z, -1.0f);
    EXPECT_EQ(row.pointA.y, -0.5f);
    EXPECT_EQ(qv_V3_LengthSquared(row.normalB), 0.0f);
}

TEST_F(RowSystemTest, DiagonalOfAWorldRowAndTheOneWayRule) {
    qvPhysicsContact row = Row(kQvContactVertexFace, {0, 1, 0}, nullptr);
    qvPhysicsContact* rows[1] = {&row};
    float matrix[1] = {};
    qv_PhysForce_AssembleAll(matrix, rows, 1);
    qvV3 turn;
    // The scaled arm is filled in by the assembly, so it can be read only after that call. The arm
    // of 0.25 with inverse inertia 2 adds 2 * 0.25 * 0.25 = 0.125 to the inverse mass of 0.5,
    // which makes 0.625.
    qv_V3_CrossTo(&turn, row.scaledArmA, row.pointA);
    EXPECT_FLOAT_EQ(matrix[0], a->inverseMass + qv_V3_Dot(row.normalA, turn));

    // a yields to b: the row's own entry holds a's terms only, and only a moves.
    a->stateFlags2 |= kQvState2Yields;
    qvPhysicsContact pair = Row(kQvContactVertexFace, {0, 1, 0}, b);
    qvPhysicsContact* pair_rows[1] = {&pair};
    qv_PhysForce_AssembleAll(matrix, pair_rows, 1);
    // The second body adds nothing when a yields, so the entry equals that of the row against the
    // world. The same turn can be used because pointA and normalA are unchanged.
    EXPECT_FLOAT_EQ(matrix[0], a->inverseMass + qv_V3_Dot(pair.normalA, turn));
    EXPECT_EQ(qv_V3_LengthSquared(pair.scaledArmB), 0.0f);
    qv_PhysForce_ApplyRow(&pair, 2.0f);
    EXPECT_FLOAT_EQ(a->bodyVelocity.y, 1.0f);
    EXPECT_EQ(b->bodyVelocity.y, 0.0f);
    EXPECT_EQ(b->omega.x, 0.0f);
}

TEST_F(RowSystemTest, EntriesAreSymmetricAndIncrementalAssemblyKeepsEarlierRows) {
    qvPhysicsContact r[3] = {Row(kQvContactVertexFace, {0, 1, 0}, b), Row(kQvContactLinearRow, {1, 0, 0}, b),
                             Row(kQvContactAngularRow, {0, 0, 1}, b)};
    qvPhysicsContact* rows[3] = {&r[0], &r[1], &r[2]};
    // The symmetric matrix is stored as a packed lower triangle: entry 0 for the first row, 1 and
    // 2 for the second, 3 to 5 for the third.
    float all[6] = {}, parts[6] = {};
    qv_PhysForce_AssembleAll(all, rows, 3);
    qv_PhysForce_AssembleAll(parts, rows, 2);
    parts[0] = -1.0f;  // untouched by the extension
    // Starting at row 2 writes just entries 3 to 5. The -1 put into entry 0 shows that the earlier
    // part is left as it was.
    qv_PhysForce_AssembleSystem(parts, rows, 3, 2);
    EXPECT_EQ(parts[0], -1.0f);
    for (int k = 3; k < 6; ++k) EXPECT_FLOAT_EQ(parts[k], all[k]) << k;
    // Entry (1, 0) formed from row 1's terms equals the one formed from row 0's.
    qvPhysicsContact* swapped[2] = {&r[1], &r[0]};
    float other[3] = {};
    qv_PhysForce_AssembleAll(other, swapped, 2);
    EXPECT_NEAR(other[1], all[1], 1e-5f);
}

TEST_F(RowSystemTest, GroupsApplyInOrderAndZeroMagnitudesStampNothing) {
    qvPhysicsContact group[3] = {Row(kQvContactLinearRow, {1, 0, 0}, b), Row(kQvContactLinearRow, {0, 1, 0}, b),
                                 Row(kQvContactLinearRow, {0, 0, 1}, b)};
    // The head of the group announces two more rows, so all three form one group. The return value
    // is the number of rows passed over, which is 3 even when the magnitudes are all zero.
    group[0].groupSize = 2;
    qvPhysicsContact* rows[3] = {&group[0], &group[1], &group[2]};
    float matrix[6] = {};
    qv_PhysForce_AssembleAll(matrix, rows, 3);
    const float zero[3] = {};
    EXPECT_EQ(qv_PhysForce_ApplyGroups(rows, zero, 3), 3);
    EXPECT_NE(a->passStamp, 7);
    const float magnitudes[3] = {2.0f, 4.0f, 0.0f};
    // With inverse mass 0.5, magnitudes 2 and 4 give a speeds of 1 and 2, and b gets the opposite.
    // The bodies are stamped with the pass only now, as zero magnitudes left a's stamp alone.
    EXPECT_EQ(qv_PhysForce_ApplyGroups(rows, magnitudes, 3), 3);
    EXPECT_FLOAT_EQ(a->bodyVelocity.x, 1.0f);
    EXPECT_FLOAT_EQ(a->bodyVelocity.y, 2.0f);
    EXPECT_FLOAT_EQ(b->bodyVelocity.x, -1.0f);
    EXPECT_EQ(a->passStamp, 7);
    EXPECT_EQ(b->passStamp, 7);
}

}  // namespace

// Roots of quadratics, cubics and quartics on [0, 1].
namespace {

struct UnitRootCase {
    const char* what;
    std::vector<float> coefficients;  // highest power first: 3 quadratic, 4 cubic, 5 quartic
    std::vector<float> roots;
};

// The number of coefficients selects the solver, and anything other than 3 or 4 goes to the
// quartic, which reads five. A list must therefore have 3, 4 or 5 entries.
int SolveInUnit(const std::vector<float>& c, float* roots) {
    if (c.size() == 3) return qv_Quadratic_RootsInUnit(roots, c[0], c[1], c[2]);
    if (c.size() == 4) return qv_Cubic_RootsInUnit(roots, c[0], c[1], c[2], c[3]);
    return qv_Quartic_RootsInUnit(roots, c[0], c[1], c[2], c[3], c[4]);
}

TEST(UnitRootsTest, KnownPolynomials) {
    const UnitRootCase cases[] = {
        {"t^2 - 1: only the root 1 lies inside", {1.0f, 0.0f, -1.0f}, {1.0f}},
        {"ends on one side, dips through zero", {4.0f, -4.0f, 0.75f}, {0.25f, 0.75f}},
        {"linear: -c/b", {0.0f, 2.0f, -1.0f}, {0.5f}},
        {"linear root outside", {0.0f, 2.0f, -3.0f}, {}},
        {"constant", {0.0f, 0.0f, 1.0f}, {}},
        {"a t^2 alone has none", {3.0f, 0.0f, 0.0f}, {}},
        {"a t^2 + b t gives 0 first", {1.0f, -0.5f, 0.0f}, {0.0f, 0.5f}},
        {"vertex outside with both ends positive", {1.0f, 1.0f, 1.0f}, {}},
        {"three simple cubic roots", {1.0f, -1.6f, 0.73f, -0.09f}, {0.2f, 0.5f, 0.9f}},
        {"cubic with root 0", {1.0f, -1.2f, 0.35f, 0.0f}, {0.0f, 0.5f, 0.7f}},
        {"all-zero cubic gives 0", {0.0f, 0.0f, 0.0f, 0.0f}, {0.0f}},
        {"t^4 gives 0", {1.0f, 0.0f, 0.0f, 0.0f, 0.0f}, {0.0f}},
        {"all-zero quartic gives none", {0.0f, 0.0f, 0.0f, 0.0f, 0.0f}, {}},
        {"four quartic roots", {1.0f, -1.85f, 1.12f, -0.2475f, 0.0153f}, {0.1f, 0.3f, 0.6f, 0.85f}},
    };
    for (const UnitRootCase& c : cases) {
        // The filler -9 lies outside [0, 1], so a root that is counted but not written fails the
        // comparison. Roots are compared by index, so the solvers must return them in ascending
        // order, as listed. For 4t^2 - 4t + 0.75 both ends are 0.75, and only the dip to -0.25 at
        // 0.5 reveals the roots 0.25 and 0.75.
        float roots[4] = {-9.0f, -9.0f, -9.0f, -9.0f};
        const int n = SolveInUnit(c.coefficients, roots);
        ASSERT_EQ(n, static_cast<int>(c.roots.size())) << c.what;
        for (int i = 0; i < n; ++i) EXPECT_NEAR(roots[i], c.roots[i], 1e-4f) << c.what << " root " << i;
    }
}

TEST(UnitRootsTest, RefinementThatOscillatesReturns) {
    // Newton on t^3 - 2t + 2 cycles between 0 and 1; the bracket values given are only of opposite sign.
    const float r = qv_Cubic_RefineRoot(1.0f, 0.0f, -2.0f, 2.0f, 0.0f, 1.0f, 2.0f, -1.0f);
    EXPECT_GE(r, 0.0f);
    EXPECT_LE(r, 1.0f);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Comparisons with a value that is not a number are false, so a loop that ends only when its
    // step is small enough would run forever here.
    const float q = qv_Quartic_RefineRoot(nan, 1.0f, 0.0f, 0.0f, -0.5f, 0.0f, 1.0f, -0.5f, 0.5f);
    (void)q;  // not a number in, whatever out: the point is that it returns
}

// Sign changes of p on a fine grid, each narrowed by bisection in double precision.
std::vector<double> BisectionRoots(const std::vector<double>& c) {
    auto value = [&c](double x) {
        // Horner's scheme, highest power first, the same order as the solvers take.
        double v = 0.0;
        for (double k : c) v = v * x + k;
        return v;
    };
    std::vector<double> out;
    const int steps = 4000;
    for (int i = 0; i < steps; ++i) {
        double lo = static_cast<double>(i) / steps, hi = static_cast<double>(i + 1) / steps;
        // A cell is 0.00025 wide and is searched only when the signs at its ends differ or one end
        // is zero. Two roots in the same cell would cancel out, so the roots have to be well
        // apart.
        if (value(lo) * value(hi) > 0.0) continue;
        // The half that holds the sign change is kept by moving hi or lo to the middle. Sixty
        // halvings narrow the cell down to the precision of a double.
        for (int k = 0; k < 60; ++k) {
            const double mid = 0.5 * (lo + hi);
            (value(lo) * value(mid) <= 0.0 ? hi : lo) = mid;
        }
        out.push_back(0.5 * (lo + hi));
    }
    return out;
}

TEST(UnitRootsTest, RandomPolynomialsAgreeWithBisection) {
    // The fixed seed makes the generator produce the same numbers on each run, so a failing degree
    // and trial can be repeated.
    std::mt19937 rng(1234);
    std::uniform_real_distribution<double> unit(0.05, 0.95);
    std::uniform_real_distribution<double> outside(1.3, 3.0);
    for (int degree = 2; degree <= 4; ++degree) {
        for (int trial = 0; trial < 300; ++trial) {
            // Some roots inside (kept apart), the rest outside [0, 1].
            const int inside = 1 + static_cast<int>(rng() % degree);
            std::vector<double> roots;
            // Candidates closer than 0.08 to an accepted root are thrown away. At most three
            // accepted roots block 3 * 0.16 = 0.48 of a range 0.9 wide, so there is always room
            // and the loop can finish.
            while (static_cast<int>(roots.size()) < inside) {
                const double r = unit(rng);
                bool apart = true;
                for (double q : roots) apart = apart && std::fabs(q - r) > 0.08;
                if (apart) roots.push_back(r);
            }
            while (static_cast<int>(roots.size()) < degree) roots.push_back((rng() & 1) ? outside(rng) : -outside(rng));
            std::vector<double> c{1.0};
            for (double r : roots) {
                c.push_back(0.0);
                // Multiplies the polynomial by (t - r). It runs from the end so that c[k - 1]
                // still has its old value. With c = {1} and r = 2, the appended 0 becomes -2,
                // giving t - 2.
                for (std::size_t k = c.size() - 1; k > 0; --k) c[k] -= r * c[k - 1];
            }
            // Rounding to float shifts the roots slightly, so the bisection gets the rounded
            // coefficients too and both methods solve the same polynomial.
            std::vector<float> cf(c.begin(), c.end());
            std::vector<double> oracle = BisectionRoots(std::vector<double>(cf.begin(), cf.end()));
            float found[4];
            const int n = SolveInUnit(cf, found);
            ASSERT_EQ(n, static_cast<int>(oracle.size())) << "degree " << degree << " trial " << trial;
            for (int i = 0; i < n; ++i) {
                double nearest = 1e9;
                for (double o : oracle) nearest = std::fmin(nearest, std::fabs(o - found[i]));
                EXPECT_LT(nearest, 1e-3) << "degree " << degree << " trial " << trial << " root " << found[i];
            }
        }
    }
}

}  // namespace

// Weak joint limits after the solve: hold, yield, break and invalid answers.
namespace {
using namespace qv_physics_test;

// The answer the call-back will give. In these tests 9 holds, 10 yields, 11 breaks and 12 is
// invalid.
int g_answer = 9;
int g_calls = 0;
float g_force = 0.0f;
int LimitCallBack(QV::Lump*, QV::Lump*, qvPhysicsJointLimit*, float, float force, void*) {
    ++g_calls;
    g_force = force;
    return g_answer;
}

// One weak row and one ordinary row on the same body, whose stored joint has a limit with a
// threshold of 50. The limit is linked by hand in both directions: it names its joint, and the
// joint's list starts with it.
class WeaknessTest : public PhysicsTest {
protected:
    void SetUp() override {
        PhysicsTest::SetUp();
        g_calls = 0;
        body = Body(BodyLump(1));
        body->storedJoint = qv_PhysicsJoint_New();
        body->storedJoint->type = 3;
        limit = static_cast<qvPhysicsJointLimit*>(qv_Mem_Alloc(sizeof(qvPhysicsJointLimit), QV_MEM_ZERO));
        limit->joint = body->storedJoint;
        limit->weakness = LimitCallBack;
        limit->weaknessThreshold = 50.0f;
        body->storedJoint->limits = limit;
        rows[0].bodyA = rows[1].bodyA = body;
        rows[0].kind = kQvContactWeakLinearRow;
        rows[1].kind = kQvContactLinearRow;
    }
    qvPhysicsObject* body = nullptr;
    qvPhysicsJointLimit* limit = nullptr;
    qvPhysicsContact rows[2] = {};
};

TEST_F(WeaknessTest, AnswersHoldYieldOrBreak) {
    struct Case {
        const char* name;
        float force;
        int answer;
        int calls;
        bool scaled;
    };
    const Case cases[] = {
        {"at the threshold: not asked", 50.0f, 10, 0, false},
        {"hold", 200.0f, 9, 1, false},
        {"yield", 200.0f, 10, 1, true},
        {"break", 200.0f, 11, 1, true},
    };
    // Yielding scales by threshold over force, 50 / 200 = 0.25, and this applies to the whole
    // solution, also to rows that are not weak or come before the offset. Holding leaves the
    // magnitudes alone. A force of exactly 50 is not over the threshold, so the answer 10 is never
    // asked for.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_calls = 0;
        g_answer = c.answer;
        qvHierarchyRecord record{0, nullptr, 0, 0, nullptr};
        body->hierarchyRecord = &record;
        // Entry 0 belongs to a row before these; the weak row's magnitude is at offset 1.
        float magnitudes[3] = {40.0f, c.force, 400.0f};
        // The flag is global and reached by reference, so it is cleared per case. It is set even
        // when the call-back is not asked.
        qv_PhysForce_WeakRowsFlag() = false;
        EXPECT_EQ(qv_PhysForce_LimitWeakness(magnitudes, rows, 2, 1), c.scaled);
        EXPECT_EQ(g_calls, c.calls);
        EXPECT_TRUE(qv_PhysForce_WeakRowsFlag());  // a weak limit was met
        const float g = c.scaled ? 0.25f : 1.0f;
        EXPECT_FLOAT_EQ(magnitudes[0], 40.0f * g);  // entries before the offset scale too
        EXPECT_FLOAT_EQ(magnitudes[1], c.force * g);
        EXPECT_FLOAT_EQ(magnitudes[2], 400.0f * g);
        EXPECT_EQ(record.state < 0, c.answer == 11 && c.scaled);  // broken: rebuilt before its next use
    }
    // The records were locals of the loop, so the body must not keep the last address.
    body->hierarchyRecord = nullptr;
}

TEST_F(WeaknessTest, StrongRowsAreNeverExaminedAndBadAnswersAreFatal) {
    // With no weak row present, even a force of 500 against a threshold of 50 does not reach the
    // call-back. Making the first row weak again brings the call and the invalid answer 12.
    rows[0].kind = kQvContactLinearRow;
    float magnitudes[2] = {500.0f, 500.0f};
    EXPECT_FALSE(qv_PhysForce_LimitWeakness(magnitudes, rows, 2, 0));
    EXPECT_EQ(g_calls, 0);
    rows[0].kind = kQvContactWeakAngularRow;
    g_answer = 12;
    QV_EXPECT_FATAL_ERROR(qv_PhysForce_LimitWeakness(magnitudes, rows, 2, 0), "Invalid return value");
}

}  // namespace

// Welded bodies: the mass merge, rows re-expressed on the carrier for a solve, velocities carried over.
namespace {
using namespace qv_physics_test;

// Two equal bodies of mass 1, the child two along X from its carrier. The parent and child links
// are set by hand and cut again before the base class tears down. The step context is reset
// because one test sets its welded flag.
class WeldsTest : public PhysicsTest {
protected:
    void SetUp() override {
        PhysicsTest::SetUp();
        carrier = Body(BodyLump(1));
        child = Body(BodyLump(2));
        child->activeParent = carrier;
        carrier->activeFirstChild = child;
        child->jointedParent = carrier;
        carrier->mass = child->mass = 1.0f;
        carrier->inertia = child->inertia = {0.5f, 0.5f, 0.5f};
        child->worldMatrix.m[3][0] = 2.0f;  // two along the carrier's X axis
    }
    void TearDown() override {
        child->activeParent = nullptr;
        carrier->activeFirstChild = nullptr;
        qv_Physics_ResetStepContext();
        PhysicsTest::TearDown();
    }
    qvPhysicsObject* carrier = nullptr;
    qvPhysicsObject* child = nullptr;
};

TEST_F(WeldsTest, WeldingMergesMassCentreAndInertia) {
    qv_Physics_WeldToParent(child);
    EXPECT_TRUE(child->stateFlags & kQvStatePlacedByLocal);
    EXPECT_TRUE(carrier->stateFlags & kQvStateWeldedChildren);
    EXPECT_FLOAT_EQ(carrier->mass, 2.0f);
    EXPECT_FLOAT_EQ(carrier->centreOfMass.x, 1.0f);
    // Each centre lies 1 from the merged one along X. That offset adds nothing about X, but 1 * 1
    // for each body about Y, so y becomes 0.5 + 2 + 0.5 = 3. The mass centre is (0 + 2) / 2 = 1.
    EXPECT_FLOAT_EQ(carrier->inertia.x, 0.5f + 0.0f + 0.5f);
    EXPECT_FLOAT_EQ(carrier->inertia.y, 0.5f + 2.0f + 0.5f);
    EXPECT_FLOAT_EQ(child->localToParent.m[3][0], 2.0f);
    // The child is marked as welded by now, so a second call must not add its mass again, which
    // would make 3.
    qv_Physics_WeldToParent(child);  // once only
    EXPECT_FLOAT_EQ(carrier->mass, 2.0f);
}

TEST_F(WeldsTest, RowsNameTheCarrierDuringASolveOnly) {
    qv_Physics_WeldToParent(child);
    qv_Physics_GetStepContext().welded = true;
    qvPhysicsContact row{};
    row.bodyA = child;
    row.kind = kQvContactVertexFace;
    row.pointA = {0.0f, -0.5f, 0.0f};
    row.normalA = {0.0f, 1.0f, 0.0f};
    qvPhysicsContact* rows[1] = {&row};
    // The point (0, -0.5, 0) of the child is (2, -0.5, 0) on the carrier. Less the merged centre
    // (1, 0, 0) that is (1, -0.5, 0). The row must be restored after the solve, when it names the
    // child and its own point again.
    qv_PhysForce_ExpressWeldedRows(rows, 1);
    EXPECT_EQ(row.bodyA, carrier);
    EXPECT_FLOAT_EQ(row.pointA.x, 1.0f);  // relative to the merged centre of mass
    EXPECT_FLOAT_EQ(row.pointA.y, -0.5f);
    qv_PhysForce_RestoreWeldedRows(rows, 1);
    EXPECT_EQ(row.bodyA, child);
    EXPECT_FLOAT_EQ(row.pointA.x, 0.0f);
}

TEST_F(WeldsTest, AWeldedChildGetsTheChangeOfItsCarriersSpin) {
    qv_Physics_WeldToParent(child);
    child->omegaAtPreparation = {0.0f, 0.0f, 3.0f};  // its own spin
    carrier->omegaAtPreparation = {0.0f, 1.0f, 0.0f};
    carrier->omega = {0.0f, 1.5f, 0.0f};
    // The carrier's spin changed by 1.5 - 1 = 0.5 since preparation. That change is added to the
    // child's spin at preparation, so the child keeps its own 3 about Z.
    qv_PhysForce_UpdateWeldedVelocities(carrier);
    EXPECT_FLOAT_EQ(child->omega.y, 0.5f);
    EXPECT_FLOAT_EQ(child->omega.z, 3.0f);

    // Zeroed so that the checks below see the passed-on change alone. With c - d = (-1, 0, 0) and
    // dw = (0, 1, 0) the cross product is (0, 0, -1), which added to dv gives (1, 0, -1). The spin
    // was 0.5 and becomes 1.5.
    child->velocity = {0.0f, 0.0f, 0.0f};
    const qvV3 dw{0.0f, 1.0f, 0.0f};
    qv_PhysForce_PropagateToWelded(carrier, carrier, {1.0f, 0.0f, 0.0f}, dw);
    // dv + (c - d) x dw with c the carrier's centre (1, 0, 0) and d the child's (2, 0, 0).
    EXPECT_FLOAT_EQ(child->velocity.x, 1.0f);
    EXPECT_FLOAT_EQ(child->velocity.z, -1.0f);
    EXPECT_FLOAT_EQ(child->omega.y, 1.5f);
}

}  // namespace

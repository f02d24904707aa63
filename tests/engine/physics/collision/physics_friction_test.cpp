// Contact friction: kinetic and static limits, the stopping impulse, the friction list, the spin clamp,
// conveyors and friction between two bodies.
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/physics/collision/qv_Contacts.h"
#include "engine/physics/collision/qv_DynFaceCaches.h"
#include "engine/physics/core/qv_DynamicsServices.h"
#include "engine/physics/collision/qv_PhysicsContact.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/physics/solver/qv_Friction.h"
#include "engine/physics/solver/qv_RowSystem.h"
#include "engine/physics/substances/qv_Substances.h"
#include "engine/system/time/qv_TimerMechanics.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Holds the values of the latest call only, plus the number of calls since the last reset. The
// values mean nothing while the count is zero.
struct CallBackLog {
    int calls = 0;
    float impulse = 0, speed = 0, normal = 0;
    void* face = nullptr;
};
// The call-back is a plain function without a context argument, so its results have to go through
// a global. The fixture clears it before each test, and loops clear it between their cases.
CallBackLog g_frictionLog;
void LogFriction(QV::Lump*, QV::Lump*, void* face, float impulse, float speed, float normal, const qvV3*, const qvV3*,
                 const qvV3*) {
    ++g_frictionLog.calls;
    g_frictionLog.impulse = impulse;
    g_frictionLog.speed = speed;
    g_frictionLog.normal = normal;
    g_frictionLog.face = face;
}

// Substances, the mechanics step, the friction list and the conveyor call-back are shared by the
// whole process, so the fixture sets them up and puts them back around each test.
class FrictionTest : public ::testing::Test {
protected:
    void SetUp() override {
        qv_Substance_Init();
        qvSubstanceDescription d{};
        // The two coefficients differ so that the resulting speed shows which one was used.
        d.staticFriction = 0.9f;
        d.dynamicFriction = 0.5f;
        surface = qv_Substance_Add(d);
        // The old step is read before it is replaced, as the teardown restores it.
        step_before = qv_Time_GetMechanicsStep();
        qv_Time_SetMechanicsStep(0.04f);
        qv_PhysForce_ClearFriction();
        g_frictionLog = {};
    }
    void TearDown() override {
        qv_Substance_Remove(surface);
        qv_Time_SetMechanicsStep(step_before);
        // The belt is a local object of its test and is gone by now, so the pointer to it must not
        // stay registered.
        qv_PhysForce_SetConveyorCallBack(nullptr);
        qv_PhysForce_ClearFriction();
    }
    // Sets both copies of the velocity, since friction is expected to keep them equal. The mass
    // must not be zero because its inverse is taken here. State flags and spin are left as they
    // are, so a body made ready a second time keeps them.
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
        // The normal impulse travels in the fraction field, and friction takes its limit from it.
        // With bodyB left null the contact is against the world.
        row.fraction = normal_impulse;
        return row;
    }
    int surface = 0;
    float step_before = 0.04f;
};

// With a normal impulse of 1 the sliding limit is 0.5 and the static one 0.9. Mass 1 goes from 2
// to 1.5, mass 10 loses only 0.05, and the frozen body drops to 1.1. Mass 0.1 needs just 0.2 to
// stop, which is below the limit, so it ends at 0 and is not pushed backwards. At a speed of
// 0.0005 nothing is applied and the call-back stays silent.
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
    for (const Case& c : cases) {
        qvPhysicsObject body;
        Ready(body, c.mass, {c.speed, 0.0f, 0.0f});
        body.frozenAtPreparation = c.frozen;
        g_frictionLog = {};
        qvPhysicsContact row = Level(body, 1.0f);
        qv_PhysForce_ApplyFriction(&row);
        EXPECT_NEAR(body.bodyVelocity.x, c.expected_speed, 1e-5f) << c.what;
        EXPECT_NEAR(body.velocity.x, c.expected_speed, 1e-5f) << c.what;
        // The normal impulse is only read as a limit here; applying it again would show up as a
        // speed along y.
        EXPECT_EQ(body.velocity.y, 0.0f) << c.what;
        EXPECT_EQ(g_frictionLog.calls, c.calls) << c.what;
        if (c.calls) {
            // The speed reported is the sliding speed before friction acted, not the reduced one.
            EXPECT_FLOAT_EQ(g_frictionLog.speed, c.speed) << c.what;
            EXPECT_FLOAT_EQ(g_frictionLog.normal, 1.0f) << c.what;
        }
    }
}

TEST_F(FrictionTest, TheSpinClampHalvesATurnOfMoreThan157Hundredths) {
    qvPhysicsObject body;
    body.omega = {50.0f, 0.0f, 0.0f};
    qv_PhysForce_ClampSpin(&body);
    // At a step of 0.04, 50 gives a turn of 2.0, above 1.57. The result is half of the limit, not
    // half of the old spin: 1.57 / 0.04 / 2 = 19.625.
    EXPECT_NEAR(body.omega.x, 19.625f, 1e-3f);
    body.omega = {0.0f, 39.0f, 0.0f};  // 1.56 a step: left alone
    qv_PhysForce_ClampSpin(&body);
    EXPECT_EQ(body.omega.y, 39.0f);
}

TEST_F(FrictionTest, EveryAppliedLinearImpulseJoinsTheListAlsoBeyondTheStepBuffer) {
    qvPhysicsObject body;
    Ready(body, 1.0f, {0.0f, 0.0f, 0.0f});
    // More than twice the step buffer, so the list has to spill over. Three rows are special and
    // all the others must be listed.
    std::vector<qvPhysicsContact> rows(2 * kQvFrictionRows + 3, Level(body, 0.0f));
    rows[1].kind = kQvContactAngularRow;   // angular: applied, not listed
    rows[2].kind = kQvContactLimitDepth;   // limit depth: applied, not listed
    std::vector<float> magnitudes(rows.size(), 0.001f);
    magnitudes[0] = 0.0f;                  // nothing: dropped
    // A different last value lets the check below prove that the end of the list, beyond the
    // buffer, holds the right row.
    magnitudes.back() = 0.002f;
    const int listed = static_cast<int>(rows.size()) - 3;
    for (int round = 0; round < 2; ++round) {  // the second round reuses the overflow block
        Ready(body, 1.0f, {0.0f, 0.0f, 0.0f});
        qv_PhysForce_ApplyContactImpulses(rows.data(), magnitudes.data(), static_cast<int>(rows.size()));
        EXPECT_TRUE(rows[0].kind & kQvContactDroppedBit);
        // The dropped mark is written into the caller's own row, so it is cleared before the rows
        // are used again.
        rows[0].kind = 0;
        ASSERT_EQ(qv_PhysForce_FrictionCount(), listed);
        EXPECT_FLOAT_EQ(qv_PhysForce_FrictionRow(0).fraction, 0.001f);  // the normal impulse
        EXPECT_FLOAT_EQ(qv_PhysForce_FrictionRow(listed - 1).fraction, 0.002f);
        // The listed rows add up to 0.001 * (listed + 1), because the last one counts double. The
        // extra 0.001 is the limit depth row, which pushes without being listed.
        EXPECT_NEAR(body.velocity.y, 0.001f * (listed + 1) + 0.001f, 1e-4f);  // every linear row pushed
        // The pass returns how many rows it handled and leaves the list empty, which lets the
        // second round start from zero.
        EXPECT_EQ(qv_PhysForce_FrictionPass(), listed);
        EXPECT_EQ(qv_PhysForce_FrictionCount(), 0);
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

// Shows which face was asked for. The copy is taken before the corner is filled in, so the corner
// shows up only in the record the belt receives.
qvConveyorFace g_completed{};
void CompleteFace(qvConveyorFace* face) {
    g_completed = *face;
    face->corners[0] = {5.0f, 0.0f, 0.0f};
}

TEST_F(FrictionTest, AConveyorMovingWithTheBodyLeavesNoSliding) {
    MovingBelt belt;
    qv_PhysForce_SetConveyorCallBack(&belt);
    qvDynamicsServices& services = qv_Physics_GetDynamicsServices();
    // The services are shared, so the whole record is copied first and put back at the end of the
    // test.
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
    // Owner and triangle number 7 are stored both in the contact and in the face record. Their
    // agreement tells whether the record still holds the face that was met.
    row.worldItem = &face;
    row.worldOwner = level;
    row.worldPriority = 7;
    row.worldItemWord = kQvFaceConveyor;
    qv_PhysForce_ApplyFriction(&row);
    // The face record still holds the face the contact met: its corners are handed on.
    EXPECT_EQ(belt.seen.owner, level);
    EXPECT_EQ(belt.seen.triangle, 7);
    EXPECT_FLOAT_EQ(belt.seen.corners[0].y, 2.0f);
    // The body is kept from resting although no friction was applied: its speed relative to the
    // belt is 2 - 2 = 0, so neither a change of speed nor a call follows.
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
    // The 5 can only come from the completing function; the stale record would have given 1.
    EXPECT_FLOAT_EQ(belt.seen.corners[0].x, 5.0f);
    // Relative to the belt the body slides at -2, so the limit of 0.5 pushes it forward along x.
    EXPECT_NEAR(body.velocity.x, 0.5f, 1e-5f);
    services = services_before;
}

// Stopping the sliding between two bodies of mass 1 would take an impulse of 1, so the limit of
// 0.5 applies: a falls to 1.5 and b rises to 0.5. When a yields, it is slowed just the same but b
// gets no push back.
TEST_F(FrictionTest, FrictionBetweenTwoBodiesAndTheOneWayRule) {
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

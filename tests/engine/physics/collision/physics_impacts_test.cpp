// Impact records and bounces: the threshold, the keeper's ten records, bounces one pass later and bounce
// events for bodies whose state is recorded every step.
#include "physics_TestSupport.h"

#include "engine/maths/vector/qv_Vector.h"
#include "engine/physics/collision/qv_Contacts.h"
#include "engine/physics/collision/qv_PhysicsContact.h"
#include "engine/physics/core/qv_DynamicsServices.h"
#include "engine/physics/solver/qv_Impacts.h"
#include "engine/physics/substances/qv_Substances.h"

#include <vector>

namespace {
using namespace qv_physics_test;

// Drives the impact recorder and the impact pass by hand: the tests record contact impulses for
// balls, run the pass and read back records and velocity. An impact over its threshold waits out
// one pass and turns into velocity in the following one. For a body with kQvPhysRecordState the
// first pass hands the impact out as an event instead, and playing that event puts the record back
// for the next pass. Posted events collect in this vector, which outlives each fixture object, so
// SetUp has to empty it.
std::vector<qvBounceEvent> g_bounceEvents;

class ImpactsTest : public PhysicsTest {
protected:
    void SetUp() override {
        PhysicsTest::SetUp();
        qvSubstanceDescription d{};
        d.restitution = 0.5f;
        bouncy = qv_Substance_Add(d);
        g_bounceEvents.clear();
        // The hook receives just the event pointer, so it reaches the vector at namespace scope;
        // copying *e keeps the event usable after the call returns.
        qv_Physics_GetDynamicsServices().postBounceEvent = [](const qvBounceEvent* e) { g_bounceEvents.push_back(*e); };
        qv_PhysForce_ImpactsPending() = false;
    }
    void TearDown() override {
        qv_Physics_GetDynamicsServices().postBounceEvent = nullptr;
        qv_Substance_Remove(bouncy);
        PhysicsTest::TearDown();
    }
    qvPhysicsObject* Ball(std::uint32_t number, float mass = 1.0f) {
        qvPhysicsObject* body = Body(BodyLump(number));
        body->mass = mass;
        body->inverseMass = 1.0f / mass;
        body->flags |= kQvPhysAlwaysRunPasses;
        body->substance = bouncy;
        return body;
    }
    // A contact row of body a against the world (on a bouncy face) or against b.
    qvPhysicsContact Row(qvPhysicsObject* a, qvPhysicsObject* b = nullptr) {
        qvPhysicsContact row{};
        row.kind = kQvContactVertexFace;
        row.bodyA = a;
        row.bodyB = b;
        row.normalA = {0.0f, 1.0f, 0.0f};
        if (!b) row.worldSurface = static_cast<std::uint32_t>(bouncy);
        return row;
    }
    int bouncy = 0;
};

TEST_F(ImpactsTest, ARestingBodyNeverBouncesAndAHardHitBouncesInTheNextPass) {
    qvPhysicsObject* ball = Ball(1);
    ball->velocityChange = {0.0f, -0.4f, 0.0f};  // gravity over one step
    // Resting: each step's contact impulse is what holds it, below 1.5 times that.
    for (int step = 0; step < 3; ++step) {
        ASSERT_TRUE(qv_PhysForce_RecordImpulse(ball, nullptr, 0.4f, Row(ball)));
        EXPECT_EQ(ball->impactCount, 1);
        // Unit mass times 0.4 times 1.5 gives 0.6. The impulse of 0.4 stays under it, so the pass
        // drops the record and adds no velocity.
        EXPECT_FLOAT_EQ(qv_PhysForce_Impacts(ball)[0].threshold, 0.6f);
        qv_PhysForce_ImpactPass(ball);
        EXPECT_EQ(ball->impactCount, 0);
        EXPECT_EQ(ball->velocity.y, 0.0f);
    }
    // A hard hit: an impact in this pass, its bounce in the next.
    ASSERT_TRUE(qv_PhysForce_RecordImpulse(ball, nullptr, 6.0f, Row(ball)));
    qv_PhysForce_ImpactPass(ball);
    ASSERT_EQ(ball->impactCount, 1);
    EXPECT_FLOAT_EQ(qv_PhysForce_Impacts(ball)[0].pending.y, 6.0f);
    EXPECT_EQ(ball->velocity.y, 0.0f);
    ASSERT_TRUE(qv_PhysForce_RecordImpulse(ball, nullptr, 0.4f, Row(ball)));
    qv_PhysForce_ImpactPass(ball);
    // Scales the waiting impulse down to its part above the threshold: k = 0.9, so 6 becomes 5.4.
    // With the 0.4 recorded just before this pass and restitution 0.5, the ball leaves at 0.5 x
    // 5.8 = 2.9.
    const float k = (6.0f - 0.6f) / 6.0f;
    EXPECT_NEAR(ball->velocity.y, 0.5f * (0.4f + 6.0f * k), 1e-5f);
    EXPECT_EQ(ball->impactCount, 1);  // kept, emptied
    EXPECT_EQ(qv_PhysForce_Impacts(ball)[0].pending.y, 0.0f);
}

TEST_F(ImpactsTest, TheLighterBodyKeepsTenPairsAndNothingWithoutRestitution) {
    qvPhysicsObject* light = Ball(1, 1.0f);
    std::vector<qvPhysicsObject*> heavy;
    for (std::uint32_t i = 0; i < 11; ++i) heavy.push_back(Ball(10 + i, 5.0f));
    // The eleventh pair must return true as well, though the count stops at kQvImpactRecords: true
    // does not mean that a record was stored.
    for (qvPhysicsObject* other : heavy) EXPECT_TRUE(qv_PhysForce_RecordImpulse(other, light, 1.0f, Row(other, light)));
    EXPECT_EQ(light->impactCount, kQvImpactRecords);
    for (qvPhysicsObject* other : heavy) EXPECT_EQ(other->impactCount, 0);
    // The pair threshold: (|dvA| + |dvB|) / 2 x (mA + mB) / (mA mB) x 1.5.
    heavy[0]->velocityChange = light->velocityChange = {0.0f, 1.0f, 0.0f};
    qvPhysicsObject* fresh = Ball(40, 5.0f);
    fresh->velocityChange = {0.0f, 1.0f, 0.0f};
    qvPhysicsObject* keeper = Ball(41, 1.0f);
    keeper->velocityChange = {0.0f, 1.0f, 0.0f};
    ASSERT_TRUE(qv_PhysForce_RecordImpulse(fresh, keeper, 1.0f, Row(fresh, keeper)));
    // Both changes are 1 and the masses 5 and 1: mean change 1, sum over product 6 / 5, times 1.5,
    // which is 1.8.
    EXPECT_FLOAT_EQ(qv_PhysForce_Impacts(keeper)[0].threshold, 1.0f * 6.0f / 5.0f * 1.5f);

    // Restitution 0 (DEFAULT on DEFAULT) is never recorded.
    qvPhysicsObject* dull = Ball(50);
    dull->substance = 0;
    qvPhysicsContact row = Row(dull);
    // Row put the bouncy substance on the world side, so both sides have to be set to 0 before the
    // impulse is refused, however large.
    row.worldSurface = 0;
    EXPECT_FALSE(qv_PhysForce_RecordImpulse(dull, nullptr, 100.0f, row));
    EXPECT_EQ(dull->impactCount, 0);
}

TEST_F(ImpactsTest, ARecordedBodyBouncesThroughItsEvent) {
    qvPhysicsObject* ball = Ball(1);
    ball->flags |= kQvPhysRecordState;
    ball->velocityChange = {0.0f, -0.4f, 0.0f};
    ASSERT_TRUE(qv_PhysForce_RecordImpulse(ball, nullptr, 6.0f, Row(ball)));
    qv_PhysForce_ImpactPass(ball);
    ASSERT_EQ(g_bounceEvents.size(), 1u);
    EXPECT_EQ(ball->impactCount, 0);
    EXPECT_EQ(g_bounceEvents[0].keeper, ball->lump);
    EXPECT_FLOAT_EQ(g_bounceEvents[0].pending.y, 6.0f);

    qv_PhysForce_PlayBounceEvent(g_bounceEvents[0]);
    ASSERT_EQ(ball->impactCount, 1);
    EXPECT_TRUE(qv_PhysForce_ImpactsPending());
    qv_PhysForce_ImpactPass(ball);
    // No further impulse is recorded between the two passes, so the 0.4 of the first test is
    // missing from the sum: 0.5 x 5.4 = 2.7.
    EXPECT_NEAR(ball->velocity.y, 0.5f * 6.0f * (6.0f - 0.6f) / 6.0f, 1e-5f);
    EXPECT_EQ(ball->impactCount, 0);  // bounced and dropped
    EXPECT_EQ(g_bounceEvents.size(), 1u);
}

}  // namespace

// Contact reports of two bodies meeting in free space, as each body's collision delegate hears them: the
// normal in the receiving body's axes points away from the other body (for the second body of the pair as
// much as for the first), the other side's normal is the same contact seen from the other body, the point
// lies where the bodies touch in the receiving body's frame about its origin, and the impulse is what the
// step changed the receiving body's velocity by along that normal, times its mass.
#include "engine/maths/vector/qv_Vector.h"
#include "engine/physics/collision/qv_DynCollisions.h"
#include "engine/physics/core/qv_BodyStateFlags.h"
#include "engine/physics/core/qv_DynCollisionDelegate.h"
#include "engine/physics/core/qv_PhysicsIntegrate.h"
#include "physics_SceneTest.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {
using namespace qv_scene;

constexpr float kHalf = 0.5f;
constexpr float kQuarterTurn = 1.5707964f;

// What a body heard of one report, read while the report was being told.
struct Heard {
    const qvPhysicsObject* other = nullptr;
    float magnitude = 0.0f;
    qvV3 normal{};        // the receiving side's normal, turned into world axes
    qvV3 otherNormal{};   // the other side's normal, turned into world axes by the other body's pose
    qvV3 point{};         // the receiving side's point, carried into the world
    float change = 0.0f;  // the step's change of the receiving body's velocity along its normal
};

class Listener : public qvIDynCollisionDelegate {
public:
    void OnCollision(const qvDynCollisionReport& report) override {
        const qvPhysicsObject* body = report.object;
        const qvPhysicsObject* other = report.otherObject;
        Heard h;
        h.other = other;
        h.magnitude = report.magnitude;
        qv_V3_MulM34RotationTo(&h.normal, report.vector, body->worldMatrix);
        if (other) qv_V3_MulM34RotationTo(&h.otherNormal, report.otherVector, other->worldMatrix);
        qv_V3_MulM34To(&h.point, report.point, body->worldMatrix);
        qvV3 change{}, local{};
        qv_V3_SubTo(&change, body->velocity, body->frameStartVelocity);
        qv_V3_MulM34RotationTransposedTo(&local, change, body->worldMatrix);
        h.change = qv_V3_Dot(local, report.vector);
        heard.push_back(h);
    }
    void OnBreakFree(qvPhysicsObject*, qvPhysicsObject*) override {}
    void OnStepContact(qvPhysicsObject*, qvPhysicsObject*, std::uintptr_t) override {}
    std::vector<Heard> heard;
};

float X(const qvPhysicsObject* body) { return body->worldMatrix.m[3][0]; }

TEST_F(SceneTest, BothBodiesOfAContactHearItWithTheirOwnSenseAndTheirOwnChange) {
    struct Case {
        const char* name;
        float massA, massB;
        float speedA, speedB;
        bool turnB;    // the second body turned a quarter about z: its axes differ from the world's
        qvV3 centreB;  // the second body's centre of mass, in its frame
    };
    const Case cases[] = {
        {"equal boxes, the second at rest", 1.0f, 1.0f, 4.0f, 0.0f, false, {0.0f, 0.0f, 0.0f}},
        {"a heavier box, turned, its centre of mass off its middle", 1.0f, 4.0f, 4.0f, 0.0f, true, {0.0f, 0.3f, 0.0f}},
        {"the second box runs into the first", 2.0f, 1.0f, 0.0f, -5.0f, true, {0.2f, 0.0f, 0.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        scene.Clear();
        qvPhysicsObject* a = scene.AddBox({kHalf, kHalf, kHalf}, {-1.0f, 5.0f, 0.0f}, c.massA, false);
        qvPhysicsObject* b = scene.AddBox({kHalf, kHalf, kHalf}, {1.0f, 5.0f, 0.0f}, c.massB, false);
        if (c.turnB) Scene::TurnAboutZ(b, kQuarterTurn);
        qv_Physics_SetMass(b->lump, 0, c.massB, 0.0f, &c.centreB, nullptr, false);
        Listener hearA, hearB;
        for (qvPhysicsObject* body : {a, b}) body->flags |= kQvPhysContactReports;
        dynamic_cast<qvDynSimpleObject*>(a)->extra = &hearA;
        dynamic_cast<qvDynSimpleObject*>(b)->extra = &hearB;
        a->velocity = {c.speedA, 0.0f, 0.0f};
        b->velocity = {c.speedB, 0.0f, 0.0f};
        for (int i = 0; i < 50 && hearA.heard.empty() && hearB.heard.empty(); ++i) Scene::Step();
        dynamic_cast<qvDynSimpleObject*>(a)->extra = nullptr;
        dynamic_cast<qvDynSimpleObject*>(b)->extra = nullptr;
        ASSERT_EQ(hearA.heard.size(), 1u);
        ASSERT_EQ(hearB.heard.size(), 1u);
        const Heard& ha = hearA.heard[0];
        const Heard& hb = hearB.heard[0];
        EXPECT_EQ(ha.other, b);
        EXPECT_EQ(hb.other, a);
        EXPECT_GT(ha.magnitude, 0.0f);
        EXPECT_EQ(ha.magnitude, hb.magnitude) << "one contact, one impulse";
        // Away from the other body: the first box is pushed to -x, the second to +x.
        EXPECT_NEAR(ha.normal.x, -1.0f, 1e-3f);
        EXPECT_NEAR(hb.normal.x, 1.0f, 1e-3f);
        // Each side's other normal is the other body's own.
        EXPECT_NEAR(ha.otherNormal.x, hb.normal.x, 1e-3f);
        EXPECT_NEAR(hb.otherNormal.x, ha.normal.x, 1e-3f);
        // The touching faces, whatever the body's centre of mass.
        const float faceA = X(a) + kHalf, faceB = X(b) - kHalf;
        EXPECT_NEAR(ha.point.x, faceA, 0.05f);
        EXPECT_NEAR(hb.point.x, faceB, 0.05f);
        // The impulse made the step's change of each body's velocity along its normal.
        EXPECT_NEAR(ha.change, ha.magnitude / c.massA, 0.01f * ha.magnitude / c.massA);
        EXPECT_NEAR(hb.change, hb.magnitude / c.massB, 0.01f * hb.magnitude / c.massB);
        EXPECT_GT(ha.change, 0.0f);
        EXPECT_GT(hb.change, 0.0f);
    }
}

}  // namespace

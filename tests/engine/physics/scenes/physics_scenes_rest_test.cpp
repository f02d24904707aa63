// Scenes of the rest rule: bodies that swing on a joint, slide down a slope or coast through free space are
// moving and never frozen; bodies that something holds still (the level, a slope's static friction) are.
#include "physics_SceneTest.h"

#include "engine/maths/vector/qv_Vector.h"
#include "engine/physics/core/qv_PhysicsRest.h"
#include "engine/physics/substances/qv_Substances.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {
using namespace qv_scene;

constexpr float kPi = 3.14159265f;

TEST_F(SceneTest, APendulumSwungFiveDegreesSwingsAndIsNeverFrozen) {
    // A small box hung 1 m below a pivot, let go 5 degrees out.
    const float angle = 5.0f * kPi / 180.0f;
    const qvV3 pivot{0.0f, 2.0f, 0.0f};
    qvPhysicsObject* bob = scene.AddBox({0.1f, 0.1f, 0.1f}, {std::sin(angle), pivot.y - std::cos(angle), 0.0f}, 1.0f);
    Scene::Hang(bob, pivot);
    float lowest_x = 1.0f, fastest = 0.0f;
    bool froze = false;
    for (int i = 0; i < 50; ++i) {  // two seconds: one period
        Scene::Step();
        lowest_x = std::min(lowest_x, ScenePosition(bob).x);
        fastest = std::max(fastest, qv_V3_Length(bob->velocity));
        froze = froze || qv_Physics_IsFrozen(bob->lump);
    }
    EXPECT_FALSE(froze);
    EXPECT_LT(lowest_x, -0.9f * std::sin(angle));  // swung over to the other side
    EXPECT_NEAR(fastest, std::sqrt(2.0f * kSceneGravity * (1.0f - std::cos(angle))), 0.03f);
    EXPECT_GT(ScenePosition(bob).x, 0.7f * std::sin(angle));  // and back, a period later
}

TEST_F(SceneTest, ABoxOnASlopeSlidesAtWhatFrictionLeavesAndRestsWhereFrictionHoldsIt) {
    // Box and level of one substance: static friction 0.6 and dynamic 0.5.
    qvSubstanceDescription rough{};
    rough.density = 1000.0f;
    rough.staticFriction = 0.6f;
    rough.dynamicFriction = 0.5f;
    const int substance = qv_Substance_Add(rough);
    ASSERT_GE(substance, 0);
    struct Case {
        float degrees;
        bool slides;
    };
    // 40 degrees: tan 40 = 0.84 beats both; 20 degrees: tan 20 = 0.36 does not.
    for (const Case c : {Case{40.0f, true}, Case{20.0f, false}}) {
        SCOPED_TRACE(c.degrees);
        const float slope = c.degrees * kPi / 180.0f;
        const float length = 20.0f, height = length * std::tan(slope);
        scene.MakeLevel(SceneRamp(height, length, 10.0f), substance);
        const float x = 3.0f, lift = 0.501f;
        qvPhysicsObject* box = scene.AddBox(
            {0.5f, 0.5f, 0.5f}, {x + lift * std::sin(slope), height * (1.0f - x / length) + lift * std::cos(slope), 0.0f}, 1.0f);
        box->substance = substance;
        Scene::TurnAboutZ(box, -slope);
        for (int i = 0; i < 5; ++i) Scene::Step();
        const float early = qv_V3_Length(box->velocity);
        bool froze = false;
        for (int i = 0; i < 25; ++i) {
            Scene::Step();
            froze = froze || qv_Physics_IsFrozen(box->lump);
        }
        const float late = qv_V3_Length(box->velocity);
        if (c.slides) {
            EXPECT_FALSE(froze);
            EXPECT_NEAR((late - early) / (25 * 0.04f), kSceneGravity * (std::sin(slope) - 0.5f * std::cos(slope)), 0.25f);
        } else {
            EXPECT_TRUE(qv_Physics_IsFrozen(box->lump));
            EXPECT_LT(late, 0.01f);
        }
        scene.Clear();
    }
    qv_Substance_Remove(substance);
}

TEST_F(SceneTest, TwoBallsMeetingInFreeSpaceKeepTheirMomentum) {
    // No gravity, no level: a ball at 0.4 m/s (slow enough to be a rest candidate) runs into one at rest.
    qvPhysicsObject* a = scene.AddSphere(0.5f, {-1.0f, 5.0f, 0.0f}, 1.0f, false);
    qvPhysicsObject* b = scene.AddSphere(0.5f, {1.0f, 5.0f, 0.0f}, 1.0f, false);
    a->velocity = {0.4f, 0.0f, 0.0f};
    bool froze = false, met = false;
    for (int i = 0; i < 100; ++i) {
        Scene::Step();
        froze = froze || qv_Physics_IsFrozen(a->lump) || qv_Physics_IsFrozen(b->lump);
        met = met || b->velocity.x > 0.0f;
    }
    EXPECT_TRUE(met);
    EXPECT_FALSE(froze);
    EXPECT_NEAR(a->velocity.x + b->velocity.x, 0.4f, 0.004f);  // the momentum of the pair (equal masses)
    EXPECT_GT(b->velocity.x, 0.15f);
}

}  // namespace

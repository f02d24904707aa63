// Scenes of contact: bodies placed exactly touching (a box on a box that cannot move, a stack of ten), a
// pyramid of 55 boxes that must stand for 30 s, and level faces whose substance decides friction and bounce.
#include "physics_SceneTest.h"

#include "engine/maths/vector/qv_Vector.h"
#include "engine/physics/core/qv_PhysicsRest.h"
#include "engine/physics/substances/qv_Substances.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {
using namespace qv_scene;

// ---- Touching is not overlapping -------------------------------------------------------------------------

TEST_F(SceneTest, ABoxPlacedExactlyOnABoxThatCannotMoveRestsOnIt) {
    qvPhysicsObject* base = scene.AddBox({1.0f, 1.0f, 1.0f}, {0.0f, 1.0f, 0.0f}, 50.0f, false);
    base->stateFlags |= kQvStateLockRotation | kQvStateLockTranslation;
    qvPhysicsObject* box = scene.AddBox({0.5f, 0.5f, 0.5f}, {0.2f, 2.5f, -0.1f}, 1.0f);
    Scene::Step();
    // The lighter body is neither a ghost nor inside the other after the first tick.
    EXPECT_FALSE(box->stateFlags & kQvStateGhost);
    EXPECT_GE(ScenePosition(box).y, 2.5f - 0.001f);
    float lowest = ScenePosition(box).y;
    for (int i = 0; i < 100; ++i) {
        Scene::Step();
        lowest = std::min(lowest, ScenePosition(box).y);
    }
    EXPECT_GE(lowest, 2.5f - 0.001f);
    EXPECT_LT(ScenePosition(box).y, 2.5f + 0.03f);  // on it, within the collision margin
    EXPECT_TRUE(qv_Physics_IsFrozen(box->lump));
}

TEST_F(SceneTest, TenBoxesStackedExactlyTouchingStandWithoutSinkingIntoEachOther) {
    scene.MakeLevel(SceneFloor(8, 2.0f));
    scene.AddStack(10, 0.5f, 1.0f);
    float closest = 1.0f;
    for (int step = 0; step < 250; ++step) {
        Scene::Step();
        for (std::size_t i = 1; i < scene.Count(); ++i) {
            closest = std::min(closest, ScenePosition(scene.Body(i)).y - ScenePosition(scene.Body(i - 1)).y);
        }
    }
    EXPECT_GT(closest, 1.0f - 0.002f) << "a box sank into the one below";
    // The boxes are pushed apart to the collision margin in their first steps; each ends resting on the one
    // below, squarely.
    for (std::size_t i = 0; i < scene.Count(); ++i) {
        const qvV3 p = ScenePosition(scene.Body(i));
        EXPECT_NEAR(p.y, 0.5f + static_cast<float>(i), 0.2f) << "box " << i;
        if (i > 0) {
            const qvV3 below = ScenePosition(scene.Body(i - 1));
            EXPECT_LT(std::hypot(p.x - below.x, p.z - below.z), 0.15f) << "box " << i;
        }
        EXPECT_TRUE(qv_Physics_IsFrozen(scene.lumps[i])) << "box " << i;
    }
}

// ---- A large pyramid --------------------------------------------------------------------------------------

// 55 boxes in rows of 10 down to 1, 2 cm apart: the resting contacts of the island need more active rows
// than a complementarity solve of a fixed pass budget could hold.
TEST_F(SceneTest, APyramidOf55BoxesStandsForThirtySeconds) {
    scene.MakeLevel(SceneFloor(16, 2.0f));
    scene.AddPyramid(10, 0.5f, 1.0f, 0.02f);
    std::vector<qvV3> start;
    for (std::size_t i = 0; i < scene.Count(); ++i) start.push_back(ScenePosition(scene.Body(i)));
    float drift = 0.0f, fastest = 0.0f;
    for (int step = 0; step < 750; ++step) {
        Scene::Step();
        for (std::size_t i = 0; i < scene.Count(); ++i) {
            drift = std::max(drift, qv_V3_Distance(ScenePosition(scene.Body(i)), start[i]));
            if (step >= 50) fastest = std::max(fastest, qv_V3_Length(scene.Body(i)->velocity));
        }
    }
    // Settling closes the 2 cm gaps (ten rows); anything more is a box falling out.
    EXPECT_LT(drift, 0.1f);
    EXPECT_LT(fastest, 0.5f);
    for (std::size_t i = 0; i < scene.Count(); ++i) EXPECT_TRUE(qv_Physics_IsFrozen(scene.lumps[i])) << "box " << i;
}

// ---- A large island ------------------------------------------------------------------------------------

// 280 boxes in a stepped pile of seven layers, each box on four below: one island of far more contacts than
// the dense solve's 256 rows. Every contact is kept, so no box sinks into the floor or into the boxes
// below, and the pile settles where it was built.
TEST_F(SceneTest, APileOf280BoxesSettlesWithEveryContactKept) {
    scene.MakeLevel(SceneFloor(20, 2.0f));
    const std::vector<qvV3> boxes = ScenePile(280, ScenePileGrid(280), 0.5f, 0.05f, 0.02f);
    for (const qvV3& p : boxes) scene.AddBox({0.5f, 0.5f, 0.5f}, p, 1.0f);
    float lowest = 1.0f;
    for (int step = 0; step < 60; ++step) {
        Scene::Step();
        for (std::size_t i = 0; i < scene.Count(); ++i) lowest = std::min(lowest, ScenePosition(scene.Body(i)).y);
    }
    EXPECT_GT(lowest, 0.5f - 0.01f);
    for (std::size_t i = 0; i < scene.Count(); ++i) {
        const qvV3 p = ScenePosition(scene.Body(i));
        const float layer = std::round((boxes[i].y - 0.52f) / 1.02f);
        // Each layer rests on the one below, the collision margin apart.
        EXPECT_GT(p.y, 0.5f + layer - 0.01f) << "box " << i;
        EXPECT_LT(p.y, 0.5f + 1.025f * layer + 0.03f) << "box " << i;
        EXPECT_LT(std::hypot(p.x - boxes[i].x, p.z - boxes[i].z), 0.05f) << "box " << i;
    }
}

// ---- Level substances -----------------------------------------------------------------------------------

// A ramp of the given slope (a level of one substance) with a unit box resting on it 1 mm above its face,
// turned to lie on it, 3 m down from its top.
qvPhysicsObject* BoxOnRamp(Scene& scene, float degrees, int level_substance) {
    const float slope = degrees * 3.14159265f / 180.0f;
    const float length = 20.0f, height = length * std::tan(slope);
    scene.MakeLevel(SceneRamp(height, length, 10.0f), level_substance);
    const float x = 3.0f, lift = 0.501f;
    qvPhysicsObject* box = scene.AddBox({0.5f, 0.5f, 0.5f},
                                        {x + lift * std::sin(slope), height * (1.0f - x / length) + lift * std::cos(slope), 0.0f}, 1.0f);
    Scene::TurnAboutZ(box, -slope);
    return box;
}

// The speed along the slope after n steps, and whether the box froze.
float SpeedAfter(Scene& scene, qvPhysicsObject* box, int steps) {
    for (int i = 0; i < steps; ++i) Scene::Step();
    (void)scene;
    return qv_V3_Length(box->velocity);
}

TEST_F(SceneTest, ALevelFaceLendsItsSubstanceToFriction) {
    struct Case {
        const char* substance;
        float acceleration;  // along the slope, m/s/s
    };
    // A 10 degree slope: a box of the default substance stays put on a default level (static friction 0.3
    // against tan 10 = 0.18) and slides freely on oil.
    const Case cases[] = {{"DEFAULT", 0.0f}, {"OIL", 9.80665f * std::sin(10.0f * 3.14159265f / 180.0f)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.substance);
        qvPhysicsObject* box = BoxOnRamp(scene, 10.0f, qv_Substance_IndexOf(c.substance));
        const float early = SpeedAfter(scene, box, 5);
        const float late = SpeedAfter(scene, box, 20);
        EXPECT_NEAR((late - early) / (20 * 0.04f), c.acceleration, 0.1f + 0.03f * c.acceleration);
        scene.Clear();
    }
}

TEST_F(SceneTest, ALevelFaceLendsItsSubstanceToBounce) {
    struct Case {
        const char* substance;
        bool bounces;
    };
    for (const Case& c : {Case{"DEFAULT", false}, Case{"RUBBER", true}}) {
        SCOPED_TRACE(c.substance);
        scene.MakeLevel(SceneFloor(8, 2.0f), qv_Substance_IndexOf(c.substance));
        qvPhysicsObject* box = scene.AddBox({0.5f, 0.5f, 0.5f}, {0.3f, 1.5f, -0.2f}, 1.0f);
        float rising = 0.0f;
        for (int i = 0; i < 50; ++i) {
            Scene::Step();
            rising = std::max(rising, box->velocity.y);
        }
        // Dropped 1 m: it meets the level at 4.4 m/s; rubber (restitution 0.5, averaged with the box's 0)
        // sends it back up at about a quarter of that.
        if (c.bounces) {
            EXPECT_GT(rising, 0.6f);
        } else {
            EXPECT_LT(rising, 0.3f);
        }
        scene.Clear();
    }
}

}  // namespace

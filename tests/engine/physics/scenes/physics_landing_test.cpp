// Scenes of landing: bodies that meet the level's thin one-sided faces fast, or while they rest against
// another face, end on the faces' front sides, never through them.
#include "engine/maths/vector/qv_Vector.h"
#include "engine/system/time/qv_TimerMechanics.h"
#include "physics_SceneTest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace {
using namespace qv_scene;

// A body's hull of the box of half sizes h (its eight corners, a polyhedron as a model's hull is).
qvForm* BoxHull(const qvV3& h) {
    qvForm* form = qv_Form_New(QV_FORM_POLYHEDRON, 8, 0, 0);
    for (int i = 0; i < 8; ++i) form->poly.points[i] = {(i & 1) ? h.x : -h.x, (i & 2) ? h.y : -h.y, (i & 4) ? h.z : -h.z};
    qv_Form_UpdateDerived(form);
    return form;
}

// One tick of the default world of the step length given.
void StepOf(std::int32_t step_ms) { qv_Physics_Tick(step_ms, qv_Time_GetMechanicsMs() + step_ms); }

// A car-sized body (a box or its hull, 2 x 0.6 x 4) dropped onto a single sheet at y = 0 (one face each
// way across 400 m, nothing under it) at falling speeds up to 40 m/s, straight down or on a 25 m/s flight
// across it, with steps of 20 to 60 ms: it stops on the sheet, whatever part of its fall one step covers.
TEST_F(SceneTest, ABodyDroppedFastOntoAThinOneSidedSheetStopsOnIt) {
    constexpr float kHalfHeight = 0.3f;
    const float saved_step = qv_Time_GetMechanicsStep();
    for (const std::int32_t step_ms : {20, 40, 60}) {
        qv_Time_SetMechanicsStep(static_cast<float>(step_ms) / 1000.0f);
        for (const bool hull : {false, true}) {
            for (const float falling : {2.0f, 5.0f, 10.0f, 20.0f, 40.0f}) {
                for (const float flying : {0.0f, 25.0f}) {
                    SCOPED_TRACE(testing::Message() << step_ms << " ms steps, " << (hull ? "hull" : "box") << ", falling at "
                                                    << falling << " m/s, flying at " << flying << " m/s");
                    scene.MakeLevel(SceneFloor(1, 400.0f));
                    const qvV3 half{1.0f, kHalfHeight, 2.0f};
                    // Released one step's fall and a bit above the sheet, so that the first step ends in it or
                    // past it.
                    const float above = kHalfHeight + 0.05f + falling * static_cast<float>(step_ms) / 1000.0f;
                    qvForm* form = hull ? BoxHull(half) : qv_Form_CreateBoxFromBounds({{-half.x, -half.y, -half.z}, half});
                    qvPhysicsObject* body = scene.AddBody(form, {-100.0f, above, 0.3f}, 1200.0f);
                    body->velocity = {flying, -falling, 0.0f};
                    float lowest = above;
                    for (int i = 0; i < 2000 / step_ms; ++i) {
                        StepOf(step_ms);
                        lowest = std::min(lowest, ScenePosition(body).y);
                    }
                    EXPECT_GT(lowest, kHalfHeight - 0.02f) << "into the sheet or through it";
                    EXPECT_NEAR(ScenePosition(body).y, kHalfHeight, 0.02f) << "resting on it";
                    scene.Clear();
                }
            }
        }
    }
    qv_Time_SetMechanicsStep(saved_step);
}

// A floor (y = 0) and a barrier along it: an upright face from -0.3 to 1.8 through the origin along the
// direction at `angle` (radians from +x in x-z), facing (-sin, 0, cos).
std::vector<qvV3> FloorAndBarrier(float angle) {
    std::vector<qvV3> corners = SceneFloor(1, 200.0f);
    const float reach = 80.0f;
    const qvV3 along{std::cos(angle), 0.0f, std::sin(angle)};
    const qvV3 a{-reach * along.x, -0.3f, -reach * along.z}, b{reach * along.x, -0.3f, reach * along.z};
    const qvV3 a_top{a.x, 1.8f, a.z}, b_top{b.x, 1.8f, b.z};
    corners.insert(corners.end(), {a, a_top, b, b, a_top, b_top});
    return corners;
}

// Thin plates (a car's door: 0.16 x 0.66 x 1.2, 1.2 kg) thrown tumbling along a barrier at 5-17 m/s while
// they fall, each on a fixed sequence of places, turns and spins (the same on every run): they hit the
// barrier and land on the floor beside it. None ends below the floor, nor stuck half into it. While a plate
// touched the barrier, its contacts with the floor were dropped behind the barrier's (one direction a
// pass), and pass after pass it was carried into the floor: about three plates in a hundred ended through
// the floor's one side or stuck in it.
TEST_F(SceneTest, ThinPlatesTumblingAlongABarrierLandOnTheFloorBesideIt) {
    constexpr float kAngle = 0.8f;
    constexpr int kPlates = 600;
    const qvV3 along{std::cos(kAngle), 0.0f, std::sin(kAngle)};
    const qvV3 facing{-along.z, 0.0f, along.x};
    std::uint32_t seed = 77u;
    const auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<float>(seed >> 8) / static_cast<float>(1u << 24);
    };
    std::vector<int> lost;
    for (int plate = 0; plate < kPlates; ++plate) {
        scene.MakeLevel(FloorAndBarrier(kAngle));
        // On either side of the barrier, clear of it and of the floor (a plate turned any way reaches 0.69
        // from its centre),
        // moving along it and towards it.
        const float side = next() < 0.5f ? 1.0f : -1.0f;
        const float off = 0.72f + 0.3f * next();
        const qvV3 at{-20.0f * along.x + side * facing.x * off, 0.72f + 1.5f * next(), -20.0f * along.z + side * facing.z * off};
        qvPhysicsObject* body = scene.AddBody(BoxHull({0.08f, 0.33f, 0.6f}), at, 1.2f);
        float q[4];
        float length = 0.0f;
        for (float& c : q) {
            c = 2.0f * next() - 1.0f;
            length += c * c;
        }
        length = std::sqrt(length);
        qvV3 axes[3];
        SceneAxesFromQuat(axes, q[0] / length, q[1] / length, q[2] / length, q[3] / length);
        Scene::Turn(body, axes);
        const float speed = 5.0f + 12.0f * next();
        const float towards = 1.0f + 3.0f * next();
        const float falling = 1.0f + 4.0f * next();
        body->velocity = {along.x * speed - side * facing.x * towards, -falling, along.z * speed - side * facing.z * towards};
        body->omega = {6.0f * next() - 3.0f, 6.0f * next() - 3.0f, 6.0f * next() - 3.0f};
        float lowest = at.y;
        for (int i = 0; i < 40; ++i) {
            Scene::Step();
            lowest = std::min(lowest, ScenePosition(body).y);
        }
        // The plate's centre lies at least its half thickness above the floor.
        if (lowest < 0.08f - 0.02f) lost.push_back(plate);
        scene.Clear();
    }
    EXPECT_TRUE(lost.empty()) << lost.size() << " of " << kPlates << " plates ended below the floor, the first plate "
                              << (lost.empty() ? -1 : lost.front());
}

}  // namespace

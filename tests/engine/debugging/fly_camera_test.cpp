// The fly camera's step: speeds by modifier, movement along the matrix's axes, turning by look controls
// and the mouse, and the locked record that does nothing.
#include <cmath>
#include <cstring>
#include <set>

#include <gtest/gtest.h>

#include "engine/debugging/qv_FlyCamera.h"

namespace {

// Readers over a set of held controls and a mouse movement, installed for each test.
std::set<std::int32_t> g_held;
std::int32_t g_dx = 0, g_dy = 0;

class FlyCameraTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_held.clear();
        g_dx = g_dy = 0;
        const qvFlyCameraInput readers{[](std::int32_t control, bool) { return g_held.count(control) != 0; },
                                       [](std::int32_t* dx, std::int32_t* dy) {
                                           *dx = g_dx;
                                           *dy = g_dy;
                                       }};
        qv_FlyCamera_SetInput(&readers);
        for (int c = 0; c < kQvFlyControlCount; ++c) fly.controls[c] = 100 + c;
        fly.useInputActions = true;
    }
    void TearDown() override { qv_FlyCamera_SetInput(nullptr); }
    static void Hold(int control) { g_held.insert(100 + control); }
    static qvM34 At(float x, float y, float z) { return qvM34{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {x, y, z}}}; }

    qvFlyCamera fly;
};

TEST_F(FlyCameraTest, MovesAlongItsAxesByTheModifiersSpeed) {
    struct Case {
        int control, modifier;
        float seconds;
        qvV3 moved;
    };
    const float d = 0.5f * kQvFlyUnitsPerSecond;  // half a second at multiplier 1
    const Case cases[] = {
        {kQvFlyForward, -1, 0.5f, {0, 0, d * 0.75f * 0.85f}},
        {kQvFlyBackward, kQvFlyFast, 0.5f, {0, 0, -d * 3.5f * 0.85f}},
        {kQvFlyRight, kQvFlySlow, 0.5f, {d * 0.2f, 0, 0}},
        {kQvFlyDown, kQvFlyVerySlow, 0.5f, {0, -d * 0.05f, 0}},
        {kQvFlyUp, -1, 0.0f, {0, 0.04f * kQvFlyUnitsPerSecond * 0.75f, 0}},  // no time: a 25 Hz frame
    };
    for (const Case& c : cases) {
        g_held.clear();
        Hold(c.control);
        if (c.modifier >= 0) Hold(c.modifier);
        qvM34 m = At(1, 2, 3);
        EXPECT_TRUE(qv_FlyCamera_Step(&fly, c.seconds, &m));
        EXPECT_TRUE(fly.positionChanged);
        EXPECT_NEAR(m.m[3][0], 1 + c.moved.x, 1e-5f) << c.control;
        EXPECT_NEAR(m.m[3][1], 2 + c.moved.y, 1e-5f) << c.control;
        EXPECT_NEAR(m.m[3][2], 3 + c.moved.z, 1e-5f) << c.control;
    }
    // Fast and slow together: the very fast speed. A control with its partner does nothing.
    g_held.clear();
    Hold(kQvFlyForward);
    Hold(kQvFlyFast);
    Hold(kQvFlySlow);
    qvM34 m = At(0, 0, 0);
    qv_FlyCamera_Step(&fly, 1.0f, &m);
    EXPECT_NEAR(m.m[3][2], kQvFlyUnitsPerSecond * 21.0f * 0.85f, 1e-3f);
    Hold(kQvFlyBackward);
    m = At(0, 0, 0);
    EXPECT_FALSE(qv_FlyCamera_Step(&fly, 1.0f, &m));
    EXPECT_FALSE(fly.positionChanged);
}

TEST_F(FlyCameraTest, TurnsByTheMouseAndTheLookControls) {
    fly.mouseLook = true;
    fly.mouseSensitivity = 0.5f;
    g_dx = 40;  // 20 degrees of yaw
    g_dy = 10;  // 5 degrees of pitch
    qvM34 m = At(0, 0, 0);
    EXPECT_FALSE(qv_FlyCamera_Step(&fly, 0.1f, &m));
    EXPECT_NEAR(fly.angles[1], 20.0f, 1e-5f);
    EXPECT_NEAR(fly.angles[0], 5.0f, 1e-5f);
    // The matrix takes the angles' rotation: its Z axis turned towards +X by the yaw.
    EXPECT_NEAR(m.m[2][0], std::sin(20.0f * 0.017453292f) * std::cos(5.0f * 0.017453292f), 1e-4f);

    fly.invertY = true;
    qv_FlyCamera_Step(&fly, 0.1f, &m);
    EXPECT_NEAR(fly.angles[0], 0.0f, 1e-5f);
    // Pitch stops at 90; yaw wraps.
    g_dx = 0;
    g_dy = -1000;
    qv_FlyCamera_Step(&fly, 0.1f, &m);
    EXPECT_EQ(fly.angles[0], 90.0f);
    fly.mouseLook = false;
    fly.angles[1] = 170.0f;
    Hold(kQvFlyLookRight);
    qv_FlyCamera_Step(&fly, 0.5f, &m);  // 30 degrees
    EXPECT_NEAR(fly.angles[1], -160.0f, 1e-4f);
}

TEST_F(FlyCameraTest, LockedRecordsNullsAndMissingReadersDoNothing) {
    Hold(kQvFlyForward);
    fly.inputLocked = true;
    qvM34 m = At(1, 1, 1);
    const qvM34 before = m;
    EXPECT_FALSE(qv_FlyCamera_Step(&fly, 1.0f, &m));
    EXPECT_EQ(std::memcmp(&m, &before, sizeof(m)), 0);
    fly.inputLocked = false;
    EXPECT_FALSE(qv_FlyCamera_Step(nullptr, 1.0f, &m));
    EXPECT_FALSE(qv_FlyCamera_Step(&fly, 1.0f, nullptr));
    qv_FlyCamera_SetInput(nullptr);
    EXPECT_FALSE(qv_FlyCamera_Step(&fly, 1.0f, &m));
    EXPECT_EQ(m.m[3][2], 1.0f);
}

}  // namespace

// The free camera's speed choice and its two-second hold.
#include "engine/content/lump/qv_FreeCameraSpeed.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// The values all differ, so a returned speed identifies the field it was taken from.
qvFreeCameraSpeeds SpeedsFixture() {
    qvFreeCameraSpeeds camera;
    camera.base = 1.0f;
    camera.further[0] = 10.0f;
    camera.further[1] = 20.0f;
    camera.further[2] = 30.0f;
    camera.further[3] = 40.0f;
    camera.held = 99.0f;
    return camera;
}

TEST(FreeCameraSpeed, TheFlagsPickOneOfFiveSpeeds) {
    const qvFreeCameraSpeeds camera = SpeedsFixture();
    // The rows with two or three flags set show the order of precedence: first with second is
    // decided before the other pairs, so adding the third flag still gives 30.
    const struct {
        bool first, second, third;
        float expected;
    } cases[] = {
        {true, true, false, 30.0f}, {true, true, true, 30.0f},  {true, false, true, 20.0f},
        {false, true, true, 10.0f}, {false, false, true, 40.0f}, {false, false, false, 1.0f},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(qv_FreeCamera_SelectSpeed(&camera, c.first, c.second, c.third), c.expected)
            << c.first << c.second << c.third;
    }
}

TEST(FreeCameraSpeed, UnchangedInputsSwitchToTheHeldSpeedAfterTwoSecondsAndBackOnAChange) {
    qvFreeCameraSpeeds camera = SpeedsFixture();
    // The first update sees new inputs: the timer starts from 0.
    EXPECT_EQ(qv_FreeCamera_HoldSpeed(&camera, 1, 0, 0, 1, 0.5f), 1.0f);
    // Time passed in the call that brings new inputs is left out; counting starts with the next
    // call that repeats them.
    EXPECT_EQ(camera.holdTimer, 0.0f);
    EXPECT_EQ(qv_FreeCamera_HoldSpeed(&camera, 1, 0, 0, 1, 0.75f), 1.0f);
    EXPECT_EQ(qv_FreeCamera_HoldSpeed(&camera, 1, 0, 0, 1, 0.75f), 1.0f);  // 1.5 s
    EXPECT_EQ(qv_FreeCamera_HoldSpeed(&camera, 1, 0, 0, 1, 0.5f), 99.0f);  // 2.0 s exactly
    // Reaching the limit is enough: 0.75 + 0.75 + 0.5 is exactly 2.0, and the held speed applies
    // from there.
    EXPECT_EQ(camera.holdTimer, 2.0f);
    EXPECT_EQ(qv_FreeCamera_HoldSpeed(&camera, 1, 0, 0, 1, 5.0f), 99.0f);
    // Another 5 seconds would make 7, but the timer stays at 2.
    EXPECT_EQ(camera.holdTimer, 2.0f) << "the timer is capped";
    EXPECT_EQ(qv_FreeCamera_HoldSpeed(&camera, 1, 0, 1, 1, 0.1f), 1.0f);  // one input changed
    // One differing input is enough to lose the whole hold.
    EXPECT_EQ(camera.holdTimer, 0.0f);

    // A NaN input never compares equal, so it never holds.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(qv_FreeCamera_HoldSpeed(&camera, NAN, 0, 0, 0, 1.0f), 1.0f);
}

}  // namespace

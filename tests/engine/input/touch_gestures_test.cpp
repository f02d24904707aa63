// Gestures kept by the touch devices: taps replace their recogniser's previous one, pinches and pans are
// updated in place, removal by key, and the queries with the display's rotation and a reference rectangle.
#include "input_TestSupport.h"

#include "engine/input/touch/qv_TouchDevice.h"
#include "engine/system/platform/qv_DisplayRotation.h"

namespace qv_touch_gestures_test {

class Gestures : public qv_input_test::InputTest {
protected:
    void SetUp() override {
        InputTest::SetUp();
        m_device = qv_Touch_CreateDevice();
        ASSERT_NE(m_device, nullptr);
    }
    void TearDown() override {
        qv_Display_SetRotation(0.0f);
        InputTest::TearDown();
    }
    QV::TouchDevice* m_device = nullptr;
    // Two recognisers' identities.
    const int m_tapper = 0;
    const int m_pincher = 0;
};

TEST_F(Gestures, TapsReplaceTheirRecognisersPreviousOneAndQueriesDoNotRemove) {
    float x = -1.0f, y = -1.0f;
    EXPECT_FALSE(qv_Gesture_GetSingleTap(&x, &y, nullptr));
    EXPECT_EQ(x, -1.0f) << "untouched";

    qv_Gesture_AddSingleTap(&m_tapper, 10, 20);
    qv_Gesture_AddSingleTap(&m_tapper, 30, 40);
    EXPECT_EQ(m_device->GetGestureCount(), 1);
    ASSERT_TRUE(qv_Gesture_GetSingleTap(&x, &y, nullptr));
    EXPECT_EQ(x, 30.0f);
    EXPECT_EQ(y, 40.0f);
    EXPECT_TRUE(qv_Gesture_GetSingleTap(nullptr, nullptr, nullptr)) << "still there";
    EXPECT_FALSE(qv_Gesture_GetDoubleTap(&x, &y, nullptr));

    m_device->AddDoubleTap(&m_pincher, 5, 6);
    const qvTouchRect reference = {2, 3, 100, 100};
    ASSERT_TRUE(qv_Gesture_GetDoubleTap(&x, &y, &reference));
    EXPECT_EQ(x, 3.0f);
    EXPECT_EQ(y, 3.0f);

    qv_Gesture_Remove(&m_tapper);
    EXPECT_FALSE(qv_Gesture_GetSingleTap(&x, &y, nullptr));
    qv_Gesture_Remove(&m_tapper);  // nothing left of that key: nothing happens
    EXPECT_EQ(m_device->GetGestureCount(), 1);
}

TEST_F(Gestures, PinchesAndPansKeepOneRecordPerRecogniser) {
    for (float scale : {1.0f, 1.5f, 2.0f}) qv_Gesture_AddPinch(&m_pincher, 100 * scale, 50, scale);
    EXPECT_EQ(m_device->GetGestureCount(), 1);
    float x = 0, y = 0, scale = 0;
    ASSERT_TRUE(qv_Gesture_GetPinch(&x, &y, &scale, nullptr));
    EXPECT_EQ(x, 200.0f);
    EXPECT_EQ(scale, 2.0f);

    qv_Gesture_AddPan(&m_tapper, 1, 2, {3, 4}, {5, 6});
    qv_Gesture_AddPan(&m_tapper, 7, 8, {9, 10}, {11, 12});
    EXPECT_EQ(m_device->GetGestureCount(), 2);
    qvV2 a{}, b{};
    ASSERT_TRUE(qv_Gesture_GetPan(&x, &y, &a, &b, nullptr));
    EXPECT_EQ(x, 7.0f);
    EXPECT_EQ(a, (qvV2{9, 10}));
    EXPECT_EQ(b, (qvV2{11, 12}));
}

TEST_F(Gestures, ARotatedDisplayTurnsPositionsAndVectorsIntoTheReferenceFrame) {
    qv_Gesture_AddSingleTap(&m_tapper, 100, 200);
    qv_Gesture_AddPan(&m_pincher, 0, 0, {10, 0}, {0, 0});
    const struct {
        float rotation;
        float x, y;
        qvV2 pan;
    } cases[] = {
        {0.0f, 100, 200, {10, 0}},
        {-90.0f, 824, 100, {0, 10}},
        {90.0f, 200, 668, {0, -10}},
        {180.0f, 200, 668, {0, -10}},  // any rotation but -90 turns the other way
    };
    for (const auto& c : cases) {
        qv_Display_SetRotation(c.rotation);
        float x = 0, y = 0;
        ASSERT_TRUE(qv_Gesture_GetSingleTap(&x, &y, nullptr));
        EXPECT_EQ(x, c.x) << c.rotation;
        EXPECT_EQ(y, c.y) << c.rotation;
        qvV2 pan{};
        ASSERT_TRUE(qv_Gesture_GetPan(nullptr, nullptr, &pan, nullptr, nullptr));
        EXPECT_EQ(pan, c.pan) << c.rotation;
    }
}

TEST_F(Gestures, WithoutATouchDeviceNothingIsKeptOrFound) {
    qv_Input_ResetState();
    qv_Gesture_AddSingleTap(&m_tapper, 1, 1);
    float scale = -1.0f;
    EXPECT_FALSE(qv_Gesture_GetSingleTap(nullptr, nullptr, nullptr));
    EXPECT_FALSE(qv_Gesture_GetPinch(nullptr, nullptr, &scale, nullptr));
    EXPECT_EQ(scale, -1.0f);
}

}  // namespace qv_touch_gestures_test

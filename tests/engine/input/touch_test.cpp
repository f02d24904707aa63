// Touch: touch controls, gestures and the touch device.
#include "engine/content/lump/qv_Lump.h"
#include "engine/input/qv_ControlSlots.h"
#include "engine/input/hooks/qv_InputHooks.h"
#include "engine/input/qv_InputPCPads.h"
#include "engine/input/touch/qv_InputTouch.h"
#include "engine/input/touch/qv_TouchDevice.h"
#include "engine/input/qv_TouchPoints.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/maths/vector/qv_Rotation.h"
#include "engine/system/platform/qv_DisplayRotation.h"
#include "engine/system/platform/qv_Window.h"
#include "input_TestSupport.h"
#include "platform/win32/qvWin_Messages.h"
#include "platform/win32/qvWin_Touch.h"
#include "platform/win32/qvWin_Window.h"
#include "tests/support/child_process.h"

#include <cmath>
#include <vector>

// Touch controls: a touch device in the table, its elements taking contacts (first added first asked),
// each kind's handling, the frame's write of their values into the channels, the touch record standing in
// for the mouse, and the record's life (compaction, release).
namespace qv_touch_controls_test {

// Keyboard 0, mouse 1, the touch device in record 2.
class TouchControls : public qv_input_test::InputTest {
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
    static QV::InputDeviceRecord& Touch() { return *qv_Input_GetRecord(2); }
    static bool PrimaryDown() { return KeyOf(kQvKeyMousePrimary).keyFlags & kQvKeyDown; }
    QV::TouchDevice* m_device = nullptr;
};

TEST_F(TouchControls, TheDeviceTakesTheFirstFreeRecordAndTheSlotsSeeIt) {
    EXPECT_EQ(Touch().kind, IDT_TOUCH_DEVICE);
    EXPECT_EQ(Touch().flags & (kQvInputFlagActive | kQvInputFlagCreated), kQvInputFlagActive | kQvInputFlagCreated);
    EXPECT_EQ(qv_Touch_GetDevice(Touch()), m_device);
    EXPECT_EQ(m_device->GetRecord(), &Touch());
    EXPECT_EQ(qv_Input_State().recordCount, 3u) << "a pad found later goes behind it";
    EXPECT_TRUE(qv_Control_GetSlotMask(0, kQvControlPad) & (1 << 2));
    EXPECT_FALSE(qv_System_IsTabletPC());

    // No free record: no device.
    while (qv_Input_State().recordCount < static_cast<std::uint32_t>(kQvInputRecords)) {
        qv_InputPC_TakeRecord()->kind = IDT_PAD;
    }
    EXPECT_EQ(qv_Touch_CreateDevice(), nullptr);
}

TEST_F(TouchControls, TheFirstElementUnderTheTouchTakesItAndAFingerDownHoldsThePrimaryKey) {
    ASSERT_TRUE(m_device->AddSquareButton(0, 0, 100, 100, kQvChannelButtonA, "first"));
    ASSERT_TRUE(m_device->AddSquareButton(50, 50, 100, 100, kQvChannelButtonB, "second"));
    EXPECT_EQ(m_device->FindElement("second")->GetChannel(), kQvChannelButtonB);
    EXPECT_EQ(m_device->FindElement("third"), nullptr);

    EXPECT_TRUE(m_device->Began(7, 75, 75));  // in both: the first added wins
    EXPECT_TRUE(m_device->IsContactActive(7));
    EXPECT_EQ(m_device->FindContact(7)->element, m_device->FindElement("first"));
    EXPECT_TRUE(PrimaryDown());
    Tick();
    EXPECT_FLOAT_EQ(Touch().values[kQvChannelButtonA], 1.0f);
    EXPECT_TRUE(Bit(Touch().downBits, kQvChannelButtonA));
    EXPECT_TRUE(Bit(Touch().pressedBits, kQvChannelButtonA));
    EXPECT_TRUE(Bit(Touch().analogBits, kQvChannelButtonA));
    EXPECT_EQ(Touch().values[kQvChannelButtonB], 0.0f);
    EXPECT_EQ(qv_Input_GetMouseRecord(), &Touch()) << "the touch record stands in for the mouse";
    EXPECT_EQ(qv_Input_State().touch, &Touch());

    EXPECT_EQ(m_device->Ended(7), QV::kTouchRefused) << "a button's release is not a change";
    EXPECT_FALSE(PrimaryDown());
    EXPECT_FALSE(m_device->IsContactActive(7));
    Tick();
    EXPECT_FALSE(Bit(Touch().downBits, kQvChannelButtonA));

    EXPECT_FALSE(m_device->Began(8, 500, 500)) << "no element there";
    // Identifiers without a contact.
    EXPECT_EQ(m_device->Moved(99, 1, 1), QV::kTouchHandled);
    EXPECT_EQ(m_device->Ended(99), QV::kTouchHandled);
    EXPECT_EQ(m_device->Cancelled(99), QV::kTouchHandled);
}

TEST_F(TouchControls, AFingerSlidingOffAButtonReleasesItAndItsNextMoveCancelsTheContact) {
    ASSERT_TRUE(m_device->AddSquareButton(0, 0, 100, 100, kQvChannelButtonA, "fire"));
    ASSERT_TRUE(m_device->Began(1, 50, 50));
    EXPECT_EQ(m_device->Moved(1, 60, 60), QV::kTouchHandled);
    EXPECT_EQ(m_device->Moved(1, 150, 60), QV::kTouchChanged);
    Tick();
    EXPECT_EQ(Touch().values[kQvChannelButtonA], 0.0f);
    EXPECT_EQ(m_device->Moved(1, 160, 60), QV::kTouchRefused);
    EXPECT_FALSE(m_device->IsContactActive(1)) << "cancelled";
    EXPECT_EQ(m_device->Moved(1, 50, 50), QV::kTouchHandled) << "back on the button: nothing";
    Tick();
    EXPECT_EQ(Touch().values[kQvChannelButtonA], 0.0f);
}

TEST_F(TouchControls, AnAnalogStickGivesTheOffsetOverItsRadiusIntoTheAxesAndTheirHalves) {
    ASSERT_TRUE(m_device->AddAnalogStick(200, 200, 50, kQvChannelLeftStickX, "move"));
    ASSERT_TRUE(m_device->Began(1, 200, 200));
    EXPECT_EQ(m_device->Moved(1, 225, 100), QV::kTouchChanged);  // 25 right, 100 up
    Tick();
    EXPECT_FLOAT_EQ(Touch().values[kQvChannelLeftStickX], 0.5f);
    EXPECT_FLOAT_EQ(Touch().values[kQvChannelLeftStickY], 1.0f);
    EXPECT_FLOAT_EQ(Touch().values[kQvChannelLeftStickUp], 1.0f);
    EXPECT_TRUE(Bit(Touch().downBits, kQvChannelLeftStickUp));

    m_device->Moved(1, 170, 200);  // 0.6 of the radius to the left
    Tick();
    EXPECT_FLOAT_EQ(Touch().values[kQvChannelLeftStickX], -0.6f);
    EXPECT_FLOAT_EQ(Touch().values[kQvChannelLeftStickLeft], 0.6f);
    EXPECT_EQ(Touch().values[kQvChannelLeftStickRight], 0.0f);
    EXPECT_TRUE(Bit(Touch().downBits, kQvChannelLeftStickLeft));
    EXPECT_TRUE(Bit(Touch().downBits, kQvChannelLeftStickX));
    EXPECT_EQ(Touch().values8[kQvChannelLeftStickX], static_cast<std::int8_t>(-0.6f * 127.0f));

    m_device->Ended(1);
    Tick();
    EXPECT_EQ(Touch().values[kQvChannelLeftStickX], 0.0f);
    EXPECT_FALSE(Bit(Touch().downBits, kQvChannelLeftStickLeft));

    // A stick on the right-stick channels; a touch outside its circle is not its.
    ASSERT_TRUE(m_device->AddAnalogStick(600, 200, 50, kQvChannelRightStickPressed, "look"));
    EXPECT_FALSE(m_device->Began(2, 600, 260));
    ASSERT_TRUE(m_device->Began(3, 650, 200));
    Tick();
    EXPECT_FLOAT_EQ(Touch().values[kQvChannelRightStickX], 1.0f);
    EXPECT_FLOAT_EQ(Touch().values[kQvChannelRightStickRight], 1.0f);
}

TEST_F(TouchControls, AFloatingStickStartsWhereTheFingerComesDown) {
    ASSERT_TRUE(m_device->AddFloatingAnalogStick(0, 0, 400, 300, 40, kQvChannelLeftStickX, "float"));
    auto* stick = static_cast<QV::TouchDeviceFloatingAnalogStick*>(m_device->FindElement("float"));
    ASSERT_TRUE(m_device->Began(1, 300, 100));
    EXPECT_EQ(stick->GetValueX(), 0.0f);
    EXPECT_EQ(stick->GetCentreX(), 300.0f);
    m_device->Moved(1, 280, 120);
    EXPECT_FLOAT_EQ(stick->GetValueX(), -0.5f);
    EXPECT_FLOAT_EQ(stick->GetValueY(), -0.5f);
    EXPECT_FALSE(m_device->Began(2, 401, 100)) << "outside its area";
}

TEST_F(TouchControls, ASliderFollowsItsLineAndASnapBackSliderReturnsHalfWay) {
    ASSERT_TRUE(m_device->AddSlider(100, 500, 0, 300, 500, 10, 20, true, kQvChannelShoulderR2, "throttle"));
    ASSERT_TRUE(m_device->AddSlider(100, 600, -1, 100, 800, 1, 20, false, kQvChannelLeftStickY, "steer"));
    auto* throttle = static_cast<QV::TouchDeviceSlider*>(m_device->FindElement("throttle"));
    EXPECT_FALSE(m_device->Began(1, 200, 511)) << "more than half its thickness off the line";
    ASSERT_TRUE(m_device->Began(1, 200, 509));
    EXPECT_FLOAT_EQ(throttle->GetValue(), 5.0f);
    m_device->Moved(1, 400, 480);  // past the end: clamped
    EXPECT_FLOAT_EQ(throttle->GetValue(), 10.0f);
    EXPECT_EQ(m_device->Ended(1), QV::kTouchChanged);
    EXPECT_FLOAT_EQ(throttle->GetValue(), 5.0f);

    // One without snap-back keeps its value; on a stick axis it fills the halves.
    ASSERT_TRUE(m_device->Began(2, 100, 650));
    EXPECT_EQ(m_device->Ended(2), QV::kTouchHandled);
    Tick();
    EXPECT_FLOAT_EQ(Touch().values[kQvChannelLeftStickY], -0.5f);
    EXPECT_FLOAT_EQ(Touch().values[kQvChannelLeftStickDown], 0.5f);
    EXPECT_FLOAT_EQ(Touch().values[kQvChannelShoulderR2], 5.0f);
}

TEST_F(TouchControls, ATrackballTurnsItsLumpDecaysWhenReadAndCancelsAFingerLeavingItsArea) {
    QV::Lump ball("ball");
    ball.SetPosition({1.0f, 2.0f, 3.0f});
    ASSERT_TRUE(m_device->AddTrackball(0, 0, 200, 100, kQvChannelRightStickX, 0.5f, 2.0f, &ball, "ball"));
    auto* trackball = static_cast<QV::TouchDeviceTrackball*>(m_device->FindElement("ball"));
    ASSERT_TRUE(m_device->Began(1, 100, 50));
    EXPECT_EQ(m_device->Moved(1, 110, 45), QV::kTouchChanged);
    // dx = 10 / 100, dy = 5 / 50: values times the sensitivity, angles in degrees.
    const float dx = 0.1f, dy = 0.1f;
    EXPECT_NEAR(trackball->GetPitch(), dy * 57.29578f, 1e-4f);
    EXPECT_NEAR(trackball->GetYaw(), 360.0f - dx * 57.29578f, 1e-3f);
    qvM34 expected = *qv_M34_Identity();
    qv_M34_PreRotateX(&expected, trackball->GetPitch() - 90.0f);
    qv_M34_PreRotateY(&expected, trackball->GetYaw());
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column) {
            EXPECT_FLOAT_EQ(ball.localMatrix.m[row][column], expected.m[row][column]) << row << column;
        }
    }
    EXPECT_EQ(ball.localMatrix.m[3][0], 1.0f) << "the position stays";
    EXPECT_EQ(ball.localMatrix.m[3][2], 3.0f);

    // Read each frame, the value falls by decay / sensitivity = 0.25 and settles at exactly 0.
    const float reads[] = {0.2f, 0.0f, 0.0f};
    for (float expected_value : reads) {
        Tick();
        EXPECT_FLOAT_EQ(Touch().values[kQvChannelRightStickX], expected_value);
    }

    EXPECT_EQ(m_device->Moved(1, 210, 50), QV::kTouchRefused) << "out of the area";
    EXPECT_FALSE(m_device->IsContactActive(1));
}

TEST_F(TouchControls, TheRecordsPositionIsTheTouchInTheRotatedReferenceFrame) {
    ASSERT_TRUE(m_device->AddSquareButton(0, 0, 1000, 1000, kQvChannelButtonA, "screen"));
    m_device->Began(1, 100, 200);
    EXPECT_EQ(Touch().positionX, 100);
    EXPECT_EQ(Touch().positionY, 200);
    qv_Display_SetRotation(-90.0f);
    m_device->Moved(1, 100, 200);
    EXPECT_EQ(Touch().positionX, 824);
    EXPECT_EQ(Touch().positionY, 100);
    EXPECT_TRUE(m_device->FindContact(1)->element->HitTest(100, 200)) << "elements see the touch unmapped";
    // The free functions reach every touch device.
    qv_Touch_Moved(1, 300, 400);
    EXPECT_EQ(Touch().positionX, 624);
    qv_Touch_Ended(1);
    EXPECT_FALSE(m_device->IsContactActive(1));
    qv_Touch_Began(2, 5, 5);
    EXPECT_TRUE(m_device->IsContactActive(2));
    qv_Touch_Cancelled(2);
    EXPECT_FALSE(m_device->IsContactActive(2));
}

TEST_F(TouchControls, TheDeviceFollowsItsRecordThroughCompactionAndGoesWithIt) {
    // A pad lost before the touch device: removing it moves the touch record down one place.
    qv_Input_ResetState();
    qv_Input_SetProcessWhileInactive(true);
    qvXI_Connect(0, true);
    qv_Input_Init();
    ASSERT_EQ(qv_Input_GetRecord(2)->kind, IDT_XINPUT);
    QV::TouchDevice* device = qv_Touch_CreateDevice();
    ASSERT_NE(device, nullptr);
    ASSERT_TRUE(device->AddSquareButton(0, 0, 10, 10, kQvChannelButtonA, "a"));
    ASSERT_EQ(device->GetRecord(), qv_Input_GetRecord(3));
    qvXI_Connect(0, false);
    qv_InputPC_Reenumerate();
    EXPECT_EQ(qv_Input_GetRecord(2)->kind, IDT_TOUCH_DEVICE);
    EXPECT_EQ(device->GetRecord(), qv_Input_GetRecord(2));
    device->Began(1, 5, 5);
    Tick();
    EXPECT_TRUE(Bit(qv_Input_GetRecord(2)->downBits, kQvChannelButtonA));
    EXPECT_EQ(qv_Input_State().touch, qv_Input_GetRecord(2));

    // Releasing the record frees the device (the leak check sees it go).
    qv_Input_ReleaseDevice(qv_Input_GetRecord(2));
    EXPECT_EQ(qv_Input_GetRecord(2)->kind, IDT_NOT_CONNECTED);
    EXPECT_EQ(qv_Input_GetRecord(2)->object, nullptr);
    EXPECT_EQ(qv_Input_State().touch, nullptr);
    EXPECT_EQ(qv_Input_GetMouseRecord(), nullptr) << "it was the current mouse";
}

}  // namespace qv_touch_controls_test

// Gestures kept by the touch devices: taps replace their recogniser's previous one, pinches and pans are
// updated in place, removal by key, and the queries with the display's rotation and a reference rectangle.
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

// The window's touch messages: the touch functions found at window creation, points read into the
// touch-point map (at most 11 a message), lifted points removed, handles always closed, and the kept error
// of a refused registration or a failed read.
namespace qv_input_touch_test {

// A point at client pixel (x, y) of a window whose client area starts at the screen's origin.
qvWinTouchInput Point(std::uint32_t id, std::int32_t x, std::int32_t y, std::uint32_t flags = QVWIN_TOUCHEVENTF_MOVE) {
    qvWinTouchInput input = {};
    input.id = id;
    input.x = x * 100;
    input.y = y * 100;
    input.flags = flags;
    return input;
}

class Touch : public qv_input_test::InputTest {
protected:
    void SetUp() override {
        InputTest::SetUp();
        qvWin_Touch_Reset();
    }
    void TearDown() override {
        qvWin_Touch_Reset();
        InputTest::TearDown();
    }
    // The touch functions found, as at window creation (no game window exists here, so the registration
    // itself is refused).
    static void FindTouch() {
        qvWin_Touch_Enable(true);
        qv_Input_RegisterTouchWindow();
    }
    static void Send(const std::vector<qvWinTouchInput>& points, std::uint32_t count) {
        qv_Input_OnTouch(count, qvWin_Touch_MakeInput(points.data(), static_cast<std::uint32_t>(points.size())));
    }
    static void Send(const std::vector<qvWinTouchInput>& points) {
        Send(points, static_cast<std::uint32_t>(points.size()));
    }
};

TEST_F(Touch, PointsAreAddedMovedAndRemoved) {
    FindTouch();
    EXPECT_EQ(qv_Input_GetTouchError(), QVWIN_ERROR_INVALID_WINDOW_HANDLE) << "a refused registration is kept";

    Send({Point(7, 10, 20, QVWIN_TOUCHEVENTF_DOWN), Point(9, 30, 40)});
    ASSERT_EQ(qv_TouchPoints_Count(), 2);
    const qvTouchPoint* seven = qv_TouchPoints_Find(7);
    ASSERT_NE(seven, nullptr);
    EXPECT_FLOAT_EQ(seven->x, 10.0f);
    EXPECT_FLOAT_EQ(seven->y, 20.0f);
    EXPECT_EQ(seven->flags[0], kQvTouchNewContact);

    qv_TouchPoints_Find(7)->flags[0] = 0;  // the menus have seen it
    Send({Point(7, 15, 25), Point(9, 0, 0, QVWIN_TOUCHEVENTF_UP)});
    EXPECT_EQ(qv_TouchPoints_Count(), 1);
    EXPECT_EQ(qv_TouchPoints_Find(9), nullptr);
    EXPECT_FLOAT_EQ(qv_TouchPoints_Find(7)->x, 15.0f);
    EXPECT_EQ(qv_TouchPoints_Find(7)->flags[0], 0) << "a moved contact is not new again";
    EXPECT_EQ(qvWin_Touch_OpenHandles(), 0) << "every handle is closed";
}

TEST_F(Touch, AMessageGivesAtMostElevenPoints) {
    FindTouch();
    std::vector<qvWinTouchInput> points;
    for (std::uint32_t id = 1; id <= 13; ++id) points.push_back(Point(id, static_cast<std::int32_t>(id), 0));
    Send(points);
    EXPECT_EQ(qv_TouchPoints_Count(), 11);
    EXPECT_NE(qv_TouchPoints_Find(11), nullptr);
    EXPECT_EQ(qv_TouchPoints_Find(12), nullptr);

    // A count below what the handle holds uses only that many.
    qv_TouchPoints_Clear();
    Send(points, 2);
    EXPECT_EQ(qv_TouchPoints_Count(), 2);
}

TEST_F(Touch, AFailedReadKeepsTheErrorAndChangesNothing) {
    FindTouch();
    Send({Point(1, 5, 5)});
    qvWin_Touch_FailReads(QVWIN_ERROR_NOT_ENOUGH_MEMORY);
    Send({Point(1, 50, 50), Point(2, 6, 6)});
    EXPECT_EQ(qv_Input_GetTouchError(), QVWIN_ERROR_NOT_ENOUGH_MEMORY);
    EXPECT_EQ(qv_TouchPoints_Count(), 1);
    EXPECT_FLOAT_EQ(qv_TouchPoints_Find(1)->x, 5.0f);
    EXPECT_EQ(qvWin_Touch_OpenHandles(), 0) << "closed although the read failed";
}

TEST_F(Touch, WithoutTheSystemsTouchFunctionsNothingHappens) {
    qv_Input_RegisterTouchWindow();  // the lookup finds nothing
    EXPECT_EQ(qv_Input_GetTouchError(), 0u);
    qvWin_Touch_Enable(true);  // too late: the functions are looked up once, with the window
    const qvWinTouchInput point = Point(1, 5, 5);
    qv_Input_OnTouch(1, qvWin_Touch_MakeInput(&point, 1));
    EXPECT_EQ(qv_TouchPoints_Count(), 0);
}

// Through the caller: the game window, made with the input layer's hooks installed, registers for touch,
// and its touch messages reach the map in client pixels.
TEST_F(Touch, TheGameWindowRegistersAndItsMessagesReachTheMap) {
    qv_test::RunInChild([] {
        qvWin_Touch_Enable(true);
        qv_Input_InstallEngineHooks();
        qv_Window_SetWindowed(true);
        QV_CHILD_CHECK(qv_Window_Create(640, 480) == 0);
        qv_Window_Pump();
        qvWinHWND window = qv_Window_GetHandle();
        qvWinTouchFunctions touch = {};
        QV_CHILD_CHECK(qvWin_LookUpTouchFunctions(&touch));
        QV_CHILD_CHECK(touch.IsTouchWindow(window, nullptr));
        QV_CHILD_CHECK(qv_Input_GetTouchError() == 0);

        qvWinPoint origin = {0, 0};
        qvWin_ClientToScreen(window, &origin);
        QV_CHILD_CHECK(origin.x != 0 || origin.y != 0) << "a windowed client area away from the screen's corner";
        qvWinTouchInput point = Point(3, origin.x + 12, origin.y + 34, QVWIN_TOUCHEVENTF_DOWN);
        qvWin_PostMessage(window, QVWIN_WM_TOUCH, 1, qvWin_Touch_MakeInput(&point, 1));
        qv_Window_Pump();
        const qvTouchPoint* contact = qv_TouchPoints_Find(3);
        QV_CHILD_CHECK(contact != nullptr);
        QV_CHILD_CHECK(contact->x == 12.0f && contact->y == 34.0f) << contact->x << ", " << contact->y;
        QV_CHILD_CHECK(qvWin_Touch_OpenHandles() == 0);
    });
}

}  // namespace qv_input_touch_test

// Touch controls: a touch device in the table, its elements taking contacts (first added first asked),
// each kind's handling, the frame's write of their values into the channels, the touch record standing in
// for the mouse, and the record's life (compaction, release).
#include "input_TestSupport.h"

#include "engine/content/lump/qv_Lump.h"
#include "engine/input/qv_ControlSlots.h"
#include "engine/input/qv_InputPCPads.h"
#include "engine/input/touch/qv_TouchDevice.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/maths/vector/qv_Rotation.h"
#include "engine/system/platform/qv_DisplayRotation.h"

#include <cmath>

namespace qv_touch_controls_test {

// Keyboard 0, mouse 1, the touch device in record 2.
class TouchControls : public qv_input_test::InputTest {
protected:
    // The base set-up has to come first: it fills records 0 and 1, and the device then lands in
    // record 2, where Touch() looks for it. If no device is made, the fatal assertion keeps the
    // test body from running.
    void SetUp() override {
        InputTest::SetUp();
        m_device = qv_Touch_CreateDevice();
        ASSERT_NE(m_device, nullptr);
    }
    void TearDown() override {
        // The rotation is global and would outlast the test that sets it to -90, shifting the
        // positions in later tests.
        qv_Display_SetRotation(0.0f);
        InputTest::TearDown();
    }
    // The index is fixed, so this holds only while no record is added or removed before the touch
    // device. The compaction test therefore looks its records up by number.
    static QV::InputDeviceRecord& Touch() { return *qv_Input_GetRecord(2); }
    static bool PrimaryDown() { return KeyOf(kQvKeyMousePrimary).keyFlags & kQvKeyDown; }
    // Borrowed: the device belongs to its input record and goes when that is released, so the
    // tests never delete it.
    QV::TouchDevice* m_device = nullptr;
};

TEST_F(TouchControls, TheDeviceTakesTheFirstFreeRecordAndTheSlotsSeeIt) {
    EXPECT_EQ(Touch().kind, IDT_TOUCH_DEVICE);
    EXPECT_EQ(Touch().flags & (kQvInputFlagActive | kQvInputFlagCreated), kQvInputFlagActive | kQvInputFlagCreated);
    EXPECT_EQ(qv_Touch_GetDevice(Touch()), m_device);
    EXPECT_EQ(m_device->GetRecord(), &Touch());
    EXPECT_EQ(qv_Input_State().recordCount, 3u) << "a pad found later goes behind it";
    // Bit n of the mask stands for record n. The touch device counts as a pad for slot 0.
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
    // The two buttons overlap between 50 and 100 on both axes, and the touch at (75, 75) lies in
    // that part.
    ASSERT_TRUE(m_device->AddSquareButton(50, 50, 100, 100, kQvChannelButtonB, "second"));
    EXPECT_EQ(m_device->FindElement("second")->GetChannel(), kQvChannelButtonB);
    EXPECT_EQ(m_device->FindElement("third"), nullptr);

    EXPECT_TRUE(m_device->Began(7, 75, 75));  // in both: the first added wins
    EXPECT_TRUE(m_device->IsContactActive(7));
    EXPECT_EQ(m_device->FindContact(7)->element, m_device->FindElement("first"));
    EXPECT_TRUE(PrimaryDown());
    // The primary key goes down within Began, but the channels are written by the frame, so they
    // can be read only after a Tick.
    Tick();
    EXPECT_FLOAT_EQ(Touch().values[kQvChannelButtonA], 1.0f);
    EXPECT_TRUE(Bit(Touch().downBits, kQvChannelButtonA));
    EXPECT_TRUE(Bit(Touch().pressedBits, kQvChannelButtonA));
    EXPECT_TRUE(Bit(Touch().analogBits, kQvChannelButtonA));
    // The second button is under the finger too, but it was never asked, so its channel stays at
    // 0.
    EXPECT_EQ(Touch().values[kQvChannelButtonB], 0.0f);
    EXPECT_EQ(qv_Input_GetMouseRecord(), &Touch()) << "the touch record stands in for the mouse";
    EXPECT_EQ(qv_Input_State().touch, &Touch());

    // Refused does not mean that the release failed: the key is up and the contact gone, as the
    // next lines check.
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
    // The move off the button lets it go but keeps the contact. Only the next move outside is
    // refused, and the device answers that refusal by cancelling the contact.
    EXPECT_EQ(m_device->Moved(1, 150, 60), QV::kTouchChanged);
    Tick();
    EXPECT_EQ(Touch().values[kQvChannelButtonA], 0.0f);
    EXPECT_EQ(m_device->Moved(1, 160, 60), QV::kTouchRefused);
    EXPECT_FALSE(m_device->IsContactActive(1)) << "cancelled";
    // The contact no longer exists, so this is answered like any unknown identifier. The finger
    // has to be lifted and put down again to press the button.
    EXPECT_EQ(m_device->Moved(1, 50, 50), QV::kTouchHandled) << "back on the button: nothing";
    Tick();
    EXPECT_EQ(Touch().values[kQvChannelButtonA], 0.0f);
}

TEST_F(TouchControls, AnAnalogStickGivesTheOffsetOverItsRadiusIntoTheAxesAndTheirHalves) {
    ASSERT_TRUE(m_device->AddAnalogStick(200, 200, 50, kQvChannelLeftStickX, "move"));
    ASSERT_TRUE(m_device->Began(1, 200, 200));
    // The offset is divided by the radius and each axis is clamped by itself: x is 25 / 50 = 0.5,
    // while y is 100 / 50 = 2, cut to 1. Screen y grows downwards, so a finger above the centre
    // gives a positive value.
    EXPECT_EQ(m_device->Moved(1, 225, 100), QV::kTouchChanged);  // 25 right, 100 up
    Tick();
    EXPECT_FLOAT_EQ(Touch().values[kQvChannelLeftStickX], 0.5f);
    EXPECT_FLOAT_EQ(Touch().values[kQvChannelLeftStickY], 1.0f);
    EXPECT_FLOAT_EQ(Touch().values[kQvChannelLeftStickUp], 1.0f);
    EXPECT_TRUE(Bit(Touch().downBits, kQvChannelLeftStickUp));

    // (170 - 200) / 50 = -0.6. The axis keeps the sign, the left half takes the size and the right
    // half has to be 0.
    m_device->Moved(1, 170, 200);  // 0.6 of the radius to the left
    Tick();
    EXPECT_FLOAT_EQ(Touch().values[kQvChannelLeftStickX], -0.6f);
    EXPECT_FLOAT_EQ(Touch().values[kQvChannelLeftStickLeft], 0.6f);
    EXPECT_EQ(Touch().values[kQvChannelLeftStickRight], 0.0f);
    EXPECT_TRUE(Bit(Touch().downBits, kQvChannelLeftStickLeft));
    EXPECT_TRUE(Bit(Touch().downBits, kQvChannelLeftStickX));
    // -0.6 * 127 is -76.2, and the cast drops the fraction, giving -76.
    EXPECT_EQ(Touch().values8[kQvChannelLeftStickX], static_cast<std::int8_t>(-0.6f * 127.0f));

    m_device->Ended(1);
    Tick();
    EXPECT_EQ(Touch().values[kQvChannelLeftStickX], 0.0f);
    EXPECT_FALSE(Bit(Touch().downBits, kQvChannelLeftStickLeft));

    // A stick on the right-stick channels; a touch outside its circle is not its.
    ASSERT_TRUE(m_device->AddAnalogStick(600, 200, 50, kQvChannelRightStickPressed, "look"));
    // 60 from the centre is outside the radius of 50, while the next touch, at exactly 50, still
    // counts and gives the full 1.0 without any move.
    EXPECT_FALSE(m_device->Began(2, 600, 260));
    ASSERT_TRUE(m_device->Began(3, 650, 200));
    Tick();
    EXPECT_FLOAT_EQ(Touch().values[kQvChannelRightStickX], 1.0f);
    EXPECT_FLOAT_EQ(Touch().values[kQvChannelRightStickRight], 1.0f);
}

TEST_F(TouchControls, AFloatingStickStartsWhereTheFingerComesDown) {
    ASSERT_TRUE(m_device->AddFloatingAnalogStick(0, 0, 400, 300, 40, kQvChannelLeftStickX, "float"));
    auto* stick = static_cast<QV::TouchDeviceFloatingAnalogStick*>(m_device->FindElement("float"));
    // The centre is taken from the touch, so the value starts at 0 wherever the finger lands. The
    // move below goes 20 left and 20 down over a radius of 40, which gives -0.5 on both axes.
    ASSERT_TRUE(m_device->Began(1, 300, 100));
    EXPECT_EQ(stick->GetValueX(), 0.0f);
    EXPECT_EQ(stick->GetCentreX(), 300.0f);
    m_device->Moved(1, 280, 120);
    EXPECT_FLOAT_EQ(stick->GetValueX(), -0.5f);
    EXPECT_FLOAT_EQ(stick->GetValueY(), -0.5f);
    EXPECT_FALSE(m_device->Began(2, 401, 100)) << "outside its area";
}

TEST_F(TouchControls, ASliderFollowsItsLineAndASnapBackSliderReturnsHalfWay) {
    // The line runs from (100, 500) with value 0 to (300, 500) with value 10 and is 20 thick. A
    // touch may therefore begin up to 10 away from it: 509 is taken, 511 is not. At x = 200 it is
    // half way, so the value is 5.
    ASSERT_TRUE(m_device->AddSlider(100, 500, 0, 300, 500, 10, 20, true, kQvChannelShoulderR2, "throttle"));
    ASSERT_TRUE(m_device->AddSlider(100, 600, -1, 100, 800, 1, 20, false, kQvChannelLeftStickY, "steer"));
    auto* throttle = static_cast<QV::TouchDeviceSlider*>(m_device->FindElement("throttle"));
    EXPECT_FALSE(m_device->Began(1, 200, 511)) << "more than half its thickness off the line";
    ASSERT_TRUE(m_device->Began(1, 200, 509));
    EXPECT_FLOAT_EQ(throttle->GetValue(), 5.0f);
    // Once held, the distance from the line no longer matters: y = 480 is 20 off. Along the line
    // the finger is at (400 - 100) / 200 = 1.5, which is cut to 1.
    m_device->Moved(1, 400, 480);  // past the end: clamped
    EXPECT_FLOAT_EQ(throttle->GetValue(), 10.0f);
    // The release moves the value from 10 back to the middle, so it reports a change. The slider
    // without snap-back below has nothing to change and answers handled.
    EXPECT_EQ(m_device->Ended(1), QV::kTouchChanged);
    EXPECT_FLOAT_EQ(throttle->GetValue(), 5.0f);

    // One without snap-back keeps its value; on a stick axis it fills the halves.
    ASSERT_TRUE(m_device->Began(2, 100, 650));
    EXPECT_EQ(m_device->Ended(2), QV::kTouchHandled);
    Tick();
    EXPECT_FLOAT_EQ(Touch().values[kQvChannelLeftStickY], -0.5f);
    EXPECT_FLOAT_EQ(Touch().values[kQvChannelLeftStickDown], 0.5f);
    // The throttle is written every frame, finger or not, and in its own range: its resting 5 is
    // not scaled to 1.
    EXPECT_FLOAT_EQ(Touch().values[kQvChannelShoulderR2], 5.0f);
}

TEST_F(TouchControls, ATrackballTurnsItsLumpDecaysWhenReadAndCancelsAFingerLeavingItsArea) {
    QV::Lump ball("ball");
    // A position other than zero shows whether turning the ball overwrites the matrix's fourth
    // row.
    ball.SetPosition({1.0f, 2.0f, 3.0f});
    ASSERT_TRUE(m_device->AddTrackball(0, 0, 200, 100, kQvChannelRightStickX, 0.5f, 2.0f, &ball, "ball"));
    auto* trackball = static_cast<QV::TouchDeviceTrackball*>(m_device->FindElement("ball"));
    // The touch starts at the area's centre. Moves are measured from the last touch and divided by
    // half the area's size, 100 across and 50 down.
    ASSERT_TRUE(m_device->Began(1, 100, 50));
    EXPECT_EQ(m_device->Moved(1, 110, 45), QV::kTouchChanged);
    // dx = 10 / 100, dy = 5 / 50: values times the sensitivity, angles in degrees.
    const float dx = 0.1f, dy = 0.1f;
    EXPECT_NEAR(trackball->GetPitch(), dy * 57.29578f, 1e-4f);
    // A move to the right turns the yaw down from 0, and it wraps into the range up to 360: 0.1
    // radians is about 5.73 degrees, so the yaw is about 354.27.
    EXPECT_NEAR(trackball->GetYaw(), 360.0f - dx * 57.29578f, 1e-3f);
    qvM34 expected = *qv_M34_Identity();
    // The two turns do not commute, so the expected matrix has to apply the pitch, less 90
    // degrees, before the yaw.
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

    // Leaving the area refuses at once, where a button first reports a change and refuses only on
    // the next move.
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
    // At -90 degrees the position's x is 1024 less the touch's y and its y is the touch's x: (100,
    // 200) becomes (824, 100). The touch at (300, 400) further down gives x = 624 in the same way.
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
    // The pad is connected before the initialisation, so that it is found there and takes record
    // 2, ahead of the touch device in record 3.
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
    // The device keeps a pointer to its record, and it has to be moved along with the record.
    // Otherwise the Tick below would write the button into the place the device has left.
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

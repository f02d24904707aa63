// Pads: the PC controllers, the pads, input's start on the PC and rumble.
#include "engine/input/qv_ControlRumble.h"
#include "engine/input/qv_ControlSlots.h"
#include "engine/input/hooks/qv_InputHooks.h"
#include "engine/input/qv_InputPC.h"
#include "engine/input/qv_InputPCControllers.h"
#include "engine/input/qv_InputPCPads.h"
#include "engine/input/qv_KeyboardQueries.h"
#include "engine/input/qv_Rumble.h"
#include "engine/system/diag/qv_Debug.h"
#include "engine/system/jobs/qv_Jobs.h"
#include "engine/system/platform/qv_SystemFrame.h"
#include "engine/system/platform/qv_Window.h"
#include "input_TestSupport.h"
#include "platform/dinput/qvDI_Input.h"
#include "platform/win32/qvWin_Messages.h"
#include "platform/win32/qvWin_Window.h"
#include "platform/xinput/qvXI_Input.h"
#include "tests/support/child_process.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

// The PC device layer's DirectInput game controllers: found beside the XInput pads, set up, read through
// their layouts by the frame update, calibrated, and let go when lost.
namespace qv_pc_controllers_test {

// The number n is the controller's identity: the same n gives the same GUID, so a test can plug a
// controller in, feed it and unplug it by n alone. n is not the table index; with a keyboard and
// mouse in records 0 and 1, controller 1 is usually Record(2).
qvGUID Instance(std::uint32_t n) { return {0xC0DE0000u + n, 0x11, 0x22, {1, 2, 3, 4, 5, 6, 7, 8}}; }

// A controller of the given vendor and product word with the axes named (X and Y always).
qvDIControllerDesc Controller(std::uint32_t n, std::uint32_t word, std::initializer_list<qvDIAxis> more_axes = {},
                              std::uint32_t buttons = 12, std::uint32_t povs = 1) {
    // Fields not set here keep the struct's own defaults. Tests that need an odd controller change
    // the returned copy before plugging it in, as with isXInput, reportsVidPid or
    // refusesDataFormat.
    qvDIControllerDesc desc;
    desc.instance = Instance(n);
    // The word packs both ids, vendor in the low half and product in the high half: 0xBEEF1234
    // gives vendor 0x1234 and product 0xBEEF. The record's productWord is compared with the same
    // packing.
    desc.vendorId = static_cast<std::uint16_t>(word & 0xFFFF);
    desc.productId = static_cast<std::uint16_t>(word >> 16);
    desc.name = u"Test Controller";
    // Naming an axis is how the fake controller says it has one. The generic layout picks its
    // right stick from the axes named, so this list decides which layout path a test takes.
    for (qvDIAxis axis : more_axes) desc.axisNames[static_cast<int>(axis)] = "Axis";
    desc.buttons = buttons;
    desc.povs = povs;
    return desc;
}

// A product without a fixed layout: its record does not get kQvInputFlagKnownLayout, and the
// channels are chosen from the controller's shape.
constexpr std::uint32_t kGenericWord = 0xBEEF1234u;

// Tests here juggle two numberings: SetState takes the controller's number n, Record takes the
// position in the table. XInput pads are listed before these controllers, so each connected pad
// moves their records up by one.
class PcControllers : public qv_input_test::InputTest {
protected:
    // Plugs the controllers in and builds the table again, as the display's set-up does.
    static void StartWith(std::initializer_list<qvDIControllerDesc> controllers) {
        // The controllers have to be plugged in before Init, which lists what is present at that
        // moment. One plugged in later stays out of the table until a device change is handled.
        for (const qvDIControllerDesc& desc : controllers) qvDI_Controller_Plug(desc);
        qv_Input_Init();
    }
    static QV::InputDeviceRecord& Record(int index) { return *qv_Input_GetRecord(index); }
    static void SetState(std::uint32_t n, const qvDIJoyState2& state) { qvDI_Controller_SetState(Instance(n), state); }
    // Sends the window the device-change message, checks that it was noted, then calls the
    // re-listing directly. The ASSERT leaves this helper only, not the calling test, so a failure
    // here is followed by the caller's own checks.
    static void EndFrameAfterDeviceChange() {
        qv_Window_Proc(nullptr, QVWIN_WM_DEVICECHANGE, QVWIN_DBT_DEVNODES_CHANGED, 0);
        ASSERT_TRUE(qv_System_IsDeviceChanged());
        qv_InputPC_Reenumerate();
    }
    // The down bit and the channel's value are kept separately, and tests check both: after a
    // failed poll, for example, the bits are cleared while the values stay.
    static bool Down(const QV::InputDeviceRecord& record, int channel) { return Bit(record.downBits, channel); }
};

// An XInput pad shows up in both APIs, so the DirectInput listing has to leave it out. The twin
// stands for that second appearance, and the generic controller beside it has to come through
// fully set up.
TEST_F(PcControllers, ControllersFollowTheXInputPadsAndAreSetUp) {
    qvXI_Connect(0, true);
    qvDIControllerDesc xinput_twin = Controller(1, 0x028E045Eu);
    xinput_twin.isXInput = true;
    StartWith({xinput_twin, Controller(2, kGenericWord, {qvDIAxis::Z, qvDIAxis::Rz})});

    // Keyboard, mouse, XInput pad and generic controller make 4; a fifth record would be the twin.
    // It is an ASSERT because the lines below read Record(3).
    ASSERT_EQ(qv_Input_State().recordCount, 4u) << "the XInput pad is not listed a second time";
    EXPECT_EQ(Record(2).kind, IDT_XINPUT);
    QV::InputDeviceRecord& pad = Record(3);
    EXPECT_EQ(pad.kind, IDT_PC_JOYPAD);
    EXPECT_TRUE(pad.instanceGuid == Instance(2));
    // Masked to two bits, so whatever else the set-up puts in the flags does not matter to this
    // check.
    EXPECT_EQ(pad.flags & (kQvInputFlagActive | kQvInputFlagCreated), kQvInputFlagActive | kQvInputFlagCreated);
    EXPECT_FALSE(pad.flags & kQvInputFlagKnownLayout);
    EXPECT_EQ(pad.productWord, kGenericWord);
    EXPECT_STREQ(pad.productName, "Test Controller");
    EXPECT_STREQ(qv_Control_GetDeviceProductName(3), "Test Controller");
    EXPECT_FLOAT_EQ(pad.emulationRate, 2.0f);
    EXPECT_FLOAT_EQ(pad.repeatDelay, 0.2f);
    EXPECT_FLOAT_EQ(pad.repeatInterval, 0.1f);
    EXPECT_EQ(pad.diDevice->GetCooperativeFlags(), QVDISCL_EXCLUSIVE | QVDISCL_FOREGROUND);
    EXPECT_EQ(pad.diCaps.dwButtons, 12u);
    EXPECT_EQ(pad.diCaps.dwPOVs, 1u);
    for (int axis = 0; axis < kQvControllerAxes; ++axis) {
        // X and Y are 0 and 1 and every test controller has them; Z is 2 and Rz is 5, the two
        // asked for above. Axes 3 and 4 were not named, so their entries have to stay null.
        const bool present = axis == 0 || axis == 1 || axis == 2 || axis == 5;
        EXPECT_EQ(pad.axisNames[axis] != nullptr, present) << "axis " << axis;
    }
    std::int32_t low = 0;
    std::int32_t high = 0;
    // The set-up asks the device for the full signed 16-bit range. The layouts rely on it: a raw
    // 32767 becomes 1.0 on a channel.
    ASSERT_TRUE(pad.diDevice->GetRange(0x100 + static_cast<int>(qvDIAxis::Rz), &low, &high));
    EXPECT_EQ(low, -32768);
    EXPECT_EQ(high, 32767);

    // Listing again finds nothing new.
    EXPECT_FALSE(qv_InputPC_EnumerateControllers());
    EXPECT_EQ(qv_Input_State().recordCount, 4u);
}

TEST_F(PcControllers, ProductPropertiesThatAreMissingOrTooLongAreKeptSafe) {
    // The description holds a bare pointer into this string, so the string has to outlive the
    // listing that reads the name.
    const std::u16string long_name(300, u'W');
    qvDIControllerDesc wordy = Controller(1, kGenericWord);
    wordy.name = long_name.c_str();
    qvDIControllerDesc silent = Controller(2, kGenericWord);
    silent.reportsVidPid = false;
    silent.name = nullptr;
    StartWith({wordy, silent});

    // 300 characters are cut to 259. Reading the field as a C string also shows that the cut name
    // is still terminated.
    EXPECT_EQ(std::string(Record(2).productName), std::string(259, 'W'));
    EXPECT_EQ(Record(3).kind, IDT_PC_JOYPAD) << "the set-up goes on without the properties";
    // A controller that does not report its ids gets the word 0, so it matches no known product
    // but is still listed as a joypad.
    EXPECT_EQ(Record(3).productWord, 0u);
    EXPECT_STREQ(Record(3).productName, "");
}

// The keyboard and mouse take 2 of the 16 records, which leaves 14 for the 20 controllers: numbers
// 0 to 13 get in and 14 to 19 are left out.
TEST_F(PcControllers, AFullTableStopsTheListing) {
    for (std::uint32_t n = 0; n < 20; ++n) qvDI_Controller_Plug(Controller(n, kGenericWord));
    qv_Input_Init();
    EXPECT_EQ(qv_Input_State().recordCount, 16u);
    EXPECT_EQ(Record(15).kind, IDT_PC_JOYPAD);
    // Controllers are listed in the order they were plugged in, so number n sits in record n + 2,
    // and the last record, 15, holds number 13.
    EXPECT_TRUE(Record(15).instanceGuid == Instance(13));
}

// One controller shape and what the generic layout should make of it. The axes are those beyond X
// and Y. An initializer_list is only a view of its values, so cases have to be written in place in
// the array, not built in a helper and returned.
struct GenericCase {
    const char* what;
    std::uint32_t buttons;
    std::initializer_list<qvDIAxis> axes;
    bool dpad_from_buttons;
    std::uint32_t no_right_flags;
};

// Buttons carry the d-pad at 15 buttons but not at 14, so the first two cases sit on either side
// of that limit. The other two take away right-stick axes and expect the matching no-right flags.
TEST_F(PcControllers, TheGenericLayoutAdaptsToTheControllersShape) {
    const GenericCase cases[] = {
        {"15 buttons and a hat", 15, {qvDIAxis::Rx, qvDIAxis::Ry}, true, 0},
        {"14 buttons and a hat", 14, {qvDIAxis::Rx, qvDIAxis::Ry}, false, 0},
        {"Z without Rz", 12, {qvDIAxis::Z}, false, kQvInputFlagNoRightY},
        {"no right-stick axes", 12, {}, false, kQvInputFlagNoRightX | kQvInputFlagNoRightY},
    };
    for (const GenericCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Without the reset the previous case's controller would still be plugged in, and
        // Record(2) could be that one instead of this one.
        qvDI_Controllers_Reset();
        StartWith({Controller(1, kGenericWord, c.axes, c.buttons)});
        QV::InputDeviceRecord& pad = Record(2);
        qvDIJoyState2 state = qvDI_RestState();
        // Both possible d-pad sources are held at once but point different ways, so one state
        // serves all the cases: right means the buttons were read, up means the hat was. 0x80 is
        // DirectInput's mark for a pressed button.
        state.rgbButtons[13] = 0x80;  // right, when the buttons carry the d-pad
        state.rgdwPOV[0] = 0;         // up, when the hat does
        state.lRx = 32767;
        state.lRy = 32767;
        state.lZ = 32767;
        SetState(1, state);
        Tick();
        // From buttons, right sets both its direction channel and the d-pad's X axis channel. The
        // 8-way hats in the tests below set the direction alone.
        EXPECT_EQ(Down(pad, kQvChannelDpadRight), c.dpad_from_buttons);
        EXPECT_EQ(Down(pad, kQvChannelDpadX), c.dpad_from_buttons);
        EXPECT_EQ(Down(pad, kQvChannelDpadUp), !c.dpad_from_buttons);
        EXPECT_EQ(pad.flags & (kQvInputFlagNoRightX | kQvInputFlagNoRightY), c.no_right_flags);
        // Right stick: full right from Rx or Z; Y down from Ry, and 0 without it.
        EXPECT_FLOAT_EQ(pad.values[kQvChannelRightStickX], (c.no_right_flags & kQvInputFlagNoRightX) ? 0.0f : 1.0f);
        // Raw Y grows downwards and the channel grows upwards, so a raw 32767 reads as -1. A
        // controller with Z but no Rz has an X and no Y, so either no-right flag means 0 here,
        // even though the state holds a full lRy.
        EXPECT_FLOAT_EQ(pad.values[kQvChannelRightStickY], c.no_right_flags ? 0.0f : -1.0f);

        // Hat angles are in hundredths of a degree, so 4500 is 45 degrees, between up and right.
        // Only the 14-button case reaches this, and none of the four channels may go down.
        if (!c.dpad_from_buttons && c.buttons == 14) {
            state.rgdwPOV[0] = 4500;  // the cardinal hat ignores diagonals
            SetState(1, state);
            Tick();
            for (int channel : {kQvChannelDpadUp, kQvChannelDpadRight, kQvChannelDpadY, kQvChannelDpadX}) {
                EXPECT_FALSE(Down(pad, channel)) << channel;
            }
        }
    }
}

// One Z axis serves both triggers: the positive half is L2 and the negative half R2. The test
// first goes round the hat, then steps Z through a tiny pull, half a pull and the opposite half.
TEST_F(PcControllers, TheZTriggerPadSplitsItsZAxisAndReadsAnEightWayHat) {
    StartWith({Controller(1, kQvPadZTrigger1, {qvDIAxis::Z, qvDIAxis::Rx, qvDIAxis::Ry})});
    QV::InputDeviceRecord& pad = Record(2);
    EXPECT_TRUE(pad.flags & kQvInputFlagKnownLayout);

    // The hat's angle runs clockwise from up in hundredths of a degree. 4500 lies between up and
    // right and 22500 between down and left, so each gives two directions; the centred value gives
    // none.
    struct HatCase {
        std::uint32_t pov;
        bool up, right, down, left;
    };
    for (const HatCase& c : {HatCase{4500, true, true, false, false}, HatCase{QVDI_POV_CENTRED, false, false, false, false},
                             HatCase{22500, false, false, true, true}, HatCase{0, true, false, false, false}}) {
        // Each round starts from a fresh rest state, so nothing but the hat differs between
        // rounds.
        qvDIJoyState2 state = qvDI_RestState();
        state.rgdwPOV[0] = c.pov;
        SetState(1, state);
        Tick();
        SCOPED_TRACE(c.pov);
        EXPECT_EQ(Down(pad, kQvChannelDpadUp), c.up);
        EXPECT_EQ(Down(pad, kQvChannelDpadRight), c.right);
        EXPECT_EQ(Down(pad, kQvChannelDpadDown), c.down);
        EXPECT_EQ(Down(pad, kQvChannelDpadLeft), c.left);
        EXPECT_FALSE(Down(pad, kQvChannelDpadY)) << "the 8-way hat sets the direction only";
    }

    qvDIJoyState2 state = qvDI_RestState();
    // 100 of 32767 is too small a pull to count. The value has to be exactly 0 in the float and
    // the word form, not the 0.003 that the division would give.
    state.lZ = 100;
    SetState(1, state);
    Tick();
    EXPECT_FALSE(Down(pad, kQvChannelShoulderL2));
    EXPECT_EQ(pad.values[kQvChannelShoulderL2], 0.0f);
    EXPECT_EQ(pad.values16[kQvChannelShoulderL2], 0);

    state.lZ = 16384;
    state.rgbButtons[2] = 0x80;
    state.rgbButtons[3] = 0x80;
    SetState(1, state);
    Tick();
    EXPECT_TRUE(Down(pad, kQvChannelShoulderL2));
    EXPECT_FLOAT_EQ(pad.values[kQvChannelShoulderL2], 16384.0f / 32767.0f);
    // The word is allowed to be one off because it may be rounded on its way from the float.
    EXPECT_NEAR(pad.values16[kQvChannelShoulderL2], 16384, 1) << "the word form agrees with the float";
    EXPECT_FALSE(Down(pad, kQvChannelShoulderR2));
    EXPECT_TRUE(Down(pad, kQvChannelButtonD)) << "button 2";
    EXPECT_TRUE(Down(pad, kQvChannelButtonC)) << "button 3";

    // Flipping the sign moves the whole pull to the other trigger. L2 has to drop from about 0.5
    // to 0 in the same update, or both triggers would seem to be pulled.
    state.lZ = -16384;
    SetState(1, state);
    Tick();
    EXPECT_TRUE(Down(pad, kQvChannelShoulderR2));
    EXPECT_FALSE(Down(pad, kQvChannelShoulderL2));
    EXPECT_EQ(pad.values[kQvChannelShoulderL2], 0.0f);
}

// On a wheel the Y and Rz axes are pedals. Y at 24576 is a light pull of L2, while Rz one step
// lower, at 24575, is not yet a pull of R2.
TEST_F(PcControllers, TheWheelSteersWithXAndReadsItsPedals) {
    StartWith({Controller(1, kQvWheel1, {qvDIAxis::Rz}, 20)});
    QV::InputDeviceRecord& pad = Record(2);
    EXPECT_FALSE(pad.flags & kQvInputFlagKnownLayout);
    qvDIJoyState2 state = qvDI_RestState();
    state.lX = -32767;
    state.lY = 24576;
    state.lRz = 24575;
    state.rgbButtons[15] = 0x80;
    state.rgbButtons[12] = 0x80;
    SetState(1, state);
    Tick();
    EXPECT_FLOAT_EQ(pad.values[kQvChannelLeftStickX], -1.0f);
    EXPECT_TRUE(Down(pad, kQvChannelLeftStickLeft));
    // lY is far from 0 here, but it feeds a pedal, so the stick's Y channel must not pick it up.
    EXPECT_EQ(pad.values[kQvChannelLeftStickY], 0.0f) << "a wheel has no Y";
    EXPECT_TRUE(Down(pad, kQvChannelShoulderL2));
    EXPECT_FLOAT_EQ(pad.values[kQvChannelShoulderL2], 32.0f / 255.0f);
    // The pull of 32 out of 255 is stored in three forms: the float 32/255, a byte with half the
    // number, 16, and a word with the number repeated seven bits up, 32 + 4096 = 4128.
    EXPECT_EQ(pad.values8[kQvChannelShoulderL2], 16);
    EXPECT_EQ(pad.values16[kQvChannelShoulderL2], 32 | (32 << 7));
    EXPECT_FALSE(Down(pad, kQvChannelShoulderR2));
    EXPECT_EQ(pad.values[kQvChannelShoulderR2], 0.0f);
    EXPECT_TRUE(Down(pad, kQvChannelCustom1));
    EXPECT_TRUE(Down(pad, kQvChannelCustom5));

    // Its hat is an 8-way d-pad: near a diagonal two directions, and never the axis channel.
    state = qvDI_RestState();
    // 135 degrees points between right and down, so both of those go down and their opposites stay
    // up.
    state.rgdwPOV[0] = 13500;
    SetState(1, state);
    Tick();
    EXPECT_TRUE(Down(pad, kQvChannelDpadRight));
    EXPECT_TRUE(Down(pad, kQvChannelDpadDown));
    EXPECT_FALSE(Down(pad, kQvChannelDpadUp));
    EXPECT_FALSE(Down(pad, kQvChannelDpadLeft));
    EXPECT_FALSE(Down(pad, kQvChannelDpadX));
}

// One row per check: the product word that selects the layout, the raw button's index, and the
// channel that button should press.
struct ButtonCase {
    std::uint32_t word;
    int button;
    int channel;
};

// Buttons with the same number mean different things on different products. Button 6, for
// instance, is R2 on the axis d-pad pad and start on the shoulder-button pad. Each row holds one
// button and looks for its channel.
TEST_F(PcControllers, EachLayoutPutsItsButtonsOnItsOwnChannels) {
    const ButtonCase cases[] = {
        {kGenericWord, 3, kQvChannelButtonD},           {kGenericWord, 4, kQvChannelShoulderL2},
        {kQvPadButtonDpad, 0, kQvChannelButtonC},      {kQvPadButtonDpad, 14, kQvChannelDpadDown},
        {kQvPadAnalogueTriggers, 0, kQvChannelButtonD}, {kQvPadAnalogueTriggers, 5, kQvChannelShoulderR1},
        {kQvPadAxisDpad, 10, kQvChannelButtonSelect},  {kQvPadAxisDpad, 6, kQvChannelShoulderR2},
        {kQvPadShoulderButtons, 10, kQvChannelShoulderL1}, {kQvPadShoulderButtons, 6, kQvChannelButtonStart},
        {kQvPadCardinalHat, 8, kQvChannelButtonStart},  {kQvWheel2, 18, kQvChannelCustom1 + 1},
    };
    for (const ButtonCase& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.word << " button " << std::dec << c.button);
        qvDI_Controllers_Reset();
        // Every case reports 20 buttons, so the highest index in the table, 18, exists on each
        // controller.
        StartWith({Controller(1, c.word, {}, 20)});
        qvDIJoyState2 state = qvDI_RestState();
        state.lRz = 1000;  // the axis d-pad pad's shoulders rest
        state.rgbButtons[c.button] = 0x80;
        SetState(1, state);
        Tick();
        EXPECT_TRUE(Down(Record(2), c.channel));
        EXPECT_TRUE(Bit(Record(2).pressedBits, c.channel));
    }
}

// A trigger on this pad has two sources: a button says whether it is down and an axis says how
// far. The axis counts only while the button is held, so L2 with button 6 reads 1.0, and R2 with a
// full lRy but no button reads 0.
TEST_F(PcControllers, TheAnalogueTriggerPadReadsItsTriggersFromRxAndRy) {
    StartWith({Controller(1, kQvPadAnalogueTriggers, {qvDIAxis::Z, qvDIAxis::Rx, qvDIAxis::Ry, qvDIAxis::Rz})});
    QV::InputDeviceRecord& pad = Record(2);
    qvDIJoyState2 state = qvDI_RestState();
    state.rgbButtons[6] = 0x80;
    state.lRx = 32767;   // full pull: 255
    state.lRy = 32767;   // R2 not down: no value
    state.lZ = -32768;   // the right stick's X from Z
    SetState(1, state);
    Tick();
    EXPECT_TRUE(Down(pad, kQvChannelShoulderL2));
    EXPECT_FLOAT_EQ(pad.values[kQvChannelShoulderL2], 1.0f);
    EXPECT_EQ(pad.values[kQvChannelShoulderR2], 0.0f);
    // Dividing -32768 by 32767 would give slightly less than -1, outside the float comparison's
    // tolerance; the channel has to end at -1.
    EXPECT_FLOAT_EQ(pad.values[kQvChannelRightStickX], -1.0f);
}

// Calibration takes whatever the sticks read at that moment as their centre, so every stick has to
// be at rest when it is called. The three pads here show the three outcomes: both sticks, the left
// stick only, and none.
TEST_F(PcControllers, CalibrationTakesTheRestPositions) {
    qvXI_Connect(0, true);
    StartWith({Controller(1, kGenericWord, {qvDIAxis::Rx, qvDIAxis::Ry}),
               Controller(2, kQvPadAxisDpad, {qvDIAxis::Rx, qvDIAxis::Rz})});
    QV::InputDeviceRecord& xpad = Record(2);
    QV::InputDeviceRecord& pad = Record(3);
    QV::InputDeviceRecord& axis_pad = Record(4);
    qvDIJoyState2 rest = qvDI_RestState();
    rest.lX = 16000;
    rest.lY = -16000;
    rest.lRx = 12000;
    rest.lRy = 20000;
    SetState(1, rest);
    // Set after controller 1 has been given its state, so this value reaches controller 2 alone.
    rest.lRz = 1000;
    SetState(2, rest);
    Tick();
    // Makes sure there is something to calibrate away; without it the zeros below could come from
    // sticks that were centred all along.
    EXPECT_GT(pad.values[kQvChannelLeftStickX], 0.0f) << "off-centre before calibration";

    qv_Control_CalibratePads();
    Tick();
    for (int channel : {kQvChannelLeftStickX, kQvChannelLeftStickY, kQvChannelRightStickX, kQvChannelRightStickY}) {
        EXPECT_EQ(pad.values[channel], 0.0f) << channel;
    }
    EXPECT_EQ(axis_pad.values[kQvChannelLeftStickX], 0.0f);
    // The flags are 0 or 1, so a sum of 2 means both left-stick axes have a centre. Entries 0 and
    // 1 belong to the left stick, 2 and 3 to the right.
    EXPECT_EQ(axis_pad.centreOffsetOn[0] + axis_pad.centreOffsetOn[1], 2);
    EXPECT_EQ(axis_pad.centreOffsetOn[2] + axis_pad.centreOffsetOn[3], 0) << "the axis d-pad pad: left stick only";
    // The raw Y was -16000 and the stored centre is 16000: Y is kept with its sign turned, in the
    // direction the channel uses.
    EXPECT_EQ(axis_pad.centreOffsets[1], 16000);
    for (std::uint8_t on : xpad.centreOffsetOn) EXPECT_EQ(on, 0) << "XInput pads keep no rest positions";
}

TEST_F(PcControllers, LostInputIsAcquiredAgainAndOtherFailuresKeepTheValues) {
    StartWith({Controller(1, kGenericWord)});
    QV::InputDeviceRecord& pad = Record(2);
    qvDIJoyState2 state = qvDI_RestState();
    state.lX = 32767;
    state.rgbButtons[0] = 0x80;
    SetState(1, state);
    Tick();
    ASSERT_TRUE(Down(pad, kQvChannelButtonA));
    // Read after the first update because the device has been acquired by then. The check below
    // then measures just the one extra acquire caused by the loss.
    const std::uint32_t acquired = pad.diDevice->GetAcquireCount();

    // Another application took the controller: acquired again and read in the same frame.
    qvDI_Controller_LoseInput(Instance(1));
    // A lost device costs no frame: within this one update it is acquired again and read, so the
    // held button does not flicker up.
    Tick();
    EXPECT_EQ(pad.diDevice->GetAcquireCount(), acquired + 1);
    EXPECT_TRUE(Down(pad, kQvChannelButtonA));

    // Any other failure: nothing is down, the values are last frame's.
    qvDI_Controller_FailPolls(Instance(1), QVDIERR_GENERIC, 1);
    Tick();
    EXPECT_FALSE(Down(pad, kQvChannelButtonA));
    EXPECT_FLOAT_EQ(pad.values[kQvChannelLeftStickX], 1.0f);
    Tick();
    EXPECT_TRUE(Down(pad, kQvChannelButtonA)) << "read again the next frame";
}

// Counts the graphics lock's uses, and what the controller's record looked like inside it.
struct LockSpy {
    // The lock is installed as plain function pointers, which carry no object, so the counts have
    // to be static. They outlive a test and must be set to 0 before each use.
    static inline int locks = 0;
    static inline int unlocks = 0;
    static void Lock() { ++locks; }
    static int Unlock() {
        ++unlocks;
        return 0;
    }
    // The lock counts as held while there has been one more Lock than Unlock.
    static bool Held() { return locks > unlocks; }
};

// Controllers 1 and 2 sit in records 2 and 3. Unplugging the first checks the release under the
// lock and the closing of the gap; plugging it in again checks that it is added at the end.
TEST_F(PcControllers, AnUnpluggedControllerIsReleasedUnderTheGraphicsLockAndRemoved) {
    StartWith({Controller(1, kGenericWord, {qvDIAxis::Z}), Controller(2, kGenericWord)});
    ASSERT_EQ(qv_Input_State().recordCount, 4u);
    const qvJobsGraphicsLock spy = {LockSpy::Lock, LockSpy::Unlock, LockSpy::Held};
    qv_Jobs_SetGraphicsLock(&spy);
    // Zeroed after the spy is in place and before the unplugging, so the counts cover the removal
    // alone.
    LockSpy::locks = LockSpy::unlocks = 0;

    qvDI_Controller_Unplug(Instance(1));
    EXPECT_TRUE(qv_Input_IsControllerDetached(2));
    EXPECT_FALSE(qv_Input_IsControllerDetached(3));
    EndFrameAfterDeviceChange();
    // The spy is a local, so it is taken out before the next ASSERT, which could leave the test
    // with the lock pointing at a dead object.
    qv_Jobs_SetGraphicsLock(nullptr);

    EXPECT_EQ(LockSpy::locks, 1);
    EXPECT_EQ(LockSpy::unlocks, 1);
    ASSERT_EQ(qv_Input_State().recordCount, 3u);
    EXPECT_TRUE(Record(2).instanceGuid == Instance(2)) << "the later controller moved down";
    // A moved record has its index rewritten to match its new place. Code that kept the old index,
    // 3, would now find an empty record.
    EXPECT_EQ(Record(2).index, 2);
    // The record freed at the end is emptied, device pointer included, so nothing is left to
    // release a second time.
    EXPECT_EQ(Record(3).kind, IDT_NOT_CONNECTED);
    EXPECT_EQ(Record(3).diDevice, nullptr);

    // Plugged in again, it comes back at the end.
    qvDI_Controller_Plug(Controller(1, kGenericWord, {qvDIAxis::Z}));
    EndFrameAfterDeviceChange();
    ASSERT_EQ(qv_Input_State().recordCount, 4u);
    EXPECT_TRUE(Record(3).instanceGuid == Instance(1));
    EXPECT_EQ(Record(3).kind, IDT_PC_JOYPAD);
}

// A controller whose set-up stops half way keeps its record and its active flag, but its kind
// stays not connected. That kind is what sets it apart from a readable controller.
TEST_F(PcControllers, AControllerThatRefusesItsDataFormatIsNeverRead) {
    qvDIControllerDesc refusing = Controller(1, kGenericWord);
    refusing.refusesDataFormat = true;
    StartWith({refusing, Controller(2, kGenericWord)});
    QV::InputDeviceRecord& pad = Record(2);
    EXPECT_EQ(pad.kind, IDT_NOT_CONNECTED);
    EXPECT_TRUE(pad.flags & kQvInputFlagActive);
    qvDIJoyState2 state = qvDI_RestState();
    state.rgbButtons[0] = 0x80;
    // Its button is held too, so reading it by mistake would show up as a down bit. Controller 2
    // gets the same state and proves that the neighbour is still read.
    SetState(1, state);
    SetState(2, state);
    Tick();
    EXPECT_FALSE(Down(pad, kQvChannelButtonA));
    EXPECT_EQ(pad.diDevice->GetAcquireCount(), 0u);
    EXPECT_TRUE(Down(Record(3), kQvChannelButtonA));

    // When the table is compacted the half-set-up record goes with its device; the next listing tries again.
    qvDI_Controller_Unplug(Instance(2));
    EndFrameAfterDeviceChange();
    // There were 4 records. The unplugged controller 2 goes, and so does the half-set-up record;
    // the listing then adds controller 1 again, which makes keyboard, mouse and one more.
    EXPECT_EQ(qv_Input_State().recordCount, 3u);
    EXPECT_TRUE(Record(2).instanceGuid == Instance(1));
    EXPECT_EQ(Record(2).kind, IDT_NOT_CONNECTED) << "set up again, refused again";
}

}  // namespace qv_pc_controllers_test

namespace qv_pc_controllers_test {

// Whether a product is an XInput pad is looked up in the system's device list. When that list
// cannot be had the answer is no, so the pad is listed through DirectInput instead of being lost.
TEST_F(PcControllers, WithoutTheSystemsDeviceListEveryControllerCountsAsDirectInput) {
    qvDIControllerDesc twin = Controller(1, 0x028E045Eu);
    twin.isXInput = true;
    qvDI_Controller_Plug(twin);
    EXPECT_TRUE(qv_InputPC_IsXInputProduct(qvDI_ProductGuid(0x045E, 0x028E)));
    // The maker's id is not enough: vendor and product both have to match.
    EXPECT_FALSE(qv_InputPC_IsXInputProduct(qvDI_ProductGuid(0x045E, 0x02A1))) << "another product of the maker";
    qvDI_SetDeviceListAvailable(false);
    EXPECT_FALSE(qv_InputPC_IsXInputProduct(qvDI_ProductGuid(0x045E, 0x028E)));
    qv_Input_Init();
    // No pad was connected through XInput here, so the first record after the mouse goes to the
    // twin.
    EXPECT_EQ(Record(2).kind, IDT_PC_JOYPAD);
}

}  // namespace qv_pc_controllers_test

// The PC device layer's XInput pads (finding, reading, motors, hot plug) and the window's mouse messages.
namespace qv_pc_pads_test {

using qv_input_test::FakeClock;

// Pads are plugged in by XInput user slot but read by table index. The keyboard and mouse come
// first, so a single pad in slot 0 is Record(2).
class PcPads : public qv_input_test::InputTest {
protected:
    // Plugs pads in and builds the table again, as the display's set-up does.
    static void StartWithPads(std::initializer_list<int> users) {
        for (int user : users) qvXI_Connect(user, true);
        qv_Input_Init();
    }
    static QV::InputDeviceRecord& Record(int index) { return *qv_Input_GetRecord(index); }
    static void SetPad(int user, std::uint16_t buttons, std::uint8_t left = 0, std::uint8_t right = 0) {
        // The whole pad state is replaced, with the sticks centred, so any button left out of a
        // call is released by it.
        qvXInputGamepad pad{};
        pad.buttons = buttons;
        pad.leftTrigger = left;
        pad.rightTrigger = right;
        qvXI_SetGamepad(user, pad);
    }
    // What the end of a frame does after the window heard of a device change.
    static void EndFrameAfterDeviceChange() {
        qv_Window_Proc(nullptr, QVWIN_WM_DEVICECHANGE, QVWIN_DBT_DEVNODES_CHANGED, 0);
        ASSERT_TRUE(qv_System_IsDeviceChanged());
        qv_InputPC_Reenumerate();
    }
};

TEST_F(PcPads, TheTableHoldsTheKeyboardTheMouseThenThePadsByUserSlot) {
    StartWithPads({2, 0});
    EXPECT_EQ(qv_Input_State().recordCount, 4u);
    EXPECT_EQ(Record(0).kind, IDT_KEYBOARD);
    EXPECT_EQ(Record(1).kind, IDT_MOUSE);
    EXPECT_TRUE(Record(1).flags & kQvInputFlagWindowMode) << "the mouse follows the system cursor";
    for (int index : {2, 3}) {
        EXPECT_EQ(Record(index).kind, IDT_XINPUT);
        EXPECT_TRUE(Record(index).flags & kQvInputFlagActive);
    }
    // Slot 2 was plugged in first, yet slot 0 comes first in the table: the order is by user slot,
    // not by time of arrival.
    EXPECT_EQ(Record(2).xinputUser, 0);
    EXPECT_EQ(Record(3).xinputUser, 2);
}

TEST_F(PcPads, ButtonsTriggersAndSticksBecomeChannels) {
    StartWithPads({0});
    QV::InputDeviceRecord& pad = Record(2);
    // The two triggers sit on either side of the threshold: 30 reads as no pull at all, 31 as
    // 31/255 with no threshold taken off.
    SetPad(0, QVXI_GAMEPAD_A | QVXI_GAMEPAD_X | QVXI_GAMEPAD_Y, 30, 31);
    Tick();
    EXPECT_FALSE(Bit(pad.downBits, kQvChannelShoulderL2)) << "30 is the threshold";
    EXPECT_EQ(pad.values[kQvChannelShoulderL2], 0.0f);
    EXPECT_TRUE(Bit(pad.downBits, kQvChannelShoulderR2));
    EXPECT_FLOAT_EQ(pad.values[kQvChannelShoulderR2], 31.0f / 255.0f);
    // As on the wheel, the byte holds half the number, rounded down from 15.5 to 15, and the word
    // holds 31 + 3968 = 3999.
    EXPECT_EQ(pad.values8[kQvChannelShoulderR2], 15);
    EXPECT_EQ(pad.values16[kQvChannelShoulderR2], 31 | (31 << 7));
    EXPECT_TRUE(Bit(pad.downBits, kQvChannelButtonA));
    EXPECT_TRUE(Bit(pad.downBits, kQvChannelButtonD)) << "X";
    EXPECT_TRUE(Bit(pad.downBits, kQvChannelButtonC)) << "Y";
    EXPECT_FALSE(Bit(pad.downBits, kQvChannelButtonB));
    EXPECT_EQ(pad.values16[kQvChannelButtonA], 1);
    EXPECT_TRUE(Bit(pad.pressedBits, kQvChannelButtonA));

    qvXInputGamepad stick{};
    stick.thumbLX = 32767;
    // XInput's Y grows upwards, so a negative value is down. DirectInput's raw Y runs the other
    // way, which is why the two readers treat the sign differently.
    stick.thumbRY = -32767;
    qvXI_SetGamepad(0, stick);
    Tick();
    EXPECT_FLOAT_EQ(pad.values[kQvChannelLeftStickX], 1.0f);
    EXPECT_TRUE(Bit(pad.downBits, kQvChannelLeftStickRight));
    EXPECT_TRUE(Bit(pad.downBits, kQvChannelRightStickDown));
    // The new state was zeroed before its sticks were set, so button A, held in the last update,
    // is released here.
    EXPECT_FALSE(Bit(pad.downBits, kQvChannelButtonA));
}

// The table changes only when a device change is handled. Between frames a lost pad merely turns
// inactive and keeps its record, so indices stay valid while a frame is running.
TEST_F(PcPads, PadsPluggedInOrOutChangeTheTableAtTheEndOfTheFrame) {
    qv_Input_InstallEngineHooks();
    StartWithPads({0});
    qv_Control_AssignDefaultDevices();
    qvXI_Connect(1, true);
    Tick();
    EXPECT_EQ(qv_Input_State().recordCount, 3u) << "nothing before the device change";
    EndFrameAfterDeviceChange();
    ASSERT_EQ(qv_Input_State().recordCount, 4u);
    EXPECT_EQ(Record(3).xinputUser, 1);
    // A slot's mask has one bit per table index, so the pad in record 3 is bit 3.
    EXPECT_TRUE(qv_Control_GetSlotMask(5, kQvControlPad) & (1 << 3)) << "the slots see the new pad";

    qvXI_Connect(0, false);
    Tick();
    EXPECT_FALSE(Record(2).flags & kQvInputFlagActive) << "the next read notices";
    EXPECT_EQ(Record(2).kind, IDT_XINPUT);
    EXPECT_TRUE(qv_Input_IsPadDisconnected(2));
    EndFrameAfterDeviceChange();
    ASSERT_EQ(qv_Input_State().recordCount, 3u);
    // User 1's pad has moved from record 3 to record 2, so its index changed while its XInput slot
    // did not.
    EXPECT_EQ(Record(2).xinputUser, 1);
    EXPECT_EQ(Record(2).index, 2);
    EXPECT_EQ(Record(3).kind, IDT_NOT_CONNECTED);
    qv_Input_RemoveEngineHooks();
}

// Two neighbours lost together are the awkward case: a loop that steps on after removing record 0
// would skip the pad that has just moved into its place.
TEST_F(PcPads, AdjacentLostRecordsGoTogetherAndThePointersFollow) {
    // The table is emptied and filled by hand because Init puts the keyboard and mouse first. Here
    // they stand behind the pads, at 2 and 3, so that the removal has to move them.
    qv_Input_ResetState();
    qvInputState& state = qv_Input_State();
    for (int user : {0, 1}) {
        qvXI_Connect(user, true);
        QV::InputDeviceRecord* pad = qv_InputPC_TakeRecord();
        pad->kind = IDT_XINPUT;
        pad->xinputUser = static_cast<std::uint16_t>(user);
        pad->flags = kQvInputFlagActive;
    }
    state.keyboard = qv_InputPC_TakeRecord();
    state.keyboard->kind = IDT_KEYBOARD;
    state.mouse = qv_InputPC_TakeRecord();
    state.mouse->kind = IDT_MOUSE;
    qvXI_Connect(0, false);
    qvXI_Connect(1, false);
    ASSERT_TRUE(qv_InputPC_CheckLostDevices());
    qv_InputPC_RemoveLostDevices();
    EXPECT_EQ(state.recordCount, 2u);
    // The keyboard moves from record 2 to 0 and the mouse from 3 to 1. The state's own pointers
    // have to move along, or they would point at emptied records.
    EXPECT_EQ(state.keyboard, &Record(0));
    EXPECT_EQ(state.mouse, &Record(1));
    EXPECT_EQ(Record(0).kind, IDT_KEYBOARD);
    EXPECT_EQ(Record(1).index, 1);
    for (int i = 2; i < kQvInputRecords; ++i) EXPECT_EQ(Record(i).kind, IDT_NOT_CONNECTED) << i;
}

TEST_F(PcPads, AFullTableTakesNoFurtherPad) {
    // A taken record needs a kind, or it would still look unconnected. Fourteen of them fill
    // indices 2 to 15.
    for (int i = 2; i < kQvInputRecords; ++i) qv_InputPC_TakeRecord()->kind = IDT_PAD;
    qvXI_Connect(3, true);
    EXPECT_FALSE(qv_InputPC_EnumerateControllers());
    EXPECT_EQ(qv_Input_State().recordCount, 16u);
}

// A dropped stop would leave a motor running, so a stop is repeated until the pad takes it. Any
// other request is given up after a single wait.
TEST_F(PcPads, MotorsStopEvenOnABusyPadButOtherRequestsAreDropped) {
    StartWithPads({0});
    FakeClock::sleeps.clear();
    qv_Input_SetRumbleBoth(2, 0.5f);
    // Half of 65535 is 32767.5, cut to a whole speed.
    EXPECT_EQ(qvXI_GetVibration(0).leftMotorSpeed, 32767);
    EXPECT_EQ(qvXI_GetVibration(0).rightMotorSpeed, 32767);

    qvXI_SetBusyCalls(0, 5);
    const int calls = qvXI_GetSetStateCalls(0);
    qv_Input_SetRumble(2, 0.0f, 0.0f);
    EXPECT_EQ(FakeClock::sleeps, (std::vector<std::uint32_t>{1, 1, 1, 1, 1}));
    // Five busy answers and the one that gets through make 6 calls, with a wait of 1 ms after each
    // busy one.
    EXPECT_EQ(qvXI_GetSetStateCalls(0) - calls, 6);
    EXPECT_EQ(qvXI_GetVibration(0).leftMotorSpeed, 0);

    FakeClock::sleeps.clear();
    qvXI_SetBusyCalls(0, 5);
    qv_Input_SetRumble(2, 1.0f, 0.25f);
    EXPECT_EQ(FakeClock::sleeps.size(), 1u);
    EXPECT_EQ(qvXI_GetVibration(0).leftMotorSpeed, 0) << "dropped";

    // The control wrapper sets the motors of every pad of a slot at once, past the request table.
    qvXI_Connect(1, true);
    // Clears what is left of the five busy answers, so they cannot hold up the slot's request.
    qvXI_SetBusyCalls(0, 0);
    qv_InputPC_EnumerateControllers();
    qv_Control_AssignDefaultDevices();
    qv_Control_SetSlotPadMotors(0, 0.5f);
    for (int user : {0, 1}) {
        EXPECT_EQ(qvXI_GetVibration(user).leftMotorSpeed, 32767) << user;
        EXPECT_EQ(qvXI_GetVibration(user).rightMotorSpeed, 32767) << user;
    }
    // Slot 16 is one past the last. The request is for 0, so a motor still at 32767 shows that it
    // was ignored.
    qv_Control_SetSlotPadMotors(16, 0.0f);
    EXPECT_EQ(qvXI_GetVibration(1).leftMotorSpeed, 32767) << "slots are 0-15";

    // Anything but a connected XInput pad has no motors.
    const int before = qvXI_GetSetStateCalls(0);
    // Record 0 is the keyboard and 99 lies outside the table. Neither may reach a pad, so the call
    // count has to stay the same.
    qv_Input_SetRumble(0, 1.0f, 1.0f);
    qv_Input_SetRumble(99, 1.0f, 1.0f);
    EXPECT_EQ(qvXI_GetSetStateCalls(0), before);
}

TEST_F(PcPads, MouseMessagesCountOnlyWhileTheMouseFollowsTheSystemCursor) {
    qv_Input_InstallEngineHooks();
    QV::InputDeviceRecord& mouse = *qv_Input_GetMouseRecord();
    // The wheel's turn travels in the message's high word, 120 to a step, so 240 is two steps.
    qv_Window_Proc(nullptr, QVWIN_WM_MOUSEWHEEL, static_cast<qvWinWPARAM>(240) << 16, 0);
    EXPECT_EQ(mouse.deltaWheel, 2);
    EXPECT_TRUE(KeyOf(kQvKeyWheelUp).keyFlags & kQvKeyDown);
    // Narrowing -120 to 16 bits first keeps its sign bits out of the rest of the message word. The
    // step is added to the two already waiting: 2 - 1 = 1.
    qv_Window_Proc(nullptr, QVWIN_WM_MOUSEWHEEL, static_cast<qvWinWPARAM>(static_cast<std::uint16_t>(-120)) << 16, 0);
    EXPECT_EQ(mouse.deltaWheel, 1);
    EXPECT_TRUE(KeyOf(kQvKeyWheelDown).keyFlags & kQvKeyDown);
    // The next pump starts by releasing the wheel's keys.
    qv_Window_GetHooks().clearWheelMoved();
    EXPECT_FALSE(KeyOf(kQvKeyWheelUp).keyFlags & kQvKeyDown);
    EXPECT_FALSE(KeyOf(kQvKeyWheelDown).keyFlags & kQvKeyDown);
    qv_Window_Proc(nullptr, QVWIN_WM_LBUTTONDOWN, 0, 0);
    EXPECT_TRUE(Bit(mouse.downBits, kQvChannelButtonA));
    EXPECT_TRUE(KeyOf(kQvKeyMousePrimary).keyFlags & kQvKeyDown);
    qv_Window_Proc(nullptr, QVWIN_WM_LBUTTONUP, 0, 0);
    EXPECT_FALSE(Bit(mouse.downBits, kQvChannelButtonA));
    EXPECT_FALSE(KeyOf(kQvKeyMousePrimary).keyFlags & kQvKeyDown);

    // Without this flag the mouse is read from its device, and counting the window's messages as
    // well would count each click and step twice. The wheel stays at the 1 left from before.
    mouse.flags &= ~kQvInputFlagWindowMode;
    qv_Window_Proc(nullptr, QVWIN_WM_RBUTTONDOWN, 0, 0);
    qv_Window_Proc(nullptr, QVWIN_WM_MOUSEWHEEL, static_cast<qvWinWPARAM>(120) << 16, 0);
    EXPECT_FALSE(Bit(mouse.downBits, kQvChannelButtonB));
    EXPECT_FALSE(KeyOf(kQvKeyMouseSecondary).keyFlags & kQvKeyDown);
    EXPECT_EQ(mouse.deltaWheel, 1);
    qv_Input_RemoveEngineHooks();
}

TEST(WindowPlacement, CentresInTheWorkArea) {
    // The display is shared state and this test has no fixture to restore it, so it is saved here
    // and put back at the end.
    const qvWinDisplay saved = qvWin_GetDisplay();
    qvWinDisplay display = qvWin_DefaultDisplay();
    display.work = {0, 0, 1920, 1040};
    qvWin_SetDisplay(display);
    std::int32_t x = 0, y = 0;
    qv_Window_CentreInWorkArea(1280, 720, &x, &y);
    // (1920 - 1280) / 2 = 320 across and (1040 - 720) / 2 = 160 down, inside the work area and not
    // the whole screen.
    EXPECT_EQ(x, 320);
    EXPECT_EQ(y, 160);
    std::int32_t kept_x = 0, kept_y = 0;
    qv_Window_GetPosition(&kept_x, &kept_y);
    EXPECT_EQ(kept_x, 320) << "remembered";
    EXPECT_EQ(kept_y, 160);
    // Too tall for the work area: centred on the whole monitor.
    display.width = 1920;
    display.height = 1080;
    qvWin_SetDisplay(display);
    qv_Window_CentreInWorkArea(1280, 1060, &x, &y);
    EXPECT_EQ(x, 320);
    // A height of 1060 does not fit the 1040 of the work area, so the monitor's 1080 is used:
    // (1080 - 1060) / 2 = 10.
    EXPECT_EQ(y, 10);
    // Without monitor information: the system's work area, whatever the size.
    display.hasMonitorInfo = false;
    qvWin_SetDisplay(display);
    qv_Window_CentreInWorkArea(1280, 1060, &x, &y);
    // Half the work area less half the window gives -10: the window's top lies above the screen,
    // since there is no monitor to fall back on.
    EXPECT_EQ(y, 520 - 530);
    qvWin_SetDisplay(saved);
}

}  // namespace qv_pc_pads_test

// The PC device layer's start and shut-down: the DirectInput path (keyboard, mouse, pads, controllers, the
// slots' refresh), the path without DirectInput, records past a full table, and what shut-down lets go.
namespace qv_pc_start_test {

qvGUID Instance(std::uint32_t n) { return {0x5EED0000u + n, 0x33, 0x44, {8, 7, 6, 5, 4, 3, 2, 1}}; }

// A generic controller (a product no fixed layout knows).
qvDIControllerDesc GenericController(std::uint32_t n) {
    qvDIControllerDesc desc;
    desc.instance = Instance(n);
    // The same product as kGenericWord above, with its two ids written out.
    desc.vendorId = 0x1234;
    desc.productId = 0xBEEF;
    desc.name = u"Test Wheel";
    return desc;
}

// Init is left to the tests, which first set up what the start will find: devices plugged in, the
// library missing or the keyboard detached.
class PcStart : public qv_input_test::InputTest {
protected:
    static QV::InputDeviceRecord& Record(int index) { return *qv_Input_GetRecord(index); }
    static std::uint32_t Count() { return qv_Input_State().recordCount; }
    // Two pads in user slots 2 and 0 and one other controller, all plugged in before the start.
    static void PlugDevices() {
        // Slot 2 goes first on purpose, so that the order by slot in the table cannot come from
        // the order of plugging in.
        qvXI_Connect(2, true);
        qvXI_Connect(0, true);
        qvDI_Controller_Plug(GenericController(1));
    }
};

TEST_F(PcStart, WithDirectInputTheKeyboardMouseThenPadsAndControllersAreMadeAndHandedToTheSlots) {
    PlugDevices();
    qv_Input_Init();
    ASSERT_EQ(Count(), 5u);
    const int kinds[] = {IDT_KEYBOARD, IDT_MOUSE, IDT_XINPUT, IDT_XINPUT, IDT_PC_JOYPAD};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(Record(i).kind, kinds[i]) << i;
        EXPECT_EQ(Record(i).index, i);
    }
    EXPECT_EQ(qv_Input_GetKeyboardRecord(), &Record(0));
    // Compared whole, not masked: neither the created nor the window-mode flag may be set, unlike
    // the keyboard made without DirectInput.
    EXPECT_EQ(Record(0).flags, kQvInputFlagActive) << "the buffered DirectInput keyboard";
    EXPECT_NE(Record(0).diDevice, nullptr);
    ASSERT_NE(Record(0).keyRecords, nullptr);
    EXPECT_EQ(qv_Input_GetMouseRecord(), &Record(1));
    EXPECT_EQ(Record(1).flags, kQvInputFlagActive | kQvInputFlagCreated | kQvInputFlagWindowMode);
    EXPECT_EQ(Record(2).xinputUser, 0);
    EXPECT_EQ(Record(3).xinputUser, 2);
    // The count is of loads still held: it goes back to 0 at shut-down and is 1 again, not 2,
    // after the second start.
    EXPECT_EQ(qvDI_GetLibraryLoads(), 1);

    // The slots were refreshed: slot 0 has the keyboard and mouse, every slot every pad.
    EXPECT_EQ(qv_Control_GetSlotMask(0, kQvControlKeyboard), 1 << 0);
    EXPECT_EQ(qv_Control_GetSlotMask(0, kQvControlMouseAxis), 1 << 1);
    // The bits are table indices: 2 and 3 are the XInput pads and 4 is the DirectInput controller,
    // which the slots treat as a pad too.
    EXPECT_EQ(qv_Control_GetSlotMask(7, kQvControlPad), (1 << 2) | (1 << 3) | (1 << 4));

    // Shut-down lets the library go; a second start loads it once again.
    qv_Input_Shutdown();
    EXPECT_EQ(qvDI_GetLibraryLoads(), 0);
    EXPECT_EQ(qv_InputPC_GetDirectInput(), nullptr);
    qv_Input_Init();
    EXPECT_EQ(qvDI_GetLibraryLoads(), 1);
    EXPECT_EQ(Count(), 5u);
}

// Losing DirectInput must not stop the start. The keyboard and mouse fall back to the window,
// while the pads and the controller plugged in here are all left out, the XInput ones included.
TEST_F(PcStart, WithoutDirectInputKeysComeFromTheWindowAndNoControllerIsFound) {
    const struct {
        const char* name;
        bool libraryPresent;
        bool factoryRefuses;
    } cases[] = {
        {"no library", false, false},
        {"the factory refuses, errors set to continue", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PlugDevices();
        qvDI_SetLibraryPresent(c.libraryPresent);
        qvDI_SetFactoryRefuses(c.factoryRefuses);
        // A refusing factory raises a fatal error unless errors are set to continue. The setting
        // is on for this one call, so any other error still stops the test.
        qv_SetContinueAfterError(true);
        qv_Input_Init();
        qv_SetContinueAfterError(false);

        EXPECT_EQ(Count(), 2u);
        EXPECT_EQ(qv_InputPC_GetDirectInput(), nullptr);
        EXPECT_EQ(Record(0).kind, IDT_KEYBOARD);
        EXPECT_EQ(Record(0).flags, kQvInputFlagActive | kQvInputFlagCreated | kQvInputFlagWindowMode);
        EXPECT_EQ(Record(0).diDevice, nullptr);
        // 0x41 is the virtual key of the letter A and 0x1E its scan code. Window messages bring
        // virtual keys, while the key queries use scan codes.
        EXPECT_EQ(qv_Input_State().virtualKeys[0x41], 0x1E) << "the window's keys are mapped";
        EXPECT_EQ(Record(1).kind, IDT_MOUSE);
        EXPECT_EQ(Record(1).flags, kQvInputFlagActive | kQvInputFlagCreated | kQvInputFlagWindowMode);
        EXPECT_FALSE(qv_InputPC_EnumerateControllers());
        EXPECT_EQ(Count(), 2u);
        qv_Input_Shutdown();
        EXPECT_EQ(qvDI_GetLibraryLoads(), 0);
        // The fakes are put back each round, since the second case needs the library present for
        // its factory to refuse.
        qvDI_SetLibraryPresent(true);
        qvDI_SetFactoryRefuses(false);
    }
    qv_Debug_ResetState();  // the refusal stored its error location, which later reports would carry
}

TEST_F(PcStart, ARefusingFactoryIsAFatalError) {
    // Run in a child process, so the raised error and the half-made input state do not reach the
    // tests that follow.
    QV_RUN_IN_CHILD({
        qvDI_SetFactoryRefuses(true);
        bool raised = false;
        try {
            qv_Input_Init();
        } catch (const QV::FatalErrorException& error) {
            // The message has to name this source path, so a fatal error from anywhere else does
            // not pass.
            raised = std::strstr(error.what(), "SOURCE\\COMMON\\INPUT_DEVICES\\qvPC9_InputDevice") != nullptr;
        }
        QV_CHILD_CHECK(raised);
    });
}

TEST_F(PcStart, AKeyboardThatCannotBeOpenedLeavesNoKeyboardRecord) {
    qvDI_SystemKeyboard_SetAttached(false);
    qvXI_Connect(0, true);
    qv_Input_Init();
    EXPECT_EQ(qv_Input_GetKeyboardRecord(), nullptr);
    ASSERT_EQ(Count(), 2u);
    // With the keyboard missing, every later device moves up one record. Code has to ask for the
    // keyboard and mouse records and not count on indices 0 and 1.
    EXPECT_EQ(qv_Input_GetMouseRecord(), &Record(0)) << "the mouse takes the first record";
    EXPECT_EQ(Record(1).kind, IDT_XINPUT);
    // The frame update has to run with a null keyboard pointer, and key queries then answer that
    // nothing is down.
    Tick();
    EXPECT_FALSE(qv_Input_IsKeyDown(0x1E));
}

// The keyboard and mouse are needed even when all 16 records are taken, so each gets a record of
// its own outside the table. Removing table entries does not free those; shut-down has to.
TEST_F(PcStart, PastAFullTableTheKeyboardAndMouseGetHeapRecordsThatShutdownFrees) {
    while (Count() < static_cast<std::uint32_t>(kQvInputRecords)) qv_InputPC_TakeRecord()->kind = IDT_PAD;
    qv_InputPC_AddKeyboard();
    qv_InputPC_AddMouse();
    QV::InputDeviceRecord* keyboard = qv_Input_GetKeyboardRecord();
    QV::InputDeviceRecord* mouse = qv_Input_GetMouseRecord();
    ASSERT_NE(keyboard, nullptr);
    ASSERT_NE(mouse, nullptr);
    EXPECT_FALSE(qv_InputPC_IsTableRecord(keyboard));
    EXPECT_FALSE(qv_InputPC_IsTableRecord(mouse));
    // The index is the table's size, one past the last valid 15, so it matches no table record.
    EXPECT_EQ(keyboard->index, kQvInputRecords);
    EXPECT_EQ(keyboard->kind, IDT_KEYBOARD);
    EXPECT_NE(keyboard->keyRecords, nullptr);
    EXPECT_EQ(mouse->kind, IDT_MOUSE);
    EXPECT_EQ(Count(), 16u);
    qv_Input_Shutdown();  // the leak check sees both records go
    EXPECT_EQ(qv_Input_GetKeyboardRecord(), nullptr);
    EXPECT_EQ(qv_Input_GetMouseRecord(), nullptr);
}

}  // namespace qv_pc_start_test

// The pads' vibration: effects played onto the motors by the frame update (fading, expiring), the global
// switch, and the stop of every pad at input's start.
namespace qv_rumble_test {

using qv_input_test::FakeClock;

// Keyboard 0, mouse 1, then the XInput pads of users 0 and 1 in records 2 and 3.
class Rumble : public qv_input_test::InputTest {
protected:
    // The pads are connected before Init so that it lists them. If the ASSERT fails, GoogleTest
    // does not run the test's body, so no test plays effects on the wrong record.
    void SetUp() override {
        InputTest::SetUp();
        qvXI_Connect(0, true);
        qvXI_Connect(1, true);
        qv_Input_Init();
        ASSERT_EQ(qv_Input_GetRecord(kPad)->kind, IDT_XINPUT);
    }
    // Effects are set by table index, but Low and High read a motor by XInput user: kPad is user 0
    // and kPad + 1 is user 1.
    static constexpr int kPad = 2;
    static std::int32_t Now() { return qv_Time_GetRealTimeMs(); }
    // The pad's left motor plays the low effect and its right motor the high one.
    static std::uint16_t Low(int user = 0) { return qvXI_GetVibration(user).leftMotorSpeed; }
    static std::uint16_t High(int user = 0) { return qvXI_GetVibration(user).rightMotorSpeed; }
};

TEST_F(Rumble, AFadingEffectFallsToZeroOverItsDurationAndIsThenRemoved) {
    // The units differ: the duration is in seconds, the start time in milliseconds. The flag
    // before the strength turns the fade on.
    qv_Rumble_SetLowAt(kPad, true, 1.0f, 2.0f, Now());
    qv_Rumble_SetHighAt(kPad, false, 0.25f, 2.0f, Now());
    Tick(1000);
    EXPECT_EQ(Low(), static_cast<std::uint16_t>(0.5f * 65535.0f)) << "half way: half the strength";
    EXPECT_EQ(High(), static_cast<std::uint16_t>(0.25f * 65535.0f)) << "without fade: the whole strength";
    // Exactly at its end the fade has reached 0 but the effect is still stored; it goes only when
    // more than 2000 ms have passed, one millisecond later.
    Tick(1000);
    EXPECT_EQ(Low(), 0);
    EXPECT_FLOAT_EQ(qv_Rumble_GetPad(kPad)->low.strength, 1.0f) << "at its end an effect still counts";
    Tick(1);
    EXPECT_EQ(qv_Rumble_GetPad(kPad)->low.strength, 0.0f) << "removed once past its duration";
    EXPECT_EQ(qv_Rumble_GetPad(kPad)->high.strength, 0.0f);
    // Removing the effect also has to send the motor a 0, or it would keep its last speed.
    EXPECT_EQ(High(), 0);
    EXPECT_EQ(Low(1), 0) << "the other pad had nothing";
}

TEST_F(Rumble, BothMotorsTakeHalfTheStrength) {
    // Unlike the calls that end in At, this one takes its start time in seconds, hence the factor
    // of 0.001.
    qv_Rumble_SetBoth(kPad, false, 0.8f, 1.0f, static_cast<float>(Now()) * 0.001f);
    Tick();
    EXPECT_EQ(Low(), static_cast<std::uint16_t>(0.4f * 65535.0f));
    EXPECT_EQ(High(), static_cast<std::uint16_t>(0.4f * 65535.0f));
}

TEST_F(Rumble, SwitchedOffEffectsAreStoredButNotPlayedAndEveryPadStops) {
    qv_Rumble_SetHighAt(kPad, false, 1.0f, 10.0f, Now());
    qv_Rumble_SetHighAt(kPad + 1, false, 1.0f, 10.0f, Now());
    Tick();
    ASSERT_EQ(High(0), 65535);
    ASSERT_EQ(High(1), 65535);
    qv_Rumble_Enable(false);
    EXPECT_FALSE(qv_Rumble_IsEnabled());
    EXPECT_EQ(High(0), 0) << "at once, without waiting for the frame";
    EXPECT_EQ(High(1), 0);

    qv_Rumble_SetLowAt(kPad, false, 0.5f, 10.0f, Now());
    // Counting calls catches more than reading the speed: even a repeated 0 sent while rumble is
    // off would show.
    const int calls = qvXI_GetSetStateCalls(0);
    Tick();
    EXPECT_EQ(qvXI_GetSetStateCalls(0), calls) << "nothing is sent while off";
    EXPECT_FLOAT_EQ(qv_Rumble_GetPad(kPad)->low.strength, 0.5f) << "but the request is kept";
    qv_Rumble_Enable(true);
    Tick();
    // The effect set while rumble was off is still within its 10 seconds, so it plays as soon as
    // the switch is on again.
    EXPECT_EQ(Low(), static_cast<std::uint16_t>(0.5f * 65535.0f));
}

TEST_F(Rumble, StoppingEveryPadForgetsTheEffectsAndWaitsOutABusyPad) {
    qv_Rumble_SetLowAt(kPad, false, 1.0f, 10.0f, Now());
    Tick();
    ASSERT_EQ(Low(), 65535);
    qvXI_SetBusyCalls(0, 3);
    FakeClock::sleeps.clear();
    qv_Input_StopAllRumble();
    // Three busy answers cost three waits of 1 ms before the stop gets through.
    EXPECT_EQ(FakeClock::sleeps, (std::vector<std::uint32_t>{1, 1, 1}));
    EXPECT_EQ(Low(), 0);
    // The effect has to go along with the speed, or the next update would start the motor again
    // with what is left of its 10 seconds.
    EXPECT_EQ(qv_Rumble_GetPad(kPad)->low.strength, 0.0f);

    // Input's start stops them too.
    qv_Rumble_SetHighAt(kPad, false, 1.0f, 10.0f, Now());
    Tick();
    ASSERT_EQ(High(), 65535);
    qv_Input_Init();
    EXPECT_EQ(High(), 0);
    EXPECT_EQ(qv_Rumble_GetPad(kPad)->high.strength, 0.0f);
}

TEST_F(Rumble, EffectsWithoutADurationOrWithOddStrengthsGiveTheMotorsWholeSpeeds) {
    // Strength 1, started at 500 ms, no duration, fading. The fade would divide by that duration,
    // so a length of 0 needs its own path: full strength at 500, then past its end at 501.
    qvRumbleEffect instant = {1.0f, 500, 0.0f, true};
    EXPECT_EQ(qv_Rumble_PlayEffect(instant, 500), 1.0f) << "its first millisecond";
    EXPECT_EQ(qv_Rumble_PlayEffect(instant, 501), 0.0f);
    // Playing an effect also ends it: the call changes the effect it is given, setting its
    // strength to 0 once the time is over.
    EXPECT_EQ(instant.strength, 0.0f);

    // Strengths outside 0..1, or no number at all, reach the motors as whole speeds.
    qv_Rumble_SetLowAt(kPad, false, std::numeric_limits<float>::quiet_NaN(), 10.0f, Now());
    // Strength 7 has to be limited before it is scaled, because 7 x 65535 does not fit the motor's
    // 16 bits. Not-a-number has no whole value at all, so it becomes 0 before the conversion.
    qv_Rumble_SetHighAt(kPad, false, 7.0f, 10.0f, Now());
    Tick();
    EXPECT_EQ(Low(), 0);
    EXPECT_EQ(High(), 65535);
}

}  // namespace qv_rumble_test

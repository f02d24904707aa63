// The PC device layer's DirectInput game controllers: found beside the XInput pads, set up, read through
// their layouts by the frame update, calibrated, and let go when lost.
#include "input_TestSupport.h"

#include "engine/input/qv_ControlSlots.h"
#include "engine/input/qv_InputPC.h"
#include "engine/input/qv_InputPCControllers.h"
#include "engine/input/qv_InputPCPads.h"
#include "engine/system/jobs/qv_Jobs.h"
#include "engine/system/platform/qv_SystemFrame.h"
#include "engine/system/platform/qv_Window.h"
#include "platform/dinput/qvDI_Input.h"
#include "platform/win32/qvWin_Messages.h"
#include "platform/xinput/qvXI_Input.h"

#include <string>

namespace qv_pc_controllers_test {

// Makes an instance id in which n changes only the first field, so a test can name the same
// controller again by its number when it sets its state, unplugs it or looks for its record.
qvGUID Instance(std::uint32_t n) { return {0xC0DE0000u + n, 0x11, 0x22, {1, 2, 3, 4, 5, 6, 7, 8}}; }

// A controller of the given vendor and product word with the axes named (X and Y always).
qvDIControllerDesc Controller(std::uint32_t n, std::uint32_t word, std::initializer_list<qvDIAxis> more_axes = {},
                              std::uint32_t buttons = 12, std::uint32_t povs = 1) {
    // The word holds the vendor in its low half and the product in its high half: 0xBEEF1234 gives
    // vendor 0x1234 and product 0xBEEF.
    qvDIControllerDesc desc;
    desc.instance = Instance(n);
    desc.vendorId = static_cast<std::uint16_t>(word & 0xFFFF);
    desc.productId = static_cast<std::uint16_t>(word >> 16);
    desc.name = u"Test Controller";
    // A name is what marks an axis as present: the set-up test finds a non-null name for just the
    // axes the controller has. The literal outlives the description, which holds only the pointer.
    for (qvDIAxis axis : more_axes) desc.axisNames[static_cast<int>(axis)] = "Axis";
    desc.buttons = buttons;
    desc.povs = povs;
    return desc;
}

// A product word that no fixed layout claims, so the record's known-layout flag stays clear and
// the generic layout reads the controller.
constexpr std::uint32_t kGenericWord = 0xBEEF1234u;

// Fixture for the simulated DirectInput controllers. A test plugs descriptions in, builds the
// device table, sets raw states by instance number and calls Tick, which turns them into the
// channel bits and values of the record. With a keyboard and a mouse present they take records 0
// and 1, so the first pad or controller is record 2.
class PcControllers : public qv_input_test::InputTest {
protected:
    // Plugs the controllers in and builds the table again, as the display's set-up does.
    static void StartWith(std::initializer_list<qvDIControllerDesc> controllers) {
        // Plugging comes before the table is built, because the build lists what is there at that
        // moment. The order of the list is also the order of the controllers' records.
        for (const qvDIControllerDesc& desc : controllers) qvDI_Controller_Plug(desc);
        qv_Input_Init();
    }
    // The reference names a place in the table, not a device. After a removal moves later records
    // down, the same index holds another controller, so fetch the record again by its index and
    // check its instance.
    static QV::InputDeviceRecord& Record(int index) { return *qv_Input_GetRecord(index); }
    // Replaces the whole raw state. The record shows nothing of it until the next Tick.
    static void SetState(std::uint32_t n, const qvDIJoyState2& state) { qvDI_Controller_SetState(Instance(n), state); }
    // Takes the path of a real hot plug: the window message raises the device-changed flag, then
    // the end-of-frame step drops lost records and lists again. A failed ASSERT here leaves only
    // this helper, so the calling test runs on.
    static void EndFrameAfterDeviceChange() {
        qv_Window_Proc(nullptr, QVWIN_WM_DEVICECHANGE, QVWIN_DBT_DEVNODES_CHANGED, 0);
        ASSERT_TRUE(qv_System_IsDeviceChanged());
        qv_InputPC_Reenumerate();
    }
    static bool Down(const QV::InputDeviceRecord& record, int channel) { return Bit(record.downBits, channel); }
};

TEST_F(PcControllers, ControllersFollowTheXInputPadsAndAreSetUp) {
    qvXI_Connect(0, true);
    // Vendor 0x045E with product 0x028E, marked as an XInput device: the same kind of pad as the
    // one connected to user slot 0, now seen through DirectInput.
    qvDIControllerDesc xinput_twin = Controller(1, 0x028E045Eu);
    xinput_twin.isXInput = true;
    StartWith({xinput_twin, Controller(2, kGenericWord, {qvDIAxis::Z, qvDIAxis::Rz})});

    // Keyboard, mouse, the XInput pad and the generic controller make four; a twin that was listed
    // would make five and push the generic controller off record 3.
    ASSERT_EQ(qv_Input_State().recordCount, 4u) << "the XInput pad is not listed a second time";
    EXPECT_EQ(Record(2).kind, IDT_XINPUT);
    QV::InputDeviceRecord& pad = Record(3);
    EXPECT_EQ(pad.kind, IDT_PC_JOYPAD);
    EXPECT_TRUE(pad.instanceGuid == Instance(2));
    // Comparing the masked value asks for both bits. A plain truth test of the same mask would
    // pass with one of them set.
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
        // X and Y are there by default as 0 and 1; Z and Rz, named in the description, are 2 and
        // 5. The gap at 3 and 4 shows that names are stored by axis and not packed together.
        const bool present = axis == 0 || axis == 1 || axis == 2 || axis == 5;
        EXPECT_EQ(pad.axisNames[axis] != nullptr, present) << "axis " << axis;
    }
    std::int32_t low = 0;
    std::int32_t high = 0;
    // Asks the device itself for the range that the set-up gave it. The object id is 0x100 plus
    // the axis number. The layouts count on this signed 16-bit range when they scale an axis to
    // -1..1.
    ASSERT_TRUE(pad.diDevice->GetRange(0x100 + static_cast<int>(qvDIAxis::Rz), &low, &high));
    EXPECT_EQ(low, -32768);
    EXPECT_EQ(high, 32767);

    // Listing again finds nothing new.
    EXPECT_FALSE(qv_InputPC_EnumerateControllers());
    EXPECT_EQ(qv_Input_State().recordCount, 4u);
}

TEST_F(PcControllers, ProductPropertiesThatAreMissingOrTooLongAreKeptSafe) {
    const std::u16string long_name(300, u'W');
    qvDIControllerDesc wordy = Controller(1, kGenericWord);
    // The description keeps a raw pointer into long_name, so the string has to live until the
    // table has been built.
    wordy.name = long_name.c_str();
    qvDIControllerDesc silent = Controller(2, kGenericWord);
    silent.reportsVidPid = false;
    silent.name = nullptr;
    StartWith({wordy, silent});

    // The 300 characters are cut to 259, which with the terminator makes 260.
    EXPECT_EQ(std::string(Record(2).productName), std::string(259, 'W'));
    EXPECT_EQ(Record(3).kind, IDT_PC_JOYPAD) << "the set-up goes on without the properties";
    EXPECT_EQ(Record(3).productWord, 0u);
    EXPECT_STREQ(Record(3).productName, "");
}

TEST_F(PcControllers, AFullTableStopsTheListing) {
    // Keyboard and mouse leave 14 of the 16 records, so controllers 0 to 13 fit and the last six
    // find no room. Controller 13 therefore sits in record 2 + 13 = 15.
    for (std::uint32_t n = 0; n < 20; ++n) qvDI_Controller_Plug(Controller(n, kGenericWord));
    qv_Input_Init();
    EXPECT_EQ(qv_Input_State().recordCount, 16u);
    EXPECT_EQ(Record(15).kind, IDT_PC_JOYPAD);
    EXPECT_TRUE(Record(15).instanceGuid == Instance(13));
}

// One controller shape and what the generic layout should make of it: where the d-pad comes from,
// and which right-stick axes are flagged as absent.
struct GenericCase {
    const char* what;
    std::uint32_t buttons;
    // This is a view of an array and not a container. The arrays live as long as the local table
    // of cases that is initialised with them; a copy of a case would not keep them alive.
    std::initializer_list<qvDIAxis> axes;
    bool dpad_from_buttons;
    std::uint32_t no_right_flags;
};

TEST_F(PcControllers, TheGenericLayoutAdaptsToTheControllersShape) {
    const GenericCase cases[] = {
        {"15 buttons and a hat", 15, {qvDIAxis::Rx, qvDIAxis::Ry}, true, 0},
        {"14 buttons and a hat", 14, {qvDIAxis::Rx, qvDIAxis::Ry}, false, 0},
        {"Z without Rz", 12, {qvDIAxis::Z}, false, kQvInputFlagNoRightY},
        {"no right-stick axes", 12, {}, false, kQvInputFlagNoRightX | kQvInputFlagNoRightY},
    };
    for (const GenericCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Takes away the controller of the case before. Left plugged in, it would be listed first
        // and hold record 2.
        qvDI_Controllers_Reset();
        StartWith({Controller(1, kGenericWord, c.axes, c.buttons)});
        QV::InputDeviceRecord& pad = Record(2);
        qvDIJoyState2 state = qvDI_RestState();
        // Both d-pad sources are set at once, pointing different ways, so the result shows which
        // one the layout picked. With 15 buttons right goes down and the hat's up is ignored; with
        // 14 or 12 it is the other way round.
        state.rgbButtons[13] = 0x80;  // right, when the buttons carry the d-pad
        state.rgdwPOV[0] = 0;         // up, when the hat does
        // All three axes are at full travel even when the controller lacks them, so an axis read
        // without looking at the controller's shape would show up as a value where 0 is expected.
        state.lRx = 32767;
        state.lRy = 32767;
        state.lZ = 32767;
        SetState(1, state);
        Tick();
        EXPECT_EQ(Down(pad, kQvChannelDpadRight), c.dpad_from_buttons);
        // A d-pad made of buttons sets the axis channel along with the direction. The eight-way
        // hat of the Z-trigger pad sets the direction alone.
        EXPECT_EQ(Down(pad, kQvChannelDpadX), c.dpad_from_buttons);
        EXPECT_EQ(Down(pad, kQvChannelDpadUp), !c.dpad_from_buttons);
        EXPECT_EQ(pad.flags & (kQvInputFlagNoRightX | kQvInputFlagNoRightY), c.no_right_flags);
        // Right stick: full right from Rx or Z; Y down from Ry, and 0 without it.
        EXPECT_FLOAT_EQ(pad.values[kQvChannelRightStickX], (c.no_right_flags & kQvInputFlagNoRightX) ? 0.0f : 1.0f);
        // The raw axis grows downwards and the channel grows upwards, so 32767 becomes -1. Both
        // cases with flags lack a usable Y, so any flag at all means 0 here.
        EXPECT_FLOAT_EQ(pad.values[kQvChannelRightStickY], c.no_right_flags ? 0.0f : -1.0f);

        if (!c.dpad_from_buttons && c.buttons == 14) {
            // Hat angles are in hundredths of a degree, so 4500 is 45 degrees, between up and
            // right. Button 13 is still held, so the right channel staying up also shows that this
            // button does not feed the d-pad.
            state.rgdwPOV[0] = 4500;  // the cardinal hat ignores diagonals
            SetState(1, state);
            Tick();
            for (int channel : {kQvChannelDpadUp, kQvChannelDpadRight, kQvChannelDpadY, kQvChannelDpadX}) {
                EXPECT_FALSE(Down(pad, channel)) << channel;
            }
        }
    }
}

TEST_F(PcControllers, TheZTriggerPadSplitsItsZAxisAndReadsAnEightWayHat) {
    StartWith({Controller(1, kQvPadZTrigger1, {qvDIAxis::Z, qvDIAxis::Rx, qvDIAxis::Ry})});
    QV::InputDeviceRecord& pad = Record(2);
    EXPECT_TRUE(pad.flags & kQvInputFlagKnownLayout);

    struct HatCase {
        std::uint32_t pov;
        bool up, right, down, left;
    };
    // The angles are 45 degrees (up and right), centred, 225 degrees (down and left) and 0 (up).
    // The centred hat in the middle shows that directions are released as well as set.
    for (const HatCase& c : {HatCase{4500, true, true, false, false}, HatCase{QVDI_POV_CENTRED, false, false, false, false},
                             HatCase{22500, false, false, true, true}, HatCase{0, true, false, false, false}}) {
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
    // A small offset from the centre counts as rest: 100 of 32767 leaves the bit clear and gives
    // exactly 0 in both the float and the word form.
    state.lZ = 100;
    SetState(1, state);
    Tick();
    EXPECT_FALSE(Down(pad, kQvChannelShoulderL2));
    EXPECT_EQ(pad.values[kQvChannelShoulderL2], 0.0f);
    EXPECT_EQ(pad.values16[kQvChannelShoulderL2], 0);

    // Positive Z is the left trigger: 16384 of 32767 is about 0.50002. The word form is allowed to
    // be one off because it may be rounded on its way through the float.
    state.lZ = 16384;
    state.rgbButtons[2] = 0x80;
    state.rgbButtons[3] = 0x80;
    SetState(1, state);
    Tick();
    EXPECT_TRUE(Down(pad, kQvChannelShoulderL2));
    EXPECT_FLOAT_EQ(pad.values[kQvChannelShoulderL2], 16384.0f / 32767.0f);
    EXPECT_NEAR(pad.values16[kQvChannelShoulderL2], 16384, 1) << "the word form agrees with the float";
    EXPECT_FALSE(Down(pad, kQvChannelShoulderR2));
    EXPECT_TRUE(Down(pad, kQvChannelButtonD)) << "button 2";
    EXPECT_TRUE(Down(pad, kQvChannelButtonC)) << "button 3";

    // The same axis swung to the other side is the right trigger. The left one must fall back to 0
    // as well as lose its bit, or last frame's 0.5 would linger.
    state.lZ = -16384;
    SetState(1, state);
    Tick();
    EXPECT_TRUE(Down(pad, kQvChannelShoulderR2));
    EXPECT_FALSE(Down(pad, kQvChannelShoulderL2));
    EXPECT_EQ(pad.values[kQvChannelShoulderL2], 0.0f);
}

TEST_F(PcControllers, TheWheelSteersWithXAndReadsItsPedals) {
    StartWith({Controller(1, kQvWheel1, {qvDIAxis::Rz}, 20)});
    QV::InputDeviceRecord& pad = Record(2);
    // The flag stays clear although the product word does select a layout of its own, so do not
    // read the flag as a sign that the generic layout is in use.
    EXPECT_FALSE(pad.flags & kQvInputFlagKnownLayout);
    qvDIJoyState2 state = qvDI_RestState();
    state.lX = -32767;
    // Y and Rz are one count apart, on the two sides of the point where a pedal starts to count.
    // One trigger goes down with 32 of 255, while the other still reads 0.
    state.lY = 24576;
    state.lRz = 24575;
    state.rgbButtons[15] = 0x80;
    state.rgbButtons[12] = 0x80;
    SetState(1, state);
    Tick();
    EXPECT_FLOAT_EQ(pad.values[kQvChannelLeftStickX], -1.0f);
    EXPECT_TRUE(Down(pad, kQvChannelLeftStickLeft));
    EXPECT_EQ(pad.values[kQvChannelLeftStickY], 0.0f) << "a wheel has no Y";
    EXPECT_TRUE(Down(pad, kQvChannelShoulderL2));
    EXPECT_FLOAT_EQ(pad.values[kQvChannelShoulderL2], 32.0f / 255.0f);
    // The byte form is half the pedal's 0-255 reading, 32 / 2 = 16. The word form holds the
    // reading twice, seven bits apart: 32 + 4096 = 4128.
    EXPECT_EQ(pad.values8[kQvChannelShoulderL2], 16);
    EXPECT_EQ(pad.values16[kQvChannelShoulderL2], 32 | (32 << 7));
    EXPECT_FALSE(Down(pad, kQvChannelShoulderR2));
    EXPECT_EQ(pad.values[kQvChannelShoulderR2], 0.0f);
    EXPECT_TRUE(Down(pad, kQvChannelCustom1));
    EXPECT_TRUE(Down(pad, kQvChannelCustom5));
}

// One row of the button map: the product word that selects the layout, the button's zero-based
// index in the raw state, and the channel it should reach.
struct ButtonCase {
    std::uint32_t word;
    int button;
    int channel;
};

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
        // Twenty buttons cover the highest index in the table, 18, and having no extra axes keeps
        // the rows alike apart from the product word.
        StartWith({Controller(1, c.word, {}, 20)});
        qvDIJoyState2 state = qvDI_RestState();
        state.lRz = 1000;  // the axis d-pad pad's shoulders rest
        state.rgbButtons[c.button] = 0x80;
        SetState(1, state);
        Tick();
        EXPECT_TRUE(Down(Record(2), c.channel));
        // The table was just built, so this is the first frame in which the button is down, and
        // the press edge has to appear together with the down bit.
        EXPECT_TRUE(Bit(Record(2).pressedBits, c.channel));
    }
}

TEST_F(PcControllers, TheAnalogueTriggerPadReadsItsTriggersFromRxAndRy) {
    StartWith({Controller(1, kQvPadAnalogueTriggers, {qvDIAxis::Z, qvDIAxis::Rx, qvDIAxis::Ry, qvDIAxis::Rz})});
    QV::InputDeviceRecord& pad = Record(2);
    qvDIJoyState2 state = qvDI_RestState();
    // The button decides whether the trigger is down and the axis only says how far. Rx and Ry are
    // both at full pull, but button 6 alone is held, so L2 reads 1 and R2 stays at 0.
    state.rgbButtons[6] = 0x80;
    state.lRx = 32767;   // full pull: 255
    state.lRy = 32767;   // R2 not down: no value
    // The negative end has one count more than the positive one. Dividing by 32767 gives slightly
    // less than -1, which the comparison would not accept, so the result has to be held at -1.
    state.lZ = -32768;   // the right stick's X from Z
    SetState(1, state);
    Tick();
    EXPECT_TRUE(Down(pad, kQvChannelShoulderL2));
    EXPECT_FLOAT_EQ(pad.values[kQvChannelShoulderL2], 1.0f);
    EXPECT_EQ(pad.values[kQvChannelShoulderR2], 0.0f);
    EXPECT_FLOAT_EQ(pad.values[kQvChannelRightStickX], -1.0f);
}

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
    // Controller 1 gets the state before lRz is changed, so only the axis d-pad pad sees the 1000.
    SetState(1, rest);
    rest.lRz = 1000;
    SetState(2, rest);
    Tick();
    EXPECT_GT(pad.values[kQvChannelLeftStickX], 0.0f) << "off-centre before calibration";

    qv_Control_CalibratePads();
    // Calibration stores offsets; the values follow when the next update reads the unchanged
    // sticks with those offsets applied.
    Tick();
    for (int channel : {kQvChannelLeftStickX, kQvChannelLeftStickY, kQvChannelRightStickX, kQvChannelRightStickY}) {
        EXPECT_EQ(pad.values[channel], 0.0f) << channel;
    }
    EXPECT_EQ(axis_pad.values[kQvChannelLeftStickX], 0.0f);
    // Entries 0 and 1 belong to the left stick, 2 and 3 to the right. The switches are 0 or 1, so
    // a sum of 2 means that both are on.
    EXPECT_EQ(axis_pad.centreOffsetOn[0] + axis_pad.centreOffsetOn[1], 2);
    EXPECT_EQ(axis_pad.centreOffsetOn[2] + axis_pad.centreOffsetOn[3], 0) << "the axis d-pad pad: left stick only";
    // The stored offset has the opposite sign to the raw rest position: lY was -16000 and 16000 is
    // kept.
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
    // Taken after the first read, so the acquire made during set-up or that read is not counted in
    // the step below.
    const std::uint32_t acquired = pad.diDevice->GetAcquireCount();

    // Another application took the controller: acquired again and read in the same frame.
    qvDI_Controller_LoseInput(Instance(1));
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
    static inline int locks = 0;
    static inline int unlocks = 0;
    static void Lock() { ++locks; }
    static int Unlock() {
        ++unlocks;
        return 0;
    }
    static bool Held() { return locks > unlocks; }
};

TEST_F(PcControllers, AnUnpluggedControllerIsReleasedUnderTheGraphicsLockAndRemoved) {
    StartWith({Controller(1, kGenericWord, {qvDIAxis::Z}), Controller(2, kGenericWord)});
    ASSERT_EQ(qv_Input_State().recordCount, 4u);
    // The jobs code is given the address of this local, so the lock has to be taken out again
    // before the test returns.
    const qvJobsGraphicsLock spy = {LockSpy::Lock, LockSpy::Unlock, LockSpy::Held};
    qv_Jobs_SetGraphicsLock(&spy);
    LockSpy::locks = LockSpy::unlocks = 0;

    qvDI_Controller_Unplug(Instance(1));
    // The question can be asked while the record is still in the table. The lost controller is
    // found by its own record, and its neighbour is not affected.
    EXPECT_TRUE(qv_Input_IsControllerDetached(2));
    EXPECT_FALSE(qv_Input_IsControllerDetached(3));
    EndFrameAfterDeviceChange();
    qv_Jobs_SetGraphicsLock(nullptr);

    // One lost controller means one locked release. Moving the surviving controller and listing
    // again take no further lock.
    EXPECT_EQ(LockSpy::locks, 1);
    EXPECT_EQ(LockSpy::unlocks, 1);
    ASSERT_EQ(qv_Input_State().recordCount, 3u);
    EXPECT_TRUE(Record(2).instanceGuid == Instance(2)) << "the later controller moved down";
    // The index stored inside the record has to be rewritten when the record moves from 3 to 2.
    // The place it left is cleared, device pointer included, so that one device is not held by two
    // records.
    EXPECT_EQ(Record(2).index, 2);
    EXPECT_EQ(Record(3).kind, IDT_NOT_CONNECTED);
    EXPECT_EQ(Record(3).diDevice, nullptr);

    // Plugged in again, it comes back at the end.
    qvDI_Controller_Plug(Controller(1, kGenericWord, {qvDIAxis::Z}));
    EndFrameAfterDeviceChange();
    ASSERT_EQ(qv_Input_State().recordCount, 4u);
    EXPECT_TRUE(Record(3).instanceGuid == Instance(1));
    EXPECT_EQ(Record(3).kind, IDT_PC_JOYPAD);
}

TEST_F(PcControllers, AControllerThatRefusesItsDataFormatIsNeverRead) {
    qvDIControllerDesc refusing = Controller(1, kGenericWord);
    refusing.refusesDataFormat = true;
    StartWith({refusing, Controller(2, kGenericWord)});
    QV::InputDeviceRecord& pad = Record(2);
    // The record is taken and active and holds a device, but its kind is not filled in. The kind
    // is what shows a finished set-up, so active alone does not mean that the controller can be
    // read.
    EXPECT_EQ(pad.kind, IDT_NOT_CONNECTED);
    EXPECT_TRUE(pad.flags & kQvInputFlagActive);
    qvDIJoyState2 state = qvDI_RestState();
    state.rgbButtons[0] = 0x80;
    SetState(1, state);
    SetState(2, state);
    Tick();
    EXPECT_FALSE(Down(pad, kQvChannelButtonA));
    // No acquire at all shows that the update passes the record by, rather than trying and failing
    // each frame.
    EXPECT_EQ(pad.diDevice->GetAcquireCount(), 0u);
    EXPECT_TRUE(Down(Record(3), kQvChannelButtonA));

    // When the table is compacted the half-set-up record goes with its device; the next listing tries again.
    qvDI_Controller_Unplug(Instance(2));
    EndFrameAfterDeviceChange();
    // Of four records, the unplugged controller and the refused one both go, and the refused one
    // is listed once more: 4 - 2 + 1 = 3.
    EXPECT_EQ(qv_Input_State().recordCount, 3u);
    EXPECT_TRUE(Record(2).instanceGuid == Instance(1));
    EXPECT_EQ(Record(2).kind, IDT_NOT_CONNECTED) << "set up again, refused again";
}

}  // namespace qv_pc_controllers_test

namespace qv_pc_controllers_test {

TEST_F(PcControllers, WithoutTheSystemsDeviceListEveryControllerCountsAsDirectInput) {
    qvDIControllerDesc twin = Controller(1, 0x028E045Eu);
    twin.isXInput = true;
    // No XInput pad is connected here, so record 2 can only be filled by the DirectInput listing.
    qvDI_Controller_Plug(twin);
    EXPECT_TRUE(qv_InputPC_IsXInputProduct(qvDI_ProductGuid(0x045E, 0x028E)));
    EXPECT_FALSE(qv_InputPC_IsXInputProduct(qvDI_ProductGuid(0x045E, 0x02A1))) << "another product of the maker";
    // Without the list the same product id gives the opposite answer, so the filter that leaves
    // out XInput twins lets this one through when the table is built.
    qvDI_SetDeviceListAvailable(false);
    EXPECT_FALSE(qv_InputPC_IsXInputProduct(qvDI_ProductGuid(0x045E, 0x028E)));
    qv_Input_Init();
    EXPECT_EQ(Record(2).kind, IDT_PC_JOYPAD);
}

}  // namespace qv_pc_controllers_test

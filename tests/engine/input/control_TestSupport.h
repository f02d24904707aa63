// The control wrapper's fixture: the device table with a keyboard (record 0), a mouse (1) and two pads (2, 3),
// and a small mapping loaded for a table of actions that keeps "INVALID" at index 0, as the game's does.
#pragma once

#include "input_TestSupport.h"

#include "engine/files/textscript/qv_Scripting.h"
#include "engine/input/qv_ControlQueries.h"
#include "engine/input/qv_ControlSlots.h"
#include "engine/input/qv_ControlWrapper.h"
#include "engine/input/qv_InputPC.h"

#include <cstring>

namespace qv_control_test {

using qv_input_test::FakeClock;

enum Action { kInvalid, kQuit, kAccelerate, kCopy, kAnything, kSteer, kLook, kFire, kAlsoFire, kThrottle, kUnbound,
              kActionCount };
inline const char* const kActions[kActionCount] = {"INVALID", "QUIT",      "ACCELERATE", "COPY",     "ANYTHING", "STEER",
                                                   "LOOK",    "FIRE",      "ALSO_FIRE",  "THROTTLE", "UNBOUND"};

inline constexpr const char* kMapping =
    "// The test mapping.\n"
    "[QUIT]\n"
    "PC_ESC\n"
    "PS4_OPTIONS\n"
    "xb1_menu\n"
    "ios_back\n"
    "android_back\n"
    "[ACCELERATE]\n"
    "PC_W\n"
    "PC_UP\n"
    "[COPY]\n"
    "PC_LCONTROL,PC_C\n"
    "[ANYTHING]\n"
    "ANY\n"
    "[STEER]\n"
    "LSTICK_X\n"
    "[LOOK]\n"
    "PC_MOUSE_X\n"
    "[FIRE]\n"
    "PC_SPACE\n"
    "BUT_A\n"
    "[ALSO_FIRE]\n"
    "pc_space\n"
    "[THROTTLE]\n"
    "R2\n";

// Pad channels the mapping uses.
inline constexpr int kStickX = 0, kR2 = 23, kButtonA = 24;
// Keys it uses.
inline constexpr int kKeyW = 17, kKeyC = 46, kKeyLeftControl = 29, kKeySpace = 57, kKeyA = 30;

class ControlTest : public qv_input_test::InputTest {
protected:
    void SetUp() override {
        InputTest::SetUp();
        AddPad();
        AddPad();
        ASSERT_EQ(Load(kMapping), kQvControlLoaded);
    }

    static int Load(const char* text) {
        return qv_Control_LoadDefinitionsFromScript(qv_Scripting_FromText(text), kActions, kActionCount);
    }
    static QV::ControlWrapper& Wrapper() { return *qv_GetControlWrapper(); }
    static QV::InputDeviceRecord& Pad(int device) { return *qv_Input_GetRecord(device); }

    // A connected XInput pad in the next free record.
    static void AddPad() {
        QV::InputDeviceRecord* pad = qv_InputPC_TakeRecord();
        pad->kind = IDT_XINPUT;
        pad->flags = kQvInputFlagActive | kQvInputFlagCreated;
    }
    // A pad channel pressed in this frame (the pad reader's work, done by hand: the frame update would
    // clear it, so pad tests query without running it).
    static void PressPad(int device, int channel) {
        qv_Input_SetBit(Pad(device).downBits, channel);
        qv_Input_SetBit(Pad(device).pressedBits, channel);
    }
    static void HoldPad(int device, int channel) {
        qv_Input_SetBit(Pad(device).downBits, channel);
        qv_Input_ClearBit(Pad(device).pressedBits, channel);
    }
    static void SetAnalogue(int device, int channel, float value, bool axis) {
        QV::InputDeviceRecord& pad = Pad(device);
        qv_Input_SetBit(pad.analogBits, channel);
        if (axis) qv_Input_SetBit(pad.axisBits, channel);
        pad.values[channel] = value;
    }
    // Only the given slot sees pads: every other slot's pad mask is cleared.
    static void PadsOnlyFor(int slot) {
        for (int s = 0; s < kQvControlSlots; ++s) {
            if (s != slot) qv_Control_ClearSlotKind(kQvControlPad, s);
        }
    }
    // A keyboard key held over a frame.
    static void Press(int key) {
        SetKey(key, true);
        Tick();
    }
};

}  // namespace qv_control_test

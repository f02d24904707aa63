/*
 * Turns DirectInput game controllers other than XInput pads into the channels of the device table.
 * The enumeration callback opens a device and stores it with its instance GUID in a table record;
 * set-up then reads its product word, names, axis ranges and capabilities, and must run before
 * polling, which skips a record without a kind. Each poll copies the joystick state into the
 * record, picks a layout from the product word and converts axes, buttons and hat into down bits
 * and values. Calibration reads the sticks through the same layout code as the poll, so stored
 * rest positions match what the poll takes off. Release frees the axis names and gives the device
 * back.
 */
#include "engine/input/qv_InputPCControllers.h"

#include "engine/input/qv_InputConvert.h"
#include "engine/input/qv_InputPC.h"
#include "engine/input/qv_InputState.h"
#include "engine/input/qv_InputTable.h"
#include "engine/system/jobs/qv_Jobs.h"
#include "engine/system/memory/qv_Memory.h"
#include "engine/system/platform/qv_Window.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <span>

namespace {

// An axis's full deflection either way.
constexpr std::int32_t kAxisMinimum = -32768;
// The range is lopsided: an axis at -32768 becomes 32768 when its sign is turned, one more than
// this maximum. Code that divides by the maximum has to cap the amount first.
constexpr std::int32_t kAxisMaximum = 32767;
// A Z-trigger amount up to this reads as released.
constexpr std::int32_t kZTriggerDeadAmount = 100;
// A wheel pedal reads as pressed below this position.
constexpr std::int32_t kPedalDownBelow = 0x6000;
// The axis d-pad pad's Rz: below this L1, above it R1.
constexpr std::int32_t kAxisPadShoulderSplit = 1000;
// The generic layout's hat d-pad only serves controllers with at most this many buttons.
constexpr std::uint32_t kGenericHatMaxButtons = 14;
// A device that keeps answering "input lost" to Acquire is left for the next frame after this many tries,
// so an unplugged controller cannot hold the main thread.
constexpr int kReacquireTries = 8;

// How a controller's axes, buttons and hat map to channels. LayoutSticks, AddAnalogueChannels and
// ApplyLayout each switch over it without a default, so a new layout needs a case in all three.
enum class Layout { Generic, ZTrigger, ButtonDpad, AnalogueTriggers, AxisDpad, ShoulderButtons, CardinalHat, Wheel };

// The layout is not stored in the record but worked out from the product word at each use. An
// unlisted word gets the generic layout, which then looks at the axes and buttons the controller
// has.
Layout LayoutOf(std::uint32_t word) {
    switch (word) {
        case kQvPadZTrigger1:
        case kQvPadZTrigger2:
        case kQvPadZTrigger3: return Layout::ZTrigger;
        case kQvPadButtonDpad: return Layout::ButtonDpad;
        case kQvPadAnalogueTriggers: return Layout::AnalogueTriggers;
        case kQvPadAxisDpad: return Layout::AxisDpad;
        case kQvPadShoulderButtons: return Layout::ShoulderButtons;
        case kQvPadCardinalHat: return Layout::CardinalHat;
        case kQvWheel1:
        case kQvWheel2: return Layout::Wheel;
        default: return Layout::Generic;
    }
}

// Layouts that carry the known-layout mark.
bool IsMarked(Layout layout) {
    // Wheel and AxisDpad have mappings of their own but are not in this list, so a missing mark
    // does not mean that the generic layout is in use.
    return layout == Layout::ZTrigger || layout == Layout::ButtonDpad || layout == Layout::AnalogueTriggers ||
           layout == Layout::ShoulderButtons || layout == Layout::CardinalHat;
}

// Axis slots of the record's names, in the joystick state's order.
enum AxisSlot { kAxisX, kAxisY, kAxisZ, kAxisRx, kAxisRy, kAxisRz };

// The stored name doubles as the sign that the axis exists: KeepObject fills it during set-up.
// Before that, or when the name could not be allocated, the axis counts as absent.
bool HasAxis(const QV::InputDeviceRecord& record, AxisSlot axis) { return record.axisNames[axis] != nullptr; }

// The four stick axes (left X, left Y, right X, right Y: the dead-zone and rest-position slots) as the
// layout reads them, before any rest position is taken off.
struct StickValues {
    // A slot the layout does not read keeps value 0 with read false. The flag is what tells it
    // from a stick resting at 0, and both ReadSticks and calibration depend on it.
    std::int32_t value[kQvInputSticks] = {};
    bool read[kQvInputSticks] = {};
};

void Read(StickValues& sticks, int slot, std::int32_t value) {
    sticks.value[slot] = value;
    sticks.read[slot] = true;
}

// Picks the raw axes for each slot and turns Y, since DirectInput's Y grows downwards and the
// channels want up as positive: lY = -20000 (pushed up) gives 20000. Calibration stores the values
// returned here, so a sign changed here changes the meaning of rest positions already stored.
StickValues LayoutSticks(const QV::InputDeviceRecord& record, Layout layout) {
    const qvDIJoyState2& s = record.diState;
    StickValues sticks;
    Read(sticks, 0, s.lX);
    if (layout == Layout::Wheel) return sticks;  // the wheel steers; it has no Y
    Read(sticks, 1, -s.lY);
    switch (layout) {
        case Layout::Generic:
            // Rx and Ry win only as a pair; a controller with just one of them falls through to Z.
            // With Z and Rz the right stick is (lZ, -lRz), with Z alone only slot 2 is read, and
            // with neither the right stick stays unread.
            if (HasAxis(record, kAxisRx) && HasAxis(record, kAxisRy)) {
                Read(sticks, 2, s.lRx);
                Read(sticks, 3, -s.lRy);
            } else if (HasAxis(record, kAxisZ)) {
                Read(sticks, 2, s.lZ);
                if (HasAxis(record, kAxisRz)) Read(sticks, 3, -s.lRz);
            }
            break;
        case Layout::ZTrigger:
            Read(sticks, 2, s.lRx);
            Read(sticks, 3, -s.lRy);
            break;
        case Layout::ButtonDpad:
            Read(sticks, 2, s.lRz);
            Read(sticks, 3, -s.lZ);
            break;
        case Layout::AnalogueTriggers:
            Read(sticks, 2, s.lZ);
            Read(sticks, 3, -s.lRz);
            break;
        case Layout::ShoulderButtons:
            Read(sticks, 2, -s.lRx);
            Read(sticks, 3, -s.lRy);
            break;
        case Layout::CardinalHat:
            Read(sticks, 2, -s.lZ);
            Read(sticks, 3, -s.lRz);
            break;
        // This pad's lRx is a d-pad axis and its lRz carries the shoulders, so neither may be read
        // as a right stick. Slots 2 and 3 stay unread and ReadSticks stops after the left stick.
        case Layout::AxisDpad:
        case Layout::Wheel: break;
    }
    return sticks;
}

// One mapping entry: an index into the joystick state's rgbButtons and the channel it presses.
struct ControllerButton {
    int button;
    int channel;
};

// Buttons 12 to 15 are left out because ReadButtonDpad takes them as directions when the hat is
// not used.
constexpr ControllerButton kGenericButtons[] = {
    {0, kQvChannelButtonA},          {1, kQvChannelButtonB},       {2, kQvChannelButtonC},
    {3, kQvChannelButtonD},          {4, kQvChannelShoulderL2},    {5, kQvChannelShoulderR2},
    {6, kQvChannelShoulderL1},       {7, kQvChannelShoulderR1},    {8, kQvChannelButtonSelect},
    {9, kQvChannelButtonStart},      {10, kQvChannelLeftStickPressed}, {11, kQvChannelRightStickPressed},
};
// There is no L2 or R2 here: this pad's triggers share the Z axis and come from ReadZTrigger.
constexpr ControllerButton kZTriggerButtons[] = {
    {0, kQvChannelButtonA},     {1, kQvChannelButtonB},         {2, kQvChannelButtonD},
    {3, kQvChannelButtonC},     {4, kQvChannelShoulderL1},      {5, kQvChannelShoulderR1},
    {6, kQvChannelButtonSelect}, {7, kQvChannelButtonStart},    {8, kQvChannelLeftStickPressed},
    {9, kQvChannelRightStickPressed},
};
constexpr ControllerButton kButtonDpadButtons[] = {
    {0, kQvChannelButtonC},          {1, kQvChannelButtonB},       {2, kQvChannelButtonA},
    {3, kQvChannelButtonD},          {4, kQvChannelShoulderL2},    {5, kQvChannelShoulderR2},
    {6, kQvChannelShoulderL1},       {7, kQvChannelShoulderR1},    {8, kQvChannelButtonSelect},
    {9, kQvChannelButtonStart},      {10, kQvChannelLeftStickPressed}, {11, kQvChannelRightStickPressed},
};
// Entries 6 and 7 give L2 and R2 only their down bits. Their values come from lRx and lRy in
// ReadTriggerValue, which tests those bits, so this table has to be read first.
constexpr ControllerButton kAnalogueTriggerButtons[] = {
    {0, kQvChannelButtonD},          {1, kQvChannelButtonA},       {2, kQvChannelButtonB},
    {3, kQvChannelButtonC},          {4, kQvChannelShoulderL1},    {5, kQvChannelShoulderR1},
    {6, kQvChannelShoulderL2},       {7, kQvChannelShoulderR2},    {8, kQvChannelButtonSelect},
    {9, kQvChannelButtonStart},      {10, kQvChannelLeftStickPressed}, {11, kQvChannelRightStickPressed},
};
// Buttons 8 and 10 both press Select, and either one holds it down. L1 and R1 are missing because
// they come from lRz.
constexpr ControllerButton kAxisDpadButtons[] = {
    {0, kQvChannelButtonA},     {1, kQvChannelButtonD},          {2, kQvChannelLeftStickPressed},
    {3, kQvChannelButtonB},     {4, kQvChannelButtonC},          {5, kQvChannelRightStickPressed},
    {6, kQvChannelShoulderR2},  {7, kQvChannelShoulderL2},       {8, kQvChannelButtonSelect},
    {9, kQvChannelButtonStart}, {10, kQvChannelButtonSelect},
};
constexpr ControllerButton kShoulderButtons[] = {
    {0, kQvChannelButtonA},          {1, kQvChannelButtonB},       {2, kQvChannelButtonD},
    {3, kQvChannelButtonC},          {4, kQvChannelShoulderL2},    {5, kQvChannelShoulderR2},
    {6, kQvChannelButtonStart},      {7, kQvChannelButtonSelect},  {8, kQvChannelLeftStickPressed},
    {9, kQvChannelRightStickPressed}, {10, kQvChannelShoulderL1},  {11, kQvChannelShoulderR1},
};
constexpr ControllerButton kCardinalHatButtons[] = {
    {0, kQvChannelButtonC},          {1, kQvChannelButtonB},       {2, kQvChannelButtonA},
    {3, kQvChannelButtonD},          {4, kQvChannelShoulderL2},    {5, kQvChannelShoulderR2},
    {6, kQvChannelShoulderL1},       {7, kQvChannelShoulderR1},    {8, kQvChannelButtonStart},
    {9, kQvChannelButtonSelect},     {10, kQvChannelLeftStickPressed}, {11, kQvChannelRightStickPressed},
};
// Buttons 13 and 14 have no channel. L2 and R2 can be pressed by buttons 7 and 6 as well as by the
// pedals, which set the same down bits.
constexpr ControllerButton kWheelButtons[] = {
    {0, kQvChannelButtonA},          {1, kQvChannelButtonD},       {2, kQvChannelButtonB},
    {3, kQvChannelButtonC},          {4, kQvChannelShoulderR1},    {5, kQvChannelShoulderL1},
    {6, kQvChannelShoulderR2},       {7, kQvChannelShoulderL2},    {8, kQvChannelButtonSelect},
    {9, kQvChannelButtonStart},      {10, kQvChannelLeftStickPressed}, {11, kQvChannelRightStickPressed},
    {15, kQvChannelCustom1},         {18, kQvChannelCustom1 + 1},  {16, kQvChannelCustom1 + 2},
    {17, kQvChannelCustom1 + 3},     {12, kQvChannelCustom5},
};

template <std::size_t N>
void ReadButtons(QV::InputDeviceRecord& record, const ControllerButton (&buttons)[N]) {
    // Bits are only set here, not cleared, so a released button reads as up only when the down
    // bits were cleared before the poll.
    for (const ControllerButton& entry : buttons) {
        if (record.diState.rgbButtons[entry.button]) qv_Input_SetBit(record.downBits, entry.channel);
    }
}

bool ButtonDown(const QV::InputDeviceRecord& record, int button) { return record.diState.rgbButtons[button] != 0; }

// A d-pad direction; with axis_channel >= 0 its axis channel counts as down too.
void SetDirection(QV::InputDeviceRecord& record, int channel, int axis_channel) {
    // The axis channel gets the same down bit for both of its directions, so that bit says only
    // that the axis is in use. Which way it points comes from the direction channels, which
    // ApplyLayout hands to the ramp.
    qv_Input_SetBit(record.downBits, channel);
    if (axis_channel >= 0) qv_Input_SetBit(record.downBits, axis_channel);
}

// The 8-way hat: near a diagonal two directions are down.
void ReadHatEightWay(QV::InputDeviceRecord& record) {
    const std::uint32_t pov = record.diState.rgdwPOV[0];
    // This test must come first: DirectInput reports a centred hat as a huge number, which the
    // next line would take for up.
    if (pov == QVDI_POV_CENTRED) return;
    // Angles are hundredths of a degree, clockwise from up. Each direction covers 13500 and
    // overlaps its neighbours by 4500: 4500 is below 6750 and above 2250, so up and right are both
    // down, while 2250 itself is still up alone. Up needs "or" because its range wraps past 0.
    if (pov > 29250 || pov < 6750) SetDirection(record, kQvChannelDpadUp, -1);
    if (pov > 2250 && pov < 15750) SetDirection(record, kQvChannelDpadRight, -1);
    if (pov > 11250 && pov < 24750) SetDirection(record, kQvChannelDpadDown, -1);
    if (pov > 20250 && pov < 33750) SetDirection(record, kQvChannelDpadLeft, -1);
}

// The cardinal hat: only the four exact directions count.
void ReadHatCardinal(QV::InputDeviceRecord& record) {
    // A diagonal such as 4500 matches no case and presses nothing, and so does a centred hat.
    switch (record.diState.rgdwPOV[0]) {
        case 0: SetDirection(record, kQvChannelDpadUp, kQvChannelDpadY); break;
        case 9000: SetDirection(record, kQvChannelDpadRight, kQvChannelDpadX); break;
        case 18000: SetDirection(record, kQvChannelDpadDown, kQvChannelDpadY); break;
        case 27000: SetDirection(record, kQvChannelDpadLeft, kQvChannelDpadX); break;
        default: break;
    }
}

void ReadButtonDpad(QV::InputDeviceRecord& record) {
    if (ButtonDown(record, 12)) SetDirection(record, kQvChannelDpadUp, kQvChannelDpadY);
    if (ButtonDown(record, 13)) SetDirection(record, kQvChannelDpadRight, kQvChannelDpadX);
    if (ButtonDown(record, 14)) SetDirection(record, kQvChannelDpadDown, kQvChannelDpadY);
    if (ButtonDown(record, 15)) SetDirection(record, kQvChannelDpadLeft, kQvChannelDpadX);
}

void ReadAxisDpad(QV::InputDeviceRecord& record) {
    const qvDIJoyState2& s = record.diState;
    // There is no dead zone: a reading of 1 already presses a direction. Since each axis has one
    // sign at a time, opposite directions cannot be down together from here.
    if (s.lRx < 0) SetDirection(record, kQvChannelDpadUp, kQvChannelDpadY);
    if (s.lRx > 0) SetDirection(record, kQvChannelDpadDown, kQvChannelDpadY);
    if (s.rglSlider[0] < 0) SetDirection(record, kQvChannelDpadLeft, kQvChannelDpadX);
    if (s.rglSlider[0] > 0) SetDirection(record, kQvChannelDpadRight, kQvChannelDpadX);
}

// A trigger byte 0..255 in the trigger forms.
std::int32_t TriggerByte(std::int32_t shifted) { return std::clamp(shifted, 0, 255); }

// The Z-trigger pad's shared axis: an amount above the dead amount is down with amount / 32767.
void ReadZTrigger(QV::InputDeviceRecord& record, int channel, std::int64_t amount) {
    // The raw amount is compared before any scaling, so 100 is still released, while 101 is down
    // with a value of about 0.003.
    if (amount <= kZTriggerDeadAmount) {
        qv_Input_SetTriggerValue(record, channel, 0);
        return;
    }
    qv_Input_SetBit(record.downBits, channel);
    // The side with the turned sign can reach 32768; without this cap a full pull would give
    // slightly more than 1.0.
    const std::int64_t full = std::min<std::int64_t>(amount, kAxisMaximum);
    record.values[channel] = static_cast<float>(full) / static_cast<float>(kAxisMaximum);
    qv_Input_SyncChannelForms(record, channel);
}

// A trigger whose down bit a button or pedal set, its value from the byte t when down.
void ReadTriggerValue(QV::InputDeviceRecord& record, int channel, std::int32_t t) {
    // The caller must have set the down bit already. Without it the value is forced to 0, however
    // far the axis has moved.
    const bool down = qv_Input_TestBit(record.downBits, channel);
    qv_Input_SetTriggerValue(record, channel, down ? TriggerByte(t) : 0);
}

void AddBits(std::uint32_t* group, std::initializer_list<int> channels) {
    for (int channel : channels) qv_Input_SetBit(group, channel);
}
// Channels 6 and 13 are skipped: they are buttons, and kRampedSingles ramps them instead.
constexpr std::initializer_list<int> kSticks = {0, 1, 2, 3, 4, 5, 7, 8, 9, 10, 11, 12};

// The channels the layout feeds straight from hardware, and those of them that are stick axes.
void AddAnalogueChannels(QV::InputDeviceRecord& record, Layout layout) {
    switch (layout) {
        case Layout::Generic:
        case Layout::ShoulderButtons:
            AddBits(record.analogBits, kSticks);
            AddBits(record.axisBits, {0, 3});
            break;
        case Layout::ZTrigger:
        case Layout::AnalogueTriggers:
            AddBits(record.analogBits, kSticks);
            AddBits(record.analogBits, {kQvChannelShoulderL2, kQvChannelShoulderR2});
            AddBits(record.axisBits, {0, 3});
            break;
        case Layout::ButtonDpad:
        case Layout::CardinalHat:
            AddBits(record.analogBits, kSticks);
            AddBits(record.axisBits, kSticks);
            break;
        case Layout::AxisDpad:
            AddBits(record.analogBits, {0, 1, 2, 3, 4, 5});
            AddBits(record.axisBits, {0, 1, 2, 3, 4, 5});
            break;
        case Layout::Wheel:
            AddBits(record.analogBits, {0, 1, 2, kQvChannelShoulderL2, kQvChannelShoulderR2});
            break;
    }
}

// The single channels the layouts ramp from their down bits.
constexpr int kRampedSingles[] = {6, 13, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29};
constexpr int kRampedAnalogueTriggerSingles[] = {6, 13, 20, 21, 24, 25, 26, 27, 28, 29};

void SplitX(QV::InputDeviceRecord& record, int axis, int left, int right) {
    qv_Input_SplitAxis(&record, axis, left, right, left, axis, right, axis);
}
// Down is passed where SplitX passes left, because LayoutSticks has already turned Y so that up is
// the positive side.
void SplitY(QV::InputDeviceRecord& record, int axis, int up, int down) {
    qv_Input_SplitAxis(&record, axis, down, up, down, axis, up, axis);
}

// The sticks the layout reads, less their rest positions, through the dead zones and into their halves.
void ReadSticks(QV::InputDeviceRecord& record, Layout layout) {
    const StickValues sticks = LayoutSticks(record, layout);
    auto stick = [&](int x_slot, int x_channel, int y_channel) {
        const int y_slot = x_slot + 1;
        // An unread Y holds 0, so taking off a rest position of 300 would turn it into a false
        // deflection of -300. That is why the Y offset also depends on the read flag.
        qv_Input_SetStickRaw(&record, x_channel, y_channel, sticks.value[x_slot], sticks.value[y_slot],
                             record.deadZones[x_slot], record.deadZones[y_slot], record.crossDeadZones[x_slot],
                             record.crossDeadZones[y_slot], record.centreOffsets[x_slot], record.centreOffsets[y_slot],
                             record.centreOffsetOn[x_slot] != 0, record.centreOffsetOn[y_slot] != 0 && sticks.read[y_slot]);
    };
    stick(0, kQvChannelLeftStickX, kQvChannelLeftStickY);
    SplitX(record, kQvChannelLeftStickX, kQvChannelLeftStickLeft, kQvChannelLeftStickRight);
    // A wheel has no stick Y; its lY is a pedal, which ApplyLayout reads as R2.
    if (sticks.read[1]) SplitY(record, kQvChannelLeftStickY, kQvChannelLeftStickUp, kQvChannelLeftStickDown);
    // Slot 2 decides for the whole right stick. When only slot 3 is unread (Z without Rz), the
    // stick is still processed, with its Y at 0.
    if (!sticks.read[2]) return;
    stick(2, kQvChannelRightStickX, kQvChannelRightStickY);
    if (layout == Layout::CardinalHat) {
        // This pad reports its right stick's horizontal mirrored.
        SplitX(record, kQvChannelRightStickX, kQvChannelRightStickRight, kQvChannelRightStickLeft);
    } else {
        SplitX(record, kQvChannelRightStickX, kQvChannelRightStickLeft, kQvChannelRightStickRight);
    }
    SplitY(record, kQvChannelRightStickY, kQvChannelRightStickUp, kQvChannelRightStickDown);
}

// The order matters: buttons, hat and pedals set the down bits, the trigger values are made from
// those bits, and the ramps at the end work from them too. A bit set after the ramps would miss
// this frame's ramp.
void ApplyLayout(QV::InputDeviceRecord& record, Layout layout) {
    const qvDIJoyState2& s = record.diState;
    AddAnalogueChannels(record, layout);
    if (layout == Layout::Generic) {
        // These tests mirror the generic case of LayoutSticks and must change with it. Neither an
        // Rx/Ry pair nor Z marks both right axes as missing; Z without Rz marks only the vertical
        // one.
        const bool rx_ry = HasAxis(record, kAxisRx) && HasAxis(record, kAxisRy);
        if (!rx_ry && !HasAxis(record, kAxisZ)) record.flags |= kQvInputFlagNoRightX | kQvInputFlagNoRightY;
        else if (!rx_ry && !HasAxis(record, kAxisRz)) record.flags |= kQvInputFlagNoRightY;
    }
    ReadSticks(record, layout);

    std::span<const int> ramped = kRampedSingles;
    switch (layout) {
        case Layout::Generic:
            ReadButtons(record, kGenericButtons);
            // A 12-button pad with a hat uses the hat. A 16-button pad, or one that reports no
            // hat, has buttons 12 to 15 read as its d-pad.
            if (record.diCaps.dwButtons <= kGenericHatMaxButtons && record.diCaps.dwPOVs > 0) ReadHatCardinal(record);
            else ReadButtonDpad(record);
            break;
        case Layout::ZTrigger:
            ReadButtons(record, kZTriggerButtons);
            // Both triggers move one axis in opposite directions, so at most one is down at a
            // time. With lZ = -16384, L2 gets a negative amount and reads 0, while R2 gets 16384 /
            // 32767, about 0.5.
            ReadZTrigger(record, kQvChannelShoulderL2, s.lZ);
            ReadZTrigger(record, kQvChannelShoulderR2, -static_cast<std::int64_t>(s.lZ));
            // This pad's d-pad may arrive as buttons or as a hat; both set the same direction
            // bits, so reading both does no harm.
            ReadButtonDpad(record);
            ReadHatEightWay(record);
            break;
        case Layout::ButtonDpad:
            ReadButtons(record, kButtonDpadButtons);
            ReadButtonDpad(record);
            break;
        case Layout::AnalogueTriggers:
            ReadButtons(record, kAnalogueTriggerButtons);
            qv_Input_SetButtonValue(record, kQvChannelShoulderL1, ButtonDown(record, 4));
            qv_Input_SetButtonValue(record, kQvChannelShoulderR1, ButtonDown(record, 5));
            // Shifts the axis from its signed range to a byte: -32768 gives 0, 0 gives 128 and
            // 32767 gives 255.
            ReadTriggerValue(record, kQvChannelShoulderL2, (s.lRx + 32768) >> 8);
            ReadTriggerValue(record, kQvChannelShoulderR2, (s.lRy + 32768) >> 8);
            ReadHatEightWay(record);
            ramped = kRampedAnalogueTriggerSingles;
            break;
        case Layout::AxisDpad:
            ReadButtons(record, kAxisDpadButtons);
            // A reading of exactly 1000 presses neither shoulder, and L1 and R1 can never be down
            // together.
            if (s.lRz < kAxisPadShoulderSplit) qv_Input_SetBit(record.downBits, kQvChannelShoulderL1);
            if (s.lRz > kAxisPadShoulderSplit) qv_Input_SetBit(record.downBits, kQvChannelShoulderR1);
            ReadAxisDpad(record);
            break;
        case Layout::ShoulderButtons:
            ReadButtons(record, kShoulderButtons);
            qv_Input_SetButtonValue(record, kQvChannelShoulderL1, ButtonDown(record, 10));
            qv_Input_SetButtonValue(record, kQvChannelShoulderR1, ButtonDown(record, 11));
            break;
        case Layout::CardinalHat:
            ReadButtons(record, kCardinalHatButtons);
            ReadHatCardinal(record);
            break;
        case Layout::Wheel:
            ReadButtons(record, kWheelButtons);
            // The pedals rest at the top of the range and fall when pressed. The down bits must be
            // set before the two value reads below, which return 0 without them.
            if (s.lRz < kPedalDownBelow) qv_Input_SetBit(record.downBits, kQvChannelShoulderL2);
            if (s.lY < kPedalDownBelow) qv_Input_SetBit(record.downBits, kQvChannelShoulderR2);
            // Turns the falling pedal into a rising byte: -32768 gives 65535 >> 8 = 255. The first
            // pressed position, 24575, gives 8192 >> 8 = 32, so the value jumps from 0 to 32
            // instead of starting at 1.
            ReadTriggerValue(record, kQvChannelShoulderL2, (kAxisMaximum - s.lRz) >> 8);
            ReadTriggerValue(record, kQvChannelShoulderR2, (kAxisMaximum - s.lY) >> 8);
            // A wheel's hat is its d-pad (menus are driven from it).
            ReadHatEightWay(record);
            ramped = {};  // the wheel ramps no single channel
            break;
    }

    qv_Input_RampAxis(&record, kQvChannelDpadX, kQvChannelDpadLeft, kQvChannelDpadRight);
    qv_Input_RampAxis(&record, kQvChannelDpadY, kQvChannelDpadDown, kQvChannelDpadUp);
    for (int channel : ramped) qv_Input_RampButton(&record, channel);
}

// The record of a controller already in the table, or null.
const QV::InputDeviceRecord* FindController(const qvGUID& instance) {
    // Compares the instance, not the product, so two pads of the same model get a record each. A
    // released controller has a null device and is not found, so it can be added again.
    const qvInputState& state = qv_Input_State();
    for (std::uint32_t i = 0; i < state.recordCount; ++i) {
        const QV::InputDeviceRecord& record = state.records[i];
        if (record.diDevice && record.instanceGuid == instance) return &record;
    }
    return nullptr;
}

// Passed through the enumeration's context pointer: word is the product looked for (product id in
// the high half, vendor id in the low half), and xinput is the answer.
struct ProductIds {
    std::uint32_t word;
    bool xinput;
};

// Devices that XInput serves carry "IG_" in their device id. An id with VID_1234 and PID_5678
// makes 0x56781234, the same form as the first field of a product GUID. Returning false ends the
// enumeration at the first match; an id part that cannot be read counts as 0.
bool CheckDeviceId(const char* device_id, void* context) {
    auto* product = static_cast<ProductIds*>(context);
    if (!std::strstr(device_id, "IG_")) return true;
    unsigned vendor = 0;
    unsigned pid = 0;
    if (const char* at = std::strstr(device_id, "VID_"); !at || std::sscanf(at, "VID_%4X", &vendor) != 1) vendor = 0;
    if (const char* at = std::strstr(device_id, "PID_"); !at || std::sscanf(at, "PID_%4X", &pid) != 1) pid = 0;
    if (((pid << 16) | vendor) == product->word) {
        product->xinput = true;
        return false;
    }
    return true;
}

int KeepObject(const qvDIDeviceObjectInstance& object, void* context) {
    auto& record = *static_cast<QV::InputDeviceRecord*>(context);
    if (object.dwType != QVDIDFT_AXIS) return QVDIENUM_CONTINUE;
    // Every threshold and shift in the layouts assumes this range, so it is set on each axis
    // whether or not its name is kept.
    record.diDevice->SetRangeProperty(object.objectId, kAxisMinimum, kAxisMaximum);
    const int axis = static_cast<int>(object.axis);
    // The first object of an axis gives the name. Later ones are passed over, so a stored name is
    // not overwritten and lost, and set-up can run again on the same record.
    if (axis >= 0 && axis < kQvControllerAxes && !record.axisNames[axis]) {
        // The search stops at the last byte of the array, so a name without a terminator stays
        // within bounds. "X Axis" needs 7 bytes: 6 are copied and the zeroed allocation supplies
        // the terminator.
        const char* end = std::find(object.tszName, object.tszName + sizeof object.tszName - 1, '\0');
        const auto bytes = static_cast<std::size_t>(end - object.tszName) + 1;
        auto* name = static_cast<char*>(qv_Mem_Alloc(bytes, QV_MEM_ZERO | QV_MEM_NAME, "InputAxisName"));
        if (name) std::memcpy(name, object.tszName, bytes - 1);
        record.axisNames[axis] = name;
    }
    return QVDIENUM_CONTINUE;
}

}  // namespace

int qv_InputPC_OnControllerFound(const qvDIDeviceInstance& instance, void*) {
    // XInput products are skipped because the layer adds those pads separately; they would
    // otherwise appear twice.
    if (qv_InputPC_IsXInputProduct(instance.guidProduct)) return QVDIENUM_CONTINUE;
    qvInputState& state = qv_Input_State();
    // Checked before the device is created, so no device is opened without a place for it. It also
    // means that qv_InputPC_TakeRecord below hands out a table record, not a heap record that
    // could be null.
    if (state.recordCount >= static_cast<std::uint32_t>(kQvInputRecords)) return QVDIENUM_STOP;
    if (FindController(instance.guidInstance)) return QVDIENUM_CONTINUE;
    qvDirectInput8* input = state.directInput;
    qvDIDevice* device = nullptr;
    if (!input || qvDI_Failed(input->CreateDevice(instance.guidInstance, &device, nullptr)) || !device) {
        return QVDIENUM_CONTINUE;
    }
    QV::InputDeviceRecord* record = qv_InputPC_TakeRecord();
    // The record now holds the device's reference, which qv_InputPC_ReleaseController gives back.
    record->diDevice = device;
    record->instanceGuid = instance.guidInstance;
    return QVDIENUM_CONTINUE;
}

bool qv_InputPC_IsXInputProduct(const qvGUID& product) {
    ProductIds ids = {product.data1, false};
    // When the ids cannot be listed, the product counts as a plain controller and is read through
    // DirectInput.
    if (qvDI_Failed(qvDI_EnumerateDeviceIds(CheckDeviceId, &ids))) return false;
    return ids.xinput;
}

void qv_InputPC_SetUpController(QV::InputDeviceRecord& record) {
    qvDIDevice* device = record.diDevice;
    if (!device) return;
    record.emulationRate = 2.0f;
    record.repeatDelay = 0.2f;
    record.repeatInterval = 0.1f;

    // Either property may be missing; the controller is set up without it.
    std::uint32_t word = 0;
    record.productWord = qvDI_Failed(device->GetProperty(qvDIProperty::VidPid, &word)) ? 0 : word;
    char16_t name[QVDI_MAX_PATH] = {};
    std::memset(record.productName, 0, sizeof record.productName);
    if (!qvDI_Failed(device->GetStringProperty(qvDIProperty::ProductName, name, QVDI_MAX_PATH))) {
        // Keeps only the low byte of each character, so names outside Latin-1 come out garbled.
        // The loop leaves the last byte of the cleared buffer at 0 as the terminator.
        for (int i = 0; i < kQvProductNameChars - 1 && name[i] != u'\0'; ++i) {
            record.productName[i] = static_cast<char>(name[i] & 0xFF);
        }
    }
    record.flags |= kQvInputFlagActive | kQvInputFlagCreated;
    if (IsMarked(LayoutOf(record.productWord))) record.flags |= kQvInputFlagKnownLayout;

    if (qvDI_Failed(device->SetDataFormat(qvDIDataFormat::Joystick2))) return;
    // The kind is what lets polling start. A failure before this point leaves the controller
    // unpolled; one after it leaves it polled but perhaps without axis names, and the generic
    // layout then finds no right stick.
    record.kind = IDT_PC_JOYPAD;
    // Exclusive foreground access is lost when the window loses the focus, which is one reason why
    // polling has to acquire the device again.
    if (qvDI_Failed(device->SetCooperativeLevel(qv_Window_GetHandle(), QVDISCL_EXCLUSIVE | QVDISCL_FOREGROUND))) return;
    if (qvDI_Failed(device->EnumObjects(KeepObject, &record, QVDIDFT_AXIS | QVDIDFT_BUTTON))) return;
    record.diCaps = {};
    // DirectInput needs the structure's size filled in before the call. The button and hat counts
    // it returns choose the generic layout's d-pad.
    record.diCaps.dwSize = sizeof record.diCaps;
    device->GetCapabilities(&record.diCaps);
}

void qv_InputPC_PollController(QV::InputDeviceRecord& record) {
    // A controller whose set-up stopped before its data format has no channels.
    if (record.kind == IDT_NOT_CONNECTED || !record.diDevice) return;
    qvDIDevice* device = record.diDevice;
    std::int32_t result = device->Poll();
    if (qvDI_Failed(result)) {
        // An unacquired device fails Poll, so it is acquired here and, on success, read in the
        // same frame. Only "input lost" is tried again, up to 8 calls in all; another error ends
        // the loop at once.
        result = device->Acquire();
        for (int tries = 1; result == QVDIERR_INPUTLOST && tries < kReacquireTries; ++tries) result = device->Acquire();
    }
    // Until it reads again the values stay as they were and nothing is down.
    if (result != QVDI_OK) return;
    // Read into a local first, so a failed read leaves the record's last good state in place;
    // calibration uses that state.
    qvDIJoyState2 state{};
    if (qvDI_Failed(device->GetDeviceState(sizeof state, &state))) return;
    record.diState = state;
    ApplyLayout(record, LayoutOf(record.productWord));
    qv_Input_UpdateRepeat(&record);
    qv_Input_UpdateEdges(&record);
}

void qv_Input_CalibrateDevice(int slot) {
    QV::InputDeviceRecord* record = qv_Input_GetRecord(slot);
    if (!record || !record->diDevice || record->kind != IDT_PC_JOYPAD) return;
    // Works on the state of the last poll, so the sticks must have been at rest then. The values
    // carry LayoutSticks' signs: a resting lY of 300 is stored as -300, and the next poll takes it
    // off.
    const StickValues sticks = LayoutSticks(*record, LayoutOf(record->productWord));
    for (int axis = 0; axis < kQvInputSticks; ++axis) {
        if (!sticks.read[axis]) continue;
        record->centreOffsets[axis] = sticks.value[axis];
        record->centreOffsetOn[axis] = 1;
    }
}

bool qv_Input_IsControllerDetached(int slot) {
    const QV::InputDeviceRecord* record = qv_Input_GetRecord(slot);
    qvDirectInput8* input = qv_Input_State().directInput;
    // False also covers an empty slot, a record without a DirectInput device and a layer running
    // without DirectInput, so it does not prove that a controller is connected.
    if (!record || !record->diDevice || !input) return false;
    // Compared with QVDI_OK and not tested for failure, because DirectInput reports "not attached"
    // with a success code.
    return input->GetDeviceStatus(record->instanceGuid) != QVDI_OK;
}

void qv_InputPC_ReleaseController(QV::InputDeviceRecord& record) {
    // The names are freed even when there is no device, and set to null so that a second release
    // finds nothing to free.
    for (char*& name : record.axisNames) {
        qv_Mem_FreeIfSet(name);
        name = nullptr;
    }
    if (!record.diDevice) return;
    // The display may be using the window the device is bound to.
    const qvJobsGraphicsLock* lock = qv_Jobs_GetGraphicsLock();
    // The lock may be null, and the release then goes ahead without it. The early return above
    // comes before the lock is taken, so each lock has its unlock.
    if (lock) lock->lock();
    record.kind = IDT_NOT_CONNECTED;
    // The device is unacquired before its reference is dropped. Clearing the pointer afterwards
    // makes polling, calibration and FindController pass over the record.
    record.diDevice->Unacquire();
    record.diDevice->Release();
    record.diDevice = nullptr;
    if (lock) lock->unlock();
}

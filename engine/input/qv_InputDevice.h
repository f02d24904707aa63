// qv_InputDevice: one record of the input device table, the layout every device presents.
//
// Whatever the hardware (keyboard, mouse, XInput or DirectInput pad, touch screen), a record shows the
// same thing to the rest of the engine: a kind, numbered channels, each held three ways (a float, a signed
// 16-bit and a signed 8-bit value, which whoever writes a channel keeps consistent), and groups of bits,
// bit n of a group standing for channel n:
//
//   pressedBits       went down in this update (exactly the first update in which it is down)
//   latchedBits       down already reported
//   markedBits        set by the control wrapper's action injection; nothing here touches it
//   downBits          down now
//   previousDownBits  down at the previous update
//   repeatBits        auto-repeat pulse: the first update of a press, then once per repeat interval
//   analogBits        the value comes straight from hardware or a touch element: no digital ramp runs on it
//   axisBits          an analogue channel that is a stick axis rather than a trigger
//
// Axes come in triplets: the signed axis channel, then its two half channels (X: axis, left, right;
// Y: axis, up, down). A half holds a magnitude of 0 or more.
//
// The keyboard record has 128 channels and four words per bit group (other devices 45 and two), a map of
// which key each channel watches (channelKeys) and 256 key records, one per key code. Key codes are
// DirectInput's: the set-1 scan code, plus 0x80 for extended keys; 240 to 245 are the mouse's buttons,
// wheel and double click, written by the mouse.
//
// Records are plain memory (the table is zeroed and copied as bytes); all input runs on the main thread.
#pragma once

#include "platform/xinput/qvXI_Input.h"

#include "platform/dinput/qvDI_Input.h"

#include <cstdint>

#include "engine/system/diag/qv_Assert.h"

// Device kinds.
enum qvInputDeviceKind : std::int32_t {
    IDT_UNKNOWN = 0,
    IDT_NOT_CONNECTED = 1,  // a free record
    IDT_NOT_SUPPORTED = 2,
    IDT_KEYBOARD = 3,
    IDT_MOUSE = 4,
    IDT_PC_JOYPAD = 5,
    IDT_XBOX_JOYPAD = 6,
    IDT_NGC_JOYPAD = 7,
    IDT_XINPUT = 8,
    IDT_PAD = 9,
    IDT_DUALSHOCK1 = 10,
    IDT_DUALSHOCK2 = 11,
    IDT_PXL = 12,
    IDT_JOYSTICK = 13,
    IDT_NEGCON = 14,
    IDT_JOGCON = 15,
    IDT_PS3_JOYPAD = 16,
    IDT_WIIMOTE = 17,
    IDT_GIZMONDO_JOYPAD = 18,
    IDT_NDS = 19,
    IDT_TOUCH_DEVICE = 20,
    IDT_XBOX_ONE_CONTROLLER = 21,
    IDT_PS4_CONTROLLER = 22,
    IDT_PS_VITA_REMOTE_PLAY = 23,
    kQvInputDeviceKinds = 24,
};

// Channels with a name. An axis is followed by its negative and positive halves (Y: up, then down).
enum qvInputChannel : std::int32_t {
    kQvChannelLeftStickX = 0,
    kQvChannelLeftStickLeft = 1,
    kQvChannelLeftStickRight = 2,
    kQvChannelLeftStickY = 3,
    kQvChannelLeftStickUp = 4,
    kQvChannelLeftStickDown = 5,
    kQvChannelLeftStickPressed = 6,
    kQvChannelRightStickX = 7,
    kQvChannelRightStickLeft = 8,
    kQvChannelRightStickRight = 9,
    kQvChannelRightStickY = 10,
    kQvChannelRightStickUp = 11,
    kQvChannelRightStickDown = 12,
    kQvChannelRightStickPressed = 13,
    kQvChannelDpadX = 14,
    kQvChannelDpadLeft = 15,
    kQvChannelDpadRight = 16,
    kQvChannelDpadY = 17,
    kQvChannelDpadUp = 18,
    kQvChannelDpadDown = 19,
    kQvChannelShoulderL1 = 20,
    kQvChannelShoulderL2 = 21,
    kQvChannelShoulderR1 = 22,
    kQvChannelShoulderR2 = 23,
    kQvChannelButtonA = 24,
    kQvChannelButtonB = 25,
    kQvChannelButtonC = 26,
    kQvChannelButtonD = 27,
    kQvChannelButtonStart = 28,
    kQvChannelButtonSelect = 29,
    kQvChannelCustom1 = 30,
    kQvChannelCustom5 = 34,
    kQvNamedChannels = 35,
};

// Record flags, one meaning per bit.
inline constexpr std::uint32_t kQvInputFlagActive = 0x01;     // updated every frame
inline constexpr std::uint32_t kQvInputFlagCreated = 0x02;    // set with the active bit when a device is made
inline constexpr std::uint32_t kQvInputFlagActivity = 0x04;   // something changed this frame
// DirectInput controllers: the generic layout found no right-stick X (bit 3) or Y (bit 4) axis; the
// controller matched a fixed layout that carries the mark (bit 5).
inline constexpr std::uint32_t kQvInputFlagNoRightX = 0x08;
inline constexpr std::uint32_t kQvInputFlagNoRightY = 0x10;
inline constexpr std::uint32_t kQvInputFlagKnownLayout = 0x20;
inline constexpr std::uint32_t kQvInputFlagWindowMode = 0x40;  // mouse: system cursor; keyboard: keys from
                                                               // the window's messages

// Key record flags.
inline constexpr std::uint32_t kQvKeyDown = 0x01;
inline constexpr std::uint32_t kQvKeyRepeat = 0x02;          // repeat pulse this frame (also on the press)
inline constexpr std::uint32_t kQvKeyPressed = 0x04;         // first frame of the press
inline constexpr std::uint32_t kQvKeyReleasePending = 0x08;  // pressed and released within one batch

// Sizes.
inline constexpr int kQvInputRecords = 16;
inline constexpr int kQvInputMaxChannels = 128;
inline constexpr int kQvInputBitWords = 4;
inline constexpr int kQvInputDefaultChannels = 45;
inline constexpr int kQvInputDefaultWords = 2;
inline constexpr int kQvKeyboardChannels = 128;
inline constexpr int kQvKeyboardWords = 4;
inline constexpr int kQvKeyCodes = 256;
inline constexpr int kQvInputSticks = 4;  // dead-zone slots: left X, left Y, right X, right Y
inline constexpr int kQvProductNameChars = 260;
inline constexpr int kQvControllerAxes = 6;  // X, Y, Z, Rx, Ry, Rz

// A repeat or key timer that is not running.
inline constexpr float kQvRepeatIdle = -9999.0f;

// Key codes the mouse writes into the keyboard's key records.
inline constexpr int kQvKeyMousePrimary = 240;
inline constexpr int kQvKeyMouseSecondary = 241;
inline constexpr int kQvKeyMouseMiddle = 242;
inline constexpr int kQvKeyWheelUp = 243;
inline constexpr int kQvKeyWheelDown = 244;
inline constexpr int kQvKeyDoubleClick = 245;

namespace QV {

// One key of the keyboard: flags (kQvKey...) and its auto-repeat countdown in seconds.
struct KeyRecord {
    std::uint32_t keyFlags;
    float keyRepeatTimer;
};
static_assert(sizeof(KeyRecord) == 8);

struct InputDeviceRecord {
    std::int32_t kind;             // qvInputDeviceKind
    void* object;                  // kind-specific object (the touch device of a touch record)
    std::uint32_t flags;           // kQvInputFlag...
    std::int32_t channelCount;
    std::int32_t wordCount;        // words used in each bit group
    float emulationRate;           // digital-to-analogue ramp speed, units per second
    std::int32_t index;            // own position in the table
    float repeatDelay;             // seconds to the first auto-repeat
    float repeatInterval;          // seconds between auto-repeats
    float repeatTimers[kQvInputMaxChannels];

    std::uint32_t pressedBits[kQvInputBitWords];
    std::uint32_t latchedBits[kQvInputBitWords];
    std::uint32_t markedBits[kQvInputBitWords];
    std::uint32_t downBits[kQvInputBitWords];
    std::uint32_t previousDownBits[kQvInputBitWords];
    std::uint32_t repeatBits[kQvInputBitWords];
    std::uint32_t analogBits[kQvInputBitWords];
    std::uint32_t axisBits[kQvInputBitWords];

    std::int8_t values8[kQvInputMaxChannels];
    std::int16_t values16[kQvInputMaxChannels];
    float values[kQvInputMaxChannels];
    float previousValues[kQvInputMaxChannels];

    float deadZones[kQvInputSticks];
    std::int32_t centreOffsets[kQvInputSticks];
    std::uint8_t centreOffsetOn[kQvInputSticks];
    float crossDeadZones[kQvInputSticks];
    float lastActivityTime;        // seconds of the real clock at the last change

    // Mouse.
    std::int32_t deltaX, deltaY, deltaWheel;
    std::int32_t positionX, positionY;
    std::int32_t wheelTotal;

    // Keyboard: the key each channel watches (0 = none; key 0 is never down) and the 256 key records,
    // both engine blocks owned by the record.
    std::uint16_t* channelKeys;
    KeyRecord* keyRecords;

    // DirectInput.
    qvDIDevice* diDevice;          // owned: one reference
    qvDIDevCaps diCaps;
    qvGUID instanceGuid;           // controllers: which one, to know it again and ask for its status
    qvDIJoyState2 diState;         // controllers: the last state read
    char* axisNames[kQvControllerAxes];  // controllers: the name each axis reported (engine blocks, owned),
                                         // null when it has no such axis

    // Pads (filled by the PC device layer).
    std::uint16_t xinputUser;      // XInput pads: the user slot 0-3
    qvXInputState xinputState;     // and their last state read
    std::uint32_t productWord;     // vendor and product identifier
    char productName[kQvProductNameChars];
};

}  // namespace QV

// ---- Bit groups ---------------------------------------------------------------------------------------

inline bool qv_Input_TestBit(const std::uint32_t* group, int channel) {
    QV_ASSERT_MSG(channel >= 0 && channel < kQvInputMaxChannels, "a channel of the bit group");
    return (group[channel >> 5] >> (channel & 31)) & 1u;
}
inline void qv_Input_SetBit(std::uint32_t* group, int channel) {
    QV_ASSERT_MSG(channel >= 0 && channel < kQvInputMaxChannels, "a channel of the bit group");
    group[channel >> 5] |= 1u << (channel & 31);
}
inline void qv_Input_ClearBit(std::uint32_t* group, int channel) {
    QV_ASSERT_MSG(channel >= 0 && channel < kQvInputMaxChannels, "a channel of the bit group");
    group[channel >> 5] &= ~(1u << (channel & 31));
}
// The words of each bit group the record uses (0-4).
inline int qv_Input_Words(const QV::InputDeviceRecord& record) {
    return record.wordCount < 0 ? 0 : (record.wordCount > kQvInputBitWords ? kQvInputBitWords : record.wordCount);
}
// The channels the record uses (0-128).
inline int qv_Input_Channels(const QV::InputDeviceRecord& record) {
    return record.channelCount < 0 ? 0 : (record.channelCount > kQvInputMaxChannels ? kQvInputMaxChannels : record.channelCount);
}
// True for a channel the record has.
inline bool qv_Input_IsChannel(const QV::InputDeviceRecord& record, int channel) {
    return channel >= 0 && channel < record.channelCount && channel < kQvInputMaxChannels;
}

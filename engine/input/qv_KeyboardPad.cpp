/*
 * Feeds pad channels from key states. Set-up copies a table of channel and key pairs into the
 * keyboard record's map; the frame step looks up each mapped key's down flag, sets the channel's
 * down bit, and then runs the ramps, auto-repeat and edges over the same record. The map can be
 * read, changed and searched between frames, and a change shows at the next frame step. Set-up has
 * to come first, because it allocates the map and the key records; without them the frame step
 * sets no channel from a key and the map functions refuse.
 */
#include "engine/input/qv_KeyboardPad.h"

#include "engine/input/qv_InputConvert.h"
#include "engine/input/qv_InputState.h"
#include "engine/input/qv_InputTable.h"
#include "engine/input/qv_Keyboard.h"
#include "engine/system/memory/qv_Memory.h"

#include <cmath>
#include <cstring>

namespace qv_keyboardpad_detail {

// Key codes are written in decimal here: 157 is 0x9D, the code qv_Keyboard.h names
// kQvKeyRightControl.
struct DefaultBinding {
    int channel;
    std::uint16_t key;
};
// A channel without a row keeps key 0 from the zeroed map. The frame step still looks at key
// record 0 for it, so 0 means "no key" just as long as nothing marks that record down.
constexpr DefaultBinding kDefaultBindings[] = {
    {kQvChannelLeftStickLeft, 30},       // A
    {kQvChannelLeftStickRight, 32},      // D
    {kQvChannelLeftStickUp, 17},         // W
    {kQvChannelLeftStickDown, 31},       // S
    {kQvChannelLeftStickPressed, 18},    // E
    {kQvChannelRightStickLeft, 203},     // Left arrow
    {kQvChannelRightStickRight, 205},    // Right arrow
    {kQvChannelRightStickUp, 200},       // Up arrow
    {kQvChannelRightStickDown, 208},     // Down arrow
    {kQvChannelRightStickPressed, 207},  // End
    {kQvChannelDpadLeft, 75},            // pad 4
    {kQvChannelDpadRight, 77},           // pad 6
    {kQvChannelDpadUp, 72},              // pad 8
    {kQvChannelDpadDown, 80},            // pad 2
    {kQvChannelShoulderL1, 29},          // left Control
    {kQvChannelShoulderL2, 56},          // left Alt
    {kQvChannelShoulderR1, 157},         // right Control
    {kQvChannelShoulderR2, 184},         // right Alt
    {kQvChannelButtonA, 28},             // Enter
    {kQvChannelButtonB, 57},             // Space
    {kQvChannelButtonC, 42},             // left Shift
    {kQvChannelButtonD, 54},             // right Shift
    {kQvChannelButtonStart, 14},         // Backspace
    {kQvChannelButtonSelect, 156},       // the pad's Enter
};

// Axis ramps as (axis, negative half, positive half): a Y axis takes its down half as negative, so S drives
// the left stick's Y toward -1.
struct AxisTriplet {
    int axis;
    int negative;
    int positive;
};
// The halves are channels, not keys, so rebinding a key needs no change here.
constexpr AxisTriplet kAxes[] = {
    {kQvChannelLeftStickX, kQvChannelLeftStickLeft, kQvChannelLeftStickRight},
    {kQvChannelLeftStickY, kQvChannelLeftStickDown, kQvChannelLeftStickUp},
    {kQvChannelRightStickX, kQvChannelRightStickLeft, kQvChannelRightStickRight},
    {kQvChannelRightStickY, kQvChannelRightStickDown, kQvChannelRightStickUp},
    {kQvChannelDpadX, kQvChannelDpadLeft, kQvChannelDpadRight},
    {kQvChannelDpadY, kQvChannelDpadDown, kQvChannelDpadUp},
};
// The stick and d-pad directions are left out because they go through the axis ramps as halves of
// kAxes.
constexpr int kButtons[] = {kQvChannelLeftStickPressed, kQvChannelRightStickPressed, kQvChannelShoulderL1,
                            kQvChannelShoulderL2,       kQvChannelShoulderR1,        kQvChannelShoulderR2,
                            kQvChannelButtonA,          kQvChannelButtonB,           kQvChannelButtonC,
                            kQvChannelButtonD,          kQvChannelButtonStart,       kQvChannelButtonSelect};



}  // namespace qv_keyboardpad_detail

using namespace qv_keyboardpad_detail;

// Running this again throws away bindings made with qv_Keyboard_SetChannelKey and the state of
// held keys, since both arrays are replaced.
void qv_Keyboard_SetupPad() {
    QV::InputDeviceRecord* keyboard = qv_Input_State().keyboard;
    if (!keyboard) return;
    keyboard->flags |= kQvInputFlagActive;
    keyboard->kind = IDT_KEYBOARD;
    // A rate of 2 is what qv_Input_SetEmulationSpeed stores for 0.5 seconds.
    keyboard->emulationRate = 2.0f;
    keyboard->repeatDelay = 0.2f;
    keyboard->repeatInterval = 0.1f;

    // The old arrays go first, as the pointers are overwritten below and the memory could not be
    // freed afterwards.
    qv_Mem_FreeIfSet(keyboard->channelKeys);
    qv_Mem_FreeIfSet(keyboard->keyRecords);
    keyboard->channelKeys = static_cast<std::uint16_t*>(
        qv_Mem_Alloc(kQvKeyboardChannels * sizeof(std::uint16_t), QV_MEM_ZERO | QV_MEM_NAME, "KeyboardChannelKeys"));
    keyboard->keyRecords = static_cast<QV::KeyRecord*>(
        qv_Mem_Alloc(kQvKeyCodes * sizeof(QV::KeyRecord), QV_MEM_ZERO | QV_MEM_NAME, "KeyboardKeyRecords"));
    // Zeroed memory gives keys that are up, but an idle repeat timer is kQvRepeatIdle and has to
    // be written. If either allocation fails, its pointer stays null and the users of the array in
    // this code test for that.
    if (keyboard->keyRecords) {
        for (int code = 0; code < kQvKeyCodes; ++code) keyboard->keyRecords[code].keyRepeatTimer = kQvRepeatIdle;
    }
    if (keyboard->channelKeys) {
        for (const DefaultBinding& binding : kDefaultBindings) keyboard->channelKeys[binding.channel] = binding.key;
    }
}

void qv_Keyboard_UpdatePad() {
    QV::InputDeviceRecord* keyboard = qv_Input_State().keyboard;
    if (!keyboard) return;

    // 1. The keyboard itself.
    qv_Keyboard_Update(keyboard);

    // 2, 3. Each channel is down while its key is.
    const std::size_t bytes = static_cast<std::size_t>(qv_Input_Words(*keyboard)) * sizeof(std::uint32_t);
    // The loop below sets bits and does not clear them, so without this a released key would leave
    // its channel down.
    std::memset(keyboard->downBits, 0, bytes);
    std::memset(keyboard->analogBits, 0, bytes);
    std::memset(keyboard->axisBits, 0, bytes);
    if (keyboard->channelKeys && keyboard->keyRecords) {
        const int channels = keyboard->channelCount < kQvInputMaxChannels ? keyboard->channelCount : kQvInputMaxChannels;
        for (int channel = 0; channel < channels; ++channel) {
            const std::uint16_t key = keyboard->channelKeys[channel];
            // The map holds 16-bit values, so the code is checked before it indexes the 256 key
            // records. Two channels may share a key, and both then go down.
            if (key < kQvKeyCodes && (keyboard->keyRecords[key].keyFlags & kQvKeyDown)) {
                qv_Input_SetBit(keyboard->downBits, channel);
            }
        }
    }

    // 4, 5. Keys to sticks and buttons.
    for (const AxisTriplet& axis : kAxes) qv_Input_RampAxis(keyboard, axis.axis, axis.negative, axis.positive);
    for (int button : kButtons) qv_Input_RampButton(keyboard, button);

    // 6. Repeat, then edges.
    qv_Input_UpdateRepeat(keyboard);
    qv_Input_UpdateEdges(keyboard);
}

// An unbound channel answers 0, which differs from the -1 of a refused call.
int qv_Keyboard_GetChannelKey(int channel) {
    const QV::InputDeviceRecord* keyboard = qv_Input_State().keyboard;
    if (!keyboard || !keyboard->channelKeys || !qv_Input_IsChannel(*keyboard, channel)) return -1;
    return keyboard->channelKeys[channel];
}

// Other channels bound to the same key keep it. The channel's bits are left alone until the next
// frame step rebuilds them.
void qv_Keyboard_SetChannelKey(int channel, int key_code) {
    QV::InputDeviceRecord* keyboard = qv_Input_State().keyboard;
    if (!keyboard || !keyboard->channelKeys || !qv_Input_IsChannel(*keyboard, channel)) return;
    if (key_code < 0 || key_code >= kQvKeyCodes) return;
    keyboard->channelKeys[channel] = static_cast<std::uint16_t>(key_code);
}

// Key 0 is refused because it marks unbound channels, and the search would otherwise return the
// first of those. With the default bindings, key 28 finds kQvChannelButtonA.
int qv_Keyboard_FindChannelForKey(int key_code) {
    const QV::InputDeviceRecord* keyboard = qv_Input_State().keyboard;
    if (!keyboard || !keyboard->channelKeys || key_code <= 0 || key_code >= kQvKeyCodes) return -1;
    const int channels = keyboard->channelCount < kQvInputMaxChannels ? keyboard->channelCount : kQvInputMaxChannels;
    for (int channel = 0; channel < channels; ++channel) {
        if (keyboard->channelKeys[channel] == key_code) return channel;
    }
    return -1;
}

void qv_Input_SetEmulationSpeed(int index, float seconds) {
    QV::InputDeviceRecord* record = qv_Input_GetRecord(index);
    // Written as a negated comparison so that a NaN is refused along with zero and negative times.
    // Infinity needs its own test: it would give a rate of 0, and the ramps would stand still.
    if (!record || !(seconds > 0.0f) || !std::isfinite(seconds)) return;
    record->emulationRate = 1.0f / seconds;
}

/*
 * Turns XInput pads and the window's mouse messages into changes on the shared input records. The
 * per-frame path enters at qv_InputPC_PollDevice and, for an XInput pad, fills the record in a
 * fixed order: down bits, then values, then the ramps, repeat and edges that build on them. The
 * table path starts at qv_InputPC_Reenumerate, which releases lost devices, closes the gaps and
 * only then looks for new pads. Removal moves records, so a record pointer or slot number kept
 * across it may mean another device afterwards.
 */
#include "engine/input/qv_InputPCPads.h"

#include "engine/input/qv_ControlSlots.h"
#include "engine/input/qv_InputConvert.h"
#include "engine/input/qv_InputPC.h"
#include "engine/input/qv_InputPCControllers.h"
#include "engine/input/qv_InputState.h"
#include "engine/input/qv_InputTable.h"
#include "engine/input/qv_TouchDeviceSlots.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/platform/qv_SystemFrame.h"
#include "engine/system/time/qv_Timer.h"
#include "platform/xinput/qvXI_Input.h"

#include <cstring>

namespace {

// A thumb stick's full deflection.
constexpr float kQvThumbScale = 32767.0f;
// A motor's full speed.
constexpr float kQvMotorScale = 65535.0f;

struct ButtonChannel {
    std::uint16_t button;
    int channel;
};
// Buttons read as plain down bits.
constexpr ButtonChannel kDigitalButtons[] = {
    {QVXI_GAMEPAD_DPAD_UP, kQvChannelDpadUp},          {QVXI_GAMEPAD_DPAD_DOWN, kQvChannelDpadDown},
    {QVXI_GAMEPAD_DPAD_LEFT, kQvChannelDpadLeft},      {QVXI_GAMEPAD_DPAD_RIGHT, kQvChannelDpadRight},
    {QVXI_GAMEPAD_LEFT_SHOULDER, kQvChannelShoulderL1}, {QVXI_GAMEPAD_RIGHT_SHOULDER, kQvChannelShoulderR1},
    {QVXI_GAMEPAD_START, kQvChannelButtonStart},       {QVXI_GAMEPAD_BACK, kQvChannelButtonSelect},
    {QVXI_GAMEPAD_LEFT_THUMB, kQvChannelLeftStickPressed}, {QVXI_GAMEPAD_RIGHT_THUMB, kQvChannelRightStickPressed},
};
// Face buttons, which also carry the value 1 in all three forms. X and Y sit on D and C, as the game's
// button layout names them.
constexpr ButtonChannel kFaceButtons[] = {
    {QVXI_GAMEPAD_A, kQvChannelButtonA},
    {QVXI_GAMEPAD_B, kQvChannelButtonB},
    {QVXI_GAMEPAD_X, kQvChannelButtonD},
    {QVXI_GAMEPAD_Y, kQvChannelButtonC},
};
// Channels the pad feeds with analogue values, and those of them that are axes.
constexpr int kAnalogueChannels[] = {0, 1, 2, 3, 4, 5, 7, 8, 9, 10, 11, 12, 20, 21, 22, 23};
// A subset of kAnalogueChannels: 20 to 23 carry analogue values without counting as axes, so a
// channel added here belongs in both lists.
constexpr int kAxisChannels[] = {0, 1, 2, 3, 4, 5, 7, 8, 9, 10, 11, 12};
constexpr int kRampedButtons[] = {kQvChannelLeftStickPressed, kQvChannelRightStickPressed, kQvChannelButtonStart,
                                  kQvChannelButtonSelect};

// A trigger: down above the threshold, with its pull as the value.
void ReadTrigger(QV::InputDeviceRecord& record, int channel, std::uint8_t pull) {
    // The comparison is strict and the value follows the down bit: with the threshold at 30, a
    // pull of 30 gives no bit and the value 0, while 31 sets the bit and passes 31 on. The down
    // bits must have been cleared beforehand, or an old bit would let a weak pull through.
    if (pull > QVXI_GAMEPAD_TRIGGER_THRESHOLD) qv_Input_SetBit(record.downBits, channel);
    qv_Input_SetTriggerValue(record, channel, qv_Input_TestBit(record.downBits, channel) ? pull : 0);
}

void ReadXInputPad(QV::InputDeviceRecord& record) {
    qvXInputState state{};
    if (qvXInputGetState(record.xinputUser, &state) == QVXI_ERROR_DEVICE_NOT_CONNECTED) {
        // The record keeps its place and its last values, but qv_Input_Update skips records
        // without this bit, so the pad is not read again until qv_InputPC_EnumerateControllers
        // sets it.
        record.flags &= ~kQvInputFlagActive;
        return;
    }
    record.flags |= kQvInputFlagActive;
    record.xinputState = state;
    std::memset(record.downBits, 0, static_cast<std::size_t>(qv_Input_Words(record)) * sizeof(std::uint32_t));
    // Marked anew at each read because qv_Input_ClearAll wipes both bit sets.
    for (int channel : kAnalogueChannels) qv_Input_SetBit(record.analogBits, channel);
    for (int channel : kAxisChannels) qv_Input_SetBit(record.axisBits, channel);

    const qvXInputGamepad& pad = state.gamepad;
    for (const ButtonChannel& entry : kDigitalButtons) {
        if (pad.buttons & entry.button) qv_Input_SetBit(record.downBits, entry.channel);
    }
    for (const ButtonChannel& entry : kFaceButtons) {
        const bool down = (pad.buttons & entry.button) != 0;
        if (down) qv_Input_SetBit(record.downBits, entry.channel);
        qv_Input_SetButtonValue(record, entry.channel, down);
    }

    qv_Input_SetStick(&record, kQvChannelLeftStickX, kQvChannelLeftStickY, pad.thumbLX / kQvThumbScale,
                      pad.thumbLY / kQvThumbScale, record.deadZones[0], record.deadZones[1], record.crossDeadZones[0],
                      record.crossDeadZones[1]);
    qv_Input_SetStick(&record, kQvChannelRightStickX, kQvChannelRightStickY, pad.thumbRX / kQvThumbScale,
                      pad.thumbRY / kQvThumbScale, record.deadZones[2], record.deadZones[3], record.crossDeadZones[2],
                      record.crossDeadZones[3]);
    qv_Input_SplitAxis(&record, kQvChannelLeftStickX, kQvChannelLeftStickLeft, kQvChannelLeftStickRight,
                       kQvChannelLeftStickLeft, kQvChannelLeftStickX, kQvChannelLeftStickRight, kQvChannelLeftStickX);
    qv_Input_SplitAxis(&record, kQvChannelLeftStickY, kQvChannelLeftStickDown, kQvChannelLeftStickUp,
                       kQvChannelLeftStickDown, kQvChannelLeftStickY, kQvChannelLeftStickUp, kQvChannelLeftStickY);
    qv_Input_SplitAxis(&record, kQvChannelRightStickX, kQvChannelRightStickLeft, kQvChannelRightStickRight,
                       kQvChannelRightStickLeft, kQvChannelRightStickX, kQvChannelRightStickRight, kQvChannelRightStickX);
    qv_Input_SplitAxis(&record, kQvChannelRightStickY, kQvChannelRightStickDown, kQvChannelRightStickUp,
                       kQvChannelRightStickDown, kQvChannelRightStickY, kQvChannelRightStickUp, kQvChannelRightStickY);

    for (int shoulder : {kQvChannelShoulderL1, kQvChannelShoulderR1}) {
        qv_Input_SetButtonValue(record, shoulder, qv_Input_TestBit(record.downBits, shoulder));
    }
    ReadTrigger(record, kQvChannelShoulderL2, pad.leftTrigger);
    ReadTrigger(record, kQvChannelShoulderR2, pad.rightTrigger);

    // The ramps work from the d-pad and button bits set above, and repeat and edges come last so
    // that they see the finished frame.
    qv_Input_RampAxis(&record, kQvChannelDpadX, kQvChannelDpadLeft, kQvChannelDpadRight);
    qv_Input_RampAxis(&record, kQvChannelDpadY, kQvChannelDpadDown, kQvChannelDpadUp);
    for (int channel : kRampedButtons) qv_Input_RampButton(&record, channel);
    qv_Input_UpdateRepeat(&record);
    qv_Input_UpdateEdges(&record);
}

// The record of the XInput pad in a user slot among the taken ones, or null.
QV::InputDeviceRecord* FindXInputRecord(std::uint16_t user) {
    qvInputState& state = qv_Input_State();
    for (std::uint32_t i = 0; i < state.recordCount; ++i) {
        QV::InputDeviceRecord& record = state.records[i];
        if (record.kind == IDT_XINPUT && record.xinputUser == user) return &record;
    }
    return nullptr;
}

// Asks XInput directly and not the record's active bit, so it also notices a pad that has come
// back since its last read.
bool PadAnswers(std::uint16_t user) {
    qvXInputState state{};
    return qvXInputGetState(user, &state) != QVXI_ERROR_DEVICE_NOT_CONNECTED;
}

std::uint16_t MotorSpeed(float speed) {
    // Outside 0..1 (or not a number) the conversion would not fit the motor word.
    if (!(speed > 0.0f)) return 0;
    // The product is truncated, not rounded: 0.5 gives 32767, and 1.5 is first cut to 1 and gives
    // 65535.
    return static_cast<std::uint16_t>((speed < 1.0f ? speed : 1.0f) * kQvMotorScale);
}

}  // namespace

bool qv_InputPC_EnumerateControllers() {
    qvInputState& state = qv_Input_State();
    // Controllers of either kind come with DirectInput: a layer running without it has none.
    qvDirectInput8* input = state.directInput;
    if (!input) return false;
    // New records are appended, so those from this index on are the ones added by this call: with
    // keyboard and mouse in 0 and 1 and one new pad, before is 2 and the set-up loop handles index
    // 2 alone.
    const std::uint32_t before = state.recordCount;
    for (int user = 0; user < QVXI_USER_MAX_COUNT; ++user) {
        const auto slot = static_cast<std::uint16_t>(user);
        if (!PadAnswers(slot)) continue;
        if (QV::InputDeviceRecord* known = FindXInputRecord(slot)) {
            known->flags |= kQvInputFlagActive;
            continue;
        }
        // A full table skips only this pad and the loop goes on, because a later user slot may
        // belong to a known record that needs its active bit back.
        if (state.recordCount >= static_cast<std::uint32_t>(kQvInputRecords)) continue;
        QV::InputDeviceRecord* record = qv_InputPC_TakeRecord();
        record->kind = IDT_XINPUT;
        record->xinputUser = slot;
        record->flags |= kQvInputFlagActive;
    }
    // Then the other controllers, which only DirectInput lists.
    const std::int32_t listed = input->EnumDevices(QVDI8DEVCLASS_GAMECTRL, qv_InputPC_OnControllerFound, nullptr,
                                                   QVDIEDFL_ATTACHEDONLY);
    if (qvDI_Failed(listed)) return false;
    state.devicesChanged = true;
    // A pad that merely got its active bit back is not an addition: devicesChanged is raised but
    // the answer is false.
    if (state.recordCount == before) return false;
    for (std::uint32_t i = before; i < state.recordCount; ++i) qv_InputPC_SetUpController(state.records[i]);
    return true;
}

void qv_InputPC_PollDevice(QV::InputDeviceRecord& record) {
    if (record.diDevice) qv_InputPC_PollController(record);
    else if (record.kind == IDT_XINPUT) ReadXInputPad(record);
}

void qv_Input_SetRumble(int slot, float left, float right) {
    const QV::InputDeviceRecord* record = qv_Input_GetRecord(slot);
    if (!record || record->kind != IDT_XINPUT || !(record->flags & kQvInputFlagActive)) return;
    const qvXInputVibration vibration = {MotorSpeed(left), MotorSpeed(right)};
    // Judged on the converted words, so a speed too small for one motor step, such as 0.00001
    // (about 0.66 before truncation), counts as a stop and gets the retries.
    const bool stop = vibration.leftMotorSpeed == 0 && vibration.rightMotorSpeed == 0;
    std::uint32_t result = qvXInputSetState(record->xinputUser, &vibration);
    // A stop must reach the pad, or its motors run on; anything else is dropped while the pad is busy.
    for (int retries = 0; result == QVXI_ERROR_BUSY; ++retries) {
        qv_Timer_SleepMs(1);
        if (!stop || retries >= kQvRumbleStopRetries) break;
        result = qvXInputSetState(record->xinputUser, &vibration);
    }
}

void qv_Input_SetRumbleBoth(int slot, float speed) { qv_Input_SetRumble(slot, speed, speed); }

bool qv_Input_IsPadDisconnected(int slot) {
    const QV::InputDeviceRecord* record = qv_Input_GetRecord(slot);
    return record && !PadAnswers(record->xinputUser);
}

bool qv_InputPC_CheckLostDevices() {
    qvInputState& state = qv_Input_State();
    bool lost = false;
    for (std::uint32_t i = 0; i < state.recordCount; ++i) {
        QV::InputDeviceRecord& record = state.records[i];
        // A released record only becomes free here and recordCount stays, so the indices remain
        // valid during the loop; qv_InputPC_RemoveLostDevices closes the gaps afterwards.
        const bool gone = (record.kind == IDT_XINPUT && !PadAnswers(record.xinputUser)) ||
                          (record.kind == IDT_PC_JOYPAD && qv_Input_IsControllerDetached(static_cast<int>(i)));
        if (!gone) continue;
        qv_InputPC_ReleaseRecord(record);
        state.devicesChanged = true;
        lost = true;
    }
    return lost;
}

// Compacts the table in place, with kept as the next place to fill. With a keyboard, a mouse, a
// lost pad and a live pad in 0 to 3, index 2 is released, record 3 is copied to 2 and recordCount
// falls from 4 to 3. The order of the survivors does not change.
void qv_InputPC_RemoveLostDevices() {
    qvInputState& state = qv_Input_State();
    std::uint32_t kept = 0;
    for (std::uint32_t i = 0; i < state.recordCount; ++i) {
        QV::InputDeviceRecord& record = state.records[i];
        if (record.kind == IDT_NOT_CONNECTED) {
            // A controller whose set-up stopped early still holds its device: let it go with the record.
            qv_InputPC_ReleaseRecord(record);
            continue;
        }
        if (kept != i) {
            QV::InputDeviceRecord& target = state.records[kept];
            target = record;  // what the record owns moves with it
            target.index = static_cast<std::int32_t>(kept);
            if (state.keyboard == &record) state.keyboard = &target;
            if (state.mouse == &record) state.mouse = &target;
            if (state.touch == &record) state.touch = &target;
            qv_Input_MoveTouchDevice(target);
            // After the copy both places hold the same owned pointers. The source is therefore
            // overwritten with defaults and not released, which would free what the target now
            // owns.
            qv_Input_SetRecordDefaults(record, static_cast<std::int32_t>(i));
        }
        ++kept;
    }
    for (std::uint32_t i = kept; i < static_cast<std::uint32_t>(kQvInputRecords); ++i) {
        QV_ASSERT(state.records[i].kind == IDT_NOT_CONNECTED || i >= state.recordCount);
        // Covers places that were released and not filled again, such as a lost pad in the last
        // taken place; recordCount still holds the old number here and is lowered only afterwards.
        if (i < state.recordCount) qv_Input_SetRecordDefaults(state.records[i], static_cast<std::int32_t>(i));
    }
    state.recordCount = kept;
}

void qv_InputPC_Reenumerate() {
    // Lost pads go first so that their places are open to new ones in a full table. The masks are
    // rebuilt straight after the removal because slot numbers may have shifted.
    if (qv_InputPC_CheckLostDevices()) {
        qv_InputPC_RemoveLostDevices();
        qv_Control_AssignDefaultDevices();
    }
    if (qv_InputPC_EnumerateControllers()) qv_Control_AssignDefaultDevices();
}

void qv_Input_RequestReenumeration() { qv_System_SetDeviceChanged(); }

void qv_Input_OnMouseButton(int channel, int key, bool down) {
    qvInputState& state = qv_Input_State();
    QV::InputDeviceRecord* mouse = state.mouse;
    if (!mouse || !(mouse->flags & kQvInputFlagWindowMode) || !qv_Input_IsChannel(*mouse, channel)) return;
    mouse->flags |= kQvInputFlagActivity;
    // Only a press of the primary button sets this; the release leaves it set, so a press and
    // release within one frame still leave a click behind.
    if (down && key == kQvKeyMousePrimary) state.mouseState.clickPending = true;
    if (down) qv_Input_SetBit(mouse->downBits, channel);
    else qv_Input_ClearBit(mouse->downBits, channel);
    if (state.keyboard && state.keyboard->keyRecords && key >= 0 && key < kQvKeyCodes) {
        std::uint32_t& flags = state.keyboard->keyRecords[key].keyFlags;
        flags = down ? (flags | kQvKeyDown) : (flags & ~kQvKeyDown);
    }
}

void qv_Input_OnMouseWheel(int steps) {
    qvInputState& state = qv_Input_State();
    QV::InputDeviceRecord* mouse = state.mouse;
    if (!mouse || !(mouse->flags & kQvInputFlagWindowMode)) return;
    // Notches add up while key marks do not cancel: messages of +2 and -1 leave deltaWheel 1
    // higher and both wheel keys down. A message with 0 steps marks activity but no key.
    mouse->deltaWheel += steps;
    mouse->flags |= kQvInputFlagActivity;
    if (steps == 0 || !state.keyboard || !state.keyboard->keyRecords) return;
    state.keyboard->keyRecords[steps > 0 ? kQvKeyWheelUp : kQvKeyWheelDown].keyFlags |= kQvKeyDown;
}

void qv_Input_ClearWheelKeys() {
    const qvInputState& state = qv_Input_State();
    if (!state.keyboard || !state.keyboard->keyRecords) return;
    // The wheel has no release message, so without this call a notch would keep its key down.
    state.keyboard->keyRecords[kQvKeyWheelUp].keyFlags &= ~kQvKeyDown;
    state.keyboard->keyRecords[kQvKeyWheelDown].keyFlags &= ~kQvKeyDown;
}

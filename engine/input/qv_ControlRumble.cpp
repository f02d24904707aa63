/*
 * Turns a slot's vibration request into one call per pad in the slot's mask, with ForEachPad doing
 * the checks and the walk and the public functions supplying the call to make.
 */
#include "engine/input/qv_ControlRumble.h"

#include "engine/input/qv_ControlSlots.h"
#include "engine/input/qv_ControlWrapper.h"
#include "engine/input/qv_InputPCPads.h"
#include "engine/input/qv_Rumble.h"

namespace {

template <typename Request>
void ForEachPad(int slot, Request request) {
    // Runs before the slot test, so even a call with a bad slot makes sure the wrapper exists.
    qv_Control_EnsureCreated();
    if (!qv_Control_IsSlot(slot)) return;
    qv_Control_ForEachDevice(qv_Control_GetSlotPads(slot), [&](const QV::InputDeviceRecord& record) {
        request(record.index);
        // False keeps the walk going; true would stop it after the first pad.
        return false;
    });
}

}  // namespace


void qv_Control_RequestRumble(int slot, bool fade, float strength, float duration, float now) {
    ForEachPad(slot, [&](int pad) { qv_Rumble_SetLow(pad, fade, strength, duration, now); });
}

void qv_Control_RequestRumbleBoth(int slot, bool fade, float strength, float duration, float now) {
    ForEachPad(slot, [&](int pad) { qv_Rumble_SetBoth(pad, fade, strength, duration, now); });
}

void qv_Control_SetRumbleA(int slot, bool fade, float strength, float duration, std::int32_t start_ms) {
    ForEachPad(slot, [&](int pad) { qv_Rumble_SetLowAt(pad, fade, strength, duration, start_ms); });
}

void qv_Control_SetRumbleB(int slot, bool fade, float strength, float duration, std::int32_t start_ms) {
    ForEachPad(slot, [&](int pad) { qv_Rumble_SetHighAt(pad, fade, strength, duration, start_ms); });
}

// Only converts the start time; the slot check and the walk happen in the millisecond version.
void qv_Control_SetRumbleBSeconds(int slot, bool fade, float strength, float duration, float start) {
    qv_Control_SetRumbleB(slot, fade, strength, duration, qv_Rumble_SecondsToMs(start));
}

void qv_Control_SetSlotPadMotors(int slot, float speed) {
    ForEachPad(slot, [&](int pad) { qv_Input_SetRumble(pad, speed, speed); });
}

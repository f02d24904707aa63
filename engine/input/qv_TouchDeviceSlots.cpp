/*
 * Forwards the device table's three requests about a touch record through replaceable function
 * pointers, so a call whose slot is empty does nothing.
 */
#include "engine/input/qv_TouchDeviceSlots.h"

qvTouchDeviceSlots& qv_Input_TouchDeviceSlots() {
    static qvTouchDeviceSlots slots;
    return slots;
}

void qv_Input_ReleaseTouchDevice(QV::InputDeviceRecord& record) {
    if (const auto release = qv_Input_TouchDeviceSlots().release) release(record);
}

void qv_Input_MoveTouchDevice(QV::InputDeviceRecord& record) {
    if (const auto moved = qv_Input_TouchDeviceSlots().moved) moved(record);
}

void qv_Input_ApplyTouchDevice(QV::InputDeviceRecord& record) {
    if (const auto apply = qv_Input_TouchDeviceSlots().apply) apply(record);
}

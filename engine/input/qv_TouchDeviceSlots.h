// qv_TouchDeviceSlots: what the device table asks of a touch record's device (touch/qv_TouchDevice), which
// sits above the table: to free it with its record, to follow its record when the table packs its records
// together, and to write the frame's element values into the record's channels. Making the first touch
// device fills the slots, and they stay filled: while they are empty no record holds a touch device, so
// there is nothing to ask.
//
// Threads: main thread only.
#pragma once

namespace QV {
struct InputDeviceRecord;
}

struct qvTouchDeviceSlots {
    void (*release)(QV::InputDeviceRecord& record) = nullptr;
    void (*moved)(QV::InputDeviceRecord& record) = nullptr;
    void (*apply)(QV::InputDeviceRecord& record) = nullptr;
};

// The one set of slots of the process.
qvTouchDeviceSlots& qv_Input_TouchDeviceSlots();

// Frees the record's touch device, if it holds one, and forgets the record as the current touch record.
void qv_Input_ReleaseTouchDevice(QV::InputDeviceRecord& record);
// The record now sits at this place of the table: its touch device, if it holds one, follows it.
void qv_Input_MoveTouchDevice(QV::InputDeviceRecord& record);
// The frame's step of the record's touch device, if it holds one.
void qv_Input_ApplyTouchDevice(QV::InputDeviceRecord& record);

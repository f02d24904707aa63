// qv_ControlState: the control wrapper's process-wide state, in one record: the shared wrapper, the slot
// device table, the shared-keyboard switch and the binding hook.
//
// The slot device table gives each of the 16 device slots (local players or controllers), per input kind,
// a mask of device records: bit d stands for record d of the device table. -1 marks a kind explicitly
// without devices and 0 one that has none; both select nothing. A slot's masks are read by every action
// query on that slot.
//
// Engine start-up and shut-down reset the record (which deletes the wrapper); tests reset it between cases.
//
// Threads: main thread only, like the rest of input.
#pragma once

#include <cstdint>

namespace QV {
class ControlWrapper;
}

// Device slots, and the special slot values accepted wherever a slot is passed.
inline constexpr int kQvControlSlots = 16;
inline constexpr int kQvSlotAny = -1;     // queries try every slot in ascending order
inline constexpr int kQvSlotPlayer = -2;  // the current (first) player slot
inline constexpr int kQvSlotNone = -3;

inline bool qv_Control_IsSlot(int slot) { return slot >= 0 && slot < kQvControlSlots; }

// Input kinds: the key name table's kinds and the index into a slot's masks.
enum qvControlKind : int {
    kQvControlKeyboard = 0,
    kQvControlPad = 1,
    kQvControlMouseAxis = 2,
    kQvControlSensor = 3,
    kQvControlMouseButton = 4,
    kQvControlTouch = 5,
    kQvControlKinds = 6,
};

// Called whenever a binding is read from a script (text: the whole line) or set from names (text: the
// first key name); the answer is not used.
using qvControlBindingHook = bool (*)(int action, int binding, const char* text);

struct qvControlState {
    QV::ControlWrapper* wrapper;                        // made on first use, owned
    std::int32_t slotDevices[kQvControlSlots * kQvControlKinds];  // slot * 6 + kind
    bool sharedKeyboard;                                // every slot gets the keyboard and mouse
    qvControlBindingHook bindingHook;
    std::int32_t lockCounts[kQvControlSlots];           // input locks held per device slot
};

namespace qv_controlstate_internal {
// Constant-initialised (every mask 0, no wrapper), so reading it needs no start-up guard: the queries read
// the masks many times a frame.
extern qvControlState g_state;
}  // namespace qv_controlstate_internal

inline qvControlState& qv_Control_State() { return qv_controlstate_internal::g_state; }
// Deletes the wrapper and puts the record back to its start: every mask 0, switch off, no hook, no locks.
void qv_Control_ResetState();

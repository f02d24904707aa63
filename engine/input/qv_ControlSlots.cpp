/*
 * Keeps a table of device masks, one per slot and input kind, and answers questions from it and
 * from the input layer's device records. Bit n of a mask stands for record n, while -1 means the
 * slot lacks that kind; since -1 has every bit set, it has to be ruled out before single bits are
 * tested. The default assignment rewrites the whole table, and the add, remove and clear calls
 * then edit single slots. The control scheme comes from a separate mask per slot, the last-used
 * devices held in the wrapper, combined with the records' activity times.
 */
#include "engine/input/qv_ControlSlots.h"

#include "engine/input/qv_ControlWrapper.h"
#include "engine/input/qv_InputPC.h"
#include "engine/input/qv_InputPCControllers.h"
#include "engine/input/qv_InputState.h"

namespace {

bool IsControlKind(int kind) { return kind >= 0 && kind < kQvControlKinds; }
bool IsDeviceNumber(int device) { return device >= 0 && device < kQvInputRecords; }

// The table is flat, one run of kQvControlKinds masks per slot: with 6 kinds, slot 2 kind 1 is
// entry 13. Nothing is range-checked here, so callers check slot and kind first. The reference is
// live, and writing through it changes the shared state.
std::int32_t& Mask(int slot, int kind) { return qv_Control_State().slotDevices[slot * kQvControlKinds + kind]; }

std::int32_t Bit(int device) { return static_cast<std::int32_t>(1u << device); }

bool IsRealDevice(std::int32_t kind) { return kind != IDT_NOT_CONNECTED && kind != IDT_NOT_SUPPORTED; }

// The first table record of kind IDT_KEYBOARD, or -1.
int FirstKeyboardRecord() {
    const qvInputState& state = qv_Input_State();
    for (int device = 0; device < kQvInputRecords; ++device) {
        if (state.records[device].kind == IDT_KEYBOARD) return device;
    }
    return -1;
}

template <typename Test>
int CountRecords(Test test) {
    int count = 0;
    for (const QV::InputDeviceRecord& record : qv_Input_State().records) {
        if (test(record)) ++count;
    }
    return count;
}

bool IsActive(const QV::InputDeviceRecord& record) { return (record.flags & kQvInputFlagActive) != 0; }

}  // namespace


// Starts from 0 rather than -1, so afterwards every slot counts as having every kind, even with no
// device behind it. Without the shared keyboard, the keyboard and mouse branches write to slot 0
// on each of the slot passes, which repeats the same result harmlessly.
void qv_Control_AssignDefaultDevices() {
    qvControlState& control = qv_Control_State();
    for (std::int32_t& mask : control.slotDevices) mask = 0;
    const qvInputState& input = qv_Input_State();
    const bool shared = control.sharedKeyboard;
    // Lives outside the slot loop, so a mouse record numbered below the keyboard's still finds the
    // keyboard from the second slot's pass on.
    int keyboard = -1;
    for (int slot = 0; slot < kQvControlSlots; ++slot) {
        for (int device = 0; device < kQvInputRecords; ++device) {
            const std::int32_t kind = input.records[device].kind;
            if (kind == IDT_KEYBOARD) {
                keyboard = device;
                const int owner = shared ? slot : 0;
                Mask(owner, kQvControlKeyboard) |= Bit(device);
                Mask(owner, kQvControlMouseButton) |= Bit(device);
            } else if (kind == IDT_MOUSE) {
                if (shared) {
                    Mask(slot, kQvControlMouseAxis) |= Bit(device);
                    if (keyboard >= 0) {
                        Mask(slot, kQvControlMouseButton) |= Bit(keyboard);
                        Mask(slot, kQvControlKeyboard) |= Bit(keyboard);
                    }
                } else {
                    // Assigns instead of adding, so the highest-numbered mouse wins: mice at
                    // records 1 and 2 leave mask 4. The shared branch keeps both, mask 6.
                    Mask(0, kQvControlMouseAxis) = Bit(device);
                    if (keyboard >= 0) Mask(0, kQvControlMouseButton) |= Bit(keyboard);
                }
            } else if (kind > IDT_MOUSE) {
                Mask(slot, kQvControlPad) |= Bit(device);
                Mask(slot, kQvControlSensor) |= Bit(device);
            }
        }
    }
}

// Only stores the switch; the masks stay as they are until the default assignment next runs.
void qv_Control_SetSharedKeyboard(bool on) { qv_Control_State().sharedKeyboard = on; }

void qv_Control_AddSlotDevice(int kind, int slot, int device) {
    if (!IsControlKind(kind) || !qv_Control_IsSlot(slot) || !IsDeviceNumber(device)) return;
    std::int32_t& mask = Mask(slot, kind);
    // Adding a bit to -1 would leave it -1, and the kind would still read as absent.
    if (mask == -1) mask = 0;
    mask |= Bit(device);
    if (kind == kQvControlMouseAxis) {
        const int keyboard = FirstKeyboardRecord();
        // Replaces whatever button mask the slot had; with no keyboard record the old one stays.
        if (keyboard >= 0) Mask(slot, kQvControlMouseButton) = Bit(keyboard);
    }
}

std::int32_t qv_Control_RemoveSlotDevice(int kind, int slot, int device) {
    if (!IsControlKind(kind) || !qv_Control_IsSlot(slot) || device < -1 || device >= kQvInputRecords) return -1;
    std::int32_t& mask = Mask(slot, kind);
    const std::int32_t old = mask;
    // Device -1 stands for whichever devices the mask holds.
    const std::int32_t wanted = device == -1 ? old : Bit(device);
    // The -1 test is needed because every device bit would match it. An empty mask of 0 also ends
    // here, even for device -1.
    if (old == -1 || (old & wanted) == 0) return -1;
    if (kind == kQvControlPad) {
        // Taking device 2 from mask 12 stores 8 and returns 12. Removing the last pad leaves 0,
        // not -1, so qv_Control_SlotHasPad still answers true.
        mask = old & ~wanted;
    } else {
        mask = -1;
        if (kind == kQvControlMouseAxis) Mask(slot, kQvControlMouseButton) = -1;
    }
    return old;
}

// An answer of -1 can mean bad arguments or a kind that was already absent.
std::int32_t qv_Control_ClearSlotKind(int kind, int slot) {
    if (!IsControlKind(kind) || !qv_Control_IsSlot(slot)) return -1;
    std::int32_t& mask = Mask(slot, kind);
    const std::int32_t old = mask;
    mask = -1;
    if (kind == kQvControlMouseAxis) Mask(slot, kQvControlMouseButton) = -1;
    return old;
}

std::int32_t qv_Control_GetSlotPads(int slot) { return qv_Control_GetSlotMask(slot, kQvControlPad); }
bool qv_Control_SlotHasKeyboard(int slot) { return qv_Control_IsSlot(slot) && Mask(slot, kQvControlKeyboard) != -1; }
bool qv_Control_SlotHasPad(int slot) { return qv_Control_IsSlot(slot) && Mask(slot, kQvControlPad) != -1; }
bool qv_Control_SlotHasMouse(int slot) { return qv_Control_IsSlot(slot) && Mask(slot, kQvControlMouseAxis) != -1; }

int qv_Control_GetSlotPrimaryKind(int slot) {
    if (!qv_Control_IsSlot(slot)) return -1;
    for (int kind = 0; kind < kQvControlKinds; ++kind) {
        if (Mask(slot, kind) == -1) continue;
        // Only the mouse mask's presence counts, not its bits: with all masks at 0 the answer is
        // the mouse.
        if (kind == kQvControlKeyboard && Mask(slot, kQvControlMouseAxis) != -1) return kQvControlMouseAxis;
        return kind;
    }
    return -1;
}

int qv_Control_FindSlotWithDevice1(int kind) {
    if (!IsControlKind(kind)) return kQvSlotNone;
    for (int slot = 0; slot < kQvControlSlots; ++slot) {
        const std::int32_t mask = Mask(slot, kind);
        if (mask == -1) continue;
        if (kind == kQvControlKeyboard && Mask(slot, kQvControlMouseAxis) != -1) continue;
        if (mask & Bit(1)) return slot;
    }
    return kQvSlotNone;
}

int qv_Control_GetSlotMouseDevice(int slot) {
    if (!qv_Control_IsSlot(slot)) return -1;
    const std::int32_t mask = Mask(slot, kQvControlMouseAxis);
    if (mask == -1) return -1;
    for (int device = 0; device < kQvInputRecords; ++device) {
        if (mask & Bit(device)) return device;
    }
    return -1;
}

// Slots 0 and 2 with activity give 5. One active device settles a slot, so its remaining kinds are
// skipped.
std::uint32_t qv_Control_GetActiveSlots() {
    std::uint32_t active = 0;
    for (int slot = 0; slot < kQvControlSlots; ++slot) {
        for (int kind = 0; kind < kQvControlKinds; ++kind) {
            const bool any = qv_Control_ForEachDevice(Mask(slot, kind), [](const QV::InputDeviceRecord& record) {
                return (record.flags & kQvInputFlagActivity) != 0;
            });
            if (any) {
                active |= 1u << slot;
                break;
            }
        }
    }
    return active;
}

bool qv_Control_IsSlotKindConnected(int slot, int kind) {
    if (!qv_Control_IsSlot(slot) || !IsControlKind(kind)) return false;
    constexpr std::uint32_t kConnected = kQvInputFlagActive | kQvInputFlagCreated;
    return qv_Control_ForEachDevice(Mask(slot, kind), [](const QV::InputDeviceRecord& record) {
        // Both flags must be set; a plain non-zero test would accept either one alone.
        return IsRealDevice(record.kind) && (record.flags & kConnected) == kConnected;
    });
}

// ---- The device table ----------------------------------------------------------------------------------

bool qv_Control_IsDeviceTypeConnected(int device_kind) {
    return CountRecords([&](const QV::InputDeviceRecord& r) { return IsActive(r) && r.kind == device_kind; }) > 0;
}

int qv_Control_CountDevicesWithFlag1() {
    return CountRecords([](const QV::InputDeviceRecord& r) { return (r.flags & kQvInputFlagCreated) != 0; });
}

int qv_Control_CountConnectedXInputPads() {
    return CountRecords([](const QV::InputDeviceRecord& r) { return IsActive(r) && r.kind == IDT_XINPUT; });
}

int qv_Control_CountConnectedDevices() { return CountRecords(IsActive); }

void qv_Control_CalibratePads() {
    const qvInputState& state = qv_Input_State();
    for (int device = 0; device < kQvInputRecords; ++device) {
        const std::int32_t kind = state.records[device].kind;
        // Records with nothing connected are passed on too, as only the keyboard and mouse are
        // left out.
        if (kind != IDT_KEYBOARD && kind != IDT_MOUSE) qv_Input_CalibrateDevice(device);
    }
}

bool qv_Control_GetDevicesChanged() { return qv_Input_GetDevicesChanged(); }
void qv_Control_SetDevicesChanged(bool changed) { qv_Input_SetDevicesChanged(changed); }

std::uint32_t qv_Control_GetDeviceProductId(int device) {
    return IsDeviceNumber(device) ? qv_Input_State().records[device].productWord : 0;
}

const char* qv_Control_GetDeviceProductName(int device) {
    return IsDeviceNumber(device) ? qv_Input_State().records[device].productName : nullptr;
}

// ---- Control scheme ---------------------------------------------------------------------------------------

int qv_Control_GetSlotLastDevice(int slot) {
    if (!qv_Control_IsSlot(slot)) return -1;
    int latest = -1;
    float latest_time = 0.0f;
    qv_Control_ForEachDevice(qv_GetControlWrapper()->lastDeviceMask[slot], [&](const QV::InputDeviceRecord& record) {
        // Strictly greater, starting from 0: a record whose time is 0 is never chosen, and a tie
        // goes to the lower record. Times 3, 5 and 5 on records 0, 2 and 4 give 2.
        if (record.lastActivityTime > latest_time) {
            latest_time = record.lastActivityTime;
            latest = record.index;
        }
        return false;
    });
    return latest;
}

int qv_Control_GetSlotControlScheme(int slot) {
    // A negative slot is not caught here; the last-device lookup answers -1 for it, and so does
    // this function.
    if (slot >= kQvControlSlots) return 1;
    const int device = qv_Control_GetSlotLastDevice(slot);
    if (!IsDeviceNumber(device)) return -1;
    const std::int32_t kind = qv_Input_State().records[device].kind;
    if (!IsRealDevice(kind)) return -1;
    if (kind == IDT_KEYBOARD) return 0;
    if (kind == IDT_MOUSE) return 2;
    return 1;
}

void qv_Control_SetSlotLastDevice(int slot, int device) {
    if (!qv_Control_IsSlot(slot) || !IsDeviceNumber(device)) return;
    // Leaves the activity time alone, so qv_Control_GetSlotLastDevice still answers -1 while that
    // record's time is 0.
    qv_GetControlWrapper()->lastDeviceMask[slot] = Bit(device);
}

// qv_ControlSlots: which device records each of the 16 device slots reads, per input kind, and the
// questions about devices the game asks of the control wrapper.
//
// Default assignment (run at every load of the definitions, and again after the devices changed): every
// slot sees every game pad (kinds 1 and 3); the keyboard (kinds 0 and 4: its keys and the mouse's buttons,
// which the keyboard record carries) and the mouse (kind 2) go to slot 0 only, or to every slot with the
// shared-keyboard switch. Masks come out as device sets or 0, never -1: -1 is what the remove and clear
// operations leave, and a slot's kind reads as absent only then. The game narrows pads down per slot.
//
// Slot, kind and device numbers out of range give the neutral answer (-1, -3, false, 0) and change
// nothing. Main thread only.
#pragma once

#include "engine/input/qv_ControlState.h"
#include "engine/input/qv_InputState.h"

#include <bit>
#include <cstdint>

// A slot's mask for a kind; -1 outside 0-15 / 0-5.
inline std::int32_t qv_Control_GetSlotMask(int slot, int kind) {
    if (!qv_Control_IsSlot(slot) || kind < 0 || kind >= kQvControlKinds) return -1;
    return qv_Control_State().slotDevices[slot * kQvControlKinds + kind];
}
// Calls visit on each table record of the mask in ascending record number until it answers true; a mask
// of -1 (or 0) visits nothing. Returns whether a visit answered true.
template <typename Visit>
bool qv_Control_ForEachDevice(std::int32_t mask, Visit visit) {
    if (mask == -1) return false;
    // Only the set bits are visited: most masks name one or two devices, many none.
    std::uint32_t bits = static_cast<std::uint32_t>(mask) & ((1u << kQvInputRecords) - 1u);
    if (bits == 0) return false;
    qvInputState& state = qv_Input_State();
    for (; bits != 0; bits &= bits - 1) {
        if (visit(state.records[std::countr_zero(bits)])) return true;
    }
    return false;
}

// The default assignment above.
void qv_Control_AssignDefaultDevices();
// The shared-keyboard switch the default assignment reads.
void qv_Control_SetSharedKeyboard(bool on);
// Adds a device to a slot's kind (a mask of -1 first becomes 0). Adding a mouse also gives the slot the
// keyboard record's mouse buttons.
void qv_Control_AddSlotDevice(int kind, int slot, int device);
// Removes a device: from a pad mask only its bit; any other kind loses its whole mask (-1), and a mouse
// takes its buttons with it. Returns the mask as it was, or -1 when the device was not there.
std::int32_t qv_Control_RemoveSlotDevice(int kind, int slot, int device);
// Sets a slot's kind to -1 (a mouse takes its buttons with it); returns the old mask.
std::int32_t qv_Control_ClearSlotKind(int kind, int slot);
std::int32_t qv_Control_GetSlotPads(int slot);
// True for a slot 0-15 whose keyboard (pad, mouse) mask is not -1.
bool qv_Control_SlotHasKeyboard(int slot);
bool qv_Control_SlotHasPad(int slot);
bool qv_Control_SlotHasMouse(int slot);
// The lowest kind whose mask is not -1 (a keyboard slot that also has a mouse reports the mouse, 2);
// -1 for none.
int qv_Control_GetSlotPrimaryKind(int slot);
// The first slot whose mask for the kind includes device record 1 (for the keyboard, slots that have a
// mouse are passed over); -3 when none.
int qv_Control_FindSlotWithDevice1(int kind);
// The lowest device number in the slot's mouse mask; -1 when none.
int qv_Control_GetSlotMouseDevice(int slot);
// Bit s set when a device of any of slot s's masks was active this frame.
std::uint32_t qv_Control_GetActiveSlots();
// True when a device of the slot's mask for the kind is connected (a real kind, flag bits 0 and 1 set).
bool qv_Control_IsSlotKindConnected(int slot, int kind);

// ---- The device table ---------------------------------------------------------------------------------
bool qv_Control_IsDeviceTypeConnected(int device_kind);
int qv_Control_CountDevicesWithFlag1();
int qv_Control_CountConnectedXInputPads();
int qv_Control_CountConnectedDevices();
// Every record that is neither the keyboard nor the mouse takes its sticks' current positions as their
// rest positions.
void qv_Control_CalibratePads();
// The device layer's devices-changed flag.
bool qv_Control_GetDevicesChanged();
void qv_Control_SetDevicesChanged(bool changed);
// A record's vendor and product word (0 outside 0-15) and product name (null outside 0-15).
std::uint32_t qv_Control_GetDeviceProductId(int device);
const char* qv_Control_GetDeviceProductName(int device);

// ---- Control scheme -------------------------------------------------------------------------------------
// The record number of the slot's most recently used device (the latest activity among the devices that
// last satisfied a query); -1 when none.
int qv_Control_GetSlotLastDevice(int slot);
// 0 keyboard, 1 controller, 2 mouse, -1 none (1 for a slot above 15).
int qv_Control_GetSlotControlScheme(int slot);
// The slot's last-used devices become that one device.
void qv_Control_SetSlotLastDevice(int slot, int device);

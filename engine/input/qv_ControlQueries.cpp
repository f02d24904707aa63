/*
 * Answers whether an action is pressed, down or repeating, and how far its control is moved, from
 * the current state of the input devices. A query first resolves its slot, then tests that slot or
 * all of them in turn; each slot walks the action's bindings, and each key is looked up through
 * the slot's device mask and channel translation in the device records. The yes or no queries give
 * the matching slot plus 1, or 0. Queries are not pure reads: they note the last active slot,
 * binding and devices, may settle the current player slot, and the consuming form removes presses
 * from the records.
 */
#include "engine/input/qv_ControlQueries.h"

#include "engine/input/qv_ControlSlots.h"
#include "engine/input/qv_ControlWrapper.h"
#include "engine/input/qv_KeyboardQueries.h"
#include "engine/input/qv_Mouse.h"
#include "engine/maths/vector/qv_MathsTypes.h"
#include "engine/system/console/qv_ConsoleEditor.h"

#include <cmath>

namespace {

// Smaller magnitudes count as no input.
constexpr float kNoInput = kQvEpsilon;
// A mouse record's raw counts are halved to come near the sticks' range.
constexpr float kMouseValueScale = 0.5f;


// Runs the test only on records that have the channel, so the tests can index bits and values
// without a range check of their own.
template <typename Test>
bool AnyDevice(std::int32_t mask, int channel, Test test) {
    return qv_Control_ForEachDevice(mask, [&](QV::InputDeviceRecord& record) {
        return qv_Input_IsChannel(record, channel) && test(record);
    });
}

// Runs a per-slot test on one slot, or on every slot for -1 (where the first answer sets the current player
// slot while there is none).
template <typename OnSlot>
int RunQuery(QV::ControlWrapper& wrapper, int slot, OnSlot on_slot) {
    // Only a query for a named slot passes true, so a scan over all slots leaves each row's
    // lastBinding alone.
    if (slot != kQvSlotAny) return on_slot(slot, true);
    // Slots are tried from 0 upward and the scan stops at the first answer, so the lowest matching
    // slot wins. A match on slot 2 returns 3.
    for (int s = 0; s < kQvControlSlots; ++s) {
        if (const int answer = on_slot(s, false)) {
            if (wrapper.playerSlots[0] == kQvSlotAny) wrapper.playerSlots[0] = s;
            return answer;
        }
    }
    return 0;
}

}  // namespace


namespace QV {

// ---- Key tests ---------------------------------------------------------------------------------------

std::int32_t ControlWrapper::KeyDeviceMask(const ControlKey& key, int slot) const {
    // For any slot, the first slot that has a device for this kind of key decides. A result of -1
    // means there is nothing to read, and the key tests then fail.
    if (slot == kQvSlotAny) {
        for (int s = 0; s < kQvControlSlots; ++s) {
            const std::int32_t mask = KeyDeviceMask(key, s);
            if (mask != -1) return mask;
        }
        return -1;
    }
    // The range test must come first, since it guards the index into suspendCount. A suspended
    // slot looks like one without devices, which silences all its keys.
    if (!qv_Control_IsSlot(slot) || suspendCount[slot] != 0) return -1;
    return qv_Control_GetSlotMask(slot, key.kind);
}

// Gives -1 for the any-key code and for codes outside the table. Otherwise the slot's own
// translation applies: code 5 reads channel 5 by default, or channel 9 after that entry is set to
// 9.
int ControlWrapper::Channel(const ControlKey& key, int slot) const {
    if (!qv_Control_IsSlot(slot) || key.code < 0 || key.code >= kQvControlMaxKeys) return -1;
    return translation[slot][key.code];
}

// True once for each time keys go down. The latch belongs to the whole wrapper, so the first
// binding to ask gets the press, and it is armed again only by a call made while no key is down.
bool ControlWrapper::AnyKeyPress() {
    if (!qv_Input_IsAnyKeyDown()) {
        anyKeyLatch = 0;
        return false;
    }
    if (anyKeyLatch) return false;
    // Latched before the console is checked, so a key pressed while the console is open is used up
    // and does not fire once it closes.
    anyKeyLatch = 1;
    return !qv_Console_IsOpen();
}

bool ControlWrapper::KeyPressed(const ControlKey& key, int slot) {
    const std::int32_t mask = KeyDeviceMask(key, slot);
    if (mask == -1) return false;
    // The any-key code has no channel, so it must be dealt with before the lookup.
    if (key.code == -1) return AnyKeyPress();
    if (qv_Console_IsOpen()) return false;
    const int channel = Channel(key, slot);
    return AnyDevice(mask, channel, [&](const InputDeviceRecord& r) { return qv_Input_TestBit(r.pressedBits, channel); });
}

// Like KeyPressed, but takes the press out of the device record.
bool ControlWrapper::KeyConsumePressed(const ControlKey& key, int slot) {
    const std::int32_t mask = KeyDeviceMask(key, slot);
    if (mask == -1) return false;
    if (key.code == -1) return AnyKeyPress();
    if (qv_Console_IsOpen()) return false;
    const int channel = Channel(key, slot);
    return AnyDevice(mask, channel, [&](InputDeviceRecord& r) {
        if (!qv_Input_TestBit(r.pressedBits, channel)) return false;
        qv_Input_ClearBit(r.pressedBits, channel);
        return true;
    });
}

// Reads the state of the key rather than its change, so it stays true for as long as the key is
// down. For the any-key code no latch is involved.
bool ControlWrapper::KeyHeld(const ControlKey& key, int slot) {
    const std::int32_t mask = KeyDeviceMask(key, slot);
    if (mask == -1) return false;
    if (key.code == -1) return qv_Input_IsAnyKeyDown();
    if (qv_Console_IsOpen()) return false;
    const int channel = Channel(key, slot);
    return AnyDevice(mask, channel, [&](const InputDeviceRecord& r) { return qv_Input_TestBit(r.downBits, channel); });
}

bool ControlWrapper::KeyRepeated(const ControlKey& key, int slot) {
    const std::int32_t mask = KeyDeviceMask(key, slot);
    if (mask == -1) return false;
    if (key.code == -1) return qv_Input_IsAnyKeyDown();
    const int channel = Channel(key, slot);
    return AnyDevice(mask, channel, [&](const InputDeviceRecord& r) { return qv_Input_TestBit(r.repeatBits, channel); });
}

// The first device with a reading above the threshold supplies the value, not the one with the
// largest. Without a reading the result is 0.
float ControlWrapper::KeyValue(const ControlKey& key, int slot) {
    const std::int32_t mask = KeyDeviceMask(key, slot);
    const int channel = Channel(key, slot);
    float value = 0.0f;
    AnyDevice(mask, channel, [&](const InputDeviceRecord& r) {
        const float v = r.values[channel];
        // Written as a negated comparison so that a NaN reading also counts as no input.
        if (!(std::fabs(v) > kNoInput)) return false;
        if (r.kind == IDT_MOUSE) {
            // A mouse axis read as a value holds the system cursor at the centre, so that the motion keeps
            // coming (the mouse layer ignores the request outside system-cursor mode).
            value = v * kMouseValueScale;
            qv_Input_RecentreCursor();
        } else {
            value = v;
        }
        return true;
    });
    return value;
}

// ---- Per-slot tests ----------------------------------------------------------------------------------------

bool ControlWrapper::ResolveSlot(int action, int& slot) const {
    // Turns the player slot into the slot it stands for, in the caller's variable. While no player
    // slot is chosen this becomes kQvSlotAny, so the query scans every slot and the first answer
    // settles it; kQvSlotNone makes the query fail.
    if (!IsValidAction(action) || slot < kQvSlotPlayer || slot >= kQvControlSlots) return false;
    if (slot == kQvSlotPlayer) {
        slot = playerSlots[0];
        if (slot == kQvSlotNone) return false;
        if (slot != kQvSlotAny && !qv_Control_IsSlot(slot)) return false;
    }
    return true;
}

// Records which slot and devices answered last. The slotInUse mark stays set until LoadDefinitions
// or SetActions clears it.
void ControlWrapper::NoteSuccess(int slot, std::int32_t device_mask) {
    if (!qv_Control_IsSlot(slot)) return;
    lastActiveSlot = slot;
    slotInUse[slot] = 1;
    lastDeviceMask[slot] = device_mask;
}

// Bindings are alternatives and the first that matches wins; within one binding every key must
// pass. With a trigger test, at least one key must pass that too. For a binding of two keys,
// holding the first and then pressing the second matches in the frame of the second press, and no
// longer while both are merely held.
int ControlWrapper::MatchOnSlot(int action, int slot, bool record_binding, KeyTest all, KeyTest trigger) {
    ControlActionRow& row = actions[action];
    for (int b = 0; b < row.bindingCount[slot]; ++b) {
        const ControlBinding& binding = row.bindings[slot][b];
        // Without this an empty binding would pass, as it has no key that could fail.
        if (binding.keyCount < 1) continue;
        if (trigger) {
            bool triggered = false;
            for (int k = 0; k < binding.keyCount && !triggered; ++k) triggered = (this->*trigger)(binding.keys[k], slot);
            if (!triggered) continue;
        }
        bool passed = true;
        for (int k = 0; k < binding.keyCount && passed; ++k) {
            passed = (this->*all)(binding.keys[k], slot);
            if (passed && record_binding) row.lastBinding[slot] = b;
        }
        if (!passed) continue;
        // The last key's devices stand for the whole binding, also when its keys are of different
        // kinds.
        NoteSuccess(slot, KeyDeviceMask(binding.keys[binding.keyCount - 1], slot));
        // The added 1 keeps a match on slot 0 apart from no match.
        return slot + 1;
    }
    return 0;
}

int ControlWrapper::PressedOnSlot(int action, int slot, bool record_binding) {
    // One key went down in this frame while all of them are held.
    return MatchOnSlot(action, slot, record_binding, &ControlWrapper::KeyHeld, &ControlWrapper::KeyPressed);
}

int ControlWrapper::DownOnSlot(int action, int slot, bool record_binding) {
    return MatchOnSlot(action, slot, record_binding, &ControlWrapper::KeyHeld, nullptr);
}

int ControlWrapper::RepeatedOnSlot(int action, int slot, bool record_binding) {
    const int answer = MatchOnSlot(action, slot, record_binding, &ControlWrapper::KeyRepeated, nullptr);
    // A repeat settles the player slot for a query on a named slot too, whereas the other tests do
    // so only in a scan of all slots.
    if (answer && playerSlots[0] == kQvSlotAny) playerSlots[0] = slot;
    return answer;
}

int ControlWrapper::ConsumedOnSlot(int action, int slot, bool record_binding) {
    // Each press found is taken as the walk goes on, also when a later key of the binding has none.
    return MatchOnSlot(action, slot, record_binding, &ControlWrapper::KeyConsumePressed, nullptr);
}

// Only the first key of each binding gives a value. The largest magnitude wins with its sign kept,
// so -0.8 beats 0.5, and on a tie the earlier binding stays.
float ControlWrapper::ValueOnSlot(int action, int slot) {
    const ControlActionRow& row = actions[action];
    float kept = 0.0f;
    for (int b = 0; b < row.bindingCount[slot]; ++b) {
        const ControlBinding& binding = row.bindings[slot][b];
        if (binding.keyCount < 1) continue;
        const ControlKey& key = binding.keys[0];
        if (KeyDeviceMask(key, slot) == -1) continue;
        const float value = KeyValue(key, slot);
        if (std::fabs(value) > std::fabs(kept)) kept = value;
    }
    return kept;
}

// ---- Queries ---------------------------------------------------------------------------------------------------


int ControlWrapper::IsActionPressed(int action, int slot) {
    if (!ResolveSlot(action, slot)) return 0;
    return RunQuery(*this, slot, [&](int s, bool record) { return PressedOnSlot(action, s, record); });
}

int ControlWrapper::IsActionDown(int action, int slot) {
    if (!ResolveSlot(action, slot)) return 0;
    return RunQuery(*this, slot, [&](int s, bool record) { return DownOnSlot(action, s, record); });
}

int ControlWrapper::IsActionRepeated(int action, int slot) {
    if (!ResolveSlot(action, slot)) return 0;
    return RunQuery(*this, slot, [&](int s, bool record) { return RepeatedOnSlot(action, s, record); });
}

int ControlWrapper::ConsumeActionPressed(int action, int slot) {
    if (!ResolveSlot(action, slot)) return 0;
    return RunQuery(*this, slot, [&](int s, bool record) { return ConsumedOnSlot(action, s, record); });
}

float ControlWrapper::GetActionValue(int action, int slot) {
    if (!ResolveSlot(action, slot)) return 0.0f;
    if (slot != kQvSlotAny) return ValueOnSlot(action, slot);
    // Slots add up and the total is held within -1 to 1: 0.7 and 0.6 give 1, while 0.7 and -0.7
    // cancel out. A single slot's value is returned without this limit, so mouse motion can exceed
    // it there.
    float sum = 0.0f;
    for (int s = 0; s < kQvControlSlots; ++s) sum += ValueOnSlot(action, s);
    if (sum > 1.0f) return 1.0f;
    if (sum < -1.0f) return -1.0f;
    return sum;
}

// Finds the strongest value among the first keys of the slot's bindings and tells what sort of
// control gave it, remembering both kind and binding in the action's row.
void ControlWrapper::GetActionValueAndKind(int action, int slot, float* value, int* kind) {
    float best = 0.0f;
    int best_kind = kQvValueNone;
    // The remembered kind and binding are kept per slot, so one definite slot is needed; when the
    // slot resolves to kQvSlotAny the outputs are 0 and kQvValueNone.
    if (ResolveSlot(action, slot) && qv_Control_IsSlot(slot)) {
        ControlActionRow& row = actions[action];
        for (int b = 0; b < row.bindingCount[slot]; ++b) {
            ControlBinding& binding = row.bindings[slot][b];
            if (binding.keyCount < 1) continue;
            ControlKey& key = binding.keys[0];
            const std::int32_t mask = KeyDeviceMask(key, slot);
            const int channel = Channel(key, slot);
            qv_Control_ForEachDevice(mask, [&](const InputDeviceRecord& record) {
                if (record.kind == IDT_MOUSE) {
                    const float v = KeyValue(key, slot) * kMouseValueScale;
                    key.lastValue[slot] = v;
                    // On equal magnitudes the binding used last keeps its claim, so the reported
                    // kind does not switch between equal controls.
                    if (std::fabs(v) > std::fabs(best) || (std::fabs(v) == std::fabs(best) && b == row.lastBinding[slot])) {
                        best = v;
                        best_kind = kQvValueMouseAxis;
                        row.lastValueKind[slot] = kQvValueMouseAxis;
                        row.lastBinding[slot] = b;
                    }
                } else if (qv_Input_IsChannel(record, channel) && qv_Input_TestBit(record.analogBits, channel)) {
                    const float v = KeyValue(key, slot);
                    key.lastValue[slot] = v;
                    if (std::fabs(v) >= std::fabs(best) && v != 0.0f) {
                        best = v;
                        if (key.kind == kQvControlPad) {
                            // The record's axis bits tell a stick from a trigger, as both are
                            // analog channels of a pad.
                            best_kind = qv_Input_TestBit(record.axisBits, channel) ? kQvValueStickAxis : kQvValueTrigger;
                        } else if (key.kind == kQvControlSensor) {
                            best_kind = kQvValueSensor;
                        }
                        row.lastValueKind[slot] = best_kind;
                        row.lastBinding[slot] = b;
                        lastDeviceMask[slot] = mask;
                    }
                } else if (KeyHeld(key, slot)) {
                    // A held digital key counts as full deflection and replaces whatever was found
                    // before it, so a stick at 0.4 gives way to it. A later analog reading needs a
                    // magnitude of at least 1 to take over.
                    best = 1.0f;
                    best_kind = kQvValueDigital;
                    row.lastValueKind[slot] = kQvValueDigital;
                    row.lastBinding[slot] = b;
                    lastDeviceMask[slot] = mask;
                }
                return false;
            });
        }
        // An idle control still tells which kind of control was used last.
        if (best == 0.0f) {
            best = 0.0f;
            best_kind = row.lastValueKind[slot];
        }
    }
    // Either output may be null when the caller wants only the other.
    if (value) *value = best;
    if (kind) *kind = best_kind;
}

}  // namespace QV

// ---- Free forms on the shared wrapper ------------------------------------------------------------------------

int qv_Control_IsActionPressed(int action, int slot) { return qv_GetControlWrapper()->IsActionPressed(action, slot); }
int qv_Control_IsActionDown(int action, int slot) { return qv_GetControlWrapper()->IsActionDown(action, slot); }
int qv_Control_IsActionRepeated(int action, int slot) { return qv_GetControlWrapper()->IsActionRepeated(action, slot); }
// The press is cleared in the device record itself, so the order of calls matters: when two
// actions share a key, the first to consume it leaves no press for the second.
int qv_Control_ConsumeActionPressed(int action, int slot) {
    return qv_GetControlWrapper()->ConsumeActionPressed(action, slot);
}
float qv_Control_GetActionValue(int action, int slot) { return qv_GetControlWrapper()->GetActionValue(action, slot); }
void qv_Control_GetActionValueAndKind(int action, int slot, float* value, int* kind) {
    qv_GetControlWrapper()->GetActionValueAndKind(action, slot, value, kind);
}

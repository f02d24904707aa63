/*
 * Makes the one shared wrapper on demand and serves the plain state around it: locks, player
 * slots, suspensions, triggers and the frame's consumed input. Accessors of wrapper state go
 * through qv_GetControlWrapper, so even a getter can be the call that creates the object. Device
 * masks, lock counts and the binding hook sit in the state record and outlive a shutdown, while
 * player slots, suspensions and triggers belong to the wrapper and vanish with it. Action lookups
 * and triggers need a load first, since until then there is no action table or name list.
 */
#include "engine/input/qv_ControlWrapper.h"

#include "engine/input/qv_ControlSlots.h"
#include "engine/input/qv_InputState.h"
#include "engine/input/qv_InputTable.h"
#include "engine/system/memory/qv_Memory.h"

#include <cstring>
#include <strings.h>

namespace {

// Must equal the length of the wrapper's playerSlots and savedPlayerSlots arrays: the
// constructor's loop and the range checks on n index them by this count.
constexpr int kPlayerSlots = 4;

QV::ControlWrapper* Wrapper() { return qv_GetControlWrapper(); }

// Only the press edges go. The down and latched bits stay, so a key that is still held does not
// count as newly pressed when the edges are next worked out. A null record is accepted.
void ClearPresses(QV::InputDeviceRecord* record) {
    if (record) std::memset(record->pressedBits, 0, sizeof record->pressedBits);
}


}  // namespace


// ---- State record -----------------------------------------------------------------------------------

qvControlState qv_controlstate_internal::g_state = {};

// Nothing after the shutdown may ask for the wrapper, or a new one would be made and the record
// would not be back at its start.
void qv_Control_ResetState() {
    qv_Control_Shutdown();
    qvControlState& state = qv_Control_State();
    std::memset(state.slotDevices, 0, sizeof state.slotDevices);
    state.sharedKeyboard = false;
    state.bindingHook = nullptr;
    std::memset(state.lockCounts, 0, sizeof state.lockCounts);
}

// ---- The object ----------------------------------------------------------------------------------------

namespace QV {

// With a null table IsValidAction refuses every index, so a fresh wrapper answers action calls
// harmlessly until definitions are loaded.
ControlWrapper::ControlWrapper()
    : actions(nullptr),
      actionNames(nullptr),
      actionCount(0),
      keyCount(0),
      lastActiveSlot(-1),
      initialisedFlag(0),
      anyKeyLatch(0),
      lenientNames(false),
      loadingPath(nullptr),
      loadWork{} {
    for (std::int32_t& code : keyCodes) code = -1;
    std::memset(translation, 0, sizeof translation);
    // The saved slots start at -3, so qv_Control_IsPlayerSlot is false for slots 0-15 until a
    // save. The current ones start at -1, which is not a real slot, so an injection for -2 does
    // nothing until player 1 has been given one.
    for (int i = 0; i < kPlayerSlots; ++i) {
        savedPlayerSlots[i] = kQvSlotNone;
        playerSlots[i] = kQvSlotAny;
    }
    std::memset(slotInUse, 0, sizeof slotInUse);
    std::memset(suspendCount, 0, sizeof suspendCount);
    std::memset(lastDeviceMask, 0, sizeof lastDeviceMask);
}

// The action table is a raw engine block that no member destructor would release.
ControlWrapper::~ControlWrapper() { Clear(); }

void ControlWrapper::Clear() {
    // The binding and key arrays are the table's child blocks.
    qv_Mem_FreeIfSet(actions);
    // Clear can run again, at the latest from the destructor; the null keeps the block from being
    // freed twice.
    actions = nullptr;
    actionTriggers.clear();
    // The name array is borrowed, so it is forgotten here and not freed.
    actionNames = nullptr;
    actionCount = 0;
    // A zero count restarts the distinct key list; the old codes may stay in keyCodes because
    // entries past the count have no meaning. Player slots and suspensions survive a Clear.
    keyCount = 0;
}

}  // namespace QV

// ---- The shared wrapper -------------------------------------------------------------------------------

QV::ControlWrapper* qv_GetControlWrapper() {
    qvControlState& state = qv_Control_State();
    if (!state.wrapper) state.wrapper = new QV::ControlWrapper();
    return state.wrapper;
}

void qv_Control_EnsureCreated() { qv_GetControlWrapper(); }

namespace {

// Adds the step to the lock count of the slot (-1: every slot); slots outside 0-15 are ignored.
void ChangeLock(int device, std::int32_t step) {
    // The counts live in the state record, not in the wrapper; the call is here only so that
    // taking a lock also makes the wrapper.
    qv_GetControlWrapper();
    qvControlState& state = qv_Control_State();
    // Only -1 is expanded. The player slot value -2 is not resolved here, so a caller must pass
    // the real slot number.
    if (device == kQvSlotAny) {
        for (std::int32_t& count : state.lockCounts) count += step;
    } else if (qv_Control_IsSlot(device)) {
        state.lockCounts[device] += step;
    }
}

}  // namespace

void qv_Control_LockDevice(int device) { ChangeLock(device, 1); }
void qv_Control_UnlockDevice(int device) { ChangeLock(device, -1); }
// Reads the record directly, so unlike most getters here it does not create the wrapper.
std::int32_t qv_Control_GetDeviceLockCount(int device) {
    return qv_Control_IsSlot(device) ? qv_Control_State().lockCounts[device] : 0;
}

// The object must come from new, because qv_Control_Shutdown deletes it. Passing null makes the
// next use build a fresh wrapper.
void qv_Control_SetInstance(QV::ControlWrapper* wrapper) { qv_Control_State().wrapper = wrapper; }

// Deleting a null wrapper is harmless, so this can be called twice. The masks, lock counts and
// hook are left as they are; qv_Control_ResetState clears those.
int qv_Control_Shutdown() {
    qvControlState& state = qv_Control_State();
    delete state.wrapper;
    state.wrapper = nullptr;
    return 0;
}

// ---- Actions -------------------------------------------------------------------------------------------

int qv_Control_GetActionCount() { return Wrapper()->actionCount; }

// An entry of the name array may itself be null, so null can come back for an index in range too.
const char* qv_Control_GetActionName(int index) {
    const QV::ControlWrapper* wrapper = Wrapper();
    if (!wrapper->actionNames || index < 0 || index >= wrapper->actionCount) return nullptr;
    return wrapper->actionNames[index];
}

// A miss and a match on the first action both answer 0, so a caller that must tell them apart has
// to compare the name of action 0. Of two equal names the lower index wins.
int qv_Control_FindAction(const char* name) {
    const QV::ControlWrapper* wrapper = Wrapper();
    if (!name || !wrapper->actionNames) return 0;
    for (int i = 0; i < wrapper->actionCount; ++i) {
        const char* candidate = wrapper->actionNames[i];
        if (candidate && strcasecmp(candidate, name) == 0) return i;
    }
    return 0;
}

int qv_Control_FindAction(const std::string& name) { return qv_Control_FindAction(name.c_str()); }

// ---- Player slots and activity -------------------------------------------------------------------------

void qv_Control_SetPlayerSlot(int n, int slot) {
    // The special values -3 to -1 are storable as well as 0-15. n counts from 1, so n = 2 writes
    // playerSlots[1].
    if (n < 1 || n > kPlayerSlots || slot < kQvSlotNone || slot >= kQvControlSlots) return;
    Wrapper()->playerSlots[n - 1] = slot;
}

int qv_Control_GetPlayerSlot(int n) {
    return n >= 1 && n <= kPlayerSlots ? Wrapper()->playerSlots[n - 1] : kQvSlotNone;
}

// Compares with the snapshot of qv_Control_SavePlayerSlots, not with the current slots. Special
// values match too: -3 answers true while any saved entry is unset.
bool qv_Control_IsPlayerSlot(int slot) {
    const QV::ControlWrapper* wrapper = Wrapper();
    for (std::int32_t saved : wrapper->savedPlayerSlots) {
        if (saved == slot) return true;
    }
    return false;
}

int qv_Control_GetSavedPlayerSlot(int n) {
    return n >= 1 && n <= kPlayerSlots ? Wrapper()->savedPlayerSlots[n - 1] : kQvSlotNone;
}

void qv_Control_ResetSavedPlayerSlots() {
    for (std::int32_t& saved : Wrapper()->savedPlayerSlots) saved = kQvSlotNone;
}

// Copies all four entries at once; both arrays have the same type and length. Later calls of
// qv_Control_SetPlayerSlot leave the snapshot alone.
void qv_Control_SavePlayerSlots() {
    QV::ControlWrapper* wrapper = Wrapper();
    std::memcpy(wrapper->savedPlayerSlots, wrapper->playerSlots, sizeof wrapper->playerSlots);
}

void qv_Control_SetLastActiveSlot(int slot) {
    QV::ControlWrapper* wrapper = Wrapper();
    wrapper->lastActiveSlot = slot;
    // The value is stored above whatever it is, but only a real slot may index slotInUse. The mark
    // stays until qv_Control_ClearSlotInUse.
    if (qv_Control_IsSlot(slot)) wrapper->slotInUse[slot] = 1;
}

int qv_Control_GetLastActiveSlot() { return Wrapper()->lastActiveSlot; }

void qv_Control_ClearSlotInUse(int slot) {
    if (qv_Control_IsSlot(slot)) Wrapper()->slotInUse[slot] = 0;
}

bool qv_Control_IsSlotInUse(int slot) {
    if (!qv_Control_IsSlot(slot)) return false;
    const QV::ControlWrapper* wrapper = Wrapper();
    // The second player's slot counts as in use without any activity, so clearing its mark does
    // not make this false.
    return wrapper->slotInUse[slot] != 0 || slot == wrapper->playerSlots[1];
}

void qv_Control_MarkMouseSlotsActive() {
    QV::ControlWrapper* wrapper = Wrapper();
    for (int slot = 0; slot < kQvControlSlots; ++slot) {
        const std::int32_t mask = qv_Control_GetSlotMask(slot, kQvControlMouseAxis);
        if (mask == -1 || mask == 0) continue;
        // The walk ascends, so the highest slot with a mouse ends up as the last active one: with
        // mice on slots 0 and 3 both are marked and 3 is kept.
        wrapper->lastActiveSlot = slot;
        wrapper->slotInUse[slot] = 1;
    }
}

// ---- Suspension ------------------------------------------------------------------------------------------

void qv_Control_SuspendSlot(int slot) {
    QV::ControlWrapper* wrapper = Wrapper();
    if (slot == kQvSlotAny) {
        for (std::int32_t& count : wrapper->suspendCount) ++count;
    } else if (qv_Control_IsSlot(slot)) {
        // Suspensions nest: two of them need two resumes before the slot takes part in queries
        // again.
        ++wrapper->suspendCount[slot];
    }
}

void qv_Control_ResumeSlot(int slot) {
    // A resume without a suspension would leave the slot suspended (its count at -1): it is ignored.
    QV::ControlWrapper* wrapper = Wrapper();
    auto resume = [](std::int32_t& count) {
        if (count > 0) --count;
    };
    if (slot == kQvSlotAny) {
        // Slots resume independently: counts of 0 and 2 become 0 and 1.
        for (std::int32_t& count : wrapper->suspendCount) resume(count);
    } else if (qv_Control_IsSlot(slot)) {
        resume(wrapper->suspendCount[slot]);
    }
}

// ---- Action triggers ---------------------------------------------------------------------------------------

void qv_Control_SetActionTrigger(int action, bool on) {
    QV::ControlWrapper* wrapper = Wrapper();
    if (!wrapper->IsValidAction(action)) return;
    // All words are cleared first, which keeps at most one trigger set. It also means that
    // switching off any valid action drops whichever trigger was on.
    for (std::uint32_t& word : wrapper->actionTriggers) word = 0;
    // Action 37 lands in word 1, bit 5. The vector is not grown here, so it must already cover
    // actionCount bits.
    if (on) wrapper->actionTriggers[static_cast<std::size_t>(action) / 32] |= 1u << (action % 32);
}

bool qv_Control_GetActionTrigger(int action) {
    const QV::ControlWrapper* wrapper = Wrapper();
    if (!wrapper->IsValidAction(action)) return false;
    return (wrapper->actionTriggers[static_cast<std::size_t>(action) / 32] >> (action % 32)) & 1u;
}

void qv_Control_ClearActionTriggers() {
    for (std::uint32_t& word : Wrapper()->actionTriggers) word = 0;
}

// ---- Misc --------------------------------------------------------------------------------------------------

void qv_Control_SetBindingHook(qvControlBindingHook hook) {
    // The hook is kept in the state record, so it stays set when the wrapper is shut down and
    // replaced.
    qv_Control_EnsureCreated();
    qv_Control_State().bindingHook = hook;
}

void qv_Control_SetInitialisedFlag(bool on) { Wrapper()->initialisedFlag = on ? 1 : 0; }
bool qv_Control_GetInitialisedFlag() { return Wrapper()->initialisedFlag != 0; }
int qv_Control_GetSlotCount() { return kQvControlSlots; }

void qv_Control_ClearInput() {
    qv_Control_EnsureCreated();
    qv_Input_ClearAll();
}

void qv_Control_InjectAction(int action, int slot) {
    QV::ControlWrapper* wrapper = Wrapper();
    // Resolved before the slot check below, which rejects a player slot that still holds a special
    // value.
    if (slot == kQvSlotPlayer) slot = wrapper->playerSlots[0];
    if (!wrapper->IsValidAction(action) || !qv_Control_IsSlot(slot)) return;
    const QV::ControlActionRow& row = wrapper->actions[action];
    if (row.bindingCount[slot] < 1 || row.bindings[slot][0].keyCount < 1) return;
    const QV::ControlKey& key = row.bindings[slot][0].keys[0];
    // The code indexes translation next, so it has to be 0-127; an any-key binding (-1) has no
    // single channel to mark and is left out.
    if (key.code < 0 || key.code >= kQvControlMaxKeys) return;
    const int channel = wrapper->translation[slot][key.code];
    if (channel < 0 || channel >= kQvInputMaxChannels) return;
    // A suspended slot gives -1 here, which selects no device, so nothing is injected into it.
    const std::int32_t mask = wrapper->KeyDeviceMask(key, slot);
    qv_Control_ForEachDevice(mask, [channel](QV::InputDeviceRecord& record) {
        qv_Input_SetBit(record.markedBits, channel);
        // False lets the walk go on to the next device of the mask.
        return false;
    });
}

// Has to run after the frame's edges are worked out, as qv_Input_UpdateEdges rewrites the pressed
// bits.
void qv_Control_ConsumeFrameInput() {
    qvInputState& input = qv_Input_State();
    for (QV::InputDeviceRecord& record : input.records) ClearPresses(&record);
    // The keyboard and mouse may live in blocks of their own when the table was full.
    ClearPresses(input.keyboard);
    ClearPresses(input.mouse);
}

void qv_Control_SetInterfaceConsumed(bool consumed) { Wrapper()->interfaceConsumed = consumed; }

bool qv_Control_IsInterfaceConsumed() { return Wrapper()->interfaceConsumed; }

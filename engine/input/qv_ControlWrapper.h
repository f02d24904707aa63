// qv_ControlWrapper: the engine's one mapping from named actions to physical inputs.
//
// The game hands over its action names and a mapping script. For every action and every one of the 16
// device slots the wrapper keeps a list of bindings; a binding is a combination of inputs (keys, pad
// buttons and axes, mouse buttons and axes, motion sensors) that must act together. The queries
// (qv_ControlQueries.h) test an action's bindings on a slot against the per-frame bits of the slot's device
// records (qv_ControlSlots.h).
//
// A mapping script has one section per action, "[NAME]", each line of it one binding whose keys are the
// comma-separated names of the key name table (qv_KeyNames.h):
//
//   [ACCELERATE]
//   PC_W
//   PC_UP
//   PC_LCONTROL,PC_C        // both together
//   PS4_R2                  // lines for other platforms (XB1_, PS4_, IOS_, ANDROID_) are skipped
//
// A section holds at most 10 binding lines and a line at most 10 names; the surplus is logged and left
// out. A name the table does not know raises the fatal error "Couldn't understand key name" and rejects
// its binding (the loader goes on when fatal errors are set to continue). The errors a file's bindings
// cause name the file: "Name = PC_Q (Data_Misc\default_controls\Controls_PC_Keyboard_Default.TXT)".
//
// Keyboard keys and mouse buttons are both read from the keyboard record: each distinct key code any
// binding uses gets a channel of its own there (at most 128, in order of first use; the 129th raises
// "Too many different keys mapped"), and the key record of a binding remembers that channel. Every load
// starts this list afresh, so loading again (the game does at every save-slot switch) never runs out.
//
// A load finds every action's section in one pass over the script and reads each section once
// (qv_ControlSections.h), so its cost follows the script's size, not actions x size.
//
// Memory: the action table is one engine block of rows; each slot's bindings of an action are one child block
// of it, the binding array with every binding's keys after it, so freeing the table frees them all. One
// block a list keeps the table's child list short (at most actions x 16), and an edit that replaces a list
// frees one block. Nothing allocates after a load.
//
// There is exactly one wrapper per process, made on first use by whichever entry point runs first; its
// construction only initialises fields. Main thread only, no lock.
#pragma once

#include "engine/input/qv_ControlSections.h"
#include "engine/input/qv_ControlState.h"

#include <cstdint>
#include <string>
#include <vector>

struct qvScript;

// Definition loaders' results.
inline constexpr int kQvControlLoaded = 16;
inline constexpr int kQvControlMissingArgument = 0;
inline constexpr int kQvControlCannotOpen = -1;
// A definitions section's limits.
inline constexpr int kQvControlMaxBindingLines = 10;
inline constexpr int kQvControlMaxKeysPerLine = 10;
// Distinct keyboard key codes the bindings can use.
inline constexpr int kQvControlMaxKeys = 128;
// The value kinds a value query reports.
enum qvControlValueKind : int {
    kQvValueNone = 0,
    kQvValueDigital = 1,
    kQvValueTrigger = 2,
    kQvValueStickAxis = 3,
    kQvValueMouseAxis = 4,
    kQvValueSensor = 5,
};

namespace QV {

// One input of a binding.
struct ControlKey {
    float lastValue[kQvControlSlots];  // per slot, the last analogue value read through this key
    std::int32_t row;                  // the key name table row
    std::int32_t kind;                 // qvControlKind
    // Pad, mouse-axis and sensor keys: the channel. Keyboard keys and mouse buttons: the keyboard channel
    // that watches the key (0-127), or -1 for any key.
    std::int32_t code;
};

struct ControlBinding {
    std::int32_t keyCount;
    ControlKey* keys;  // keyCount keys; a binding with none never matches
};

// One action's bindings on every slot.
struct ControlActionRow {
    std::int32_t bindingCount[kQvControlSlots];
    ControlBinding* bindings[kQvControlSlots];
    std::int32_t lastBinding[kQvControlSlots];    // the binding that last matched on the slot
    std::int32_t lastValueKind[kQvControlSlots];  // the value kind last reported for the slot
};

class ControlWrapper {
public:
    ControlWrapper();
    ~ControlWrapper();
    ControlWrapper(const ControlWrapper&) = delete;
    ControlWrapper& operator=(const ControlWrapper&) = delete;

    // Loads action names (borrowed: the array must outlive the wrapper's use of it) and bindings for all 16
    // slots; the script is released in every case. 16, or 0 when the script, the names, the first name or
    // the count is missing (nothing changes then).
    int LoadDefinitions(qvScript* script, const char* const* names, int count);
    // The resets of a load, with no bindings read: 16, or 0 on a missing argument.
    int SetActions(const char* const* names, int count);
    // Frees the action table and forgets the actions and the key list.
    void Clear();
    // Resolves a key name into a key (key name row, kind, and the keyboard channel of a key or mouse
    // button). An unknown name raises "Couldn't understand key name"; while lenient names are on (a file
    // the player can edit is loading) it is logged instead, and the binding is left out. False when the
    // name is refused.
    bool ResolveKey(const char* name, ControlKey& key);
    // Replaces every binding of the action on the slot (0-15) by copies of the given ones; the old arrays
    // are freed. False, with nothing changed, for a bad action or slot or when memory runs out.
    bool ReplaceSlotBindings(int action, int slot, const std::vector<std::vector<ControlKey>>& bindings);
    bool IsValidAction(int action) const { return actions && action >= 0 && action < actionCount; }
    // The keyboard channel that watches a key code, the code joining the distinct key list when it is new:
    // the channel (-1 for a negative code, any key; 0 when there is no keyboard record). A 129th distinct
    // code raises "Too many different keys mapped" and answers false, the list unchanged.
    bool MapKeyCode(std::int32_t code, std::int32_t* channel);

    // ---- Queries (qv_ControlQueries.cpp). Slot 0-15, -1 any slot, -2 the current player slot. ----
    // Slot + 1 of the slot where a binding was pressed this frame (one key went down while the others were
    // held), else 0.
    int IsActionPressed(int action, int slot);
    // Slot + 1 where all keys of a binding are held.
    int IsActionDown(int action, int slot);
    // Slot + 1 where all keys of a binding report their repeat trigger this frame.
    int IsActionRepeated(int action, int slot);
    // Slot + 1 where every key of a binding was pressed this frame, hiding those presses from later
    // queries of the frame.
    int ConsumeActionPressed(int action, int slot);
    // The strongest analogue value on the slot; for -1 the sum over all slots, limited to -1..1.
    float GetActionValue(int action, int slot);
    // The strongest value and its kind (qvControlValueKind) on one slot; an idle action reports value 0
    // and the kind it last reported.
    void GetActionValueAndKind(int action, int slot, float* value, int* kind);

    // ---- Key tests, for one slot 0-15 (KeyDeviceMask also takes -1). ----
    // -1 while the slot is suspended, else its mask for the key's kind; for -1 the first such mask other
    // than -1 over the slots that are not suspended.
    std::int32_t KeyDeviceMask(const ControlKey& key, int slot) const;
    bool KeyPressed(const ControlKey& key, int slot);
    bool KeyConsumePressed(const ControlKey& key, int slot);
    bool KeyHeld(const ControlKey& key, int slot);
    bool KeyRepeated(const ControlKey& key, int slot);
    float KeyValue(const ControlKey& key, int slot);

    // ---- State ----
    ControlActionRow* actions;           // the action table (engine block), owned
    const char* const* actionNames;      // borrowed
    std::int32_t actionCount;
    std::int32_t keyCount;               // distinct keyboard key codes in keyCodes
    std::int32_t keyCodes[kQvControlMaxKeys];
    std::int32_t translation[kQvControlSlots][kQvControlMaxKeys];  // key code -> channel, per slot
    std::int32_t savedPlayerSlots[4];
    std::int32_t playerSlots[4];         // the first is the current player slot
    std::int32_t lastActiveSlot;         // where a query last found its action
    std::vector<std::uint32_t> actionTriggers;  // one bit per action
    bool interfaceConsumed = false;              // the menus took this frame's input
    std::uint8_t initialisedFlag;
    std::uint8_t anyKeyLatch;            // one press of "any key" per period of keys down
    std::uint8_t slotInUse[kQvControlSlots];
    std::int32_t suspendCount[kQvControlSlots];
    std::int32_t lastDeviceMask[kQvControlSlots];  // the devices that last satisfied a query
    // Set while a player-editable mapping loads: an unknown key name is logged and skipped, not fatal.
    bool lenientNames;
    // The file whose bindings are being read, named by the errors they cause (null for scripts made from
    // text, and outside a read).
    const char* loadingPath;
    qvControlLoadWork loadWork;  // what the last load of definitions read

    // Names the file in the errors of the bindings read while it lives (a null path names none).
    class FileScope {
    public:
        FileScope(ControlWrapper* wrapper, const char* path) : m_wrapper(wrapper), m_previous(wrapper->loadingPath) {
            wrapper->loadingPath = path;
        }
        ~FileScope() { m_wrapper->loadingPath = m_previous; }
        FileScope(const FileScope&) = delete;
        FileScope& operator=(const FileScope&) = delete;

    private:
        ControlWrapper* m_wrapper;
        const char* m_previous;
    };

private:
    void ResetForLoad(const char* const* names, int count);
    void ParseAction(ControlSections& sections, int action);
    void GiveSlotsBindings(int action, const std::vector<std::vector<ControlKey>>& bindings);
    // The bindings as one new child block of the table; null when memory runs out.
    ControlBinding* NewBindingList(const std::vector<std::vector<ControlKey>>& bindings);
    using KeyTest = bool (ControlWrapper::*)(const ControlKey& key, int slot);
    // The query's slot after resolving -2; false when the query answers 0 at once.
    bool ResolveSlot(int action, int& slot) const;
    // The first binding of the action on the slot whose keys all pass `all` (each passing key recording the
    // binding when asked); with a trigger test, one of its keys must pass that first. Slot + 1, with the
    // bookkeeping of a success done, or 0.
    int MatchOnSlot(int action, int slot, bool record_binding, KeyTest all, KeyTest trigger);
    int PressedOnSlot(int action, int slot, bool record_binding);
    int DownOnSlot(int action, int slot, bool record_binding);
    int RepeatedOnSlot(int action, int slot, bool record_binding);
    int ConsumedOnSlot(int action, int slot, bool record_binding);
    float ValueOnSlot(int action, int slot);
    int Channel(const ControlKey& key, int slot) const;
    bool AnyKeyPress();
    void NoteSuccess(int slot, std::int32_t device_mask);
};

}  // namespace QV

// ---- The shared wrapper -------------------------------------------------------------------------

// The wrapper, made on first use.
QV::ControlWrapper* qv_GetControlWrapper();
void qv_Control_EnsureCreated();
// Makes the object the shared wrapper and owns it from then on (the previous one stays its owner's).
void qv_Control_SetInstance(QV::ControlWrapper* wrapper);
// Frees the action table and deletes the wrapper (the next use makes a fresh one); 0.
int qv_Control_Shutdown();
// The input lock count of a device slot (0-15; -1 every slot; others are ignored): a screen that waits on
// a question takes a lock on every slot and gives each back when the answer comes. Lock makes the wrapper
// when there is none yet.
void qv_Control_LockDevice(int device);
void qv_Control_UnlockDevice(int device);
// 0 outside 0-15.
std::int32_t qv_Control_GetDeviceLockCount(int device);

// ---- Loading --------------------------------------------------------------------------------------
// The loaders' results: 16 loaded, 0 a missing argument, -1 a path that cannot be opened (before anything
// changes). The shared-keyboard form first sets the shared-keyboard switch.
int qv_Control_LoadDefinitions(const char* path, const char* const* names, int count);
int qv_Control_LoadDefinitionsSharedKeyboard(const char* path, const char* const* names, int count);
// The form for a mapping the player can edit: a key name the table does not know is logged ("Couldn't
// understand key name: Name = <name> (<path>)") and its binding left out, so a hand-edited file never
// stops the game; everything else as qv_Control_LoadDefinitions.
int qv_Control_LoadUserDefinitions(const char* path, const char* const* names, int count);
int qv_Control_LoadDefinitionsFromScript(qvScript* script, const char* const* names, int count);
int qv_Control_SetActions(const char* const* names, int count);

// The comma-separated key names of a binding line, trimmed of spaces and tabs: at most `most` of them (all
// for a negative most). An empty name stays in its place, and resolves as an unknown key.
std::vector<std::string> qv_Control_SplitKeyNames(const std::string& line, int most = -1);

// ---- Actions --------------------------------------------------------------------------------------
int qv_Control_GetActionCount();
// The name, or null outside 0 to count - 1.
const char* qv_Control_GetActionName(int index);
// The first index whose name equals name ignoring case; 0 when none matches or name is null.
int qv_Control_FindAction(const char* name);
int qv_Control_FindAction(const std::string& name);

// ---- Player slots and activity ----------------------------------------------------------------------
// n is 1-4; a slot outside -3..15 is not stored. Unknown n reads -3.
void qv_Control_SetPlayerSlot(int n, int slot);
int qv_Control_GetPlayerSlot(int n);
bool qv_Control_IsPlayerSlot(int slot);  // one of the saved player slots
int qv_Control_GetSavedPlayerSlot(int n);
void qv_Control_ResetSavedPlayerSlots();
void qv_Control_SavePlayerSlots();
void qv_Control_SetLastActiveSlot(int slot);
int qv_Control_GetLastActiveSlot();
void qv_Control_ClearSlotInUse(int slot);
bool qv_Control_IsSlotInUse(int slot);
void qv_Control_MarkMouseSlotsActive();

// ---- Suspension: a suspended slot takes part in no query. Nesting; -1 means every slot. ---------------
void qv_Control_SuspendSlot(int slot);
void qv_Control_ResumeSlot(int slot);

// ---- Action triggers: at most one action triggered at a time. -------------------------------------------
void qv_Control_SetActionTrigger(int action, bool on);
bool qv_Control_GetActionTrigger(int action);
void qv_Control_ClearActionTriggers();

// ---- Misc -------------------------------------------------------------------------------------------------
void qv_Control_SetBindingHook(qvControlBindingHook hook);
void qv_Control_SetInitialisedFlag(bool on);
bool qv_Control_GetInitialisedFlag();
int qv_Control_GetSlotCount();
// Forgets all channel states of the device table.
void qv_Control_ClearInput();
// Sets the marked bit of the first key of the action's first binding on the slot (-2: the current
// player slot) in every device of the key's mask.
void qv_Control_InjectAction(int action, int slot);

// ---- The menus' share of the frame's input ----------------------------------------------------------
// The menus consumed the frame's controls: every press of this frame is hidden from the queries that
// follow (the keys stay held), so a press that worked a menu does not also act in the game.
void qv_Control_ConsumeFrameInput();
// Whether the menus took this frame's input; the menus' input pass sets it each frame.
void qv_Control_SetInterfaceConsumed(bool consumed);
bool qv_Control_IsInterfaceConsumed();

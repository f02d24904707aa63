// CConditionManager: which named game-wide conditions are on (pedestrians glued, blind, dancing, slow
// motion, turbo...) and how many times each was switched on, so that overlapping effects end only when
// the last of them ends. The player manager and the ped manager are condition managers.
//
// A manager has 8 slots, front-packed and newest first: (hash, count, start time). The hash is the
// entity name hash of the condition's name (FNV-1a from 84696351 over the bytes as they stand, which is
// qv_HashName); 0 marks an empty slot. A ninth distinct condition pushes the oldest out, its count lost.
//
// Every switch by name is recorded for the action replay as a "ConditionChanged" item of the manager
// (8 bytes: kind, 0 added or 1 removed; the hash), played forwards as it happened and backwards the other
// way round; in a network race it is also filed as an undo event of the dynamics history, so that a
// rewind takes it back.
//
//   table  name         refresh  argument      (what the pedestrians are handed when the condition
//   0      "FROZEN"     0        0              starts, or ends with refresh set)
//   1      "GLUED"      1        0
//   2      "BLIND"      1        0
//   3      "DIAZEPAM"   1        1
//   4      "SLOWMO"     0        0
//   5      "TURBO"      0        0
//   6      "DANCING"    1        0
//   7      "EXPLODING"  0        0
//   8..13  "PEDHEAD", "HELIUM", "PEDFAT", "PEDSTICK", "SUICIDAL", "PANIC": 0, 0
// Names outside the table switch on and off as well; they only lack the pedestrians' refresh.
//
// What the conditions do to vehicles and pedestrians belongs to the two managers. The pedestrians re-think
// their behaviour when a condition of the table with a refresh flag or argument starts (the ped manager
// asks each step, RefreshPedsAtStart) and when one with its refresh flag ends: the ped manager, which sits
// above the rules, installs the hooks that reach them (ConditionPedHooks); while none is installed there is
// no pedestrian to tell.
//
// Both managers offer scripts the same four methods ("TestForCondition", "AddCondition", "RemoveCondition",
// "RemoveAllConditions"): a Lua class derived from CConditionManager puts QV_CONDITION_LUA_FORWARDERS in its
// body and lists QV_CONDITION_LUA_METHODS(Class) in its method table.
//
// Threads: the game-update thread; the manager has no lock of its own. The first manager made registers
// the replay type, and the player manager is made on the main thread while the ped manager is made in a
// set-up job: the registration is guarded (Conditions_Init may run on both at once).
#pragma once

#include <cstdint>
#include "engine/system/diag/qv_Assert.h"

class CPed;
class IStack;
struct qvARSessionType;

struct ConditionTableEntry {
    const char* name;
    std::uint8_t refresh;
    std::uint8_t argument;
    std::uint32_t hash;  // filled by Conditions_Init
};

inline constexpr int kConditionTableSize = 14;
inline constexpr int kConditionSlots = 8;
inline constexpr std::uint32_t kConditionAdded = 0;
inline constexpr std::uint32_t kConditionRemoved = 1;
inline constexpr std::uint32_t kConditionItemBytes = 8;

// Registers "ConditionChanged" with the recorder (when it is not registered and the recorder is set up)
// and fills the table's hashes. The first manager made calls it.
void Conditions_Init();
// The recorder's type (null while not registered).
qvARSessionType* Conditions_GetSessionType();
// Unregisters "ConditionChanged" (the replay control, before the recorder goes); a later manager
// registers it again.
void Conditions_UnregisterConditionChanged();
// The table entry of a hash (null for a name outside the table); the entry whose hash is that of entry
// index (null outside 0..13).
const ConditionTableEntry* Conditions_FindByHash(std::uint32_t hash);
const ConditionTableEntry* Conditions_FindByIndex(int index);
// The entity name hash of a condition name.
std::uint32_t Conditions_Hash(const char* name);

// How the conditions reach the pedestrians (refresh, then argument, as the table gives them).
struct ConditionPedHooks {
    // Every pedestrian of the current race's ped manager re-thinks.
    void (*refreshAll)(std::uint8_t refresh, std::uint8_t argument);
    // One pedestrian re-thinks.
    void (*refreshOne)(CPed* ped, std::uint8_t refresh, std::uint8_t argument);
};
// Installs the hooks (the table is copied); null removes them. The ped library's start-up installs them
// before any race runs, and they are read without a lock.
void Conditions_SetPedHooks(const ConditionPedHooks* hooks);

class CConditionManager {
public:
    struct Slot {
        std::uint32_t hash = 0;
        std::int32_t count = 0;
        std::int32_t startTime = 0;  // mechanics ms when switched on, plus one mechanics step
    };

    CConditionManager();
    // Its undo events leave the dynamics history with it.
    ~CConditionManager();
    CConditionManager(const CConditionManager&) = delete;
    CConditionManager& operator=(const CConditionManager&) = delete;

    // One more time on: the new count (1 for a condition that was off, now in slot 0).
    int AddCondition(std::uint32_t hash);
    // One time less; true when the condition ended (its slot goes, later slots move up). False when it
    // was not on.
    bool RemoveCondition(std::uint32_t hash);
    // The slot holding the hash, -1 when none.
    int FindSlot(std::uint32_t hash) const;
    // The start time of the condition, -1 when it is not on.
    std::int32_t GetStartTime(std::uint32_t hash) const;
    // Whether the table entry's condition is on (the scan stops at the first empty slot).
    bool IsConditionActive(int tableIndex) const;
    // Whether the condition of the name is on ("TestForCondition").
    bool TestForCondition(const char* name) const;
    // Switches by name, recorded for the replay and, in a network race, filed as undo events. Add always
    // answers true; Remove whether the condition ended (a replay item is recorded either way).
    bool AddConditionByName(const char* name);
    bool RemoveConditionByName(const char* name);
    // Every slot cleared; nothing recorded or filed.
    void RemoveAllConditions();
    // Every pedestrian re-thinks for each condition of the table that starts at the current mechanics time
    // and has a refresh flag or argument (the ped manager calls it once per step).
    void RefreshPedsAtStart() const;
    // The same for one pedestrian and the conditions that started at time.
    void RefreshPedAtTime(CPed* ped, std::int32_t time) const;

    const Slot& GetSlot(int index) const {
        QV_ASSERT_MSG(index >= 0 && index < kConditionSlots, "a condition slot index is one of the manager's slots");
        return m_slots[index];
    }

    // The four Lua methods (name arguments as text; see QV_CONDITION_LUA_METHODS).
    int LuaTestForCondition(IStack& stack);
    int LuaAddCondition(IStack& stack);
    int LuaRemoveCondition(IStack& stack);
    int LuaRemoveAllConditions(IStack& stack);

private:
    // The hash is in a slot before the first empty one.
    bool IsOn(std::uint32_t hash) const;

    Slot m_slots[kConditionSlots];
};

// The replay items of a manager (the switches by name record them; so does nothing else).
void Conditions_RecordConditionSet(CConditionManager* manager, std::uint32_t hash);
void Conditions_RecordConditionCleared(CConditionManager* manager, std::uint32_t hash);

// The four methods as members of the derived class itself, so the method table holds the class's own
// member pointers: a base member pointer converted to the class's calls its method on the base part,
// which the sanitizer's dynamic type check takes for an object of the class.
#define QV_CONDITION_LUA_FORWARDERS                                                                        \
    int LuaTestForCondition(IStack& stack) { return CConditionManager::LuaTestForCondition(stack); }       \
    int LuaAddCondition(IStack& stack) { return CConditionManager::LuaAddCondition(stack); }               \
    int LuaRemoveCondition(IStack& stack) { return CConditionManager::LuaRemoveCondition(stack); }         \
    int LuaRemoveAllConditions(IStack& stack) { return CConditionManager::LuaRemoveAllConditions(stack); }

// The method-table rows of the four condition methods, for a Lua class derived from CConditionManager.
#define QV_CONDITION_LUA_METHODS(Class)                            \
    {"TestForCondition", &Class::LuaTestForCondition},             \
        {"AddCondition", &Class::LuaAddCondition},                 \
        {"RemoveCondition", &Class::LuaRemoveCondition},           \
        {"RemoveAllConditions", &Class::LuaRemoveAllConditions}

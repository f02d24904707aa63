// PlayerProfile::CSaveSlot: one of the three save slots of a profile, the node Slot_<n> of the player
// node: a career's scalar keys (car, driver, difficulty, earnings, menu choices...), the car records
// ("cars"), the tables scripts store ("misc_tables", with the careers' levels under "career_saves"), the
// tracked bonus names ("bonus_tracking"), the interactive tutorial's progress and the powerup shortcuts.
//
// Ownership: the slot owns its node. Its construction makes Slot_<n> (or takes the one there) and fills
// what is absent; its destruction takes Slot_<n> and everything under it out of the tree, so a reset slot
// is a new slot object over a node rebuilt from the defaults. The car records, the tutorial progress and
// the shortcuts are views over nodes of the slot, made by and owned by the slot.
//
// Scalar keys are read and written straight on the slot's node (GetNode(), with the ProfileSlot_
// accessors of game/core), with the types of the slot table (PlayerProfileDefaults.h).
//
// Threads: the main thread, like the rest of the profile.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "engine/scripting/data/qv_DataObject.h"

namespace QV {
class CLuaStack;
}

namespace PlayerProfile {

class CCarRecord;
class CPowerupShortcuts;
class CTutorialProgress;

class CSaveSlot {
public:
    static constexpr int kSlotCount = 3;
    // The longest dotted path to a career's level, with its terminator: longer career names are refused.
    static constexpr std::size_t kCareerPathBytes = 512;

    // Slot number 1 to 3 under the player node. Existing values are never changed; "last_save_time"
    // defaults to the time of the making.
    CSaveSlot(int index, QV::CDataObject& playerNode);
    CSaveSlot(const CSaveSlot&) = delete;
    CSaveSlot& operator=(const CSaveSlot&) = delete;
    // Takes Slot_<n> with everything under it out of the tree.
    ~CSaveSlot();

    int GetIndex() const { return m_index; }
    QV::CDataObject& GetNode() const { return *m_slotNode; }
    CPowerupShortcuts& GetShortcuts() const { return *m_shortcuts; }
    CTutorialProgress& GetTutorial() const { return *m_tutorial; }
    // The slot's scalar defaults, by key.
    const QV::CDataObject& GetDefaults() const { return m_defaults; }

    // ---- Car records ----
    // The record of the car (by its car key): the one made already; else, when the record node exists
    // or create is set, a new record (absent keys filled, "name" set to carName). Null otherwise.
    CCarRecord* GetCarRecord(const std::string& carName, bool create);

    // ---- Bonus tracking ----
    // bonus_tracking.<car key of the name> = true; whether it exists (nothing is made).
    void SetBonusTracked(const std::string& name);
    bool IsBonusTracked(const std::string& name) const;

    // ---- Collected powerups ("collected_powerups": names each followed by ",") ----
    void AddCollectedPowerup(const std::string& name);
    bool HasCollectedPowerup(const std::string& name) const;
    // The set becomes the names of the text: each run of characters before a "," (empty runs too); what
    // follows the last "," is not a name.
    void ReadCollectedPowerups();
    // The text becomes every name of the set in ascending order, each followed by ",".
    void WriteCollectedPowerups();
    const std::set<std::string>& GetCollectedPowerups() const { return m_collectedPowerups; }

    // ---- Careers (misc_tables.career_saves.<career>.max_level / .current_level) ----
    // The level read as an integer; the node is made (reading 0) when absent. A career whose path would
    // not fit kCareerPathBytes reads 0, makes nothing, and is logged the first time.
    std::int32_t GetCareerMaxLevel(const std::string& career);
    std::int32_t GetCareerCurrentLevel(const std::string& career);

    // ---- Tables of scripts (misc_tables.<dotted path>; the empty path is misc_tables itself) ----
    // The node, made when absent.
    QV::CDataObject& GetMiscTable(const std::string& path);
    // Pushes the node as a new Lua table (nil when it does not exist or is not a table).
    void PushMiscTable(const std::string& path, QV::CLuaStack& stack);
    // The node becomes a deep copy of the given one.
    void SetMiscTable(const std::string& path, const QV::CDataObject& node);
    // Reads the Lua table of the call's first argument (taken off the stack) into a node and stores it as
    // SetMiscTable does. A table that holds itself, or whose nesting would take the profile's tree past
    // kProfileMaxTableDepth, is not stored: false, with the reason in *refusal.
    bool StoreLuaTable(const std::string& path, QV::CLuaStack& stack, std::string* refusal = nullptr);

    // The key's default (from the slot's defaults) copied into the slot; a key without default: nothing.
    void ResetKeyToDefault(const std::string& key);

private:
    std::int32_t ReadCareerLevel(const std::string& career, const char* level);
    QV::CDataObject* MiscNode(const std::string& path, bool create);

    QV::CDataObject* m_cars;
    QV::CDataObject* m_miscTables;
    QV::CDataObject* m_bonusTracking;
    QV::CDataObject* m_tutorialNode;
    std::map<std::string, std::unique_ptr<CCarRecord>> m_carRecords;  // by car key
    std::set<std::string> m_collectedPowerups;
    std::unique_ptr<CPowerupShortcuts> m_shortcuts;
    std::unique_ptr<CTutorialProgress> m_tutorial;
    QV::CDataObject* m_slotNode;
    QV::CDataObject m_defaults;
    int m_index;
    bool m_longCareerLogged = false;
};

}  // namespace PlayerProfile

// The car record of a car in the slot (see CSaveSlot::GetCarRecord): true and *out set when there is one.
bool PlayerProfile_GetSection(PlayerProfile::CSaveSlot& slot, const std::string& carName,
                              PlayerProfile::CCarRecord** out, bool create);

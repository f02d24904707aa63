/*
 * Keeps one save slot as a subtree of the player node, with small view objects over parts of it.
 * The constructor makes the tables and then copies in the scalar defaults that are absent; the
 * destructor drops the views before it detaches the node. Script tables and career levels share
 * misc_tables and are reached by dotted paths. The collected powerups live in a set that is
 * exchanged with one text key by explicit read and write calls; the constructor does not load that
 * set.
 */
#include "game/profile/CSaveSlot.h"

#include <algorithm>

#include "engine/scripting/stack/qv_LuaStack.h"
#include "engine/scripting/state/qv_LuaState.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/diag/qv_Log.h"
#include "game/profile/CCarRecord.h"
#include "game/profile/CPowerupShortcuts.h"
#include "game/profile/CTutorialProgress.h"
#include "game/profile/PlayerProfileDefaults.h"
#include "game/profile/PlayerProfileKeys.h"
#include "game/profile/PlayerProfileText.h"

namespace PlayerProfile {

namespace {

constexpr const char* kCollectedPowerups = "collected_powerups";
constexpr const char* kLastSaveTime = "last_save_time";

}  // namespace

CSaveSlot::CSaveSlot(int index, QV::CDataObject& playerNode)
    : m_slotNode(playerNode.FindNamed("Slot_" + std::to_string(index), true)), m_index(index) {
    m_cars = m_slotNode->FindNamed("cars", true);
    m_miscTables = m_slotNode->FindNamed("misc_tables", true);
    m_bonusTracking = m_slotNode->FindNamed("bonus_tracking", true);
    m_tutorialNode = m_slotNode->FindNamed("interactive_tutorial", true);
    m_shortcuts = std::make_unique<CPowerupShortcuts>(*m_slotNode->FindNamed("powerup_shortcut", true));
    m_tutorial = std::make_unique<CTutorialProgress>(*m_tutorialNode);
    // m_defaults keeps the whole set for the life of the slot, because ResetKeyToDefault copies
    // from it later.
    for (const DefaultRow& row : SlotDefaults()) SetDefault(*m_defaults.FindNamed(row.key, true), row);
    m_defaults.FindNamed(kLastSaveTime, true)->SetString(PlayerProfile_TimeText());
    for (const auto& value : m_defaults.GetNamedChildren()) {
        // A key that is already there keeps its value, whatever its type.
        if (m_slotNode->FindNamed(value->GetName(), false)) continue;
        m_slotNode->FindNamed(value->GetName(), true)->Assign(*value);
    }
}

CSaveSlot::~CSaveSlot() {
    // The views first: they point into the node that goes.
    m_carRecords.clear();
    m_shortcuts.reset();
    m_tutorial.reset();
    m_slotNode->Detach();
}

// Records are cached by car key, so names that give the same key share one CCarRecord, and SetName
// runs only when that object is made.
CCarRecord* CSaveSlot::GetCarRecord(const std::string& carName, bool create) {
    const std::string key = PlayerProfile_CarKey(carName);
    const auto made = m_carRecords.find(key);
    if (made != m_carRecords.end()) return made->second.get();
    if (!create && !m_cars->FindNamed(key, false)) return nullptr;
    auto record = std::make_unique<CCarRecord>(carName, *m_cars);
    record->SetName(carName);
    return m_carRecords.emplace(key, std::move(record)).first->second.get();
}

void CSaveSlot::SetBonusTracked(const std::string& name) {
    QV_ASSERT_MSG(m_bonusTracking, "bonus tracking is written once the slot's tables are made");
    m_bonusTracking->FindNamed(PlayerProfile_CarKey(name), true)->SetBool(true);
}

bool CSaveSlot::IsBonusTracked(const std::string& name) const {
    QV_ASSERT_MSG(m_bonusTracking, "bonus tracking is read once the slot's tables are made");
    // Presence alone counts; the stored bool is not read.
    return m_bonusTracking->FindNamed(PlayerProfile_CarKey(name), false) != nullptr;
}

// On a slot with stored powerups, ReadCollectedPowerups must run before the first add: the whole
// text is rewritten from the set, so names not yet read into it would be lost.
void CSaveSlot::AddCollectedPowerup(const std::string& name) {
    m_collectedPowerups.insert(name);
    WriteCollectedPowerups();
}

bool CSaveSlot::HasCollectedPowerup(const std::string& name) const { return m_collectedPowerups.count(name) != 0; }

void CSaveSlot::ReadCollectedPowerups() {
    QV_ASSERT_MSG(m_slotNode, "a slot reads its powerups from its own node");
    // Cleared first, so an absent node or one that is not a string leaves the set empty.
    m_collectedPowerups.clear();
    const QV::CDataObject* node = m_slotNode->FindNamed(kCollectedPowerups, false);
    if (!node || node->GetType() != QV::CDataObject::kString) return;
    const std::string& text = node->GetString();
    std::size_t start = 0;
    // The text "a,,b" gives "a" and the empty name; "b" has no comma after it and is left out.
    for (std::size_t comma = text.find(','); comma != std::string::npos; comma = text.find(',', start)) {
        m_collectedPowerups.insert(text.substr(start, comma - start));
        start = comma + 1;
    }
}

void CSaveSlot::WriteCollectedPowerups() {
    std::string text;
    for (const std::string& name : m_collectedPowerups) text.append(name).append(1, ',');
    m_slotNode->FindNamed(kCollectedPowerups, true)->SetString(text);
}

std::int32_t CSaveSlot::ReadCareerLevel(const std::string& career, const char* level) {
    // The 12 bytes of the prefix, this path and the terminator may fill the 512 bytes exactly: a
    // career name of up to 476 bytes passes for max_level, and up to 472 for current_level.
    const std::string path = "career_saves." + career + "." + level;
    // The path as it stands from the slot ("misc_tables." and this) must fit the buffer it was built in.
    if (sizeof "misc_tables." - 1 + path.size() + 1 > kCareerPathBytes) {
        // One flag serves the whole slot, so a second career name that is too long is not logged.
        if (!m_longCareerLogged) {
            qv_Log("ERROR: PlayerProfile: career name of %zu bytes too long for its level path (slot %d); its levels read 0",
                   career.size(), m_index);
            m_longCareerLogged = true;
        }
        return 0;
    }
    // A career whose name reads as a bad element step ("[x") has no node to make: it reads 0.
    const QV::CDataObject* node = m_miscTables->FindPath(path.c_str(), true);
    return node ? node->GetInt() : 0;
}

std::int32_t CSaveSlot::GetCareerMaxLevel(const std::string& career) { return ReadCareerLevel(career, "max_level"); }
std::int32_t CSaveSlot::GetCareerCurrentLevel(const std::string& career) {
    return ReadCareerLevel(career, "current_level");
}

QV::CDataObject* CSaveSlot::MiscNode(const std::string& path, bool create) {
    return path.empty() ? m_miscTables : m_miscTables->FindPath(path.c_str(), create);
}

QV::CDataObject& CSaveSlot::GetMiscTable(const std::string& path) {
    QV::CDataObject* node = MiscNode(path, true);
    // A path that cannot be made (an element number past the bound) leaves the script the table itself.
    return node ? *node : *m_miscTables;
}

void CSaveSlot::PushMiscTable(const std::string& path, QV::CLuaStack& stack) {
    // Looked up without create, so a script that only asks for a table leaves no empty node
    // behind.
    if (const QV::CDataObject* node = MiscNode(path, false)) {
        stack.push_CDataObject(*node);
    } else {
        stack.return_nil();
    }
}

void CSaveSlot::SetMiscTable(const std::string& path, const QV::CDataObject& node) {
    if (QV::CDataObject* target = MiscNode(path, true)) target->Assign(node);
}

bool CSaveSlot::StoreLuaTable(const std::string& path, QV::CLuaStack& stack, std::string* refusal) {
    // The level the stored table takes in the tree: the misc table's, plus a level for each step of the path.
    int level = 0;
    // In a profile's tree this gives 4 for misc_tables: it lies below the slot, the profile key,
    // Players and the root.
    for (const QV::CDataObject* node = m_miscTables; node->GetParent(); node = node->GetParent()) ++level;
    // The path "a.b" adds 2, one for its first step and one for the dot, so its table would stand
    // at level 6.
    if (!path.empty()) level += 1 + static_cast<int>(std::count(path.begin(), path.end(), '.'));
    std::string reason;
    bool stored = false;
    lua_State* L = stack.getState();
    if (stack.size() == 0 || !lua_istable(L, 1)) {
        reason = "it is not a table";
    } else if (level > kProfileMaxTableDepth) {
        reason = "its place in the profile would nest deeper than " + std::to_string(kProfileMaxTableDepth);
    } else {
        QV::CDataObject table;
        // The reader works on the top of the stack, so a copy of the argument goes there and is
        // popped again whether or not the read succeeds.
        lua_pushvalue(L, 1);
        // The +1 counts the table's own level: a table placed exactly at kProfileMaxTableDepth may
        // still be one level deep.
        stored = table.FromLuaTopLimited(L, kProfileMaxTableDepth - level + 1, &reason);
        lua_pop(L, 1);
        // The reader counts from the table; the limit is the profile's.
        if (!stored && reason.find("nest deeper") != std::string::npos) {
            reason = "stored here its tables would nest deeper than " + std::to_string(kProfileMaxTableDepth);
        }
        // The table was read into a local object, so a refused one leaves the node stored earlier
        // untouched.
        if (stored) SetMiscTable(path, table);
    }
    // The argument is taken off after a refusal too, so later arguments move to the front either
    // way.
    if (stack.size() > 0) stack.popFront(1);
    if (refusal) *refusal = reason;
    return stored;
}

void CSaveSlot::ResetKeyToDefault(const std::string& key) {
    // For last_save_time this brings back the time this slot object was made, not the present
    // time.
    if (const QV::CDataObject* value = m_defaults.FindNamed(key, false)) m_slotNode->FindNamed(key, true)->Assign(*value);
}

}  // namespace PlayerProfile

bool PlayerProfile_GetSection(PlayerProfile::CSaveSlot& slot, const std::string& carName,
                              PlayerProfile::CCarRecord** out, bool create) {
    PlayerProfile::CCarRecord* record = slot.GetCarRecord(carName, create);
    // Written on failure too, so the caller's pointer becomes null when there is no record.
    if (out) *out = record;
    return record != nullptr;
}

// Condition managers: the slots, the switches by name with their replay items and undo events, and the
// condition table.
#include "game/rules/CConditionManager.h"

#include <atomic>
#include <mutex>
#include <string>

#include "engine/dynamics/history/qv_DynConfigEvent.h"
#include "engine/dynamics/history/qv_DynHistory.h"
#include "engine/replay/qv_ActionReplay.h"
#include "engine/scripting/stack/qv_IStack.h"
#include "engine/system/hash/qv_Hash.h"
#include "engine/system/platform/qv_LittleEndian.h"
#include "engine/system/time/qv_TimerMechanics.h"
#include "game/core/settings/GameSetupSettings.h"

namespace {

constexpr std::int32_t kQvConditionWindowMs = 500000;
// Undone by playing the item backwards.
constexpr int kQvReverseByApply = 1;

ConditionTableEntry g_table[kConditionTableSize] = {
    {"FROZEN", 0, 0, 0},   {"GLUED", 1, 0, 0},   {"BLIND", 1, 0, 0},    {"DIAZEPAM", 1, 1, 0},
    {"SLOWMO", 0, 0, 0},   {"TURBO", 0, 0, 0},   {"DANCING", 1, 0, 0},  {"EXPLODING", 0, 0, 0},
    {"PEDHEAD", 0, 0, 0},  {"HELIUM", 0, 0, 0},  {"PEDFAT", 0, 0, 0},   {"PEDSTICK", 0, 0, 0},
    {"SUICIDAL", 0, 0, 0}, {"PANIC", 0, 0, 0},
};

// The process's "ConditionChanged" type; null until a manager registers it with a recorder set up. The
// registration lock makes two managers made at once on two threads register it once.
std::atomic<qvARSessionType*> g_changedType{nullptr};
// The recorder's type generation g_changedType was registered under: once the recorder has freed its
// types (a shut-down, a second set-up) the kept pointer names freed memory and the type is registered anew.
std::atomic<std::uint32_t> g_changedGeneration{0};

// The "ConditionChanged" type while the recorder still holds it, else null.
qvARSessionType* QvLiveChangedType() {
    qvARSessionType* type = g_changedType.load(std::memory_order_acquire);
    if (!type || g_changedGeneration.load(std::memory_order_acquire) != qv_AR_GetSessionTypesGeneration()) return nullptr;
    return type;
}
std::mutex g_registration;
std::once_flag g_tableHashes;

// The pedestrians' hooks; empty until the ped manager installs them.
ConditionPedHooks g_pedHooks = {nullptr, nullptr};

// Forwards an item does what was recorded; backwards the opposite.
void QvReplayConditionItem(qvARSessionType*, const void* payload, const qvARBlendContext*, void* object,
                           float direction) {
    auto* manager = static_cast<CConditionManager*>(object);
    if (!manager || !payload) return;
    const auto* bytes = static_cast<const std::uint8_t*>(payload);
    const std::uint32_t kind = QV::LittleEndian::ReadU32(bytes);
    const std::uint32_t hash = QV::LittleEndian::ReadU32(bytes + 4);
    const bool add = (kind == kConditionAdded) == (direction >= 0.0f);
    if (add) {
        manager->AddCondition(hash);
    } else {
        manager->RemoveCondition(hash);
    }
}

void QvRecordChange(CConditionManager* manager, std::uint32_t kind, std::uint32_t hash) {
    qvARSessionType* type = QvLiveChangedType();
    if (!type) return;
    std::uint8_t payload[kConditionItemBytes];
    QV::LittleEndian::WriteU32(payload, kind);
    QV::LittleEndian::WriteU32(payload + 4, hash);
    qv_AR_RecordEvent(type, manager, payload);
}

void QvRefreshAll(const ConditionTableEntry& entry) {
    if (g_pedHooks.refreshAll) g_pedHooks.refreshAll(entry.refresh, entry.argument);
}

// The name argument of a Lua method (copied: the stack's text lives only as long as its Lua value).
std::string QvTakeName(IStack& stack) {
    std::string name;
    stack.get_textAsString(name);
    return name;
}

// The undo events of a network race: a rewind past an add removes the condition again, past a removal
// that ended it adds it again.
class ConditionManagerEvent : public qvIDynConfigEvent {
public:
    ConditionManagerEvent(CConditionManager* manager, std::uint32_t hash) : m_manager(manager), m_hash(hash) {}
    void Release() override { delete this; }
    const void* GetOwner() const override { return m_manager; }

protected:
    CConditionManager* m_manager;
    std::uint32_t m_hash;
};

class ConditionManagerAddEvent : public ConditionManagerEvent {
public:
    using ConditionManagerEvent::ConditionManagerEvent;
    void Apply() override { m_manager->RemoveCondition(m_hash); }
};

class ConditionManagerRemoveEvent : public ConditionManagerEvent {
public:
    using ConditionManagerEvent::ConditionManagerEvent;
    void Apply() override { m_manager->AddCondition(m_hash); }
};

}  // namespace

// ---- The table and the replay type --------------------------------------------------------------------------

std::uint32_t Conditions_Hash(const char* name) { return qv_HashName(name); }

void Conditions_Init() {
    std::call_once(g_tableHashes, [] {
        for (ConditionTableEntry& entry : g_table) entry.hash = Conditions_Hash(entry.name);
    });
    if (QvLiveChangedType()) return;
    std::lock_guard<std::mutex> hold(g_registration);
    if (QvLiveChangedType()) return;
    const std::uint32_t generation = qv_AR_GetSessionTypesGeneration();
    g_changedType.store(qv_AR_RegisterSessionType(kConditionItemBytes, nullptr, nullptr, QvReplayConditionItem, 0,
                                                  kQvReverseByApply, nullptr, "ConditionChanged",
                                                  kQvConditionWindowMs),
                        std::memory_order_release);
    g_changedGeneration.store(generation, std::memory_order_release);
}

qvARSessionType* Conditions_GetSessionType() { return QvLiveChangedType(); }

void Conditions_UnregisterConditionChanged() {
    std::lock_guard<std::mutex> hold(g_registration);
    qvARSessionType* type = QvLiveChangedType();
    g_changedType.store(nullptr, std::memory_order_release);
    if (type) qv_AR_UnregisterSessionType(type);
}

void Conditions_SetPedHooks(const ConditionPedHooks* hooks) { g_pedHooks = hooks ? *hooks : ConditionPedHooks{nullptr, nullptr}; }

const ConditionTableEntry* Conditions_FindByHash(std::uint32_t hash) {
    for (const ConditionTableEntry& entry : g_table)
        if (entry.hash == hash) return &entry;
    return nullptr;
}

const ConditionTableEntry* Conditions_FindByIndex(int index) {
    if (index < 0 || index >= kConditionTableSize) return nullptr;
    return Conditions_FindByHash(g_table[index].hash);
}

void Conditions_RecordConditionSet(CConditionManager* manager, std::uint32_t hash) {
    QvRecordChange(manager, kConditionAdded, hash);
}

void Conditions_RecordConditionCleared(CConditionManager* manager, std::uint32_t hash) {
    QvRecordChange(manager, kConditionRemoved, hash);
}

// ---- The manager ---------------------------------------------------------------------------------------------

CConditionManager::CConditionManager() { Conditions_Init(); }

CConditionManager::~CConditionManager() { qv_DynHistory_RemoveEventsOf(this); }

int CConditionManager::FindSlot(std::uint32_t hash) const {
    for (int i = 0; i < kConditionSlots; ++i)
        if (m_slots[i].hash == hash) return i;
    return -1;
}

std::int32_t CConditionManager::GetStartTime(std::uint32_t hash) const {
    const int slot = FindSlot(hash);
    return slot < 0 ? -1 : m_slots[slot].startTime;
}

int CConditionManager::AddCondition(std::uint32_t hash) {
    const int slot = FindSlot(hash);
    if (slot >= 0) return ++m_slots[slot].count;
    for (int i = kConditionSlots - 1; i > 0; --i) m_slots[i] = m_slots[i - 1];
    m_slots[0] = {hash, 1, qv_Time_GetMechanicsMs() + qv_Time_GetMechanicsStepMs()};
    return 1;
}

bool CConditionManager::RemoveCondition(std::uint32_t hash) {
    const int slot = FindSlot(hash);
    if (slot < 0) return false;
    if (--m_slots[slot].count > 0) return false;
    // Later slots move up until an empty one has moved; the last slot is left empty.
    int i = slot;
    for (; i + 1 < kConditionSlots; ++i) {
        m_slots[i] = m_slots[i + 1];
        if (m_slots[i].hash == 0) break;
    }
    if (i + 1 >= kConditionSlots) m_slots[kConditionSlots - 1] = Slot{};
    return true;
}

bool CConditionManager::IsOn(std::uint32_t hash) const {
    for (const Slot& slot : m_slots) {
        if (slot.hash == 0) return false;
        if (slot.hash == hash) return true;
    }
    return false;
}

bool CConditionManager::IsConditionActive(int tableIndex) const {
    if (tableIndex < 0 || tableIndex >= kConditionTableSize) return false;
    return IsOn(g_table[tableIndex].hash);
}

bool CConditionManager::TestForCondition(const char* name) const { return IsOn(Conditions_Hash(name)); }

bool CConditionManager::AddConditionByName(const char* name) {
    const std::uint32_t hash = Conditions_Hash(name);
    if (GameSetup_IsNetworkSession()) qv_DynConfigEvent_Add(new ConditionManagerAddEvent(this, hash), qv_Time_GetMechanicsMs());
    Conditions_RecordConditionSet(this, hash);
    AddCondition(hash);
    return true;
}

bool CConditionManager::RemoveConditionByName(const char* name) {
    const std::uint32_t hash = Conditions_Hash(name);
    const bool ended = RemoveCondition(hash);
    // The end of a condition that made them re-think when it started makes them re-think again.
    const ConditionTableEntry* entry = ended ? Conditions_FindByHash(hash) : nullptr;
    if (entry && entry->refresh && g_pedHooks.refreshAll) g_pedHooks.refreshAll(1, 0);
    Conditions_RecordConditionCleared(this, hash);
    if (ended && GameSetup_IsNetworkSession())
        qv_DynConfigEvent_Add(new ConditionManagerRemoveEvent(this, hash), qv_Time_GetMechanicsMs());
    return ended;
}

void CConditionManager::RemoveAllConditions() {
    for (Slot& slot : m_slots) slot = Slot{};
}

void CConditionManager::RefreshPedsAtStart() const {
    const std::int32_t now = qv_Time_GetMechanicsMs();
    for (const ConditionTableEntry& entry : g_table) {
        const std::int32_t start = GetStartTime(entry.hash);
        if (start != -1 && start == now && (entry.refresh || entry.argument)) QvRefreshAll(entry);
    }
}

void CConditionManager::RefreshPedAtTime(CPed* ped, std::int32_t time) const {
    if (!g_pedHooks.refreshOne) return;
    for (const ConditionTableEntry& entry : g_table) {
        const std::int32_t start = GetStartTime(entry.hash);
        if (start != -1 && start == time && (entry.refresh || entry.argument))
            g_pedHooks.refreshOne(ped, entry.refresh, entry.argument);
    }
}

// ---- Lua methods ---------------------------------------------------------------------------------------------

int CConditionManager::LuaTestForCondition(IStack& stack) {
    const bool on = TestForCondition(QvTakeName(stack).c_str());
    stack.clear();
    stack.push_qvBool(on);
    return 1;
}

int CConditionManager::LuaAddCondition(IStack& stack) {
    const bool added = AddConditionByName(QvTakeName(stack).c_str());
    stack.clear();
    stack.push_qvBool(added);
    return 1;
}

int CConditionManager::LuaRemoveCondition(IStack& stack) {
    const bool ended = RemoveConditionByName(QvTakeName(stack).c_str());
    stack.clear();
    stack.push_qvBool(ended);
    return 1;
}

int CConditionManager::LuaRemoveAllConditions(IStack& stack) {
    stack.clear();
    RemoveAllConditions();
    return 0;
}

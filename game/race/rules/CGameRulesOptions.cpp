// The rule options the module table may hold, the race timer kept in the rule properties, and the special
// objects the HUD points at.
#include <algorithm>
#include <cstring>
#include <limits>
#include <string>

#include "engine/scripting/data/qv_DataObject.h"
#include "engine/scripting/stack/qv_LuaNumber.h"
#include "engine/scripting/stack/qv_LuaStack.h"
#include "engine/scripting/state/qv_Lua.h"
#include "engine/scripting/stack/qv_LuaGlobalPath.h"
#include "engine/system/hash/qv_CRC32.h"
#include "engine/ui/properties/qv_ZorvProperty.h"
#include "engine/ui/properties/qv_ZorvPropertyLua.h"
#include "game/core/race/ICurrentRace.h"
#include "game/race/rules/CGameRules.h"
#include "game/rules/balancing/CGameBalancingManager.h"

namespace {

// The balancing tier of a module that names none.
constexpr std::int32_t kQvDefaultBalancingTier = 2;
// The timer's seconds are turned into whole milliseconds with this nudge, so 12.345 s is 12345 ms.
constexpr float kQvTimerRounding = 0.0001f;

// A script's number as an integer: truncated, saturated at the 32-bit limits, NaN 0.
std::int32_t SaturatingMs(float value) {
    if (!(value == value)) return 0;
    if (value >= 2147483647.0f) return std::numeric_limits<std::int32_t>::max();
    if (value <= -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(value);
}

const std::uint32_t& TimerKey() {
    static const std::uint32_t key = RecordedProperties_Key("the_timer");
    return key;
}

const std::uint32_t& TimerDeactivatedKey() {
    static const std::uint32_t key = RecordedProperties_Key("timer_deactivated");
    return key;
}

}  // namespace

bool CGameRules::PushOption(QV::CLuaStack& stack, const char* field) {
    const std::string path = m_module + "." + field;
    return qv_LuaGetGlobalPath(stack.getState(), path.c_str());
}

namespace {

// Every option read leaves the stack as it found it (a read may come from inside a call into Lua).
class OptionRead {
public:
    explicit OptionRead(QV::CLua& lua) : m_stack(lua), m_top(lua_gettop(m_stack.getState())) {}
    OptionRead(const OptionRead&) = delete;
    OptionRead& operator=(const OptionRead&) = delete;
    ~OptionRead() { lua_settop(m_stack.getState(), m_top); }
    QV::CStack& Stack() { return m_stack; }
    lua_State* L() { return m_stack.getState(); }
    // Moves the pushed value to the frame's first position, where the stack's takes read it.
    void MoveToFirst() { lua_insert(L(), 1); }

private:
    QV::CStack m_stack;
    int m_top;
};

// The pushed value as a bool, or the fallback for a value that is not one.
bool ReadBool(lua_State* L, bool fallback) {
    bool value = fallback;
    return qv_LuaReadBool(L, -1, &value) ? value : fallback;
}

}  // namespace

void CGameRules::GetGameRaceOption(const char* name, QV::CDataObject* node) {
    if (!name || !node) return;
    OptionRead read(*m_lua);
    const std::string field = std::string("game_race_options.") + name;
    if (!PushOption(read.Stack(), field.c_str())) return;
    const bool table = lua_istable(read.L(), -1);
    read.MoveToFirst();
    if (table) {
        read.Stack().get_CDataObject(*node);
    } else {
        CZorvProperty value(qv_CRC32(0, name, std::strlen(name)));
        qv_Lua_GetZorvProperty(read.Stack(), value);
        qv_DataObject_SetFromProperty(*node, value);
    }
}

bool CGameRules::GetRespawnPowerups() {
    OptionRead read(*m_lua);
    return PushOption(read.Stack(), "respawn_powerups") ? ReadBool(read.L(), false) : false;
}

std::int32_t CGameRules::ApplyBalancingTier() {
    OptionRead read(*m_lua);
    std::int32_t tier = kQvDefaultBalancingTier;
    const std::string path = m_module + ".game_balancing_tier";
    double number = 0.0;
    if (read.Stack().getGlobal(path) && qv_LuaReadNumber(read.L(), -1, &number)) tier = qv_LuaNumberToS32(number);
    // While a race exists, the tier becomes the balancing's current one.
    if (ICurrentRace::Get()) {
        if (CGameBalancingManager* balancing = CGameBalancingManager::Get()) balancing->SetTier(tier);
    }
    return tier;
}

void CGameRules::GetStatusPaneLayoutName(std::string* name) {
    if (!name) return;
    OptionRead read(*m_lua);
    if (PushOption(read.Stack(), "status_pane_layout_name") && lua_type(read.L(), -1) == LUA_TSTRING)
        *name = lua_tostring(read.L(), -1);
}

bool CGameRules::CanGoNegativeToRepair() {
    OptionRead read(*m_lua);
    return PushOption(read.Stack(), "can_go_negative_to_repair") ? ReadBool(read.L(), true) : true;
}

bool CGameRules::IsHudElementHidden(const char* name) {
    if (!name) return false;
    OptionRead read(*m_lua);
    lua_State* L = read.L();
    if (!PushOption(read.Stack(), "hidden_hud_elements") || !lua_istable(L, -1)) return false;
    const int count = static_cast<int>(lua_objlen(L, -1));
    for (int i = 1; i <= count; ++i) {
        lua_rawgeti(L, -1, i);
        const bool same = lua_type(L, -1) == LUA_TSTRING && std::strcmp(lua_tostring(L, -1), name) == 0;
        lua_pop(L, 1);
        if (same) return true;
    }
    return false;
}

void CGameRules::GetTeleportPeds(CZorvProperty* property) {
    if (!property) return;
    OptionRead read(*m_lua);
    if (!PushOption(read.Stack(), "teleport_peds")) return;
    read.MoveToFirst();
    qv_Lua_GetZorvProperty(read.Stack(), *property);
}

// ---- The race timer -----------------------------------------------------------------------------------

std::int32_t CGameRules::GetTimerMs() {
    const RecordedPropertyEntry* entry = m_ruleProperties.Find(TimerKey());
    if (!entry || entry->type >= kRecordedPropertyNoValue) return -1;
    return SaturatingMs(entry->value.getFloat() * 1000.0f + kQvTimerRounding);
}

void CGameRules::SetTimerMs(std::int32_t ms) {
    // The script creates the timer; without one there is nothing to set.
    if (!m_ruleProperties.Find(TimerKey())) return;
    CZorvProperty seconds;
    seconds.setFloat(static_cast<float>(ms) * 0.001f);
    RecordedProperties_SetValue(m_ruleProperties, TimerKey(), seconds);
}

void CGameRules::SetTimerActive(bool active) {
    RecordedProperties_SetS32(m_ruleProperties, TimerDeactivatedKey(), active ? 0 : 1);
}

bool CGameRules::IsTimerActive() const { return !m_ruleProperties.GetBool(TimerDeactivatedKey(), false); }

// ---- Special objects --------------------------------------------------------------------------------

void CGameRules::AddSpecialObject(QV::Lump* lump, std::int32_t highlight) {
    if (!lump || highlight == kNoHighlight || highlight == kHighlightNotListed) return;
    m_specialObjects.push_back({lump, highlight});
}

void CGameRules::RemoveSpecialObjectAt(std::size_t index) {
    if (index < m_specialObjects.size()) m_specialObjects.erase(m_specialObjects.begin() + static_cast<std::ptrdiff_t>(index));
}

void CGameRules::RemoveSpecialObject(QV::Lump* lump) {
    if (!lump) return;
    m_specialObjects.erase(std::remove_if(m_specialObjects.begin(), m_specialObjects.end(),
                                          [lump](const SpecialObject& entry) { return entry.lump == lump; }),
                           m_specialObjects.end());
}

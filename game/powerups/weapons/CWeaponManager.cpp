#include "game/powerups/weapons/CWeaponManager.h"
#include "game/powerups/targets/PowerupPedHooks.h"

#include <atomic>
#include <cmath>

#include "engine/content/front/qv_Content.h"
#include "engine/content/tree/qv_ContentNode.h"
#include "engine/content/tree/qv_ContentSearchResults.h"
#include "engine/files/xml/qv_XMLHandler.h"
#include "engine/scripting/data/qv_DataObject.h"
#include "engine/scripting/stack/qv_LuaReference.h"
#include "engine/scripting/stack/qv_LuaStack.h"
#include "engine/scripting/stack/qv_LuaError.h"
#include "engine/scripting/state/qv_LuaState.h"
#include "engine/scripting/state/qv_XMLScriptContext.h"
#include "engine/system/diag/qv_Log.h"
#include "engine/system/text/qv_StringCase.h"
#include "game/powerups/targets/CAccessoryTargetInstance.h"
#include "game/vehicles/vehicle/object/CVehicle.h"

namespace {

std::atomic<CWeaponManager*> g_currentWeapons{nullptr};

// The weapon's chunk starts with the line that declares its arguments.
constexpr int kQvWeaponLineOffset = 1;
constexpr int kQvWeaponArguments = 6;

std::string Upper(const std::string& text) {
    std::string upper;
    qv_String_CopyToUpper(upper, text);
    return upper;
}

}  // namespace

// ---- Definitions -------------------------------------------------------------------------------------------

CWeaponDefinition::CWeaponDefinition(CWeaponManager* manager, const std::string& name)
    : m_manager(manager), m_name(Upper(name)) {}

CWeaponDefinition::~CWeaponDefinition() {
    if (m_function != 0 && m_context) m_context->ReleaseRef(m_function);
}

void CWeaponDefinition::CompileScript(const std::u16string& text) {
    if (text.empty()) return;
    QV::CXMLScriptContext* context = m_manager ? m_manager->GetScriptContext() : qv_Lua_GetGameScriptContext();
    if (!context) return;
    const int function = context->CompileChunkWithArgument(kParameters, text, kQvWeaponLineOffset);
    if (function == 0) return;  // reported by the compile; an earlier function stays
    if (m_function != 0 && m_context) m_context->ReleaseRef(m_function);
    m_function = function;
    m_context = context;
}

template <class PushTarget>
float CWeaponDefinition::Call(CVehicle* attacker, QV::Lump* weaponLump, PushTarget pushTarget, const qvV3& location,
                              float factor, const QV::CDataObject* parameters) const {
    // Without a function the arguments are dropped unpushed.
    if (m_function == 0 || !m_context || !m_context->GetLua()) return kNoResult;
    QV::CStack hold(*m_context->GetLua());
    lua_State* L = hold.getState();
    QV::CLuaStack stack(L);
    const int base = lua_gettop(L);
    qv_LuaPushRef(L, m_function);
    if (attacker) CVehicle::Push(L, attacker);
    else lua_pushnil(L);
    stack.push_qvLump(weaponLump);
    pushTarget(L, stack);
    stack.push_qvV3(location);
    lua_pushnumber(L, factor);
    if (parameters) stack.push_CDataObject(*parameters);
    else lua_pushnil(L);
    if (lua_pcall(L, kQvWeaponArguments, 1, 0) != 0) {
        qv_LuaReportError(L);
        lua_settop(L, base);
        return kNoResult;
    }
    float result = kNoResult;
    if (!lua_isnil(L, -1)) {
        const double value = lua_isnumber(L, -1) ? lua_tonumber(L, -1) : NAN;
        if (std::isfinite(value)) {
            result = static_cast<float>(value);
        } else {
            // The damage multiplier must stay finite.
            qv_Log("Weapon %s returned something other than a finite number; it counts 1.0", m_name.c_str());
        }
    }
    lua_settop(L, base);
    return result;
}

float CWeaponDefinition::CallOnVehicle(CVehicle* attacker, QV::Lump* weaponLump, CVehicle* target,
                                       const qvV3& location, float factor, const QV::CDataObject* parameters) const {
    return Call(
        attacker, weaponLump,
        [target](lua_State* L, QV::CLuaStack&) {
            if (target) CVehicle::Push(L, target);
            else lua_pushnil(L);
        },
        location, factor, parameters);
}

float CWeaponDefinition::CallOnAccessory(CVehicle* attacker, QV::Lump* weaponLump, CAccessoryTargetInstance* target,
                                         const qvV3& location, float factor, const QV::CDataObject* parameters) const {
    return Call(
        attacker, weaponLump,
        [target](lua_State* L, QV::CLuaStack&) {
            if (target) CAccessoryTargetInstance::Push(L, target);
            else lua_pushnil(L);
        },
        location, factor, parameters);
}

float CWeaponDefinition::CallOnLump(CVehicle* attacker, QV::Lump* weaponLump, QV::Lump* target, const qvV3& location,
                                    float factor, const QV::CDataObject* parameters) const {
    return Call(
        attacker, weaponLump, [target](lua_State*, QV::CLuaStack& stack) { stack.push_qvLump(target); }, location,
        factor, parameters);
}

float CWeaponDefinition::CallOnPedestrian(CVehicle* attacker, QV::Lump* weaponLump, CPowerupVfxTarget* target,
                                          const qvV3& location, float factor, const QV::CDataObject* parameters) const {
    return Call(
        attacker, weaponLump, [target](lua_State* L, QV::CLuaStack&) { PowerupPeds_Push(L, target); }, location, factor,
        parameters);
}

// ---- The reader --------------------------------------------------------------------------------------------

_WeaponXMLHandler::_WeaponXMLHandler(float versionThreshold, CWeaponManager* manager, CWeaponDefinition* weapon)
    : GameXMLHandler(versionThreshold), m_manager(manager), m_weapon(weapon) {}

void _WeaponXMLHandler::ElementText(const String& element, const String& text) {
    if (!m_weapon || !NameIs(element, "EFFECT")) return;
    m_weapon->CompileScript(std::u16string(text.begin(), text.end()));
}

float _WeaponXMLHandler::GetCurrentValue() { return m_weapon ? m_weapon->GetVersion() : -1.0f; }

void _WeaponXMLHandler::SetCurrentValue(float value) {
    if (m_weapon) m_weapon->SetVersion(value);
}

// ---- The manager -------------------------------------------------------------------------------------------

CWeaponManager::~CWeaponManager() {
    CWeaponManager* self = this;
    g_currentWeapons.compare_exchange_strong(self, nullptr, std::memory_order_acq_rel);
}

CWeaponManager* CWeaponManager::GetCurrent() { return g_currentWeapons.load(std::memory_order_acquire); }

void CWeaponManager::SetCurrent(CWeaponManager* manager) { g_currentWeapons.store(manager, std::memory_order_release); }

QV::CXMLScriptContext* CWeaponManager::GetScriptContext() const {
    // The race has no script context of its own yet; it shares the game's.
    return qv_Lua_GetGameScriptContext();
}

void CWeaponManager::LoadAll() {
    QV::CSearchResults results;
    QV::QueryContext query;
    const std::string folder(kFolder, std::char_traits<char>::length(kFolder) - 1);
    qv_Content_Search(folder.c_str(), "*.*", false, results, &query);
    for (std::size_t i = 0; i < results.GetCount(); ++i) {
        const QV::ContentFileInfo& item = results.GetItem(i);
        if (!item.source || !item.source->IsFolder()) continue;
        // Each source's folder is read from that source: the version decides between them.
        const std::string path = item.name.CStr();
        const std::size_t slash = path.find_last_of("\\/");
        const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
        if (!name.empty()) LoadWeapon(name, path);
    }
}

CWeaponDefinition* CWeaponManager::LoadWeapon(const std::string& name, const std::string& folder) {
    const std::string upper = Upper(name);
    const CWeaponDefinition* existing = Find(upper);
    const float threshold = existing ? existing->GetVersion() : -1.0f;
    auto weapon = std::make_unique<CWeaponDefinition>(this, upper);
    const std::string path = folder + "\\" + upper + ".xml";
    _WeaponXMLHandler reader(threshold, this, weapon.get());
    reader.SetSourceName(path);
    reader.SetObjectName(upper);
    if (XML2_Load(QV::XMLPath(path), reader, false) != 0) {
        qv_Log("Unable to load weapon with pathname %s. Maybe XML in file is malformed, or filename might not match "
               "folder name, or '.XML' is missing?",
               path.c_str());
        return nullptr;
    }
    if (weapon->GetVersion() <= threshold) return nullptr;
    const auto found = m_index.find(upper);
    if (found != m_index.end()) {
        m_retired.push_back(std::move(m_weapons[found->second]));
        m_weapons[found->second] = std::move(weapon);
        return m_weapons[found->second].get();
    }
    m_index[upper] = m_weapons.size();
    m_weapons.push_back(std::move(weapon));
    return m_weapons.back().get();
}

CWeaponDefinition* CWeaponManager::Find(const std::string& name) const {
    const auto found = m_index.find(Upper(name));
    return found == m_index.end() ? nullptr : m_weapons[found->second].get();
}

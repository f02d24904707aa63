#include "game/debug/cheats/CCheatManager.h"

#include <cstring>
#include <mutex>

#include <lua.hpp>

#include "engine/input/qv_KeyNames.h"
#include "engine/input/qv_KeyboardQueries.h"
#include "engine/scripting/data/qv_DataObject.h"
#include "engine/scripting/stack/qv_IStack.h"
#include "engine/scripting/state/qv_Lua.h"
#include "engine/scripting/state/qv_LuaGlobalPath.h"
#include "engine/scripting/state/qv_LuaState.h"
#include "engine/scripting/state/qv_XMLScriptContext.h"
#include "engine/system/diag/qv_Debug.h"
#include "engine/system/diag/qv_Log.h"
#include "engine/system/text/qv_StringCase.h"
#include "engine/system/time/qv_TimerMechanics.h"
#include "game/core/CGameUI.h"
#include "game/core/network/INetworkGameLink.h"
#include "game/core/powerups/IPowerupServices.h"
#include "game/players/CGamePlayer.h"
#include "game/players/CGamePlayerManager.h"
#include "game/race/CGameRace.h"
#include "game/vehicles/crushtest/CrushTestController.h"
#include "game/vehicles/vehicle/object/CVehicle.h"

namespace {

constexpr const char* kQvCheatConfigModule = "scripts.cheat_config";
// The vehicle's input event that gives a powerup by name on every machine.
constexpr int kQvGivePowerupEvent = 4;

bool g_destinationIsPlayer = true;

// The built-in commands of the groups 1 to 9 (in this order): name, handler, allowed in a networked game.
struct BuiltInCommand {
    int group;
    const char* name;
    CheatHandler handler;
    bool network;
};

const BuiltInCommand kBuiltIns[] = {
    {3, "AFTERTOUCHINGCLOTH", &Cheat_GivePowerUp, true},
};
// left out(game/debug): the commands of groups 1, 2 and 4 to 9 (debugging, race control and rendering;
// TRIAD steps, bonus and number announcements, money and challenges, the HUD message test, occlusion
// tuning and the in-car camera) and the auto-win driver are not built: their groups start empty.

// The keyboard's modifier keys and the flag each sets while held.
struct HeldKey {
    int code;
    std::uint32_t flag;
};
constexpr HeldKey kHeldKeys[] = {
    {0x2A, CCheatManager::kLeftShift}, {0x38, CCheatManager::kLeftAlt},  {0x1D, CCheatManager::kLeftCtrl},
    {0x36, CCheatManager::kRightShift}, {0xB8, CCheatManager::kRightAlt}, {0x9D, CCheatManager::kRightCtrl},
    {0x43, CCheatManager::kF9},         {0x44, CCheatManager::kF10},
};

// A modifier token and the flags it adds.
struct ModifierToken {
    const char* token;
    std::uint32_t flags;
};
constexpr ModifierToken kModifierTokens[] = {
    {"ALT", 0x22000000u},   {"LALT", 0x22000000u},   {"CTRL", 0x12000000u},  {"LCTRL", 0x12000000u},
    {"SHIFT", 0x42000000u}, {"LSHIFT", 0x42000000u}, {"RALT", 0x02400000u},  {"RCTRL", 0x02200000u},
    {"RSHIFT", 0x02800000u}, {"F9", 0x0A000000u},    {"F10", 0x02100000u},   {"NO_CRUSH", 0x04000000u},
};

std::uint64_t Shortcut(std::uint32_t key, std::uint32_t flags) { return (static_cast<std::uint64_t>(flags) << 32) | key; }

// The game is networked for the shortcuts when a session of more than one player runs.
bool IsNetworkedGame() {
    CGameRace* race = CGameRace::GetCurrent();
    INetworkGameLink* link = NetworkGameLink_Get();
    return race && race->IsNetworked() && link && link->GetRacePlayers().size() > 1;
}

void GiveTo(CVehicle* vehicle, const std::string& name, bool networked) {
    if (!vehicle) return;
    if (networked) {
        vehicle->QueueInputEvent(kQvGivePowerupEvent, name.c_str(), static_cast<int>(name.size() + 1));
        return;
    }
    if (IPowerupServices* powerups = IPowerupServices::Get()) {
        const QV::CDataObject parameters;
        powerups->GiveByName(name.c_str(), vehicle, parameters);
    }
}

}  // namespace

// ---- The script object -----------------------------------------------------------------------------------

const QV::LuaClassMethod<CCheatInterface> CCheatInterface::kLuaMethods[] = {
    {"run", &CCheatInterface::run},
    {"grant_power_up", &CCheatInterface::grant_power_up},
    {nullptr, nullptr},
};

CCheatInterface::~CCheatInterface() { Wraps().ReleaseAll(static_cast<QV::CLuaSimpleClass<CCheatInterface>*>(this)); }

int CCheatInterface::run(IStack& stack) {
    std::string name;
    stack.get_textAsString(name);
    if (m_manager) m_manager->RunCheat(name);
    return 0;
}

int CCheatInterface::grant_power_up(IStack& stack) {
    std::string name;
    stack.get_textAsString(name);
    Cheat_GivePowerUp(&name);
    return 0;
}

bool Cheat_GetDestinationIsPlayer() { return g_destinationIsPlayer; }
void Cheat_SetDestinationIsPlayer(bool player) { g_destinationIsPlayer = player; }

void Cheat_GivePowerUp(const std::string* name) {
    CGameRace* race = CGameRace::GetCurrent();
    CGamePlayerManager* players = race ? race->GetPlayerManager() : nullptr;
    if (!name || !players) return;
    const bool networked = race->IsNetworked();
    if (g_destinationIsPlayer) {
        const std::vector<CGamePlayer*>& all = players->GetAllPlayers();
        if (!all.empty() && all.front()) GiveTo(all.front()->GetVehicle(), *name, networked);
        return;
    }
    for (CGamePlayer* player : players->GetAllPlayers()) {
        if (player && player->GetKind() == kVehiclePlayer_Computer) GiveTo(player->GetVehicle(), *name, networked);
    }
}

// ---- The manager -----------------------------------------------------------------------------------------

CCheatManager::CCheatManager() {
    if (CGameUI* ui = GameUI_Get()) {
        if (QV::CLua* menus = ui->GetLuaContext()) CCheatInterface::SetGlobal(*menus, CCheatInterface::kGlobalName, &m_interface);
    }
    // left out(game/debug): the position report and navigation-map print switches cleared (their commands
    // are not built).
    m_groups.resize(kGroupCount);
    for (const BuiltInCommand& command : kBuiltIns) {
        Entry entry;
        entry.shortcut = Shortcut(0, kNoShortcut | (command.network ? kNetworkAllowed : 0u));
        entry.handler = command.handler;
        m_groups[static_cast<std::size_t>(command.group)].emplace(command.name, entry);
    }
    LoadConfig();
    ResetAutoWin();
}

CCheatManager::~CCheatManager() { GameUI_ClearLuaGlobal(CCheatInterface::kGlobalName); }

void CCheatManager::SetAutoWinMode(std::int32_t mode) {
    m_autoWinMode = mode;
    m_autoWinStep = -1;
    m_autoWinTime = qv_Time_GetMechanicsMs();
}

const CCheatManager::Entry* CCheatManager::FindEntry(const std::string& name) const {
    for (const Group& group : m_groups) {
        const auto found = group.find(name);
        if (found != group.end()) return &found->second;
    }
    return nullptr;
}

void CCheatManager::RunCheat(const std::string& name) {
    for (const Group& group : m_groups) {
        const auto found = group.find(name);
        if (found == group.end()) continue;
        if (found->second.handler) found->second.handler(&found->first);
        return;
    }
}

void CCheatManager::LoadConfig() {
    QV::CXMLScriptContext* context = qv_Lua_GetGameScriptContext();
    QV::CLua* lua = context ? context->GetLua() : nullptr;
    if (!lua || lua->requireOptional(kQvCheatConfigModule) != 0) return;
    std::lock_guard<QV::CLuaLock> lock(*lua->GetLuaLock());
    lua_State* L = lua->GetLuaState();
    const int top = lua_gettop(L);
    qv_LuaGetGlobalPath(L, "scripts.cheat_config.cheats");
    lua_insert(L, 1);
    ReadCheatList(L);
    lua_remove(L, 1);
    qv_LuaGetGlobalPath(L, "scripts.cheat_config.hidden");
    lua_insert(L, 1);
    ReadCheatTable(L, false);
    lua_remove(L, 1);
    lua_settop(L, top);
}

void CCheatManager::ReadCheatList(lua_State* L) {
    if (!lua_istable(L, 1)) return;
    lua_pushnil(L);
    while (lua_next(L, 1) != 0) {
        if (lua_istable(L, -1)) {
            // The binding table goes to position 1 for the table reader; the list goes back after it.
            lua_pushvalue(L, 1);
            lua_pushvalue(L, -2);
            lua_replace(L, 1);
            ReadCheatTable(L, true);
            lua_replace(L, 1);
        }
        lua_pop(L, 1);
    }
}

void CCheatManager::ReadCheatTable(lua_State* L, bool fromCheatsTable) {
    if (!lua_istable(L, 1)) return;
    lua_pushnil(L);
    while (lua_next(L, 1) != 0) {
        if (lua_istable(L, -1)) {
            std::string name;
            std::string shortcut;
            bool hasName = false;
            bool hasShortcut = false;
            const int binding = lua_gettop(L);
            lua_pushnil(L);
            while (lua_next(L, binding) != 0) {
                // The key is read as a string without converting it in place (that would break the walk).
                if (lua_type(L, -2) == LUA_TSTRING && lua_isstring(L, -1)) {
                    std::string key = lua_tostring(L, -2);
                    qv_String_ToUpper(key);
                    if (key == "TEXT") {
                        name = lua_tostring(L, -1);
                        hasName = true;
                    } else if (key == "SHORTCUT") {
                        shortcut = lua_tostring(L, -1);
                        hasShortcut = true;
                    }
                }
                lua_pop(L, 1);
            }
            if (hasName && hasShortcut) ApplyBinding(name, shortcut, fromCheatsTable);
        }
        lua_pop(L, 1);
    }
}

void CCheatManager::ApplyBinding(const std::string& name, const std::string& text, bool fromCheatsTable) {
    const std::uint64_t parsed = ParseShortcut(text, fromCheatsTable);
    const std::uint32_t key = static_cast<std::uint32_t>(parsed);
    const std::uint32_t flags = static_cast<std::uint32_t>(parsed >> 32);
    for (Group& group : m_groups) {
        const auto found = group.find(name);
        if (found == group.end()) continue;
        Entry& entry = found->second;
        const std::uint32_t newFlags = flags | (entry.Flags() & kNetworkAllowed);
        if (!(entry.Flags() & kNoShortcut) && (entry.Key() != key || entry.Flags() != newFlags)) {
            qv_DebugPrintf("WARNING :: Cheat Manager found duplicate entry for %s", name.c_str());
            qv_Log("WARNING :: Cheat Manager found duplicate entry for %s", name.c_str());
        }
        entry.shortcut = Shortcut(key, newFlags);
        return;
    }
    // A name no group holds is a powerup to give, allowed in networked games.
    Entry entry;
    entry.shortcut = Shortcut(key, flags | kNetworkAllowed);
    entry.handler = &Cheat_GivePowerUp;
    m_groups.front().emplace(name, entry);
}

std::uint64_t CCheatManager::ParseShortcut(std::string text, bool fromCheatsTable) {
    qv_String_ToUpper(text);
    std::uint32_t key = 0;
    std::uint32_t flags = 0;
    bool recognised = false;
    bool invalid = false;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('-', start);
        if (end == std::string::npos) end = text.size();
        const std::string token = text.substr(start, end - start);
        start = end + 1;
        if (token.empty()) continue;
        bool modifier = false;
        for (const ModifierToken& row : kModifierTokens) {
            if (token != row.token) continue;
            flags |= row.flags;
            modifier = true;
            break;
        }
        if (modifier) {
            recognised = true;
            continue;
        }
        const std::int32_t code = qv_Control_KeyFromName(token.c_str());
        if (code < 0) {
            invalid = true;
            continue;
        }
        key |= static_cast<std::uint32_t>(code);
        recognised = true;
    }
    if (!recognised || invalid) return Shortcut(0, kNoShortcut);
    if (fromCheatsTable) flags |= kExactModifiers | kNoCrush;
    return Shortcut(key, flags);
}

bool CCheatManager::Update() {
    std::uint32_t held = 0;
    for (const HeldKey& row : kHeldKeys) {
        if (qv_Input_IsKeyDown(row.code)) held |= row.flag;
    }
    const bool networked = IsNetworkedGame();
    for (const Group& group : m_groups) {
        if (PollGroup(group, held, networked)) return true;
    }
    return false;
}

bool CCheatManager::PollGroup(const Group& group, std::uint32_t held, bool networked) {
    CGameRace* race = CGameRace::GetCurrent();
    const bool crushTest = race && CrushTest_IsOn(race->GetCrushTest());
    for (const auto& [name, entry] : group) {
        const std::uint32_t flags = entry.Flags();
        if (flags & kNoShortcut) continue;
        if ((flags & kNoCrush) && crushTest) continue;
        if (networked && !(flags & kNetworkAllowed)) continue;
        if ((flags & kExactModifiers) && ((flags ^ held) & kModifierMask) != 0) continue;
        if (!qv_Input_IsKeyPressed(static_cast<int>(entry.Key() & 0xFFFFu))) continue;
        if (entry.handler) entry.handler(&name);
        return true;
    }
    return false;
}

void CCheatManager::PostUpdate() {
    // left out(game/debug): the position report and the navigation-map print (their commands are not built).
}

std::unique_ptr<IRaceCheats> Cheats_MakeRaceManager() { return std::make_unique<CCheatManager>(); }

#include "game/frontend/levelsetup/CLevelSetupManager.h"

#include <algorithm>
#include <cctype>

#include "engine/files/textscript/qv_Scripting.h"
#include "engine/scripting/state/qv_Lua.h"
#include "engine/scripting/state/qv_LuaGlobalPath.h"
#include "engine/scripting/state/qv_LuaState.h"
#include "engine/system/services/qv_Service.h"
#include "engine/system/services/qv_ServiceActiveData.h"
#include "game/frontend/levelsetup/CAccessoryExclusionFilter.h"
#include "game/levels/CGameTrack.h"
#include "game/levels/LevelSubstances.h"

#include <lua.hpp>

namespace {

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// The game's script host, for one use.
class GameLua {
public:
    GameLua() : m_host(QV::ActiveDataService::Instance()) {}
    QV::CLua* Get() const { return m_host ? static_cast<QV::CLua*>(m_host->GetScriptState()) : nullptr; }

private:
    qvServiceUseGuard<QV::ActiveDataService> m_host;
};

// A level module is loaded afresh: whatever an earlier level left under its name goes first. A failing
// require is reported by the host; the load goes on.
void RequireAfresh(QV::CLua* lua, const std::string& module, bool optional) {
    if (!lua || module.empty()) return;
    if (lua->isModuleLoaded(module.c_str())) lua->unloadModule(module.c_str());
    if (optional) {
        lua->requireOptional(module.c_str());
    } else {
        lua->require(module.c_str());
    }
}

void Unload(QV::CLua* lua, std::string& module) {
    if (lua && !module.empty() && lua->isModuleLoaded(module.c_str())) lua->unloadModule(module.c_str());
    module.clear();
}

std::unique_ptr<ILevelSetup> MakeManager(AccessoryPlacementMap& placements) {
    return std::make_unique<CLevelSetupManager>(placements);
}

}  // namespace

void LevelSetup_InstallManager() { LevelSetup_SetMaker(&MakeManager); }

void LevelSetup_UninstallManager() {
    if (LevelSetup_GetMaker() == &MakeManager) LevelSetup_SetMaker(nullptr);
}

CLevelSetupManager::CLevelSetupManager(AccessoryPlacementMap& placements) : m_placements(placements) {
    // left out(game/frontend): the set-up scripts' surface ("sm", the accessory collections and the option
    // functions "level_setup", "level_accessory_setup", "level_powerup_setup") published in the game's Lua.
}

CLevelSetupManager::~CLevelSetupManager() { UnloadLevel(); }

std::vector<AccessorySetupEntry>* CLevelSetupManager::GetSetupList(int selector) {
    if (selector != kAccessoryList && selector != kPowerupList) return nullptr;
    return &m_lists[selector];
}

void CLevelSetupManager::ReadExclusionLists(const std::set<std::string>& lists) {
    m_excludedAccessories.clear();
    for (const std::string& name : lists) {
        // Each table is read in a state of its own, so one list's module leaves nothing behind for the next.
        QV::CLua lua;
        if (lua.require(kExclusionsModule) != 0) continue;
        QV::CStack stack(lua);
        lua_State* L = stack.getState();
        const int top = lua_gettop(L);
        if (qv_LuaGetGlobalPath(L, name.c_str()) && lua_istable(L, -1)) {
            const int count = static_cast<int>(lua_objlen(L, -1));
            for (int i = 1; i <= count; ++i) {
                lua_rawgeti(L, -1, i);
                // An element that is not text names nothing and is skipped.
                if (lua_type(L, -1) == LUA_TSTRING) m_excludedAccessories.insert(Lower(lua_tostring(L, -1)));
                lua_pop(L, 1);
            }
        }
        lua_settop(L, top);
    }
}

void CLevelSetupManager::LoadLevel(CGameTrack& track, const LevelSetupRequest& request, bool minimal) {
    // left out(game/frontend): the load timing table's modules begun and ended around the steps below.
    Level_TuneSubstances();
    ReadExclusionLists(request.exclusionLists);
    {
        GameLua host;
        RequireAfresh(host.Get(), m_substanceModule, false);
    }
    // left out(graphics/render): the graphics system's world set-up request of kind 3 "umbra.setup" applied to
    // the world "DefaultWorld".
    track.LoadEnvironment();
    const std::string prefix = "levels." + track.GetLevelName();
    m_levelModule = Lower(prefix + ".level");
    m_powerupModule = Lower(prefix + ".powerups");
    m_audioModule = Lower(prefix + ".audio");
    {
        GameLua host;
        RequireAfresh(host.Get(), m_levelModule, false);
        RequireAfresh(host.Get(), m_powerupModule, true);
        RequireAfresh(host.Get(), m_audioModule, false);
    }
    if (qvScript* script = qv_Scripting_Open((track.GetLevelPath() + "level").c_str())) {
        ReadLevelText(track, script);
        qv_Scripting_Close(script);
    }
    if (!minimal) LoadAccessoryTypes(track, request);
    track.ReadCullingExclusions();
    m_track = &track;
}

void CLevelSetupManager::ReadLevelText(CGameTrack& track, qvScript* script) {
    const std::string& race = track.GetRaceName();
    if (qv_Scripting_FindSection(script, "VIDEO")) {
        while (const char* line = qv_Scripting_ReadValueLine(script)) track.Level_PlayMovie(line);
    }
    if (qv_Scripting_FindSection(script, "LUMP")) {
        // A section without a value line names no lump: the name stays and nothing is loaded.
        if (const char* line = qv_Scripting_ReadValueLine(script)) {
            track.SetLumpName(line);
            track.LoadLevelLump();
        }
    }
    if (qv_Scripting_FindSection(script, "INTROS")) {
        if (qv_Scripting_FindEntry(script, race.c_str())) {
            while (const char* line = qv_Scripting_ReadValueLine(script)) track.AddIntroForLayout(race.c_str(), line);
        } else {
            track.AddIntroForLayout(race.c_str(), CGameTrack::kDefaultIntro);
        }
    }
    if (qv_Scripting_FindSection(script, "CUSTOM_SETUP") && qv_Scripting_FindEntry(script, race.c_str())) {
        if (const char* line = qv_Scripting_ReadValueLine(script)) track.SetSetupName(line);
    }
    if (qv_Scripting_FindSection(script, "FLAGMAN_OFFSET") && qv_Scripting_FindEntry(script, race.c_str())) {
        float x = 0.0f, y = 0.0f, z = 0.0f;
        if (qv_Scripting_ReadVector3(script, x, y, z)) track.SetFlagmanOffset(qvV3{x, y, z});
    }
}

void CLevelSetupManager::LoadAccessoryTypes(CGameTrack& track, const LevelSetupRequest& request) {
    const CAccessoryExclusionFilter filter(track.GetRaceName(), m_excludedAccessories, request.excludedLayers);
    for (const auto& [name, placement] : m_placements) {
        if (!placement || !filter.Accepts(placement->TypeName, placement->Layer)) continue;
        if (track.GetAccessoryTypes().Load(placement->TypeName, false)) placement->Enabled = true;
    }
}

void CLevelSetupManager::UnloadLevel() {
    if (!m_track) return;
    m_track = nullptr;
    GameLua host;
    QV::CLua* lua = host.Get();
    if (lua && lua->isModuleLoaded(m_substanceModule.c_str())) lua->unloadModule(m_substanceModule.c_str());
    Unload(lua, m_levelModule);
    Unload(lua, m_powerupModule);
    Unload(lua, m_audioModule);
    // left out(graphics/render): the graphics system's world set-up request of kind 2 with an empty name,
    // marked pending and applied.
}

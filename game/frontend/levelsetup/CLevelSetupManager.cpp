#include "game/frontend/levelsetup/CLevelSetupManager.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "engine/files/textscript/qv_Scripting.h"
#include "engine/scripting/state/qv_Lua.h"
#include "engine/scripting/stack/qv_LuaGlobalPath.h"
#include "engine/scripting/state/qv_LuaState.h"
#include "engine/system/diag/qv_Log.h"
#include "engine/system/services/qv_Service.h"
#include "engine/system/services/qv_ServiceActiveData.h"
#include "game/core/IGameApplication.h"
#include "game/core/race/CLoadTimingTable.h"
#include "game/frontend/levelsetup/CAccessoryExclusionFilter.h"
#include "game/frontend/levelsetup/LevelSetupScripts.h"
#include "game/graphics/CGraphics.h"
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
    // The level's modules declare their placements through the option functions published here, with the
    // script classes of one placement and of the collections they read back and move live accessories by.
    GameLua host;
    if (QV::CLua* lua = host.Get()) LevelSetupScripts_Publish(*lua, this);
}

CLevelSetupManager::~CLevelSetupManager() {
    LevelSetupScripts_Withdraw(this);
    UnloadLevel();
}

std::uint32_t CLevelSetupManager::BeginSetup(int kind) {
    if (kind != kAccessoryList && kind != kPowerupList) return 0;
    m_lists[kind].clear();
    return ++m_generations[kind];
}

bool CLevelSetupManager::IsCurrentSetup(int kind, std::uint32_t generation) const {
    return (kind == kAccessoryList || kind == kPowerupList) && generation != 0 && m_generations[kind] == generation;
}

void CLevelSetupManager::ReadSetup(int kind, lua_State* L, int index) {
    if (kind != kAccessoryList && kind != kPowerupList) return;
    index = index < 0 ? lua_gettop(L) + index + 1 : index;
    std::vector<AccessorySetupEntry>& list = m_lists[kind];
    list.clear();
    lua_pushnil(L);
    while (lua_next(L, index) != 0) {
        auto record = std::make_shared<CAccessoryPlacement>();
        if (lua_istable(L, -1)) LevelSetup_ReadPlacement(L, -1, *record);
        // Only a text key is read as text: lua_tostring on a number key changes it in place, which breaks
        // the traversal.
        std::string key;
        if (lua_type(L, -2) == LUA_TSTRING) key = lua_tostring(L, -2);
        lua_pop(L, 1);
        const auto same = std::find_if(list.begin(), list.end(), [&key](const AccessorySetupEntry& entry) {
            return !key.empty() && entry.name == key;
        });
        if (same != list.end()) {
            same->placement = std::move(record);
        } else {
            list.push_back(AccessorySetupEntry{std::move(record), key});
        }
    }
    for (const AccessorySetupEntry& entry : list) {
        if (entry.name.empty()) continue;
        std::shared_ptr<CAccessoryPlacement>& slot = m_placements[entry.name];
        if (slot) {
            entry.placement->Deployed = slot->Deployed;
            entry.placement->Enabled = slot->Enabled;
        }
        slot = entry.placement;
    }
}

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
    // Each step is timed in the race's load table (when the race keeps one).
    {
        LoadTimingScope timing(kLoadTrackMisc);
        Level_TuneSubstances();
        ReadExclusionLists(request.exclusionLists);
    }
    {
        LoadTimingScope timing(kLoadTrackModuleSubstance);
        // Run again even when still loaded: the step before has just reset the substance table, and a plain
        // require of a loaded module would leave the table without the module's values.
        GameLua host;
        RequireAfresh(host.Get(), m_substanceModule, false);
    }
    {
        // The level's occlusion culling becomes "DefaultWorld"'s capture set-up.
        LoadTimingScope timing(kLoadTrackUmbraSetup);
        IGameApplication* application = IGameApplication::GetInstance();
        if (CGraphics* graphics = application ? application->GetGraphics() : nullptr)
            graphics->SetLevelCaptureSetup({QV::CaptureSetup::kOcclusion, "umbra.setup"});
    }
    {
        LoadTimingScope timing(kLoadTrackEnvironment);
        track.LoadEnvironment();
    }
    const std::string prefix = "levels." + track.GetLevelName();
    m_levelModule = Lower(prefix + ".level");
    m_powerupModule = Lower(prefix + ".powerups");
    m_audioModule = Lower(prefix + ".audio");
    {
        const struct {
            int timing;
            const std::string& module;
            bool optional;
        } modules[] = {{kLoadTrackModuleLevel, m_levelModule, false},
                       {kLoadTrackModulePowerup, m_powerupModule, true},
                       {kLoadTrackModuleAudio, m_audioModule, false}};
        GameLua host;
        for (const auto& m : modules) {
            LoadTimingScope timing(m.timing);
            RequireAfresh(host.Get(), m.module, m.optional);
        }
    }
    qvScript* script = nullptr;
    {
        LoadTimingScope timing(kLoadTrackScript);
        script = qv_Scripting_Open((track.GetLevelPath() + "level").c_str());
    }
    if (script) {
        ReadLevelText(track, script);
        qv_Scripting_Close(script);
    }
    if (!minimal) LoadAccessoryTypes(track, request);
    track.ReadCullingExclusions();
    m_track = &track;
}

void CLevelSetupManager::ReadLevelText(CGameTrack& track, qvScript* script) {
    const std::string& race = track.GetRaceName();
    {
        LoadTimingScope timing(kLoadTrackVideo);
        if (qv_Scripting_FindSection(script, "VIDEO")) {
            while (const char* line = qv_Scripting_ReadValueLine(script)) track.Level_PlayMovie(line);
        }
    }
    {
        LoadTimingScope timing(kLoadTrackLump);
        if (qv_Scripting_FindSection(script, "LUMP")) {
            // A section without a value line names no lump: the name stays and nothing is loaded.
            if (const char* line = qv_Scripting_ReadValueLine(script)) {
                track.SetLumpName(line);
                track.LoadLevelLump();
            }
        }
    }
    {
        LoadTimingScope timing(kLoadTrackIntros);
        if (qv_Scripting_FindSection(script, "INTROS")) {
            if (qv_Scripting_FindEntry(script, race.c_str())) {
                while (const char* line = qv_Scripting_ReadValueLine(script)) track.AddIntroForLayout(race.c_str(), line);
            } else {
                track.AddIntroForLayout(race.c_str(), CGameTrack::kDefaultIntro);
            }
        }
    }
    {
        LoadTimingScope timing(kLoadTrackCustomSetup);
        if (qv_Scripting_FindSection(script, "CUSTOM_SETUP") && qv_Scripting_FindEntry(script, race.c_str())) {
            if (const char* line = qv_Scripting_ReadValueLine(script)) track.SetSetupName(line);
        }
    }
    if (qv_Scripting_FindSection(script, "FLAGMAN_OFFSET") && qv_Scripting_FindEntry(script, race.c_str())) {
        float x = 0.0f, y = 0.0f, z = 0.0f;
        if (qv_Scripting_ReadVector3(script, x, y, z)) {
            // The offset places the flag man beside the grid: a value that is not a finite number would put
            // a body at no place in the world.
            if (std::isfinite(x) && std::isfinite(y) && std::isfinite(z)) {
                track.SetFlagmanOffset(qvV3{x, y, z});
            } else {
                qv_Log("%slevel: the FLAGMAN_OFFSET of %s is not three finite numbers, ignored",
                       track.GetLevelPath().c_str(), race.c_str());
            }
        }
    }
}

void CLevelSetupManager::LoadAccessoryTypes(CGameTrack& track, const LevelSetupRequest& request) {
    // One timing entry per placement: the module's progress comes from its entries alone.
    CLoadTimingTable* timing = LoadTiming_Current();
    if (m_placements.empty()) {
        LoadTimingScope whole(kLoadTrackAccessories);
        return;
    }
    if (timing) timing->SetEntryCount(kLoadTrackAccessories, m_placements.size());
    const CAccessoryExclusionFilter filter(track.GetRaceName(), m_excludedAccessories, request.excludedLayers);
    std::size_t entry = 0;
    for (const auto& [name, placement] : m_placements) {
        if (timing) timing->BeginEntry(kLoadTrackAccessories, entry);
        if (placement && filter.Accepts(placement->TypeName, placement->Layer) &&
            track.GetAccessoryTypes().Load(placement->TypeName, false))
            placement->Enabled = true;
        if (timing) timing->EndEntry(kLoadTrackAccessories, entry);
        ++entry;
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
    // "DefaultWorld" goes back to the view frustum: the level's occlusion set-up goes with the level.
    IGameApplication* application = IGameApplication::GetInstance();
    if (CGraphics* graphics = application ? application->GetGraphics() : nullptr)
        graphics->SetLevelCaptureSetup({QV::CaptureSetup::kFrustum, ""});
}

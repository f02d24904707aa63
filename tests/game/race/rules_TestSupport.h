// What the game rules' tests share: the race as the rules see it (its recorder stack, the camera veto,
// the properties a repair changed), rules modules served from the script cache, and the module's call log.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/scripting/stack/qv_LuaStack.h"
#include "engine/scripting/lua_test_support.h"
#include "engine/scripting/state/qv_Lua.h"
#include "engine/scripting/state/qv_LuaChunk.h"
#include "engine/scripting/stack/qv_LuaGlobalPath.h"
#include "engine/system/time/qv_TimerMechanics.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/ui/properties/qv_ZorvProperty.h"
#include "game/core/rules/IGameRules.h"
#include "game/race/rules/CGameRules.h"

namespace rules_test_support {

class RulesRace : public IGameRules {
public:
    std::int32_t GetListedPlayerCount() override { return static_cast<std::int32_t>(players.size()); }
    CGameRulesPlayerState* GetListedPlayerProperties(std::int32_t index) override {
        return index >= 0 && index < GetListedPlayerCount() ? players[static_cast<std::size_t>(index)] : nullptr;
    }
    CPed* GetPed(std::int32_t) override { return nullptr; }
    void OnPropertyChanged(std::int32_t, const std::uint32_t* key) override { changed.push_back(key ? *key : 0); }
    std::int32_t GetCheckpointCount() override { return checkpoints; }
    qvM34 GetCheckpointPosition(std::int32_t index) override {
        qvM34 m = Identity();
        m.m[3][0] = static_cast<float>(index);
        return m;
    }
    std::int32_t GetPedCount() override { return 0; }
    std::int32_t GetPedsRemaining() override { return 0; }
    void EndRace() override { posts.push_back("end"); }
    std::int32_t GetSpawnPointCount() override { return 0; }
    const qvM34* GetSpawnPoint(std::int32_t) override { return nullptr; }
    qvM34 GetGridSlotMatrix(std::int32_t) override { return Identity(); }
    void SetCheckpointActive(std::int32_t, bool) override {}
    void SetCheckpointHidden(std::int32_t, bool) override {}
    CPed* GetRandomLivePed() override { return nullptr; }
    void PushParameterChangeRecorder(IParameterChangeRecorder* recorder) override {
        if (recorder) {
            recorders.push_back(recorder);
        } else {
            recorders.clear();
        }
    }
    bool DoesCameraVetoReplay() override { return veto; }
    std::int32_t GetThirdListCount() override { return 0; }
    CGameRulesPlayerState* GetThirdListProperties(std::int32_t) override { return nullptr; }
    void PostTimeBonus(std::int32_t value) override { posts.push_back("time_bonus " + std::to_string(value)); }
    void PostAdditionalBonus(std::int32_t) override {}
    void PostEventLaps(std::int32_t value) override { posts.push_back("event_laps " + std::to_string(value)); }
    void PostEventTime(std::int32_t value) override { posts.push_back("event_time " + std::to_string(value)); }
    void PostEventTargetPeds(std::int32_t) override {}
    void PostEventCheckpoints(std::int32_t) override {}
    void PostEventFoxTime(std::int32_t) override {}
    void HideAllCheckpoints() override {}
    void SetCheckpointEventsEnabled(std::int32_t, bool) override {}
    void DisableAllCheckpointEvents() override {}
    bool FindRouteSpawnMatrixFlat(const qvV3&, qvM34*) override { return false; }
    bool FindRouteSpawnMatrixAny(const qvV3&, qvM34*) override { return false; }
    bool FindRouteSpawnMatrixNext(const qvV3&, qvM34*) override { return false; }
    void GetCheckpointPositions(std::vector<qvV3>*) override {}
    void SetUiProperty(std::uint32_t key, const CZorvProperty& value) override { ui[key] = value; }
    void SetUiPropertyText(std::uint32_t key, const char16_t* text) override { texts[key] = text ? text : u""; }

    IParameterChangeRecorder* Top() const { return recorders.empty() ? nullptr : recorders.back(); }
    static qvM34 Identity() {
        qvM34 m;
        qv_M34_SetIdentity(&m);
        return m;
    }

    std::vector<CGameRulesPlayerState*> players;  // the listed players
    bool veto = false;
    std::vector<IParameterChangeRecorder*> recorders;
    std::vector<std::uint32_t> changed;
    std::int32_t checkpoints = 0;
    std::vector<std::string> posts;                 // what the rules posted to the race, in order
    std::map<std::uint32_t, CZorvProperty> ui;      // the UI properties set, by key
    std::map<std::uint32_t, std::u16string> texts;  // the wide-text UI properties set, by key
};

// Serves rules modules from the script cache while it lives (a context's end empties the cache).
class ModuleCache {
public:
    void Add(const std::string& name, const std::string& text) {
        m_loader.cacheSet(name.c_str(), QV::CLuaChunk(text, name.c_str()));
    }

private:
    QV::CLua m_loader;
};

// The start of a rules module "game_rules.<name>" that writes every call it gets into the global "log"
// ("name(argument);"), for the functions named.
inline std::string LoggingModule(const std::string& name, std::initializer_list<const char*> functions,
                                 const std::string& extra = "") {
    std::string text = "game_rules = game_rules or {}\nlocal rules = {}\ngame_rules." + name +
                       " = rules\nlog = ''\nlocal function note(what, t) log = log .. what .. '(' .. tostring(t) .. ');' end\n";
    for (const char* function : functions)
        text += std::string("function rules.") + function + "(t) note('" + function + "', t) end\n";
    return text + extra;
}

// A global of the rules' context as Lua's tostring shows it ("nil" when absent).
inline std::string Global(CGameRules& rules, const char* path) {
    QV::CStack stack(*rules.GetLua());
    lua_State* L = stack.getState();
    const int top = lua_gettop(L);
    qv_LuaGetGlobalPath(L, path);
    lua_getglobal(L, "tostring");
    lua_insert(L, -2);
    lua_pcall(L, 1, 1, 0);
    std::string text = lua_tostring(L, -1) ? lua_tostring(L, -1) : "?";
    lua_settop(L, top);
    return text;
}

// Runs a chunk in the rules' context; the error text, or "" when it ran.
inline std::string RunIn(CGameRules& rules, const std::string& chunk) {
    QV::CStack stack(*rules.GetLua());
    return qv_luatest::RunIn(stack.getState(), chunk);
}

}  // namespace rules_test_support

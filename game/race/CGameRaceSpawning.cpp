// The race's spawning: the level's cops (their models substituted by the difficulty's rules of
// "scripts.cop_spawn_modifiers"), its trailers, and spawn placements on the AI route graph.
//
// The cop rules, as the script writes them:
//
//   difficulty_map = { { name = "hard", action = "more_enforcers" }, ... }   first match in index order
//   actions = { more_enforcers = { { from = "squad_car", to = "enforcer", count = 2 }, ... } }
//
// Each rule replaces up to `count` of the cops whose vehicle is `from` (letter case aside) by `to`, each
// one picked by the engine's generator from state 0, so the same data always gives the same cops.
#include "game/race/CGameRace.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include <lua.hpp>

#include "engine/content/lump/qv_Lump.h"
#include "engine/content/lump/qv_LumpRay.h"
#include "engine/maths/random/qv_Random.h"
#include "engine/scripting/state/qv_Lua.h"
#include "engine/scripting/stack/qv_LuaGlobalPath.h"
#include "engine/scripting/state/qv_LuaState.h"
#include "game/ai/route/AINodeGraph.h"
#include "game/core/IGameApplication.h"
#include "game/core/settings/GameSetupData.h"
#include "game/levels/CGameTrack.h"
#include "game/players/CGamePlayerManager.h"
#include "game/race/RacePlacementFrames.h"
#include "game/rules/balancing/CGameBalancingManager.h"

namespace {

constexpr const char* kQvCopRulesModule = "scripts.cop_spawn_modifiers";
// The route spawn search: nodes on ground flatter than a normal's y of 0.7 under a short ray (0.2 above
// to 0.2 below the node; ray kind 1, the level's group 16 under the mask 0x400000F0), at most 20 steps.
constexpr float kQvFlatNormalY = 0.7f;
constexpr float kQvNodeRayLift = 0.2f;
constexpr float kQvNodeRayLength = 0.4f;
constexpr int kQvRouteSpawnSteps = 20;
constexpr QV::LumpRayFilter kQvNodeFilter = {1, 0, 0, 0x400000F0u, 16, 0, 0};
// The route masks of the three spawn queries: the race route, or the race and default links.
constexpr std::uint32_t kQvRaceMask = kAILinkType_Race;
constexpr std::uint32_t kQvFlatMask = kAILinkType_Race | kAILinkType_Default;

void RaceSessionLogStamped(const std::string& text) {
    if (IGameApplication* application = IGameApplication::GetInstance()) application->SessionLog(text.c_str(), true, false);
}

// " <label> <name> at x,y,z" and a line end.
std::string SpawnLine(const char* label, const std::string& name, const qvM34& placement) {
    char at[96];
    std::snprintf(at, sizeof at, "%f,%f,%f", static_cast<double>(placement.m[3][0]), static_cast<double>(placement.m[3][1]),
                  static_cast<double>(placement.m[3][2]));
    return std::string(" ") + label + " " + name + " at " + at + "\r\n";
}

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// The number a rule's "count" holds: a number taken as an integer (saturated), a boolean as 1 or 0.
std::int64_t RuleCount(lua_State* L, int index) {
    if (lua_type(L, index) == LUA_TBOOLEAN) return lua_toboolean(L, index) ? 1 : 0;
    if (lua_type(L, index) != LUA_TNUMBER) return 0;
    const double value = lua_tonumber(L, index);
    if (std::isnan(value)) return 0;
    const double limit = static_cast<double>(std::numeric_limits<std::int32_t>::max());
    return static_cast<std::int64_t>(std::clamp(std::trunc(value), -limit, limit));
}

// The text of a table's field, empty when it is not text.
std::string FieldText(lua_State* L, int table, const char* field) {
    lua_getfield(L, table, field);
    std::string text = lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : "";
    lua_pop(L, 1);
    return text;
}

// Replaces up to `count` of the cops of vehicle `from` by `to`.
void ApplyCopRule(std::vector<CGameTrack::SpawnPoint>& cops, const std::string& from, const std::string& to,
                  std::int64_t count, QV::Random& generator) {
    std::vector<std::size_t> matching;
    for (std::size_t i = 0; i < cops.size(); ++i) {
        if (strcasecmp(cops[i].name.c_str(), from.c_str()) == 0) matching.push_back(i);
    }
    for (std::int64_t done = 0; done < count && !matching.empty(); ++done) {
        const std::size_t n = matching.size();
        const std::size_t k = n == 1 ? 0 : static_cast<std::size_t>((static_cast<std::uint64_t>(n) * generator.Next()) >> 15);
        cops[matching[k]].name = to;
        matching.erase(matching.begin() + static_cast<std::ptrdiff_t>(k));
    }
}

// The difficulty's rules of the cop script, applied to the cops; nothing changes without the script, the
// difficulty's entry or its action.
void ApplyCopRules(std::vector<CGameTrack::SpawnPoint>& cops, const std::string& difficulty) {
    QV::CLua lua;
    if (lua.require(kQvCopRulesModule) != 0) return;
    QV::CStack stack(lua);
    lua_State* L = stack.getState();
    const int top = lua_gettop(L);
    std::string action;
    if (qv_LuaGetGlobalPath(L, "difficulty_map") && lua_istable(L, -1)) {
        const int map = lua_gettop(L);
        const int entries = static_cast<int>(lua_objlen(L, map));
        for (int i = 1; i <= entries && action.empty(); ++i) {
            lua_rawgeti(L, map, i);
            if (lua_istable(L, -1) && FieldText(L, lua_gettop(L), "name") == difficulty) action = FieldText(L, lua_gettop(L), "action");
            lua_pop(L, 1);
        }
    }
    lua_settop(L, top);
    if (action.empty()) return;
    QV::Random generator(0);
    if (qv_LuaGetGlobalPath(L, "actions") && lua_istable(L, -1)) {
        lua_getfield(L, -1, action.c_str());
        if (lua_istable(L, -1)) {
            const int rules = lua_gettop(L);
            const int count = static_cast<int>(lua_objlen(L, rules));
            for (int i = 1; i <= count; ++i) {
                lua_rawgeti(L, rules, i);
                if (lua_istable(L, -1)) {
                    const int rule = lua_gettop(L);
                    lua_getfield(L, rule, "count");
                    const std::int64_t times = RuleCount(L, -1);
                    lua_pop(L, 1);
                    ApplyCopRule(cops, FieldText(L, rule, "from"), FieldText(L, rule, "to"), times, generator);
                }
                lua_pop(L, 1);
            }
        }
    }
    lua_settop(L, top);
}

// Whether the node stands on flat ground of the level.
bool OnFlatGround(QV::Lump* root, const AINode& node) {
    if (!root) return false;
    const QV::LumpRay ray{{node.position.x, node.position.y + kQvNodeRayLift, node.position.z}, {0.0f, -kQvNodeRayLength, 0.0f}, 0};
    QV::LumpRayHit hit{};
    float fraction = 0.0f;
    return QV::Lump::RayIntersectDetailed(root, ray, &kQvNodeFilter, &hit, &fraction) && hit.normal.y > kQvFlatNormalY;
}

}  // namespace

bool CGameRace::SetupOncePopulateCopsAndTrailers() {
    // Cops come when the game's rules have them and the menus allow them.
    IGameApplication* application = IGameApplication::GetInstance();
    const GameSetupData* setup = application ? application->GetGameSetup() : nullptr;
    if (m_options.copsEnabled && setup && setup->raceOptions.cops) SpawnCops();
    SpawnTrailers();
    return true;
}

void CGameRace::SpawnCops() {
    if (!m_track || !m_playerManager) return;
    std::vector<CGameTrack::SpawnPoint> cops;
    m_track->GetCopSpawns(cops);
    if (cops.empty()) return;
    // The difficulty as the balancing names it ("easy" .. "nightmare").
    const CGameBalancingManager* balancing = CGameBalancingManager::Get();
    ApplyCopRules(cops, balancing ? Lower(balancing->GetDifficulty()) : std::string());
    std::string text = "\r\n";
    for (const CGameTrack::SpawnPoint& cop : cops) {
        const qvM34& at = *cop.placement;
        m_playerManager->QueueCop(cop.name.c_str(), {at.m[3][0], at.m[3][1], at.m[3][2]}, {at.m[2][0], at.m[2][1], at.m[2][2]});
        text += SpawnLine("cop:", cop.name, at);
    }
    text += "\r\n";
    RaceSessionLogStamped(text);
}

void CGameRace::SpawnTrailers() {
    if (!m_track || !m_playerManager) return;
    std::vector<CGameTrack::SpawnPoint> trailers;
    m_track->GetTrailerSpawns(trailers);
    if (trailers.empty()) return;
    std::string text = "\r\n";
    for (const CGameTrack::SpawnPoint& trailer : trailers) {
        m_playerManager->QueueSpawnedPassive(trailer.name.c_str(), *trailer.placement);
        text += SpawnLine("spawned_trailer:", trailer.name, *trailer.placement);
    }
    text += "\r\n";
    RaceSessionLogStamped(text);
}

bool CGameRace::FindRouteSpawnMatrix(const qvV3& point, qvM34* out, std::uint32_t mask, bool stepBack) {
    const AINodeGraph* graph = m_track ? m_track->GetRouteGraph() : nullptr;
    if (!graph) return false;
    const AILink* link = AINodeGraph_FindNearestOpenLink(graph, point, mask);
    if (link && stepBack) link = AINodeGraph_PreviousRaceLink(graph, link);
    if (!link) return false;
    AILinkStep step{link, true};
    const AINode* candidate = link->from;
    const AINode* next = link->to;
    QV::Lump* root = m_track->GetTrackRoot();
    for (int tries = 0;; ++tries) {
        if (!candidate->excluded && OnFlatGround(root, *candidate)) break;
        if (tries + 1 >= kQvRouteSpawnSteps) return false;
        step = AINodeGraph_StepLink(graph, step);
        candidate = step.link->from;
        next = step.link->to;
    }
    // Facing the next node, upright.
    race_frames::SetUprightAxes(out, ai_maths::Sub(next->position, candidate->position));
    ai_maths::SetRow(out, 3, candidate->position);
    return true;
}

bool CGameRaceRulesServices::FindRouteSpawnMatrixFlat(const qvV3& position, qvM34* out) {
    return Race().FindRouteSpawnMatrix(position, out, kQvFlatMask, false);
}
bool CGameRaceRulesServices::FindRouteSpawnMatrixAny(const qvV3& position, qvM34* out) {
    return Race().FindRouteSpawnMatrix(position, out, kQvRaceMask, false);
}
bool CGameRaceRulesServices::FindRouteSpawnMatrixNext(const qvV3& position, qvM34* out) {
    return Race().FindRouteSpawnMatrix(position, out, kQvRaceMask, true);
}

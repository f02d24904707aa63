/*
 * Gathers the outcome of a race into one Lua table and publishes it as a global.
 * CollectRaceResults drives the rest: it derives the winning reason from the racers' finish
 * states, passes it to the rules so that they can settle the ranks, and only then reads ranks,
 * points and match records back from the players. The table is assembled directly on the Lua
 * stack, so the helpers and the negative indices rely on an exact order of tables there. The
 * winning reason, the racer count and the match list are worked out before the first player table
 * and shared by the whole pass.
 */
#include "game/race/RaceResults.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <string>

#include "engine/network/qv_NetworkLua.h"
#include "engine/network/qv_NetworkPlayer.h"
#include "engine/system/hash/qv_CrcKey.h"
#include "engine/ui/properties/qv_NetworkProperties.h"
#include "engine/scripting/stack/qv_LuaStack.h"
#include "engine/ui/properties/qv_ZorvProperties.h"
#include "game/ai/drivers/CHumanVehicleDriver.h"
#include "game/core/IGameApplication.h"
#include "game/core/settings/GameSetupData.h"
#include "game/players/CGamePlayer.h"
#include "game/players/CGamePlayerManager.h"
#include "game/race/CGameRace.h"
#include "game/race/rules/CGameRules.h"
#include "game/race/rules/GameRulesScoreTexts.h"
#include "game/rules/properties/RecordedProperties.h"
#include "game/vehicles/vehicle/object/CVehicle.h"

extern "C" {
#include <lua.h>
}

namespace {

constexpr const char* kQvResultsGlobal = "race_event_results";
constexpr const char* kQvClassicGameType = "classic";
constexpr std::int32_t kQvOutOfTimeState = 2;
constexpr std::int32_t kQvFirstReasonState = 3;
constexpr std::int32_t kQvLastReasonState = 12;
constexpr std::int32_t kQvScoreColumns = 3;

// The three setters expect the target table on top of the stack. Pushing the value moves that
// table to -2, and lua_setfield pops the value again, so the stack is left as it was found.
void SetInt(lua_State* L, const char* key, std::int32_t value) {
    lua_pushnumber(L, value);
    lua_setfield(L, -2, key);
}

void SetBool(lua_State* L, const char* key, bool value) {
    lua_pushboolean(L, value ? 1 : 0);
    lua_setfield(L, -2, key);
}

void SetText(lua_State* L, const char* key, const std::string& value) {
    // The length is passed explicitly, so a text with embedded zero bytes arrives whole.
    lua_pushlstring(L, value.data(), value.size());
    lua_setfield(L, -2, key);
}

// The score column texts the rules keep for the player: "fe_score<column>_<id>", split at "$%$".
std::vector<std::string> ScoreFields(std::int32_t column, std::int32_t rulesId) {
    // A missing application, settings store or property gives an empty list, which the caller
    // takes as "no such column".
    IGameApplication* application = IGameApplication::GetInstance();
    CZorvProperties* store = application ? application->GetSettings() : nullptr;
    const CZorvProperty* text = store ? store->findProperty(GameRules_ScoreTextKey(column, rulesId)) : nullptr;
    if (!text) return {};
    return GameRules_SplitScoreText(text->getString());
}

std::int32_t ToInteger(const std::string& text) {
    // Saturating, as every script number that becomes an integer.
    char* end = nullptr;
    // Parsing stops at the first character that is not part of the number: "12 pts" gives 12, and
    // text without leading digits gives 0. "3000000000" fits a long long and is then clamped to
    // 2147483647.
    const long long value = std::strtoll(text.c_str(), &end, 10);
    return static_cast<std::int32_t>(std::clamp<long long>(value, INT32_MIN, INT32_MAX));
}

// The length of the per-axis larger of the box's two corners.
float MaxBound(CVehicle& vehicle) {
    float box[6] = {};
    vehicle.GetBounds(box);
    // Taking the maximum per axis makes the order of the two corners irrelevant. The comparison is
    // signed: corners (-1, 0, -2) and (1, 1.5, 2.5) give (1, 1.5, 2.5), a length of about 3.08.
    const float x = std::max(box[0], box[3]);
    const float y = std::max(box[1], box[4]);
    const float z = std::max(box[2], box[5]);
    return std::sqrt(x * x + y * y + z * z);
}

void SetRatingFields(lua_State* L, const MatchResult& result) {
    SetInt(L, "elo_score", result.eloScore);
    SetInt(L, "number_of_wins", result.wins);
    SetInt(L, "number_of_losses", result.losses);
    SetInt(L, "match_count", result.matchCount);
    SetInt(L, "overall_elo_score", result.overallEloScore);
    SetInt(L, "overall_number_of_wins", result.overallWins);
    SetInt(L, "overall_number_of_losses", result.overallLosses);
    SetInt(L, "overall_match_count", result.overallMatchCount);
}

}  // namespace

std::int32_t RaceResults_WinningReasonOf(std::int32_t finishState) {
    if (finishState == kQvOutOfTimeState) return -1;
    // State 3 becomes 1 and state 12 becomes 10. The value 0 is kept for "no reason", which
    // GetWinningReason relies on to go on searching.
    if (finishState >= kQvFirstReasonState && finishState <= kQvLastReasonState) return finishState - 2;
    return 0;
}

std::int32_t GetWinningReason(const CGamePlayerManager& players) {
    // List order decides, not the kind of reason: finish states 0, 5 and 2 give 3, and the
    // out-of-time state of the third racer is not looked at.
    for (const CGamePlayer* player : players.GetRacers()) {
        const std::int32_t code = RaceResults_WinningReasonOf(player->GetFinishState());
        if (code != 0) return code;
    }
    return 0;
}

std::int32_t RaceResults_RankOf(const CGamePlayer& player) {
    return player.GetProperties().GetS32(RecordedProperties_Key("rank"), -1);
}

std::int32_t RaceResults_PositionOf(const CGamePlayer& player) {
    return player.GetProperties().GetS32(RecordedProperties_Key("position"), -1);
}

namespace {

// The statistics each machine publishes for its players; a property that is absent or holds no value leaves
// the field's default.
void ReadMatchStatistics(const QV::NetworkPlayer& network, MatchResult* record) {
    const QV::NetworkProperties* set = network.GetPropertySet();
    if (!set) return;
    // Pairs each published name with the record field it fills. The flag picks the getter matching
    // the property's signedness; the unsigned counts are then converted to the signed field.
    const struct {
        const char* name;
        std::int32_t MatchResult::*field;
        bool isUnsigned;
    } kStatistics[] = {
        {"elo_score", &MatchResult::eloScore, false},
        {"number_of_wins", &MatchResult::wins, true},
        {"number_of_losses", &MatchResult::losses, true},
        {"position", &MatchResult::position, false},
        {"match_count", &MatchResult::matchCount, false},
        {"overall_elo_score", &MatchResult::overallEloScore, false},
        {"overall_number_of_wins", &MatchResult::overallWins, true},
        {"overall_number_of_losses", &MatchResult::overallLosses, true},
        {"overall_position", &MatchResult::overallPosition, false},
        {"overall_match_count", &MatchResult::overallMatchCount, false},
    };
    for (const auto& statistic : kStatistics) {
        const CZorvProperty* property = set->GetProperties().findProperty(qv_String_Crc32OrZero(statistic.name));
        if (!property || property->getType() == kQvPropertyType_None) continue;
        record->*statistic.field =
            statistic.isUnsigned ? static_cast<std::int32_t>(property->getU32()) : property->getS32();
    }
}

}  // namespace

void BuildMatchResults(const CGamePlayerManager& players, MatchResultList* list) {
    if (!list) return;
    // Copies the list of pointers, not the players, so the loop does not depend on the manager's
    // own container.
    const std::vector<CGamePlayer*> copy = players.GetRacers();
    for (const CGamePlayer* player : copy) {
        const auto* network = static_cast<const QV::NetworkPlayer*>(player->GetNetworkPlayer());
        // Racers without a network player are skipped, so the list can be shorter than the racer
        // list, or empty. Records must therefore be matched by player id and not by index.
        if (!network) continue;
        MatchResult record;
        ReadMatchStatistics(*network, &record);
        record.playerId = player->GetId();
        // Id and rank come from the local player and are set after the published statistics, while
        // the record's position stays as the statistics gave it.
        record.rank = RaceResults_RankOf(*player);
        // Records are appended; whatever the caller's list already held stays in front of them.
        list->push_back(record);
    }
}

void CollectRaceResults(CGameRace& race, lua_State* L) {
    CGamePlayerManager* manager = race.GetPlayerManager();
    IGameApplication* application = IGameApplication::GetInstance();
    const GameSetupData* setup = application ? application->GetGameSetup() : nullptr;
    const std::string gameType = setup ? setup->gameType : std::string();
    // The height is remembered so that the final lua_settop can hand the stack back unchanged to
    // the caller.
    const int top = lua_gettop(L);

    // 1-2: the table, its game type, the players and the copy of the list.
    lua_newtable(L);
    SetText(L, "game_type", gameType);
    lua_newtable(L);  // players
    lua_newtable(L);  // game_params
    const std::vector<CGamePlayer*> players = manager ? manager->GetRacers() : std::vector<CGamePlayer*>{};
    const auto count = static_cast<std::int32_t>(players.size());

    // 3-5: the reason, the rules' final ranks, the match results, whether points are given.
    const std::int32_t reason = manager ? GetWinningReason(*manager) : 0;
    CGameRules* rules = race.GetRules();
    // Must come after the reason, which it takes, and before the match list, the points test and
    // the player tables, which all read the ranks. For the classic game type the ranks are used as
    // they stand.
    if (rules && gameType != kQvClassicGameType) rules->FinaliseRanks(reason);
    MatchResultList matches;
    if (manager) BuildMatchResults(*manager, &matches);
    // Points are given only if some racer holds rank 1; otherwise every player's "points" is 0.
    const bool points = std::any_of(players.begin(), players.end(),
                                    [](const CGamePlayer* p) { return RaceResults_RankOf(*p) == 1; });

    // 6: one table per player. Stack: results, players, game_params, player.
    std::int32_t playerRank = 0;
    for (std::size_t i = 0; i < players.size(); ++i) {
        CGamePlayer& player = *players[i];
        lua_newtable(L);
        const std::int32_t rulesId = player.GetId();
        for (std::int32_t column = 1; column <= kQvScoreColumns; ++column) {
            const std::vector<std::string> fields = ScoreFields(column, rulesId);
            // The column is then simply absent from the tables, and a script reads nil for it.
            if (fields.empty()) continue;
            // The first racer's text also carries the column's shared value. Fields "5" and "2"
            // put the number 5 into game_params (at -3 under the pushed value) and the string "2"
            // into the player's own table (at -2). With a single field the first racer gets no
            // column text of its own.
            if (i == 0) {
                lua_pushnumber(L, ToInteger(fields[0]));
                lua_rawseti(L, -3, column);
                if (fields.size() > 1) {
                    lua_pushlstring(L, fields[1].data(), fields[1].size());
                    lua_rawseti(L, -2, column);
                }
            } else {
                // Later racers store only their own text: the second field when there is one, else
                // the sole field. It stays a string even if it looks like a number.
                const std::string& text = fields.size() > 1 ? fields[1] : fields[0];
                lua_pushlstring(L, text.data(), text.size());
                lua_rawseti(L, -2, column);
            }
        }
        SetInt(L, "player_id", player.GetId());
        SetInt(L, "position", RaceResults_PositionOf(player));
        const std::int32_t rank = RaceResults_RankOf(player);
        SetInt(L, "rank", rank);
        if (dynamic_cast<const CHumanVehicleDriver*>(player.GetDriver())) playerRank = rank;
        // With 4 racers, rank 1 earns 4 points and rank 4 earns 1. An unranked racer (-1) gets 1
        // instead of the 6 the formula would give.
        SetInt(L, "points", !points ? 0 : (rank == -1 ? 1 : count - rank + 1));
        QV::CLuaStack stack(L);
        stack.push_widestr(player.GetDisplayNameText());
        lua_setfield(L, -2, "name");
        // Without a vehicle, "vehicle", "paint_job", "car_model" and "max_bound" are all left out,
        // so scripts must allow for nil.
        if (CVehicle* vehicle = player.GetVehicle()) {
            SetText(L, "vehicle", vehicle->GetVehicleName());
            SetText(L, "paint_job", player.GetSetup().paintJob);
            stack.push_qvLump(vehicle->GetRootLump());
            lua_setfield(L, -2, "car_model");
            lua_pushnumber(L, MaxBound(*vehicle));
            lua_setfield(L, -2, "max_bound");
        }
        if (auto* record = static_cast<QV::NetworkPlayer*>(player.GetNetworkPlayer())) {
            qv_NetLua_PushPlayer(L, record);
            lua_setfield(L, -2, "racer");
        }
        if (player.IsLocalHuman()) {
            const MatchResult result = ComputeMatchResult(matches, player.GetId(), count);
            // Rating figures are written only when both scores are rated; "me" is set either way.
            if (result.eloScore != kQvUnrated && result.overallEloScore != kQvUnrated) SetRatingFields(L, result);
            SetBool(L, "me", true);
        }
        // Pops the finished player table into "players", which lies at -3 below game_params. Ids
        // need not be consecutive, so the Lua length of "players" cannot stand in for
        // "count_players".
        lua_rawseti(L, -3, player.GetId());
    }

    // 7-8: the rest, then the global.
    lua_setfield(L, -3, "game_params");
    lua_setfield(L, -2, "players");
    SetInt(L, "count_players", count);
    SetInt(L, "winning_reason", reason);
    SetBool(L, "out_of_time", reason == -1);
    SetInt(L, "menu_return", setup ? setup->raceOptions.menuReturn : 0);
    SetInt(L, "player_rank", playerRank);
    // Pops the results table and replaces any earlier global of that name, so scripts see the new
    // table only once it is complete.
    lua_setglobal(L, kQvResultsGlobal);
    lua_settop(L, top);
}

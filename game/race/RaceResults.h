// The race's results as the post-race menus read them: the Lua global "race_event_results", rebuilt from
// the players, their vehicles, the rules' score texts and (in multiplayer) the match results with their
// rating update, by the race command "CollectResults".
//
// The table: "game_type", "players" (one table per player under its id: the score columns [1] to [3],
// "player_id", "position", "rank", "points", "name", "vehicle", "paint_job", "car_model", "max_bound",
// "racer" with a network player, and for the local player the rating figures and "me"), "game_params"
// (the first player's column values), "count_players", "winning_reason", "out_of_time", "menu_return" and
// "player_rank" (the last human-driven player's rank, 0 without one).
//
// Threads: the thread that runs the menus' scripts, under their state's lock.
#pragma once

#include <cstdint>
#include <vector>

#include "game/core/RatingUpdate.h"

struct lua_State;
class CGamePlayer;
class CGamePlayerManager;
class CGameRace;

using MatchResult = RatingRecord;
using MatchResultList = std::vector<MatchResult>;

// The winning-reason code of a finish state: 2 (out of time) gives -1, 3 to 12 give 1 to 10, others 0.
std::int32_t RaceResults_WinningReasonOf(std::int32_t finishState);
// The first racer whose finish state has a non-zero code gives the race's code; 0 without one.
std::int32_t GetWinningReason(const CGamePlayerManager& players);
// One record per racer with a network player, in list order.
void BuildMatchResults(const CGamePlayerManager& players, MatchResultList* list);
// A player's "rank" and "position" (-1 when absent).
std::int32_t RaceResults_RankOf(const CGamePlayer& player);
std::int32_t RaceResults_PositionOf(const CGamePlayer& player);
// Builds "race_event_results" in the state and stores it as that global.
void CollectRaceResults(CGameRace& race, lua_State* L);

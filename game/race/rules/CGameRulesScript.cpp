// The race version of "game_rules_definition" and the functions it adds to the module's table
// (CGameRules.h). Each function is a closure bound to the rules and called with a dot; it takes exactly
// its arguments, so what it reads is removed before it pushes its results.
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <lua.hpp>

#include "engine/netgame/qv_NetworkGame.h"
#include "engine/scripting/binding/qv_LuaThunktor.h"
#include "engine/scripting/data/qv_DataObject.h"
#include "engine/scripting/stack/qv_LuaNumber.h"
#include "engine/scripting/stack/qv_LuaStack.h"
#include "engine/system/diag/qv_Log.h"
#include "engine/system/time/qv_TimerMechanics.h"
#include "engine/ui/properties/qv_ZorvProperty.h"
#include "engine/ui/properties/qv_ZorvPropertyLua.h"
#include "game/core/network/INetworkGameLink.h"
#include "game/core/race/ICurrentRace.h"
#include "game/core/race/IInteractiveTutorial.h"
#include "game/core/rules/IGameRules.h"
#include "game/core/rules/IGameRulesPlayer.h"
#include "game/core/settings/GameSetupSettings.h"
#include "game/core/settings/SettingKey.h"
#include "game/peds/ped/CPed.h"
#include "game/peds/ped/CPedManager.h"
#include "game/profile/CGameStats.h"
#include "game/race/states/RaceStates.h"
#include "game/race/rules/CGameRules.h"
#include "game/race/rules/GameRulesArguments.h"
#include "game/race/rules/GameRulesDefinition.h"
#include "game/race/rules/GameRulesEventObject.h"
#include "game/race/rules/GameRulesRandom.h"
#include "game/rules/balancing/CGameBalancingManager.h"
#include "game/rules/properties/CGameRulesPlayerState.h"
#include "game/rules/properties/GameRulesPlayerRef.h"

namespace {

// The module's field that "game_event" is copied from, and the definition's field for it.
constexpr const char* kQvParametersField = "game_event";
// The balancing tier "set_current_game_balance_tier" takes without an argument.
constexpr std::int32_t kQvDefaultScriptTier = 1;

// The setup's setting for point stealing, read by LuaGetPointStealing when the race is not
// networked.
QV_DEFINE_SETTING_KEY(PointStealingKey, "point_stealing")

// The player argument of a function that needs one; null (logged, the call does nothing) for nil, another
// value or a player that is gone.
CGameRulesPlayerState* TakeRequiredPlayer(CGameRules& rules, IStack& stack, const char* function) {
    // The argument is taken off the stack before the checks, so whatever follows it is first for
    // the caller, on failure too.
    CGameRulesPlayerState* state = rules.FindPlayer(RulesArg_PlayerId(stack));
    // A state can be found whose player is gone. Both are tested here, so a caller that gets a
    // state back may use its player at once.
    if (!state || !state->GetPlayer()) {
        qv_Log("CGameRules: %s without a player of the race; nothing done", function);
        return nullptr;
    }
    return state;
}

// Accepts null, so callers can pass what FindPlayer returned without a test of their own: no state
// or no player means not a local human.
bool IsLocalHuman(const CGameRulesPlayerState* state) {
    const IGameRulesPlayer* player = state ? state->GetPlayer() : nullptr;
    return player && player->IsLocalHuman();
}

// Pushes the players of one of the race's lists, nil for a missing one; returns how many.
int PushPlayerList(IStack& stack, std::int32_t count, CGameRulesPlayerState* (IGameRules::*get)(std::int32_t),
                   IGameRules& race) {
    lua_State* L = RulesArg_State(stack);
    // An empty list gives no results at all, not a nil.
    if (count <= 0) return 0;
    // Lua guarantees a C function only 20 free stack slots; a longer list needs the room reserved
    // first, and Lua raises an error with this text if it cannot grow.
    luaL_checkstack(L, count, "too many players");
    // A missing player still takes its place as nil, so result n belongs to list index n - 1 and
    // the number of results equals the count.
    for (std::int32_t i = 0; i < count; ++i) GameRulesPlayer_PushOrNil(L, (race.*get)(i));
    return count;
}

}  // namespace

// ---- The definition ---------------------------------------------------------------------------------------

const CGameRules::ScriptFunction CGameRules::kScriptFunctions[] = {
    {"get_players", &CGameRules::LuaGetPlayers},
    {"get_cop_players", &CGameRules::LuaGetCopPlayers},
    {"get_player_count", &CGameRules::LuaGetPlayerCount},
    {"get_event", &CGameRules::LuaGetEvent},
    {"create_callback", &CGameRules::LuaCreateCallback},
    {"dprint", &CGameRules::LuaDprint},
    {"get_checkpoint_count", &CGameRules::LuaGetCheckpointCount},
    {"get_checkpoint_position", &CGameRules::LuaGetCheckpointPosition},
    {"end_the_game", &CGameRules::LuaEndTheGame},
    {"get_property", &CGameRules::LuaGetProperty},
    {"get_spawn_point_count", &CGameRules::LuaGetSpawnPointCount},
    {"get_spawn_point", &CGameRules::LuaGetSpawnPoint},
    {"get_grid_position", &CGameRules::LuaGetGridPosition},
    {"random", &CGameRules::LuaRandom},
    {"set_checkpoint_active", &CGameRules::LuaSetCheckpointActive},
    {"set_checkpoint_hidden", &CGameRules::LuaSetCheckpointHidden},
    {"create_mutable_table", &CGameRules::LuaCreateMutableTable},
    {"sort_players", &CGameRules::LuaSortPlayers},
    {"get_route_near", &CGameRules::LuaGetRouteNear},
    {"get_race_route_near", &CGameRules::LuaGetRaceRouteNear},
    {"get_previous_race_route_node", &CGameRules::LuaGetPreviousRaceRouteNode},
    {"get_ped_count", &CGameRules::LuaGetPedCount},
    {"get_live_ped_count", &CGameRules::LuaGetLivePedCount},
    {"get_random_live_ped", &CGameRules::LuaGetRandomLivePed},
    {"add_special_object", &CGameRules::LuaAddSpecialObject},
    {"remove_special_object", &CGameRules::LuaRemoveSpecialObject},
    {"flagman_do", &CGameRules::LuaFlagmanDo},
    {"is_race_timer_active", &CGameRules::LuaIsRaceTimerActive},
    {"all_players_have_completed", &CGameRules::LuaAllPlayersHaveCompleted},
    {"all_players_have_completed", &CGameRules::LuaAllPlayersHaveCompleted},
    {"complete_race", &CGameRules::LuaCompleteRace},
    {"set_time_bonus", &CGameRules::LuaSetTimeBonus},
    {"set_additional_bonus", &CGameRules::LuaSetAdditionalBonus},
    {"set_event_laps", &CGameRules::LuaSetEventLaps},
    {"set_event_target_peds", &CGameRules::LuaSetEventTargetPeds},
    {"set_event_checkpoints", &CGameRules::LuaSetEventCheckpoints},
    {"set_event_fox_time", &CGameRules::LuaSetEventFoxTime},
    {"add_stat", &CGameRules::LuaAddStat},
    {"check_achievement_from_stat", &CGameRules::LuaCheckAchievementFromStat},
    {"add_favourite_stat", &CGameRules::LuaAddFavouriteStat},
    {"get_is_multiplayer_stat_valid", &CGameRules::LuaGetIsMultiplayerStatValid},
    {"reset_random", &CGameRules::LuaResetRandom},
    {"set_current_game_balance_tier", &CGameRules::LuaSetCurrentGameBalanceTier},
    {"get_tier_item", &CGameRules::LuaGetTierItem},
    {"get_checkpoints_positions", &CGameRules::LuaGetCheckpointsPositions},
    {"on_race_started", &CGameRules::LuaOnRaceStarted},
    {"tutorial_create_gameplay_event", &CGameRules::LuaTutorialCreateGameplayEvent},
    {"tutorial_has_gameplay_event_happened", &CGameRules::LuaTutorialHasGameplayEventHappened},
    {"highlight_in_the_hud", &CGameRules::LuaHighlightInTheHud},
    {"get_point_stealing", &CGameRules::LuaGetPointStealing},
    {"deactivate_all_checkpoints", &CGameRules::LuaDeactivateAllCheckpoints},
    {"enable_checkpoint_events", &CGameRules::LuaEnableCheckpointEvents},
    {"disable_all_checkpoint_events", &CGameRules::LuaDisableAllCheckpointEvents},
    {"set_ui_property", &CGameRules::LuaSetUiProperty},
    {nullptr, nullptr},
};

// Works on the table the script passes as its argument and changes it in place, which is why
// nothing is returned.
int CGameRules::LuaDefinition(IStack& stack) {
    lua_State* L = RulesArg_State(stack);
    if (!lua_istable(L, 1)) stack.error("expected table");
    // Drops further arguments, so the table at index 1 is the only value while the fields are
    // added.
    lua_settop(L, 1);
    GameRulesDefinition_AddTables(L, 1);
    // The loop stops at the row with the null name, which therefore has to stay last in the table.
    // The functions are set after the definition's tables, so a field of the same name already in
    // the table is replaced by the function.
    for (const ScriptFunction* row = kScriptFunctions; row->name; ++row) {
        // The closure owns its thunktor; the rules outlive their context's closures.
        qv_LuaPushThunktorClosure(L, std::make_unique<QV::CLuaThunktor<CGameRules>>(this, row->method).release());
        // lua_setfield pops the closure, so the stack does not grow from row to row.
        lua_setfield(L, 1, row->name);
    }
    // If the global is a table, the field refers to that same table, so a change made through one
    // shows in the other. If the global is nil, the assignment leaves the definition without the
    // field.
    lua_getglobal(L, kQvParametersField);
    lua_setfield(L, 1, kQvParametersField);
    stack.clear();
    return 0;
}

// ---- Players and events -------------------------------------------------------------------------------------

int CGameRules::LuaGetPlayers(IStack& stack) {
    // The players come back as separate results, not as a table; a script wanting a list writes
    // {get_players()}. Without a race there are no results.
    stack.clear();
    return m_race ? PushPlayerList(stack, m_race->GetListedPlayerCount(), &IGameRules::GetListedPlayerProperties, *m_race) : 0;
}

// Same form as LuaGetPlayers, but from the race's third list.
int CGameRules::LuaGetCopPlayers(IStack& stack) {
    stack.clear();
    return m_race ? PushPlayerList(stack, m_race->GetThirdListCount(), &IGameRules::GetThirdListProperties, *m_race) : 0;
}

// Counts missing players too, since it is the same count LuaGetPlayers pushes by. Lua's # is not
// reliable on a table with nils in it, so this is the number to loop to.
int CGameRules::LuaGetPlayerCount(IStack& stack) {
    stack.clear();
    stack.push_qvS32(m_race ? m_race->GetListedPlayerCount() : 0);
    return 1;
}

// Takes one event per call through NextEvent. When there is none it returns no value, which a
// script's loop sees as nil.
int CGameRules::LuaGetEvent(IStack& stack) {
    stack.clear();
    const GameEvent* event = NextEvent();
    if (!event) return 0;
    // A copy: the queue is emptied after "process_frame", and a script may keep the value.
    GameRulesEventFields fields;
    fields.type = event->type;
    fields.index = event->index;
    // Players are stored as ids, not as pointers to their states, and a missing one becomes
    // kNoPlayer. The second player is handled the same way.
    fields.player = event->player ? event->player->GetPlayerId() : GameRulesEventFields::kNoPlayer;
    fields.secondPlayer = event->secondPlayer ? event->secondPlayer->GetPlayerId() : GameRulesEventFields::kNoPlayer;
    fields.awardTime = event->awardTime;
    fields.awardCredits = event->awardCredits;
    fields.pushPlayer = &CGameRules::PushPlayer;
    fields.ped = event->ped;
    fields.pushPed = &CGameRules::PushPed;
    GameRulesEvent_Push(RulesArg_State(stack), fields);
    return 1;
}

// Arguments are the delay, the name of the function and an optional third, which is either a
// player or a plain value. With (500, "f", player) the callback gets the player's id and an empty
// value; with (500, "f", 7) it gets kNoPlayer and the value 7.
int CGameRules::LuaCreateCallback(IStack& stack) {
    const std::int32_t delay = RulesArg_SaturatedS32(stack);
    std::string function = RulesArg_Text(stack);
    std::int32_t playerId = GameRulesCallback::kNoPlayer;
    CZorvProperty value;
    if (stack.size() > 0) {
        // The player test comes first, as anything that is not a player is taken as a value.
        // GameRulesPlayer_ReadId looks at index 1 without this code relying on it to remove the
        // argument; popFront does that.
        if (GameRulesPlayer_ReadId(RulesArg_State(stack), 1, &playerId)) {
            stack.popFront(1);
        } else {
            qv_Lua_GetZorvProperty(static_cast<QV::CLuaStack&>(stack), value);
        }
    }
    stack.clear();
    // The current mechanics time goes in with the delay, so the callback's wait is measured on
    // that clock from the moment of this call.
    m_callbacks.Create(delay, std::move(function), playerId, value, qv_Time_GetMechanicsMs());
    return 0;
}

int CGameRules::LuaDprint(IStack& stack) {
    RulesArg_Text(stack);
    return 0;
}

// Both arguments are optional: a player to leave out, and whether to ask about the AI players
// (true) or the others (false, the default). Say A has completed, B is a human still racing and C
// is an AI still racing. No arguments gives false because of B; leaving out B gives true, because
// C is not in the group asked about.
int CGameRules::LuaAllPlayersHaveCompleted(IStack& stack) {
    // Without the argument this is the id no player has, so nobody with a real id is left out.
    const std::int32_t ignored = RulesArg_Has(stack) ? RulesArg_PlayerId(stack) : kGameRulesNoPlayer;
    const bool ai = RulesArg_OptionalBool(stack, false);
    // Starts true and is only cleared by a player still racing, so no race, an empty list or a
    // list with nobody in the group asked about gives true.
    bool completed = true;
    for (std::int32_t i = 0; m_race && completed && i < m_race->GetListedPlayerCount(); ++i) {
        const CGameRulesPlayerState* state = m_race->GetListedPlayerProperties(i);
        const IGameRulesPlayer* player = state ? state->GetPlayer() : nullptr;
        // A missing player cannot finish, so it is passed over instead of holding the answer at
        // false.
        if (!player || state->GetPlayerId() == ignored) continue;
        // One player who meets all three conditions is enough to end the loop. A player with the
        // setup flag never holds the race open.
        const bool counts = !state->IsRaceCompleted() && player->IsAI(false) == ai && !player->HasSetupFlag();
        if (counts) completed = false;
    }
    stack.push_qvBool(completed);
    return 1;
}

// Only a local human's completion posts the event. For an AI or a remote player the call ends
// quietly, and for a missing one TakeRequiredPlayer has logged it.
int CGameRules::LuaCompleteRace(IStack& stack) {
    CGameRulesPlayerState* state = TakeRequiredPlayer(*this, stack, "complete_race");
    stack.clear();
    ICurrentRace* race = ICurrentRace::Get();
    if (race && IsLocalHuman(state)) race->PostRaceEvent(RaceEvent_RaceFinished);
    return 0;
}

// Ranks by score, so this call from a script leads back into the module's "get_sort_score" for
// each listed player. The arguments are cleared before that.
int CGameRules::LuaSortPlayers(IStack& stack) {
    stack.clear();
    UpdatePlayerRanks(0);
    return 0;
}

// ---- Checkpoints, spawn points and the grid -------------------------------------------------------------

int CGameRules::LuaGetCheckpointCount(IStack& stack) {
    stack.clear();
    stack.push_qvS32(m_race ? m_race->GetCheckpointCount() : 0);
    return 1;
}

// Scripts count checkpoints from 1 and the race from 0. With 5 checkpoints, 1 to 5 become indices
// 0 to 4, while 0 and 6 give nil.
int CGameRules::LuaGetCheckpointPosition(IStack& stack) {
    const std::int32_t number = RulesArg_S32(stack);
    // A number outside the list is nil, not the race's stand-in for a checkpoint it does not have.
    if (!m_race || number < 1 || number > m_race->GetCheckpointCount()) return stack.return_nil(), 1;
    stack.push_qvM34(m_race->GetCheckpointPosition(number - 1));
    return 1;
}

int CGameRules::LuaGetSpawnPointCount(IStack& stack) {
    stack.clear();
    stack.push_qvS32(m_race ? m_race->GetSpawnPointCount() : 0);
    return 1;
}

// The race answers with a pointer here, so a spawn point it does not have can be told apart and
// becomes nil.
int CGameRules::LuaGetSpawnPoint(IStack& stack) {
    const std::int32_t number = RulesArg_S32(stack);
    const qvM34* matrix = m_race ? m_race->GetSpawnPoint(RulesArg_IndexFromNumber(number)) : nullptr;
    // The comma expression pushes the nil and then returns 1, the number of results.
    if (!matrix) return stack.return_nil(), 1;
    stack.push_qvM34(*matrix);
    return 1;
}

// Unlike LuaGetSpawnPoint, nil here means only that there is no race; whatever matrix the race
// gives for the number is pushed.
int CGameRules::LuaGetGridPosition(IStack& stack) {
    const std::int32_t number = RulesArg_S32(stack);
    if (!m_race) return stack.return_nil(), 1;
    stack.push_qvM34(m_race->GetGridSlotMatrix(RulesArg_IndexFromNumber(number)));
    return 1;
}

// The flag is false when left out, so calling with just a number switches that checkpoint off.
int CGameRules::LuaSetCheckpointActive(IStack& stack) {
    const std::int32_t number = RulesArg_S32(stack);
    const bool active = RulesArg_OptionalBool(stack, false);
    if (m_race) m_race->SetCheckpointActive(RulesArg_IndexFromNumber(number), active);
    return 0;
}

// The flag is false when left out, so calling with just a number makes that checkpoint not hidden.
int CGameRules::LuaSetCheckpointHidden(IStack& stack) {
    const std::int32_t number = RulesArg_S32(stack);
    const bool hidden = RulesArg_OptionalBool(stack, false);
    if (m_race) m_race->SetCheckpointHidden(RulesArg_IndexFromNumber(number), hidden);
    return 0;
}

// Returns the positions as separate results, as LuaGetPlayers does with players. No race and a
// race without checkpoints both give no results.
int CGameRules::LuaGetCheckpointsPositions(IStack& stack) {
    stack.clear();
    std::vector<qvV3> positions;
    if (m_race) m_race->GetCheckpointPositions(&positions);
    if (positions.empty()) return 0;
    // Checked before the size is narrowed to int below, where a larger value would no longer be
    // the true count.
    if (positions.size() > static_cast<std::size_t>(std::numeric_limits<int>::max() / 2)) stack.error("too many checkpoints");
    // The number of checkpoints is not bounded by Lua's 20 guaranteed slots, so the room is
    // reserved before the first push.
    luaL_checkstack(RulesArg_State(stack), static_cast<int>(positions.size()), "too many checkpoints");
    for (const qvV3& position : positions) stack.push_qvV3(position);
    return static_cast<int>(positions.size());
}

// Done with one call to the race's HideAllCheckpoints, not by setting checkpoints inactive one by
// one as LuaSetCheckpointActive would.
int CGameRules::LuaDeactivateAllCheckpoints(IStack& stack) {
    stack.clear();
    if (m_race) m_race->HideAllCheckpoints();
    return 0;
}

int CGameRules::LuaEnableCheckpointEvents(IStack& stack) {
    const std::int32_t number = RulesArg_S32(stack);
    // Set beforehand, so the flag has a defined value, false, if the read stores nothing.
    bool enabled = false;
    stack.get_qvBool(enabled);
    if (m_race) m_race->SetCheckpointEventsEnabled(RulesArg_IndexFromNumber(number), enabled);
    return 0;
}

int CGameRules::LuaDisableAllCheckpointEvents(IStack& stack) {
    stack.clear();
    if (m_race) m_race->DisableAllCheckpointEvents();
    return 0;
}

// The shared body of the three route functions, which differ only in the search they pass as
// "find". It takes a position and gives the matrix found. No race or a failed search gives no
// result, where LuaGetSpawnPoint would push a nil.
int CGameRules::RouteMatrix(IStack& stack, bool (IGameRules::*find)(const qvV3&, qvM34*)) {
    // Zeroed, so a read that stores nothing searches from the origin and not from random memory.
    qvV3 position{};
    stack.get_qvV3(position);
    qvM34 matrix{};
    if (!m_race || !(m_race->*find)(position, &matrix)) return 0;
    stack.push_qvM34(matrix);
    return 1;
}

int CGameRules::LuaGetRouteNear(IStack& stack) { return RouteMatrix(stack, &IGameRules::FindRouteSpawnMatrixFlat); }
int CGameRules::LuaGetRaceRouteNear(IStack& stack) { return RouteMatrix(stack, &IGameRules::FindRouteSpawnMatrixAny); }
int CGameRules::LuaGetPreviousRaceRouteNode(IStack& stack) {
    return RouteMatrix(stack, &IGameRules::FindRouteSpawnMatrixNext);
}

// ---- The race and its end -----------------------------------------------------------------------------------

int CGameRules::LuaEndTheGame(IStack& stack) {
    stack.clear();
    if (!m_race) return 0;
    // Whole seconds since "about_to_start": the clock's seconds less the start's whole seconds.
    const double seconds = static_cast<double>(qv_Time_GetMechanicsSeconds()) - (m_aboutToStartTime / 1000);
    // Only the start is cut to whole seconds before the subtraction: a start at 5900 ms counts as
    // 5, so a clock of 95.5 s gives 90.5, which is then made an integer.
    m_race->PostEventTime(qv_LuaNumberToS32Saturated(seconds));
    m_race->EndRace();
    // Every stat held back for a rewind counts now.
    if (CGameStats* stats = GameStats_Get()) stats->FlushAllStats();
    return 0;
}

// A tutorial, if the race has one, is initialised before the race is marked as started. A race
// without one is marked all the same.
int CGameRules::LuaOnRaceStarted(IStack& stack) {
    stack.clear();
    if (ICurrentRace* race = ICurrentRace::Get()) {
        if (IInteractiveTutorial* tutorial = race->GetInteractiveTutorial()) tutorial->Initialise();
        race->SetRaceStarted(true);
    }
    return 0;
}

// Reads the "timer_deactivated" rule property, so the answer is true until something sets it. It
// does not tell whether the script has created a timer.
int CGameRules::LuaIsRaceTimerActive(IStack& stack) {
    stack.clear();
    stack.push_qvBool(IsTimerActive());
    return 1;
}

// The shared body of the functions that hand one integer to the race; "post" is the race's method
// for it. The argument is taken even without a race, and nothing is returned to the script.
int CGameRules::PostInteger(IStack& stack, void (IGameRules::*post)(std::int32_t)) {
    const std::int32_t value = RulesArg_S32(stack);
    if (m_race) (m_race->*post)(value);
    return 0;
}

// This and the next five differ only in the method passed to PostInteger. A further value of this
// kind needs such a line and a row in kScriptFunctions.
int CGameRules::LuaSetTimeBonus(IStack& stack) { return PostInteger(stack, &IGameRules::PostTimeBonus); }
int CGameRules::LuaSetAdditionalBonus(IStack& stack) { return PostInteger(stack, &IGameRules::PostAdditionalBonus); }
int CGameRules::LuaSetEventLaps(IStack& stack) { return PostInteger(stack, &IGameRules::PostEventLaps); }
int CGameRules::LuaSetEventTargetPeds(IStack& stack) { return PostInteger(stack, &IGameRules::PostEventTargetPeds); }
int CGameRules::LuaSetEventCheckpoints(IStack& stack) { return PostInteger(stack, &IGameRules::PostEventCheckpoints); }
int CGameRules::LuaSetEventFoxTime(IStack& stack) { return PostInteger(stack, &IGameRules::PostEventFoxTime); }

int CGameRules::LuaSetUiProperty(IStack& stack) {
    // Only the exact pair: a name and its value.
    if (stack.size() != 2) {
        stack.clear();
        return 0;
    }
    // The name has to be taken first: that leaves the value at the front, where the property read
    // below expects it.
    const std::string name = RulesArg_Text(stack);
    CZorvProperty value;
    qv_Lua_GetZorvProperty(static_cast<QV::CLuaStack&>(stack), value);
    // The race gets the key made from the name, not the text, so its users must look the property
    // up by the same RecordedProperties_Key.
    if (m_race) m_race->SetUiProperty(RecordedProperties_Key(name.c_str()), value);
    return 0;
}

// Gives exactly one result in each case: the value, or nil if the property does not exist or its
// type pushes nothing.
int CGameRules::LuaGetProperty(IStack& stack) {
    const std::string name = RulesArg_Text(stack);
    // The network game's property of that name, pushed by its type; without one there is none.
    const CZorvProperty* property = qv_NetGame_FindProperty(name.c_str());
    if (!property || qv_Lua_PushZorvProperty(static_cast<QV::CLuaStack&>(stack), *property) == 0) stack.return_nil();
    return 1;
}

// The source depends on the race. A networked one asks just the network game's property and does
// not fall back to the local setup setting when that is absent; any other race reads the setting.
int CGameRules::LuaGetPointStealing(IStack& stack) {
    stack.clear();
    if (IsRaceNetworked()) {
        // The network game's "point_stealing" property; without one it is off.
        const CZorvProperty* stealing = qv_NetGame_FindProperty("point_stealing");
        stack.push_qvBool(stealing && stealing->getBool());
        return 1;
    }
    stack.push_qvBool(GameSetup_ReadBool(PointStealingKey()));
    return 1;
}

// ---- Random numbers and balancing ---------------------------------------------------------------------------

int CGameRules::LuaRandom(IStack& stack) { return GameRules_LuaRandom(RulesArg_State(stack), m_randomState); }

// Restarts the state that LuaRandom draws from. Under automation it becomes 0, so the numbers
// after a reset are the same in each run; otherwise the base seed is hashed with the current time,
// so resets at different moments start differently.
int CGameRules::LuaResetRandom(IStack& stack) {
    stack.clear();
    m_randomState = IsAutomationRunning() ? 0 : HashSeed(m_baseSeed, qv_Time_GetMechanicsMs());
    return 0;
}

// Without an argument the tier is 1, not the module's "game_balancing_tier" and not the 2 that
// ApplyBalancingTier falls back to. As there, the tier is set only while a race and a balancing
// manager exist.
int CGameRules::LuaSetCurrentGameBalanceTier(IStack& stack) {
    const std::int32_t tier = RulesArg_Has(stack) ? RulesArg_S32(stack) : kQvDefaultScriptTier;
    if (ICurrentRace::Get()) {
        if (CGameBalancingManager* balancing = CGameBalancingManager::Get()) balancing->SetTier(tier);
    }
    return 0;
}

// The value may be a whole data tree, so it goes through a CDataObject instead of a typed push. A
// name without a value gives no result.
int CGameRules::LuaGetTierItem(IStack& stack) {
    const std::string name = RulesArg_Has(stack) ? RulesArg_Text(stack) : std::string();
    QV::CDataObject value;
    if (!GameBalancing_GetValue(name.c_str(), &value)) return 0;
    static_cast<QV::CLuaStack&>(stack).push_CDataObject(value);
    return 1;
}

// ---- Special objects and the HUD ----------------------------------------------------------------------------

int CGameRules::LuaAddSpecialObject(IStack& stack) {
    // Starts null, which AddSpecialObject refuses, so a lump the read does not deliver adds
    // nothing.
    QV::Lump* lump = nullptr;
    stack.get_qvLump(lump);
    // The lump has to be taken before the highlight, as arguments leave the stack from the front.
    // AddSpecialObject does not look for an earlier entry, so adding a lump twice lists it twice.
    AddSpecialObject(lump, RulesArg_S32(stack));
    return 0;
}

// One call removes all entries of the lump, however often it was added; a null lump changes
// nothing.
int CGameRules::LuaRemoveSpecialObject(IStack& stack) {
    QV::Lump* lump = nullptr;
    stack.get_qvLump(lump);
    RemoveSpecialObject(lump);
    return 0;
}

// Takes two players, a name and a highlight number. Both players must be found before the HUD is
// touched.
int CGameRules::LuaHighlightInTheHud(IStack& stack) {
    CGameRulesPlayerState* first = FindPlayer(RulesArg_PlayerId(stack));
    // Read before the first is checked, so the log can say which one is missing. If both are, it
    // names the first.
    CGameRulesPlayerState* second = FindPlayer(RulesArg_PlayerId(stack));
    if (!first || !second) {
        qv_Log("CGameRules: highlight_in_the_hud without %s player of the race; nothing moved", first ? "a second" : "a first");
        stack.clear();
        return 0;
    }
    const std::string name = RulesArg_Text(stack);
    qvU32 highlight = 0;
    stack.get_qvU32(highlight);
    // The number is read as unsigned and passed on as signed, so 4294967295 arrives as -1.
    HighlightInTheHud(first, second, name, static_cast<std::int32_t>(highlight));
    return 0;
}

// ---- Peds -------------------------------------------------------------------------------------------------

int CGameRules::LuaGetPedCount(IStack& stack) {
    stack.clear();
    stack.push_qvS32(m_race ? m_race->GetPedCount() : 0);
    return 1;
}

// Without a race this is 0, as with LuaGetPedCount, so a script can compare the two without a nil
// test.
int CGameRules::LuaGetLivePedCount(IStack& stack) {
    stack.clear();
    stack.push_qvS32(m_race ? m_race->GetPedsRemaining() : 0);
    return 1;
}

// Gives one result in each case; it is nil without a race or when the race has no live ped to
// offer.
int CGameRules::LuaGetRandomLivePed(IStack& stack) {
    stack.clear();
    CPed::PushOrNil(stack, m_race ? m_race->GetRandomLivePed() : nullptr);
    return 1;
}

int CGameRules::LuaFlagmanDo(IStack& stack) {
    const std::string action = RulesArg_Has(stack) ? RulesArg_Text(stack) : std::string();
    stack.clear();
    // The race's flagman performs the action; without one the argument is dropped.
    ICurrentRace* race = ICurrentRace::Get();
    // The ped manager belongs to the current race, not to m_race, so it is looked up anew on each
    // call and is null when no race is running.
    if (CPedManager* peds = race ? race->GetPedManager() : nullptr) peds->FlagManSetMode(action);
    return 0;
}

// ---- Statistics -------------------------------------------------------------------------------------------

int CGameRules::LuaAddStat(IStack& stack) {
    const std::string name = RulesArg_Text(stack);
    const std::int32_t amount = RulesArg_S32(stack);
    CGameRulesPlayerState* state = FindPlayer(RulesArg_PlayerId(stack));
    stack.clear();
    CGameStats* stats = GameStats_Get();
    if (!stats || !IsLocalHuman(state)) return 0;
    // A networked race may rewind past this moment: the stat waits until no rewind can undo it.
    if (IsRaceNetworked()) {
        // Held back until FlushAllStats counts it, which LuaEndTheGame calls after ending the
        // race.
        stats->RecordStatDeferred(name, amount);
    } else {
        stats->RecordStatByName(name, amount, false);
    }
    return 0;
}

// Here the player comes first and the name second, the reverse of LuaAddStat and
// LuaAddFavouriteStat. The reads must keep this order, since each takes the argument at the front.
int CGameRules::LuaCheckAchievementFromStat(IStack& stack) {
    CGameRulesPlayerState* state = FindPlayer(RulesArg_PlayerId(stack));
    const std::string name = RulesArg_Text(stack);
    CGameStats* stats = GameStats_Get();
    if (stats && IsLocalHuman(state)) stats->CheckStatAchievements(name);
    return 0;
}

// Takes the stat's name, its text and then the player. The text is set at once, in a networked
// race too, unlike the amounts of LuaAddStat.
int CGameRules::LuaAddFavouriteStat(IStack& stack) {
    const std::string name = RulesArg_Text(stack);
    const std::string text = RulesArg_Text(stack);
    CGameRulesPlayerState* state = FindPlayer(RulesArg_PlayerId(stack));
    stack.clear();
    CGameStats* stats = GameStats_Get();
    if (stats && IsLocalHuman(state)) stats->SetStatText(name, text);
    return 0;
}

int CGameRules::LuaGetIsMultiplayerStatValid(IStack& stack) {
    stack.clear();
    // Only races between people count.
    stack.push_qvBool(NetGame_HasOtherPlayers());
    return 1;
}

// ---- The interactive tutorial -------------------------------------------------------------------------------

namespace {

// Null when there is no race or the race has no tutorial; both callers test for it before use.
IInteractiveTutorial* RaceTutorial() {
    ICurrentRace* race = ICurrentRace::Get();
    return race ? race->GetInteractiveTutorial() : nullptr;
}

// The event argument at the index: a table as a data tree (to the depth a match looks), or an integer as
// {id = integer}; false for anything else.
bool ReadTutorialEvent(lua_State* L, int index, QV::CDataObject* event) {
    // lua_type is asked instead of lua_isnumber, which would also accept a string such as "5".
    // Here such a string is refused.
    if (lua_type(L, index) == LUA_TNUMBER) {
        // The number 7 gives the same tree as the table {id = 7}, so an event created in one form
        // can be matched by a query in the other.
        event->FindOrCreateChild("id")->SetInt(qv_LuaNumberToS32Saturated(lua_tonumber(L, index)));
        return true;
    }
    if (!lua_istable(L, index)) return false;
    constexpr int kEventDepth = 32;
    // FromLuaTopLimited reads the value on top, so a copy of the argument is put there.
    lua_pushvalue(L, index);
    std::string refusal;
    const bool read = event->FromLuaTopLimited(L, kEventDepth, &refusal);
    // Drops the copy and whatever the read left, along with anything else above the argument. This
    // needs a positive index; a negative one would be counted from the moving top.
    lua_settop(L, index);
    return read;
}

}  // namespace

int CGameRules::LuaTutorialCreateGameplayEvent(IStack& stack) {
    CGameRulesPlayerState* state = TakeRequiredPlayer(*this, stack, "tutorial_create_gameplay_event");
    lua_State* L = static_cast<QV::CLuaStack&>(stack).getState();
    QV::CDataObject event;
    // TakeRequiredPlayer has removed the player, so the event, the script's second argument, is at
    // index 1 by now.
    const bool read = stack.size() >= 1 && ReadTutorialEvent(L, 1, &event);
    // Possible here because the event has been copied into the data tree and no longer needs the
    // stack.
    stack.clear();
    IInteractiveTutorial* tutorial = RaceTutorial();
    // The test below asks for a vehicle separately from comparing it: a player and a tutorial that
    // both have none would otherwise count as a match.
    IGameRulesPlayer* player = state ? state->GetPlayer() : nullptr;
    // Only the tutorial's own player's events count.
    if (!read || !tutorial || !player || !player->IsLocalHuman() || player->IsAI(true) || !player->GetVehicle() ||
        player->GetVehicle() != tutorial->GetMainVehicle()) {
        return 0;
    }
    tutorial->AddGameplayEvent(event);
    return 0;
}

// Answers with the stored event that matches the query, not with the query itself, so a script can
// read fields it did not ask about. An unreadable query, no tutorial or no match gives nil.
int CGameRules::LuaTutorialHasGameplayEventHappened(IStack& stack) {
    lua_State* L = static_cast<QV::CLuaStack&>(stack).getState();
    QV::CDataObject query;
    const bool read = stack.size() >= 1 && ReadTutorialEvent(L, 1, &query);
    // The query is off the stack before the answer is pushed, so the one result is all that is
    // left on it.
    stack.clear();
    QV::CDataObject found;
    IInteractiveTutorial* tutorial = RaceTutorial();
    if (read && tutorial && tutorial->FindGameplayEvent(query, &found)) {
        found.PushLuaTable(L);
    } else {
        stack.return_nil();
    }
    return 1;
}

int CGameRules::LuaCreateMutableTable(IStack& stack) {
    stack.clear();
    return 0;
}

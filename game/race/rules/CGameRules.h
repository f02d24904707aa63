// CGameRules: the native side of the race's game type. The rules of a game type are a Lua module,
// "game_rules.<name>", which runs in a Lua context of the rules' own. The race makes one CGameRules in its
// set-up, runs it once per simulation step and deletes it with the run; the rules call the module's entry
// points at fixed moments, hand it the step's events, and keep every piece of rule state that must
// survive network rewinds in recorded property sets.
//
// The module's table: the rules give it a metatable, so a field the table does not hold reads and writes
// a rule property (the set with id -1 that the race owns as IGameRulesProperties), and publish it as the
// global "gr". A module that fails to load leaves "gr" nil; every later call into it is reported by the
// Lua layer ("module not found") and the race goes on.
//
// The module declares itself by calling the global "game_rules_definition" with its table, which turns the
// table into the script's window on the race (CGameRulesScript.cpp): the enumeration tables, the native
// functions bound to these rules and "game_event", the proxy over the set-up's rule parameters. Players
// reach the script as "game_rules_player" values holding their ids (GameRulesPlayerObject.h), the step's
// events as "game_rules_event" copies.
//
// Module functions and when they are called (those marked * run with the rules on top of the race's
// parameter-change recorder stack, so vehicle parameters the script changes are changed under the rules):
//   "set_up"*                 SetUp, once per run
//   "set_up_player"*          SetUpPlayer, for a player added during the race ("game_rules_player" or nil)
//   "about_to_start"*         the first Update of the race (mechanics time)
//   "intro_has_ended"*        the first Update at which the race's cameras no longer veto (time)
//   "process_frame"*          every Update (time); the script reads the step's events meanwhile
//   "network_desync_reset"*   NetworkDesyncReset (time)
//   "desync_property_fixed"*  DesyncPropertyFixed (the property's key, signed 32-bit)
//   "get_sort_score"          UpdatePlayerRanks, once per player ("game_rules_player" or nil): a number
//
// A module whose game needs the cars' damage (a derby, which only ends when cars are wrecked) says so by
// setting the rule property "damage_on" to true (`gr.damage_on = true`, as a rule property it is recorded
// and read back like any other): the race keeps collisions damaging then, even in an automated run that
// turned damage off for its lap race (KeepsDamageOn).
//
// Random numbers: the rules hold the race's one random state. At the start of every simulation step it is
// rehashed from the base seed and the step's mechanics time, so a step replayed after a rewind, or run by
// another peer with the same base seed, draws the same numbers:
//   h = 0x050C5D1F; for the first seven of the eight bytes (base seed, then time, each LSB first)
//   h = (h ^ byte) * 16777619 mod 2^32; finally h ^= the eighth byte.
// Under an automated run the state is 0. The base seed of a local race is one draw of the engine's
// time-seeded generator; a networked race takes the session's shared seed.
//
// The rules are one of the engine's recorded objects: after every step they keep the checksum of every
// recorded property set for that mechanics time, with the peers whose checksums differed (a mismatch
// marked once stays marked for every later step).
//
// Threads: everything runs on the thread of the race update; every entry into the Lua context holds its
// lock through a QV::CStack (Update holds it from its first step to its last). The current-rules and
// current-event-queue pointers are atomics.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/dynamics/events/qv_TimedEventBuffer.h"
#include "engine/dynamics/netstate/qv_RecordedObjects.h"
#include "engine/scripting/stack/qv_IStack.h"
#include "game/core/rules/ICurrentGameRules.h"
#include "game/race/rules/GameRulesCallbacks.h"
#include "game/rules/events/GameEvent.h"
#include "game/rules/properties/RecordedProperties.h"
#include "game/tuning/IParameterChangeRecorder.h"

class CPed;
class CZorvProperty;
class GameSetupData;
class IGameRules;
namespace QV {
class CDataObject;
class CLua;
class CLuaStack;
class Lump;
}  // namespace QV

struct qvBitStream;

class CGameRules : public QV::IRecordedObject,
                   public QV::IDynEventPlayer,
                   public IParameterChangeRecorder,
                   public ICurrentGameRules {
public:
    static constexpr const char* kModulePrefix = "game_rules.";
    // The id of the rules' own property set (0xFF on the wire).
    static constexpr std::int32_t kRulePropertiesId = -1;
    // The low bits of the checksum compared with peers.
    static constexpr int kChecksumBits = 16;
    // The repair record's length field, and the dynamics event type its playback is filed under.
    static constexpr std::uint32_t kRepairLengthBits = 16;
    static constexpr int kRepairEventType = 13;
    // Highlight types of special objects that are never kept.
    static constexpr std::int32_t kNoHighlight = -1;
    static constexpr std::int32_t kHighlightNotListed = 6;

    struct ChecksumEntry {
        std::uint32_t checksum = 0;
        std::uint32_t mismatchFlags = 0;  // bit n: peer n reported another checksum for this time or before
    };
    // A scene object the HUD's target locator points at for the rules.
    struct SpecialObject {
        QV::Lump* lump = nullptr;
        std::int32_t highlight = 0;
    };

    // Makes the rules of the named game type for the race, with the set-up's rule parameters, in its
    // order: the containers and the rule property set, the seeding, the current rules, the Lua context
    // and its classes, the module path, the globals "game_event" and "game_rules_definition", the module
    // ("game_rules.<name>") required, the module table's metatable, the recorded-object registration and
    // the global "gr". A name holding anything but
    // letters, digits and "_" is refused (logged) and no module is required: module names map "." to a
    // folder separator, so such a name could reach outside "game_rules".
    CGameRules(IGameRules* race, GameSetupData* parameters, const char* rulesName);
    CGameRules(const CGameRules&) = delete;
    CGameRules& operator=(const CGameRules&) = delete;
    // With a race: leaves the recorded objects and empties every recorded property set of the game; then
    // the Lua context and the rest go, with the HUD highlight moves still in the dynamics history. Nothing
    // refers to the random state or the event queue afterwards.
    ~CGameRules() override;

    // The current game rules as the race library sees them, or null.
    static CGameRules* GetCurrent();

    // ---- Calls into the module ----
    void SetUp();
    void SetUpPlayer(CGameRulesPlayerState* player) override;
    // The step's update, at mechanics time t: "about_to_start" and "intro_has_ended" when due,
    // "process_frame", the events emptied, the checksum history's entry for t.
    void Update();
    void NetworkDesyncReset();
    // A network repair changed the rule property of that key.
    void DesyncPropertyFixed(std::uint32_t key);

    // ---- Delayed callbacks (made by the script's "create_callback") ----
    CGameRulesCallbacks& GetCallbacks() { return m_callbacks; }
    // The callbacks due at exactly the time, in the order made: each calls its module function with its
    // player (a "game_rules_player", nil for a player that is gone) or its value. Update fires them, inside
    // its recorder bracket.
    void FireDueCallbacks(std::int32_t time);
    // A rewind to the time: the callbacks made after it go.
    void DropCallbacksAfter(std::int32_t time);
    // Pushes the "game_rules_player" of the race player with the id (the race's racers, then its cops),
    // or nil when the current rules have no such player.
    static void PushPlayer(lua_State* L, std::int32_t playerId);
    // Pushes the ped's Lua object while the current race still lists the ped, else nil.
    static void PushPed(lua_State* L, CPed* ped);
    // The race player of the id: the racers first, then the cops; null without a race or such a player.
    CGameRulesPlayerState* FindPlayer(std::int32_t playerId) override;

    // ---- Ranking: the players' "position" and "rank" properties (GameRulesRanking.h) ----
    // forced 0: by the module's "get_sort_score" of each listed player, highest first, ties by previous
    // position; a score that is no number counts as 0, NaN as lower than every number. Otherwise the
    // first local human gets position and rank `forced` and the others the places around it.
    void UpdatePlayerRanks(std::int32_t forced);
    // The race results' final ranking of a race end of that kind (not called for "classic"): kinds 6 to 10
    // force the local human to places 2 to 6, every other kind ranks by score.
    void FinaliseRanks(std::int32_t kind);

    // ---- Random numbers ----
    // The start of a simulation step: the state from the base seed and the mechanics time (0 under an
    // automated run, installed again where the every-time set-up installed it).
    void ResetRandomSeed();
    // The hash of the base seed and a mechanics time (see above).
    static std::uint32_t HashSeed(std::uint32_t baseSeed, std::int32_t timeMs);
    // Makes the rules' state the random state of the race's generators (the every-time set-up's step): the
    // breakables', the dynamic objects', the application's, each listed vehicle's and the powerups'.
    void InstallRandomState();
    // Points every generator InstallRandomState reached back at its own default state.
    void ReleaseRandomState();
    std::uint32_t GetRandomState() const { return m_randomState; }
    std::uint32_t* GetRandomStateRef() { return &m_randomState; }
    std::uint32_t GetBaseSeed() const { return m_baseSeed; }
    void SetBaseSeed(std::uint32_t seed) { m_baseSeed = seed; }

    // ---- Rule options (read on demand from the module table) ----
    // "game_race_options.<name>": a table becomes a data tree under the node, another value is stored
    // into the node by its kind; the node is unchanged when the module has no such option.
    void GetGameRaceOption(const char* name, QV::CDataObject* node) override;
    // "respawn_powerups" (false when absent).
    bool GetRespawnPowerups() override;
    // "game_balancing_tier" (2 when absent), which becomes the balancing manager's tier while a race
    // exists; returns it.
    std::int32_t ApplyBalancingTier();
    // "status_pane_layout_name" into name (unchanged when absent).
    void GetStatusPaneLayoutName(std::string* name);
    // "can_go_negative_to_repair" (true when absent).
    bool CanGoNegativeToRepair() override;
    // Whether the array "hidden_hud_elements" lists the name (false when it is absent or not a table).
    bool IsHudElementHidden(const char* name);
    // "teleport_peds" into the property (unchanged when absent).
    void GetTeleportPeds(CZorvProperty* property);

    // ---- The race timer: the rule property "the_timer", seconds as a float ----
    std::int32_t GetTimerMs() override;
    void SetTimerMs(std::int32_t ms) override;
    // "timer_deactivated" = 0 when active, 1 when not.
    void SetTimerActive(bool active) override;
    // Active while "timer_deactivated" is absent or false (the script's "is_race_timer_active").
    bool IsTimerActive() const;

    // ---- Special objects ----
    // "highlight_in_the_hud": the HUD highlight moves from the first player to the second. With a name,
    // the UI property of its key takes the second player's short name; the first player's vehicle lump
    // leaves the special objects and the second's joins them with the type. The move is filed as a
    // dynamics configuration event at the current mechanics time, so a rewind past it moves it back.
    // Either player null: refused (logged), nothing changes.
    void HighlightInTheHud(CGameRulesPlayerState* first, CGameRulesPlayerState* second, const std::string& name,
                           std::int32_t highlight);
    // Appended (duplicates allowed) unless the lump is null or the type is -1 or 6.
    void AddSpecialObject(QV::Lump* lump, std::int32_t highlight);
    // Every entry of the lump goes; the others keep their order.
    void RemoveSpecialObject(QV::Lump* lump) override;
    // Only the entry at that place goes (nothing past the end).
    void RemoveSpecialObjectAt(std::size_t index);
    const std::vector<SpecialObject>& GetSpecialObjects() const { return m_specialObjects; }
    // The game events raised since the script last read them are dropped unread (a desync recovery
    // rebuilds the world that raised them).
    void DropPendingEvents();
    std::size_t GetPendingEventCount() const { return m_events.Count(); }

    // ---- State ----
    const std::string& GetModulePath() const { return m_module; }
    QV::CLua* GetLua() const { return m_lua.get(); }
    IGameRules* GetRace() const { return m_race; }
    GameSetupData* GetParameters() const { return m_parameters; }
    RecordedPropertySet& GetRuleProperties() { return m_ruleProperties; }
    // Whether the module set the rule property "damage_on" to true (see the header comment).
    bool KeepsDamageOn() const;
    GameEventQueue& GetEvents() { return m_events; }
    // The next event "get_event" returns, and the cursor's advance.
    // The step's events of the main player go to the interactive tutorial as well.
    void PassEventsToTutorial();
    const GameEvent* NextEvent();
    std::size_t GetEventCursor() const { return m_eventCursor; }
    const std::map<std::int32_t, ChecksumEntry>& GetChecksumHistory() const { return m_checksumHistory; }
    std::int32_t GetAboutToStartTime() const { return m_aboutToStartTime; }
    std::int32_t GetIntroEndedTime() const { return m_introEndedTime; }

    // ---- Recorded object ----
    void StoreState(std::int32_t) override {}
    void RestoreState(std::int32_t) override {}
    // The checksum stored for exactly that time (0 without an entry).
    std::uint32_t GetCheckValue(std::int32_t time) override;
    // Peer n's checksum for the time differed: the entry of that time and every later one are marked.
    void ReportMismatch(int peer, std::int32_t time) override;
    int GetCheckBits() override { return kChecksumBits; }
    // The mismatch flags stored for exactly that time (0 without an entry).
    std::uint32_t GetMismatchFlags(std::int32_t time) const;

    // ---- The network race's resend request (kept; the rules' state repair decides what it means) ----
    void MarkForResend() { m_resendMark = true; }
    bool IsMarkedForResend() const { return m_resendMark; }

    // ---- The state repair ----
    // The record of every recorded property set as it was at the end of the time (RecordedProperties_WriteAll).
    void WriteRecord(qvBitStream* stream, std::int32_t time);
    // A received record: scheduled as a dynamics event one step after its time, played by this object;
    // the stream moves past it. A length below 2 or past the stream's end exhausts the stream and
    // schedules nothing (false).
    bool ReadRecord(qvBitStream* stream, std::int32_t time);
    // A received record cut out of the stream whole (its length field first), refused as ReadRecord
    // refuses one; the stream moves past it.
    static bool CutRecord(qvBitStream* stream, std::vector<std::uint8_t>* record);
    // A record as CutRecord cut it, merged into the local sets at once (a network recovery's, taken
    // while no step runs).
    void MergeRecord(const std::vector<std::uint8_t>& record) {
        PlayEvent(kRepairEventType, record.data(), static_cast<int>(record.size()));
    }
    // A repair record played back at its time: merged into the local sets.
    void PlayEvent(int type, const std::uint8_t* data, int size) override;

    // ---- Parameter-change recorder: the rules keep no records of their changes ----
    void RecordChange(int, int, float, IParameterChangeOwner*) override {}
    void ForgetChange(int, int, IParameterChangeOwner*) override {}

    // ---- The script's window on the race (CGameRulesScript.cpp) ----
    // The race version of "game_rules_definition"(table): adds the enumeration tables, the functions below
    // (native closures bound to these rules, called with a dot) and "game_event" to the table; returns
    // nothing. A first argument that is no table raises "expected table".
    int LuaDefinition(IStack& stack);
    // One function of the definition table.
    struct ScriptFunction {
        const char* name;
        int (CGameRules::*method)(IStack&);
    };
    // The functions in the order they are added, ended by a null name ("all_players_have_completed" is
    // entered twice).
    static const ScriptFunction kScriptFunctions[];

private:
    void PointGeneratorsAt(std::uint32_t* state);
    // The functions of the definition table, in the table's order. Each takes exactly its arguments
    // (integers signed 32-bit unless stated; checkpoint, spawn-point and grid numbers count from 1) and
    // returns the values it pushed.
    int LuaGetPlayers(IStack& stack);
    int LuaGetCopPlayers(IStack& stack);
    int LuaGetPlayerCount(IStack& stack);
    int LuaGetEvent(IStack& stack);
    int LuaCreateCallback(IStack& stack);
    int LuaDprint(IStack& stack);
    int LuaGetCheckpointCount(IStack& stack);
    int LuaGetCheckpointPosition(IStack& stack);
    int LuaEndTheGame(IStack& stack);
    int LuaGetProperty(IStack& stack);
    int LuaGetSpawnPointCount(IStack& stack);
    int LuaGetSpawnPoint(IStack& stack);
    int LuaGetGridPosition(IStack& stack);
    int LuaRandom(IStack& stack);
    int LuaSetCheckpointActive(IStack& stack);
    int LuaSetCheckpointHidden(IStack& stack);
    int LuaCreateMutableTable(IStack& stack);
    int LuaSortPlayers(IStack& stack);
    int LuaGetRouteNear(IStack& stack);
    int LuaGetRaceRouteNear(IStack& stack);
    int LuaGetPreviousRaceRouteNode(IStack& stack);
    int LuaGetPedCount(IStack& stack);
    int LuaGetLivePedCount(IStack& stack);
    int LuaGetRandomLivePed(IStack& stack);
    int LuaAddSpecialObject(IStack& stack);
    int LuaRemoveSpecialObject(IStack& stack);
    int LuaFlagmanDo(IStack& stack);
    int LuaIsRaceTimerActive(IStack& stack);
    int LuaAllPlayersHaveCompleted(IStack& stack);
    int LuaCompleteRace(IStack& stack);
    int LuaSetTimeBonus(IStack& stack);
    int LuaSetAdditionalBonus(IStack& stack);
    int LuaSetEventLaps(IStack& stack);
    int LuaSetEventTargetPeds(IStack& stack);
    int LuaSetEventCheckpoints(IStack& stack);
    int LuaSetEventFoxTime(IStack& stack);
    int LuaAddStat(IStack& stack);
    int LuaCheckAchievementFromStat(IStack& stack);
    int LuaAddFavouriteStat(IStack& stack);
    int LuaGetIsMultiplayerStatValid(IStack& stack);
    int LuaResetRandom(IStack& stack);
    int LuaSetCurrentGameBalanceTier(IStack& stack);
    int LuaGetTierItem(IStack& stack);
    int LuaGetCheckpointsPositions(IStack& stack);
    int LuaOnRaceStarted(IStack& stack);
    int LuaTutorialCreateGameplayEvent(IStack& stack);
    int LuaTutorialHasGameplayEventHappened(IStack& stack);
    int LuaHighlightInTheHud(IStack& stack);
    int LuaGetPointStealing(IStack& stack);
    int LuaDeactivateAllCheckpoints(IStack& stack);
    int LuaEnableCheckpointEvents(IStack& stack);
    int LuaDisableAllCheckpointEvents(IStack& stack);
    int LuaSetUiProperty(IStack& stack);
    // Runs the race-version definition's forwarding of an integer to the race.
    int PostInteger(IStack& stack, void (IGameRules::*post)(std::int32_t));
    // The matrix of a route search near the position argument, or no result.
    int RouteMatrix(IStack& stack, bool (IGameRules::*find)(const qvV3&, qvM34*));
    // The module's "get_sort_score" of the player (0 when it gives no number).
    double SortScore(CGameRulesPlayerState* player);

    // While an automated task runs the random state is 0.
    static bool IsAutomationRunning();
    static bool IsRaceNetworked();
    void Seed();
    void MakeLuaContext();
    // The global "game_rules_definition": LuaDefinition bound to these rules.
    void PublishDefinition();
    void LoadModule(const char* rulesName);
    void BindModuleTable();
    void PublishModuleTable();
    // Calls the module's function with the arguments already pushed, then empties the stack; with
    // `bracketed` the rules are on top of the race's recorder stack for the call.
    void CallModule(QV::CLuaStack& stack, const char* function, bool bracketed);
    // Pushes the module's field (nil when there is none); true when it is not nil.
    bool PushOption(QV::CLuaStack& stack, const char* field);
    void StoreChecksum(std::int32_t time);

    std::unique_ptr<QV::CLua> m_lua;
    std::string m_module;
    GameEventQueue m_events;
    std::size_t m_eventCursor = 0;
    IGameRules* m_race;            // not owned
    GameSetupData* m_parameters;   // not owned
    std::uint32_t m_randomState = 0;
    std::uint32_t m_baseSeed = 0;
    RecordedPropertySet m_ruleProperties;
    CGameRulesCallbacks m_callbacks;
    std::map<std::int32_t, ChecksumEntry> m_checksumHistory;
    std::int32_t m_aboutToStartTime = 0;
    std::int32_t m_introEndedTime = 0;
    std::vector<SpecialObject> m_specialObjects;
    bool m_resendMark = false;
};

// CAIVehicleManager: the AI's brain for a whole race. The player manager owns it (made and deleted with
// it) and hands it the race's players; it keeps one record per player that is not a trailer and every
// step runs, for all of them, the cycle sense, decide, act:
//
//   Update:  re-seed 0 -> every AI driver refreshed from its vehicle -> (after a set-up) the per-record
//            timers reset -> Sense each record -> powerups, police -> the game type's module decides ->
//            at most one path built -> Act each record (steer, throttle, handbrake, target speed)
//
// The behaviour states and sub-states are those of AIPlayerRecord.h; the decision routines shared by the
// modules (stuck detection, recovery, retaliation, opportunistic ramming, attacker assignment) are here,
// what differs between game types is the module's (IAIVehicleModule.h).
//
// Determinism: the generator is re-seeded with 0 at every step and the records are visited in player-id
// order ("map order"), so the draws of a step depend only on the step's inputs, never on where the
// players sit in memory. The record list in set-up order serves the path rotation.
//
// Ownership: the records belong to the players; the manager keeps pointers to them between its SetUp and
// its Clear (a player deleted meanwhile is forgotten first, Forget). The module is owned.
//
// Threads: the race's game update; no locks.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/maths/random/qv_Random.h"
#include "engine/maths/vector/qv_MathsTypes.h"
#include "game/ai/manager/AIPlayerRecord.h"
#include "game/ai/manager/IAIPlayer.h"

class IAIVehicleModule;

// What a police car of a vehicle type does: the attack state it chases in (6 charges, 7 attacks), how far
// off a target it gives up after its give-up time, and how far from home it may go.
struct AIPoliceParameters {
    std::int32_t attackState;
    float range;
    float homeRadius;
    std::int32_t giveUpMs;
};
// By the vehicle's type name, compared without regard to case: "squad_car", "enforcer", "super_enforcer"
// and any other.
AIPoliceParameters AIPolice_ParametersFor(const std::string& typeName);
// The powerup kind an AI holds down instead of firing once (a momentary powerup).
inline constexpr int kAIPowerupKind_Held = 4;

class CAIVehicleManager {
public:
    // The game type from the game set-up, lower-cased, and its module.
    explicit CAIVehicleManager(IAIPlayerSource* players);
    CAIVehicleManager(const CAIVehicleManager&) = delete;
    CAIVehicleManager& operator=(const CAIVehicleManager&) = delete;
    ~CAIVehicleManager();

    // ---- Life ----
    // When the race's players are ready (nothing in a networked race): a reset pending, one record per
    // player that is not a trailer (any earlier set-up's forgotten), then a fresh behaviour state for each
    // and the module's Begin.
    void SetUp();
    // Forgets every record.
    void Clear();
    // The step (see the top of this file); nothing in a networked race, without records, or when the
    // mechanics time has not advanced since the last step.
    void Update();
    // A player that goes during the race: its record and every reference to it (targets, rammers) go.
    void Forget(IAIPlayer* player);

    // ---- Records ----
    // In map order (player id, then set-up order), and in set-up order.
    const std::vector<AIPlayerRecord*>& GetRecords() const { return m_byId; }
    const std::vector<AIPlayerRecord*>& GetRecordList() const { return m_list; }
    // The player of the id among the records' players, or null.
    IAIPlayer* FindPlayer(std::int32_t id) const;
    // The record of the player, or null when the manager keeps none for it.
    AIPlayerRecord* FindRecord(const IAIPlayer* player) const;

    // ---- The steps of Update ----
    void Sense(AIPlayerRecord& record);
    // A local player sees the vehicle (it is in a local view's volume, within 100 of its camera, outside a
    // networked race), or a human player's vehicle is near: within 100 units in its horizontal plane and
    // -1 to 10 along its up axis.
    bool IsNearHuman(const AIPlayerRecord& record) const;
    static bool IsSeenByLocalPlayer(const qvV3& position);
    // The record has a driver and a path request, or attacks and 5 s of its sub-state just passed (which
    // sets request 1).
    bool NeedsPath(AIPlayerRecord& record);
    void RunPathRequest(AIPlayerRecord& record);
    void Act(AIPlayerRecord& record);
    // A police car's step (players of kind 4, before the module): the pursuit lights, then, unless the
    // state machine took the step, parked at home, chasing a suspect (a human faster than 42 mph within 50,
    // or one that touched it in the last 10 steps) and returning home when the chase goes too far or lasts
    // too long.
    void UpdatePolice(AIPlayerRecord& record);
    // An AI driver's powerup use (kinds 3 to 5, after Sense): the selected powerup fired when it is due, and
    // the next use 20 to 30 s later; a wrecked one only pushes its next use on.
    void UsePowerups(AIPlayerRecord& record);

    // ---- The modules' routines ----
    // The start of every module's decision: true (busy) when the state machine took the step itself
    // (controls disabled, wrecked, recovering, backing out, frozen, concussed, spastic).
    bool UpdateState(AIPlayerRecord& record);
    bool NeedsRecovery(const AIPlayerRecord& record) const;
    // About to back out again on its way to a point: the car moved since its last back-out began, less
    // than 30 s ago, and has stuck within 10 of where that one began (it is then put back on the route
    // instead). Not for police.
    bool IsStuckAgain(const AIPlayerRecord& record) const;
    // The record's car has not driven for kAIStrandedMs, or owes more than kAIStrandedDebtMs of driving.
    bool IsStranded(const AIPlayerRecord& record) const;
    // The target dropped when its vehicle is wrecked, an opportunistic target taken (when allowed), and
    // the attack's sub-state moved on.
    void UpdateAttack(AIPlayerRecord& record, bool allowOpportunistic);
    // A vehicle to ram from behind: a human's within 100 or a badly damaged AI's within 70 (while this one
    // is in good shape), ahead along its own heading and closed on at more than 30; the first in map order.
    IAIPlayer* FindOpportunisticTarget(const AIPlayerRecord& record) const;
    // The AI opponents (kind 3) not wrecked whose target is the player.
    int CountAttackers(const IAIPlayer* player) const;
    // Makes up to `count` AI opponents attack the first local player: the nearest idle or free one and the
    // strongest rammers.
    void AssignAttackers(int count);
    void DropTarget(AIPlayerRecord& record);
    // The driver heads for the point; the record has no target.
    void GoToPoint(AIPlayerRecord& record, const qvV3& point);
    void SetTarget(AIPlayerRecord& record, IAIPlayer* player);
    // A change of state or sub-state stores the value and the time; the same value changes nothing.
    void EnterState(AIPlayerRecord& record, std::int32_t state);
    void EnterSubState(AIPlayerRecord& record, std::int32_t subState);
    void Attack(AIPlayerRecord& record, IAIPlayer* player, std::int32_t subState, std::int32_t priority);
    // Rammed by a human this step (worst contact below -0.5) and not attacking: the rammer is attacked.
    void Retaliate(AIPlayerRecord& record);
    // The race's opportunistic timer is set and has run out since the race start.
    bool IsOpportunisticAllowed(std::int32_t now) const;
    // How many attackers a player may have from commands: 1 for an AI-driven player, 2 for a human.
    int GetAttackCap(const IAIPlayer* player) const;
    // Whether the time crossed a multiple of the period during the last mechanics step.
    static bool CrossedMultiple(std::int64_t time, std::int32_t period);

    // ---- State ----
    QV::Random& GetRandom() { return m_random; }
    std::int32_t GetRaceStart() const { return m_raceStart; }
    std::int32_t GetLastUpdate() const { return m_lastUpdate; }
    bool IsResetPending() const { return m_resetPending != 0; }
    const std::string& GetGameType() const { return m_gameType; }
    IAIVehicleModule* GetModule() const { return m_module.get(); }
    IAIPlayerSource* GetPlayerSource() const { return m_players; }

private:
    void ResetRecordTimers(std::int32_t now);
    void RotatePaths(std::int32_t now);
    void ActSpastic(AIPlayerRecord& record, std::int32_t now);
    void DrawSpasticSubState(AIPlayerRecord& record);
    void UpdateAttackSubState(AIPlayerRecord& record, std::int32_t now);
    void ReturnHome(AIPlayerRecord& record, const qvV3& home);
    IAIPlayer* FindSuspect(const AIPlayerRecord& record) const;
    void SchedulePowerup(AIPlayerRecord& record, std::int32_t now);
    void FirePowerup(AIPlayerRecord& record);

    IAIPlayerSource* m_players;  // the player manager; not owned
    std::int32_t m_lastUpdate = 0;
    std::vector<AIPlayerRecord*> m_byId;  // map order
    std::vector<AIPlayerRecord*> m_list;  // set-up order
    QV::Random m_random{0};
    std::string m_gameType;
    std::uint8_t m_resetPending = 0;
    std::int32_t m_raceStart = 0;
    std::unique_ptr<IAIVehicleModule> m_module;
};

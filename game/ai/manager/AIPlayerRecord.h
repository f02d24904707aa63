// AIPlayerRecord: what the AI manager keeps of one player: its behaviour state, the two commands the rules
// gave it this step, its recent positions and its pending path request. The player owns the record (it
// makes it with its vehicle); the manager fills it at its set-up and every step.
//
// AIBehaviourState: the behaviour state machine of one record (states and sub-states below), its timers,
// its target and what the step sensed.
//
// In memory only: the records hold their pointers as pointers.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/maths/vector/qv_MathsTypes.h"
#include "game/ai/drivers/AIPathSegment.h"

class CAIVehicleDriver;
class CAIVehicleManager;
class IAIPlayer;

// The rules' behaviour commands (the script table "AI_BEHAVIOURS").
enum AIBehaviourType : std::int32_t {
    kAIBehaviour_Null = 0,
    kAIBehaviour_Race = 1,
    kAIBehaviour_Attack = 2,
    kAIBehaviour_GoTarget = 3,
    kAIBehaviour_AvoidAllCars = 4,
};

struct AIBehaviourCommand {
    std::int32_t type = kAIBehaviour_Null;
    qvV3 position{};
    std::int32_t playerId = -1;  // -1: none
};

// The behaviour states, and what the manager's Act makes the driver do in each.
enum AIState : std::int32_t {
    kAIState_Idle = 0,            // everything 0
    kAIState_StartRequested = 1,  // becomes the launch at once
    kAIState_Launch = 2,          // full speed straight on
    kAIState_GoToCommand = 3,     // DriveToTarget (0)
    kAIState_GoToPointNear = 4,   // DriveToTarget (20)
    kAIState_GoToPoint = 5,       // DriveToTarget (0)
    kAIState_PoliceCharge = 6,    // sub-state 1: ChargeTarget; otherwise backs out
    kAIState_Attack = 7,          // by sub-state (below)
    kAIState_ReturnToStart = 8,   // DriveToTarget (20)
    kAIState_Frozen = 9,          // as idle
    kAIState_Spastic = 10,        // random steering, every 3 s
    kAIState_Recover = 11,        // put back on the route, then idle
    kAIState_BackOut = 12,        // full reverse straight back
    kAIState_Parked = 13,         // stopped with the handbrake
    kAIState_Boost = 14,          // full speed straight on with a double tap
    kAIState_Concussed = 15,      // as idle
};

// The sub-states of the attack: what the attacker does now.
enum AIAttackSubState : std::int32_t {
    kAIAttack_Ram = 1,           // DriveToTarget (50)
    kAIAttack_BackOff = 2,       // backs out
    kAIAttack_Approach = 3,      // DriveToTarget (50)
    kAIAttack_RamClosing = 4,    // DriveToTarget (50)
    kAIAttack_BackOffAfter = 5,  // backs out
    kAIAttack_Escape = 6,        // DriveToTarget (50)
    kAIAttack_Wait = 7,          // DriveToTarget (20), to the point it escaped to
    kAIAttack_Resumed = 8,       // DriveToTarget (50)
};

// The sub-states of the spastic state: 9 steers a little, 10 wildly, 11 reverses.
inline constexpr std::int32_t kAISpastic_Twitch = 9;
inline constexpr std::int32_t kAISpastic_Wild = 10;
inline constexpr std::int32_t kAISpastic_Reverse = 11;

// Why the record has its target (AIBehaviourState::priority).
inline constexpr std::int32_t kAIPriority_Opportunistic = 1;
inline constexpr std::int32_t kAIPriority_Retaliation = 2;
inline constexpr std::int32_t kAIPriority_Command = 4;
inline constexpr std::int32_t kAIPriority_Assigned = 8;

struct AIBehaviourState {
    std::int32_t state = kAIState_Idle;
    std::int32_t stateSince = 0;
    std::int32_t subState = 0;
    std::int32_t subStateSince = 0;
    std::int32_t lastMoving = 0;    // when the vehicle last moved (or stood in an idle state)
    std::int32_t lastDriving = 0;   // when the vehicle last drove: moving along the lap with a wheel on the ground
    std::int32_t drivingDebt = 0;   // ms owed for steps not driven, paid back at half rate by driving
    std::int32_t flag6Time = 0;     // ms for which the vehicle's state flag 6 has been set
    std::int32_t lastNearHuman = 0;
    std::int32_t lastRammed = 0;    // when a human last rammed it
    std::int32_t reserved = 0;
    std::int32_t priority = kAIPriority_Command;
    IAIPlayer* target = nullptr;
    IAIPlayer* previousTarget = nullptr;  // the target to resume after an escape
    float spasticSteer = 0.0f;
    std::int32_t nextPowerup = 0;
    std::int32_t powerupHold = 0;
    std::int32_t racePosition = 0;
    float attackFactor = 0.0f;
    float worstContact = 0.0f;  // the lowest contact value from a human in this step (0: none)
    IAIPlayer* rammer = nullptr;
    std::uint8_t wrecked = 0;
    std::uint8_t designatedRacer = 0;
    std::uint8_t raceLineMode = 0;
    qvV3 point{};  // the last command point stored
    // Where and when the last back-out began (backedOut: there was one).
    qvV3 backOutFrom{};
    std::int32_t backOutSince = 0;
    std::uint8_t backedOut = 0;
};

struct AIPlayerRecord {
    static constexpr int kHistorySize = 10;

    IAIPlayer* player = nullptr;
    CAIVehicleDriver* driver = nullptr;  // null for human players
    CAIVehicleManager* manager = nullptr;
    std::unique_ptr<AIBehaviourState> state;  // made by the manager's set-up
    AIBehaviourCommand commands[2];
    qvV3 history[kHistorySize] = {};
    int historyNext = 0;
    int historyCount = 0;
    std::int32_t pathRequest = 0;

    void ClearHistory() {
        historyNext = 0;
        historyCount = 0;
    }
    void AddHistory(const qvV3& position) {
        history[historyNext] = position;
        historyNext = (historyNext + 1) % kHistorySize;
        if (historyCount < kHistorySize) ++historyCount;
    }
    // The n-th newest position (0 the newest); n below the count.
    const qvV3& Recent(int n) const { return history[(historyNext - 1 - n + 2 * kHistorySize) % kHistorySize]; }
};

// The AI manager's behaviour state machine: the changes every module's decision starts with (launch,
// wreck, recovery, backing out of a jam, the conditions), the recovery test, and Act, which turns each
// state into driving.
#include "game/ai/manager/CAIVehicleManager.h"

#include <cmath>

#include "engine/system/time/qv_TimerMechanics.h"
#include "game/ai/drivers/CAIVehicleDriver.h"
#include "game/ai/manager/AIPlayerReads.h"
#include "game/ai/manager/IAIVehicleModule.h"
#include "game/rules/CConditionManager.h"
#include "game/ai/manager/AIManagerTuning.h"
#include "game/core/IAutomatedTasks.h"

namespace {

using namespace ai_maths;

// A stuck vehicle backs out for 3 s.
constexpr std::int32_t kQvBackOutMs = 3000;
// Recovery: 3 s under water while a human's car is not, 3 s upside down, 10 s without moving; not within
// 5 s of a human being near or 20 s of being rammed (unless still for 20 s); three kept positions closer
// together than (1 - damage) x 40.
constexpr std::int32_t kQvFlag6RecoverMs = 3000;
constexpr std::int32_t kQvNearHumanGraceMs = 5000;
constexpr std::int32_t kQvRammedGraceMs = 20000;
// The graces hold a recovery off, but not for good: a car that has not moved for this long (twice the still
// time) recovers whoever is near. Stuck on its side beside a human's car that stays where it is (a player
// who stopped, or a car stranded off the road), it would otherwise wait there for the rest of the race.
constexpr std::int32_t kQvGraceLimitMs = 20000;
constexpr std::int32_t kQvUpsideDownMs = 3000;
// A car that backs out, drives on and sticks again within 10 of where it began backing out, less than 30 s
// later, is held by something it cannot drive round.
constexpr float kQvBackOutAgainRadius = 10.0f;
constexpr std::int32_t kQvBackOutAgainMs = 30000;
constexpr std::int32_t kQvStillMs = 10000;
constexpr int kQvHistoryNeeded = 3;
constexpr float kQvHistorySpread = 40.0f;
// The spastic state draws anew every 3 s: the wild steering's range, the twitch's, full speed.
constexpr std::int32_t kQvSpasticPeriodMs = 3000;
constexpr float kQvWildSteer = 1.0f;
constexpr float kQvTwitchSteer = 0.25f;
constexpr float kQvFullSpeed = 10000.0f;
// The arrival radii of the driving states.
constexpr float kQvArriveAt = 0.0f;
constexpr float kQvArriveNear = 20.0f;
constexpr float kQvArriveAttack = 50.0f;

const char* const kQvFrozen = "FROZEN";
const char* const kQvConcussed = "CONCUSSED";
const char* const kQvSpastic = "SPASTIC";

bool ConditionOn(const CConditionManager* conditions, const CAIVehicleDriver* driver, const char* name) {
    return (conditions && conditions->TestForCondition(name)) || (driver && driver->IsStunned(name));
}

// The states that drive to a point (DriveToTarget without a target).
bool IsGoingToPoint(std::int32_t state) {
    return state == kAIState_GoToCommand || state == kAIState_GoToPointNear || state == kAIState_GoToPoint ||
           state == kAIState_ReturnToStart;
}

// The idle driving: everything still.
void Still(AIDriverState& state) {
    state.steer = 0.0f;
    state.throttle = 0.0f;
    state.handbrake = 0.0f;
    state.targetSpeed = 0.0f;
}

void Straight(CAIVehicleDriver& driver, float speed) {
    driver.GetState().steer = 0.0f;
    driver.SetTargetSpeed(speed);
}

}  // namespace

void CAIVehicleManager::EnterState(AIPlayerRecord& record, std::int32_t state) {
    AIBehaviourState& s = *record.state;
    if (s.state == state) return;
    s.state = state;
    s.stateSince = qv_Time_GetMechanicsMs();
}

void CAIVehicleManager::EnterSubState(AIPlayerRecord& record, std::int32_t subState) {
    AIBehaviourState& s = *record.state;
    if (s.subState == subState) return;
    s.subState = subState;
    s.subStateSince = qv_Time_GetMechanicsMs();
}

void CAIVehicleManager::DrawSpasticSubState(AIPlayerRecord& record) {
    EnterSubState(record, kAISpastic_Twitch - 1 + m_random.GetInt(1, 3));
}

bool CAIVehicleManager::UpdateState(AIPlayerRecord& record) {
    AIBehaviourState& state = *record.state;
    CVehicle* vehicle = record.player->GetVehicle();
    const std::int32_t now = qv_Time_GetMechanicsMs();
    if (vehicle && vehicle->HasFlag(kAIControlsDisabledFlag)) return true;
    if (state.state == kAIState_StartRequested) EnterState(record, kAIState_Launch);
    if (state.state == kAIState_Launch && m_module && now - state.stateSince > m_module->LaunchTime()) {
        EnterState(record, kAIState_Idle);
    }
    if (state.wrecked) {
        EnterState(record, kAIState_Idle);
        return true;
    }
    if (NeedsRecovery(record)) {
        EnterState(record, kAIState_Recover);
        return true;
    }
    if (now - state.lastMoving > kAIStuckMs && state.state != kAIState_BackOut) {
        if (IsStuckAgain(record)) {
            EnterState(record, kAIState_Recover);
            return true;
        }
        state.backOutFrom = ai_reads::Position(record.player);
        state.backOutSince = now;
        state.backedOut = 1;
        EnterState(record, kAIState_BackOut);
    }
    if (state.state == kAIState_BackOut) {
        if (now - state.stateSince <= kQvBackOutMs) return true;
        EnterState(record, kAIState_Idle);
    }
    const CConditionManager* conditions = m_players ? m_players->GetAIConditions() : nullptr;
    const bool frozen = ConditionOn(conditions, record.driver, kQvFrozen);
    const bool concussed = ConditionOn(conditions, record.driver, kQvConcussed);
    const bool spastic = ConditionOn(conditions, record.driver, kQvSpastic);
    if ((state.state == kAIState_Frozen && !frozen) || (state.state == kAIState_Concussed && !concussed) ||
        (state.state == kAIState_Spastic && !spastic)) {
        EnterState(record, kAIState_Idle);
    }
    if (frozen) {
        EnterState(record, kAIState_Frozen);
        return true;
    }
    if (concussed) {
        EnterState(record, kAIState_Concussed);
        return true;
    }
    if (!spastic) return false;
    DrawSpasticSubState(record);
    EnterState(record, kAIState_Spastic);
    return true;
}

bool CAIVehicleManager::NeedsRecovery(const AIPlayerRecord& record) const {
    // While an automation task drives, any kind recovers.
    const int kind = record.player->GetPlayerKind();
    if (!AIPlayer_IsAIDriven(kind) && !AutomatedTasks_AIDrives()) return false;
    // A vehicle the game is placing is being put somewhere already.
    if (const CVehicle* placed = record.player->GetVehicle(); placed && placed->IsBeingPlaced()) return false;
    const AIBehaviourState& state = *record.state;
    qvM34 pose{};
    const bool posed = ai_reads::Pose(record.player, &pose);
    // A frozen or stunned driver waits, but a stun (each hit while tipped over adds to it) does not keep
    // a car on its side or roof there: the stun goes on after the car is back on the route.
    if ((state.state == kAIState_Frozen || state.state == kAIState_Concussed) && !(posed && pose.m[1][1] < kAITippedUpY)) {
        return false;
    }
    const std::int32_t now = qv_Time_GetMechanicsMs();
    if (state.flag6Time > kQvFlag6RecoverMs) {
        for (const AIPlayerRecord* other : m_byId) {
            if (!AIPlayer_IsHuman(other->player->GetPlayerKind())) continue;
            const CVehicle* vehicle = other->player->GetVehicle();
            if (vehicle && !vehicle->HasFlag(kAIFlag6)) return true;
        }
    }
    const bool graced = now - state.lastNearHuman < kQvNearHumanGraceMs || now - state.lastRammed < kQvRammedGraceMs;
    if (graced && !(now - state.lastMoving > kQvGraceLimitMs)) return false;
    if (record.historyCount >= kQvHistoryNeeded && state.state != kAIState_Parked) {
        qvV3 low = record.Recent(0);
        qvV3 high = low;
        for (int n = 1; n < kQvHistoryNeeded; ++n) {
            const qvV3& p = record.Recent(n);
            low = {std::fmin(low.x, p.x), std::fmin(low.y, p.y), std::fmin(low.z, p.z)};
            high = {std::fmax(high.x, p.x), std::fmax(high.y, p.y), std::fmax(high.z, p.z)};
        }
        if (Length(Sub(high, low)) < (1.0f - ai_reads::DamageFraction(record.player)) * kQvHistorySpread) return true;
    }
    const bool upsideDown = posed && pose.m[1][1] < 0.0f;
    const std::int32_t still = now - state.lastMoving;
    if (kind == kVehiclePlayer_Police) return upsideDown && still > kQvUpsideDownMs;
    return (upsideDown && still > kQvUpsideDownMs) || still > kQvStillMs;
}

bool CAIVehicleManager::IsStuckAgain(const AIPlayerRecord& record) const {
    const AIBehaviourState& state = *record.state;
    const int kind = record.player->GetPlayerKind();
    // Police back out of their jams and go home; a vehicle the game is placing is being put somewhere.
    if (kind == kVehiclePlayer_Police || (!AIPlayer_IsAIDriven(kind) && !AutomatedTasks_AIDrives())) return false;
    // Only on its way to a point: an attacker stuck against its target is where it means to be.
    if (!IsGoingToPoint(state.state)) return false;
    if (const CVehicle* placed = record.player->GetVehicle(); placed && placed->IsBeingPlaced()) return false;
    // It moved since the last back-out began (a car that never moves is the still time's to recover), and
    // stuck again where that one began. Off the road behind a barrier, heading straight for a goal on the
    // other side of it, a car backed out and ran into the barrier again for the rest of the race; near a
    // human's car, whose graces hold the other recoveries off.
    if (!state.backedOut || !(state.lastMoving > state.backOutSince)) return false;
    if (qv_Time_GetMechanicsMs() - state.backOutSince >= kQvBackOutAgainMs) return false;
    return DistanceSquared(ai_reads::Position(record.player), state.backOutFrom) < kQvBackOutAgainRadius * kQvBackOutAgainRadius;
}

void CAIVehicleManager::Act(AIPlayerRecord& record) {
    CAIVehicleDriver* driver = record.driver;
    if (!driver) return;
    AIBehaviourState& state = *record.state;
    const std::int32_t now = qv_Time_GetMechanicsMs();
    if (state.state == kAIState_StartRequested) EnterState(record, kAIState_Launch);
    switch (state.state) {
        case kAIState_Idle:
        case kAIState_Frozen:
        case kAIState_Concussed:
            Still(driver->GetState());
            break;
        case kAIState_Launch:
            Straight(*driver, kQvFullSpeed);
            break;
        case kAIState_GoToCommand:
        case kAIState_GoToPoint:
            driver->DriveToTarget(kQvArriveAt);
            break;
        case kAIState_GoToPointNear:
        case kAIState_ReturnToStart:
            driver->DriveToTarget(kQvArriveNear);
            break;
        case kAIState_PoliceCharge:
            if (state.subState == kAIAttack_Ram) {
                driver->ChargeTarget();
            } else {
                Straight(*driver, -kQvFullSpeed);
            }
            break;
        case kAIState_Attack:
            switch (state.subState) {
                case kAIAttack_BackOff:
                case kAIAttack_BackOffAfter:
                    Straight(*driver, -kQvFullSpeed);
                    break;
                case kAIAttack_Wait:
                    driver->DriveToTarget(kQvArriveNear);
                    break;
                case kAIAttack_Ram:
                case kAIAttack_Approach:
                case kAIAttack_RamClosing:
                case kAIAttack_Escape:
                case kAIAttack_Resumed:
                    driver->DriveToTarget(kQvArriveAttack);
                    break;
                default:
                    break;
            }
            break;
        case kAIState_Spastic:
            ActSpastic(record, now);
            break;
        case kAIState_Recover:
            driver->RecoverToRoute();
            record.ClearHistory();
            state.flag6Time = 0;
            state.lastMoving = now;
            EnterState(record, kAIState_Idle);
            break;
        case kAIState_BackOut:
            Straight(*driver, -kQvFullSpeed);
            break;
        case kAIState_Parked:
            Straight(*driver, 0.0f);
            // The handbrake after the throttle rule: parked, the throttle stays off.
            driver->GetState().handbrake = 1.0f;
            break;
        case kAIState_Boost:
            Straight(*driver, kQvFullSpeed);
            driver->GetState().doubleTap = 1;
            break;
        default:
            break;
    }
}

void CAIVehicleManager::ActSpastic(AIPlayerRecord& record, std::int32_t now) {
    AIBehaviourState& state = *record.state;
    // Between the draws the controls stay as they were.
    if (!CrossedMultiple(static_cast<std::int64_t>(now) - state.stateSince, kQvSpasticPeriodMs)) return;
    DrawSpasticSubState(record);
    const float range = state.subState == kAISpastic_Wild ? kQvWildSteer : kQvTwitchSteer;
    state.spasticSteer = QV::Random::GetFloat(&m_random, -range, range);
    record.driver->SetTargetSpeed(state.subState == kAISpastic_Reverse ? -kQvFullSpeed : kQvFullSpeed);
    record.driver->GetState().steer = state.spasticSteer;
}

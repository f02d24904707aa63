// The AI manager's attack routines: targets and points, retaliation, opportunistic ramming, the attack's
// sub-states, and the assignment of attackers to the first local player.
#include "game/ai/manager/CAIVehicleManager.h"

#include <cmath>
#include <limits>

#include "engine/system/diag/qv_Assert.h"
#include "engine/system/time/qv_TimerMechanics.h"
#include "game/ai/drivers/CAIVehicleDriver.h"
#include "game/ai/manager/AIManagerTuning.h"
#include "game/ai/manager/AIPlayerReads.h"
#include "game/core/race/ICurrentRace.h"
#include "game/core/race/RaceBalancingValues.h"
#include "game/core/targets/IAITarget.h"
#include "game/core/IAutomatedTasks.h"

namespace {

using namespace ai_maths;

// Retaliation: a human's contact below this is a ram.
constexpr float kQvRammed = -0.5f;
// Opportunistic ramming: a human's vehicle within 100, a badly damaged AI's (above 0.7) within 70 while
// this one is in good shape (below 0.3); ahead along its heading within a cone of 0.7, closed on at more
// than 30.
constexpr float kQvHumanReach = 100.0f;
constexpr float kQvWeakReach = 70.0f;
constexpr float kQvGoodShape = 0.3f;
constexpr float kQvBadShape = 0.7f;
// The sideways offset allowed for each unit ahead, not an angle: a vehicle 40 ahead may lie less
// than 28 to either side.
constexpr float kQvAheadCone = 0.7f;
constexpr float kQvClosingSpeed = 30.0f;
// The attack's sub-states: a contact rate above 60 % of the last 3 s is hitting; their times.
constexpr std::int32_t kQvContactWindowMs = 3000;
constexpr float kQvHitting = 60.0f;
constexpr std::int32_t kQvRamLimitMs = 20000;
constexpr std::int32_t kQvBackOffMs = 1000;
constexpr float kQvCloseIn = 100.0f;
constexpr std::int32_t kQvApproachLimitMs = 40000;
constexpr std::int32_t kQvWaitMs = 5000;
constexpr std::int32_t kQvEngageLimitMs = 15000;
// Ramming strength: mass x (resilience x 0.5 + attack).
constexpr float kQvResilienceShare = 0.5f;

// Drops the height, so that the distances AssignAttackers compares lie in the ground plane and a
// car on a bridge above the quarry counts as near.
qvV3 Flattened(const qvV3& v) { return {v.x, 0.0f, v.z}; }

// Null when there is no current race, so callers must test the result before reading a value.
const RaceBalancingValues* RaceValues() {
    const ICurrentRace* race = ICurrentRace::Get();
    return race ? &race->GetBalancingValues() : nullptr;
}

// Only ranks candidates against each other. A mass of 1500 with an intake factor of 1.0 and an
// output factor of 1.2 gives 1500 x (0.5 + 1.2) = 2550; without a vehicle or a body the strength
// is 0, which still leaves the car a candidate.
float RammingStrength(IAIPlayer* player) {
    CVehicle* vehicle = player->GetVehicle();
    const qvDynSimpleObject* body = ai_reads::Body(player);
    if (!vehicle || !body) return 0.0f;
    return body->mass * (kQvResilienceShare * vehicle->GetDamageIntakeFactor(true) + vehicle->GetDamageOutputFactor());
}

}  // namespace

// ---- Targets and points ----------------------------------------------------------------------------------

void CAIVehicleManager::SetTarget(AIPlayerRecord& record, IAIPlayer* player) {
    // The record holds the player and the driver holds that player's AI target. Both are set here
    // together, because the decisions read the first and the contact rate goes by the driver's own
    // state.
    record.state->target = player;
    if (record.driver) record.driver->SetTarget(player ? player->GetAITarget() : nullptr);
}

void CAIVehicleManager::GoToPoint(AIPlayerRecord& record, const qvV3& point) {
    // Only the target goes; state and sub-state stay, so an attack can send its car to a point and
    // still be an attack.
    record.state->target = nullptr;
    if (record.driver) record.driver->GoToPoint(point);
}

void CAIVehicleManager::Attack(AIPlayerRecord& record, IAIPlayer* player, std::int32_t subState, std::int32_t priority) {
    SetTarget(record, player);
    EnterState(record, kAIState_Attack);
    EnterSubState(record, subState);
    record.state->priority = priority;
}

void CAIVehicleManager::DropTarget(AIPlayerRecord& record) {
    // Only an attack falls back to idle. A record in any other state, as when Forget removes its
    // target's player, loses the target and keeps its state.
    if (record.state->state == kAIState_Attack) {
        EnterState(record, kAIState_Idle);
        EnterSubState(record, 0);
    }
    SetTarget(record, nullptr);
}

void CAIVehicleManager::Retaliate(AIPlayerRecord& record) {
    const AIBehaviourState& state = *record.state;
    // Contact values are negative and harder as they fall: -0.8 is answered, -0.3 is not. Sense
    // resets the contact and the rammer on every step, so this must run after it to see this
    // step's ram.
    if (state.state != kAIState_Attack && state.worstContact < kQvRammed && state.rammer) {
        Attack(record, state.rammer, kAIAttack_RamClosing, kAIPriority_Retaliation);
    }
}

bool CAIVehicleManager::IsOpportunisticAllowed(std::int32_t now) const {
    const RaceBalancingValues* values = RaceValues();
    // A timer of zero switches opportunistic ramming off; it does not mean "from the start".
    if (!values || values->aiOpportunisticTimerMs == 0.0f) return false;
    return static_cast<float>(now - m_raceStart) > values->aiOpportunisticTimerMs;
}

int CAIVehicleManager::GetAttackCap(const IAIPlayer* player) const {
    QV_ASSERT_MSG(player, "GetAttackCap needs its player");
    // The condition groups as (AI-driven or automation) ? 1 : 2, so while an automation task
    // drives, human players get the cap of 1 too.
    return AIPlayer_IsAIDriven(player->GetPlayerKind()) || AutomatedTasks_AIDrives() ? 1 : 2;
}

int CAIVehicleManager::CountAttackers(const IAIPlayer* player) const {
    int count = 0;
    // Goes by the target alone, whatever the state. An attacker in its Wait sub-state has no
    // target and is not counted.
    for (const AIPlayerRecord* record : m_byId) {
        if (record->player->GetPlayerKind() == kVehiclePlayer_Computer && !ai_reads::IsWrecked(*record) &&
            record->state->target == player) {
            ++count;
        }
    }
    return count;
}

// ---- Attacking ------------------------------------------------------------------------------------------

void CAIVehicleManager::UpdateAttack(AIPlayerRecord& record, bool allowOpportunistic) {
    AIBehaviourState& state = *record.state;
    if (state.target) {
        const AIPlayerRecord* target = FindRecord(state.target);
        // A stranded target ends only an assigned attack; retaliation and chance rams go on
        // against it. A target without a record here is kept.
        if (target && (ai_reads::IsWrecked(*target) || (state.priority == kAIPriority_Assigned && IsStranded(*target)))) {
            DropTarget(record);
        }
    }
    // The state is read afresh through the reference, so a record that has just dropped its target
    // can take a chance victim in the same step.
    if (state.state != kAIState_Attack && allowOpportunistic) {
        if (IAIPlayer* victim = FindOpportunisticTarget(record)) {
            Attack(record, victim, kAIAttack_RamClosing, kAIPriority_Opportunistic);
        }
    }
    if (state.state == kAIState_Attack) UpdateAttackSubState(record, qv_Time_GetMechanicsMs());
}

void CAIVehicleManager::UpdateAttackSubState(AIPlayerRecord& record, std::int32_t now) {
    AIBehaviourState& state = *record.state;
    const std::int32_t inSubState = now - state.subStateSince;
    // Taken from the driver, not from the record. Without a driver or a target player the contact
    // stays 0, and the sub-states then move on by time, distance or being stuck.
    const IGameRulesPlayer* targetPlayer = record.driver ? record.driver->GetState().targetPlayer : nullptr;
    // The share of the last 3 s spent touching the target (none without a player to touch).
    const float contact = targetPlayer ? record.driver->GetContactRate(targetPlayer, kQvContactWindowMs) : 0.0f;
    switch (state.subState) {
        case kAIAttack_Ram:
            // Backs off after a good hit, and also when the car has stopped moving against
            // something, then comes back for another run.
            if (contact > kQvHitting || now - state.lastMoving > kAIStuckMs) {
                EnterSubState(record, kAIAttack_BackOff);
            } else if (now - state.stateSince > kQvRamLimitMs) {
                // The limit counts from the start of the attack state, so the turns of Ram and
                // BackOff do not renew it. It is tested only in Ram, on a step that neither hits
                // nor is stuck.
                DropTarget(record);
            }
            break;
        case kAIAttack_BackOff:
            if (inSubState > kQvBackOffMs) EnterSubState(record, kAIAttack_Ram);
            break;
        case kAIAttack_Approach:
            if (state.target && DistanceSquared(ai_reads::Position(record.player), ai_reads::Position(state.target)) <
                                    kQvCloseIn * kQvCloseIn) {
                EnterSubState(record, kAIAttack_RamClosing);
            } else if (inSubState > kQvApproachLimitMs) {
                DropTarget(record);
            }
            break;
        case kAIAttack_BackOffAfter:
            if (inSubState > kQvBackOffMs) EnterSubState(record, kAIAttack_Escape);
            break;
        case kAIAttack_Wait:
            if (inSubState > kQvWaitMs) {
                // Forget clears the previous target if its player has left; the record then
                // resumes with none and runs into the engage limit.
                SetTarget(record, state.previousTarget);
                EnterSubState(record, kAIAttack_Resumed);
            }
            break;
        case kAIAttack_RamClosing:
        case kAIAttack_Escape:
        case kAIAttack_Resumed:
            // The limit is tested before the contact and starts anew with each sub-state. A full
            // attack runs RamClosing, a hit, BackOffAfter for 1 s, Escape, a hit, Wait for 5 s,
            // Resumed, and ends at the next hit.
            if (inSubState > kQvEngageLimitMs) {
                DropTarget(record);
            } else if (contact > kQvHitting) {
                if (state.subState == kAIAttack_RamClosing) {
                    // A chance target is not worth backing off for.
                    if (state.priority == kAIPriority_Opportunistic) {
                        DropTarget(record);
                    } else {
                        EnterSubState(record, kAIAttack_BackOffAfter);
                    }
                } else if (state.subState == kAIAttack_Escape) {
                    // Away to a random destination, to come back for the target after a while.
                    state.previousTarget = state.target;
                    // The target has to be saved before this call, which clears it. The draw comes
                    // from the manager's generator, so its result depends on how many draws were
                    // made earlier in the step.
                    if (record.driver) GoToPoint(record, record.driver->PickRandomDestination(m_random));
                    EnterSubState(record, kAIAttack_Wait);
                    // NeedsPath does not replan in the Wait sub-state by itself, so the route to
                    // the new destination has to be requested here.
                    record.pathRequest = kAIPathRequest_Route;
                } else {
                    DropTarget(record);
                }
            }
            break;
        default:
            break;
    }
}

IAIPlayer* CAIVehicleManager::FindOpportunisticTarget(const AIPlayerRecord& record) const {
    const qvV3 position = ai_reads::Position(record.player);
    const qvV3 velocity = ai_reads::Velocity(record.player);
    const float damage = ai_reads::DamageFraction(record.player);
    // The first match in map order wins, not the nearest one, which keeps the choice repeatable.
    for (const AIPlayerRecord* other : m_byId) {
        if (other == &record || ai_reads::IsWrecked(*other)) continue;
        qvM34 pose{};
        if (!ai_reads::Pose(other->player, &pose)) continue;
        const qvV3 d = Sub(Row(pose, 3), position);
        const float distanceSquared = Dot(d, d);
        const bool human = AIPlayer_IsHuman(other->player->GetPlayerKind());
        // A human qualifies by distance alone; the damage of both cars matters only for an AI
        // victim.
        const bool qualifies = human ? distanceSquared < kQvHumanReach * kQvHumanReach
                                     : distanceSquared < kQvWeakReach * kQvWeakReach && damage < kQvGoodShape &&
                                           ai_reads::DamageFraction(other->player) > kQvBadShape;
        if (!qualifies) continue;
        // From behind it, along its own heading, closing on it.
        const qvV3 z = Row(pose, 2);
        // Measured along the victim's forward axis: a positive value means this car is behind it,
        // whichever way this car points.
        const float ahead = Dot(d, z);
        if (!(ahead > 0.0f) || !(std::fabs(Dot(d, Row(pose, 0))) < kQvAheadCone * ahead)) continue;
        // Both speeds are taken along the victim's heading: 60 against 25 closes at 35 and passes,
        // 60 against 35 closes at 25 and does not.
        if (!(Dot(velocity, z) > 0.0f) || !(Dot(Sub(velocity, ai_reads::Velocity(other->player)), z) > kQvClosingSpeed)) continue;
        return other->player;
    }
    return nullptr;
}

void CAIVehicleManager::AssignAttackers(int count) {
    if (AutomatedTasks_AIDrives()) return;
    IAIPlayer* quarry = m_players ? m_players->GetFirstLocalPlayer() : nullptr;
    if (!quarry) return;
    // UpdateAttack drops assigned attacks on a stranded target, so assigning them here would only
    // start attacks that end again at once.
    if (const AIPlayerRecord* hunted = FindRecord(quarry); hunted && IsStranded(*hunted)) return;
    int attacking = 0;
    for (const AIPlayerRecord* record : m_byId) {
        const bool aiDriven = !record->player || AIPlayer_IsAIDriven(record->player->GetPlayerKind());
        // Attackers of the quarry count whatever started their attack, so a retaliating car fills
        // one of the places asked for.
        if (aiDriven && record->state->state == kAIState_Attack && record->state->target == quarry && !ai_reads::IsWrecked(*record)) {
            ++attacking;
        }
    }
    if (attacking >= count) return;
    int need = count - attacking;
    const qvV3 at = Flattened(ai_reads::Position(quarry));
    AIPlayerRecord* nearest = nullptr;
    float nearestSquared = std::numeric_limits<float>::max();
    AIPlayerRecord* strongest[2] = {nullptr, nullptr};
    float strength[2] = {0.0f, 0.0f};
    for (AIPlayerRecord* record : m_byId) {
        if (record->player->GetPlayerKind() != kVehiclePlayer_Computer || ai_reads::IsWrecked(*record)) continue;
        const AIBehaviourState& state = *record->state;
        const bool free = state.state == kAIState_Idle || state.state == kAIState_GoToCommand ||
                          state.state == kAIState_GoToPointNear || state.state == kAIState_GoToPoint;
        // A car busy with a non-human target may be called away from it; one already attacking a
        // human is left alone.
        const bool elsewhere = state.state == kAIState_Attack && state.target && !AIPlayer_IsHuman(state.target->GetPlayerKind());
        if (!free && !elsewhere) continue;
        const float squared = DistanceSquared(Flattened(ai_reads::Position(record->player)), at);
        // The strict comparison leaves a tie with the earlier record in map order.
        if (squared < nearestSquared) {
            nearestSquared = squared;
            nearest = record;
        }
        const float ramming = RammingStrength(record->player);
        if (!strongest[0] || ramming > strength[0]) {
            // The old leader moves to second place before it is overwritten. Strengths of 900,
            // 1200 and 1000 in turn leave 1200 and 1000.
            strongest[1] = strongest[0];
            strength[1] = strength[0];
            strongest[0] = record;
            strength[0] = ramming;
        } else if (!strongest[1] || ramming > strength[1]) {
            strongest[1] = record;
            strength[1] = ramming;
        }
    }
    if (!nearest) return;
    Attack(*nearest, quarry, kAIAttack_Approach, kAIPriority_Assigned);
    --need;
    // The nearest car has taken one place, so a count short by one ends here. With at most two
    // strong rammers after it, a call adds no more than three attackers.
    for (int i = 0; i < 2 && i < need; ++i) {
        if (strongest[i] && strongest[i] != nearest) Attack(*strongest[i], quarry, kAIAttack_Approach, kAIPriority_Assigned);
    }
}

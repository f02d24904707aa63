/*
 * Turns the rule commands of each record that is not police into a state, a target and a path
 * request, once per update. Begin fixes the driving mode, and Update then runs UpdateRecord over
 * the manager's records before it considers assigned attackers. Within a record the order matters:
 * the manager's own state handling may end the step, then retaliation and attacks run, and the
 * commands come last. Everything that lasts between steps, apart from the mode, lives in the
 * manager's records.
 */
#include "game/ai/modules/CAIVehicleModuleChase.h"

#include <strings.h>

#include "engine/system/diag/qv_Assert.h"

#include "game/ai/manager/AIManagerTuning.h"
#include "game/ai/manager/AIPlayerReads.h"
#include "game/ai/manager/CAIVehicleManager.h"

namespace {

using namespace ai_maths;

// The mode values are the state ids themselves: UpdateRecord passes m_mode to EnterState and
// compares it with the record's state, so neither can be renumbered on its own.
constexpr std::int32_t kQvCheckpointMode = kAIState_GoToPoint;
constexpr std::int32_t kQvPedChaseMode = kAIState_GoToPointNear;

}  // namespace

void CAIVehicleModuleChase::Begin(const std::string& gameType) {
    m_mode = strcasecmp(gameType.c_str(), "checkpoint_rush") == 0 ? kQvCheckpointMode : kQvPedChaseMode;
}

void CAIVehicleModuleChase::Update(std::int32_t now) {
    QV_ASSERT_MSG(m_manager, "a module runs under the manager that made it");
    for (AIPlayerRecord* record : m_manager->GetRecords()) {
        if (record->player->GetPlayerKind() != kVehiclePlayer_Police) UpdateRecord(*record, now);
    }
    // This stays true for the rest of the race, so AssignAttackers is called on every later step,
    // not once.
    if (now - m_manager->GetRaceStart() >= kAIAssignAttackerAfterMs) m_manager->AssignAttackers(1);
}

void CAIVehicleModuleChase::UpdateRecord(AIPlayerRecord& record, std::int32_t now) {
    CAIVehicleManager& manager = *m_manager;
    if (manager.UpdateState(record)) return;
    manager.Retaliate(record);
    manager.UpdateAttack(record, manager.IsOpportunisticAllowed(now));
    // The commands, the second overriding the first.
    bool hasPoint = false;
    qvV3 point{};
    IAIPlayer* quarry = nullptr;
    for (const AIBehaviourCommand& command : record.commands) {
        if (command.type == kAIBehaviour_GoTarget) {
            if (command.playerId >= 0) {
                IAIPlayer* player = manager.FindPlayer(command.playerId);
                // A named player that is missing or has no body also clears a point set by an
                // earlier command. With a position in the first command and a missing player in
                // the second, the AI ends with no point and idles.
                hasPoint = player && ai_reads::Body(player);
                if (hasPoint) point = ai_reads::Position(player);
            } else {
                hasPoint = true;
                point = command.position;
            }
        } else if (command.type == kAIBehaviour_Attack) {
            quarry = manager.FindPlayer(command.playerId);
        }
    }
    AIBehaviourState& state = *record.state;
    if (quarry && state.state != kAIState_Attack && manager.CountAttackers(quarry) < manager.GetAttackCap(quarry)) {
        manager.Attack(record, quarry, kAIAttack_Approach, kAIPriority_Command);
    }
    // A chase AI acts only while the rules give it somewhere to go: without a point it idles, whatever it
    // was about to attack (the target stays with it).
    if (!hasPoint) {
        manager.EnterState(record, kAIState_Idle);
        return;
    }
    if (state.state == kAIState_Idle) {
        IAIPlayer* victim = manager.FindOpportunisticTarget(record);
        const qvV3 at = ai_reads::Position(record.player);
        // Squared distances suffice for the comparison: a victim 30 away and a point 40 away give
        // 900 < 1600, so the victim is attacked. On a tie the AI drives to the point.
        if (victim && DistanceSquared(ai_reads::Position(victim), at) < DistanceSquared(point, at)) {
            manager.Attack(record, victim, kAIAttack_Approach, kAIPriority_Command);
        } else {
            manager.EnterState(record, m_mode);
        }
    }
    if (state.state == m_mode) {
        manager.GoToPoint(record, point);
        // The goal point is refreshed on every step, but a path is requested only when the time
        // since the state began crosses a multiple of kAIReplanMs. Widening before the subtraction
        // keeps it from overflowing 32 bits.
        if (CAIVehicleManager::CrossedMultiple(static_cast<std::int64_t>(now) - state.stateSince, kAIReplanMs)) {
            record.pathRequest = m_mode == kQvCheckpointMode ? kAIPathRequest_RouteToNode : kAIPathRequest_Route;
        }
    }
}

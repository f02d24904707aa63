/*
 * Splits the AIs that are not police into a fox that drives to destinations and hounds that
 * attack, purely from the commands of each step. UpdateRecord reads the commands before the
 * manager's state handling, because that may end the step and the fox must be known regardless.
 * The fox is shared by all records through m_fox and lasts until another record gets the command
 * or Begin clears it.
 */
#include "game/ai/modules/CAIVehicleModuleFox.h"

#include "engine/system/diag/qv_Assert.h"

#include "game/ai/drivers/CAIVehicleDriver.h"
#include "game/ai/manager/AIManagerTuning.h"
#include "game/ai/manager/AIPlayerReads.h"
#include "game/ai/manager/CAIVehicleManager.h"

void CAIVehicleModuleFox::Update(std::int32_t now) {
    QV_ASSERT_MSG(m_manager, "a module runs under the manager that made it");
    for (AIPlayerRecord* record : m_manager->GetRecords()) {
        if (record->player->GetPlayerKind() != kVehiclePlayer_Police) UpdateRecord(*record, now);
    }
    if (now - m_manager->GetRaceStart() >= kAIAssignAttackerAfterMs) m_manager->AssignAttackers(1);
}

void CAIVehicleModuleFox::UpdateRecord(AIPlayerRecord& record, std::int32_t now) {
    CAIVehicleManager& manager = *m_manager;
    // The commands first: they say who is the fox.
    bool hasPoint = false;
    qvV3 point{};
    IAIPlayer* quarry = nullptr;
    for (const AIBehaviourCommand& command : record.commands) {
        if (command.type == kAIBehaviour_Attack && command.playerId >= 0) {
            quarry = manager.FindPlayer(command.playerId);
        } else if (command.type == kAIBehaviour_AvoidAllCars) {
            m_fox = record.player;
            // An AI without a driver still becomes the fox but gets no destination, so it falls
            // through to its quarry or to idle below.
            if (record.driver) {
                hasPoint = true;
                point = record.driver->PickRandomDestination(manager.GetRandom());
            }
        }
    }
    if (manager.UpdateState(record)) return;
    // The fox never rams opportunistically. Records handled before a newly named fox still compare
    // with the previous one during that step.
    manager.UpdateAttack(record, manager.IsOpportunisticAllowed(now) && record.player != m_fox);
    AIBehaviourState& state = *record.state;
    // A destination outranks a quarry when both commands are present. With neither, the target is
    // dropped as well as the state set to idle, so no old target lingers.
    if (hasPoint) {
        manager.DropTarget(record);
        manager.EnterState(record, kAIState_GoToPointNear);
    } else if (quarry) {
        manager.Attack(record, quarry, kAIAttack_Approach, kAIPriority_Command);
    } else {
        manager.DropTarget(record);
        manager.EnterState(record, kAIState_Idle);
    }
    if (state.state == kAIState_GoToPointNear && hasPoint) {
        manager.GoToPoint(record, point);
        if (CAIVehicleManager::CrossedMultiple(static_cast<std::int64_t>(now) - state.stateSince, kAIReplanMs)) {
            record.pathRequest = kAIPathRequest_Route;
        }
    }
}

/*
 * Steers each AI that is not police along its race command and starts the attacks its commands ask
 * for. Begin resets the per-record race fields and, in the classic type, marks at most one
 * designated racer; Update then runs every record and afterwards checks the attackers timer.
 * UpdateRecord works through the manager's state handling, retaliation and attacks before the
 * commands, and hands over a new point only on the replan clock or when the point has moved. The
 * designated racer's switch to the race line is kept in the record's state.
 */
#include "game/ai/modules/CAIVehicleModuleClassic.h"

#include <strings.h>

#include "engine/system/diag/qv_Assert.h"

#include "game/ai/manager/AIManagerTuning.h"
#include "game/ai/manager/AIPlayerReads.h"
#include "game/ai/manager/CAIVehicleManager.h"
#include "game/core/race/ICurrentRace.h"
#include "game/core/race/RaceBalancingValues.h"
#include "game/core/IAutomatedTasks.h"

namespace {

using namespace ai_maths;

// The designated racer takes the race line once no human has been near for 5 s.
constexpr std::int32_t kQvRaceLineAfterMs = 5000;
// Between the 5 s of the clock, a point that moved more than 5 is taken at once.
constexpr float kQvPointMoved = 5.0f;

}  // namespace

void CAIVehicleModuleClassic::Begin(const std::string& gameType) {
    QV_ASSERT_MSG(m_manager, "a module runs under the manager that made it");
    m_classic = strcasecmp(gameType.c_str(), "classic") == 0 ? 1 : 0;
    // Begin can run again on records that have been used, so the marks of an earlier set-up are
    // wiped first, even when the type is not classic.
    for (AIPlayerRecord* record : m_manager->GetRecords()) {
        record->state->designatedRacer = 0;
        record->state->raceLineMode = 0;
        record->state->point = {};
    }
    if (!m_classic) return;
    // While an automation task drives, the first record that is not police is the designated racer.
    const bool automated = AutomatedTasks_AIDrives();
    for (AIPlayerRecord* record : m_manager->GetRecords()) {
        const int kind = record->player ? record->player->GetPlayerKind() : 0;
        if (kind == kVehiclePlayer_Police) continue;
        // A record without a player counts as kind 0 and qualifies, while a human qualifies only
        // under automation. For kinds 4, 1, 3 in record order the third record is chosen, or the
        // second under automation.
        if (automated || !record->player || AIPlayer_IsAIDriven(kind)) {
            record->state->designatedRacer = 1;
            break;
        }
    }
}

void CAIVehicleModuleClassic::Update(std::int32_t now) {
    QV_ASSERT_MSG(m_manager, "a module runs under the manager that made it");
    for (AIPlayerRecord* record : m_manager->GetRecords()) {
        if (record->player->GetPlayerKind() != kVehiclePlayer_Police) UpdateRecord(*record, now);
    }
    const ICurrentRace* race = ICurrentRace::Get();
    // Without a current race no attackers are assigned. Once the timer is exceeded, the call is
    // repeated on every step with the count from the balancing values.
    if (race && static_cast<float>(now - m_manager->GetRaceStart()) > race->GetBalancingValues().aiAttackersTimerMs) {
        m_manager->AssignAttackers(race->GetBalancingValues().aiAttackersCount);
    }
}

void CAIVehicleModuleClassic::UpdateRecord(AIPlayerRecord& record, std::int32_t now) {
    CAIVehicleManager& manager = *m_manager;
    if (manager.UpdateState(record)) return;
    AIBehaviourState& state = *record.state;
    // A latch: no line in UpdateRecord clears raceLineMode, so a human coming near later does not
    // end it. The comparison is strict, so 5000 ms is not enough and 5001 ms is.
    if (state.designatedRacer && now - state.lastNearHuman > kQvRaceLineAfterMs) state.raceLineMode = 1;
    manager.Retaliate(record);
    manager.UpdateAttack(record, manager.IsOpportunisticAllowed(now));
    bool hasPoint = false;
    qvV3 point{};
    IAIPlayer* quarry = nullptr;
    for (const AIBehaviourCommand& command : record.commands) {
        // An attack command with a negative id is ignored and leaves an earlier quarry standing,
        // whereas an id that finds no player replaces it with null.
        if (command.type == kAIBehaviour_Attack && command.playerId >= 0) {
            quarry = manager.FindPlayer(command.playerId);
        } else if (command.type == kAIBehaviour_Race) {
            hasPoint = true;
            point = command.position;
        }
    }
    // The clock is the manager's time, not the time since a state began, so all records replan and
    // check their quarry on the same step.
    const bool onTheFive = CAIVehicleManager::CrossedMultiple(now, kAIReplanMs);
    if (onTheFive && quarry && state.state != kAIState_Attack && manager.CountAttackers(quarry) < manager.GetAttackCap(quarry)) {
        manager.Attack(record, quarry, kAIAttack_Approach, kAIPriority_Command);
    }
    if (hasPoint && state.state == kAIState_Idle) manager.EnterState(record, kAIState_GoToCommand);
    if (state.state != kAIState_GoToCommand || !hasPoint) return;
    // The comparison is with the last point handed over, not the last step's point, so small
    // shifts add up: two shifts of 3 in one direction make 36 > 25 and count as moved. In race
    // line mode only the clock counts.
    const bool moved = !state.raceLineMode && DistanceSquared(point, state.point) > kQvPointMoved * kQvPointMoved;
    if (!onTheFive && !moved) return;
    state.point = point;
    manager.GoToPoint(record, point);
    record.pathRequest = state.raceLineMode ? kAIPathRequest_RaceLine : kAIPathRequest_RouteRaceLine;
}

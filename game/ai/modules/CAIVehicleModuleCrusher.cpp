/*
 * Keeps idle AIs attacking: each update passes over the records that are not police, and one that
 * is idle after the manager's state and attack handling is sent at a victim. The victim is the
 * target already in the record's state, or a new one from ChooseVictim when there is none or the
 * period has passed. The module holds no data of its own between steps.
 */
#include "game/ai/modules/CAIVehicleModuleCrusher.h"

#include "engine/system/diag/qv_Assert.h"

#include "game/ai/manager/AIPlayerReads.h"
#include "game/ai/manager/CAIVehicleManager.h"

namespace {

using namespace ai_maths;

// A victim is chosen again on each multiple of 30 s of race time.
constexpr std::int32_t kQvVictimPeriodMs = 30000;
// Vehicles within 50 units are near: among them the farthest is chosen first.
constexpr float kQvNear = 50.0f;

}  // namespace

void CAIVehicleModuleCrusher::Update(std::int32_t now) {
    QV_ASSERT_MSG(m_manager, "a module runs under the manager that made it");
    for (AIPlayerRecord* record : m_manager->GetRecords()) {
        if (record->player->GetPlayerKind() != kVehiclePlayer_Police) UpdateRecord(*record, now);
    }
}

void CAIVehicleModuleCrusher::UpdateRecord(AIPlayerRecord& record, std::int32_t now) {
    CAIVehicleManager& manager = *m_manager;
    if (manager.UpdateState(record)) return;
    manager.UpdateAttack(record, manager.IsOpportunisticAllowed(now));
    if (record.state->state != kAIState_Idle) return;
    IAIPlayer* victim = record.state->target;
    // The period is tested only while the AI is idle, so a 30 s mark that passes during an attack
    // causes no new choice and the old target is attacked again.
    if (!victim || CAIVehicleManager::CrossedMultiple(static_cast<std::int64_t>(now) - manager.GetRaceStart(), kQvVictimPeriodMs)) {
        victim = ChooseVictim(record);
    }
    if (victim) manager.Attack(record, victim, kAIAttack_Approach, kAIPriority_Command);
}

IAIPlayer* CAIVehicleModuleCrusher::ChooseVictim(const AIPlayerRecord& record) const {
    const qvV3 at = ai_reads::Position(record.player);
    IAIPlayer* chosen = nullptr;
    float chosenSquared = 0.0f;
    const float nearSquared = kQvNear * kQvNear;
    for (const AIPlayerRecord* other : m_manager->GetRecords()) {
        if (other == &record || other->player->GetPlayerKind() == kVehiclePlayer_Police || !ai_reads::Body(other->player)) continue;
        const float squared = DistanceSquared(ai_reads::Position(other->player), at);
        if (!chosen) {
            chosen = other->player;
            chosenSquared = squared;
            continue;
        }
        if (squared == chosenSquared) continue;
        // The first candidate fixes the band. Starting at 30 units (900), one at 45 (2025)
        // replaces it and one at 60 (3600) does not. Starting at 80 (6400), one at 30 is passed
        // over and one at 60 is taken. Exactly 50 units counts as beyond.
        const bool replace = squared < nearSquared ? chosenSquared < nearSquared && chosenSquared < squared : squared < chosenSquared;
        if (replace) {
            chosen = other->player;
            chosenSquared = squared;
        }
    }
    return chosen;
}

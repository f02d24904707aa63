#include "game/peds/ped/CPedFreeze.h"

#include "engine/content/lump/qv_Lump.h"
#include "engine/system/time/qv_TimerMechanics.h"
#include "game/peds/ped/CPed.h"
#include "game/peds/ped/CPedBrainRandomWalk.h"
#include "game/peds/ped/CPedManager.h"

namespace {

qvV3 BodyPosition(const CPed& ped) {
    qvV3 position{};
    ped.GetPosition(&position);
    return position;
}

}  // namespace

float CPedFreezeSinglePlayer::FocusDistanceSquared() const {
    CPedManager* manager = m_ped->GetManager();
    const qvV3* focus = manager ? manager->GetFocusPoint() : nullptr;
    if (!focus) return kNoFocusDistanceSquared;
    const qvV3 p = BodyPosition(*m_ped);
    const float dx = p.x - focus->x, dy = p.y - focus->y, dz = p.z - focus->z;
    return dx * dx + dy * dy + dz * dz;
}

bool CPedFreezeSinglePlayer::TryFreeze() {
    CPedBrainRandomWalk* brain = m_ped->GetBrain();
    if (IsFrozen() || !brain || !brain->CanFreeze()) return false;
    // The nearest player's vehicle: -1 when there is none, which keeps the ped awake.
    float vehicleSquared = -1.0f;
    PedNearVehicle near;
    if (IPedVehicleFinder* finder = m_ped->GetVehicleFinder(); finder && finder->FindNearestVehicle(BodyPosition(*m_ped), &near) && near.vehicle) {
        vehicleSquared = near.distance * near.distance;
    }
    if (vehicleSquared < kAwakeDistanceSquared || FocusDistanceSquared() < kAwakeDistanceSquared) return false;
    brain->StopAnimations();
    CPedManager* manager = m_ped->GetManager();
    const float r = manager ? manager->GetRandom().Fraction() : 0.0f;
    m_endTime = qv_Time_GetMechanicsSeconds() + (1.0f + r) * 0.5f;
    return true;
}

void CPedFreezeSinglePlayer::Update() {
    CPedBrainRandomWalk* brain = m_ped->GetBrain();
    // An awake ped far from every vehicle and the focus point freezes (nothing else would start a freeze).
    if (!IsFrozen()) {
        TryFreeze();
        return;
    }
    if (!brain || m_endTime < qv_Time_GetMechanicsSeconds() || !brain->CanFreeze()) return;
    Unfreeze();
    if (TryFreeze()) return;
    // Awake again: the brain plans afresh from where the ped stands.
    brain->StopAnimations();
    bool ignored = false;
    brain->Update(m_ped->GetLowLevelState(), false, &ignored, 0, 0);
}

void CPedFreezeSinglePlayer::WakeIfNear() {
    if (IsFrozen() && FocusDistanceSquared() < kAwakeDistanceSquared) Unfreeze();
}

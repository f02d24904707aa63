// The vehicle's damage object (CCollisionManager): construction and destruction.
#include "engine/system/diag/qv_Assert.h"

#include "game/vehicles/damage/DamageRecording.h"
#include "game/vehicles/damage/VehicleDamageLog.h"
#include "game/vehicles/damage/VehicleSplit.h"
#include "game/vehicles/damage/CCollisionManager.h"
#include "game/vehicles/car/IVehicleRace.h"
#include "game/vehicles/car/VehicleShared.h"

namespace {

// A car's damage is logged for the other machines only in a networked race that is not recovering.
bool LogsDamage() {
    const IVehicleRace* race = Vehicles_GetRace();
    return race && race->IsNetworked() && !race->IsRecoveringDesync();
}

}  // namespace

CCollisionManager::CCollisionManager(CVehicle* owner, CVehicle* subject)
    : m_owner(owner), m_subject(subject), structure(owner) {
    VehicleDamage_Construct(this);
}

CCollisionManager::~CCollisionManager() { VehicleDamage_Destroy(this); }

void VehicleDamage_Construct(CCollisionManager* damage) {
    QV_ASSERT_MSG(damage, "VehicleDamage_Construct needs its damage");
    Damage_Enable();
    damage->repeatedHitTimer = 0;
    damage->repeatedHitStart = 0;
    damage->lastDamageTime = 0;
    damage->lastStructureTotal = 0.0f;
    damage->lastImpactStamp = 0;
    damage->vehicle = damage->GetOwnerVehicle();
    if (LogsDamage()) damage->damageLog = VehicleDamageLog_Construct(damage->GetOwnerVehicle());
}

void VehicleDamage_Destroy(CCollisionManager* damage) {
    QV_ASSERT_MSG(damage, "VehicleDamage_Destroy needs its damage");
    // The log is freed whatever the race's state: a log kept past its vehicle would only leak.
    VehicleDamageLog_Destroy(damage->damageLog);
    // The process-wide split queues hold raw records and vehicles: both are emptied.
    VehicleSplit_ClearQueues();
}

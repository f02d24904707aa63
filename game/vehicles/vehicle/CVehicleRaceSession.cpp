// The vehicle's per-race-session set-up and clean-up, run by its player around every session.
#include "engine/dynamics/media/qv_DynWater.h"
#include "engine/dynamics/vehicle/qv_DynVehicle.h"
#include "engine/dynamics/vehicle/qv_DynVehicleSetup.h"
#include "engine/dynamics/wheels/qv_DynWheelsAttachment.h"
#include "engine/system/jobs/qv_Mutex.h"
#include "game/vehicles/attachments/CComplicatedWheels.h"
#include "game/vehicles/damage/CSystemsDamage.h"
#include "game/vehicles/vehicle/CVehicle.h"
#include "game/vehicles/vehicle/VehicleShared.h"

void CVehicle::SetupEverytime() {
    // left out: the listener of the static-volume group "TUTORIAL_GROUP" (the vehicle is no
    // static-volume listener yet); the audio emitter's attachment to the model; the powerup
    // effect target's reset; the recovery controller's reset.
    m_systemsDamage->Reset();
    if (m_complicatedWheels) m_complicatedWheels->Reset();
    // The handling's base values are taken in the first session only; later sessions start from them.
    CaptureBaseValues();
    SetUpTriadLevels();
    if (qvDynVehicle* dyn = m_wheelsAttachment ? m_wheelsAttachment->GetVehicle() : nullptr) {
        if (dyn->setup) qv_DynVehicle_ApplySetup(dyn, dyn->setup.get());
    }
    // left out: the structure's world list and its per-race state (neither is described yet).
    if (qvDynSimpleObject* body = GetBody()) qv_Physics_ClearFrameState(body);
    SetFlag6(false);
}

void CVehicle::CleanupEverytime() {
    // left out: leaving the static-volume group "TUTORIAL_GROUP"; the driver
    // figures' decals and animations, the sound channel and the decal's pending list.
    m_rig.SendCommand("cleanupeverytime");
    // The race is over: no spill of it is laid in the next one.
    VehicleSharedState& shared = Vehicles_GetShared();
    qvLockGuard<qvMutex> hold(shared.oilSpillLock);
    shared.oilSpills.clear();
}

// The vehicle's per-race-session set-up and clean-up, run by its player around every session.
#include "engine/dynamics/media/qv_DynWater.h"
#include "engine/dynamics/vehicle/qv_DynVehicle.h"
#include "engine/dynamics/vehicle/qv_DynVehicleSetup.h"
#include "engine/dynamics/wheels/qv_DynWheelsAttachment.h"
#include "engine/system/jobs/qv_Mutex.h"
#include "game/vehicles/attachments/CComplicatedWheels.h"
#include "game/vehicles/damage/CSystemsDamage.h"
#include "engine/scripting/data/qv_DataObject.h"
#include "game/vehicles/vehicle/CVehicle.h"
#include "game/vehicles/vehicle/IVehicleRace.h"
#include "game/vehicles/vehicle/VehicleShared.h"

namespace {

// The interactive tutorial's trigger volumes, and the gameplay event a vehicle inside one sends.
constexpr const char* kTutorialGroup = "TUTORIAL_GROUP";
constexpr int kTutorialVolumeEvent = 12;

}  // namespace

void CVehicle::SetupEverytime() {
    // The tutorial's trigger volumes hear the vehicle when the level has them, from a clean state.
    if (qv_StaticVolumes_FindGroup(kTutorialGroup, false)) {
        qv_StaticVolumes_RemoveListener(this, kTutorialGroup);
        qv_StaticVolumes_AddListener(this, kTutorialGroup, nullptr);
        ClearCurrent();
    }
    // left out: the audio emitter's attachment to the model; the powerup effect target's reset; the
    // recovery controller's reset.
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
    qv_StaticVolumes_RemoveListener(this, kTutorialGroup);
    // left out: the driver figures' decals and animations, the sound channel and the decal's pending list.
    m_rig.SendCommand("cleanupeverytime");
    // The race is over: no spill of it is laid in the next one.
    VehicleSharedState& shared = Vehicles_GetShared();
    qvLockGuard<qvMutex> hold(shared.oilSpillLock);
    shared.oilSpills.clear();
}

void CVehicle::OnVolumeEvent(const QV::SStaticVolumeEvent* event) {
    if (!event || !event->volume || event->kind == QV::SStaticVolumeEvent::kLeft) return;
    IVehicleRace* race = Vehicles_GetRace();
    if (!race || race->GetTutorialVehicle() != this) return;
    QV::CDataObject gameplay;
    gameplay.FindOrCreateChild("id")->SetInt(kTutorialVolumeEvent);
    gameplay.FindOrCreateChild("volume_name")->SetString(event->volume->GetName());
    race->AddTutorialGameplayEvent(gameplay);
}

const qvV3* CVehicle::GetPosition() {
    qvM34 world{};
    GetMatrix(&world);
    m_volumePosition = {world.m[3][0], world.m[3][1], world.m[3][2]};
    return &m_volumePosition;
}

/*
 * Keeps the one process-wide record of the vehicle code and hands it out, whole by reference or
 * one pointer at a time through setters and getters. The pointers are stored bare: nothing here
 * deletes what they point to, so whoever installs an object must keep it alive until it is
 * replaced or cleared. Start-up begins with a full shut-down, so the attachment classes are
 * registered over a record already put back to its starting values.
 */
#include "game/vehicles/vehicle/shared/VehicleShared.h"

#include <cstdio>

#include "game/vehicles/damage/ImpactDetails.h"

#include "engine/physics/core/qv_VehicleStateLock.h"
#include "engine/replay/qv_ARPlayback.h"
#include "engine/system/time/qv_Time.h"
#include "engine/system/time/qv_TimerMechanics.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/jobs/qv_TaskGroup.h"
#include "game/vehicles/attachments/CComplicatedWheels.h"
#include "game/vehicles/attachments/CollisionShapeAdjustatron.h"
#include "game/vehicles/attachments/VehicleLights.h"
#include "game/vehicles/attachments/VehicleWheelsRenderAttachments.h"

namespace {

VehicleSharedState g_vehicles;

}  // namespace

VehicleSharedState& Vehicles_GetShared() { return g_vehicles; }

void Vehicles_NameSubstance(char* name) {
    // fetch_add returns the count before the addition, so the first name after a reset is
    // "00000001" and the twenty-sixth "0000001a". The atomic step gives two threads different
    // numbers, and relaxed order is enough because no other data depends on it. The caller's
    // buffer must hold kVehicleSubstanceNameChars characters.
    const std::uint32_t identity = g_vehicles.partSubstanceIdentity.fetch_add(1, std::memory_order_relaxed) + 1;
    std::snprintf(name, kVehicleSubstanceNameChars, "%08x", identity);
}

void Vehicles_Startup() {
    // Has to come first: it also takes the post-cast hook off, which would undo the installation
    // below if it ran later.
    Vehicles_Shutdown();
    // The attachment classes the vehicles' set-up files name.
    ComplicatedWheels_Register();
    ComplicatedWheels_InstallPostCast(true);
    CollisionShapeAdjustatron_Register();
    VehicleWheelsRenderAttachments_Register();
    VehicleLights_Register();
}

void Vehicles_Shutdown() {
    ComplicatedWheels_InstallPostCast(false);
    VehicleSharedState& shared = g_vehicles;
    shared.pendingEvents.clear();
    shared.runningEvents.clear();
    shared.pendingHits.clear();
    shared.pendingBasicDamage.clear();
    // The largest finite float, so no finite amount of damage can exceed it.
    shared.damageImmunityThreshold = 3.402823466e38f;
    shared.damageExponent = 1.0f;
    shared.inStep = false;
    for (QV::Lump*& slot : shared.lumpsByIndex) slot = nullptr;
    shared.race = nullptr;
    shared.triadManager = nullptr;
    shared.interactionHoldOffMs = 0;
    shared.substanceIndex = -1;
    shared.consoleRegistered = false;
    shared.vehicleParametersType = nullptr;
    shared.wheelAnimationType = nullptr;
    shared.defaultConfig = nullptr;
    shared.incidentType = nullptr;
    shared.recoveryType = nullptr;
    shared.attachAccessoryType = nullptr;
    shared.paintJobType = nullptr;
    shared.vehicleDecalType = nullptr;
    shared.vehicleFlagsType = nullptr;
    shared.trailerCounter = 0;
    shared.paintJobs = nullptr;
    shared.wheelSets.clear();
    shared.partTaskCounter.store(0, std::memory_order_relaxed);
    shared.partRecursionOnWorkers.store(true, std::memory_order_relaxed);
    shared.crashSoundsOn.store(false, std::memory_order_relaxed);
    shared.damageRewindRunning.store(false, std::memory_order_relaxed);
    shared.crashSoundCatalogue = nullptr;
    shared.damageTypes.fill(nullptr);  // the replay frees its types itself when it shuts down
    shared.partEventTypes.fill(nullptr);
    shared.splitTypes.fill(nullptr);
    shared.meldQueue.clear();
    shared.damageDisabled.store(false, std::memory_order_relaxed);
    shared.damageHudMode = 0;
    shared.impactNetworkRace.store(false, std::memory_order_relaxed);
    // This wait comes before the impact pool, the wrecks and the oil spills are cleared, so a
    // rewind job still running ends before they go.
    shared.damageRewindGroup.reset();  // waits for its jobs
    shared.vehicleJobGroup.reset();
    shared.partSubstanceIdentity.store(0, std::memory_order_relaxed);
    ImpactDetails_ClearPool();
    {
        // The inner block releases this lock before the oil spill lock is taken; the two are never
        // held together here, so no locking order arises between them.
        qvLockGuard<qvMutex> hold(shared.wreckRegisterLock);
        shared.wrecks.clear();
    }
    qvLockGuard<qvMutex> hold(shared.oilSpillLock);
    shared.oilSpills.clear();
}

void Vehicles_SetRace(IVehicleRace* race) { g_vehicles.race = race; }

IVehicleRace* Vehicles_GetRace() { return g_vehicles.race; }

void Vehicles_SetDefaultConfig(const VehicleDefaultConfig* config) { g_vehicles.defaultConfig = config; }

void Vehicles_SetRecoveryType(qvARSessionType* type) { g_vehicles.recoveryType = type; }

const VehicleDefaultConfig* Vehicles_GetDefaultConfig() { return g_vehicles.defaultConfig; }

void Vehicles_SetCarLot(IVehicleCarLot* lot) { g_vehicles.carLot = lot; }

IVehicleCarLot* Vehicles_GetCarLot() { return g_vehicles.carLot; }

// The clock is chosen afresh at each call, so a reading taken before a playback starts and one
// taken during it come from different clocks.
std::int32_t Vehicles_GameTimeMs() { return qv_AR_IsPlayingBack() ? qv_Time_GetFrameTimeMs() : qv_Time_GetMechanicsMs(); }

void Vehicles_SetTriadManager(IVehicleTriadManager* manager) { g_vehicles.triadManager = manager; }

IVehicleTriadManager* Vehicles_GetTriadManager() { return g_vehicles.triadManager; }

// Plain forwarding without a guard object: the caller must match each Enter with a Leave on every
// way out.
void VehicleStateLock_Enter() { qv_VehicleStateLock_Enter(); }
void VehicleStateLock_Leave() { qv_VehicleStateLock_Leave(); }

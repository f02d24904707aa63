/*
 * Holds the single vehicle record in static storage and gives access to it, whole by reference or
 * through small setters and getters. The setters store bare pointers without owning, checking or
 * locking, so whoever installs an object must clear its slot before destroying it, and a getter
 * returns null while its slot is empty. The reset puts queues, registrations and counters back to
 * their starting values, while the clock and state-lock functions forward to the engine.
 */
#include "game/vehicles/car/VehicleShared.h"

#include <cstdio>

#include "engine/physics/core/qv_VehicleStateLock.h"
#include "engine/replay/qv_ARPlayback.h"
#include "engine/system/time/qv_Time.h"
#include "engine/system/time/qv_TimerMechanics.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/jobs/qv_TaskGroup.h"

namespace {

VehicleSharedState g_vehicles;

}  // namespace

VehicleSharedState& Vehicles_GetShared() { return g_vehicles; }

void Vehicles_NameSubstance(char* name) {
    // fetch_add returns the old count, so the first name after a reset is "00000001". Relaxed
    // order is enough: callers on several threads need distinct numbers, not ordering of other
    // memory.
    const std::uint32_t identity = g_vehicles.partSubstanceIdentity.fetch_add(1, std::memory_order_relaxed) + 1;
    std::snprintf(name, kVehicleSubstanceNameChars, "%08x", identity);
}

void VehicleSound_SetEmitterMaker(VehicleSoundEmitterMaker maker) { g_vehicles.soundEmitterMaker = maker; }

std::unique_ptr<IVehicleSoundEmitter> VehicleSound_MakeEmitter(const char* name) {
    // With no maker installed the result is null, so callers must cope with having no emitter.
    const VehicleSoundEmitterMaker maker = g_vehicles.soundEmitterMaker;
    return maker ? maker(name) : nullptr;
}

// Clears field by field because the record's atomics rule out assigning a fresh record over it.
void Vehicles_ResetShared() {
    VehicleSharedState& shared = g_vehicles;
    shared.pendingEvents.clear();
    shared.runningEvents.clear();
    shared.pendingHits.clear();
    shared.pendingBasicDamage.clear();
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
    shared.wheelAnimationGeneration = 0;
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
    shared.damageRewindGroup.reset();  // waits for its jobs
    shared.vehicleJobGroup.reset();
    // Numbering starts over here, so a name handed out before the reset can be handed out again
    // after it.
    shared.partSubstanceIdentity.store(0, std::memory_order_relaxed);
    {
        // The inner block releases this lock before the oil-spill lock is taken, so the function
        // never holds both and imposes no order between them.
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

std::int32_t Vehicles_GameTimeMs() {
    // The clock is chosen at each call, so times taken before and during playback may come from
    // different clocks.
    return qv_AR_IsPlayingBack() ? qv_Time_GetFrameTimeMs() : qv_Time_GetMechanicsMs();
}

void Vehicles_SetTriadManager(IVehicleTriadManager* manager) { g_vehicles.triadManager = manager; }

IVehicleTriadManager* Vehicles_GetTriadManager() { return g_vehicles.triadManager; }

// Each entry needs its own leave on the same thread, since the lock is recursive.
void VehicleStateLock_Enter() { qv_VehicleStateLock_Enter(); }
void VehicleStateLock_Leave() { qv_VehicleStateLock_Leave(); }

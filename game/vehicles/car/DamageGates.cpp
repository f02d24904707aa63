/*
 * Combines the replay recorder's state, a shared rewind flag and the physics re-simulation mode,
 * read afresh on each call, into yes-or-no gates for the damage code.
 */
#include "game/vehicles/car/DamageGates.h"

#include <atomic>

#include "engine/physics/step/qv_MechanicsClock.h"
#include "engine/replay/qv_ARPlayback.h"
#include "engine/replay/qv_ActionReplay.h"
#include "game/vehicles/car/IVehicleRace.h"
#include "game/vehicles/car/VehicleShared.h"

// Relaxed order makes the flag itself atomic but does not publish other data written around it.
void Damage_SetRewindRunning(bool running) {
    Vehicles_GetShared().damageRewindRunning.store(running, std::memory_order_relaxed);
}

bool Damage_IsRewindRunning() { return Vehicles_GetShared().damageRewindRunning.load(std::memory_order_relaxed); }

bool Damage_IsResimulating() { return qv_Physics_GetResimulationMode() != 0; }

namespace {

// A replay plays back only once it has left its set-up states (the recorder's state above 1).
bool PlaysBack() { return qv_AR_IsPlayingBack() && qv_AR_GetState() > 1; }

}  // namespace

bool Damage_IsReplaySafe() { return !PlaysBack() && !Damage_IsRewindRunning() && !Damage_IsResimulating(); }

bool Damage_RunsStep() { return !PlaysBack() && !Damage_IsRewindRunning(); }

// Without a current race the answer is false.
bool Damage_IsNetworkRace() {
    const IVehicleRace* race = Vehicles_GetRace();
    return race != nullptr && race->IsNetworked();
}

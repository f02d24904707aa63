// The global vehicle-state lock: one recursive lock, made before start-up, that guards shared vehicle
// state against the dynamics jobs. The game's vehicle set-up, damage, player and race code take it around
// changes to shared vehicle state (through VehicleStateLock_Enter / VehicleStateLock_Leave, which forward
// here), and engine code that reads vehicle-side scene data from another thread (decal projection) takes
// it directly. It lives in the physics library so that the engine libraries above it and the game can all
// reach the one lock without a call up the stack.
//
// Enter and Leave may be called in different scopes (the dynamics' job forwarders do), so they are not
// annotated as a scoped hold; code inside one scope holds it through qvVehicleStateHold.
//
// Threads: any thread; a thread may enter again while it holds the lock and must leave as often.
#pragma once

#include <cstdint>

void qv_VehicleStateLock_Enter();
void qv_VehicleStateLock_Leave();
// Entries since the process started, and the current depth of holds (both for asserts and tests; the depth
// is only meaningful to the thread that holds the lock).
std::uint32_t qv_VehicleStateLock_GetEntries();
int qv_VehicleStateLock_GetDepth();

// Holds the vehicle-state lock from construction to the end of the scope.
class qvVehicleStateHold {
public:
    qvVehicleStateHold() { qv_VehicleStateLock_Enter(); }
    ~qvVehicleStateHold() { qv_VehicleStateLock_Leave(); }
    qvVehicleStateHold(const qvVehicleStateHold&) = delete;
    qvVehicleStateHold& operator=(const qvVehicleStateHold&) = delete;
};

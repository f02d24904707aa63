// qvHandlingState: the handling console's part of the dynamics state record (qv_HandlingConsole.h). The
// console owns it; it sits here, below the console, because the dynamics vehicle takes its lock too.
//
// The handling lock is the console's one lock: it guards the current lump and the registration flags,
// and every write the console makes to a vehicle's set-up block or engine record happens under it, as
// does qv_DynVehicle_ApplySetup's read of the block, so a set-up handed over by the changed flag is
// never read half-written. It is recursive because a command may run another (the start-up
// registration runs "CarHandling"). Lock order: the handling lock is never held while the vehicles lock
// is taken; a command finds its vehicle first.
#pragma once

#include <atomic>

#include "engine/system/locks/qv_Mutex.h"

namespace QV {
class Lump;
class Material;
}  // namespace QV
struct qvDynVehicle;

// The game's way to its local vehicle: given the console's current lump and the first vehicle of the
// list, the vehicle the commands act on, or null.
using qvHandlingVehicleLookup = qvDynVehicle* (*)(QV::Lump* current, qvDynVehicle* first);

struct qvHandlingState {
    qvRecursiveMutex lock;
    QV::Lump* currentLump QV_GUARDED_BY(lock) = nullptr;
    QV::Material* lastMaterial QV_GUARDED_BY(lock) = nullptr;  // one reference: the last shown by WhatMaterialAmIOn
    bool startupDone QV_GUARDED_BY(lock) = false;              // the start-up registration ran
    bool firstRun QV_GUARDED_BY(lock) = false;                 // "CarHandling" registered DriveType and VehicleMass
    bool rowsRegistered QV_GUARDED_BY(lock) = false;           // the parameter rows and VehicleThrust
    std::atomic<qvHandlingVehicleLookup> lookup{nullptr};
};

// This part of the dynamics record (qv_Dynamics_State() made on first use).
qvHandlingState& qv_Dynamics_HandlingState();

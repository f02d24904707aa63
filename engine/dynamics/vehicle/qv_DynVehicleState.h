// The dynamics vehicles' part of the dynamics record (qvDynamicsState::vehicles). Only the sources
// of engine/dynamics/vehicle use it.
#pragma once

#include <atomic>
#include <cstdint>

#include "engine/system/locks/qv_Mutex.h"

struct qvDynVehicle;
class qvIDynVehiclePostCastCallBack;

// The dynamics vehicles: the global list (newest first) and the vehicles lock, which the ground pre-pass
// holds while it probes and creation and destruction hold while they change the list; the game's
// post-cast hook.
struct qvDynVehicleState {
    qvRecursiveMutex lock;
    qvDynVehicle* first QV_GUARDED_BY(lock) = nullptr;
    std::atomic<qvIDynVehiclePostCastCallBack*> postCast{nullptr};
    // The vehicles' own downward acceleration; 0 while the world's gravity serves.
    std::atomic<float> gravity{0.0f};
};

// This part of the dynamics record (qv_Dynamics_State() made on first use).
qvDynVehicleState& qv_Dynamics_VehicleState();

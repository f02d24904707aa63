// What the replay cameras share across mounts: the panning cameras' re-place permission and the action
// cameras' current incident, side factor and retry depth. One record, reset whenever a camera grip is
// built, so that a new race never starts from the last race's shot or incident.
//
// Threads: main thread only; no lock.
#pragma once

#include <cstdint>

#include "engine/maths/vector/qv_MathsTypes.h"

namespace QV {
class Lump;
}  // namespace QV
class ICameraTarget;
struct qvPhysicsObject;

// An action-camera incident as recorded: its kind (0 pedestrian, 1 vehicle, 2 crash) and the 20-byte
// payload's fields the cameras read.
struct ActionCamIncident {
    std::int32_t kind = 0;
    float magnitude = 0.0f;
    QV::Lump* pedestrianLump = nullptr;   // kind 0: the pedestrian's lump
    qvPhysicsObject* other = nullptr;     // kind 0: the other body involved (null: none)
    ICameraTarget* vehicle = nullptr;     // kind 1
    qvV3 position{};                      // kind 2
};

struct ReplayCameraShared {
    bool replacePermission = false;
    ActionCamIncident incident;
    std::int32_t incidentTimeMs = 0;
    float sideFactor = 0.0f;
    std::int32_t retryDepth = 0;
};

ReplayCameraShared& qv_ReplayCameras_Shared();
void qv_ReplayCameras_ResetShared();

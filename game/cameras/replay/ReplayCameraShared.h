// What the replay cameras share across mounts: the panning cameras' permission to re-place a shot, and
// the action cameras' current incident, side factor and retry depth. One record, reset whenever a camera
// grip is built, so that a new race never starts from the last race's shot or incident.
//
// Threads: main thread only; no lock.
#pragma once

#include <cstdint>

#include "game/cameras/ICameraServices.h"

struct ReplayCameraShared {
    bool replacePermission = false;
    // The action cameras' incident and its time: first the offset from now, then the replay time.
    CameraIncident incident;
    std::int32_t incidentTime = 0;
    // Which side of a pedestrian the action camera films from (0: not drawn yet).
    float sideFactor = 0.0f;
    // How deep an action step's search for a further incident has gone.
    std::int32_t retryDepth = 0;
};

ReplayCameraShared& qv_ReplayCameras_Shared();
void qv_ReplayCameras_ResetShared();

// CPlaceableMouseControlledCameraCapability: the placeable replay camera's variant of the mouse
// capability. The flown offset is kept relative to where the placement puts the camera (not to the
// target), the orbit keys and the mouse orbit act during replay whatever the input source, and resetting
// the offset does not resync it from the camera.
//
// Threads: main thread only; no lock.
#pragma once

#include "game/cameras/mounts/CMouseControlledCameraCapability.h"

class CPlaceableMouseControlledCameraCapability : public CMouseControlledCameraCapability {
public:
    using CMouseControlledCameraCapability::CMouseControlledCameraCapability;

    void ResetOffset() override;
    // One frame of flight from the placement the mount has just set: the step's move is added to the
    // offset (nothing outward while held at the maximum distance), and the step's turns to the angle
    // offsets, so that the next look at the placed point keeps them.
    void UpdateUnlocked() override;
    void HandleOrbitInput() override;
};

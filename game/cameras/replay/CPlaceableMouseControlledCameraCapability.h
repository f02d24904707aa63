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
    // placement: the camera matrix the mount's placement gives each frame (the mount's, outliving this).
    CPlaceableMouseControlledCameraCapability(CInput* input, ICamera* camera, CBaseCameraMount* mount,
                                              const Settings& settings, const qvM34* placement);

    void ResetOffset() override;
    // The offset taken from where the camera is now, measured from its placement (the flown offset is
    // kept from there, so the camera does not jump when the player takes it).
    void ResyncFromCamera() override;
    // One frame of flight from the placement the mount has just set: the step's move is added to the
    // offset (nothing outward while held at the maximum distance), and the step's turns to the angle
    // offsets, so that the next look at the placed point keeps them.
    void UpdateUnlocked() override;
    void HandleOrbitInput() override;

private:
    const qvM34* m_placement;
};

// What the replay cameras share across mounts: the panning cameras' permission to re-place a shot. One
// record, reset whenever a camera grip is built, so that a new race never starts from the last race's
// shot.
//
// Threads: main thread only; no lock.
#pragma once

struct ReplayCameraShared {
    bool replacePermission = false;
};

ReplayCameraShared& qv_ReplayCameras_Shared();
void qv_ReplayCameras_ResetShared();

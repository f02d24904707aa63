// The static volumes' part of the physics library's record (qvPhysicsState::own.volumes), reached
// through qv_Volume_State so that the volumes' sources need not include the record, which includes them.
// Only the sources of engine/physics/volumes use it.
#pragma once

#include "engine/physics/volumes/qv_StaticVolumeManager.h"

// The static volume groups of the level (built with it and cleared with it).
struct qvVolumeState {
    QV::CStaticVolumeManager manager;
    bool built = false;
};

qvVolumeState& qv_Volume_State();

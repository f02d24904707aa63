// The light library's part of the graphics data record (qvGraphicsDataState::lights). Only the
// sources of engine/graphics/data/light use it.
#pragma once

#include <vector>

#include "engine/system/locks/qv_Mutex.h"
#include "engine/system/jobs/qv_RWSpinLock.h"

namespace QV {
class Light;
}  // namespace QV

// The lights loaded from light files, in the order added. Plain pointers: a light leaves the list in its
// destructor.
struct qvLightLibraryState {
    qvRWSpinLock lock;
    std::vector<QV::Light*> lights QV_GUARDED_BY(lock);
};

// This part of the graphics data record (qv_GraphicsData_State() made on first use).
qvLightLibraryState& qv_GraphicsData_LightLibraryState();

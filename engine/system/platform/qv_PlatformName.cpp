#include "engine/system/platform/qv_PlatformName.h"

#include "engine/system/objects/qv_ProcessState.h"
#include "engine/system/objects/qv_SystemState.h"

#include <atomic>

namespace {

}  // namespace

void qv_PlatformName_ResetState() { qv_ProcessState_Reset(qv_System_State().platform.platformName); }

const char* qv_PlatformName() {
    return qv_System_State().platform.platformName.platformName.load(std::memory_order_acquire);
}

void qv_SetPlatformName(const char* name) {
    qv_System_State().platform.platformName.platformName.store(name ? name : "PC", std::memory_order_release);
}

/*
 * Publishes one process-wide name pointer: the setter stores with release and the getter loads
 * with acquire, so readers also see text written before it was set.
 */
#include "engine/system/platform/qv_PlatformName.h"

#include "engine/system/records/qv_ProcessState.h"
#include "engine/system/platform/qv_PlatformState.h"

#include <atomic>

namespace {

}  // namespace

void qv_PlatformName_ResetState() { qv_ProcessState_Reset(qv_Platform_State().platformName); }

const char* qv_PlatformName() {
    return qv_Platform_State().platformName.platformName.load(std::memory_order_acquire);
}

void qv_SetPlatformName(const char* name) {
    qv_Platform_State().platformName.platformName.store(name ? name : "PC", std::memory_order_release);
}

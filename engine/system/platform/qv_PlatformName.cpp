#include "engine/system/platform/qv_PlatformName.h"

#include "engine/system/objects/qv_ProcessState.h"

#include <atomic>

namespace {

// The platform name the game reports ("PC" unless set).
struct PlatformNameState {
    std::atomic<const char*> platformName{"PC"};
};
PlatformNameState g_platformName;

}  // namespace

void qv_PlatformName_ResetState() { qv_ProcessState_Reset(g_platformName); }

const char* qv_PlatformName() { return g_platformName.platformName.load(std::memory_order_acquire); }

void qv_SetPlatformName(const char* name) { g_platformName.platformName.store(name ? name : "PC", std::memory_order_release); }

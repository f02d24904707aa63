#include "engine/system/platform/qv_PlatformName.h"

#include <atomic>

namespace {

std::atomic<const char*> g_platform_name{"PC"};

}  // namespace

const char* qv_PlatformName() { return g_platform_name.load(std::memory_order_acquire); }

void qv_SetPlatformName(const char* name) { g_platform_name.store(name ? name : "PC", std::memory_order_release); }

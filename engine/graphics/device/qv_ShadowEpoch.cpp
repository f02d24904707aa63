/*
 * Hands out epochs from one atomic counter, so concurrent advances each get a different value
 * until it wraps.
 */
#include "engine/graphics/device/qv_ShadowEpoch.h"

#include <atomic>

namespace {
std::atomic<std::uint32_t> g_epoch{0};
}

std::uint32_t qv_ShadowEpoch_Advance() { return g_epoch.fetch_add(1, std::memory_order_acq_rel) + 1; }
std::uint32_t qv_ShadowEpoch_Get() { return g_epoch.load(std::memory_order_acquire); }
